/*
 * Checks the LibraryBridge functions that turn raw device values (board types, board-type replies,
 * hand numbers, flex readings and bit masks) into the engine's own types. Where a function maps
 * separate codes, a table or a run of single checks pairs inputs with results, including inputs
 * that no device type is listed for. Where it scales or packs a number, the checks sit at the
 * edges of the range. The calls need no bridge and no dongle, and the tests share no state, so
 * they may run in any order.
 */
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Embedded/EmbeddedBoardTypes.h"

namespace
{
namespace Bridge = HubraLite::Devices::LibraryBridge;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;

TEST(EmbeddedBoardTypes, DecodesEveryListedBoardTypeAndNothingElse)
{
    // Fifteen listed board types come first, then five unlisted ones, among them the gaps 75 and
    // 203 inside listed runs. The haptic Tarvi2 rows lie 64 above their plain counterparts: 73 +
    // 64 = 137, 77 + 64 = 141.
    const struct
    {
        uint8_t boardType;
        bool dongle;
        // Being a dongle does not imply a known family: 145 is a dongle whose board type leaves
        // the family Unknown.
        DeviceFamilyType family;
        // Invalid does not mean an unlisted board type: the dongles have no side, nor do 74, 138
        // and 202, which still name a family.
        Side side;
        bool haptics;
    } rows[] = {
        {1, true, DeviceFamilyType::Tarvi1, Side::Invalid, false},
        {4, false, DeviceFamilyType::Tarvi1, Side::Left, false},
        {5, false, DeviceFamilyType::Tarvi1, Side::Right, false},
        {73, true, DeviceFamilyType::Tarvi2, Side::Invalid, false},
        {74, false, DeviceFamilyType::Tarvi2, Side::Invalid, false},
        {76, false, DeviceFamilyType::Tarvi2, Side::Left, false},
        {77, false, DeviceFamilyType::Tarvi2, Side::Right, false},
        {137, true, DeviceFamilyType::Tarvi2, Side::Invalid, true},
        {138, false, DeviceFamilyType::Tarvi2, Side::Invalid, true},
        {140, false, DeviceFamilyType::Tarvi2, Side::Left, true},
        {141, false, DeviceFamilyType::Tarvi2, Side::Right, true},
        {145, true, DeviceFamilyType::Unknown, Side::Invalid, false},
        {202, false, DeviceFamilyType::Veldra, Side::Invalid, false},
        {204, false, DeviceFamilyType::Veldra, Side::Left, false},
        {205, false, DeviceFamilyType::Veldra, Side::Right, false},
        {0, false, DeviceFamilyType::Unknown, Side::Invalid, false},
        {2, false, DeviceFamilyType::Unknown, Side::Invalid, false},
        {75, false, DeviceFamilyType::Unknown, Side::Invalid, false},
        {203, false, DeviceFamilyType::Unknown, Side::Invalid, false},
        {255, false, DeviceFamilyType::Unknown, Side::Invalid, false},
    };
    for (const auto& row : rows)
    {
        // A uint8_t would be streamed as a character, so the cast lets a failure name its row by
        // number.
        SCOPED_TRACE(static_cast<int>(row.boardType));
        EXPECT_EQ(Bridge::IsDongle(row.boardType), row.dongle);
        EXPECT_EQ(Bridge::BoardTypeToFamilyType(row.boardType), row.family);
        EXPECT_EQ(Bridge::BoardTypeToSide(row.boardType), row.side);
        EXPECT_EQ(Bridge::BoardTypeToHaptics(row.boardType), row.haptics);
    }
}

TEST(EmbeddedBoardTypes, BoardTypeRepliesNameFourteenFamilies)
{
    // The position is the reply: 5 gives TarviX, 10 gives VeldraPro. Replies 1 to 14 name a
    // family, and the Unknown entries at 0 and 15 fix both ends of that range.
    const DeviceFamilyType expected[] = {DeviceFamilyType::Unknown, DeviceFamilyType::Tarvi1, DeviceFamilyType::Tarvi1,
        DeviceFamilyType::Tarvi2, DeviceFamilyType::Tarvi2, DeviceFamilyType::TarviX, DeviceFamilyType::TarviX,
        DeviceFamilyType::Veldra, DeviceFamilyType::Tarvi3, DeviceFamilyType::Tarvi3, DeviceFamilyType::VeldraPro,
        DeviceFamilyType::VeldraProPrecision, DeviceFamilyType::VeldraPro, DeviceFamilyType::VeldraProHaptics,
        DeviceFamilyType::VeldraProPrecisionHaptics, DeviceFamilyType::Unknown};
    for (uint32_t reply = 0; reply < std::size(expected); ++reply)
    {
        EXPECT_EQ(Bridge::BoardTypeToDeviceFamilyType(reply), expected[reply]) << reply;
    }
    EXPECT_EQ(Bridge::BoardTypeToDeviceFamilyType(0xFFFFFFFFu), DeviceFamilyType::Unknown);
}

TEST(EmbeddedBoardTypes, HandsAndSides)
{
    EXPECT_EQ(Bridge::HandToSide(2), Side::Left);
    EXPECT_EQ(Bridge::HandToSide(3), Side::Right);
    EXPECT_EQ(Bridge::HandToSide(0), Side::Invalid);
    EXPECT_EQ(Bridge::HandToSide(4), Side::Invalid);
    EXPECT_EQ(Bridge::SideToHand(Side::Left), 2);
    EXPECT_EQ(Bridge::SideToHand(Side::Right), 3);
    EXPECT_EQ(Bridge::SideToHand(Side::Invalid), 0);
    // Centre is a side of its own but has no hand number, so it shares 0 with Invalid.
    EXPECT_EQ(Bridge::SideToHand(Side::Centre), 0);
}

TEST(EmbeddedBoardTypes, FlexValuesAreClampedToTheUnitRange)
{
    EXPECT_EQ(Bridge::ConvertFlexToUnitValue(0), 0.0f);
    EXPECT_EQ(Bridge::ConvertFlexToUnitValue(341), 0.0f);
    // 341 is the last reading that gives exactly 0 and 342 the first above it. The bounds for 2048
    // fit a straight line from 341 to 3754: (2048 - 341) / 3413 = 0.50015.
    EXPECT_GT(Bridge::ConvertFlexToUnitValue(342), 0.0f);
    EXPECT_LT(Bridge::ConvertFlexToUnitValue(342), 0.001f);
    EXPECT_GT(Bridge::ConvertFlexToUnitValue(2048), 0.5f);
    EXPECT_LT(Bridge::ConvertFlexToUnitValue(2048), 0.501f);
    EXPECT_EQ(Bridge::ConvertFlexToUnitValue(3754), 1.0f);
    EXPECT_EQ(Bridge::ConvertFlexToUnitValue(4095), 1.0f);
    EXPECT_EQ(Bridge::ConvertFlexToUnitValue(0xFFFF), 1.0f);
}

TEST(EmbeddedBoardTypes, BitsMasksAndCapabilities)
{
    // 0x81 has just bits 0 and 7 set, so the first and last flags are true and the six between
    // them false.
    const std::array<bool, 8> flags = Bridge::ConvertByteToBoolArray(0x81);
    EXPECT_TRUE(flags[0]);
    EXPECT_TRUE(flags[7]);
    for (size_t i = 1; i < 7; ++i)
    {
        EXPECT_FALSE(flags[i]) << i;
    }

    std::array<bool, 10> sensors{};
    sensors[0] = true;
    sensors[9] = true;
    // Sensor i becomes bit i: 1 + 512 = 0x201. Ten sensors need more than a byte, up to 0x3FF when
    // all are set.
    EXPECT_EQ(Bridge::ToFingerMask(sensors), 0x201);
    sensors.fill(true);
    EXPECT_EQ(Bridge::ToFingerMask(sensors), 0x3FF);

    // Both results equal the low two bits of the input: 0xFF gives 3, and 0x06 (binary 110) gives
    // 2.
    EXPECT_EQ(Bridge::HapticCapabilitiesToHaptics(0xFF), 3);
    EXPECT_EQ(Bridge::HapticCapabilitiesToHaptics(0x06), 2);
}
} // namespace
