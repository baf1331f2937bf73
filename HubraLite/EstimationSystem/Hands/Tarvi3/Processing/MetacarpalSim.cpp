/*
 * Estimates ring and pinky metacarpal rotations from finger flex alone. The ring angles come
 * first, since the pinky's start from them and are bounded by them; the twist is worked out
 * separately. No state carries over between frames.
 */
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/MetacarpalSim.h"

#include <algorithm>

#include "Math/Math.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
namespace
{
// The mean flex of the index and middle first joints, which pull the ring
// and pinky metacarpals back towards rest.
float NeighbourFlex(const MetacarpalSim::FlexArray& flex) noexcept
{
    return (flex[2] + flex[4]) * 0.5f;
}
} // namespace

MetacarpalSim::MetacarpalSim(glm::vec3 ringRest, glm::vec3 ringLimits, glm::vec3 pinkyRest, glm::vec3 pinkyLimits,
                             Definitions::Side side) noexcept
    : m_Side(side), m_RingRest(ringRest), m_RingLimits(ringLimits), m_PinkyRest(pinkyRest), m_PinkyLimits(pinkyLimits)
{
}

glm::vec3 MetacarpalSim::CalcRingMetacarpal(const FlexArray& flex) const noexcept
{
    const float neighbours = NeighbourFlex(flex);
    glm::vec3 result;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float range = m_RingLimits[axis] - m_RingRest[axis];
        // With rest 0, limit 12, ring flex 1 and neighbours at 0.5, this is 6 + 4 - 6 = 4.
        const float value = range * 0.5f * flex[6] + range / 3.0f - range * neighbours;
        // The argument order matters: std::max returns its first argument when the value is NaN,
        // so the axis falls back to rest.
        result[axis] = std::min(m_RingLimits[axis], std::max(m_RingRest[axis], value));
    }
    return result;
}

glm::vec3 MetacarpalSim::CalcPinkyMetacarpal(const FlexArray& flex, glm::vec3 ring) const noexcept
{
    const float neighbours = NeighbourFlex(flex);
    const glm::vec3 towardsLimit = (m_PinkyLimits - ring) / 3.0f + ring;
    const glm::vec3 halfRange = 0.5f * (m_PinkyLimits - m_PinkyRest);
    // Compares squared lengths, so the longer vector is taken whole rather than axis by axis.
    const bool near = glm::dot(towardsLimit, towardsLimit) < glm::dot(halfRange, halfRange);
    const glm::vec3& base = near ? halfRange : towardsLimit;
    glm::vec3 result;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float value = base[axis] * (1.0f + flex[8]) - (m_PinkyLimits[axis] - m_PinkyRest[axis]) * neighbours;
        const float limited = std::min(m_PinkyLimits[axis], std::max(m_PinkyRest[axis], value));
        // Applied after the limits, so a ring angle above the pinky's own limit still wins.
        result[axis] = std::max(ring[axis], limited);
    }
    return result;
}

float MetacarpalSim::TwistAngle(const FlexArray& flex) noexcept
{
    // With every flex at 0 the gain is 0.75, the pinky factor 0.75 and the angle 0.5625 degrees.
    float gain = std::clamp(0.75f + flex[2], 0.0f, 1.0f);
    const float pinky = 0.25f + flex[8];
    if (pinky > 1.0f)
    {
        gain = 0.0f;
    }
    else if (pinky >= 0.0f)
    {
        // Fades the gain to 0 at a pinky flex of 0.75; below -0.25 the gain stays unscaled, so it
        // is never amplified.
        gain *= 1.0f - pinky;
    }
    return gain * (1.0f - flex[4]) * (1.0f - flex[6]);
}

MetacarpalSim::Rotations MetacarpalSim::CalcMetacarpal(const FlexArray& flex) const noexcept
{
    const glm::vec3 ring = CalcRingMetacarpal(flex);
    const glm::vec3 pinky = CalcPinkyMetacarpal(flex, ring);
    const float twist = TwistAngle(flex);
    const float mirror = m_Side == Definitions::Side::Left ? -1.0f : 1.0f;
    // Only x and z change sign with the side; y and the twist are the same for both hands.
    return Rotations{glm::UnityEuler(mirror * ring.x, ring.y, mirror * ring.z),
                     glm::UnityEuler(mirror * pinky.x, pinky.y, mirror * pinky.z),
                     glm::UnityEuler(-twist, twist, -twist)};
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
