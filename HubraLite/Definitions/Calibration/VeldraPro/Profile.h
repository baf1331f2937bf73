#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/CalibrationData.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Side.h"

// The glove profile of the VeldraPro line (glove families 6 to 9): the
// geometry of the wearer's hand in the glove's sensor space, from which hand
// estimation builds the hand skeleton. Lengths and positions in metres,
// rotations as unit quaternions. Fingers are indexed 0 index, 1 middle,
// 2 ring, 3 pinky.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
// What a finger and the thumb of a VeldraPro profile have in common.
//
// Plain value without locks.
class DigitProfile
{
public:
    // The base of the metacarpal, near the wrist.
    glm::vec3 GetCmcPosition() const noexcept { return m_CmcPosition; }
    // Knuckle to fingertip; for the thumb, base joint to thumb tip.
    float GetFingerLength() const noexcept { return m_FingerLength; }
    // Fractions of the length (a copy): proximal, intermediate, distal for a
    // finger; metacarpal, proximal, distal for the thumb.
    std::vector<float> GetProportions() const { return m_Proportions; }
    // Applied to the tip sensor's rotation when its data is calibrated.
    glm::quat GetSensorRotationOffset() const noexcept { return m_SensorRotationOffset; }
    // Sensor to tip bone, along the sensor's own down direction.
    float GetSensorYOffset() const noexcept { return m_SensorYOffset; }
    // How far the tip lies ahead of the sensor along the digit.
    float GetSensorZOffset() const noexcept { return m_SensorZOffset; }

protected:
    DigitProfile(glm::vec3 cmcPosition,
                 float fingerLength,
                 std::vector<float> proportions,
                 glm::quat sensorRotationOffset,
                 float sensorYOffset,
                 float sensorZOffset);

    // True when the position, the length, the sensor rotation and offsets and
    // every proportion are finite and the length is above 0.
    bool IsDigitValid() const;

private:
    glm::vec3 m_CmcPosition;
    float m_FingerLength;
    std::vector<float> m_Proportions;
    glm::quat m_SensorRotationOffset;
    float m_SensorYOffset;
    float m_SensorZOffset;
};

// One finger of a VeldraPro profile.
//
// Plain value without locks.
class FingerProfile : public DigitProfile
{
public:
    FingerProfile(glm::vec3 mcpPosition,
                  glm::vec3 cmcPosition,
                  float fingerLength,
                  std::vector<float> proportions,
                  glm::quat sensorRotationOffset,
                  float sensorYOffset,
                  float sensorZOffset);

    // A new copy; the caller owns it.
    FingerProfile* Clone() const;

    // The knuckle.
    glm::vec3 GetMcpPosition() const noexcept { return m_McpPosition; }

    // True when the positions, the length, the sensor rotation and offsets and
    // every proportion are finite and the length is above 0. A null finger is
    // invalid.
    static bool IsValid(const FingerProfile* finger);

private:
    glm::vec3 m_McpPosition;
};

// The thumb of a VeldraPro profile.
//
// Plain value without locks.
class ThumbProfile : public DigitProfile
{
public:
    ThumbProfile(glm::vec3 cmcPosition,
                 float fingerLength,
                 std::vector<float> proportions,
                 glm::quat sensorRotationOffset,
                 float sensorYOffset,
                 float sensorZOffset);

    // A new copy; the caller owns it.
    ThumbProfile* Clone() const;

    // As FingerProfile::IsValid, without the knuckle. A null thumb is invalid.
    static bool IsValid(const ThumbProfile* thumb);
};

// A VeldraPro glove profile (kind VeldraPro). Owns its thumb and four
// fingers, and the measurements and captures it was computed from when it
// has them.
//
// Plain value without locks: one thread at a time; exchanged as clones.
class Profile : public GloveProfile
{
public:
    static constexpr size_t s_FingerCount = 4;

    // Takes ownership of the fingers (index to pinky) and the thumb; no
    // measurements and no captures.
    Profile(std::chrono::system_clock::time_point initTimestamp,
            Side side,
            glm::vec3 wristPosition,
            glm::quat wristRotationOffset,
            std::array<FingerProfile*, s_FingerCount> fingers,
            ThumbProfile* thumb);
    // Takes ownership of every pointer; measurements and captures may be null.
    Profile(std::chrono::system_clock::time_point initTimestamp,
            Side side,
            glm::vec3 wristPosition,
            glm::quat wristRotationOffset,
            std::array<FingerProfile*, s_FingerCount> fingers,
            ThumbProfile* thumb,
            Measurements* measurements,
            CalibrationData* calibrationData);

    Profile(const Profile&) = delete;

    // Same creation time, side, wrist position and rotation, with deep copies
    // of the thumb, fingers, measurements and captures (missing parts stay
    // missing).
    Profile* Clone() const override;

    // The root of the generated hand skeleton.
    glm::vec3 GetWristPosition() const noexcept { return m_WristPosition; }
    // The hand's rotation relative to the glove's sensor space.
    glm::quat GetWristRotationOffset() const noexcept { return m_WristRotationOffset; }
    // The owned fingers, index to pinky.
    std::array<const FingerProfile*, s_FingerCount> GetFingerPtrs() const noexcept;
    const ThumbProfile* GetThumbPtr() const noexcept { return m_Thumb.get(); }
    // Null when absent.
    const Measurements* GetMeasurementsPtr() const noexcept { return m_Measurements.get(); }
    const CalibrationData* GetCalibrationDataPtr() const noexcept { return m_CalibrationData.get(); }

    // True when the side is set, the wrist rotation is finite, and the thumb
    // and each finger are present and valid. The wrist position, the
    // measurements and the captures are not examined. A null profile is
    // invalid. Logs nothing.
    static bool IsValid(const Profile* profile);

    // The average hand of the glove line, created now, for the given side
    // (kept as given): left-hand geometry for side Left, right-hand geometry
    // for any other side. Null when the result is not valid (side Invalid).
    // The caller owns it.
    static Profile* Default(Side side);

private:
    glm::vec3 m_WristPosition;
    glm::quat m_WristRotationOffset;
    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> m_Fingers;
    std::unique_ptr<ThumbProfile> m_Thumb;
    std::unique_ptr<Measurements> m_Measurements;
    std::unique_ptr<CalibrationData> m_CalibrationData;
};
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
