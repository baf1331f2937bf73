#pragma once

#include <array>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
// The ring and pinky metacarpals of a flex glove, which have no sensor of
// their own: their Euler angles (degrees, glove frame) are moved from the rest
// angles towards per-axis limits as the neighbouring fingers bend, and a small
// twist of the pinky follows from the index, middle and ring flex.
//
// Plain value: read-only after construction, no lock; used on the
// coordinator's thread by its fusion model.
class MetacarpalSim
{
public:
    using FlexArray = std::array<float, 10>;

    // The metacarpal rotations of one frame, in the glove frame. Plain value.
    struct Rotations
    {
        glm::quat ring;
        glm::quat pinky;
        glm::quat twist;
    };

    MetacarpalSim(glm::vec3 ringRest, glm::vec3 ringLimits, glm::vec3 pinkyRest, glm::vec3 pinkyLimits,
                  Definitions::Side side) noexcept;

    // Euler angles of the ring metacarpal: lifted by the ring flex, lowered by
    // the index and middle flex, kept between rest and limit per axis.
    glm::vec3 CalcRingMetacarpal(const FlexArray& flex) const noexcept;
    // Euler angles of the pinky metacarpal, never below the ring's.
    glm::vec3 CalcPinkyMetacarpal(const FlexArray& flex, glm::vec3 ring) const noexcept;
    // Ring, pinky (x and z mirrored for a left hand) and the pinky twist.
    Rotations CalcMetacarpal(const FlexArray& flex) const noexcept;
    // The twist angle in degrees: large while index and middle are straight
    // and the pinky open, 0 once the pinky bends far.
    static float TwistAngle(const FlexArray& flex) noexcept;

    Definitions::Side GetSide() const noexcept { return m_Side; }

private:
    Definitions::Side m_Side;
    glm::vec3 m_RingRest;
    glm::vec3 m_RingLimits;
    glm::vec3 m_PinkyRest;
    glm::vec3 m_PinkyLimits;
};
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
