/*
 * Both constructors stamp the record with the steady clock as they run, so even a default-made
 * record has a creation time, one that wall-clock changes do not shift.
 */
#include "HubraLite/Definitions/PeerInfo.h"

#include <utility>

#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
PeerInfo::PeerInfo() : m_InitializedTime(KalvoSDK::PlatformSpecific::Clock::SteadyNow())
{
}

PeerInfo::PeerInfo(std::string name, std::string address, uint16_t port, Version version, Timestamp lastSeen)
    : m_Name(std::move(name)),
      m_Address(std::move(address)),
      m_Port(port),
      m_Version(std::move(version)),
      m_LastSeen(lastSeen),
      m_InitializedTime(KalvoSDK::PlatformSpecific::Clock::SteadyNow())
{
}
} // namespace Definitions
} // namespace HubraLite
