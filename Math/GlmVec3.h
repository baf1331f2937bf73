#pragma once

#include <glm/glm.hpp>

// Vector utilities beside glm's own functions. Pure functions of their
// arguments: no state, no locks. Angles are in degrees.
namespace glm
{
inline constexpr vec2 s_Vector2Zero{0.0f, 0.0f};
inline constexpr vec3 s_Vector3Zero{0.0f, 0.0f, 0.0f};
inline constexpr vec3 s_Vector3Ones{1.0f, 1.0f, 1.0f};
inline constexpr vec3 s_Vector3UnitX{1.0f, 0.0f, 0.0f};
inline constexpr vec3 s_Vector3UnitY{0.0f, 1.0f, 0.0f};
inline constexpr vec3 s_Vector3UnitZ{0.0f, 0.0f, 1.0f};
// The largest finite float in every component.
inline constexpr vec3 s_Vector3Max{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
// The smallest positive normal float in every component (not the most negative value).
inline constexpr vec3 s_Vector3Min{1.1754944e-38f, 1.1754944e-38f, 1.1754944e-38f};

// onNormal * (v . onNormal) / |onNormal|^2; the zero vector for a (nearly) zero normal.
vec3 Project(vec3 v, vec3 onNormal);
// v without its component along planeNormal; v itself for a (nearly) zero normal.
vec3 ProjectOnPlane(vec3 v, vec3 planeNormal);

// Unsigned angle between two vectors, in degrees; 0 when either is (nearly) zero.
float Angle(vec3 from, vec3 to);
// The same with Unity's much smaller zero threshold (1e-15 on |from| * |to|).
float UnityAngle(vec3 from, vec3 to);
// UnityAngle, negative when axis . (from x to) < 0.
float UnitySignedAngle(vec3 from, vec3 to, vec3 axis);

// The length of v: callers pass the difference of two points.
float Distance(vec3 v);
// True when |a - b| is strictly below the tolerance.
bool ApproxEqual(vec3 a, vec3 b, float tolerance);

bool HasNaN(vec3 v);
// True when every component is finite.
bool IsValid(vec3 v);
bool IsValid(vec2 v);
// True when |x| <= the largest finite float: false for infinities and NaN.
bool IsValid(float x);
} // namespace glm
