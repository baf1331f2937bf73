// Checks on what a peer or the application hands in: times that must name a
// real moment, names and texts made printable, net device addresses.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "HubraLite/Definitions/Timestamp.h"

namespace HubraLite
{
namespace InterHubra
{
// The earliest and latest years a time from a peer or the application may
// name. Any two such moments, and either moved by their difference, stay
// inside the clock's range, so no time arithmetic on them overflows.
static constexpr uint32_t s_FirstPlausibleYear = 1970;
static constexpr uint32_t s_LastPlausibleYear = 2100;

// True for a calendar time (no timecode) whose fields name a real moment:
// a year from s_FirstPlausibleYear to s_LastPlausibleYear, a month of 1 to 12,
// a day that month has, an hour, minute and second of a clock, and
// milliseconds below 1000. The unset word 0 is not one.
bool IsPlausibleCalendarTime(Definitions::Timestamp time);

// Most characters of a peer's host name kept for log lines and records.
static constexpr size_t s_MaxPeerNameLength = 64;

// A peer's host name as it may be logged and stored: only its printable
// ASCII characters, at most s_MaxPeerNameLength of them.
std::string PrintablePeerName(const std::string& name);
// Any text from outside (a peer's answer, an address the application gave)
// as it may be logged: only its printable ASCII characters, at most
// maxLength of them.
std::string PrintablePeerText(const std::string& text, size_t maxLength);

// True for the address of one net device a connection can be made to: a
// dotted IPv4 address (not 0.0.0.0, the broadcast address or a multicast
// group) and a port other than 0. The transport takes nothing else, and a
// connection to anything else could never finish.
bool IsNetDeviceAddress(const std::string& address, uint16_t port);

// Checks the time stamps one peer sends: a time stamp that is no plausible
// calendar time (a timecode, an impossible field) is replaced by the time of
// receipt, with a warning at most once a minute for that peer.
//
// Threads: one per peer, used by that peer's network thread only.
class PeerTimeCheck
{
public:
    static constexpr std::chrono::seconds s_WarningInterval{60};

    // The peer's time, or the time of receipt (the UTC time now) in its place.
    // `now` is the steady clock when it was received; `peerName()` names the
    // peer in the warning and is called only for one.
    template <typename PeerName>
    Definitions::Timestamp Checked(Definitions::Timestamp peerTime, std::chrono::steady_clock::time_point now,
                                   PeerName&& peerName)
    {
        if (IsPlausibleCalendarTime(peerTime))
        {
            return peerTime;
        }
        if (!m_Warned || now - m_LastWarning >= s_WarningInterval)
        {
            m_Warned = true;
            m_LastWarning = now;
            Warn(peerTime, peerName());
        }
        return Definitions::Timestamp::DateTimeUTCNow();
    }

private:
    static void Warn(Definitions::Timestamp peerTime, const std::string& peer);

    bool m_Warned = false;
    std::chrono::steady_clock::time_point m_LastWarning;
};
} // namespace InterHubra
} // namespace HubraLite
