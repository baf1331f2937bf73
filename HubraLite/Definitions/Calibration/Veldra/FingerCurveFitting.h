#pragma once

#include <array>
#include <vector>

#include <glm/glm.hpp>

#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Transform.h"

// Fitting of a Veldra finger curve: the noisy cloud of fingertip samples of
// the finger motion capture becomes a clean path of at most 50 points that
// starts at the fingertip of the flat hand and follows the outer boundary of
// the finger's sweep in the finger's plane. All inputs are in the hand frame
// with the coil-to-tip offset applied; only sample positions matter.
//
// Angles θ are measured in the finger plane (centre c, normal n) from the up
// axis (0, 1, 0) towards n × (0, 1, 0), in degrees from 0 to 360.
//
// Pure functions of their arguments: no state, no locks; any thread.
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
inline constexpr float s_DuplicateDistance = 1.1920929e-7f;
inline constexpr size_t s_OuterCurveMaxPoints = 39;
inline constexpr int s_SmoothingWindows = 360;
inline constexpr float s_SmoothingWindowSize = 30.0f;
inline constexpr int s_SmoothingPasses = 4;
inline constexpr int s_CurvePointCount = 50;
inline constexpr size_t s_MinCurvePoints = 5;

// Fits all four fingers; new curves owned by the caller. On a finger whose
// path keeps fewer than 5 points: one error line and false; the curves of
// earlier fingers stay in the array for the caller to delete.
bool CalculateFingerCurves(const std::array<Transform, 4>& palmSensors,
                           const std::array<glm::vec3, 4>& knuckles,
                           const std::array<std::vector<Transform>, 4>& fingerMotion,
                           std::array<FingerCurve*, 4>& curves);

// The resampled path of one finger, starting at the flat-hand fingertip.
std::vector<glm::vec3> CreateFingerCurve(const Transform& palmSensor,
                                         const std::vector<Transform>& samples,
                                         const glm::vec3& knuckle);

// The finger plane: the mean position, and the mean of the cross products of
// the unit directions from it with (0, 1, 0), each turned to +x (not
// normalised).
void CalculatePlane(const std::vector<Transform>& transforms, glm::vec3& center, glm::vec3& normal);
float CalculateAngleInPlane(const Transform& transform, const glm::vec3& center, const glm::vec3& normal);
bool AngleCompare(const Transform& a, const Transform& b, const glm::vec3& center, const glm::vec3& normal);
// Sorts by θ, ascending.
void OrderTransformsOnCurve(std::vector<Transform>& transforms, const glm::vec3& center, const glm::vec3& normal);
// Removes every element closer than 1.1920929e-7 to an earlier kept one.
void FilterOutDuplicateTransforms(std::vector<Transform>& transforms);
// One pass of the outer-boundary filter over a sequence ordered by θ: removes
// the points that lie on the inner side of the chord between their
// neighbours (points on the chord stay; the first and last always stay).
void FilterOutBiggestPossibleCurve(std::vector<Transform>& transforms, const glm::vec3& center,
                                   const glm::vec3& normal);
// The point of the outer curve (two or more points, ordered by θ) at the
// transform's angle, interpolated linearly in angle along the segment around
// it and extrapolated beyond the ends. A segment whose ends have the same
// angle gives its end nearest to the transform instead of dividing by zero.
glm::vec3 FindClosestPointOnOuterCurve(const Transform& transform, const std::vector<Transform>& outerCurve,
                                       const glm::vec3& center, const glm::vec3& normal);
// The transforms of a sequence ordered by θ with segment·size ≤ θ ≤
// (segment + 1)·size, in order.
std::vector<Transform> GetTransformsInSegment(const std::vector<Transform>& transforms, const float& segment,
                                              const float& segmentSize, const glm::vec3& center,
                                              const glm::vec3& normal);
// Removes the transforms whose in-plane distance from the centre differs from
// that of the outer curve at their angle by more than maxDistance.
void FilterOutOutliers(std::vector<Transform>& transforms, const std::vector<Transform>& outerCurve,
                       const float& maxDistance, const glm::vec3& center, const glm::vec3& normal);
// One smoothing pass: the mean of each 30-degree window (after dropping its
// outliers) for windows starting at 0 to 359 degrees, optionally moved onto
// the outer curve's distance.
std::vector<Transform> CalculateSmoothCurve(const std::vector<Transform>& transforms,
                                            const std::vector<Transform>& outerCurve, const bool& snapToOuterCurve,
                                            const float& maxDistance, const glm::vec3& center,
                                            const glm::vec3& normal);
// Makes the path begin at the flat-hand fingertip and lays its part above the
// stretched direction onto the flat finger's plane and length.
void CleanAndLerpSmoothCurveToStartPosition(std::vector<Transform>& curve, const Transform& start,
                                            const glm::vec3& knuckle, const glm::vec3& normal);
// Resamples a path into at most pointCount points evenly spaced along it.
std::vector<glm::vec3> MinimizeSmoothCurve(const std::vector<Transform>& curve, const int& pointCount);
// (1 - cos(π x)) / 2.
float InOutSine(float x);
glm::vec3 PlacePointOnPlane(const glm::vec3& point, const glm::vec3& planePoint, const glm::vec3& normal);
} // namespace Internal
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
