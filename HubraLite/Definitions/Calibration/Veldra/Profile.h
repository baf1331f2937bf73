#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Side.h"

// The glove profile of the Veldra line (glove family 5): per hand, where each
// knuckle lies, the path each fingertip sensor travels when the finger bends,
// the bone proportions, the thumb's base and rest position, and the rotations
// that bring the wrist IMU and the fingertip sensors into the hand's frame.
// Positions are fingertip positions in metres in the hand frame.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
// One finger of a Veldra profile; owns its curve.
//
// Plain value without locks.
class FingerProfile
{
public:
    // Takes ownership of the curve (which may be null); copies the rest.
    FingerProfile(const glm::quat& sensorRotationOffset,
                  FingerCurve* curve,
                  const glm::vec2& range,
                  const glm::vec3& mcpPosition,
                  const std::vector<float>& proportions,
                  float cmcProportion,
                  const glm::vec3& coilToTipOffset);

    FingerProfile(const FingerProfile&) = delete;
    FingerProfile& operator=(const FingerProfile&) = delete;

    // A deep copy including the curve (a missing curve stays missing); the
    // caller owns it.
    FingerProfile* Clone() const;

    // The rotation S with r * S = L: r the fingertip sensor's rotation in the
    // flat hand, L the frame along the finger's horizontal direction with +Y up.
    const glm::quat& GetSensorRotationOffset() const noexcept { return m_SensorRotationOffset; }
    // The owned curve, or null.
    const FingerCurve* GetFingerCurvePtr() const noexcept { return m_FingerCurve.get(); }
    FingerCurve* GetFingerCurvePtr() noexcept { return m_FingerCurve.get(); }
    // x: knuckle to fingertip in the fist; y: knuckle to the first curve point.
    const glm::vec2& GetRange() const noexcept { return m_Range; }
    const glm::vec3& GetMcpPosition() const noexcept { return m_McpPosition; }
    // Proximal, intermediate, distal.
    const std::vector<float>& GetProportions() const noexcept { return m_Proportions; }
    // Metacarpal length as a fraction of the rest of the finger.
    float GetCmcProportion() const noexcept { return m_CmcProportion; }
    const glm::vec3& GetCoilToTipOffset() const noexcept { return m_CoilToTipOffset; }

    // The distance from the knuckle to the first curve point. 0, with an error
    // line, when there is no curve or it holds no point.
    float GetFingerLength() const;

private:
    glm::quat m_SensorRotationOffset;
    std::unique_ptr<FingerCurve> m_FingerCurve;
    glm::vec2 m_Range;
    glm::vec3 m_McpPosition;
    std::vector<float> m_Proportions;
    float m_CmcProportion;
    glm::vec3 m_CoilToTipOffset;
};

// The thumb of a Veldra profile.
//
// Plain value without locks.
class ThumbProfile
{
public:
    ThumbProfile(const glm::vec3& cmcPosition,
                 const glm::vec3& defaultPosition,
                 const std::vector<float>& proportions,
                 const glm::vec3& coilToTipOffset);

    // A new copy; the caller owns it.
    ThumbProfile* Clone() const;

    // The thumb's base joint.
    const glm::vec3& GetCmcPosition() const noexcept { return m_CmcPosition; }
    // The thumb tip in the fist pose.
    const glm::vec3& GetDefaultPosition() const noexcept { return m_DefaultPosition; }
    // Metacarpal, proximal, distal.
    const std::vector<float>& GetProportions() const noexcept { return m_Proportions; }
    const glm::vec3& GetCoilToTipOffset() const noexcept { return m_CoilToTipOffset; }

    // 1.2 times the distance from the base joint to the default position.
    float GetFingerLength() const;

private:
    glm::vec3 m_CmcPosition;
    glm::vec3 m_DefaultPosition;
    std::vector<float> m_Proportions;
    glm::vec3 m_CoilToTipOffset;
};

// A Veldra glove profile (kind Veldra); owns its thumb and four fingers.
//
// Plain value without locks: one thread at a time; exchanged as clones.
class Profile : public GloveProfile
{
public:
    static constexpr size_t s_FingerCount = 4;

    // Takes ownership of the fingers (index, middle, ring, pinky) and of the
    // thumb; any of them may be null (such a profile is not valid).
    Profile(std::chrono::system_clock::time_point initTimestamp,
            Side side,
            glm::quat wristRotationOffset,
            float palmWidth,
            const std::array<FingerProfile*, s_FingerCount>& fingers,
            ThumbProfile* thumb);

    Profile(const Profile&) = delete;

    // Same kind, creation time, side, wrist rotation and palm width, with deep
    // copies of the thumb and fingers (missing parts stay missing).
    Profile* Clone() const override;

    // The rotation W of the hand frame relative to the wrist IMU's frame.
    const glm::quat& GetWristRotationOffset() const noexcept { return m_WristRotationOffset; }
    float GetPalmWidth() const noexcept { return m_PalmWidth; }
    // The owned thumb, or null.
    const ThumbProfile* GetThumbPtr() const noexcept { return m_Thumb.get(); }
    ThumbProfile* GetThumbPtr() noexcept { return m_Thumb.get(); }
    // The owned fingers, index to pinky; each may be null.
    std::array<const FingerProfile*, s_FingerCount> GetFingerPtrs() const noexcept;
    std::array<FingerProfile*, s_FingerCount> GetFingerPtrs() noexcept;

    // True when the side is set, and the wrist rotation, the thumb (present,
    // default and base position, proportions) and every finger (present,
    // sensor rotation, range, knuckle, curve present with finite centre and
    // points, proportions) are finite. The palm width, CMC proportions,
    // coil-to-tip offsets, normals and creation time are not examined. A null
    // profile is invalid. Logs nothing.
    static bool IsValid(const Profile* profile);

    // A usable profile before any calibration, created now, palm width 0: left
    // hand values for side Left and right hand values for any other side; the
    // thumb is mirrored (x negated) only for side Right. The caller owns it.
    static Profile* Default(const Side& side);

private:
    glm::quat m_WristRotationOffset;
    float m_PalmWidth;
    std::array<std::unique_ptr<FingerProfile>, s_FingerCount> m_Fingers;
    std::unique_ptr<ThumbProfile> m_Thumb;
};
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
