#include "HubraLite/RetargetingSystem/AxisRotation.h"

#include <cmath>

#include "Math/Math.h"

namespace HubraLite
{
namespace RetargetingSystem
{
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

bool BlendTowards(glm::quat a, const AxisRotation& b, float t, glm::quat& blended)
{
    // a's forward (+Z) and up (+Y): the third and second columns of its
    // rotation matrix, which is what a * v expands to for those axes.
    const float xx = a.x * a.x;
    const float yy = a.y * a.y;
    const float zz = a.z * a.z;
    const float xy = a.x * a.y;
    const float xz = a.x * a.z;
    const float yz = a.y * a.z;
    const float wx = a.w * a.x;
    const float wy = a.w * a.y;
    const float wz = a.w * a.z;
    const glm::vec3 fromForward(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy));
    const glm::vec3 fromUp(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx));
    // Each weighted, (1 - t) for a's and t for b's.
    const float s = 1.0f - t;
    const glm::vec3 forwardSum = fromForward * s + b.forward * t;
    const float forwardSqr = glm::dot(forwardSum, forwardSum);
    if (!(forwardSqr > 0.0f))
    {
        // Opposite forwards cancel: no direction between them. The rotation
        // with the larger weight is the nearer answer.
        blended = t <= 0.5f ? a : glm::LookRotation(b.forward, b.up);
        return false;
    }
    const glm::vec3 forward = forwardSum / std::sqrt(forwardSqr);
    const glm::vec3 up = fromUp * s + b.up * t;
    const glm::vec3 side = glm::cross(up, forward);
    const float sideSqr = glm::dot(side, side);
    if (!(sideSqr > 0.0f) || !std::isfinite(sideSqr))
    {
        // Up is zero or along forward: look rotation's own answer.
        blended = glm::LookRotation(forward, up);
        return false;
    }
    // Three finite unit axes at right angles: a finite unit quaternion.
    const glm::vec3 right = side / std::sqrt(sideSqr);
    blended = glm::quat_cast(glm::mat3(right, glm::cross(forward, right), forward));
    return true;
}
} // namespace RetargetingSystem
} // namespace HubraLite
