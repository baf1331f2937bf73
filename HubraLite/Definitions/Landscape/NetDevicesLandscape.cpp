/*
 * Keeps net devices by value in a map, so the default copy used for cloning shares no entries.
 */
#include "HubraLite/Definitions/Landscape/NetDevicesLandscape.h"

#include <utility>

namespace HubraLite
{
namespace Definitions
{
NetDeviceLandscapeData::NetDeviceLandscapeData(uint32_t id, std::string name, std::string ip)
    : m_ID(id), m_Name(std::move(name)), m_IP(std::move(ip))
{
}

NetDevicesLandscape::NetDevicesLandscape(std::string id) : GenericLandscape(std::move(id)) {}

NetDevicesLandscape* NetDevicesLandscape::Clone() const
{
    return new NetDevicesLandscape(*this);
}

void NetDevicesLandscape::AddNetDeviceLandscapeData(const NetDeviceLandscapeData& netDevice)
{
    // The key comes from the entry itself; operator[] would not compile, as the entry type has no
    // default constructor.
    m_NetDevices.insert_or_assign(netDevice.GetID(), netDevice);
}
} // namespace Definitions
} // namespace HubraLite
