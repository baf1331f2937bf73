/*
 * Turns unreliable or unnormalised quaternions into usable rotations, interpolates between
 * rotations and converts them to signed Euler angles. The normalisers each measure the quaternion
 * first and differ in which measurements they turn away before dividing. The Euler functions build
 * on one another: angles from glm::ToUnityEuler are made signed, then x and y are mixed by the
 * sine and cosine of z.
 */
#include "Math/QuaternionHelpers.h"

#include <algorithm>
#include <cmath>

#include "Math/Math.h"

namespace Math
{
namespace
{
// Above this cosine two rotations are blended linearly: the sine of the angle
// between them is too small to divide by.
constexpr float s_LinearBlendCosine = 0.9999999f;

// sqrt(w² + x² + y² + z²), summed in that order.
float Length(const glm::quat& q) noexcept
{
    return std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
}

glm::quat Divide(const glm::quat& q, float length) noexcept
{
    return glm::quat(q.w / length, q.x / length, q.y / length, q.z / length);
}
} // namespace

bool IsFinite(const glm::vec3& v) noexcept
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFinite(const glm::quat& q) noexcept
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

glm::quat NormalizeOrIdentity(const glm::quat& q, float minLength) noexcept
{
    const float length = Length(q);
    if (!(length > minLength) || !std::isfinite(length))
    {
        return glm::s_IdentityQuaternion;
    }
    return Divide(q, length);
}

glm::quat NormalizeNonZeroOrIdentity(const glm::quat& q) noexcept
{
    const float length = Length(q);
    // Written as a negation so that a NaN length, which fails every ordering comparison, also
    // gives the identity.
    if (!(length > 0.0f))
    {
        return glm::s_IdentityQuaternion;
    }
    return Divide(q, length);
}

glm::quat NormalizeScaledOrIdentity(const glm::quat& q) noexcept
{
    const float largest = std::max(std::max(std::fabs(q.w), std::fabs(q.x)), std::max(std::fabs(q.y), std::fabs(q.z)));
    if (!(largest > 0.0f) || !std::isfinite(largest))
    {
        return glm::s_IdentityQuaternion;
    }
    // The largest component now has magnitude 1, so the squares cannot overflow: (0, 3e30, 4e30,
    // 0) becomes (0, 0.75, 1, 0), of length 1.25.
    const glm::quat scaled(q.w / largest, q.x / largest, q.y / largest, q.z / largest);
    return Divide(scaled, glm::length(scaled));
}

glm::quat SlerpShortest(const glm::quat& from, glm::quat to, float t) noexcept
{
    float cosine = glm::dot(from, to);
    if (cosine < 0.0f)
    {
        // q and -q are the same rotation, so the flip changes only the path taken.
        to = -to;
        cosine = -cosine;
    }
    if (cosine > s_LinearBlendCosine)
    {
        return glm::quat((1.0f - t) * from.w + t * to.w, (1.0f - t) * from.x + t * to.x,
                         (1.0f - t) * from.y + t * to.y, (1.0f - t) * from.z + t * to.z);
    }
    const float angle = std::acos(std::min(cosine, 1.0f));
    const float sine = std::sin(angle);
    // For perpendicular inputs at t = 0.5, both weights are sin 45 / sin 90, about 0.707.
    const float a = std::sin((1.0f - t) * angle) / sine;
    const float b = std::sin(t * angle) / sine;
    return glm::quat(a * from.w + b * to.w, a * from.x + b * to.x, a * from.y + b * to.y, a * from.z + b * to.z);
}

float SignedAngle(float degrees) noexcept
{
    // 270 becomes -90, while exactly 180 stays 180.
    return degrees > 180.0f ? degrees - 360.0f : degrees;
}

glm::vec3 SignedUnityEuler(const glm::quat& q) noexcept
{
    const glm::vec3 euler = glm::ToUnityEuler(q);
    return glm::vec3(SignedAngle(euler.x), SignedAngle(euler.y), SignedAngle(euler.z));
}

glm::vec3 SplitQuatIntoEuler(const glm::quat& q) noexcept
{
    // The sums below need signed angles: 350 and -10 are the same turn but would give different
    // results.
    const glm::vec3 e = SignedUnityEuler(q);
    const float c = std::cos(e.z * glm::s_Deg2Rad);
    const float s = std::sin(e.z * glm::s_Deg2Rad);
    return glm::vec3(c * e.x - s * e.y, -s * e.x + c * e.y, e.z);
}
} // namespace Math
