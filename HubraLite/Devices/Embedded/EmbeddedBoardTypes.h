#pragma once

#include <array>
#include <cstdint>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
// What the dongle library's numbers mean to the engine: the 8-bit board type
// of device announcements, the reply value of a board-type request, its hand
// numbers, and the sample conversions of its callbacks.
//
// Pure functions over constant tables; any thread, no lock.

// The dongle library's hand numbers.
constexpr uint8_t s_HandLeft = 2;
constexpr uint8_t s_HandRight = 3;

// One row of the board-type table.
struct BoardTypeInfo
{
    bool isDongle = false;
    Definitions::DeviceFamilyType family = Definitions::DeviceFamilyType::Unknown;
    Definitions::Side side = Definitions::Side::Invalid;
    bool haptics = false;
    // Whether the board type is one the table lists (the advertisements
    // take only those).
    bool listed = false;
};

// The row of a board type; a type the table does not list decodes as no
// dongle, family 0, no side, no haptics.
BoardTypeInfo DecodeBoardType(uint8_t boardType);
bool IsDongle(uint8_t boardType);
Definitions::DeviceFamilyType BoardTypeToFamilyType(uint8_t boardType);
Definitions::Side BoardTypeToSide(uint8_t boardType);
bool BoardTypeToHaptics(uint8_t boardType);

// The family of a board-type reply: 1 to 14 name a family, any other value
// gives Unknown (which leaves a stored family as it is).
Definitions::DeviceFamilyType BoardTypeToDeviceFamilyType(uint32_t reply);

// Hand 2 is the left side, 3 the right; anything else no side.
Definitions::Side HandToSide(uint8_t hand);
// Left 2, right 3, otherwise 0.
uint8_t SideToHand(Definitions::Side side);

// The two low bits of a glove's haptic capability byte.
uint8_t HapticCapabilitiesToHaptics(uint8_t capabilityBits);

// A 12-bit flex reading as a value from 0 to 1: raw / 4095 * 1.2 - 0.1,
// clamped.
float ConvertFlexToUnitValue(uint16_t raw);

// The eight bits of a byte, most significant first (flag i is bit 7 - i).
std::array<bool, 8> ConvertByteToBoolArray(uint8_t value);

// The ten sensor flags of a flex calibration capture as the glove's finger
// mask: flag i sets bit 9 - i.
uint16_t ToFingerMask(const std::array<bool, 10>& sensors);
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
