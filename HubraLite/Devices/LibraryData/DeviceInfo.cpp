/*
 * Builds the device info record by copying each optional version and time to the heap, so the
 * caller's pointers need to stay valid only until the constructor returns.
 */
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
namespace
{
// An owned copy of the value, or null for null.
template <typename Value>
std::unique_ptr<const Value> CopyOrNull(const Value* value)
{
    // The null test has to come before the dereference. Null stays null in the record, which lets
    // a reader tell a value that was not given from one that is all zeros.
    return value == nullptr ? nullptr : std::make_unique<const Value>(*value);
}
} // namespace

DeviceInfo::DeviceInfo(uint32_t deviceId,
                       const Definitions::Version* boardRevision,
                       uint8_t chargingState,
                       const Definitions::Version* bootloaderVersion,
                       const Definitions::Version* firmwareVersion,
                       const Definitions::Timestamp* firmwareTimestamp)
    : TypedLibraryData(deviceId),
      m_BoardRevision(CopyOrNull(boardRevision)),
      m_ChargingState(chargingState),
      m_BootloaderVersion(CopyOrNull(bootloaderVersion)),
      m_FirmwareVersion(CopyOrNull(firmwareVersion)),
      m_FirmwareTimestamp(CopyOrNull(firmwareTimestamp))
{
}
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
