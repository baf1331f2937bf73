#pragma once

#include "Math/CoordinateSystem.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
class Glove;
class GloveRaw;
} // namespace Definitions

namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
class TarviHand;

// Turns a Tarvi flex glove's raw sample (a knuckle and a middle-joint flex
// value per digit and six IMUs: wrist, thumb, index, middle, ring, pinky)
// into a TarviHand: a normalised stretch and spread per joint and the wrist
// rotation in the engine's frame. The finger IMUs of the later glove
// generations refine the knuckle stretch and give the knuckle spread.
//
// The results are always finite: an IMU of (nearly) zero length or with a
// component that is not finite is read as the identity, and a flex value that
// is not finite as 0. Callers that would rather skip such frames check
// FindUnreadableReason first.
//
// Static operations only; the ranges and the converter are constants, so any
// thread may use them without a lock.
class NormalizedHand
{
public:
    // Bend of the thumb's base joint, measured from the IMUs, in degrees.
    static constexpr Math::NormalizedValue s_ThumbCMCStretchRange{-40.0f, 5.0f};
    // The sideways thumb angle is limited to the full range, then normalised
    // over the smaller one (so its values run from -1.333 to 1 once negated).
    static constexpr Math::NormalizedValue s_ThumbCMCSpreadFullRange{-45.0f, 60.0f};
    static constexpr Math::NormalizedValue s_ThumbCMCSpreadRange{0.0f, 45.0f};
    // The flex sensors' span of the thumb's middle and last joints, and the
    // wider span those joints may reach when the base joint over-bends.
    static constexpr Math::NormalizedValue s_ThumbMCPStretchFlexRange{0.0f, 55.0f};
    static constexpr Math::NormalizedValue s_ThumbMCPStretchRange{-20.0f, 55.0f};
    static constexpr Math::NormalizedValue s_ThumbIPStretchFlexRange{0.0f, 80.0f};
    static constexpr Math::NormalizedValue s_ThumbIPStretchRange{-15.0f, 80.0f};
    // The knuckle bend of the fingers as the flex sensor spans it, and as the
    // finger IMUs may measure it.
    static constexpr Math::NormalizedValue s_FingerMCPStretchFlexRange{0.0f, 80.0f};
    static constexpr Math::NormalizedValue s_FingerMCPStretchRange{-90.0f, 80.0f};
    static constexpr Math::NormalizedValue s_FingerMCPSpreadRange{0.0f, 20.0f};

    // From the wrist IMU's frame (up +Z, forward +Y, right-handed) into the
    // engine's.
    // Never destroyed: the coordinator may still estimate a hand while the
    // process ends.
    static const Math::CoordinateSystem::Converter& s_WristConverter;

    // Why the sample cannot be read as a Tarvi sample, or null when it can:
    // no sample, another kind of sample, fewer than five flex pairs or six
    // IMUs, or a flex or IMU value that is not finite. The texts are static.
    static const char* FindUnreadableReason(const Definitions::GloveRaw* raw) noexcept;

    // Fills the hand from the glove's Tarvi sample: thumb, fingers, wrist. A
    // glove without a Tarvi sample leaves the hand as it is.
    static void NormalizeHandData(const Definitions::Glove* glove, TarviHand* hand, bool ignoreThumbIMU,
                                  bool ignoreFingerIMU);
    // The thumb's three joints from the wrist and thumb IMUs and the thumb's
    // flex values. With ignoreThumbIMU a fixed thumb pose relative to the
    // wrist stands in for the thumb IMU.
    static void ComputeThumb(const Definitions::Glove* glove, TarviHand* hand, bool ignoreThumbIMU);
    // The index to pinky joints from their flex values, refined by the finger
    // IMUs unless ignoreFingerIMU is set or the glove is a Tarvi1 (which has
    // none). Stops at the first digit the sample has no data for.
    static void ComputeFinger(const Definitions::Glove* glove, TarviHand* hand, bool ignoreFingerIMU);
    // The wrist rotation from the wrist IMU.
    static void ComputeWrist(const Definitions::Glove* glove, TarviHand* hand);
};
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
