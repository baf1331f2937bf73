/*
 * Condenses fifteen joint angles into one grab rating. Evaluate picks the hand, reads three
 * stretches per digit through Read, and lets the two grabness functions weigh them into one curl
 * figure per digit. It then counts the digits that reach each of two thresholds and multiplies the
 * two shares.
 */
#include "HubraLite/Gestures/GestureGrabConstraint.h"

#include <algorithm>
#include <cstdint>

namespace HubraLite
{
namespace Gestures
{
namespace
{
using Definitions::ErgonomicsDataType;

// Added to a left-hand type to reach the same joint of the right hand, so the enum must keep the
// two hands exactly 20 apart.
constexpr int32_t s_RightHandOffset = 20;
constexpr float s_Curled = 0.5f;
constexpr float s_FullyCurled = 0.7f;

float Read(const EvaluatableData& data, int32_t offset, ErgonomicsDataType leftType)
{
    return GetErgoData(data, static_cast<ErgonomicsDataType>(static_cast<int32_t>(leftType) + offset));
}
} // namespace

float GetGrabnessThumb(float a, float b, float c)
{
    // The shifts make a thumb at 0, 0, 0 score about 0.615 + 0.05 + 0.076 = 0.74, so a thumb
    // without values already counts as fully curled.
    return (a + 40.0f) / 65.0f + ((b + 5.0f) / 50.0f) * 0.5f + ((c + 35.0f) / 115.0f) * 0.25f;
}

float GetGrabnessFinger(float a, float b, float c)
{
    // Angles of 45, 55 and 35 give 0.5 + 0.25 + 0.125 = 0.875; a straight finger gives 0.
    return a / 90.0f + (b / 110.0f) * 0.5f + (c / 70.0f) * 0.25f;
}

float GestureGrabConstraint::Evaluate(const EvaluatableData& data) const
{
    const int32_t offset = data.GetSide() == Definitions::Side::Left ? 0 : s_RightHandOffset;
    const float curls[] = {
        GetGrabnessThumb(Read(data, offset, ErgonomicsDataType::LeftThumbMCPStretch),
                         Read(data, offset, ErgonomicsDataType::LeftThumbPIPStretch),
                         Read(data, offset, ErgonomicsDataType::LeftThumbDIPStretch)),
        GetGrabnessFinger(Read(data, offset, ErgonomicsDataType::LeftIndexMCPStretch),
                          Read(data, offset, ErgonomicsDataType::LeftIndexPIPStretch),
                          Read(data, offset, ErgonomicsDataType::LeftIndexDIPStretch)),
        GetGrabnessFinger(Read(data, offset, ErgonomicsDataType::LeftMiddleMCPStretch),
                          Read(data, offset, ErgonomicsDataType::LeftMiddlePIPStretch),
                          Read(data, offset, ErgonomicsDataType::LeftMiddleDIPStretch)),
        GetGrabnessFinger(Read(data, offset, ErgonomicsDataType::LeftRingMCPStretch),
                          Read(data, offset, ErgonomicsDataType::LeftRingPIPStretch),
                          Read(data, offset, ErgonomicsDataType::LeftRingDIPStretch)),
        GetGrabnessFinger(Read(data, offset, ErgonomicsDataType::LeftPinkyMCPStretch),
                          Read(data, offset, ErgonomicsDataType::LeftPinkyPIPStretch),
                          Read(data, offset, ErgonomicsDataType::LeftPinkyDIPStretch)),
    };
    int curled = 0;
    int fullyCurled = 0;
    for (const float curl : curls)
    {
        // A digit at 0.7 or more counts in both totals.
        curled += curl >= s_Curled ? 1 : 0;
        fullyCurled += curl >= s_FullyCurled ? 1 : 0;
    }
    // Four curled digits, two of them fully, rate 0.8 * 0.667 = 0.53. Five fully curled ones reach
    // 1.67, which the clamp cuts to 1.
    const float rating = (static_cast<float>(curled) / 5.0f) * (static_cast<float>(fullyCurled) / 3.0f);
    return std::clamp(rating, 0.0f, 1.0f);
}
} // namespace Gestures
} // namespace HubraLite
