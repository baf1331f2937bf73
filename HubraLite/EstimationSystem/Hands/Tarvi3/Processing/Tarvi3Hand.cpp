/*
 * Turns each glove sample into local joint rotations on a hand model by fusing filtered flex
 * values with IMU rotations. Free functions do the arithmetic on plain arrays; the class feeds
 * them its stored state and writes the results to the model's nodes. A frame filters its input,
 * rates how far each IMU agrees with the flex, merges the two and then poses the joints. Several
 * steps read what the previous frame left behind, such as joint positions, merged flex, spreads
 * and the metacarpal twist, so the order of the steps is part of the result.
 */
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/Tarvi3Hand.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/AxisTurns.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
namespace Tarvi3Fusion
{
namespace
{
const glm::vec3 s_RingMetacarpalLimits(10.0f, 15.0f, 15.0f);
const glm::vec3 s_PinkyMetacarpalLimits(20.0f, 30.0f, 30.0f);
// The Euler rotation of a fully bent finger (thumb to pinky), scaled by the
// bend when an IMU compensation is captured.
const std::array<glm::vec3, s_FingerCount> s_FingerBend{{
    glm::vec3(0.0f, 0.0f, 0.0f),
    glm::vec3(0.0f, -7.0f, 90.0f),
    glm::vec3(-4.0f, -2.0f, 90.0f),
    glm::vec3(-4.0f, 3.0f, 90.0f),
    glm::vec3(-3.0f, 15.0f, 90.0f),
}};
// The thumb's first joint as the flex drives it: base - slope * flex (y: +).
const glm::vec3 s_ThumbFlexBase(15.0f, 0.0f, 15.0f);
// From flex 0 to 1 the x angle runs from 15 to -15, y from 0 to 50 and z from 15 to 0 degrees.
const glm::vec3 s_ThumbFlexSlope(30.0f, 50.0f, 15.0f);

float Square(float x) noexcept
{
    return x * x;
}

float ClampUnit(float x) noexcept
{
    return std::clamp(x, -1.0f, 1.0f);
}

// The thumb tip's pull on a correction angle: towards the sign of the
// offset, with a soft limit that grows with the square of the angle.
float SoftLimit(float angle, float scale) noexcept
{
    // With a scale of 5 an angle of 10 becomes 10 - 4 = 6. The limit overtakes the angle at the
    // square of the scale, here 25, where the result is 0; beyond that the sign flips.
    return angle - glm::Sign(angle) * Square(angle / scale);
}

// Mostly the value itself, with a small share of it limited to +-45 degrees.
float BlendLimited(float value) noexcept
{
    // Values within 45 degrees come back unchanged; 100 gives 95 + 2.25 = 97.25, so repeated calls
    // pull a large value in gradually instead of cutting it off.
    return 0.95f * value + 0.05f * std::clamp(value, -45.0f, 45.0f);
}

float ZeroIfNotFinite(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}

// The correction that turns a finger from its spread to the angle whose sine
// is numerator / length. 0 when no such angle exists (a zero bone length or a
// sine beyond 1): geometry that cannot be solved corrects nothing.
float SpreadCorrection(float spread, float numerator, float length) noexcept
{
    // The negated comparison also catches a length that is not a number.
    if (!(length > 0.0f))
    {
        return 0.0f;
    }
    const float sine = numerator / length;
    // Written so that a NaN sine fails the test too, before it can reach asin.
    if (!(sine >= -1.0f && sine <= 1.0f))
    {
        return 0.0f;
    }
    // The caller subtracts this from the spread, which leaves exactly the solved angle. If the
    // numerator is still length * sin(spread), the result is 0 up to rounding.
    return ZeroIfNotFinite(spread - std::asin(sine) * glm::s_Rad2Deg);
}
} // namespace

float PinkyTwistAngle(const glm::quat& twist, float limit) noexcept
{
    // A non-finite angle has to become 0 before the clamp, because a clamp lets NaN through.
    const float x = ::Math::SignedAngle(glm::ToUnityEuler(twist).x);
    return -std::clamp(ZeroIfNotFinite(x), -limit, limit);
}

float SanitizeFlex(float value, float previous) noexcept
{
    if (std::isnan(value))
    {
        return previous;
    }
    // Infinity is not NaN, so it ends here as plus or minus the limit and does not fall back to
    // the previous value.
    return std::clamp(value, -s_FlexLimit, s_FlexLimit);
}

void UpdateStaleFlags(const Definitions::Tarvi3GloveRaw::SameIMUArray& raw, bool ignoreThumbIMU,
                      bool ignoreFingerIMU, ImuCounters& counters, ImuFlags& stale) noexcept
{
    // The counters are replaced by the glove's own counts each frame and not accumulated here, so
    // an ignored IMU recovers as soon as its setting is cleared.
    std::copy(raw.begin(), raw.end(), counters.begin());
    if (ignoreThumbIMU)
    {
        counters[0] = s_IgnoredImuCounter;
    }
    if (ignoreFingerIMU)
    {
        for (size_t j = 1; j < s_FingerCount; ++j)
        {
            counters[j] = s_IgnoredImuCounter;
        }
    }
    for (size_t j = 0; j < s_ImuCount; ++j)
    {
        // A count of exactly 400 is not stale yet, although Freshness already gives it 0; 401 is
        // stale.
        stale[j] = counters[j] > s_StaleLimit;
        if (stale[j])
        {
            // Capping keeps Freshness within 0 to 1. An ignored IMU's huge counter would otherwise
            // give a large negative share.
            counters[j] = s_StaleLimit;
        }
    }
}

namespace
{
// The share of a frame's trust an IMU keeps given how long it repeated its
// data: 1 for fresh data, 0 at the stale limit.
float Freshness(uint32_t counter) noexcept
{
    // A counter of 100 gives 0.75. The counter must already be capped by UpdateStaleFlags.
    return 1.0f - static_cast<float>(counter) / static_cast<float>(s_StaleLimit);
}

// A bend angle as seen from a right hand.
float RightHanded(bool rightHand, float z) noexcept
{
    return rightHand ? z : -z;
}

// Whether any bend angle points the wrong way for the side (backwards).
bool AnyOverstretched(bool rightHand, const FingerVectors& euler) noexcept
{
    return std::any_of(euler.begin(), euler.end(),
                       [rightHand](const glm::vec3& e) { return rightHand ? e.z > 0.0f : e.z < 0.0f; });
}
} // namespace

// The thumb takes no part in the comparison, yet its trust is driven by the fingers' result. Each
// call moves the trust 2 percent of the way to its target, so a steady full agreement takes about
// 35 frames to lift it from 0 to one half.
bool UpdateImuTrust(bool rightHand, const FingerVectors& splitEuler, const FlexArray& flex, const ImuFlags& stale,
                    const ImuCounters& counters, FingerFloats& trust) noexcept
{
    const bool overstretched = AnyOverstretched(rightHand, splitEuler);
    float smallest = 0.0f;
    bool any = false;
    for (size_t k = 1; k < s_FingerCount; ++k)
    {
        const float z = splitEuler[k].z;
        // A stale finger has no vote. With the flag set, a finger whose right-handed z is below 15
        // degrees has none either: 10 is skipped, 20 is counted.
        if (stale[k] || (overstretched && -RightHanded(rightHand, z) > -15.0f))
        {
            continue;
        }
        // Difference between the IMU bend and the flex bend, both in units of 90 degrees. An IMU
        // at 54 degrees and a flex of 0.5 give 0.6 - 0.6 = 0, which is full agreement; a flex of
        // 0.75 gives -0.3 and an agreement of (0.7 * 1.2) squared, about 0.71. Differences above 1
        // are set to 0 first, because squaring would turn the negative remainder into agreement.
        const float y = RightHanded(rightHand, z) / s_BendScale - s_FlexToImuGain * flex[2 * k];
        const float agreement =
            std::fabs(y) > 1.0f ? 0.0f : std::min(1.0f, Square((1.0f - std::fabs(y)) * s_FlexToImuGain));
        // The first voting finger sets the value; taking the minimum with the initial 0 would
        // always give 0.
        smallest = any ? std::min(smallest, agreement) : agreement;
        any = true;
    }
    if (!any)
    {
        return false;
    }
    const float m = std::min(1.0f, smallest);
    const float step = 1.0f - s_TrustSmoothing;
    // The gain lets the thumb reach its full target once the weakest finger agreement is 0.25.
    trust[0] = s_TrustSmoothing * trust[0] + step * Freshness(counters[0]) * std::min(1.0f, s_ThumbTrustGain * m);
    for (size_t k = 1; k < s_FingerCount; ++k)
    {
        // A stale finger has a freshness of 0, so its trust fades by 2 percent a frame for as long
        // as some other finger still votes.
        trust[k] = s_TrustSmoothing * trust[k] + step * Freshness(counters[k]) * m;
    }
    return true;
}

// Mixes two measures by the flex f: how little the finger is turned about x and y counts for 1 -
// f, how well the IMU bend matches the flex counts for f. With all angles 0, a fresh IMU and f =
// 0.5 this gives 0.5 * 1 + 0.5 * 0.4 = 0.7. Unlike UpdateImuTrust nothing is smoothed, so a stale
// IMU drops to 0 at once.
void CompensatedImuTrust(bool rightHand, const FingerVectors& compensatedEuler, const FlexArray& flex,
                         const ImuCounters& counters, FingerFloats& trust) noexcept
{
    const bool overstretched = AnyOverstretched(rightHand, compensatedEuler);
    for (size_t k = 0; k < s_FingerCount; ++k)
    {
        const glm::vec3& e = compensatedEuler[k];
        const float f = flex[2 * k];
        const float r = std::sqrt(e.x * e.x + e.y * e.y) / s_BendScale;
        const float straightness = r > 1.0f ? 0.0f : 1.0f - r;
        const float y = RightHanded(rightHand, e.z) / s_BendScale - s_FlexToImuGain * f;
        const float agreement = std::fabs(y) > 1.0f ? 0.0f : 1.0f - std::fabs(y);
        const float bent = overstretched && -RightHanded(rightHand, e.z) > -15.0f ? f : agreement * f;
        trust[k] = ((1.0f - f) * straightness + bent) * Freshness(counters[k]);
    }
}

float ImuBend(float compensatedEulerZ, float bendScale) noexcept
{
    // The scale carries the sign of the side, so -45 degrees on a left hand gives -45 / -90 = 0.5,
    // the same as 45 on a right hand. NaN passes the clamp and is turned into 0 afterwards.
    return ZeroIfNotFinite(ClampUnit(compensatedEulerZ / bendScale));
}

// Both scales are adapted only after the scaled values have been computed, so a new scale takes
// effect in the next frame.
void MergeFinger(const FingerMergeInput& input, FingerMergeState& state) noexcept
{
    const float a = input.imuBend;
    const float trust = input.compensatedTrust;
    const float e = s_FlexToImuGain * input.firstFlex;
    const float scaled = state.firstScale * e;

    // The flex share h and the IMU share l of the first joint.
    float h = 0.0f;
    // The flex share is 0 up to a scaled flex of 0.25, rises to 0.5 at 0.5 and stays there: 0.4
    // gives 0.8 - 0.5 = 0.3. The IMU takes the rest.
    if (s_MergeGain * scaled > 1.0f)
    {
        h = 0.5f;
    }
    else if (s_MergeGain * scaled >= 0.0f)
    {
        h = std::clamp(s_MergeGain * scaled - 0.5f, 0.0f, 1.0f);
    }
    float l = 1.0f - h;
    // A stale IMU hands the whole share to the flex. Its compensated trust is 0 as well, so the
    // direct IMU term below disappears too.
    if (input.stale)
    {
        h = 1.0f;
        l = 0.0f;
    }
    const float second = state.secondScale * input.secondFlex;
    const bool trusted = input.finger != 0 && trust > 0.5f;

    if ((trusted && a > scaled) || scaled > 1.0f)
    {
        // a / e as the ratio of IMU bend to flex bend; for a flex of exactly 0
        // its limit: unbounded (so capped at 1) for a positive IMU bend, else 0.
        const float ratio = e != 0.0f ? std::max(a / e, 0.0f) : (a > 0.0f ? 1.0f : 0.0f);
        // With e = 0.6 and an IMU bend of 0.9 the ratio is 1.5, but 1 - e caps the gain and the
        // scale becomes 1.4. For e above 1 the cap is negative, and the clamp below brings the
        // scale back to 1.
        state.firstScale = 1.0f + std::min(1.0f - e, ratio);
    }
    state.firstScale = std::clamp(state.firstScale, 1.0f, 2.0f);

    // The second channel's scale drifts very slowly towards a scaled value of 0.8. A steady flex
    // of 0.5 adds 0.00005 a frame and settles near 1.6, since 1.6 * 0.5 = 0.8. Between 1 and 2 it
    // only grows while the IMU is trusted, but it shrinks regardless of trust.
    if (trusted && second < 0.8f)
    {
        state.secondScale += input.secondFlex * 0.0001f;
    }
    else if (second > 0.8f)
    {
        state.secondScale -= state.secondScale * 0.0001f;
    }
    state.secondScale = std::clamp(state.secondScale, 1.0f, 2.0f);

    float flexPart = scaled * h;
    if (scaled < 0.0f)
    {
        flexPart = 0.0f;
    }
    else if (scaled > 1.0f)
    {
        flexPart = h;
    }
    // The trust weighs the IMU bend against this mix. For a = 0.4, trust 0.5 and a scaled flex of
    // 0.6 both shares are 0.5, so u = 0.2 + 0.3 = 0.5 and the merge is 0.2 + 0.25 = 0.45.
    const float u = std::max(-trust, l * a + flexPart);
    state.mergedFirst = a * trust + (1.0f - trust) * std::min(1.0f, u);
    if (input.finger == 1)
    {
        // The bias can push the index finger above a full bend, hence the second limit.
        state.mergedFirst = std::min(1.0f, std::max(-trust, state.mergedFirst + s_IndexBias));
    }
    state.mergedSecond = std::clamp(second, 0.0f, 1.0f);
}

float FingerSpread(float compensatedEulerY, float offset, float compensatedTrust, float mergedFirst) noexcept
{
    // For example, y = 10, an offset of 5 and a trust of 0.8 give (15 - 5) * 0.8 = 8 degrees; a
    // merged bend of 0.25 then leaves 8 * 0.75 = 6.
    float spread = (s_SpreadImuGain * compensatedEulerY - offset) * compensatedTrust;
    const float open = 1.0f - mergedFirst;
    if (open < 0.0f)
    {
        // A merged bend above 1 allows no spread at all. A negative one makes open exceed 1, and
        // the spread is then kept as it is, not enlarged.
        spread = 0.0f;
    }
    else if (open <= 1.0f)
    {
        spread *= open;
    }
    return std::clamp(spread, s_SpreadMinimum, s_SpreadMaximum);
}

// The pairs are handled from the thumb outwards, and fingers 1 to 3 belong to two pairs. The later
// pair therefore overwrites the earlier one's correction or decays it once more, so the loop order
// matters.
void SpreadIntersectionOffsets(const FingerVectors& bone0, const FingerVectors& bone2, const FingerFloats& spreads,
                               FingerFloats& corrections) noexcept
{
    for (size_t i = 0; i + 1 < s_FingerCount; ++i)
    {
        const size_t j = i + 1;
        const float knuckleGap = glm::length(bone0[j] - bone0[i]);
        const float lengthI = glm::length(bone2[i] - bone0[i]);
        const float lengthJ = glm::length(bone2[j] - bone0[j]);
        const float sinI = std::sin(spreads[i] * glm::s_Deg2Rad);
        const float sinJ = std::sin(spreads[j] * glm::s_Deg2Rad);
        // Sideways distance between the two second joints: the knuckle gap plus what finger j
        // leans away, minus what finger i leans towards it.
        const float gap = knuckleGap + lengthJ * sinJ - lengthI * sinI;
        if (gap <= s_MinimumFingerGap)
        {
            // Each finger of the pair takes its share of the shortfall.
            const float shortfall = gap - s_MinimumFingerGap;
            // The shortfall is negative. A gap of 0.004 gives -0.006, so finger i moves back by
            // 0.003 and finger j out by 0.003, which restores the gap to 0.010.
            corrections[i] = SpreadCorrection(spreads[i], shortfall * s_GapSplit + lengthI * sinI, lengthI);
            corrections[j] = SpreadCorrection(spreads[j], lengthJ * sinJ - shortfall * (1.0f - s_GapSplit), lengthJ);
        }
        else
        {
            corrections[i] = ZeroIfNotFinite(corrections[i] * s_CorrectionDecay);
            corrections[j] = ZeroIfNotFinite(corrections[j] * s_CorrectionDecay);
        }
    }
}

// Updates both corrections in place, so they build up over frames while the tips stay near the
// thumb and fade when they part. The sums weight each finger by how much nearer it is than the
// farthest one, which itself counts for nothing.
void FingerTipCorrections(const FingerVectors& bone0, const FingerVectors& tips, const FlexArray& mergedFlex,
                          float sigma, FingerFloats& tipCorrections, glm::vec3& wristCorrection) noexcept
{
    const glm::vec3& thumbTip = tips[0];
    FingerFloats distance{};
    float farthest = 0.0f;
    for (size_t k = 1; k < s_FingerCount; ++k)
    {
        distance[k] = glm::length(tips[k] - thumbTip);
        farthest = std::max(farthest, distance[k]);
    }
    const float ex = thumbTip.x - bone0[0].x;
    const float rxz = std::sqrt(Square(thumbTip.z - bone0[0].z) + ex * ex);
    const float rxy = std::sqrt(Square(thumbTip.y - bone0[0].y) + ex * ex);

    float sum0 = 0.0f;
    float sumY = 0.0f;
    float sumZ = 0.0f;
    float closest = 0.0f;
    for (size_t k = 1; k < s_FingerCount; ++k)
    {
        const float delta = distance[k];
        // Near 1 when the tips touch, 0.5 at 4 cm.
        const float rho = 1.0f - 1.0f / (std::exp(-(100.0f * delta - 4.0f)) + 1.0f);
        const float dx = thumbTip.x - tips[k].x;
        const float dy = thumbTip.y - tips[k].y;
        const float dz = thumbTip.z - tips[k].z + 0.01f;
        const float alphaX = std::atan2(rxz, std::fabs(dx));
        const float alphaY = std::atan2(std::fabs(dy), rxy);
        const float alphaZ = std::atan2(std::fabs(dz), rxz);

        const float old = tipCorrections[k];
        float pulled = old;
        // A rho of 0.2 corresponds to about 5.4 cm. Within 2 mm of the thumb tip the old value is
        // carried on without a further pull.
        if (rho > 0.2f && delta > 0.002f)
        {
            const float moved = old + glm::s_Rad2Deg * glm::Sign(dx) * alphaX * rho * 0.5f * sigma;
            pulled = SoftLimit(moved, 5.0f);
        }
        if (rho < 0.2f)
        {
            // Only 5 percent of this reaches the stored value below, so a released correction
            // within the limits fades by a factor of 0.95 + 0.05 * 0.9 = 0.995 a frame.
            pulled *= 0.9f;
        }
        tipCorrections[k] = 0.95f * old + 0.05f * std::clamp(pulled, -45.0f, 45.0f);

        const float weight = farthest - delta;
        sum0 += weight;
        sumY += glm::s_Rad2Deg * glm::Sign(dy) * alphaY * rho * weight;
        sumZ += glm::s_Rad2Deg * glm::Sign(dz) * alphaZ * rho * weight;
        closest = std::max(closest, rho);
    }

    // With all tips equally far from the thumb there is no direction to pull
    // in (the weights sum to 0): the correction is left as it is this frame.
    if (closest > 0.2f && sum0 > 0.0f)
    {
        const float oldY = wristCorrection.y;
        // The weighted mean angle is scaled down, soft-limited and mixed in at 1 percent, so the
        // thumb follows the fingertips slowly.
        const float y = SoftLimit(oldY - (sumY / sum0) * 0.069f * sigma, 10.0f);
        wristCorrection.y = BlendLimited(0.99f * oldY + 0.01f * y);
        const float z = wristCorrection.z - (sumZ / sum0) * 0.069f * sigma;
        wristCorrection.z = BlendLimited(0.01f * SoftLimit(z, 10.0f) + 0.99f * wristCorrection.z);
    }
    if (closest < 0.2f)
    {
        wristCorrection *= 0.99f;
    }

    // A tight grip switches the correction off, an open hand keeps it whole.
    float mean = 0.0f;
    for (float m : mergedFlex)
    {
        mean += m;
    }
    mean /= static_cast<float>(mergedFlex.size());
    // Taken over the mean of all flex channels: 1 at a mean of 0.3, 0.5 at 0.5 and 0 at 0.7.
    const float grip = 2.5f * (0.7f - mean);
    if (grip < 0.0f)
    {
        wristCorrection = glm::vec3(0.0f);
    }
    else if (grip <= 1.0f)
    {
        // The factor acts on the carried correction, so it compounds: a mean held at 0.5 halves
        // the correction every frame.
        wristCorrection *= grip;
    }
}
} // namespace Tarvi3Fusion

namespace
{
using Definitions::Node;
using namespace Tarvi3Fusion;

// The filter has no default constructor, so the array must be built from one explicit element per
// index. The index itself is discarded; it only drives the expansion.
template <size_t... I>
std::array<OnlineDenoiseFilter, sizeof...(I)> MakeFilters(unsigned int window, std::index_sequence<I...>)
{
    return {{((void)I, OnlineDenoiseFilter(window))...}};
}

// The glove frame: X back (right hand) or forward (left hand), Y up, Z right.
Math::CoordinateSystem::Settings GloveFrame(Definitions::Side side)
{
    using Math::CoordinateSystem::AxisDirection;
    const AxisDirection x = side == Definitions::Side::Left ? AxisDirection::Forward : AxisDirection::Back;
    return Math::CoordinateSystem::Settings(x, AxisDirection::Up, AxisDirection::Right, 1.0f);
}

// Null is an ordinary result for a finger or bone the model lacks; GloveFramePosition and
// SetJointRotation both accept it.
Node* BoneNode(const Models::Hand* hand, size_t finger, size_t bone)
{
    if (hand == nullptr || finger >= hand->GetFingersSize())
    {
        return nullptr;
    }
    const Models::FingerBones* bones = hand->GetFinger(static_cast<unsigned int>(finger));
    return bone < bones->GetBonesSize() ? bones->GetBonePtrAt(static_cast<unsigned int>(bone))->GetNode() : nullptr;
}

Node* MetacarpalNode(const Models::Hand* hand, size_t finger)
{
    if (hand == nullptr || finger >= hand->GetFingersSize())
    {
        return nullptr;
    }
    const Models::FingerBone* bone = hand->GetFinger(static_cast<unsigned int>(finger))->GetMetacarpalBonePtr();
    return bone != nullptr ? bone->GetNode() : nullptr;
}

// The signed Euler angles of a metacarpal's rest rotation in the glove frame.
glm::vec3 RestEuler(const Node* node, const Math::CoordinateSystem::Converter& fromEngine)
{
    if (node == nullptr)
    {
        return glm::vec3(0.0f);
    }
    // Rest angles are only right if the model has not been posed yet, which is why the constructor
    // reads them.
    return ::Math::SignedUnityEuler(fromEngine.ConvertRotation(node->GetLocalRotation()));
}
} // namespace

const glm::vec3 Tarvi3Hand::s_ThumbOffsetLeft(0.0f, -5.0f, -2.0f);
const glm::vec3 Tarvi3Hand::s_ThumbOffsetRight(0.0f, -5.0f, 2.0f);
// Degrees taken off the amplified IMU angle in FingerSpread. An open right pinky with an IMU angle
// of 0 and full trust comes to -25 and is then limited to -20.
const Tarvi3Hand::FingerFloats Tarvi3Hand::s_SpreadOffsetsRight{{0.0f, 0.0f, 0.0f, 5.0f, 25.0f}};
const Tarvi3Hand::FingerFloats Tarvi3Hand::s_SpreadOffsetsLeft{{0.0f, 0.0f, 0.0f, 10.0f, 30.0f}};

// Members are initialised in the order the class declares them. The sign depends on the side flag,
// the bend scales on the sign, and the metacarpal rest angles on m_FromEngine, so moving those
// declarations would read values not yet set.
Tarvi3Hand::Tarvi3Hand(Definitions::Side side, Models::Hand* hand)
    : m_Side(side),
      m_Right(side != Definitions::Side::Left),
      m_Sigma(m_Right ? 1.0f : -1.0f),
      m_BendScale(m_Sigma * s_BendScale),
      m_DistalBendScale(m_Sigma * s_DistalBendScale),
      m_ThumbImuOffset(m_Right ? s_ThumbOffsetRight : s_ThumbOffsetLeft),
      m_WristImuOffset(-10.0f * m_Sigma, 0.0f, -10.0f * m_Sigma),
      m_ThumbImuTurn(glm::UnityEuler(m_ThumbImuOffset)),
      m_WristImuTurn(glm::UnityEuler(m_WristImuOffset)),
      m_SpreadOffsets(m_Right ? &s_SpreadOffsetsRight : &s_SpreadOffsetsLeft),
      m_Hand(hand),
      m_ToEngine(GloveFrame(side), Math::CoordinateSystem::s_Hubra),
      m_FromEngine(Math::CoordinateSystem::s_Hubra, GloveFrame(side)),
      m_ToEngineRotations(m_ToEngine),
      m_FromEngineRotations(m_FromEngine),
      m_Filters(MakeFilters(s_FilterWindow, std::make_index_sequence<s_FlexCount>())),
      m_MetacarpalTwist(glm::s_IdentityQuaternion),
      m_Metacarpals(RestEuler(MetacarpalNode(hand, 3), m_FromEngine), s_RingMetacarpalLimits,
                    RestEuler(MetacarpalNode(hand, 4), m_FromEngine), s_PinkyMetacarpalLimits, side),
      m_Thumb(side)
{
    // The scales are multipliers; left at their zero default they would blank the scaled flex in
    // the first merge.
    m_ChannelScales.fill(1.0f);
    // Identity is the neutral start: until a compensation is captured, the compensated rotation
    // equals the plain hand-relative one.
    m_Imus.fill(glm::s_IdentityQuaternion);
    m_Compensation.fill(glm::s_IdentityQuaternion);
    m_HandImuAtCapture.fill(glm::s_IdentityQuaternion);
    m_FusedLocal.fill(glm::s_IdentityQuaternion);
    m_RestLocal.fill(glm::s_IdentityQuaternion);

    m_Wrist = hand != nullptr ? hand->GetWristNode() : nullptr;
    m_RingMetacarpal = MetacarpalNode(hand, 3);
    m_PinkyMetacarpal = MetacarpalNode(hand, 4);
    for (size_t k = 0; k < s_FingerCount; ++k)
    {
        for (size_t b = 0; b < s_BonesPerFinger; ++b)
        {
            m_Bones[k][b] = BoneNode(hand, k, b);
        }
        if (m_Bones[k][0] != nullptr)
        {
            // Taken before the first frame poses the joint; afterwards the node would hold a fused
            // rotation and no longer the rest pose.
            m_RestLocal[k] = m_FromEngine.ConvertRotation(m_Bones[k][0]->GetLocalRotation());
        }
        m_Bone0Positions[k] = GloveFramePosition(m_Bones[k][0]);
        m_Bone2Positions[k] = GloveFramePosition(m_Bones[k][2]);
    }
}

// Input and counters must come first, because both trust steps use them. The capture needs the
// compensated trust, and the local rotations need the capture. The fingertip step runs before the
// merge and so sees the previous merge; the flex pose runs before the metacarpal and spread steps
// and so uses their previous results. The thumb's first joint comes last, as it needs the fused
// rotation and the wrist correction.
void Tarvi3Hand::ApplySensorData(const Definitions::Tarvi3GloveRaw& raw, bool ignoreThumbIMU, bool ignoreFingerIMU)
{
    UpdateSensorData(raw, ignoreThumbIMU, ignoreFingerIMU);
    UpdatePositionsAndRotations();
    CalcIMUTrustValue();
    CalcCompensatedIMUTrustValue();
    CalcIMUCompensation();
    CalcLocalImuDeltas();
    FingerTipApprox();
    MergeFlexWithIMU();
    ApplyFlexRotations();
    ApplyMetacarpalData();
    CalculateSpread();
    ApplyWristIMURotation();
    ApplyFingerIMURotations();
}

float Tarvi3Hand::ApplyFlexFiltering(unsigned int index, float value)
{
    if (index >= m_Filters.size())
    {
        return value;
    }
    OnlineDenoiseFilter& filter = m_Filters[index];
    const float median = static_cast<float>(filter.ProcessSample(value));
    // Share of the raw value. With a median of 0.40 and a value of 0.45, t is 0.25 and the result
    // 0.4125, so small noise is damped while real movement passes with less delay.
    const float t = (std::fabs(median - value) - s_BlendLow) / (s_BlendHigh - s_BlendLow);
    if (t < 0.0f)
    {
        return median;
    }
    if (t > 1.0f)
    {
        // The jumped sample is dropped from the window with the old ones. The next valid sample is
        // then the only one counted and comes back as its own median.
        filter.Reset();
        return value;
    }
    return median * (1.0f - t) + value * t;
}

void Tarvi3Hand::UpdateSensorData(const Definitions::Tarvi3GloveRaw& raw, bool ignoreThumbIMU, bool ignoreFingerIMU)
{
    const Definitions::Tarvi3GloveRaw::FlexArray& flex = raw.GetFlex();
    for (size_t i = 0; i < s_FlexCount; ++i)
    {
        // The slot still holds the last accepted reading, which stands in when the new one is NaN.
        m_RawFlex[i] = SanitizeFlex(flex[i], m_RawFlex[i]);
        m_Flex[i] = ApplyFlexFiltering(static_cast<unsigned int>(i), m_RawFlex[i]);
    }
    const Definitions::Tarvi3GloveRaw::IMUArray& imus = raw.GetIMUs();
    for (size_t j = 0; j < s_ImuCount; ++j)
    {
        m_Imus[j] = ::Math::NormalizeScaledOrIdentity(imus[j]);
    }
    // Multiplied on the right, so the offset turns about the IMU's own axes. All later steps see
    // the thumb IMU with it included.
    m_Imus[0] = m_Imus[0] * m_ThumbImuTurn;
    UpdateStaleFlags(raw.GetSameIMUData(), ignoreThumbIMU, ignoreFingerIMU, m_Counters, m_Stale);
}

glm::vec3 Tarvi3Hand::GloveFramePosition(const Node* node) const
{
    return node != nullptr ? m_FromEngine.ConvertPosition(node->GetWorldPosition()) : glm::vec3(0.0f);
}

// Runs before any joint is set, so these are the positions the previous frame's pose produced.
// Only the wrist's rotation is undone, not its position; the spread step uses differences between
// joints, in which that cancels. A missing joint keeps its old entry.
void Tarvi3Hand::UpdatePositionsAndRotations()
{
    const glm::quat wrist =
        m_Wrist != nullptr ? m_FromEngineRotations.Convert(m_Wrist->GetWorldRotation()) : glm::s_IdentityQuaternion;
    const glm::quat toWrist = glm::inverse(wrist);
    const float mirror = m_Right ? 1.0f : -1.0f;
    // A left hand is mirrored into the right hand's frame.
    const glm::vec3 jointMirror(mirror, 1.0f, mirror);
    const glm::vec3 tipMirror(mirror);
    for (size_t k = 0; k < s_FingerCount; ++k)
    {
        if (m_Bones[k][0] != nullptr)
        {
            m_Bone0Positions[k] = jointMirror * (toWrist * GloveFramePosition(m_Bones[k][0]));
        }
        if (m_Bones[k][2] != nullptr)
        {
            m_Bone2Positions[k] = jointMirror * (toWrist * GloveFramePosition(m_Bones[k][2]));
        }
        if (m_Bones[k][3] != nullptr)
        {
            m_TipPositions[k] = tipMirror * (toWrist * GloveFramePosition(m_Bones[k][3]));
        }
    }
}

void Tarvi3Hand::CalcIMUTrustValue()
{
    UpdateImuTrust(m_Right, m_SplitEuler, m_Flex, m_Stale, m_Counters, m_Trust);
}

void Tarvi3Hand::CalcCompensatedIMUTrustValue()
{
    CompensatedImuTrust(m_Right, m_CompensatedEuler, m_Flex, m_Counters, m_CompensatedTrust);
}

void Tarvi3Hand::CalcIMUCompensation()
{
    for (size_t k = 1; k < s_FingerCount; ++k)
    {
        const float bend = s_FlexToImuGain * m_Flex[2 * k];
        // With compensated angles of 0 and a fresh IMU, a flex of 0.5 gives 0.6 against a trust of
        // 0.7 and captures nothing, while 0.6 gives 0.72 against about 0.57 and captures. The
        // thumb is left out and keeps its identity values.
        if (bend > m_CompensatedTrust[k])
        {
            const glm::vec3& v = s_FingerBend[k];
            const glm::quat expected = glm::UnityEuler(v.x * bend, v.y * bend, m_Sigma * v.z * bend);
            // Chosen so that the compensation times the current IMU rotation gives the expected
            // pose. The inverse hand rotation is kept alongside so that later hand movement can be
            // taken out.
            m_Compensation[k] = expected * glm::inverse(m_Imus[k]);
            m_HandImuAtCapture[k] = glm::inverse(m_Imus[s_HandImu]);
        }
    }
}

void Tarvi3Hand::CalcLocalImuDeltas()
{
    CalcLocalRotations();
}

void Tarvi3Hand::CalcLocalRotations()
{
    const glm::quat hand = m_Imus[s_HandImu];
    const glm::quat toHand = glm::inverse(hand);
    for (size_t k = 0; k < s_FingerCount; ++k)
    {
        const glm::quat relative = ::Math::NormalizeScaledOrIdentity(toHand * m_Imus[k]);
        // The inner product is how far the hand has turned since the capture; in the capturing
        // frame it is identity, and the result is the expected pose itself.
        const glm::quat compensated = ::Math::NormalizeScaledOrIdentity(glm::inverse(m_HandImuAtCapture[k] * hand) *
                                                                        (m_Compensation[k] * m_Imus[k]));
        // Full trust keeps the plain relative rotation, no trust takes the compensated one. For
        // the thumb both are the same rotation.
        const float u = std::clamp(1.0f - m_Trust[k] + s_TrustBias, 0.0f, 1.0f);
        m_FusedLocal[k] = ::Math::SlerpShortest(relative, compensated, u);
        if (k == 0)
        {
            m_FusedLocal[0] = m_FusedLocal[0] * TurnAboutZ(-0.5f * m_BendScale * m_Flex[0]);
        }
        // Read by the next frame's trust update. For fingers 1 to 4 this is the only use of the
        // fused rotation; their joints are posed from the merged flex.
        m_SplitEuler[k] = ::Math::SplitQuatIntoEuler(m_FusedLocal[k]);
    }
}

void Tarvi3Hand::FingerTipApprox()
{
    FingerTipCorrections(m_Bone0Positions, m_TipPositions, m_Merged, m_Sigma, m_TipCorrections, m_WristCorrection);
}

void Tarvi3Hand::MergeFlexWithIMU()
{
    for (size_t k = 0; k < s_FingerCount; ++k)
    {
        FingerMergeInput input;
        input.finger = k;
        input.imuBend = ImuBend(m_CompensatedEuler[k].z, m_BendScale);
        input.firstFlex = m_Flex[2 * k];
        input.secondFlex = m_Flex[2 * k + 1];
        input.stale = m_Stale[k];
        input.compensatedTrust = m_CompensatedTrust[k];
        // MergeFinger works on one finger's values, so the interleaved channels are copied out
        // here and written back below.
        FingerMergeState state{m_ChannelScales[2 * k], m_ChannelScales[2 * k + 1], m_Merged[2 * k],
                               m_Merged[2 * k + 1]};
        MergeFinger(input, state);
        m_ChannelScales[2 * k] = state.firstScale;
        m_ChannelScales[2 * k + 1] = state.secondScale;
        m_Merged[2 * k] = state.mergedFirst;
        m_Merged[2 * k + 1] = state.mergedSecond;
    }
}

void Tarvi3Hand::ApplyFlexRotations()
{
    // Thumb: the second and third joints; the first follows its IMU later.
    SetJointRotation(m_Bones[0][1], TurnAboutZ(m_BendScale * m_Flex[0] * s_DistalRatio));
    SetJointRotation(m_Bones[0][2], TurnAboutZ(m_BendScale * m_Flex[1]));

    for (size_t k = 1; k < s_FingerCount; ++k)
    {
        const float m = m_Merged[2 * k];
        const float s = m_AppliedSpreads[k];
        // As the finger bends, its spread moves from the y axis to the x axis: a spread of 10 at a
        // bend of 0.25 gives x -2.5 and y 7.5, with z 22.5 on a right hand.
        glm::quat first = glm::UnityEuler(-s * m, s * (1.0f - m), m_BendScale * m);
        // The index, middle and ring fingers use the filtered flex here, not the merged channel.
        // On a right hand a flex of 0.5 without correction gives 55 degrees, and 41.25 for the
        // third joint.
        float second = m_DistalBendScale * m_Flex[2 * k + 1] + m_TipCorrections[k];
        float third = s_DistalRatio * second;
        if (k == 4)
        {
            // The pinky follows the merged second channel and turns with the
            // twist of its metacarpal (previous frame).
            first = first * glm::UnityEuler(PinkyTwistAngle(m_MetacarpalTwist, s_PinkyTwistLimit), 0.0f, 0.0f);
            second = m_DistalBendScale * std::clamp(m_Merged[9], 0.0f, 1.0f) + m_TipCorrections[4];
            third = s_DistalRatio * (m_DistalBendScale * m_Merged[9] + m_TipCorrections[4]);
        }
        SetJointRotation(m_Bones[k][0], first);
        SetJointRotation(m_Bones[k][1], TurnAboutZ(second));
        SetJointRotation(m_Bones[k][2], TurnAboutZ(third));
    }
}

void Tarvi3Hand::ApplyMetacarpalData()
{
    const MetacarpalSim::Rotations rotations = m_Metacarpals.CalcMetacarpal(m_Flex);
    SetJointRotation(m_RingMetacarpal, rotations.ring);
    SetJointRotation(m_PinkyMetacarpal, rotations.pinky);
    // Stored after the pinky has been posed, so the twist reaches it one frame later.
    m_MetacarpalTwist = rotations.twist;
}

void Tarvi3Hand::CalculateSpread()
{
    for (size_t k = 0; k < s_FingerCount; ++k)
    {
        m_Spreads[k] =
            FingerSpread(m_CompensatedEuler[k].y, (*m_SpreadOffsets)[k], m_CompensatedTrust[k], m_Merged[2 * k]);
    }
    CalculateSpreadIntersectionOffsets(m_Spreads);
    for (size_t k = 0; k < s_FingerCount; ++k)
    {
        // A correction is the spread minus the wanted angle, so it has to be subtracted. The
        // uncorrected spreads stay available separately.
        m_AppliedSpreads[k] = m_Spreads[k] - m_SpreadCorrections[k];
    }
}

void Tarvi3Hand::CalculateSpreadIntersectionOffsets(const FingerFloats& spreads)
{
    SpreadIntersectionOffsets(m_Bone0Positions, m_Bone2Positions, spreads, m_SpreadCorrections);
}

void Tarvi3Hand::ApplyWristIMURotation()
{
    if (m_Hand != nullptr)
    {
        // The mounting offset is applied in the glove frame, before the change to engine axes. The
        // result is handed to the hand object; no joint is set here.
        const glm::quat wrist = m_ToEngineRotations.Convert(m_Imus[s_HandImu] * m_WristImuTurn);
        m_Hand->SetImuWristRotation(::Math::NormalizeScaledOrIdentity(wrist));
    }
}

void Tarvi3Hand::ApplyFingerIMURotations()
{
    const float f = m_Flex[0];
    const glm::quat flexPose = glm::UnityEuler(m_Sigma * (s_ThumbFlexBase.x - s_ThumbFlexSlope.x * f),
                                               s_ThumbFlexBase.y + s_ThumbFlexSlope.y * f,
                                               s_ThumbFlexBase.z - s_ThumbFlexSlope.z * f);
    const glm::quat target = flexPose * m_RestLocal[0];
    const float trust = m_Trust[0];
    // The fourth power lets the flex pose take over quickly: at a trust of 0.8 it already has a
    // share of about 0.59.
    const float u = std::clamp(1.0f - trust * trust * trust * trust, 0.0f, 1.0f);
    m_FusedLocal[0] = ::Math::SlerpShortest(m_FusedLocal[0], target, u);

    const glm::quat contact = m_Thumb.CalcThumbCompensation(m_Bone2Positions);
    const float imuShare = std::clamp(std::fabs(m_CompensatedEuler[0].z) / 90.0f, 0.0f, 1.0f);
    const glm::quat imuOffset = glm::UnityEuler(m_ThumbImuOffset.x, m_ThumbImuOffset.y, m_ThumbImuOffset.z * imuShare);
    // The wrist correction stands on the left and turns in the parent's frame, whereas the contact
    // turn and the IMU offset act in the joint's own frame. Reordering the factors changes the
    // pose.
    SetJointRotation(m_Bones[0][0], glm::UnityEuler(m_WristCorrection) * m_FusedLocal[0] * contact * imuOffset);
}

void Tarvi3Hand::SetJointRotation(Node* node, const glm::quat& gloveRotation) const
{
    if (node == nullptr)
    {
        return;
    }
    const glm::quat rotation = m_ToEngineRotations.Convert(gloveRotation);
    const float length = glm::length(rotation);
    // The negated test catches NaN as well as zero, and the second one infinity. A bad rotation
    // written to the node would return through the joint positions read in the next frame.
    if (!(length > 0.0f) || !std::isfinite(length))
    {
        return;
    }
    node->SetLocalRotation(rotation / length);
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
