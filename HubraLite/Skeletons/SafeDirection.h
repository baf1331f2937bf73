#pragma once

#include <cmath>

#include <glm/glm.hpp>

namespace HubraLite
{
namespace Definitions
{
// Vectors shorter than this have no usable direction.
inline constexpr float s_MinDirectionLength = 1e-6f;

// The unit vector of v; the zero vector when v is (nearly) zero or not
// finite, so that degenerate geometry never turns into NaN. Pure function.
inline glm::vec3 UnitOrZero(glm::vec3 v)
{
    const float length = glm::length(v);
    if (!(length > s_MinDirectionLength) || !std::isfinite(length))
    {
        return glm::vec3(0.0f);
    }
    return v / length;
}
} // namespace Definitions
} // namespace HubraLite
