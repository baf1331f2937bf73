#pragma once

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Math/Math.h"

// Small helpers of the VeldraPro solvers that keep degenerate geometry finite.
// Pure functions: no state, no lock.
namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
// The unit vector of v, or the fallback when v has no usable direction
// (nearly zero, or so long that its squared length overflows).
inline glm::vec3 SafeNormalize(glm::vec3 v, glm::vec3 fallback) noexcept
{
    const float lengthSquared = glm::dot(v, v);
    if (!(lengthSquared > 1.0e-18f) || !std::isfinite(lengthSquared))
    {
        return fallback;
    }
    return v / std::sqrt(lengthSquared);
}

// The value clamped to [0, 1]; NaN gives 0.
inline float Clamp01(float value) noexcept
{
    if (!(value > 0.0f))
    {
        return 0.0f;
    }
    return value < 1.0f ? value : 1.0f;
}

// A turn of the given degrees about a unit axis, the one the calibration
// turns by as well.
using glm::AngleAxisDegrees;

// The unit quaternion of q, or the identity for one that is not a rotation
// (nearly zero or not finite).
inline glm::quat SafeNormalize(glm::quat q) noexcept
{
    const float lengthSquared = glm::dot(q, q);
    if (!(lengthSquared > 1.0e-12f) || !std::isfinite(lengthSquared))
    {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return q / std::sqrt(lengthSquared);
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
