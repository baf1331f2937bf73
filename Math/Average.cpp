#include "Math/Average.h"

#include "Math/GlmVec3.h"
#include "Math/Math.h"

namespace glm
{
vec3 Average(const std::vector<vec3>& values)
{
    // No values have no mean; the zero vector keeps NaN out of the callers.
    if (values.empty())
    {
        return s_Vector3Zero;
    }
    vec3 sum(0.0f);
    for (const vec3& value : values)
    {
        sum += value;
    }
    return sum / static_cast<float>(values.size());
}

quat Average(const std::vector<quat>& rotations)
{
    if (rotations.empty())
    {
        return s_IdentityQuaternion;
    }
    vec3 forwardSum(0.0f);
    vec3 upSum(0.0f);
    for (const quat& rotation : rotations)
    {
        forwardSum += rotation * s_Vector3UnitZ;
        upSum += rotation * s_Vector3UnitY;
    }
    const float count = static_cast<float>(rotations.size());
    return LookRotation(forwardSum / count, upSum / count);
}
} // namespace glm
