/*
 * Holds one digit's parameters and rebuilds its pose from a sensor reading. Lengths and sensor
 * offsets are stored in millimetres, while poses, bone lengths and incoming measurements are in
 * metres, so values are converted on the way in and out. The parameters come either from a guess
 * based on the captures or from measurements, and a flag records which, because only a guessed
 * length may later be replaced. The root position and sensor offsets must be set before a pose is
 * computed.
 */
#include "HubraLite/Definitions/Calibration/VeldraPro/DigitModel.h"

#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/SensorAnalysis.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
glm::quat DigitGenerationParameters::CalculateNewSensorRotation(const Transform* sensor, glm::vec3 rootPosition) const
{
    // Only the sensor's position counts here; its own rotation is ignored. The sensor must not be
    // null or lie at the root, as a zero vector has no direction.
    return glm::LookRotation(glm::normalize(sensor->GetPosition() - rootPosition), glm::s_Vector3UnitY);
}

Transform DigitGenerationParameters::CentrePose(const Transform& sensor) const
{
    return Internal::CalibrateSensorPose(sensor, m_SensorOffsetInRotation, m_SensorYOffset / s_MillimetresPerMetre);
}

DigitBones DigitGenerationParameters::BoneLengths() const noexcept
{
    const float length = m_FingerLength / s_MillimetresPerMetre;
    // Placements are fractions of the whole length counted from the root, so the three bones add
    // up to it. With 80 mm and placements 0.5 and 0.75 they are 0.04, 0.02 and 0.02 m. The second
    // placement must not exceed the third, or the middle bone turns negative.
    return {length * m_SecondJointPlacement, length * (m_ThirdJointPlacement - m_SecondJointPlacement),
            length * (1.0f - m_ThirdJointPlacement)};
}

DigitPose DigitGenerationParameters::PoseFor(const Transform& sensor, float lastBone) const
{
    const glm::vec3 root = GetRootPosition();
    const Transform s = CentrePose(sensor);
    const glm::vec3 d = glm::normalize(s.GetPosition() - root);
    // Removing the part of the sensor's x axis that runs along d leaves a sideways direction at
    // right angles to it, from which the frame's up vector is built.
    const glm::vec3 p = glm::normalize(glm::ProjectOnPlane(s.GetRotation() * glm::s_Vector3UnitX, d));
    const glm::quat frame = glm::LookRotation(d, glm::cross(d, p));
    const glm::vec3 axis = frame * glm::s_Vector3UnitX;
    // Dropping the part along the axis keeps the last bone in the bending plane even when the
    // sensor sits slightly twisted.
    const glm::vec3 t = glm::normalize(glm::ProjectOnPlane(s.GetRotation() * glm::s_Vector3UnitZ, axis));
    const glm::vec3 tip = s.GetPosition() + t * (m_SensorZOffset / s_MillimetresPerMetre);
    // The third joint lies one last bone, in metres, back from the tip.
    const glm::vec3 thirdJoint = tip - t * lastBone;
    return DigitPose{s, frame, axis, t, tip, thirdJoint, glm::distance(root, thirdJoint)};
}

void DigitGenerationParameters::GuessSensor(float rootToSensor, float sensorYOffset, float sensorZOffset)
{
    m_UseMeasurements = false;
    // Treats the digit as straight: 0.07 m to the sensor plus a 0.012 m offset gives 82 mm. The
    // joint placements are left as they were.
    m_FingerLength = s_MillimetresPerMetre * (sensorZOffset + rootToSensor);
    m_SensorYOffset = s_MillimetresPerMetre * sensorYOffset;
    m_SensorZOffset = s_MillimetresPerMetre * sensorZOffset;
    m_SensorOffsetInRotation = glm::s_IdentityQuaternion;
}

void DigitGenerationParameters::SetJointPlacements(float second, float third) noexcept
{
    m_SecondJointPlacement = second;
    m_ThirdJointPlacement = third;
}

void DigitGenerationParameters::TakeMeasurements(const FingerMeasurements& measurements)
{
    TakeMeasured(measurements.GetFingerLength(), measurements.GetPipJointPlacement(),
                 measurements.GetDipJointPlacement(), measurements.GetTipThickness(), measurements.GetTipToCasing());
}

void DigitGenerationParameters::TakeMeasurements(const ThumbMeasurements& measurements)
{
    TakeMeasured(measurements.GetThumbLength(), measurements.GetMcpJointPlacement(),
                 measurements.GetIpJointPlacement(), measurements.GetTipThickness(), measurements.GetTipToCasing());
}

void DigitGenerationParameters::TakeMeasured(float lengthMetres, float secondJoint, float thirdJoint,
                                             float tipThickness, float tipToCasing)
{
    m_UseMeasurements = true;
    m_FingerLength = s_MillimetresPerMetre * lengthMetres;
    m_SensorYOffset = Constants::GetMeasuredSensorYOffsetMM(tipThickness);
    m_SensorZOffset = Constants::GetMeasuredSensorZOffsetMM(tipToCasing);
    // Placements are ratios, so they are stored unscaled.
    SetJointPlacements(secondJoint, thirdJoint);
}

void DigitGenerationParameters::LengthenToReference(const Transform& reference)
{
    // A measured length takes precedence over one derived from a pose.
    if (m_UseMeasurements)
    {
        return;
    }
    const Transform centre = CentrePose(reference);
    // Replaces the old length outright, so the result can also be shorter.
    m_FingerLength =
        s_MillimetresPerMetre * (m_SensorZOffset / s_MillimetresPerMetre + glm::distance(centre.GetPosition(), GetRootPosition()));
}
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
