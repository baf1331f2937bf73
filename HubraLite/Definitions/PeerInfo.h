#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Version.h"

namespace HubraLite
{
namespace Definitions
{
// Another engine instance seen on the network: the host name it announced, its
// address text and port, its engine version, when it was last heard from, and
// the steady-clock time at which this record was made (kept by copies).
//
// Plain value: no shared state, no lock.
class PeerInfo
{
public:
    PeerInfo();
    PeerInfo(std::string name, std::string address, uint16_t port, Version version, Timestamp lastSeen);
    PeerInfo(const PeerInfo&) = default;
    PeerInfo(PeerInfo&&) noexcept = default;
    PeerInfo& operator=(const PeerInfo&) = default;
    PeerInfo& operator=(PeerInfo&&) noexcept = default;
    ~PeerInfo() = default;

    std::string GetName() const { return m_Name; }
    std::string GetAddress() const { return m_Address; }
    uint16_t GetPort() const { return m_Port; }
    Version GetVersion() const { return m_Version; }
    Timestamp GetLastSeen() const { return m_LastSeen; }
    std::chrono::steady_clock::time_point GetInitializedTime() const { return m_InitializedTime; }

private:
    std::string m_Name;
    std::string m_Address;
    uint16_t m_Port = 0;
    Version m_Version;
    Timestamp m_LastSeen;
    std::chrono::steady_clock::time_point m_InitializedTime;
};
} // namespace Definitions
} // namespace HubraLite
