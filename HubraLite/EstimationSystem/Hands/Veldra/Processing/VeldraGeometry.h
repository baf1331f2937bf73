#pragma once

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Math/Lanes.h"
#include "Math/Math.h"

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
inline glm::vec3 SafeNormalize(const glm::vec3& v) noexcept
{
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(largest > 0.0f) || !std::isfinite(largest))
    {
        return glm::vec3(0.0f);
    }
    const glm::vec3 scaled = v / largest;
    return scaled / std::sqrt(glm::dot(scaled, scaled));
}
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
Math::Lanes::Float4 Blend(Math::Lanes::Float4 a, Math::Lanes::Float4 b, float t) noexcept;

// SafeNormalize and Inverse on lanes (Math::Lanes, where the lane forms of
// glm's and Math/'s vector helpers live): lane by lane the very operations of
// the forms above, in the same order, so the same bits. The fourth lane of a
// vector result is of no meaning.
inline Math::Lanes::Float4 SafeNormalize(Math::Lanes::Float4 v) noexcept
{
    const float largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    if (!(largest > 0.0f) || !std::isfinite(largest))
    {
        return Math::Lanes::Float4{0.0f, 0.0f, 0.0f, 0.0f};
    }
    const Math::Lanes::Float4 scaled = v / Math::Lanes::Splat(largest);
    return scaled / Math::Lanes::Splat(std::sqrt(Math::Lanes::Dot(scaled, scaled)));
}

// Inverse of a rotation in w, x, y, z lanes; its squared length summed
// from w to z.
inline Math::Lanes::Float4 Inverse(Math::Lanes::Float4 q) noexcept
{
    const float lengthSqr = ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3];
    if (!(lengthSqr > 0.0f) || !std::isfinite(lengthSqr))
    {
        return Math::Lanes::Float4{1.0f, 0.0f, 0.0f, 0.0f};
    }
    return (q * Math::Lanes::Float4{1.0f, -1.0f, -1.0f, -1.0f}) / Math::Lanes::Splat(lengthSqr);
}

// glm::ProjectOnPlane, to the bit, for the per-frame finger pose to inline:
// v less its part along the normal; v itself for a normal shorter than
// float epsilon.
inline glm::vec3 ProjectOnPlane(const glm::vec3& v, const glm::vec3& normal) noexcept
{
    const float sqrMagnitude = glm::dot(normal, normal);
    if (sqrMagnitude < 1.1920929e-7f)
    {
        return v;
    }
    return v - normal * glm::dot(v, normal) / sqrMagnitude;
}

// glm::Angle in degrees, to the bit, for the per-frame finger pose to
// inline: 0 when either vector is (nearly) without length.
inline float Angle(const glm::vec3& from, const glm::vec3& to) noexcept
{
    const float denominator = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denominator < 1.1920929e-7f)
    {
        return 0.0f;
    }
    float cosine = glm::dot(from, to) / denominator;
    if (cosine < -1.0f)
    {
        cosine = -1.0f;
    }
    if (cosine > 1.0f)
    {
        cosine = 1.0f;
    }
    return std::acos(cosine) * 57.29578f;
}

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
