#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Lumar
{
// A point in spherical form: radius, polar angle and elevation angle
// (radians). Cartesian meaning: x = r cos(e) cos(p), y = r sin(e),
// z = r cos(e) sin(p); the elevation rises from the x-z plane towards +y, the
// polar angle turns in the x-z plane from +x towards +z and lies within
// [-pi/2, 3pi/2).
//
// The conversion from Cartesian form never gives a value that is not a
// number for finite input: a point on the y axis gets the polar angle 0, the
// origin the elevation 0 as well.
//
// Plain value: no shared state, no lock.
class PolarCoordinate
{
public:
    PolarCoordinate() = default;
    PolarCoordinate(float radius, float polarAngle, float elevationAngle)
        : m_Radius(radius), m_PolarAngle(polarAngle), m_ElevationAngle(elevationAngle)
    {
    }
    // The components taken as (radius, polar, elevation), not converted.
    explicit PolarCoordinate(glm::vec3 polarVector) : PolarCoordinate(polarVector.x, polarVector.y, polarVector.z) {}

    glm::vec3 GetCartesian() const;
    void SetCartesian(glm::vec3 const& cartesian);
    glm::vec3 GetPolarVector() const { return glm::vec3(m_Radius, m_PolarAngle, m_ElevationAngle); }
    void SetPolarVector(glm::vec3 const& polarVector);

    float GetRadius() const { return m_Radius; }
    void SetRadius(float const& radius) { m_Radius = radius; }
    float GetPolarAngle() const { return m_PolarAngle; }
    void SetPolarAngle(float const& angle) { m_PolarAngle = angle; }
    float GetElevationAngle() const { return m_ElevationAngle; }
    void SetElevationAngle(float const& angle) { m_ElevationAngle = angle; }

    // The three values taken as a plain vector.
    float Magnitude() const;
    float SqrMagnitude() const;
    // All three values finite.
    bool IsFinite() const;

    // (radius, polar, elevation) read from a vector and returned in Cartesian
    // form.
    static glm::vec3 ToCartesian(glm::vec3 const& polarVector);
    // A Cartesian vector returned as (radius, polar, elevation).
    static glm::vec3 ToPolarVector(glm::vec3 cartesian);
    static PolarCoordinate ToPolarCoordinate(glm::vec3 cartesian);
    // a (1 - t) + b t, component by component.
    static PolarCoordinate Lerp(PolarCoordinate const& a, PolarCoordinate const& b, float const& t);
    static PolarCoordinate Zero() { return PolarCoordinate(); }

private:
    float m_Radius = 0.0f;
    float m_PolarAngle = 0.0f;
    float m_ElevationAngle = 0.0f;
};

PolarCoordinate operator+(PolarCoordinate const& a, PolarCoordinate const& b);
PolarCoordinate operator-(PolarCoordinate const& a, PolarCoordinate const& b);
PolarCoordinate operator-(PolarCoordinate const& a);
PolarCoordinate operator*(PolarCoordinate const& a, float s);
PolarCoordinate operator*(float s, PolarCoordinate const& a);
PolarCoordinate operator/(PolarCoordinate const& a, float s);
// The scaled coordinate as a new value; the operand does not change.
PolarCoordinate operator*=(PolarCoordinate const& a, float s);

// An adaptive low-pass filter on spherical coordinates. Each value is blended
// with the previous output by a weight that grows with the square of the step
// (radius and both angles taken as plain numbers), so small jitter is damped
// strongly while large moves pass at once; near and beyond the maximum
// distance the weight is reduced to its floor.
//
// Never produces or stores a value that is not finite: a value that is not
// finite (in polar form, or a rotation with a component that is not) is
// refused and the previous output is returned again, and a rotation with
// w = 0 (a half turn, which has no rotation vector) or one whose rotation
// vector does not fit a float is passed through unchanged without touching
// the filter.
//
// Threads: owned by one sensor filter and used on the device service thread
// only; no lock.
class PolarFilter
{
public:
    PolarFilter(float const& maxDistance, float const& filterFactor);

    PolarCoordinate Filter(PolarCoordinate value);
    // A Cartesian value, filtered in polar form.
    glm::vec3 Filter(glm::vec3 value);
    // A rotation, filtered through its rotation vector (x, y, z) / w. The
    // result has a positive w.
    glm::quat Filter(glm::quat value);
    // Kept for the sensor filter's mirroring; changes nothing.
    void InvertFilter() {}

    PolarCoordinate GetPrevious() const { return m_Previous; }

private:
    // The rotation (1, c) / |(1, c)|.
    static glm::quat FromRotationVector(glm::vec3 const& rotationVector);

    PolarCoordinate m_Previous;
    float m_MaxDistanceSquared;
    float m_FilterFactor;
};
} // namespace Lumar
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
