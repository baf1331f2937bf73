// Fingertip curve fitting of the Veldra hand target: how far a finger is
// bent, the plane it bends in and the matching point of its calibrated curve,
// from one fingertip position in the profile's hand frame.
#include <algorithm>
#include <cmath>

#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraFingerCurveFit.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraGeometry.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace
{
using Processing::VeldraGeometry::SafeNormalize;

constexpr glm::vec3 s_Up{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 s_Right{1.0f, 0.0f, 0.0f};
constexpr glm::vec3 s_Forward{0.0f, 0.0f, 1.0f};

// (value - lower) / (upper - lower) where that is a number; otherwise 1 when
// the value lies beyond the (empty) range and 0 when it does not.
float Fraction(float value, float lower, float upper)
{
    const float fraction = (value - lower) / (upper - lower);
    if (std::isfinite(fraction))
    {
        return fraction;
    }
    return value > lower ? 1.0f : 0.0f;
}

// The curve point at the target angle: the first point whose angle exceeds
// the target's closes the segment it lies in (the last segment when none
// does), and the point and normal are interpolated along it. angleOf(i)
// gives the angle of point i; the curve has at least two points.
template <typename AngleOf>
void FindOnCurve(const std::vector<glm::vec3>& points, const std::vector<glm::vec3>& normals, float target,
                 const AngleOf& angleOf, glm::vec3& curvePoint, glm::vec3& curveNormal)
{
    const size_t last = points.size() - 1;
    size_t lo = last - 1;
    float loAngle = 0.0f;
    float hiAngle = 0.0f;
    float previousAngle = 0.0f;
    bool found = false;
    for (size_t i = 0; i <= last; ++i)
    {
        const float angle = angleOf(i);
        if (angle > target)
        {
            if (i == 0)
            {
                lo = 0;
                loAngle = angle;
                hiAngle = angleOf(1);
            }
            else
            {
                lo = i - 1;
                loAngle = previousAngle;
                hiAngle = angle;
            }
            found = true;
            break;
        }
        if (i == last)
        {
            loAngle = previousAngle;
            hiAngle = angle;
        }
        previousAngle = angle;
    }
    if (!found)
    {
        lo = last - 1;
    }
    const size_t hi = lo + 1;
    // Points at the same angle leave no span to interpolate over: the
    // segment's first point stands for both.
    float t = (target - loAngle) / (hiAngle - loAngle);
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    curvePoint = points[lo] * (1.0f - t) + points[hi] * t;
    if (normals.size() > hi)
    {
        curveNormal = normals[lo] * (1.0f - t) + normals[hi] * t;
    }
}
} // namespace

namespace Processing
{
FingerCurveFit::FingerCurveFit(const Definitions::Calibration::Veldra::FingerProfile* finger) : m_Finger(finger)
{
    const glm::vec3 mcp = finger->GetMcpPosition();
    const Definitions::Calibration::Veldra::FingerCurve* curve = finger->GetFingerCurvePtr();
    const std::vector<glm::vec3>* points = curve != nullptr ? &curve->GetPoints() : nullptr;
    if (points == nullptr || points->size() < 2)
    {
        return;
    }
    const glm::vec3 first = points->front();
    const glm::vec3 fitted = SafeNormalize(glm::cross(first - mcp, first - (*points)[1]));
    // Three points on one line give no plane: the default plane stays.
    if (glm::dot(fitted, fitted) > 0.0f)
    {
        m_Normal = glm::dot(fitted, s_Right) < 0.0f ? -fitted : fitted;
    }
    m_PointAngles.reserve(points->size());
    for (const glm::vec3& point : *points)
    {
        m_PointAngles.push_back(VeldraHandTargetData::CalculateAngleInCurve(curve, point, m_Normal, mcp));
    }
}

void FingerCurveFit::Fit(const glm::vec3& tip, glm::vec3& bendAxis, glm::vec3& planeNormal, glm::vec3& knuckle,
                         glm::vec3& curveTarget, float& bend) const
{
    const glm::vec3 mcp = m_Finger->GetMcpPosition();
    const glm::vec2 range = m_Finger->GetRange();
    const Definitions::Calibration::Veldra::FingerCurve* curve = m_Finger->GetFingerCurvePtr();
    const std::vector<glm::vec3>* points = curve != nullptr ? &curve->GetPoints() : nullptr;
    const glm::vec3 first = points != nullptr && !points->empty() ? points->front() : mcp;
    const glm::vec3 normal = m_Normal;

    const float distance = glm::length(tip - mcp);
    const float t = Fraction(distance, range.x, range.y);

    // The curve point the tip's angle falls on.
    glm::vec3 closest = mcp;
    glm::vec3 closestNormal = s_Right;
    if (points != nullptr && !points->empty())
    {
        closest = points->front();
        if (points->size() >= 2)
        {
            const float target = VeldraHandTargetData::CalculateAngleInCurve(curve, tip, normal, mcp);
            FindOnCurve(
                *points, curve->GetNormals(), target, [this](size_t i) { return m_PointAngles[i]; }, closest,
                closestNormal);
        }
    }

    const float angle = VeldraHandTargetData::CalculateAngleBasedOnKnuckle(tip, mcp, normal);
    const float swing = angle < 90.0f ? 0.0f : std::clamp((angle - 90.0f) / 40.0f, 0.0f, 1.0f);
    const float reach = std::clamp(4.0f * t - 1.0f, 0.0f, 1.0f);
    const float weight = 0.75f * (1.0f - swing * swing * swing) * reach;

    const float stretched = range.y * (1.0f - weight) + glm::length(mcp - closest) * weight;
    bend = 1.0f - std::clamp(Fraction(distance, range.x, stretched), 0.0f, 1.0f);

    planeNormal = closestNormal * weight + normal * (1.0f - weight);
    curveTarget = first * (1.0f - weight) + closest * weight;
    glm::vec3 axis = SafeNormalize(glm::cross(s_Up, planeNormal));
    if (glm::dot(axis, s_Forward) < 0.0f)
    {
        axis = -axis;
    }
    bendAxis = axis;
    knuckle = mcp;
}
} // namespace Processing

float VeldraHandTargetData::CalculateAngleInCurve(const FingerCurve* /*curve*/, const glm::vec3& point,
                                                  const glm::vec3& normal, const glm::vec3& center)
{
    const glm::vec3 direction = SafeNormalize(glm::ProjectOnPlane(point - center, normal));
    const float angle = glm::Angle(s_Up, direction);
    const glm::vec3 side = SafeNormalize(glm::cross(normal, s_Up));
    return glm::dot(direction, side) > 0.0f ? angle : 360.0f - angle;
}

float VeldraHandTargetData::CalculateAngleBasedOnKnuckle(const glm::vec3& point, const glm::vec3& knuckle,
                                                         const glm::vec3& normal)
{
    return CalculateAngleInCurve(nullptr, point, normal, knuckle) - 90.0f;
}

void VeldraHandTargetData::FindClosestPointOnCurve(const FingerCurve* curve, const glm::vec3& point,
                                                   const glm::vec3& center, const glm::vec3& normal,
                                                   glm::vec3& curvePoint, glm::vec3& curveNormal)
{
    curveNormal = s_Right;
    if (curve == nullptr || curve->GetPoints().empty())
    {
        curvePoint = center;
        return;
    }
    const std::vector<glm::vec3>& points = curve->GetPoints();
    curvePoint = points.front();
    if (points.size() < 2)
    {
        return;
    }
    const float target = CalculateAngleInCurve(curve, point, normal, center);
    FindOnCurve(
        points, curve->GetNormals(), target,
        [&](size_t i) { return CalculateAngleInCurve(curve, points[i], normal, center); }, curvePoint,
        curveNormal);
}

void VeldraHandTargetData::GetFingerData(const FingerProfile* finger, const glm::vec3& tip, glm::vec3& bendAxis,
                                         glm::vec3& planeNormal, glm::vec3& knuckle, glm::vec3& curveTarget,
                                         float& bend)
{
    Processing::FingerCurveFit(finger).Fit(tip, bendAxis, planeNormal, knuckle, curveTarget, bend);
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
