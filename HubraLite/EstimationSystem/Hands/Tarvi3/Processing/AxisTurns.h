#pragma once

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Math/Math.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
// glm::UnityEuler(0, 0, degrees) without the two turns of zero degrees that
// it would work out as well: the same quaternion, bit for bit (the same half
// angle and the same double-precision sine and cosine). Most joints of the
// hand bend about their Z axis alone, several times a frame.
inline glm::quat TurnAboutZ(float degrees) noexcept
{
    const float half = degrees * glm::s_Deg2Rad * 0.5f;
    if (!std::isfinite(half))
    {
        // Not a number: the whole quaternion is, as UnityEuler makes it.
        return glm::UnityEuler(0.0f, 0.0f, degrees);
    }
    const float c = static_cast<float>(std::cos(static_cast<double>(half)));
    const float s = static_cast<float>(std::sin(static_cast<double>(half)));
    // UnityEuler's sums with the zero turns' sines of 0 and cosines of 1 left
    // in: they only decide the signs of the zero components (negative past
    // half a turn), which later atan2 calls can tell apart.
    const float zero = 0.0f;
    return glm::quat(c + zero * s, zero * c + zero * s, zero * c - zero * s, s - zero * c);
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
