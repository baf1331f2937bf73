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
// Turns the thumb's first joint about its bend axis while the thumb meets a
// finger, so that the thumb slides along the finger instead of through it.
// The angle builds up frame by frame during a contact and relaxes to 0 after.
//
// No lock: owned by one fusion model and used on the coordinator's thread.
class ThumbDataProcessing
{
public:
    explicit ThumbDataProcessing(Definitions::Side side) noexcept;

    // Takes the second-joint positions (glove frame, metres) of the thumb
    // (element 0) and the fingers (1 to 4) and returns the compensation
    // rotation for this frame.
    glm::quat CalcThumbCompensation(const std::array<glm::vec3, 5>& positions);

    float GetCompensationAngle() const noexcept { return m_Angle; }

private:
    float m_Sign;
    float m_XMargin = 0.005f;
    float m_YMargin = 0.005f;
    float m_ZBand = 0.01f;
    // Degrees, carried from frame to frame.
    float m_Angle = 0.0f;
    float m_Decay = 0.99f;
};
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
