#include "Math/Math.h"

#include <algorithm>
#include <cmath>

#include "Math/Lanes.h"
#include "Math/QuaternionHelpers.h"

namespace glm
{
namespace
{
// The single-precision pole threshold of ToUnityEuler.
constexpr float s_EulerPoleThreshold = 0.4995f;

// The direction of v as a unit vector, computed without overflow or underflow
// for very long or very short vectors. False for a zero or non-finite vector.
bool TryGetDirection(vec3 v, vec3& direction)
{
    const float largest = std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
    if (!(largest > 0.0f) || !std::isfinite(largest))
    {
        return false;
    }
    const vec3 scaled = v / largest;
    direction = scaled / length(scaled);
    return true;
}

quat HalfTurnAboutPerpendicular(vec3 direction)
{
    // Cross with the world axis least aligned with the direction: the result is
    // far from zero for any unit direction.
    const vec3 magnitude = abs(direction);
    vec3 other = s_Vector3UnitZ;
    if (magnitude.x <= magnitude.y && magnitude.x <= magnitude.z)
    {
        other = s_Vector3UnitX;
    }
    else if (magnitude.y <= magnitude.z)
    {
        other = s_Vector3UnitY;
    }
    const vec3 axis = normalize(cross(direction, other));
    return quat(0.0f, axis.x, axis.y, axis.z);
}

// The from-to quaternion before normalisation, and its length.
quat UnnormalizedFromTo(vec3 from, vec3 to, float& length)
{
    const vec3 axis = cross(from, to);
    const quat q(dot(from, to) + std::sqrt(dot(from, from) * dot(to, to)), axis.x, axis.y, axis.z);
    length = glm::length(q);
    return q;
}

using ::Math::Lanes::Float4;

// LookRotation, inlined where Blend calls it.
inline quat LookRotationOf(vec3 forward, vec3 up)
{
    const vec3 side = cross(up, forward);
    const float sideSqr = dot(side, side);
    if (!(sideSqr > 0.0f) || !std::isfinite(sideSqr))
    {
        // Up is zero or parallel to forward: no plane to put +Y in. Unity's
        // answer for that case keeps +Z on forward.
        return FromToRotation(s_Vector3UnitZ, forward);
    }
    const vec3 right = normalize(side);
    const vec3 realUp = cross(forward, right);
    return quat_cast(mat3(right, realUp, forward));
}
} // namespace

float InverseLerp(float a, float b, float v)
{
    // An empty range has no position in it; 0 rather than inf or NaN.
    if (b == a)
    {
        return 0.0f;
    }
    return (v - a) / (b - a);
}

float InverseLerpClamped(float a, float b, float v)
{
    const float t = InverseLerp(a, b, v);
    if (t < 0.0f)
    {
        return 0.0f;
    }
    if (t > 1.0f)
    {
        return 1.0f;
    }
    return t;
}

float Sign(float x)
{
    return x >= 0.0f ? 1.0f : -1.0f;
}

float NormalizeAngle(float angle)
{
    float result = angle - 360.0f * std::floor(angle / 360.0f);
    if (result < 0.0f)
    {
        result += 360.0f;
    }
    // A tiny negative angle rounds up to exactly 360; the nearest angle inside
    // [0, 360) is then 0.
    if (result >= 360.0f)
    {
        result = 0.0f;
    }
    return result;
}

vec3 NormalizeAngles(vec3 angles)
{
    return vec3(NormalizeAngle(angles.x), NormalizeAngle(angles.y), NormalizeAngle(angles.z));
}

quat LookRotation(vec3 forward, vec3 up)
{
    return LookRotationOf(forward, up);
}

quat FromToRotation(vec3 from, vec3 to)
{
    float length = 0.0f;
    const quat q = UnnormalizedFromTo(from, to, length);
    if (length > 0.0f && std::isfinite(length))
    {
        return q / length;
    }

    // Either a vector is zero (or not finite), the two are exactly opposite, or
    // their lengths under- or overflow the products above. Directions decide.
    vec3 fromDirection;
    vec3 toDirection;
    if (!TryGetDirection(from, fromDirection) || !TryGetDirection(to, toDirection))
    {
        return s_IdentityQuaternion;
    }
    const quat unit = UnnormalizedFromTo(fromDirection, toDirection, length);
    if (length > 0.0f)
    {
        return unit / length;
    }
    return HalfTurnAboutPerpendicular(fromDirection);
}

quat Blend(quat a, quat b, float t)
{
    // The forward (+Z) and up (+Y) axes of both rotations, each in one of
    // four lanes: a's forward, a's up, b's forward, b's up. Lane by lane the
    // operations are those of glm's quaternion-vector product (two cross
    // products, then v + (uv w + uuv) 2), in the same order, so the axes are
    // the same to the bit as a * s_Vector3UnitZ and the others.
    const Float4 qx{a.x, a.x, b.x, b.x};
    const Float4 qy{a.y, a.y, b.y, b.y};
    const Float4 qz{a.z, a.z, b.z, b.z};
    const Float4 qw{a.w, a.w, b.w, b.w};
    const Float4 vx{0.0f, 0.0f, 0.0f, 0.0f};
    const Float4 vy{0.0f, 1.0f, 0.0f, 1.0f};
    const Float4 vz{1.0f, 0.0f, 1.0f, 0.0f};
    const Float4 uvx = qy * vz - vy * qz;
    const Float4 uvy = qz * vx - vz * qx;
    const Float4 uvz = qx * vy - vx * qy;
    const Float4 uuvx = qy * uvz - uvy * qz;
    const Float4 uuvy = qz * uvx - uvz * qx;
    const Float4 uuvz = qx * uvy - uvx * qy;
    const Float4 two{2.0f, 2.0f, 2.0f, 2.0f};
    const float s = 1.0f - t;
    // Each axis times its weight: (1 - t) for a's, t for b's.
    const Float4 weights{s, s, t, t};
    const Float4 x = (vx + ((uvx * qw) + uuvx) * two) * weights;
    const Float4 y = (vy + ((uvy * qw) + uuvy) * two) * weights;
    const Float4 z = (vz + ((uvz * qw) + uuvz) * two) * weights;

    const vec3 forwardSum(x[0] + x[2], y[0] + y[2], z[0] + z[2]);
    if (!(dot(forwardSum, forwardSum) > 0.0f))
    {
        // Opposite forwards cancel: no direction between them. The rotation
        // with the larger weight is the nearer answer.
        return t <= 0.5f ? a : b;
    }
    const vec3 forward = normalize(forwardSum);
    const vec3 up(x[1] + x[3], y[1] + y[3], z[1] + z[3]);
    return LookRotationOf(forward, up);
}

quat UnityEuler(float x, float y, float z)
{
    const float halfX = x * s_Deg2Rad * 0.5f;
    const float halfY = y * s_Deg2Rad * 0.5f;
    const float halfZ = z * s_Deg2Rad * 0.5f;
    const float cx = static_cast<float>(std::cos(static_cast<double>(halfX)));
    const float sx = static_cast<float>(std::sin(static_cast<double>(halfX)));
    const float cy = static_cast<float>(std::cos(static_cast<double>(halfY)));
    const float sy = static_cast<float>(std::sin(static_cast<double>(halfY)));
    const float cz = static_cast<float>(std::cos(static_cast<double>(halfZ)));
    const float sz = static_cast<float>(std::sin(static_cast<double>(halfZ)));
    // qY(y) * qX(x) * qZ(z): Unity's convention, Z first, then X, then Y.
    return quat(cx * cy * cz + sx * sy * sz,
                sx * cy * cz + cx * sy * sz,
                cx * sy * cz - sx * cy * sz,
                cx * cy * sz - sx * sy * cz);
}

quat UnityEuler(vec3 angles)
{
    return UnityEuler(angles.x, angles.y, angles.z);
}

vec3 ToUnityEuler(quat q)
{
    const float f = q.x * q.w - q.y * q.z;
    const float n = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    if (f > s_EulerPoleThreshold * n)
    {
        return vec3(90.0f, NormalizeAngle(2.0f * std::atan2(q.y, q.x) * s_Rad2Deg), 0.0f);
    }
    if (f < -s_EulerPoleThreshold * n)
    {
        return vec3(270.0f, NormalizeAngle(-2.0f * std::atan2(q.y, q.x) * s_Rad2Deg), 0.0f);
    }
    // For a unit quaternion |2f| <= 0.999 here; a longer one can pass the pole
    // test with |2f| > 1, where asin would give NaN.
    const float sinX = std::min(std::max(2.0f * f, -1.0f), 1.0f);
    const float x = std::asin(sinX);
    const float y = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    const float z = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
    return vec3(NormalizeAngle(x * s_Rad2Deg), NormalizeAngle(y * s_Rad2Deg), NormalizeAngle(z * s_Rad2Deg));
}

float Angle(quat q1, quat q2)
{
    return 2.0f * std::acos(std::min(std::fabs(dot(q1, q2)), 1.0f)) * s_Rad2Deg;
}

float LengthSqr(quat q)
{
    return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
}

bool HasNaN(quat q)
{
    return std::isnan(q.w) || std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z);
}

bool IsValid(quat q)
{
    return ::Math::IsFinite(q);
}

mat4 TRS(vec3 translation, quat rotation, vec3 scale)
{
    mat4 result = mat4_cast(rotation);
    result[0][0] *= scale.x;
    result[1][1] *= scale.y;
    result[2][2] *= scale.z;
    result[3] = vec4(translation, 1.0f);
    return result;
}

vec3 ToScale(const mat4& m)
{
    return vec3(length(vec3(m[0][0], m[1][0], m[2][0])),
                length(vec3(m[0][1], m[1][1], m[2][1])),
                length(vec3(m[0][2], m[1][2], m[2][2])));
}
} // namespace glm

namespace Math
{
float NormalizedValue::ToNormalized(float v) const noexcept
{
    // An empty range has no position in it; 0 rather than inf or NaN.
    if (m_Max == m_Min)
    {
        return 0.0f;
    }
    return (v - m_Min) / (m_Max - m_Min);
}

float NormalizedValue::ToActual(float n) const noexcept
{
    return m_Min + n * (m_Max - m_Min);
}

float NormalizedValue::ClampToRange(float v) const noexcept
{
    const float atLeastMin = v > m_Min ? v : m_Min;
    return atLeastMin < m_Max ? atLeastMin : m_Max;
}
} // namespace Math
