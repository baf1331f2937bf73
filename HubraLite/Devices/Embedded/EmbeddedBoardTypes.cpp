/*
 * Translates between the dongle library's raw numbers and the engine's types through two constant
 * tables and a few bit and scale conversions. DecodeBoardType searches the board-type table, and
 * the single-property functions return one field of its result, so they agree on unlisted types.
 * Board-type replies use a separate numbering and their own table.
 */
#include "HubraLite/Devices/Embedded/EmbeddedBoardTypes.h"

#include <algorithm>

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
namespace
{
using Definitions::DeviceFamilyType;
using Definitions::Side;

struct BoardTypeRow
{
    uint8_t boardType;
    BoardTypeInfo info;
};

// The values after the type are isDongle, family, side, haptics and listed. Type 140, for example,
// is a left Tarvi2 glove with haptics. Type 145 has an Unknown family yet is listed, so an Unknown
// family alone does not show that a type is missing here.
constexpr BoardTypeRow s_BoardTypes[] = {
    {1, {true, DeviceFamilyType::Tarvi1, Side::Invalid, false, true}},
    {4, {false, DeviceFamilyType::Tarvi1, Side::Left, false, true}},
    {5, {false, DeviceFamilyType::Tarvi1, Side::Right, false, true}},
    {73, {true, DeviceFamilyType::Tarvi2, Side::Invalid, false, true}},
    {74, {false, DeviceFamilyType::Tarvi2, Side::Invalid, false, true}},
    {76, {false, DeviceFamilyType::Tarvi2, Side::Left, false, true}},
    {77, {false, DeviceFamilyType::Tarvi2, Side::Right, false, true}},
    {137, {true, DeviceFamilyType::Tarvi2, Side::Invalid, true, true}},
    {138, {false, DeviceFamilyType::Tarvi2, Side::Invalid, true, true}},
    {140, {false, DeviceFamilyType::Tarvi2, Side::Left, true, true}},
    {141, {false, DeviceFamilyType::Tarvi2, Side::Right, true, true}},
    {145, {true, DeviceFamilyType::Unknown, Side::Invalid, false, true}},
    {202, {false, DeviceFamilyType::Veldra, Side::Invalid, false, true}},
    {204, {false, DeviceFamilyType::Veldra, Side::Left, false, true}},
    {205, {false, DeviceFamilyType::Veldra, Side::Right, false, true}},
};

// Board-type replies 1 to 14.
constexpr DeviceFamilyType s_ReplyFamilies[] = {
    DeviceFamilyType::Tarvi1,
    DeviceFamilyType::Tarvi1,
    DeviceFamilyType::Tarvi2,
    DeviceFamilyType::Tarvi2,
    DeviceFamilyType::TarviX,
    DeviceFamilyType::TarviX,
    DeviceFamilyType::Veldra,
    DeviceFamilyType::Tarvi3,
    DeviceFamilyType::Tarvi3,
    DeviceFamilyType::VeldraPro,
    DeviceFamilyType::VeldraProPrecision,
    DeviceFamilyType::VeldraPro,
    DeviceFamilyType::VeldraProHaptics,
    DeviceFamilyType::VeldraProPrecisionHaptics,
};
} // namespace

BoardTypeInfo DecodeBoardType(uint8_t boardType)
{
    for (const BoardTypeRow& row : s_BoardTypes)
    {
        if (row.boardType == boardType)
        {
            return row.info;
        }
    }
    return BoardTypeInfo{};
}

bool IsDongle(uint8_t boardType)
{
    return DecodeBoardType(boardType).isDongle;
}

Definitions::DeviceFamilyType BoardTypeToFamilyType(uint8_t boardType)
{
    return DecodeBoardType(boardType).family;
}

Definitions::Side BoardTypeToSide(uint8_t boardType)
{
    return DecodeBoardType(boardType).side;
}

bool BoardTypeToHaptics(uint8_t boardType)
{
    return DecodeBoardType(boardType).haptics;
}

Definitions::DeviceFamilyType BoardTypeToDeviceFamilyType(uint32_t reply)
{
    // The lower bound matters because the index is reply - 1 on an unsigned value: 0 would wrap to
    // a huge index. Reply 3 reads entry 2, Tarvi2; 15 is past the end.
    if (reply >= 1 && reply <= std::size(s_ReplyFamilies))
    {
        return s_ReplyFamilies[reply - 1];
    }
    return DeviceFamilyType::Unknown;
}

Definitions::Side HandToSide(uint8_t hand)
{
    switch (hand)
    {
    case s_HandLeft: return Side::Left;
    case s_HandRight: return Side::Right;
    default: return Side::Invalid;
    }
}

uint8_t SideToHand(Definitions::Side side)
{
    switch (side)
    {
    case Side::Left: return s_HandLeft;
    case Side::Right: return s_HandRight;
    // Hand 0 maps back to Side::Invalid in HandToSide, so a side survives the round trip.
    default: return 0;
    }
}

uint8_t HapticCapabilitiesToHaptics(uint8_t capabilityBits)
{
    // For example, 0x07 gives 3: bit 2 and above are dropped.
    return static_cast<uint8_t>(capabilityBits & 0x03u);
}

float ConvertFlexToUnitValue(uint16_t raw)
{
    // The scale overshoots both ends, so readings near the limits saturate: raw 0 gives -0.1,
    // clamped to 0; 2048 gives about 0.5; 4095 gives 1.1, clamped to 1.
    const float value = static_cast<float>(raw) / 4095.0f * 1.2f - 0.1f;
    return std::clamp(value, 0.0f, 1.0f);
}

std::array<bool, 8> ConvertByteToBoolArray(uint8_t value)
{
    std::array<bool, 8> flags{};
    for (size_t i = 0; i < flags.size(); ++i)
    {
        // For example, 0x80 sets flag 0 alone and 0x01 sets flag 7 alone.
        flags[i] = ((value >> (7 - i)) & 1u) != 0;
    }
    return flags;
}

uint16_t ToFingerMask(const std::array<bool, 10>& sensors)
{
    uint16_t mask = 0;
    for (size_t i = 0; i < sensors.size(); ++i)
    {
        if (sensors[i])
        {
            // Flag 0 becomes 0x200 and flag 9 becomes 0x001; all ten together give 0x3FF.
            mask = static_cast<uint16_t>(mask | (1u << (9 - i)));
        }
    }
    return mask;
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
