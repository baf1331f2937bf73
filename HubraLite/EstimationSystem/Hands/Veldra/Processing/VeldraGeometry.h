#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Math/Lanes.h"

namespace HubraLite
{
namespace Definitions
{
class Node;
} // namespace Definitions

namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
// The small rotation and direction helpers of the Veldra hand pose. They
// keep every pose finite: a direction without length stays the zero vector
// (whose angle to anything is 0), and a turn whose angle or axis is not
// usable leaves the node as it was.
//
// Pure functions of their arguments (the node helpers change only the node
// given): no state, no lock.
namespace VeldraGeometry
{
// q(a, v): cos(a/2) and v sin(a/2), the half angle formed as a * 0.017453292
// * 0.5; the axis is not normalised.
glm::quat AxisAngle(float degrees, const glm::vec3& axis) noexcept;
// The unit vector of v; the zero vector when v has no length or is not
// finite. Very long vectors are scaled down first, so they normalise too.
glm::vec3 SafeNormalize(const glm::vec3& v) noexcept;
// The inverse of q: its conjugate over its squared length; the identity for
// a zero or non-finite q.
glm::quat Inverse(const glm::quat& q) noexcept;
// True when the rotation by the angle about the axis can be applied: a
// finite angle and a finite axis of some length.
bool IsUsableTurn(float degrees, const glm::vec3& axis) noexcept;

// glm::Blend(a, b, t): the rotation whose forward (+Z) and up (+Y) axes are
// the mix, with weight t on b, of those of a and b (LookRotation of the
// normalised forward mix and the up mix; a or b, whichever has the larger
// weight, when the forwards cancel). The axes are read straight off the
// quaternions instead of rotating the unit vectors, which agrees to within
// rounding.
glm::quat Blend(const glm::quat& a, const glm::quat& b, float t) noexcept;
// The same on rotations in w, x, y, z lanes, to the bit.
glm::lanes::Lanes Blend(glm::lanes::Lanes a, glm::lanes::Lanes b, float t) noexcept;

// Local rotation <- local rotation * q(degrees, axis).
void Turn(Definitions::Node* node, float degrees, const glm::vec3& axis);
// A turn about an axis given in world space: with W the world rotation,
// world rotation <- W * q(degrees, W^-1 * axis).
void TurnAboutWorldAxis(Definitions::Node* node, float degrees, const glm::vec3& worldAxis);
// The world rotation when it is finite; nothing changes otherwise.
void SetWorldRotationIfFinite(Definitions::Node* node, const glm::quat& rotation);
} // namespace VeldraGeometry
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
