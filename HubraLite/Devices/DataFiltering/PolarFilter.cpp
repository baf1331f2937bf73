/*
 * Smooths positions and rotations by turning them into polar form, blending them with the last
 * output and turning the result back. The vector and quaternion overloads both end in the polar
 * overload, the one place that updates the stored output. That history is shared by all overloads,
 * so one filter should serve one stream of values, fed in order.
 */
#include "HubraLite/Devices/DataFiltering/PolarFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Lumar
{
namespace
{
constexpr float s_Epsilon = std::numeric_limits<float>::epsilon(); // 1.1920929e-7
constexpr float s_Pi = 3.1415927f;
// Below this weight the step of a value near or past the maximum distance
// is not reduced any further.
constexpr float s_MinimumDistanceWeight = 0.05f;
} // namespace

glm::vec3 PolarCoordinate::GetCartesian() const
{
    return ToCartesian(GetPolarVector());
}

void PolarCoordinate::SetCartesian(glm::vec3 const& cartesian)
{
    SetPolarVector(ToPolarVector(cartesian));
}

void PolarCoordinate::SetPolarVector(glm::vec3 const& polarVector)
{
    m_Radius = polarVector.x;
    m_PolarAngle = polarVector.y;
    m_ElevationAngle = polarVector.z;
}

float PolarCoordinate::Magnitude() const
{
    return std::sqrt(SqrMagnitude());
}

float PolarCoordinate::SqrMagnitude() const
{
    return m_Radius * m_Radius + m_PolarAngle * m_PolarAngle + m_ElevationAngle * m_ElevationAngle;
}

bool PolarCoordinate::IsFinite() const
{
    return std::isfinite(m_Radius) && std::isfinite(m_PolarAngle) && std::isfinite(m_ElevationAngle);
}

// The planar part is the length of the projection onto the x-z plane. Radius 2, polar angle 0 and
// elevation pi / 6 give about (1.732, 1, 0).
glm::vec3 PolarCoordinate::ToCartesian(glm::vec3 const& polarVector)
{
    const float radius = polarVector.x;
    const float polar = polarVector.y;
    const float elevation = polarVector.z;
    const float planar = radius * std::cos(elevation);
    return glm::vec3(planar * std::cos(polar), radius * std::sin(elevation), planar * std::sin(polar));
}

glm::vec3 PolarCoordinate::ToPolarVector(glm::vec3 cartesian)
{
    float x = cartesian.x;
    // Lifts a tiny x away from zero to keep the quotient z / x moderate: x = 1e-9 with z = 1
    // divides by 1.19e-7 and still yields nearly pi / 2. The lifted x also enters the radius.
    if (std::fabs(x) < s_Epsilon)
    {
        // Keeps the sign; an exact zero stays zero.
        x = x > 0.0f ? s_Epsilon : (x < 0.0f ? -s_Epsilon : 0.0f);
    }
    const float y = cartesian.y;
    const float z = cartesian.z;
    const float radius = std::sqrt(x * x + y * y + z * z);

    float polar = 0.0f;
    if (x != 0.0f)
    {
        // atan covers only the half with positive x, so the other half is reached by adding pi: x
        // = -1, z = 1 gives -pi / 4 + pi = 3 pi / 4.
        polar = std::atan(z / x);
        if (x < 0.0f)
        {
            polar += s_Pi;
        }
    }
    else if (z != 0.0f)
    {
        // On the y-z plane: atan(+-infinity).
        polar = std::atan(z / x);
    }
    // else: on the y axis (or at the origin) the polar angle is undefined; 0.

    float elevation = 0.0f;
    // The origin has no direction, and 0 / 0 would put a value that is not a number into the
    // elevation.
    if (radius > 0.0f)
    {
        // Rounding can make the quotient slightly larger than 1 in size, which asin does not
        // accept.
        elevation = std::asin(std::clamp(y / radius, -1.0f, 1.0f));
    }
    return glm::vec3(radius, polar, elevation);
}

PolarCoordinate PolarCoordinate::ToPolarCoordinate(glm::vec3 cartesian)
{
    return PolarCoordinate(ToPolarVector(cartesian));
}

// The weight is not clamped: t = 2 extrapolates to 2b - a.
PolarCoordinate PolarCoordinate::Lerp(PolarCoordinate const& a, PolarCoordinate const& b, float const& t)
{
    return a * (1.0f - t) + b * t;
}

PolarCoordinate operator+(PolarCoordinate const& a, PolarCoordinate const& b)
{
    return PolarCoordinate(a.GetRadius() + b.GetRadius(), a.GetPolarAngle() + b.GetPolarAngle(),
                           a.GetElevationAngle() + b.GetElevationAngle());
}

// Angles are subtracted as plain numbers without wrapping: 4.6 minus -1.5 is 6.1, although the two
// directions are only about 0.18 apart.
PolarCoordinate operator-(PolarCoordinate const& a, PolarCoordinate const& b)
{
    return PolarCoordinate(a.GetRadius() - b.GetRadius(), a.GetPolarAngle() - b.GetPolarAngle(),
                           a.GetElevationAngle() - b.GetElevationAngle());
}

PolarCoordinate operator-(PolarCoordinate const& a)
{
    return PolarCoordinate(-a.GetRadius(), -a.GetPolarAngle(), -a.GetElevationAngle());
}

PolarCoordinate operator*(PolarCoordinate const& a, float s)
{
    return PolarCoordinate(a.GetRadius() * s, a.GetPolarAngle() * s, a.GetElevationAngle() * s);
}

PolarCoordinate operator*(float s, PolarCoordinate const& a)
{
    return a * s;
}

PolarCoordinate operator/(PolarCoordinate const& a, float s)
{
    return PolarCoordinate(a.GetRadius() / s, a.GetPolarAngle() / s, a.GetElevationAngle() / s);
}

PolarCoordinate operator*=(PolarCoordinate const& a, float s)
{
    return a * s;
}

PolarFilter::PolarFilter(float const& maxDistance, float const& filterFactor)
    : m_MaxDistanceSquared(maxDistance * maxDistance), m_FilterFactor(filterFactor)
{
}

// The stored output starts at zero in all three components, so the first value is weighed as a
// step from there and may be damped like any other.
PolarCoordinate PolarFilter::Filter(PolarCoordinate value)
{
    if (!value.IsFinite())
    {
        return m_Previous;
    }
    const PolarCoordinate delta = value - m_Previous;
    // Falls with the square of the radius: with a maximum distance of 2, radius 1 gives (4 - 1) /
    // 4 = 0.75, while radius 2 gives 0 and is raised to the floor of 0.05.
    float distanceWeight = (m_MaxDistanceSquared - value.GetRadius() * value.GetRadius()) / m_MaxDistanceSquared;
    if (distanceWeight < s_MinimumDistanceWeight)
    {
        distanceWeight = s_MinimumDistanceWeight;
    }
    else
    {
        distanceWeight = std::min(1.0f, distanceWeight);
    }
    // With weight 0.75 and factor 10, a step of 0.1 in the radius alone gives t = 0.075, so the
    // output moves 7.5 percent of the way; a step of 0.5 gives 1.875 and passes whole.
    const float t = (delta.GetPolarAngle() * delta.GetPolarAngle() + delta.GetRadius() * delta.GetRadius() +
                     delta.GetElevationAngle() * delta.GetElevationAngle()) *
                    distanceWeight * m_FilterFactor;

    PolarCoordinate result;
    // The squares and the distance weight are not negative, so this needs a negative filter
    // factor; the output then holds still.
    if (t < 0.0f)
    {
        result = m_Previous;
    }
    else if (t > 1.0f)
    {
        result = value;
    }
    else if (t >= 0.0f)
    {
        result = value * t + m_Previous * (1.0f - t);
    }
    else
    {
        // The weight is not a number (a filter built with unusable
        // parameters): keep the previous output.
        result = m_Previous;
    }
    // A stored value that is not finite would spoil the delta of the following calls.
    if (!result.IsFinite())
    {
        return m_Previous;
    }
    m_Previous = result;
    return result;
}

glm::vec3 PolarFilter::Filter(glm::vec3 value)
{
    return Filter(PolarCoordinate::ToPolarCoordinate(value)).GetCartesian();
}

glm::quat PolarFilter::Filter(glm::quat value)
{
    const bool finite =
        std::isfinite(value.w) && std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
    if (!finite)
    {
        // Nothing to learn from: the previous output again.
        return FromRotationVector(m_Previous.GetCartesian());
    }
    // Division by w comes next; a half turn would give an infinite vector.
    if (value.w == 0.0f)
    {
        return value;
    }
    // This is the axis times the tangent of half the angle: a quarter turn about z, with w = z =
    // 0.7071, becomes (0, 0, 1). A quaternion and its negation give the same vector, so a sign
    // flip in the input causes no jump.
    const glm::vec3 rotationVector(value.x / value.w, value.y / value.w, value.z / value.w);
    const PolarCoordinate polar = PolarCoordinate::ToPolarCoordinate(rotationVector);
    if (!polar.IsFinite())
    {
        return value;
    }
    return FromRotationVector(Filter(polar).GetCartesian());
}

// Undoes the division by w: (0, 0, 1) gives n = 1.4142 and so w = z = 0.7071. The 1 under the root
// keeps n at 1 or above, so even a zero vector divides cleanly into the identity.
glm::quat PolarFilter::FromRotationVector(glm::vec3 const& c)
{
    // In double precision: the squares of a long rotation vector would
    // overflow a float.
    const double n = std::sqrt(static_cast<double>(c.x) * c.x + static_cast<double>(c.y) * c.y +
                               static_cast<double>(c.z) * c.z + 1.0);
    // Reached when a component is not finite; the identity stands in for a rotation that cannot be
    // formed.
    if (!(n > 0.0) || !std::isfinite(n))
    {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return glm::quat(static_cast<float>(1.0 / n), static_cast<float>(c.x / n), static_cast<float>(c.y / n),
                     static_cast<float>(c.z / n));
}
} // namespace Lumar
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
