#pragma once

#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Math/Math.h"

namespace HubraLite
{
namespace RetargetingSystem
{
// A rotation given by its forward (+Z) and up (+Y) axes, as a solved chain
// gives it per node: what glm::LookRotation(forward, up) would turn into a
// quaternion. The approximation steps blend a node's rotation towards it
// through these axes, which is all glm::Blend takes from a quaternion, so
// the quaternion and the round trip through it are never needed.
//
// Plain value: no shared state, no lock.
struct AxisRotation
{
    // Unit vectors, up perpendicular to forward. Meaningless when not usable.
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    // False for a segment without length: no rotation, the node is left as
    // it is.
    bool usable = false;
};

// The axes of the rotation glm::LookRotation(forward, up) gives, for a unit
// forward: forward itself, and up when it is a unit vector perpendicular to
// forward; otherwise (up zero) those of the rotation that look rotation
// falls back to.
AxisRotation AxesOfLook(glm::vec3 forward, glm::vec3 up);

// True for a finite quaternion of usable length: one that can be set on a
// node without spoiling the world data below it.
bool IsUsableRotation(glm::quat rotation) noexcept;

// glm::Blend(a, glm::LookRotation(b.forward, b.up), t) to within rounding:
// the forward and up axes of a and b weighted by (1 - t) and t, the
// rotation that looks along the sum of the forwards with its up towards the
// sum of the ups. Opposite forwards that cancel give a for t <= 0.5 and b
// otherwise. True when the result is sure to be a finite unit quaternion
// (the sums were finite and gave a plane); false when it comes from one of
// the fallbacks and may not be (a not finite, or no plane).
//
// Inline: the approximation steps blend every node of a pulled chain in
// every pass.
inline bool BlendTowards(glm::quat a, const AxisRotation& b, float t, glm::quat& blended)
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
