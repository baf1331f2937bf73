#pragma once

#include <array>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Transform.h"

// Geometric building blocks of the VeldraPro calibration: the calibration
// space in which all fitting happens (origin at the magnetic source, Y up, Z
// horizontally towards the fingers, X the hand's lateral axis), the move of a
// sensor pose onto the centre line of its digit, the palm width, the lateral
// positions of the MCP joints, the finger planes and the hand measurements of
// a finished profile. Single precision, metres and degrees.
//
// Pure functions of their arguments: no state, no locks; any thread.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
namespace Internal
{
// False, with the outputs untouched, when a finger's plane cannot be fitted
// (fewer than three samples, a missing list, or a degenerate cloud).
bool CalculateCalibrationSpace(glm::quat imuRotation,
                               const std::array<std::vector<const Transform*>*, 4>* fingerMotion,
                               const std::array<const Transform*, 4>* palmSensors,
                               glm::vec3& origin,
                               glm::quat& rotation);
// The least-squares plane through the sample positions; false with fewer
// than 3 samples or a failed fit, and then (0, 0, 0) and (0, 0, 1).
bool CalculateFingerPlane(const std::vector<const Transform*>* samples, glm::vec3& point, glm::vec3& normal);
// The sensor's centre pose, a new pose owned by the caller: rotation
// q · offset⁻¹, position moved by distance along the sensor's down axis
// (kept perpendicular to the new forward axis).
Transform* CalibrateSensor(const Transform* sensor, glm::quat rotationOffset, float distance);
// The same by value, for the hot paths.
Transform CalibrateSensorPose(const Transform& sensor, const glm::quat& rotationOffset, float distance);
// The index-to-pinky spread of the fist sensors along the lateral axis,
// widened by a quarter.
float CalculatePalmWidth(const std::array<const Transform*, 4>* fistSensors, glm::vec3 lateralAxis);
// Calibration-space X of the four MCP joints, index first.
std::array<float, 4> CalculateFingerXPositions(glm::quat imuRotation, glm::quat calibrationRotation, Side side,
                                               float palmWidth);
// New records owned by the caller.
Measurements* CalculateMeasurements(glm::vec3 wristPosition, std::array<FingerProfile*, 4> fingers,
                                    ThumbProfile* thumb);
FingerMeasurements* CalculateFingerMeasurements(const FingerProfile* finger, glm::vec3 wristPosition,
                                                float tipThickness, float tipToCasing);
ThumbMeasurements* CalculateThumbMeasurements(const ThumbProfile* thumb, glm::vec3 wristPosition,
                                              float tipThickness, float tipToCasing);
// The heights of a circle at x; false (both 0) when x lies outside it.
bool CalculateCircleYFromX(float x, glm::vec3 centre, float radius, float& yHigh, float& yLow);
} // namespace Internal
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
