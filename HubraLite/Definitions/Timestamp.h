#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <type_traits>

namespace HubraLite
{
namespace Definitions
{
// UTC calendar conversions through the reentrant C library calls. GMTime gives
// a zeroed std::tm when the seconds cannot be broken down; TimeGM works on its
// own copy of the calendar.
std::tm GMTime(std::time_t seconds);
std::time_t TimeGM(std::tm calendar);

class TimestampInfo;

// A UTC calendar moment, or a timecode, packed into one 64-bit word. The word
// crosses the public records and the network, so its layout is fixed:
//   bits  0-9  fraction (milliseconds, or the frame number of a timecode)
//   bits 10-15 second, 16-21 minute, 22-26 hour, 27-31 day, 32-35 month
//   bits 36-55 year (written in full), bit 56 timecode flag, 57-63 unused.
// The word 0 means "no time set".
//
// Plain value: no shared state, no lock; any thread may use its own copy.
class Timestamp
{
public:
    static constexpr unsigned s_FractionShift = 0;
    static constexpr unsigned s_SecondShift = 10;
    static constexpr unsigned s_MinuteShift = 16;
    static constexpr unsigned s_HourShift = 22;
    static constexpr unsigned s_DayShift = 27;
    static constexpr unsigned s_MonthShift = 32;
    static constexpr unsigned s_YearShift = 36;
    static constexpr unsigned s_TimecodeShift = 56;

    // All ones of each field's width: also the value written for a field out of range.
    static constexpr uint64_t s_FractionMask = 0x3FF;
    static constexpr uint64_t s_SecondMask = 0x3F;
    static constexpr uint64_t s_MinuteMask = 0x3F;
    static constexpr uint64_t s_HourMask = 0x1F;
    static constexpr uint64_t s_DayMask = 0x1F;
    static constexpr uint64_t s_MonthMask = 0xF;
    static constexpr uint64_t s_YearMask = 0xFFFFF;
    static constexpr uint64_t s_TimecodeBit = uint64_t{1} << s_TimecodeShift;

    constexpr Timestamp() noexcept = default;
    constexpr explicit Timestamp(uint64_t time) noexcept : m_Time(time) {}
    // Other integer types take the raw-word form too, so that Timestamp(0) is
    // not ambiguous with the timecode form below.
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, uint64_t>, int> = 0>
    constexpr explicit Timestamp(T time) noexcept : m_Time(static_cast<uint64_t>(time))
    {
    }
    // Only the timecode bit when timecode is true, else 0.
    constexpr explicit Timestamp(bool timecode) noexcept : m_Time(timecode ? s_TimecodeBit : 0) {}

    constexpr uint64_t GetTime() const noexcept { return m_Time; }
    constexpr void SetTime(uint64_t time) noexcept { m_Time = time; }
    constexpr bool IsValid() const noexcept { return m_Time != 0; }

    // Unsigned comparison of the raw words: later moments compare greater and
    // every timecode compares greater than every calendar value.
    friend constexpr bool operator==(Timestamp a, Timestamp b) noexcept { return a.m_Time == b.m_Time; }
    friend constexpr bool operator!=(Timestamp a, Timestamp b) noexcept { return a.m_Time != b.m_Time; }
    friend constexpr bool operator<(Timestamp a, Timestamp b) noexcept { return a.m_Time < b.m_Time; }
    friend constexpr bool operator>(Timestamp a, Timestamp b) noexcept { return a.m_Time > b.m_Time; }
    friend constexpr bool operator<=(Timestamp a, Timestamp b) noexcept { return a.m_Time <= b.m_Time; }
    friend constexpr bool operator>=(Timestamp a, Timestamp b) noexcept { return a.m_Time >= b.m_Time; }

    // The fields of the word; bits 57-63 are ignored.
    constexpr TimestampInfo ToTimestampInfo() const noexcept;

    // The system-clock moment of the packed calendar fields. A timecode is
    // converted the same way (its frame number read as milliseconds) and logs
    // an error. Moments beyond the clock's range give its maximum or minimum.
    std::chrono::system_clock::time_point ToUTCTimePoint() const;

    // The current UTC moment, millisecond fraction, timecode clear.
    static Timestamp DateTimeUTCNow();

    // "Y-M-D (YMD) hh:mm:ss.fff" with the date; without it "hh:mm:ss.fff", or
    // "hh:mm:ss Frame ff" for a timecode.
    std::string ToString(bool withDate) const;

private:
    uint64_t m_Time = 0;
};

// The unpacked form of a Timestamp, one field per calendar part, together with
// the maxima that packing keeps. Packing replaces every field above its
// maximum by all ones of its bit width, in the record itself.
//
// Plain value: no shared state, no lock; any thread may use its own copy.
class TimestampInfo
{
public:
    // The maxima every record carries; no operation changes them.
    static constexpr uint16_t s_MaxFraction = 999;
    static constexpr uint8_t s_MaxSecond = 59;
    static constexpr uint8_t s_MaxMinute = 59;
    static constexpr uint8_t s_MaxHour = 23;
    static constexpr uint8_t s_MaxDay = 31;
    static constexpr uint8_t s_MaxMonth = 12;
    static constexpr uint32_t s_MaxYear = 1000000;

    constexpr TimestampInfo(uint16_t fraction,
                            uint8_t second,
                            uint8_t minute,
                            uint8_t hour,
                            uint8_t day,
                            uint8_t month,
                            uint32_t year,
                            bool timecode) noexcept
        : m_Fraction(fraction),
          m_Second(second),
          m_Minute(minute),
          m_Hour(hour),
          m_Day(day),
          m_Month(month),
          m_Year(year),
          m_Timecode(timecode)
    {
    }

    // Second, minute, hour and day of the month from the calendar, month
    // tm_mon + 1, year tm_year + 1900; fraction 0, timecode false.
    explicit TimestampInfo(const std::tm& calendar) noexcept;

    // The UTC calendar fields of the whole second that holds the moment, and
    // the milliseconds within that second; timecode false.
    explicit TimestampInfo(std::chrono::system_clock::time_point moment) noexcept;

    // True when no field is above its maximum, i.e. packing keeps every field.
    constexpr bool IsWithinRange() const noexcept
    {
        return m_Fraction <= s_MaxFraction && m_Second <= s_MaxSecond && m_Minute <= s_MaxMinute &&
               m_Hour <= s_MaxHour && m_Day <= s_MaxDay && m_Month <= s_MaxMonth && m_Year <= s_MaxYear;
    }

    // Packs the fields. A field above its maximum is replaced, here and in the
    // word, by all ones of its width; outOfRange (when given) tells whether any
    // field was replaced.
    constexpr Timestamp ToTimestamp(bool* outOfRange = nullptr) noexcept
    {
        bool saturated = false;
        Saturate(m_Fraction, s_MaxFraction, Timestamp::s_FractionMask, saturated);
        Saturate(m_Second, s_MaxSecond, Timestamp::s_SecondMask, saturated);
        Saturate(m_Minute, s_MaxMinute, Timestamp::s_MinuteMask, saturated);
        Saturate(m_Hour, s_MaxHour, Timestamp::s_HourMask, saturated);
        Saturate(m_Day, s_MaxDay, Timestamp::s_DayMask, saturated);
        Saturate(m_Month, s_MaxMonth, Timestamp::s_MonthMask, saturated);
        Saturate(m_Year, s_MaxYear, Timestamp::s_YearMask, saturated);
        if (outOfRange != nullptr)
        {
            *outOfRange = saturated;
        }

        // After saturation each field fits its width.
        uint64_t word = static_cast<uint64_t>(m_Fraction) << Timestamp::s_FractionShift;
        word |= static_cast<uint64_t>(m_Second) << Timestamp::s_SecondShift;
        word |= static_cast<uint64_t>(m_Minute) << Timestamp::s_MinuteShift;
        word |= static_cast<uint64_t>(m_Hour) << Timestamp::s_HourShift;
        word |= static_cast<uint64_t>(m_Day) << Timestamp::s_DayShift;
        word |= static_cast<uint64_t>(m_Month) << Timestamp::s_MonthShift;
        word |= static_cast<uint64_t>(m_Year) << Timestamp::s_YearShift;
        if (m_Timecode)
        {
            word |= Timestamp::s_TimecodeBit;
        }
        return Timestamp(word);
    }

    // As Timestamp::ToUTCTimePoint, from the fields.
    std::chrono::system_clock::time_point ToUTCTimePoint() const;

    // The current UTC time unpacked (millisecond fraction, timecode false).
    static TimestampInfo DateTimeUTCNow();

    constexpr uint16_t GetFraction() const noexcept { return m_Fraction; }
    constexpr uint8_t GetSecond() const noexcept { return m_Second; }
    constexpr uint8_t GetMinute() const noexcept { return m_Minute; }
    constexpr uint8_t GetHour() const noexcept { return m_Hour; }
    constexpr uint8_t GetDay() const noexcept { return m_Day; }
    constexpr uint8_t GetMonth() const noexcept { return m_Month; }
    constexpr uint32_t GetYear() const noexcept { return m_Year; }
    constexpr bool GetTimecode() const noexcept { return m_Timecode; }

    // As Timestamp::ToString, from the fields.
    std::string ToString(bool withDate) const;

private:
    // A field above its maximum becomes all ones of its bit width.
    template <typename Field, typename Maximum>
    static constexpr void Saturate(Field& field, Maximum maximum, uint64_t allOnes, bool& saturated) noexcept
    {
        if (field > maximum)
        {
            field = static_cast<Field>(allOnes);
            saturated = true;
        }
    }

    uint16_t m_Fraction = 0;
    uint8_t m_Second = 0;
    uint8_t m_Minute = 0;
    uint8_t m_Hour = 0;
    uint8_t m_Day = 0;
    uint8_t m_Month = 0;
    uint32_t m_Year = 0;
    bool m_Timecode = false;
};

constexpr TimestampInfo Timestamp::ToTimestampInfo() const noexcept
{
    return TimestampInfo(static_cast<uint16_t>((m_Time >> s_FractionShift) & s_FractionMask),
                         static_cast<uint8_t>((m_Time >> s_SecondShift) & s_SecondMask),
                         static_cast<uint8_t>((m_Time >> s_MinuteShift) & s_MinuteMask),
                         static_cast<uint8_t>((m_Time >> s_HourShift) & s_HourMask),
                         static_cast<uint8_t>((m_Time >> s_DayShift) & s_DayMask),
                         static_cast<uint8_t>((m_Time >> s_MonthShift) & s_MonthMask),
                         static_cast<uint32_t>((m_Time >> s_YearShift) & s_YearMask),
                         (m_Time & s_TimecodeBit) != 0);
}
} // namespace Definitions
} // namespace HubraLite
