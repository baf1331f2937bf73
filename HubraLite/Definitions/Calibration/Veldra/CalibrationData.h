#pragma once

#include <array>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Transform.h"

// The records the capture steps fill while the user holds a pose or moves the
// fingers: the raw material of calibration of both magnetic-sensor glove
// lines. Sensor transforms are the fingertip sensors' coil transforms in the
// glove's sensor space, as the raw samples deliver them; fingers are indexed
// 0 index, 1 middle, 2 ring, 3 pinky.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
// A held pose: the wrist IMU rotation and one transform per fingertip sensor.
//
// Plain value without locks.
class HandPoseCalibrationData
{
public:
    static constexpr size_t s_FingerCount = 4;

    // IMU rotation identity, every transform Transform::Default().
    HandPoseCalibrationData();
    HandPoseCalibrationData(glm::quat imuRotation,
                            const Transform& thumbSensorTransform,
                            const std::array<Transform, s_FingerCount>& fingerSensorTransforms);

    // A new copy; the caller owns it.
    HandPoseCalibrationData* Clone() const;

    // The average of the collected rotations for the flat hand; the identity
    // for the fist, whose step collects no IMU rotations.
    glm::quat GetImuRotation() const noexcept { return m_ImuRotation; }
    const Transform& GetThumbSensorTransform() const noexcept { return m_ThumbSensorTransform; }
    const std::array<Transform, s_FingerCount>& GetFingerSensorTransforms() const noexcept
    {
        return m_FingerSensorTransforms;
    }

private:
    glm::quat m_ImuRotation;
    Transform m_ThumbSensorTransform;
    std::array<Transform, s_FingerCount> m_FingerSensorTransforms;
};

// The fingers opening and closing: per finger the kept sensor samples in
// capture order.
//
// Plain value without locks.
class FingerMotionCalibrationData
{
public:
    static constexpr size_t s_FingerCount = 4;

    // Each finger's sequence holds exactly one Transform::Default().
    FingerMotionCalibrationData();
    explicit FingerMotionCalibrationData(const std::array<std::vector<Transform>, s_FingerCount>& fingerSensorTransforms);

    // A new copy; the caller owns it.
    FingerMotionCalibrationData* Clone() const;

    const std::array<std::vector<Transform>, s_FingerCount>& GetFingerSensorTransforms() const noexcept
    {
        return m_FingerSensorTransforms;
    }

private:
    std::array<std::vector<Transform>, s_FingerCount> m_FingerSensorTransforms;
};

// The thumb sweeping: the kept thumb sensor samples in capture order.
//
// Plain value without locks.
class ThumbMotionCalibrationData
{
public:
    // The sequence holds exactly one Transform::Default().
    ThumbMotionCalibrationData();
    explicit ThumbMotionCalibrationData(const std::vector<Transform>& thumbSensorTransforms);

    // A new copy; the caller owns it.
    ThumbMotionCalibrationData* Clone() const;

    const std::vector<Transform>& GetThumbSensorTransforms() const noexcept { return m_ThumbSensorTransforms; }

private:
    std::vector<Transform> m_ThumbSensorTransforms;
};
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
