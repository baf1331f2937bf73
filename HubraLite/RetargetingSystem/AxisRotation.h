#pragma once

#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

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

// glm::Blend(a, glm::LookRotation(b.forward, b.up), t) to within rounding:
// the forward and up axes of a and b weighted by (1 - t) and t, the
// rotation that looks along the sum of the forwards with its up towards the
// sum of the ups. Opposite forwards that cancel give a for t <= 0.5 and b
// otherwise. True when the result is sure to be a finite unit quaternion
// (the sums were finite and gave a plane); false when it comes from one of
// the fallbacks and may not be (a not finite, or no plane).
bool BlendTowards(glm::quat a, const AxisRotation& b, float t, glm::quat& blended);
} // namespace RetargetingSystem
} // namespace HubraLite
