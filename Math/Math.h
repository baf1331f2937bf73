#pragma once

#include <chrono>
#include <cmath>
#include <ctime>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Math/Average.h"
#include "Math/GlmVec3.h"

// Scalar, quaternion and matrix utilities beside glm's own functions, in
// single precision. Pure functions of their arguments: no state, no locks.
// Angles given to or returned by them are in degrees. Reference axes are those
// of the engine's frame: forward +Z, up +Y.
namespace glm
{
inline constexpr float s_Deg2Rad = 0.017453292f;
inline constexpr float s_Rad2Deg = 57.29578f;

inline constexpr quat s_IdentityQuaternion{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr mat3 s_IdentityMatrix3x3{1.0f};
inline constexpr mat4 s_IdentityMatrix4x4{1.0f};
inline constexpr mat4 s_Matrix4x4Zero{0.0f};

// The turn of the given degrees about a unit axis: the half angle is
// degrees x s_Deg2Rad x 0.5.
inline quat AngleAxisDegrees(float degrees, const vec3& axis) noexcept
{
    const float half = degrees * s_Deg2Rad * 0.5f;
    return quat(std::cos(half), std::sin(half) * axis);
}

// (v - a) / (b - a), not clamped; 0 for an empty range (a == b).
float InverseLerp(float a, float b, float v);
// InverseLerp clamped to [0, 1].
float InverseLerpClamped(float a, float b, float v);
// 1 for x >= 0 (also -0), else -1 (also NaN).
float Sign(float x);
// The angle brought into [0, 360).
float NormalizeAngle(float angle);
vec3 NormalizeAngles(vec3 angles);

// The rotation whose +Z axis is forward (as given, not normalised) and whose
// +Y axis lies in the plane of forward and up. When up is zero or parallel to
// forward it is FromToRotation(+Z, forward): +Z still turns onto forward, and
// the zero forward gives the identity.
quat LookRotation(vec3 forward, vec3 up);
// The shortest rotation taking the direction of from onto the direction of
// to. Exactly opposite directions give a half turn about an axis
// perpendicular to them; a zero vector gives the identity.
quat FromToRotation(vec3 from, vec3 to);
// Blends two rotations by weight t (0 gives a, 1 gives b) through their
// forward and up axes.
quat Blend(quat a, quat b, float t);

// Rotation from Euler angles in Unity's convention: Z first, then X, then Y.
quat UnityEuler(float x, float y, float z);
quat UnityEuler(vec3 angles);
// Euler angles in Unity's convention, each in [0, 360).
vec3 ToUnityEuler(quat q);

// The angle between two rotations: 2 acos(min(|q1 . q2|, 1)), in degrees.
float Angle(quat q1, quat q2);
float LengthSqr(quat q);
bool HasNaN(quat q);
// True when all four components are finite.
bool IsValid(quat q);

// Translation, rotation and scale as a 4x4 matrix. Only the three diagonal
// entries of the rotation are multiplied by the scale.
mat4 TRS(vec3 translation, quat rotation, vec3 scale);
// Per-axis scale: the lengths of the rows of the upper-left 3x3.
vec3 ToScale(const mat4& m);
} // namespace glm

namespace Math
{
// A range [min, max] and the mapping of values into and out of it.
//
// Plain value: no shared state, no lock.
class NormalizedValue
{
public:
    constexpr NormalizedValue(float min, float max) noexcept : m_Min(min), m_Max(max) {}

    constexpr float GetMin() const noexcept { return m_Min; }
    constexpr float GetMax() const noexcept { return m_Max; }

    // (v - min) / (max - min); 0 for an empty range (min == max).
    float ToNormalized(float v) const noexcept;
    // min + n * (max - min).
    float ToActual(float n) const noexcept;
    // The larger of v and min, then the smaller of that and max (so max when
    // min > max).
    float ClampToRange(float v) const noexcept;

private:
    float m_Min;
    float m_Max;
};

// A steady-clock time point as calendar seconds, through the current offset
// between the system clock and the steady clock.
std::time_t steady_clock_to_time_t(std::chrono::steady_clock::time_point timePoint);
} // namespace Math
