/*
 * Projects vectors, measures angles in degrees and tests vectors for closeness and finiteness. The
 * unsigned angles share one helper and differ only in the threshold they pass; the signed one
 * repeats its steps and adds a sign. Near-zero lengths are caught before each division.
 */
#include "Math/GlmVec3.h"

#include <cmath>

#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"

namespace glm
{
namespace
{
// Below this squared length a normal counts as zero (float epsilon).
constexpr float s_NormalEpsilon = 1.1920929e-7f;
// Unity's threshold on |from| * |to| for UnityAngle and UnitySignedAngle.
constexpr float s_UnityAngleEpsilon = 1e-15f;

// Rounding can carry a cosine just past 1 or -1, where acos gives NaN.
float ClampCosine(float c)
{
    if (c < -1.0f)
    {
        return -1.0f;
    }
    if (c > 1.0f)
    {
        return 1.0f;
    }
    return c;
}

float UnsignedAngle(vec3 from, vec3 to, float threshold)
{
    const float denominator = std::sqrt(dot(from, from) * dot(to, to));
    if (denominator < threshold)
    {
        return 0.0f;
    }
    const float cosine = ClampCosine(dot(from, to) / denominator);
    return std::acos(cosine) * s_Rad2Deg;
}
} // namespace

vec3 Project(vec3 v, vec3 onNormal)
{
    const float sqrMagnitude = dot(onNormal, onNormal);
    if (sqrMagnitude < s_NormalEpsilon)
    {
        return s_Vector3Zero;
    }
    // Dividing by the squared length lets the normal have another scale: (3, 4, 0) on (2, 0, 0)
    // gives (12, 0, 0) / 4 = (3, 0, 0).
    return onNormal * dot(v, onNormal) / sqrMagnitude;
}

vec3 ProjectOnPlane(vec3 v, vec3 planeNormal)
{
    const float sqrMagnitude = dot(planeNormal, planeNormal);
    if (sqrMagnitude < s_NormalEpsilon)
    {
        return v;
    }
    return v - planeNormal * dot(v, planeNormal) / sqrMagnitude;
}

float Angle(vec3 from, vec3 to)
{
    // The epsilon bounds the product of both lengths here, not a squared length: two vectors
    // 0.0003 long give 9e-8, hence 0.
    return UnsignedAngle(from, to, s_NormalEpsilon);
}

float UnityAngle(vec3 from, vec3 to)
{
    return UnsignedAngle(from, to, s_UnityAngleEpsilon);
}

float UnitySignedAngle(vec3 from, vec3 to, vec3 axis)
{
    // Zero counts as positive, so exactly opposite vectors give +180, not -180.
    const float sign = dot(axis, cross(from, to)) >= 0.0f ? 1.0f : -1.0f;
    const float denominator = std::sqrt(dot(from, from) * dot(to, to));
    if (denominator < s_UnityAngleEpsilon)
    {
        return sign * 0.0f;
    }
    const float cosine = ClampCosine(dot(from, to) / denominator);
    return sign * (std::acos(cosine) * s_Rad2Deg);
}

float Distance(vec3 v)
{
    return length(v);
}

bool ApproxEqual(vec3 a, vec3 b, float tolerance)
{
    // False when the length is NaN, and for a zero tolerance even if a equals b.
    return length(a - b) < tolerance;
}

bool HasNaN(vec3 v)
{
    return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

bool IsValid(vec3 v)
{
    return ::Math::IsFinite(v);
}

bool IsValid(vec2 v)
{
    return IsValid(v.x) && IsValid(v.y);
}

bool IsValid(float x)
{
    return std::fabs(x) <= 3.4028235e38f;
}
} // namespace glm
