/*
 * Feeds plain numbers through the enumeration conversions between engine and public types and
 * checks both the returned bool and the stored number. Most tests pass a conversion's function
 * pointer to ExpectTable, along with the rows that must convert, the inputs that must be refused
 * and the fallback a refusal writes. Working on plain numbers lets one helper serve both
 * directions and reach values that have no enumerator name. Tests that need something else call
 * the conversions directly: named values, a conversion that leaves its output alone on refusal,
 * and the lines written to the log.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/SDKConversion/SDKConversion.h"
#include "tests/support/LogCapture.h"

namespace
{
namespace Conversion = HubraLite::SDKConversion;
namespace Definitions = HubraLite::Definitions;
using KalvoTest::LogCapture;

// One row of a conversion table: the input number and the number it becomes.
struct Row
{
    // Sixty-four bits hold -1 as well as 0x7FFFFFFF, so one row type fits signed and unsigned
    // 32-bit enumerations.
    int64_t from;
    int64_t to;
};

// Every row converts (true, the row's output); every input outside the table
// gives false and the fallback. The output is filled with another value first,
// so that a conversion that leaves it alone is caught.
template <typename From, typename To>
void ExpectTable(bool (*convert)(const From&, To&),
                 const std::vector<Row>& rows,
                 const std::vector<int64_t>& outside,
                 int64_t fallback,
                 int64_t other)
{
    for (const Row& row : rows)
    {
        // All rows share the same check lines, so the trace is what tells a failure message which
        // input it belongs to.
        SCOPED_TRACE("input " + std::to_string(row.from));
        // The starting number must differ from the expected one. With fallback 0 and other 2, a
        // row that gives 2 starts at 0 and the remaining rows start at 2. Callers must therefore
        // pass an other that differs from the fallback.
        To output = static_cast<To>(row.to == other ? fallback : other);
        EXPECT_TRUE(convert(static_cast<From>(row.from), output));
        EXPECT_EQ(static_cast<int64_t>(output), row.to);
    }
    for (const int64_t value : outside)
    {
        SCOPED_TRACE("outside input " + std::to_string(value));
        // A refusal has to write the fallback, so the output starts at other; starting at the
        // fallback would pass without any write.
        To output = static_cast<To>(other);
        EXPECT_FALSE(convert(static_cast<From>(value), output));
        EXPECT_EQ(static_cast<int64_t>(output), fallback);
    }
}

// Builds rows for a conversion that keeps the number. Both ends are included: SameNumbers(0, 3)
// gives four rows, and a last below first gives none.
std::vector<Row> SameNumbers(int64_t first, int64_t last)
{
    std::vector<Row> rows;
    for (int64_t value = first; value <= last; ++value)
    {
        rows.push_back(Row{value, value});
    }
    return rows;
}

// Side 0 is a valid row here and also the fallback, so only the returned bool tells a converted 0
// from a refused input.
TEST(EnumerationConversion, SideToWrapper)
{
    ExpectTable(&Conversion::SideToWrapper, SameNumbers(0, 3), {-1, 4, 1000}, 0, 2);
}

// Stricter than the other direction: public side 0 gives false, though the output still becomes 0.
TEST(EnumerationConversion, SideFromWrapperRefusesTheInvalidSide)
{
    ExpectTable(&Conversion::SideFromWrapper, SameNumbers(1, 3), {0}, 0, 2);
}

TEST(EnumerationConversion, DeviceClassType)
{
    ExpectTable(&Conversion::DeviceClassTypeToWrapper, SameNumbers(0, 3), {-1, 4}, 0, 2);
    // The public enumeration holds no value outside 0..3.
    ExpectTable(&Conversion::DeviceClassTypeFromWrapper, SameNumbers(0, 3), {}, 0, 2);
}

TEST(EnumerationConversion, DeviceFamilyTypeToWrapperSwapsTarvi3AndVeldraAndSkipsSix)
{
    // No row gives 6, so with 6 as the other value each row starts from a number unlike its
    // result. Engine 4 and 5 cross over, and from engine 6 on the public number is one higher.
    ExpectTable(&Conversion::DeviceFamilyTypeToWrapper,
                {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 4}, {6, 7}, {7, 8}, {8, 9}, {9, 10}},
                {-1, 10, 11},
                0,
                6);
}

TEST(EnumerationConversion, DeviceFamilyTypeFromWrapperRefusesSixAndAboveTen)
{
    // The inverse of the table above: public 7 goes back to 6 and public 10 to 9. Public 6 is a
    // gap inside the range, so a check of the upper and lower bounds alone would let it through.
    ExpectTable(&Conversion::DeviceFamilyTypeFromWrapper,
                {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 4}, {7, 6}, {8, 7}, {9, 8}, {10, 9}},
                {6, 11, 15, -1, 0x7FFFFFFF},
                0,
                3);
}

// The number tables would still pass if an enumerator were renumbered; these checks tie the names
// on both sides together.
TEST(EnumerationConversion, DeviceFamilyTypeNamedValues)
{
    DeviceFamilyType wrapper = DeviceFamilyType_Unknown;
    EXPECT_TRUE(Conversion::DeviceFamilyTypeToWrapper(Definitions::DeviceFamilyType::Tarvi3, wrapper));
    EXPECT_EQ(wrapper, DeviceFamilyType_Tarvi3);
    EXPECT_TRUE(Conversion::DeviceFamilyTypeToWrapper(Definitions::DeviceFamilyType::Veldra, wrapper));
    EXPECT_EQ(wrapper, DeviceFamilyType_Veldra);

    Definitions::DeviceFamilyType engine = Definitions::DeviceFamilyType::Tarvi1;
    EXPECT_FALSE(Conversion::DeviceFamilyTypeFromWrapper(DeviceFamilyType_NotSupported, engine));
    EXPECT_EQ(engine, Definitions::DeviceFamilyType::Unknown);
    EXPECT_TRUE(Conversion::DeviceFamilyTypeFromWrapper(DeviceFamilyType_VeldraProPrecisionHaptics, engine));
    EXPECT_EQ(engine, Definitions::DeviceFamilyType::VeldraProPrecisionHaptics);
}

TEST(EnumerationConversion, DevicePairedState)
{
    ExpectTable(&Conversion::DevicePairedStateToWrapper, SameNumbers(0, 3), {-1, 4}, 0, 2);
    ExpectTable(&Conversion::DevicePairedStateFromWrapper, SameNumbers(0, 3), {}, 0, 2);
}

TEST(EnumerationConversion, DeviceUpdateStatus)
{
    ExpectTable(&Conversion::DeviceUpdateStatusToWrapper, SameNumbers(0, 8), {-1, 9}, 0, 4);
    // Eight needs four bits and four bits reach 15, so 9 and 15 are the first and last numbers
    // past the table that fit in them.
    ExpectTable(&Conversion::DeviceUpdateStatusFromWrapper, SameNumbers(0, 8), {9, 15}, 0, 4);
}

TEST(EnumerationConversion, ErgonomicsDataTypeIsOneLowerAndFortyMeansNoValue)
{
    std::vector<Row> rows;
    for (int64_t engine = 1; engine <= 40; ++engine)
    {
        // Engine 1 becomes 0 and engine 40 becomes 39. The fallback 40 is thus a number that no
        // row produces.
        rows.push_back(Row{engine, engine - 1});
    }
    ExpectTable(&Conversion::ErgonomicsDataTypeToWrapper, rows, {0, 41, -1}, 40, 7);

    ErgonomicsDataType wrapper = ErgonomicsDataType_Invalid;
    EXPECT_TRUE(Conversion::ErgonomicsDataTypeToWrapper(Definitions::ErgonomicsDataType::LeftThumbMCPSpread, wrapper));
    EXPECT_EQ(wrapper, ErgonomicsDataType_LeftThumbMCPSpread);
    EXPECT_TRUE(Conversion::ErgonomicsDataTypeToWrapper(Definitions::ErgonomicsDataType::RightPinkyDIPStretch, wrapper));
    EXPECT_EQ(wrapper, ErgonomicsDataType_RightPinkyDIPStretch);
    // The output still holds RightPinkyDIPStretch from the call before, so Invalid can appear only
    // if the refusal writes it.
    EXPECT_FALSE(Conversion::ErgonomicsDataTypeToWrapper(Definitions::ErgonomicsDataType::None, wrapper));
    EXPECT_EQ(wrapper, ErgonomicsDataType_Invalid);
}

// Zero is handled differently by direction: engine 0 converts, while public 0 is refused and gives
// the fallback 0.
TEST(EnumerationConversion, ChainType)
{
    ExpectTable(&Conversion::ChainTypeToWrapper, SameNumbers(0, 15), {-1, 16}, 0, 5);
    ExpectTable(&Conversion::ChainTypeFromWrapper, SameNumbers(1, 15), {0}, 0, 5);
}

TEST(EnumerationConversion, FingerJointTypeToWrapper)
{
    ExpectTable(&Conversion::FingerJointTypeToWrapper, SameNumbers(0, 5), {-1, 6}, 0, 3);
}

TEST(EnumerationConversion, NodeType)
{
    ExpectTable(&Conversion::NodeTypeToWrapper, SameNumbers(0, 4), {-1, 5}, 0, 2);
    ExpectTable(&Conversion::NodeTypeFromWrapper, SameNumbers(0, 4), {5, 7}, 0, 2);
}

TEST(EnumerationConversion, HandMotionKeepsTheEngineInternalValueInside)
{
    ExpectTable(&Conversion::HandMotionToWrapper, SameNumbers(0, 4), {5, -1}, 0, 2);
    ExpectTable(&Conversion::HandMotionFromWrapper, SameNumbers(0, 4), {5, 7}, 0, 2);

    // Starts from Auto so that the None written by the refusal is visible.
    HandMotion wrapper = HandMotion_Auto;
    EXPECT_FALSE(Conversion::HandMotionToWrapper(Definitions::HandMotion::LocalWristTransform, wrapper));
    EXPECT_EQ(wrapper, HandMotion_None);
}

TEST(EnumerationConversion, SkeletonType)
{
    ExpectTable(&Conversion::SkeletonTypeToWrapper, SameNumbers(0, 3), {-1, 4}, 0, 2);
    ExpectTable(&Conversion::SkeletonTypeFromWrapper, SameNumbers(0, 3), {}, 0, 2);
}

// The number sets overlap without agreeing: engine 1 and 2 are the hands, yet public 1 and 2 are
// refused. A plain cast would mix them up in both directions.
TEST(EnumerationConversion, TrackerTypeHandsAreThreeAndFourInPublic)
{
    ExpectTable(&Conversion::TrackerTypeToWrapper, {{0, 0}, {1, 3}, {2, 4}}, {-1, 3, 4}, 0, 4);
    ExpectTable(&Conversion::TrackerTypeFromWrapper, {{0, 0}, {3, 1}, {4, 2}}, {1, 2, 5, 7}, 0, 2);

    TrackerType wrapper = TrackerType_None;
    EXPECT_TRUE(Conversion::TrackerTypeToWrapper(Definitions::TrackerType::LeftHand, wrapper));
    EXPECT_EQ(wrapper, TrackerType_LeftHand);
}

TEST(EnumerationConversion, GloveRawTypeToWrapper)
{
    ExpectTable(&Conversion::GloveRawTypeToWrapper, SameNumbers(0, 2), {-1, 3}, 0, 1);
}

// The fallback 2 is not the result of a row, so a refused input can be recognised from the output
// alone.
TEST(EnumerationConversion, ProfileTypeToWrapperGivesTwoOutsideTheTwoKinds)
{
    ExpectTable(&Conversion::ProfileTypeToWrapper, {{0, 0}, {1, 1}}, {-1, 2, 5}, 2, 1);

    ProfileType wrapper = ProfileType_Invalid;
    EXPECT_TRUE(Conversion::ProfileTypeToWrapper(Definitions::ProfileType::FullBody, wrapper));
    EXPECT_EQ(wrapper, ProfileType_FullBody);
}

// ExpectTable does not fit here, because it demands that a refusal overwrites the output.
TEST(EnumerationConversion, ProfileTypeFromWrapperLeavesTheEngineValueOutsideTheTable)
{
    const std::vector<Row> rows = {{0, 0}, {1, 1}};
    for (const Row& row : rows)
    {
        Definitions::ProfileType engine = static_cast<Definitions::ProfileType>(row.to == 0 ? 1 : 0);
        EXPECT_TRUE(Conversion::ProfileTypeFromWrapper(static_cast<ProfileType>(row.from), engine));
        EXPECT_EQ(static_cast<int64_t>(engine), row.to);
    }
    for (const int64_t value : {2, 3})
    {
        // Both starting values are tried, since a conversion that wrote a constant on refusal
        // would match one of them by chance.
        for (const Definitions::ProfileType before : {Definitions::ProfileType::Hands, Definitions::ProfileType::FullBody})
        {
            Definitions::ProfileType engine = before;
            EXPECT_FALSE(Conversion::ProfileTypeFromWrapper(static_cast<ProfileType>(value), engine));
            EXPECT_EQ(engine, before);
        }
    }
}

TEST(EnumerationConversion, GloveProfileTypeLogsOnlyOutsideTheTable)
{
    LogCapture log;
    ExpectTable(&Conversion::GloveProfileTypeToWrapper, SameNumbers(0, 2), {}, 0, 1);
    ExpectTable(&Conversion::GloveProfileTypeFromWrapper, SameNumbers(0, 2), {}, 0, 1);
    EXPECT_TRUE(log.Lines().empty());

    // With no rows, only the two refused inputs run, and each must add one line.
    ExpectTable(&Conversion::GloveProfileTypeToWrapper, {}, {-1, 3}, 0, 1);
    const auto toLines = log.Lines();
    ASSERT_EQ(toLines.size(), 2u);
    for (const auto& line : toLines)
    {
        EXPECT_EQ(line.severity, 3);
        EXPECT_EQ(line.text, "GloveProfileTypeToWrapper - No valid conversion for glove profile type");
    }

    // Drops the two lines from the other direction, so that the count of one below belongs to this
    // direction alone.
    log.Clear();
    ExpectTable(&Conversion::GloveProfileTypeFromWrapper, {}, {3}, 0, 1);
    const auto fromLines = log.Lines();
    ASSERT_EQ(fromLines.size(), 1u);
    EXPECT_EQ(fromLines[0].severity, 3);
    EXPECT_EQ(fromLines[0].text, "GloveProfileTypeFromWrapper - No valid conversion for glove profile type");
}

// Each call is given an input outside its table. The results are ignored because the tests above
// cover them; the silence is what counts.
TEST(EnumerationConversion, OtherConversionsLogNothing)
{
    LogCapture log;
    Side side = Side_Left;
    Conversion::SideToWrapper(static_cast<Definitions::Side>(9), side);
    Definitions::DeviceFamilyType family = Definitions::DeviceFamilyType::Tarvi1;
    Conversion::DeviceFamilyTypeFromWrapper(DeviceFamilyType_NotSupported, family);
    ProfileType profile = ProfileType_Hands;
    Conversion::ProfileTypeToWrapper(static_cast<Definitions::ProfileType>(7), profile);
    EXPECT_TRUE(log.Lines().empty());
}
} // namespace
