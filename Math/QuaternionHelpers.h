#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

// Finiteness checks, guarded normalisation, interpolation and the signed Euler
// split of rotations, shared by the file readers, the glove lines and hand
// estimation. Pure functions of their arguments: no state, no locks. Angles are
// in degrees, Euler angles in the convention of glm::ToUnityEuler.
namespace Math
{
// True when every component is finite (neither infinite nor NaN).
bool IsFinite(const glm::vec3& v) noexcept;
bool IsFinite(const glm::quat& q) noexcept;

// q divided by its length sqrt(w² + x² + y² + z²). The identity when that
// length is not above minLength or is not finite: the zero quaternion, a NaN
// or infinite component, or components so large that the sum of squares
// overflows.
glm::quat NormalizeOrIdentity(const glm::quat& q, float minLength = 0.0f) noexcept;
// q divided by its length; the identity only when the length is zero or NaN.
// An infinite length (an infinite component, or an overflowing sum of squares)
// still divides: finite components become zero, infinite ones NaN.
glm::quat NormalizeNonZeroOrIdentity(const glm::quat& q) noexcept;
// The unit quaternion of q, scaled by its largest component first so that very
// long and very short quaternions normalise too. The identity when that
// component is zero, infinite or NaN.
glm::quat NormalizeScaledOrIdentity(const glm::quat& q) noexcept;

// Spherical interpolation from `from` (t = 0) to `to` (t = 1) along the shorter
// arc (`to` is negated when the dot product is negative). The inputs are not
// normalised. Nearly equal rotations (cosine above 0.9999999) are blended
// linearly, so the result stays finite.
glm::quat SlerpShortest(const glm::quat& from, glm::quat to, float t) noexcept;

// An Euler angle of [0, 360) as a signed angle: above 180 it is reduced by 360.
float SignedAngle(float degrees) noexcept;
// glm::ToUnityEuler(q) with each angle made signed.
glm::vec3 SignedUnityEuler(const glm::quat& q) noexcept;
// The signed Euler angles e of q with x and y turned about z by e.z: the bend
// (z) and the spread and twist relative to the bent finger,
// (cos z e.x - sin z e.y, -sin z e.x + cos z e.y, e.z).
glm::vec3 SplitQuatIntoEuler(const glm::quat& q) noexcept;
} // namespace Math
