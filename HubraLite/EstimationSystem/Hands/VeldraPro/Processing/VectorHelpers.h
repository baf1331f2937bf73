#pragma once

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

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

// A turn of the given degrees about a unit axis; the half angle is formed as
// degrees x 0.017453292 x 0.5.
inline glm::quat AngleAxisDegrees(float degrees, glm::vec3 axis) noexcept
{
    const float half = degrees * 0.017453292f * 0.5f;
    const float s = std::sin(half);
    return glm::quat(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
}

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
