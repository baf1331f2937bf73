// Packing and unpacking timestamps through the exported functions, which need
// no connection.
#include <cstdint>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace KalvoApiTest;

namespace
{
using TimestampExportTest = ApiTest;

// 2024-05-17 13:45:30.250
constexpr uint64_t s_ExampleWord = 0x00007E858B6D78FAull;

// These fields pack to s_ExampleWord: the year 2024 is 0x7E8 from bit 36 up, the month 5 sits at
// bit 32, and the fraction 250 is 0xFA in the lowest ten bits. The init call comes first because
// timecode is not set here and must be clear for the packed word to match.
KalvoTimestampInfo ExampleInfo()
{
    KalvoTimestampInfo info;
    KalvoTimestampInfo_Init(&info);
    info.year = 2024;
    info.month = 5;
    info.day = 17;
    info.hour = 13;
    info.minute = 45;
    info.second = 30;
    info.fraction = 250;
    return info;
}
} // namespace

TEST_F(TimestampExportTest, UnpacksTheExample)
{
    KalvoTimestampInfo info;
    KalvoTimestampInfo_Init(&info);
    // Set beforehand, so that the check for false below shows that unpacking writes the flag even
    // when its bit is clear.
    info.timecode = true;
    EXPECT_EQ(HubraSdk_GetTimestampInfo(KalvoTimestamp{s_ExampleWord}, &info), SdkResult_Success);
    EXPECT_EQ(info.year, 2024u);
    EXPECT_EQ(info.month, 5);
    EXPECT_EQ(info.day, 17);
    EXPECT_EQ(info.hour, 13);
    EXPECT_EQ(info.minute, 45);
    EXPECT_EQ(info.second, 30);
    EXPECT_EQ(info.fraction, 250);
    EXPECT_FALSE(info.timecode);
}

TEST_F(TimestampExportTest, PacksTheExample)
{
    KalvoTimestamp timestamp{0};
    EXPECT_EQ(HubraSdk_SetTimestampInfo(&timestamp, ExampleInfo()), SdkResult_Success);
    EXPECT_EQ(timestamp.time, s_ExampleWord);
}

TEST_F(TimestampExportTest, TimecodeFlagIsBit56)
{
    KalvoTimestampInfo info = ExampleInfo();
    info.timecode = true;
    KalvoTimestamp timestamp{0};
    EXPECT_EQ(HubraSdk_SetTimestampInfo(&timestamp, info), SdkResult_Success);
    // The year takes bits 36 to 55, so the flag lands just above it and leaves the date and time
    // bits as they were.
    EXPECT_EQ(timestamp.time, s_ExampleWord | (uint64_t{1} << 56));

    KalvoTimestampInfo unpacked;
    KalvoTimestampInfo_Init(&unpacked);
    EXPECT_EQ(HubraSdk_GetTimestampInfo(timestamp, &unpacked), SdkResult_Success);
    EXPECT_TRUE(unpacked.timecode);
    EXPECT_EQ(unpacked.fraction, 250);
}

TEST_F(TimestampExportTest, BitsAbove56AreIgnoredWhenUnpacking)
{
    KalvoTimestampInfo info;
    KalvoTimestampInfo_Init(&info);
    // 0x7F shifted by 57 fills bits 57 to 63 and leaves bit 56 clear, so the flag must still read
    // false.
    EXPECT_EQ(HubraSdk_GetTimestampInfo(KalvoTimestamp{s_ExampleWord | (uint64_t{0x7F} << 57)}, &info),
              SdkResult_Success);
    EXPECT_EQ(info.year, 2024u);
    EXPECT_FALSE(info.timecode);
}

// A field above its maximum is stored as all ones, neither cut to its width nor clamped to the
// maximum: a fraction of 1000 becomes 1023, not 999. For the day, all ones is 31, itself a valid
// day, so there only the result tells the two apart.
TEST_F(TimestampExportTest, FieldsOutOfRangeSaturateAndGive2)
{
    // Each row: one field above its maximum, the shift and width of its bits.
    struct Row
    {
        const char* field;
        void (*set)(KalvoTimestampInfo&);
        unsigned shift;
        uint64_t allOnes;
    };
    const Row rows[] = {
        {"fraction", [](KalvoTimestampInfo& i) { i.fraction = 1000; }, 0, 0x3FF},
        {"second", [](KalvoTimestampInfo& i) { i.second = 60; }, 10, 0x3F},
        {"minute", [](KalvoTimestampInfo& i) { i.minute = 60; }, 16, 0x3F},
        {"hour", [](KalvoTimestampInfo& i) { i.hour = 24; }, 22, 0x1F},
        {"day", [](KalvoTimestampInfo& i) { i.day = 32; }, 27, 0x1F},
        {"month", [](KalvoTimestampInfo& i) { i.month = 13; }, 32, 0xF},
        {"year", [](KalvoTimestampInfo& i) { i.year = 1000001; }, 36, 0xFFFFF},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.field);
        // Each row starts from the valid example, so its one changed field alone causes the
        // refusal.
        KalvoTimestampInfo info = ExampleInfo();
        row.set(info);
        // Made anew for each row and before the call, so the count below covers this row's call
        // only.
        KalvoTest::LogCapture log;
        KalvoTimestamp timestamp{0};
        EXPECT_EQ(HubraSdk_SetTimestampInfo(&timestamp, info), SdkResult_InvalidArgument);
        EXPECT_EQ((timestamp.time >> row.shift) & row.allOnes, row.allOnes);
        // The other fields are packed as given.
        EXPECT_EQ(timestamp.time & ~(row.allOnes << row.shift), s_ExampleWord & ~(row.allOnes << row.shift));
        EXPECT_EQ(log.Count("HubraSdk_SetTimestampInfo - ", 3), 1u);
    }
}

// 60 fits in six bits, so plain masking would store 60 and clamping would store 59; 63 rules out
// both.
TEST_F(TimestampExportTest, SecondOf60WritesAllOnesSecondBits)
{
    KalvoTimestampInfo info = ExampleInfo();
    info.second = 60;
    KalvoTimestamp timestamp{0};
    EXPECT_EQ(HubraSdk_SetTimestampInfo(&timestamp, info), SdkResult_InvalidArgument);
    EXPECT_EQ((timestamp.time >> 10) & 0x3F, 63u);
}

TEST_F(TimestampExportTest, MaximaAreInRange)
{
    KalvoTimestampInfo info;
    KalvoTimestampInfo_Init(&info);
    // The highest year accepted, though its 20 bits could hold up to 1048575.
    info.year = 1000000;
    info.month = 12;
    info.day = 31;
    info.hour = 23;
    info.minute = 59;
    info.second = 59;
    info.fraction = 999;
    KalvoTimestamp timestamp{0};
    EXPECT_EQ(HubraSdk_SetTimestampInfo(&timestamp, info), SdkResult_Success);

    KalvoTimestampInfo unpacked;
    KalvoTimestampInfo_Init(&unpacked);
    EXPECT_EQ(HubraSdk_GetTimestampInfo(timestamp, &unpacked), SdkResult_Success);
    EXPECT_EQ(unpacked.year, 1000000u);
    EXPECT_EQ(unpacked.fraction, 999);
}

// Zero is no calendar day or month, yet it is stored as zero bits and not refused or saturated.
TEST_F(TimestampExportTest, DayAndMonthZeroAreAccepted)
{
    KalvoTimestampInfo info = ExampleInfo();
    info.day = 0;
    info.month = 0;
    KalvoTimestamp timestamp{0};
    EXPECT_EQ(HubraSdk_SetTimestampInfo(&timestamp, info), SdkResult_Success);
    EXPECT_EQ((timestamp.time >> 27) & 0x1F, 0u);
    EXPECT_EQ((timestamp.time >> 32) & 0xF, 0u);
}
