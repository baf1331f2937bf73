#include "HubraLite/Definitions/Timestamp.h"

#include <limits>

#include <fmt/format.h>

#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
constexpr int64_t s_NanosecondsPerSecond = 1'000'000'000;
constexpr int64_t s_NanosecondsPerMillisecond = 1'000'000;
// Whole seconds that still fit the clock's nanosecond count together with any
// fraction the word can hold.
constexpr int64_t s_MaxRepresentableSeconds = std::numeric_limits<int64_t>::max() / s_NanosecondsPerSecond - 1;
// No later year lies within the clock's range; it also keeps huge years away
// from the C library.
constexpr uint32_t s_LastRepresentableYear = 2262;

std::chrono::system_clock::time_point CalendarToTimePoint(const TimestampInfo& info)
{
    if (info.GetTimecode())
    {
        KalvoSDK::Log::Error("ToUTCTimePoint", "To timepoint conversion does not work with the timecode fraction");
    }
    if (info.GetYear() > s_LastRepresentableYear)
    {
        return std::chrono::system_clock::time_point::max();
    }

    std::tm calendar{};
    calendar.tm_year = static_cast<int>(info.GetYear()) - 1900;
    calendar.tm_mon = static_cast<int>(info.GetMonth()) - 1;
    calendar.tm_mday = info.GetDay();
    calendar.tm_hour = info.GetHour();
    calendar.tm_min = info.GetMinute();
    calendar.tm_sec = info.GetSecond();
    const int64_t seconds = static_cast<int64_t>(TimeGM(calendar));

    // Moments outside the clock's range (the calendar of an unset word among
    // them) would overflow the nanosecond count.
    if (seconds > s_MaxRepresentableSeconds)
    {
        return std::chrono::system_clock::time_point::max();
    }
    if (seconds < -s_MaxRepresentableSeconds)
    {
        return std::chrono::system_clock::time_point::min();
    }
    const int64_t nanoseconds =
        seconds * s_NanosecondsPerSecond + static_cast<int64_t>(info.GetFraction()) * s_NanosecondsPerMillisecond;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

std::string FormatFields(const TimestampInfo& info, bool withDate)
{
    const unsigned fraction = info.GetFraction();
    const unsigned second = info.GetSecond();
    const unsigned minute = info.GetMinute();
    const unsigned hour = info.GetHour();
    if (withDate)
    {
        return fmt::format("{}-{}-{} (YMD) {:02}:{:02}:{:02}.{:03}",
                           info.GetYear(),
                           static_cast<unsigned>(info.GetMonth()),
                           static_cast<unsigned>(info.GetDay()),
                           hour,
                           minute,
                           second,
                           fraction);
    }
    if (info.GetTimecode())
    {
        return fmt::format("{:02}:{:02}:{:02} Frame {:02}", hour, minute, second, fraction);
    }
    return fmt::format("{:02}:{:02}:{:02}.{:03}", hour, minute, second, fraction);
}
} // namespace

std::tm GMTime(std::time_t seconds)
{
    std::tm calendar{};
    if (gmtime_r(&seconds, &calendar) == nullptr)
    {
        return std::tm{};
    }
    return calendar;
}

std::time_t TimeGM(std::tm calendar)
{
    return timegm(&calendar);
}

std::chrono::system_clock::time_point Timestamp::ToUTCTimePoint() const
{
    return CalendarToTimePoint(ToTimestampInfo());
}

Timestamp Timestamp::DateTimeUTCNow()
{
    return TimestampInfo(KalvoSDK::PlatformSpecific::Clock::SystemNow()).ToTimestamp();
}

std::string Timestamp::ToString(bool withDate) const
{
    return FormatFields(ToTimestampInfo(), withDate);
}

TimestampInfo::TimestampInfo(const std::tm& calendar) noexcept
    : m_Fraction(0),
      m_Second(static_cast<uint8_t>(calendar.tm_sec)),
      m_Minute(static_cast<uint8_t>(calendar.tm_min)),
      m_Hour(static_cast<uint8_t>(calendar.tm_hour)),
      m_Day(static_cast<uint8_t>(calendar.tm_mday)),
      m_Month(static_cast<uint8_t>(static_cast<int64_t>(calendar.tm_mon) + 1)),
      m_Year(static_cast<uint32_t>(static_cast<int64_t>(calendar.tm_year) + 1900)),
      m_Timecode(false)
{
}

TimestampInfo::TimestampInfo(std::chrono::system_clock::time_point moment) noexcept
    : TimestampInfo(GMTime(static_cast<std::time_t>(
          std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count())))
{
    // The part below a whole second, taken as a remainder so that no moment
    // (the clock's extremes included) is converted to a coarser unit and back;
    // folding a negative remainder keeps the milliseconds within 0-999 for
    // moments before the epoch as well.
    auto belowSecond = moment.time_since_epoch() % std::chrono::seconds(1);
    if (belowSecond.count() < 0)
    {
        belowSecond += std::chrono::seconds(1);
    }
    m_Fraction = static_cast<uint16_t>(std::chrono::duration_cast<std::chrono::milliseconds>(belowSecond).count());
}

std::chrono::system_clock::time_point TimestampInfo::ToUTCTimePoint() const
{
    return CalendarToTimePoint(*this);
}

TimestampInfo TimestampInfo::DateTimeUTCNow()
{
    return TimestampInfo(KalvoSDK::PlatformSpecific::Clock::SystemNow());
}

std::string TimestampInfo::ToString(bool withDate) const
{
    return FormatFields(*this, withDate);
}
} // namespace Definitions
} // namespace HubraLite
