#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Definitions
{
// The joint angles of a hand, in degrees: left hand 1 to 20, right hand the
// same layout plus 20. Per digit four slots: for index to pinky the spread,
// then the stretch of the MCP, PIP and DIP joints. The thumb's four joint
// angles use the same slots: its first joint's angles about the wrist's X and
// Y axes, then the stretch of its second and third joints. The public records
// number these one lower, with the same names.
enum class ErgonomicsDataType : int32_t
{
    None = 0,
    LeftThumbMCPSpread = 1,
    LeftThumbMCPStretch = 2,
    LeftThumbPIPStretch = 3,
    LeftThumbDIPStretch = 4,
    LeftIndexSpread = 5,
    LeftIndexMCPStretch = 6,
    LeftIndexPIPStretch = 7,
    LeftIndexDIPStretch = 8,
    LeftMiddleSpread = 9,
    LeftMiddleMCPStretch = 10,
    LeftMiddlePIPStretch = 11,
    LeftMiddleDIPStretch = 12,
    LeftRingSpread = 13,
    LeftRingMCPStretch = 14,
    LeftRingPIPStretch = 15,
    LeftRingDIPStretch = 16,
    LeftPinkySpread = 17,
    LeftPinkyMCPStretch = 18,
    LeftPinkyPIPStretch = 19,
    LeftPinkyDIPStretch = 20,
    RightThumbMCPSpread = 21,
    RightThumbMCPStretch = 22,
    RightThumbPIPStretch = 23,
    RightThumbDIPStretch = 24,
    RightIndexSpread = 25,
    RightIndexMCPStretch = 26,
    RightIndexPIPStretch = 27,
    RightIndexDIPStretch = 28,
    RightMiddleSpread = 29,
    RightMiddleMCPStretch = 30,
    RightMiddlePIPStretch = 31,
    RightMiddleDIPStretch = 32,
    RightRingSpread = 33,
    RightRingMCPStretch = 34,
    RightRingPIPStretch = 35,
    RightRingDIPStretch = 36,
    RightPinkySpread = 37,
    RightPinkyMCPStretch = 38,
    RightPinkyPIPStretch = 39,
    RightPinkyDIPStretch = 40,
};

// The number of joint-angle values, both hands together.
inline constexpr int32_t s_ErgonomicsDataTypeCount = 40;
} // namespace Definitions
} // namespace HubraLite
