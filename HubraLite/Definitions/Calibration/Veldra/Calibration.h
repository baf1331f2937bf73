#pragma once

#include <array>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Transform.h"

// The calibration of a Veldra glove: the flat hand, the fist and the finger
// motion captures become a profile. Every sample is brought into the hand
// frame (found from the wrist IMU of the flat hand) and moved from the sensor
// coil onto the fingertip; then the knuckles are located, each finger's
// fingertip path is fitted, and the rest follows from hand geometry and the
// proportion tables.
//
// Pure functions of their inputs: no state, no locks. Several calls may run
// at once on different threads.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
// A new profile owned by the caller, or null: when a capture is missing (one
// error line), when a finger path keeps fewer than 5 points ("Calibration
// went wrong, curve does not have points"), or when the result is not valid
// ("Calibration went wrong, some values are not valid"; so also when the
// flat-hand IMU's z axis points straight up or down).
Profile* ProcessCalibrationData(Side side,
                                const HandPoseCalibrationData* palm,
                                const HandPoseCalibrationData* fist,
                                const FingerMotionCalibrationData* fingerMotion);

namespace Internal
{
// The rotation W of the hand frame relative to the IMU's frame: the IMU's
// frame turned to look horizontally along its forward direction. An IMU whose
// z axis points straight up or down has no horizontal forward: the answer is
// then not finite (all NaN), and the calibration fails on it.
glm::quat CalibrateImuRotationOffset(const glm::quat& imuRotation);
// position += rotation · coil-to-tip offset.
void AddSensorOffset(Transform& transform);
void AddSensorOffset(std::vector<Transform>& transforms);
// Per finger, on the line through the flat-hand fingertip along the finger's
// horizontal direction, 30 % of the way from the rearmost towards the
// foremost point of its motion; at the flat-hand fingertip's height.
std::array<glm::vec3, 4> CalculateKnuckles(const std::array<Transform, 4>& palmSensors,
                                           const std::array<std::vector<Transform>, 4>& fingerMotion);
// |index x − pinky x| plus a margin of 0.025 at 0.035 growing to 0.03 at
// 0.047 (not clamped).
float CalculatePalmWidth(const std::array<glm::vec3, 4>& knuckles);
std::array<glm::quat, 4> CalculateSensorRotationOffsets(const std::array<Transform, 4>& palmSensors,
                                                        const std::array<glm::vec3, 4>& knuckles);
// Per finger (knuckle to fist fingertip, knuckle to the first curve point).
// A missing or empty curve gives 0 for the second value.
std::array<glm::vec2, 4> CalculateFingerExtends(std::array<FingerCurve*, 4> curves,
                                                const std::array<Transform, 4>& fistSensors,
                                                const std::array<glm::vec3, 4>& knuckles);
// Per finger the position with the smallest z (the first of equals);
// (3.4028235e38, …) for a finger without positions.
std::array<glm::vec3, 4> CalculatePalmestPoints(const std::array<std::vector<Transform>, 4>& fingerMotion);
std::array<glm::vec3, 4> CalculatePalmestPoints(const std::array<FingerCurve*, 4>& curves);
glm::vec3 CalculateThumbMetacarpalPosition(const std::array<glm::vec3, 4>& palmestPoints,
                                           const glm::vec3& indexKnuckle,
                                           const glm::vec3& indexCurveStart);
// Appends copies of all source elements to target.
void Clone(const std::vector<Transform>& source, std::vector<Transform>& target);
} // namespace Internal
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
