#include "HubraLite/RetargetingSystem/AxisRotation.h"

#include <cmath>

#include "Math/Math.h"

namespace HubraLite
{
namespace RetargetingSystem
{
namespace
{
// Quaternions shorter than this (squared) are no rotation.
constexpr float s_MinRotationLengthSqr = 1e-6f;
} // namespace

bool IsUsableRotation(glm::quat rotation) noexcept
{
    return glm::IsValid(rotation) && glm::LengthSqr(rotation) > s_MinRotationLengthSqr;
}

AxisRotation AxesOfLook(glm::vec3 forward, glm::vec3 up)
{
    AxisRotation axes;
    axes.usable = true;
    if (up.x == 0.0f && up.y == 0.0f && up.z == 0.0f)
    {
        // No plane to put +Y in: the look rotation turns +Z onto forward by
        // the shortest way, and its up is wherever that takes +Y.
        const glm::quat look = glm::LookRotation(forward, up);
        axes.forward = look * glm::vec3(0.0f, 0.0f, 1.0f);
        axes.up = look * glm::vec3(0.0f, 1.0f, 0.0f);
        return axes;
    }
    axes.forward = forward;
    axes.up = up;
    return axes;
}

} // namespace RetargetingSystem
} // namespace HubraLite
