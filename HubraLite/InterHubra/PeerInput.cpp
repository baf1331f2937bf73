/*
 * Checks and tidies what a peer sends: time stamps, names and addresses. The checks only give a
 * verdict and the text functions a shortened copy, so the caller decides what follows a refusal.
 */
#include "HubraLite/InterHubra/PeerInput.h"

#include <algorithm>

#include "HubraLite/Transport/TransportTypes.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace InterHubra
{
namespace
{
// Gregorian rule: 2024 and 2000 are leap years, 2100 is not.
bool IsLeapYear(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since month - 1 indexes the table; the caller checks this first.
uint32_t DaysInMonth(uint32_t month, uint32_t year)
{
    static constexpr uint8_t s_Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : s_Days[month - 1];
}
} // namespace

bool IsPlausibleCalendarTime(Definitions::Timestamp time)
{
    if (!time.IsValid() || (time.GetTime() & Definitions::Timestamp::s_TimecodeBit) != 0)
    {
        return false;
    }
    const Definitions::TimestampInfo info = time.ToTimestampInfo();
    const uint32_t year = info.GetYear();
    const uint32_t month = info.GetMonth();
    if (year < s_FirstPlausibleYear || year > s_LastPlausibleYear || month < 1 || month > 12)
    {
        return false;
    }
    // Rejects 29 February 2023, because DaysInMonth gives 28 for it.
    return info.GetDay() >= 1 && info.GetDay() <= DaysInMonth(month, year) &&
           info.GetHour() <= Definitions::TimestampInfo::s_MaxHour &&
           info.GetMinute() <= Definitions::TimestampInfo::s_MaxMinute &&
           info.GetSecond() <= Definitions::TimestampInfo::s_MaxSecond &&
           info.GetFraction() <= Definitions::TimestampInfo::s_MaxFraction;
}

std::string PrintablePeerName(const std::string& name)
{
    return PrintablePeerText(name, s_MaxPeerNameLength);
}

// The limit counts kept characters only: with a limit of 3, "a", a line feed and "bcd" give "abc".
std::string PrintablePeerText(const std::string& text, size_t maxLength)
{
    std::string printable;
    printable.reserve(std::min(text.size(), maxLength));
    for (const char character : text)
    {
        if (printable.size() == maxLength)
        {
            break;
        }
        // Bytes above 0x7E fail whether char is signed or not, so a UTF-8 "é" vanishes whole.
        if (character >= 0x20 && character <= 0x7E)
        {
            printable.push_back(character);
        }
    }
    return printable;
}

bool IsNetDeviceAddress(const std::string& address, uint16_t port)
{
    Transport::SystemAddress parsed;
    if (port == 0 || !parsed.SetFromText(address, port))
    {
        return false;
    }
    const bool multicast = (parsed.host >> 28) == 0xE;
    return parsed.host != 0 && parsed.host != 0xFFFFFFFFu && !multicast;
}

// Logs on each call; the once-a-minute limit is up to the callers.
void PeerTimeCheck::Warn(Definitions::Timestamp peerTime, const std::string& peer)
{
    KalvoSDK::Log::Warn("PeerTimeCheck",
                        "Client| Net device '{}' sent a time stamp that is no calendar time ({:#x}); the time of "
                        "receipt is used instead (said at most once a minute)",
                        peer, peerTime.GetTime());
}
} // namespace InterHubra
} // namespace HubraLite
