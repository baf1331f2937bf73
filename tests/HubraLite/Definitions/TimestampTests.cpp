/*
 * Checks the conversions between a timestamp packed into one 64-bit word, its separate calendar
 * fields, system clock time points and text. Packing puts larger units into higher bits, which
 * makes comparing words the same as comparing moments, and a flag above the year marks timecodes.
 * Fields too large for packing are saturated, and the record being packed is changed accordingly.
 * The tests cover the limits of each conversion and the error logged when a timecode is turned
 * into a time point.
 */
#include "HubraLite/Definitions/Timestamp.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace TimestampTests
{
namespace
{
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::TimestampInfo;
namespace Clock = KalvoSDK::PlatformSpecific::Clock;
using namespace std::chrono_literals;

// 2024-05-17 13:45:30 UTC.
constexpr int64_t s_ReferenceSeconds = 1715953530;
// From the lowest bit up: fraction 10 bits, second 6, minute 6, hour 5, day 5, month 4, year 20,
// then the timecode flag at bit 56. Here the low 10 bits, 0x0FA, are 250, and the bits from 36 up,
// 0x7E8, are 2024.
constexpr uint64_t s_ReferenceWord = 0x00007E858B6D78FAull; // with fraction 250

std::atomic<int64_t> s_ScriptedSystemNanoseconds{0};

std::chrono::system_clock::time_point ScriptedSystemNow()
{
    return std::chrono::system_clock::time_point(std::chrono::nanoseconds(s_ScriptedSystemNanoseconds.load()));
}

std::mutex s_LogMutex;
std::vector<std::string> s_LogLines;

void CaptureLog(int severity, const char* text, uint32_t length)
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    // The text is taken by its given length, without relying on a terminator. The severity goes in
    // front, so one string comparison checks both.
    s_LogLines.push_back(std::to_string(severity) + ":" + std::string(text, length));
}

class TimestampTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(s_LogMutex);
        s_LogLines.clear();
    }

    void TearDown() override
    {
        // Callback and clocks are process-wide. Both are reset here even if a test ends early on a
        // failed assertion, so later tests neither log into s_LogLines nor see the scripted time.
        KalvoSDK::Log::RegisterCallback(nullptr);
        Clock::RestoreRealClocks();
    }

    static std::vector<std::string> LogLines()
    {
        std::lock_guard<std::mutex> lock(s_LogMutex);
        // Returns a copy made under the lock, so callers can index it while the callback goes on
        // appending.
        return s_LogLines;
    }
};

// Ordered like the constructor arguments of TimestampInfo, smallest unit first, so the brace lists
// below read the same way. The types are wide enough to hold values beyond the legal limits.
struct Fields
{
    uint16_t fraction;
    uint8_t second;
    uint8_t minute;
    uint8_t hour;
    uint8_t day;
    uint8_t month;
    uint32_t year;
    bool timecode;
};

void ExpectFields(const TimestampInfo& info, const Fields& expected)
{
    EXPECT_EQ(info.GetFraction(), expected.fraction);
    EXPECT_EQ(info.GetSecond(), expected.second);
    EXPECT_EQ(info.GetMinute(), expected.minute);
    EXPECT_EQ(info.GetHour(), expected.hour);
    EXPECT_EQ(info.GetDay(), expected.day);
    EXPECT_EQ(info.GetMonth(), expected.month);
    EXPECT_EQ(info.GetYear(), expected.year);
    EXPECT_EQ(info.GetTimecode(), expected.timecode);
}

TimestampInfo MakeInfo(const Fields& f)
{
    return TimestampInfo(f.fraction, f.second, f.minute, f.hour, f.day, f.month, f.year, f.timecode);
}

TEST_F(TimestampTest, PackingKeepsFieldsAtTheirMaximaAndSaturatesFieldsAboveThem)
{
    struct Case
    {
        const char* name;
        Fields given;
        uint64_t word;
        bool outOfRange;
        Fields afterPacking;
    };
    // A field above its limit becomes all ones in its bit width, not its largest legal value:
    // second 60 turns into 63, not 59. Year 1000001 would fit into 20 bits, but it exceeds the
    // limit of 1000000 and becomes 1048575. Day and month 0 count as in range, which timecodes
    // without a date rely on.
    const Case cases[] = {
        {"reference moment", {250, 30, 45, 13, 17, 5, 2024, false}, s_ReferenceWord, false, {250, 30, 45, 13, 17, 5, 2024, false}},
        {"every field at its maximum",
         {999, 59, 59, 23, 31, 12, 1000000, false},
         999ull | (59ull << 10) | (59ull << 16) | (23ull << 22) | (31ull << 27) | (12ull << 32) | (1000000ull << 36),
         false,
         {999, 59, 59, 23, 31, 12, 1000000, false}},
        {"fraction 1000", {1000, 0, 0, 0, 0, 0, 0, false}, 1023ull, true, {1023, 0, 0, 0, 0, 0, 0, false}},
        {"second 60", {250, 60, 45, 13, 17, 5, 2024, false}, (s_ReferenceWord & ~(0x3Full << 10)) | (63ull << 10), true, {250, 63, 45, 13, 17, 5, 2024, false}},
        {"minute 60", {0, 0, 60, 0, 0, 0, 0, false}, 63ull << 16, true, {0, 0, 63, 0, 0, 0, 0, false}},
        {"hour 24", {0, 0, 0, 24, 0, 0, 0, false}, 31ull << 22, true, {0, 0, 0, 31, 0, 0, 0, false}},
        {"day 32", {0, 0, 0, 0, 32, 0, 0, false}, 31ull << 27, true, {0, 0, 0, 0, 31, 0, 0, false}},
        {"month 13", {0, 0, 0, 0, 0, 13, 0, false}, 15ull << 32, true, {0, 0, 0, 0, 0, 15, 0, false}},
        {"year 1000001", {0, 0, 0, 0, 0, 0, 1000001, false}, 0xFFFFFull << 36, true, {0, 0, 0, 0, 0, 0, 0xFFFFF, false}},
        {"year far above every width", {0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, false}, 0xFFFFFull << 36, true, {0, 0, 0, 0, 0, 0, 0xFFFFF, false}},
        {"day and month 0", {0, 0, 0, 0, 0, 0, 2024, false}, 2024ull << 36, false, {0, 0, 0, 0, 0, 0, 2024, false}},
        {"timecode", {24, 3, 2, 1, 0, 0, 0, true}, (1ull << 56) | 24ull | (3ull << 10) | (2ull << 16) | (1ull << 22), false, {24, 3, 2, 1, 0, 0, 0, true}},
        {"all fields out of range",
         {0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFFFFFFFFu, true},
         0x01FFFFFFFFFFFFFFull,
         true,
         {1023, 63, 63, 31, 31, 15, 0xFFFFF, true}},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TimestampInfo info = MakeInfo(c.given);
        // Must be asked before packing, because ToTimestamp writes the saturated values back. Day
        // 32, for instance, becomes 31, which is legal, and the record no longer shows that it was
        // out of range.
        EXPECT_EQ(info.IsWithinRange(), !c.outOfRange);
        // Starts as the opposite of the expected answer, so ToTimestamp has to write the flag in
        // both cases and not only when something is out of range.
        bool outOfRange = !c.outOfRange;
        const Timestamp packed = info.ToTimestamp(&outOfRange);
        EXPECT_EQ(packed.GetTime(), c.word);
        EXPECT_EQ(outOfRange, c.outOfRange);
        ExpectFields(info, c.afterPacking);
        // Packing the saturated record again gives the same word.
        EXPECT_EQ(info.ToTimestamp().GetTime(), c.word);
    }
}

TEST_F(TimestampTest, UnpackingGivesBackThePackedFieldsAndIgnoresTheUnusedBits)
{
    const Fields fields[] = {
        {250, 59, 59, 23, 31, 12, 2024, false},
        {250, 30, 45, 13, 17, 5, 2024, false},
        {4, 3, 2, 1, 0, 0, 0, true},
        {0, 0, 0, 0, 0, 0, 1000000, false},
    };
    for (const Fields& f : fields)
    {
        SCOPED_TRACE(f.year);
        TimestampInfo info = MakeInfo(f);
        const Timestamp packed = info.ToTimestamp();
        ExpectFields(packed.ToTimestampInfo(), f);
        // Sets the seven bits above the timecode flag, 57 to 63. Unpacking must mask them off, or
        // they would leak into the topmost fields.
        ExpectFields(Timestamp(packed.GetTime() | (0x7Full << 57)).ToTimestampInfo(), f);
    }
}

TEST_F(TimestampTest, ConstructionValidityAndOrdering)
{
    const Timestamp unset;
    const Timestamp timecode(true);
    const Timestamp notTimecode(false);
    const Timestamp fromInt(0);
    const Timestamp earlier(s_ReferenceWord);
    const Timestamp later(s_ReferenceWord + 1);

    // Validity follows the word: zero is invalid however it was made, and the timecode flag alone
    // is enough to make a timestamp valid even though all its fields are 0.
    EXPECT_FALSE(unset.IsValid());
    EXPECT_EQ(unset.GetTime(), 0u);
    EXPECT_FALSE(notTimecode.IsValid());
    EXPECT_FALSE(fromInt.IsValid());
    EXPECT_TRUE(timecode.IsValid());
    EXPECT_EQ(timecode.GetTime(), 1ull << 56);

    // The flag lies above the 20 bits of the year, so a timecode sorts after any calendar date,
    // even one with all fields at 0.
    EXPECT_TRUE(timecode > Timestamp::DateTimeUTCNow());
    EXPECT_TRUE(unset < earlier);
    EXPECT_TRUE(unset < Timestamp(uint64_t{1}));
    EXPECT_TRUE(earlier < later && earlier <= later && later > earlier && later >= earlier);
    EXPECT_TRUE(earlier != later && !(earlier == later));
    EXPECT_TRUE(earlier == Timestamp(s_ReferenceWord) && earlier <= earlier && earlier >= earlier);
    // Unsigned comparison: the top bit set is the greatest, not negative.
    EXPECT_TRUE(Timestamp(~0ull) > timecode);

    Timestamp changed;
    changed.SetTime(s_ReferenceWord);
    EXPECT_EQ(changed, earlier);
}

TEST_F(TimestampTest, CalendarConstructorsTakeUtcFieldsAndMilliseconds)
{
    const auto reference = std::chrono::system_clock::time_point(std::chrono::seconds(s_ReferenceSeconds));
    // 250999 us is truncated to 250 ms and not rounded up to 251.
    ExpectFields(TimestampInfo(reference + 250999us), {250, 30, 45, 13, 17, 5, 2024, false});
    EXPECT_EQ(TimestampInfo(reference + 250ms).ToTimestamp().GetTime(), s_ReferenceWord);

    // Before the epoch the milliseconds still count up within the second.
    ExpectFields(TimestampInfo(std::chrono::system_clock::time_point(-1500ms)), {500, 58, 59, 23, 31, 12, 1969, false});
    // The clock's extremes (a peer may send any moment) keep their
    // milliseconds without overflowing.
    EXPECT_EQ(TimestampInfo(std::chrono::system_clock::time_point::min()).GetFraction(), 145);
    EXPECT_EQ(TimestampInfo(std::chrono::system_clock::time_point::max()).GetFraction(), 854);

    std::tm calendar{};
    calendar.tm_sec = 30;
    calendar.tm_min = 45;
    calendar.tm_hour = 13;
    calendar.tm_mday = 17;
    // std::tm counts months from 0 and years from 1900, so 4 and 124 mean May 2024. It has no part
    // below a second, which is why the fraction comes out as 0.
    calendar.tm_mon = 4;
    calendar.tm_year = 124;
    ExpectFields(TimestampInfo(calendar), {0, 30, 45, 13, 17, 5, 2024, false});

    const std::tm broken = HubraLite::Definitions::GMTime(s_ReferenceSeconds);
    EXPECT_EQ(broken.tm_year, 124);
    EXPECT_EQ(broken.tm_mon, 4);
    EXPECT_EQ(broken.tm_mday, 17);
    // TimeGM must undo GMTime exactly and read the fields as UTC; a local-time conversion would be
    // off by the zone's offset.
    EXPECT_EQ(HubraLite::Definitions::TimeGM(broken), s_ReferenceSeconds);
}

TEST_F(TimestampTest, NowReadsTheEngineSystemClock)
{
    // Sets the clock 999999 ns past the 250th millisecond, the last instant that still has to read
    // as 250. The scripted time stands still, so both calls below see the same moment.
    s_ScriptedSystemNanoseconds = (s_ReferenceSeconds * 1000 + 250) * 1000000 + 999999;
    Clock::SetClocks(nullptr, &ScriptedSystemNow);

    EXPECT_EQ(Timestamp::DateTimeUTCNow().GetTime(), s_ReferenceWord);
    ExpectFields(TimestampInfo::DateTimeUTCNow(), {250, 30, 45, 13, 17, 5, 2024, false});
}

TEST_F(TimestampTest, ToUTCTimePointGivesTheMomentInNanoseconds)
{
    KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&CaptureLog));
    const auto expected = std::chrono::system_clock::time_point(std::chrono::seconds(s_ReferenceSeconds) + 250ms);

    EXPECT_EQ(Timestamp(s_ReferenceWord).ToUTCTimePoint(), expected);
    EXPECT_EQ(TimestampInfo(250, 30, 45, 13, 17, 5, 2024, false).ToUTCTimePoint(), expected);
    // The epoch needs day and month 1, not 0, and must come out as exactly zero.
    EXPECT_EQ(TimestampInfo(0, 0, 0, 0, 1, 1, 1970, false).ToUTCTimePoint().time_since_epoch().count(), 0);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(TimestampTest, ToUTCTimePointOfATimecodeLogsOnceAndStillConverts)
{
    KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&CaptureLog));
    // Frame 4 of 13:45:30 on the reference day: the frame is read as milliseconds.
    TimestampInfo info(4, 30, 45, 13, 17, 5, 2024, true);
    const Timestamp packed = info.ToTimestamp();

    // Frame 4 becomes 4 ms, so the result is still usable, but an error is logged since a frame
    // number is not a time. The leading "3:" in the expected line is the severity added by
    // CaptureLog.
    EXPECT_EQ(packed.ToUTCTimePoint(), std::chrono::system_clock::time_point(std::chrono::seconds(s_ReferenceSeconds) + 4ms));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0], "3:ToUTCTimePoint - To timepoint conversion does not work with the timecode fraction");

    EXPECT_EQ(info.ToUTCTimePoint(), std::chrono::system_clock::time_point(std::chrono::seconds(s_ReferenceSeconds) + 4ms));
    // The message comes with each conversion, not just once per process, and converting the
    // unpacked record logs it too.
    EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(TimestampTest, ToUTCTimePointOutsideTheClockRangeSaturates)
{
    using TimePoint = std::chrono::system_clock::time_point;
    // Year 0xFFFFF from the wire, and the unset word (year 0), do not fit the
    // nanosecond clock.
    EXPECT_EQ(Timestamp(0xFFFFFull << 36 | (1ull << 32) | (1ull << 27)).ToUTCTimePoint(), TimePoint::max());
    // This record is converted without being packed first, so its year is not cut to 20 bits and
    // the conversion has to cope with the full 32-bit value.
    EXPECT_EQ(TimestampInfo(0, 0, 0, 0, 1, 1, 0xFFFFFFFFu, false).ToUTCTimePoint(), TimePoint::max());
    EXPECT_EQ(Timestamp().ToUTCTimePoint(), TimePoint::min());
    // The last whole year inside the range still converts.
    const TimePoint inRange = TimestampInfo(0, 0, 0, 0, 1, 1, 2262, false).ToUTCTimePoint();
    EXPECT_EQ(TimestampInfo(inRange).GetYear(), 2262u);
}

TEST_F(TimestampTest, ToStringFormsDependOnTheDateFlagAndTheTimecode)
{
    struct Case
    {
        Fields fields;
        bool withDate;
        const char* text;
    };
    // The "Frame" form appears only for a timecode without the date; with the date, the same
    // timecode prints its fraction as three-digit milliseconds. Frames are padded to two digits
    // but not cut, so 123 stays whole, while day and month are not padded at all.
    const Case cases[] = {
        {{4, 3, 2, 1, 0, 0, 0, true}, false, "01:02:03 Frame 04"},
        {{4, 3, 2, 1, 0, 0, 0, false}, false, "01:02:03.004"},
        {{250, 30, 45, 13, 17, 5, 2024, false}, true, "2024-5-17 (YMD) 13:45:30.250"},
        {{4, 3, 2, 1, 0, 0, 0, true}, true, "0-0-0 (YMD) 01:02:03.004"},
        {{123, 9, 8, 7, 6, 5, 4, true}, false, "07:08:09 Frame 123"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TimestampInfo info = MakeInfo(c.fields);
        EXPECT_EQ(info.ToString(c.withDate), c.text);
        // The same text is expected after a trip through the packed word, so the timecode flag has
        // to survive packing for the right form to be chosen.
        EXPECT_EQ(info.ToTimestamp().ToString(c.withDate), c.text);
    }
}
} // namespace
} // namespace TimestampTests
