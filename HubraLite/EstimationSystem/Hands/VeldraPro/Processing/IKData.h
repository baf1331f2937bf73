#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Transform.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
class FingerProfile;
class ThumbProfile;
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions

namespace EstimationSystem
{
namespace Models
{
class FingerBones;
} // namespace Models

namespace Hands
{
// The lengths one digit's solver works with, taken from the profile once:
// the digit's length, its three bone lengths (proximal to distal; for the
// thumb metacarpal, proximal, distal) and how far the tip lies ahead of the
// sensor.
//
// Plain value: no shared state, no lock.
struct DigitLengths
{
    float length = 0.0f;
    float bone1 = 0.0f;
    float bone2 = 0.0f;
    float bone3 = 0.0f;
    float sensorZOffset = 0.0f;

    // From the digit's length, its first three proportions and the offset;
    // missing proportions count as 0.
    static DigitLengths FromFinger(const Definitions::Calibration::VeldraPro::FingerProfile& finger);
    static DigitLengths FromThumb(const Definitions::Calibration::VeldraPro::ThumbProfile& thumb);
};

// What the finger and thumb solvers share. Every function gives a finite
// result for finite input: vectors without a direction (coincident points,
// zero bone lengths) take the neighbouring well-defined value instead of NaN.
//
// Stateless: static functions only.
class IKData
{
public:
    IKData() = delete;

    // 0 while the distance is the straight length, 1 once it shrank by range
    // of it; 0 for a straight length of 0.
    static float CalculateFlexPercentage(float straightLength, float distance, float range);
    // The finger's frame at the joint: Z towards the sensor, X its side axis
    // (the sensor's X while the sensor points along the finger, the normal of
    // the plane of finger and sensor forward from 45 degrees on).
    static glm::quat CalculateFingerSpaceRotation(glm::vec3 jointPosition, const Definitions::Transform& sensor);
    // The bend in degrees (0 straight, 180 folded) between two bones whose
    // free ends are start and end; 0 when a bone has no length.
    static float CalculateTrigonometryAngle(glm::vec3 start, glm::vec3 end, float boneA, float boneB);
    // How far the direction from-to has bent backwards against the bone's
    // forward axis, eased, over the signed angle range (degrees).
    static float CalculateInversionPercentage(glm::vec3 from, glm::vec3 to, glm::vec3 boneForward,
                                              glm::quat quarterTurn, glm::vec2 range);
};

// One finger solved from its calibrated fingertip sensor: the signed bends
// of its three joints (degrees) and the world rotations of its three bones.
//
// Plain value: no shared state, no lock.
class FingerIKData
{
public:
    static constexpr glm::vec2 s_FingerInversionAngles{0.0f, -60.0f};

    FingerIKData() = default;

    float GetMcpAngle() const noexcept { return m_McpAngle; }
    float GetPipAngle() const noexcept { return m_PipAngle; }
    float GetDipAngle() const noexcept { return m_DipAngle; }
    glm::quat GetMcpRotation() const noexcept { return m_McpRotation; }
    glm::quat GetPipRotation() const noexcept { return m_PipRotation; }
    glm::quat GetDipRotation() const noexcept { return m_DipRotation; }

    // A new result for the caller to own: the finger whose bone 0 is the MCP
    // joint, solved with the profile's lengths; with useMaxAngle the PIP bend
    // is at least what a finger reaching 80 % of its straight length needs.
    // Null without bones or profile.
    static FingerIKData* Calculate(const Definitions::Transform& sensor, Models::FingerBones* bones,
                                   const Definitions::Calibration::VeldraPro::FingerProfile* profile,
                                   bool useMaxAngle);
    // The same without allocation: the MCP joint's world position and
    // rotation and the lengths given directly.
    static FingerIKData Solve(const Definitions::Transform& sensor, glm::vec3 mcpPosition, glm::quat mcpRotation,
                              const DigitLengths& lengths, bool useMaxAngle);

private:
    float m_McpAngle = 0.0f;
    float m_PipAngle = 0.0f;
    float m_DipAngle = 0.0f;
    glm::quat m_McpRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat m_PipRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat m_DipRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// The thumb solved from its calibrated sensor: the world rotations of its
// metacarpal and two phalanges. The thumb solver measures no angles: the
// three angles are always 0.
//
// Plain value: no shared state, no lock.
class ThumbIKData
{
public:
    static constexpr glm::vec2 s_ThumbInversionAngles{0.0f, -60.0f};

    ThumbIKData() = default;

    float GetCmcAngle() const noexcept { return m_CmcAngle; }
    float GetMcpAngle() const noexcept { return m_McpAngle; }
    float GetIpAngle() const noexcept { return m_IpAngle; }
    glm::quat GetCmcRotation() const noexcept { return m_CmcRotation; }
    glm::quat GetMcpRotation() const noexcept { return m_McpRotation; }
    glm::quat GetIpRotation() const noexcept { return m_IpRotation; }

    // The thumb's frame at its CMC joint: Z towards the sensor, X the
    // sensor's X made perpendicular to it. A sensor X along the finger leaves
    // no side axis; the frame then turns +Z onto the finger alone.
    static glm::quat CalculateFingerSpaceRotation(glm::vec3 jointPosition, const Definitions::Transform& sensor);
    // A new result for the caller to own; bone 0 of the bones is the CMC
    // joint. Null without bones or profile.
    static ThumbIKData* Calculate(const Definitions::Transform& sensor, Models::FingerBones* bones,
                                  const Definitions::Calibration::VeldraPro::ThumbProfile* profile, bool useMaxAngle);
    // The same without allocation, from the CMC joint's world position.
    static ThumbIKData Solve(const Definitions::Transform& sensor, glm::vec3 cmcPosition, const DigitLengths& lengths,
                             bool useMaxAngle);

private:
    float m_CmcAngle = 0.0f;
    float m_McpAngle = 0.0f;
    float m_IpAngle = 0.0f;
    glm::quat m_CmcRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat m_McpRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat m_IpRotation{1.0f, 0.0f, 0.0f, 0.0f};
};
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
