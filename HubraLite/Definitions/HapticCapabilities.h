#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Definitions
{
// The haptic capability bits that a glove reports: the two low bits of its
// capability byte, kept as they came. Bit 1 set means the glove has vibration
// motors.
enum class HapticCapabilities : uint8_t
{
    None = 0,
};
} // namespace Definitions
} // namespace HubraLite
