#include "HubraLite/Definitions/Calibration/Veldra/FingerCurveFitting.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
namespace Internal
{
namespace
{
constexpr float s_Pi = 3.14159265358979f;
constexpr float s_BlendFullAngle = 90.0f;
constexpr float s_BlendFadeAngle = 75.0f;
constexpr float s_OutlierFraction = 100.0f;

// The unit vector along v, or the zero vector when v has no length, so that
// degenerate geometry gives finite numbers.
glm::vec3 SafeNormalize(const glm::vec3& v)
{
    const float length = glm::length(v);
    if (!(length > 0.0f))
    {
        return glm::s_Vector3Zero;
    }
    return v / length;
}

// θ about a plane, with the plane's side axis n × Y computed once.
class PlaneAngle
{
public:
    PlaneAngle(const glm::vec3& center, const glm::vec3& normal)
        : m_Center(center), m_Normal(normal), m_Side(SafeNormalize(glm::cross(normal, glm::s_Vector3UnitY)))
    {
    }

    float operator()(const glm::vec3& position) const
    {
        const glm::vec3 direction = SafeNormalize(glm::ProjectOnPlane(position - m_Center, m_Normal));
        float angle = glm::Angle(glm::s_Vector3UnitY, direction);
        if (glm::dot(direction, m_Side) <= 0.0f)
        {
            angle = 360.0f - angle;
        }
        return angle;
    }

private:
    glm::vec3 m_Center;
    glm::vec3 m_Normal;
    glm::vec3 m_Side;
};

std::vector<float> Angles(const std::vector<Transform>& transforms, const PlaneAngle& angleOf)
{
    std::vector<float> angles;
    angles.reserve(transforms.size());
    for (const Transform& t : transforms)
    {
        angles.push_back(angleOf(t.GetPosition()));
    }
    return angles;
}

// Sorts the transforms by θ; the angles come back in the new order.
std::vector<float> SortByAngle(std::vector<Transform>& transforms, const PlaneAngle& angleOf)
{
    const std::vector<float> angles = Angles(transforms, angleOf);
    std::vector<size_t> order(transforms.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&angles](size_t a, size_t b) { return angles[a] < angles[b]; });
    std::vector<Transform> sorted;
    sorted.reserve(transforms.size());
    std::vector<float> sortedAngles;
    sortedAngles.reserve(transforms.size());
    for (size_t index : order)
    {
        sorted.push_back(transforms[index]);
        sortedAngles.push_back(angles[index]);
    }
    transforms = std::move(sorted);
    return sortedAngles;
}

// The outer curve with its angles (ascending).
struct OuterCurve
{
    const std::vector<Transform>& points;
    std::vector<float> angles;
};

glm::vec3 PointAtAngle(const glm::vec3& position, float angle, const OuterCurve& outer)
{
    const std::vector<Transform>& points = outer.points;
    if (points.empty())
    {
        return position;
    }
    if (points.size() == 1)
    {
        return points[0].GetPosition();
    }
    // The first point with a larger angle.
    const size_t j = static_cast<size_t>(
        std::upper_bound(outer.angles.begin(), outer.angles.end(), angle) - outer.angles.begin());
    size_t first = 0;
    if (j == 0)
    {
        first = 0;
    }
    else if (j == points.size())
    {
        first = points.size() - 2;
    }
    else
    {
        first = j - 1;
    }
    const glm::vec3 a = points[first].GetPosition();
    const glm::vec3 b = points[first + 1].GetPosition();
    const float span = outer.angles[first + 1] - outer.angles[first];
    if (!(span != 0.0f))
    {
        // Both ends at one angle: no direction to interpolate in.
        return glm::distance(position, a) <= glm::distance(position, b) ? a : b;
    }
    const float x = (angle - outer.angles[first]) / span;
    return x * b + (1.0f - x) * a;
}

float InPlaneRadius(const glm::vec3& position, const glm::vec3& center, const glm::vec3& normal)
{
    return glm::length(glm::ProjectOnPlane(position - center, normal));
}

bool IsOutlier(const glm::vec3& position, float angle, const OuterCurve& outer, float maxDistance,
               const glm::vec3& center, const glm::vec3& normal)
{
    const glm::vec3 onCurve = PointAtAngle(position, angle, outer);
    const float r1 = InPlaneRadius(position, center, normal);
    const float r2 = InPlaneRadius(onCurve, center, normal);
    return std::fabs(r1 - r2) > maxDistance;
}

Transform PositionOnly(const glm::vec3& position)
{
    return Transform(position, glm::s_IdentityQuaternion, glm::s_Vector3Ones);
}
} // namespace

float InOutSine(float x)
{
    return (1.0f - std::cos(s_Pi * x)) / 2.0f;
}

glm::vec3 PlacePointOnPlane(const glm::vec3& point, const glm::vec3& planePoint, const glm::vec3& normal)
{
    return planePoint + glm::ProjectOnPlane(point - planePoint, normal);
}

void CalculatePlane(const std::vector<Transform>& transforms, glm::vec3& center, glm::vec3& normal)
{
    center = glm::s_Vector3Zero;
    normal = glm::s_Vector3Zero;
    if (transforms.empty())
    {
        return;
    }
    for (const Transform& t : transforms)
    {
        center += t.GetPosition();
    }
    const float count = static_cast<float>(transforms.size());
    center /= count;
    for (const Transform& t : transforms)
    {
        const glm::vec3 direction = SafeNormalize(t.GetPosition() - center);
        glm::vec3 v = glm::cross(direction, glm::s_Vector3UnitY);
        if (v.x < 0.0f)
        {
            v = -v;
        }
        normal += v;
    }
    normal /= count;
}

float CalculateAngleInPlane(const Transform& transform, const glm::vec3& center, const glm::vec3& normal)
{
    return PlaneAngle(center, normal)(transform.GetPosition());
}

bool AngleCompare(const Transform& a, const Transform& b, const glm::vec3& center, const glm::vec3& normal)
{
    const PlaneAngle angleOf(center, normal);
    return angleOf(a.GetPosition()) < angleOf(b.GetPosition());
}

void OrderTransformsOnCurve(std::vector<Transform>& transforms, const glm::vec3& center, const glm::vec3& normal)
{
    SortByAngle(transforms, PlaneAngle(center, normal));
}

void FilterOutDuplicateTransforms(std::vector<Transform>& transforms)
{
    std::vector<Transform> kept;
    kept.reserve(transforms.size());
    for (const Transform& candidate : transforms)
    {
        const glm::vec3 position = candidate.GetPosition();
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&position](const Transform& k) {
            return glm::ApproxEqual(k.GetPosition(), position, s_DuplicateDistance);
        });
        if (!duplicate)
        {
            kept.push_back(candidate);
        }
    }
    transforms = std::move(kept);
}

void FilterOutBiggestPossibleCurve(std::vector<Transform>& transforms, const glm::vec3& center,
                                   const glm::vec3& normal)
{
    if (transforms.size() < 3)
    {
        return;
    }
    std::vector<Transform> kept;
    kept.reserve(transforms.size());
    kept.push_back(transforms.front());
    for (size_t i = 1; i + 1 < transforms.size(); ++i)
    {
        const glm::vec3 a = PlacePointOnPlane(kept.back().GetPosition(), center, normal);
        const glm::vec3 b = PlacePointOnPlane(transforms[i].GetPosition(), center, normal);
        const glm::vec3 e = PlacePointOnPlane(transforms[i + 1].GetPosition(), center, normal);
        const glm::vec3 direction = SafeNormalize(e - a);
        const glm::vec3 outward = SafeNormalize(glm::cross(direction, normal));
        if (glm::dot(b - (a + e) / 2.0f, outward) >= 0.0f)
        {
            kept.push_back(transforms[i]);
        }
    }
    kept.push_back(transforms.back());
    transforms = std::move(kept);
}

glm::vec3 FindClosestPointOnOuterCurve(const Transform& transform, const std::vector<Transform>& outerCurve,
                                       const glm::vec3& center, const glm::vec3& normal)
{
    const PlaneAngle angleOf(center, normal);
    const OuterCurve outer{outerCurve, Angles(outerCurve, angleOf)};
    return PointAtAngle(transform.GetPosition(), angleOf(transform.GetPosition()), outer);
}

std::vector<Transform> GetTransformsInSegment(const std::vector<Transform>& transforms, const float& segment,
                                              const float& segmentSize, const glm::vec3& center,
                                              const glm::vec3& normal)
{
    const PlaneAngle angleOf(center, normal);
    const float low = segment * segmentSize;
    const float high = (segment + 1.0f) * segmentSize;
    std::vector<Transform> result;
    for (const Transform& t : transforms)
    {
        const float angle = angleOf(t.GetPosition());
        if (angle < low)
        {
            continue;
        }
        if (angle > high)
        {
            break;
        }
        result.push_back(t);
    }
    return result;
}

void FilterOutOutliers(std::vector<Transform>& transforms, const std::vector<Transform>& outerCurve,
                       const float& maxDistance, const glm::vec3& center, const glm::vec3& normal)
{
    const PlaneAngle angleOf(center, normal);
    const OuterCurve outer{outerCurve, Angles(outerCurve, angleOf)};
    transforms.erase(std::remove_if(transforms.begin(), transforms.end(),
                                    [&](const Transform& t) {
                                        return IsOutlier(t.GetPosition(), angleOf(t.GetPosition()), outer,
                                                         maxDistance, center, normal);
                                    }),
                     transforms.end());
}

std::vector<Transform> CalculateSmoothCurve(const std::vector<Transform>& transforms,
                                            const std::vector<Transform>& outerCurve, const bool& snapToOuterCurve,
                                            const float& maxDistance, const glm::vec3& center,
                                            const glm::vec3& normal)
{
    const PlaneAngle angleOf(center, normal);
    const OuterCurve outer{outerCurve, Angles(outerCurve, angleOf)};

    std::vector<Transform> work = transforms;
    FilterOutDuplicateTransforms(work);
    const std::vector<float> angles = SortByAngle(work, angleOf);

    // Whether a sample is an outlier does not depend on the window it is
    // seen in, so it is decided once per sample.
    std::vector<char> outlier(work.size());
    for (size_t i = 0; i < work.size(); ++i)
    {
        outlier[i] = IsOutlier(work[i].GetPosition(), angles[i], outer, maxDistance, center, normal) ? 1 : 0;
    }

    std::vector<Transform> smooth;
    smooth.reserve(s_SmoothingWindows);
    for (int k = 0; k < s_SmoothingWindows; ++k)
    {
        const float segment = static_cast<float>(k) / s_SmoothingWindowSize;
        const float low = segment * s_SmoothingWindowSize;
        const float high = (segment + 1.0f) * s_SmoothingWindowSize;
        const size_t begin =
            static_cast<size_t>(std::lower_bound(angles.begin(), angles.end(), low) - angles.begin());
        glm::vec3 sum = glm::s_Vector3Zero;
        size_t count = 0;
        for (size_t i = begin; i < work.size() && !(angles[i] > high); ++i)
        {
            if (outlier[i] == 0)
            {
                sum += work[i].GetPosition();
                ++count;
            }
        }
        if (count == 0)
        {
            continue;
        }
        glm::vec3 mean = sum / static_cast<float>(count);
        if (snapToOuterCurve)
        {
            const glm::vec3 direction = SafeNormalize(mean - center);
            const float r1 = InPlaneRadius(mean, center, normal);
            const glm::vec3 onCurve = PointAtAngle(mean, angleOf(mean), outer);
            const float r2 = InPlaneRadius(onCurve, center, normal);
            mean = mean + direction * (r2 - r1);
        }
        smooth.push_back(PositionOnly(mean));
    }
    return smooth;
}

void CleanAndLerpSmoothCurveToStartPosition(std::vector<Transform>& curve, const Transform& start,
                                            const glm::vec3& knuckle, const glm::vec3& normal)
{
    const glm::vec3 startPosition = start.GetPosition();
    curve.erase(std::remove_if(curve.begin(), curve.end(),
                               [&startPosition](const Transform& t) { return t.GetPosition().y > startPosition.y; }),
                curve.end());
    curve.insert(curve.begin(), start);

    const float length = glm::distance(knuckle, startPosition);
    const glm::vec3 horizontal =
        SafeNormalize(glm::vec3(startPosition.x - knuckle.x, 0.0f, startPosition.z - knuckle.z));
    const glm::vec3 side = glm::cross(glm::s_Vector3UnitY, horizontal);
    const PlaneAngle angleOf(knuckle, normal);

    for (Transform& element : curve)
    {
        const glm::vec3 position = element.GetPosition();
        const float ratio = (angleOf(position) - s_BlendFullAngle) / s_BlendFadeAngle;
        float weight = 1.0f;
        if (ratio >= 1.0f)
        {
            continue;
        }
        if (!(ratio < 0.0f))
        {
            weight = 1.0f - ratio;
        }
        const glm::vec3 onPlane = startPosition + glm::ProjectOnPlane(position - startPosition, side);
        const glm::vec3 fromKnuckle = onPlane - knuckle;
        const glm::vec3 atLength = onPlane + SafeNormalize(fromKnuckle) * (length - glm::length(fromKnuckle));
        const float blend = InOutSine(weight);
        element.SetPosition(blend * atLength + (1.0f - blend) * position);
    }
}

std::vector<glm::vec3> MinimizeSmoothCurve(const std::vector<Transform>& curve, const int& pointCount)
{
    std::vector<glm::vec3> result;
    if (curve.empty() || pointCount < 1)
    {
        return result;
    }
    float total = 0.0f;
    for (size_t i = 1; i < curve.size(); ++i)
    {
        total += glm::distance(curve[i - 1].GetPosition(), curve[i].GetPosition());
    }
    const float step = pointCount > 1 ? total / static_cast<float>(pointCount - 1) : 0.0f;

    result.reserve(static_cast<size_t>(pointCount));
    result.push_back(curve[0].GetPosition());
    glm::vec3 from = curve[0].GetPosition();
    size_t next = 1;
    float walked = 0.0f;
    while (result.size() < static_cast<size_t>(pointCount) && next < curve.size())
    {
        const glm::vec3 to = curve[next].GetPosition();
        const float segment = glm::distance(from, to);
        // A segment without length never carries the walk past the step, so
        // the division below always has a positive divisor.
        if (walked + segment > step && segment > 0.0f)
        {
            const float v = 1.0f - (walked + segment - step) / segment;
            const glm::vec3 point = v * to + (1.0f - v) * from;
            result.push_back(point);
            from = point;
            walked = 0.0f;
        }
        else
        {
            walked += segment;
            from = to;
            ++next;
        }
    }
    return result;
}

std::vector<glm::vec3> CreateFingerCurve(const Transform& palmSensor, const std::vector<Transform>& samples,
                                         const glm::vec3& knuckle)
{
    std::vector<Transform> outer = samples;
    FilterOutDuplicateTransforms(outer);

    glm::vec3 center;
    glm::vec3 normal;
    CalculatePlane(samples, center, normal);

    OrderTransformsOnCurve(outer, center, normal);
    while (outer.size() > s_OuterCurveMaxPoints)
    {
        const size_t before = outer.size();
        FilterOutBiggestPossibleCurve(outer, center, normal);
        if (outer.size() == before)
        {
            break;
        }
    }

    const float maxDistance = glm::distance(knuckle, palmSensor.GetPosition()) / s_OutlierFraction;

    std::vector<Transform> smooth = samples;
    for (int pass = 0; pass < s_SmoothingPasses; ++pass)
    {
        smooth = CalculateSmoothCurve(smooth, outer, pass <= 2, maxDistance, center, normal);
    }

    CleanAndLerpSmoothCurveToStartPosition(smooth, palmSensor, knuckle, normal);
    return MinimizeSmoothCurve(smooth, s_CurvePointCount);
}

bool CalculateFingerCurves(const std::array<Transform, 4>& palmSensors,
                           const std::array<glm::vec3, 4>& knuckles,
                           const std::array<std::vector<Transform>, 4>& fingerMotion,
                           std::array<FingerCurve*, 4>& curves)
{
    curves.fill(nullptr);
    for (size_t i = 0; i < curves.size(); ++i)
    {
        std::vector<glm::vec3> points = CreateFingerCurve(palmSensors[i], fingerMotion[i], knuckles[i]);
        if (points.size() < s_MinCurvePoints)
        {
            KalvoSDK::Log::Error("CalculateFingerCurves", "Calibration went wrong, curve does not have points");
            return false;
        }
        const glm::vec3 center = glm::Average(points);
        FingerCurve* curve = new FingerCurve(center, std::move(points), {});
        curve->CalculateNormalsFromPoints();
        curves[i] = curve;
    }
    return true;
}
} // namespace Internal
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
