#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/VeldraPro/Measurements.h"
#include "HubraLite/Definitions/Transform.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
// The models keep millimetres; the poses they are fitted to are in metres.
inline constexpr float s_MillimetresPerMetre = 1000.0f;

// The bones of a digit model in metres: from its root joint (a finger's MCP,
// the thumb's CMC) to its second joint (PIP, MCP), from there to its third
// joint (DIP, IP), and from there to the tip.
struct DigitBones
{
    float first;
    float second;
    float last;
};

// Where a digit model puts its joints for one sensor pose, in metres: the
// plane it bends in, its tip and its third joint, one last bone behind the
// tip.
struct DigitPose
{
    // The sensor's pose moved onto the digit's centre line.
    Transform centre;
    // Forward from the root joint towards the sensor; its X axis is the
    // hinge axis of the digit's joints.
    glm::quat frame;
    glm::vec3 axis;
    // Along the last bone, towards the tip.
    glm::vec3 tipward;
    glm::vec3 tip;
    glm::vec3 thirdJoint;
    // From the root joint to the third joint.
    float reach;
};

// What the finger and thumb models share: the digit's length, where its
// second and third joints sit along it, and the sensor's offsets from its
// tip, in millimetres, guessed or taken from the user's measurements; and how
// a sensor pose places the digit's joints. FingerGenerationParameters and
// ThumbGenerationParameters add what their fits need.
//
// Plain value without locks; each record belongs to one thread at a time.
class DigitGenerationParameters
{
public:
    bool GetUseMeasurements() const noexcept { return m_UseMeasurements; }
    float GetFingerLength() const noexcept { return m_FingerLength; }
    float GetSensorYOffset() const noexcept { return m_SensorYOffset; }
    float GetSensorZOffset() const noexcept { return m_SensorZOffset; }
    glm::quat GetSensorOffsetInRotation() const noexcept { return m_SensorOffsetInRotation; }
    // The root joint (a finger's MCP, the thumb's CMC), in metres.
    glm::vec3 GetRootPosition() const noexcept
    {
        return glm::vec3(m_RootPositionX, m_RootPositionY, m_RootPositionZ) / s_MillimetresPerMetre;
    }

    // LookRotation of the direction from the root joint (metres) to the
    // sensor, up +Y.
    glm::quat CalculateNewSensorRotation(const Transform* sensor, glm::vec3 rootPosition) const;
    // The sensor's pose under the current rotation offset, moved onto the
    // digit's centre line.
    Transform CentrePose(const Transform& sensor) const;
    // The bones of the current length and joint placements.
    DigitBones BoneLengths() const noexcept;
    // The joints the sensor's pose gives, with a last bone of `lastBone`
    // metres.
    DigitPose PoseFor(const Transform& sensor, float lastBone) const;

protected:
    // The first guesses: the length from the root joint to the sensor
    // (metres) and on by the sensor's offset from the tip, the sensor's
    // offsets (metres), no rotation offset, no measurements.
    void GuessSensor(float rootToSensor, float sensorYOffset, float sensorZOffset);
    // The shares of the length at which the second and third joints sit.
    void SetJointPlacements(float second, float third) noexcept;
    // The guess, then, when there are measurements, what they give in place
    // of its guesses.
    template <typename Digit, typename DigitMeasurements>
    static Digit* WithMeasurements(Digit* guess, const DigitMeasurements* measurements)
    {
        if (measurements != nullptr)
        {
            guess->TakeMeasurements(*measurements);
        }
        return guess;
    }
    // The measured length and joint placements, and the sensor offsets that
    // the measured tip thickness and tip-to-casing distance give, in place of
    // the guesses.
    void TakeMeasurements(const FingerMeasurements& measurements);
    void TakeMeasurements(const ThumbMeasurements& measurements);
    // Without measurements, the length from the root joint to the reference
    // sensor's centre pose and on to the tip; with them, nothing.
    void LengthenToReference(const Transform& reference);

    bool m_UseMeasurements = false;
    float m_RootPositionX = 0.0f;
    float m_RootPositionY = 0.0f;
    float m_RootPositionZ = 0.0f;
    float m_FingerLength = 0.0f;
    float m_SecondJointPlacement = 0.0f;
    float m_ThirdJointPlacement = 0.0f;
    float m_SensorYOffset = 0.0f;
    float m_SensorZOffset = 0.0f;
    glm::quat m_SensorOffsetInRotation{1.0f, 0.0f, 0.0f, 0.0f};

private:
    // TakeMeasurements with the measured length (metres) and joint
    // placements.
    void TakeMeasured(float lengthMetres, float secondJoint, float thirdJoint, float tipThickness,
                      float tipToCasing);
};
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
