#include "HubraLite/Definitions/Calibration/VeldraPro/ThumbModel.h"

#include <cmath>
#include <memory>

#include "HubraLite/Definitions/Calibration/HandConstants.h"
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
namespace
{
constexpr float s_MillimetresPerMetre = 1000.0f;
constexpr float s_CmcDepthShare = 0.9f;

glm::quat AngleAxisDegrees(float degrees, const glm::vec3& axis)
{
    const float half = degrees * glm::s_Deg2Rad * 0.5f;
    return glm::quat(std::cos(half), std::sin(half) * axis);
}

Transform CentrePose(const ThumbGenerationParameters& parameters, const Transform& sensor)
{
    return Internal::CalibrateSensorPose(sensor, parameters.GetSensorOffsetInRotation(),
                                         parameters.GetSensorYOffset() / s_MillimetresPerMetre);
}
} // namespace

ThumbGenerationParameters* ThumbGenerationParameters::GuessInitialValues(const Transform* reference,
                                                                         float cmcPositionX)
{
    auto parameters = std::make_unique<ThumbGenerationParameters>();
    const glm::vec3 s = reference->GetPosition();
    const glm::vec3 back = reference->GetRotation() * glm::vec3(0.0f, 0.0f, -1.0f);
    const float k = s_CmcDepthShare * glm::length(s);
    const glm::vec3 cmc(cmcPositionX, s.y + back.y * k, s.z + back.z * k);
    parameters->m_CmcPositionX = s_MillimetresPerMetre * cmc.x;
    parameters->m_CmcPositionY = s_MillimetresPerMetre * cmc.y;
    parameters->m_CmcPositionZ = s_MillimetresPerMetre * cmc.z;
    parameters->m_FingerLength =
        s_MillimetresPerMetre * (Constants::GetThumbDefaultSensorZOffset() + glm::distance(s, cmc));
    const std::vector<float> p = HandConstants::GetThumbProportions();
    parameters->m_McpJointPlacement = p[0];
    parameters->m_IpJointPlacement = p[0] + p[1];
    parameters->m_SensorYOffset = s_MillimetresPerMetre * Constants::GetThumbDefaultSensorYOffset();
    parameters->m_SensorZOffset = s_MillimetresPerMetre * Constants::GetThumbDefaultSensorZOffset();
    parameters->m_SensorOffsetInRotation = glm::s_IdentityQuaternion;
    parameters->m_UseMeasurements = false;
    return parameters.release();
}

ThumbGenerationParameters* ThumbGenerationParameters::GuessInitialValues(const Transform* reference,
                                                                         float cmcPositionX,
                                                                         const ThumbMeasurements* measurements)
{
    ThumbGenerationParameters* parameters = GuessInitialValues(reference, cmcPositionX);
    if (measurements == nullptr)
    {
        return parameters;
    }
    parameters->TakeMeasurements(measurements->GetThumbLength(), measurements->GetTipThickness(),
                                 measurements->GetTipToCasing());
    parameters->m_McpJointPlacement = measurements->GetMcpJointPlacement();
    parameters->m_IpJointPlacement = measurements->GetIpJointPlacement();
    return parameters;
}

glm::vec3 ThumbGenerationParameters::GetCmcPosition() const noexcept
{
    return glm::vec3(m_CmcPositionX, m_CmcPositionY, m_CmcPositionZ) / s_MillimetresPerMetre;
}

void ThumbGenerationParameters::SetCmcPosition(glm::vec3 position) noexcept
{
    m_CmcPositionX = position.x * s_MillimetresPerMetre;
    m_CmcPositionY = position.y * s_MillimetresPerMetre;
    m_CmcPositionZ = position.z * s_MillimetresPerMetre;
}

glm::quat ThumbGenerationParameters::CalculateNewSensorRotation(const Transform* sensor, glm::vec3 cmcPosition) const
{
    return glm::LookRotation(glm::normalize(sensor->GetPosition() - cmcPosition), glm::s_Vector3UnitY);
}

void ThumbGenerationParameters::UpdateGenerationParameters(const Transform* reference, Side side)
{
    const glm::quat q = reference->GetRotation();
    const glm::quat pitch = AngleAxisDegrees(Constants::GetThumbPitchAngle(), glm::s_Vector3UnitX);
    const glm::quat level = glm::LookRotation(q * glm::s_Vector3UnitZ, glm::s_Vector3UnitY);
    const float s = side == Side::Right ? 1.0f : -1.0f;
    const glm::quat roll = AngleAxisDegrees(Constants::GetThumbRollAngle() * s, glm::s_Vector3UnitZ);
    const glm::quat frame = glm::LookRotation((q * pitch) * glm::s_Vector3UnitZ, (level * roll) * glm::s_Vector3UnitY);
    m_SensorOffsetInRotation = glm::inverse(frame) * q;
    if (!m_UseMeasurements)
    {
        const Transform centre = CentrePose(*this, *reference);
        m_FingerLength = s_MillimetresPerMetre * (m_SensorZOffset / s_MillimetresPerMetre +
                                                  glm::distance(GetCmcPosition(), centre.GetPosition()));
    }
}

float ThumbJointData::OverReach(const ThumbGenerationParameters& parameters, const Transform& sample)
{
    const Transform s = CentrePose(parameters, sample);
    const glm::vec3 cmc = parameters.GetCmcPosition();
    const glm::vec3 d = glm::normalize(s.GetPosition() - cmc);
    const glm::vec3 p = glm::normalize(glm::ProjectOnPlane(s.GetRotation() * glm::s_Vector3UnitX, d));
    const glm::quat frame = glm::LookRotation(d, glm::cross(d, p));
    const glm::vec3 axis = frame * glm::s_Vector3UnitX;

    const float length = parameters.GetFingerLength() / s_MillimetresPerMetre;
    const float metacarpal = length * parameters.GetMcpJointPlacement();
    const float proximal = length * (parameters.GetIpJointPlacement() - parameters.GetMcpJointPlacement());
    const float distal = length * (1.0f - parameters.GetIpJointPlacement());

    const glm::vec3 t = glm::normalize(glm::ProjectOnPlane(s.GetRotation() * glm::s_Vector3UnitZ, axis));
    const glm::vec3 tip = s.GetPosition() + t * (parameters.GetSensorZOffset() / s_MillimetresPerMetre);
    const glm::vec3 ip = tip - t * distal;
    const float reach = glm::distance(cmc, ip);
    if (reach < metacarpal + proximal)
    {
        return 0.0f;
    }
    return (reach - metacarpal - proximal) * s_MillimetresPerMetre;
}

ThumbJointData* ThumbJointData::Extrapolate(const ThumbGenerationParameters* parameters,
                                            const Transform* /*reference*/, const Transform* sample)
{
    return new ThumbJointData(OverReach(*parameters, *sample));
}

namespace Internal
{
void SearchThumbLength(ThumbGenerationParameters& thumb, const Transform* /*reference*/,
                       const std::vector<const Transform*>* samples)
{
    thumb.SetFingerLength(0.9f * thumb.GetFingerLength());
    const float step = thumb.GetFingerLength() / 5000.0f;
    for (int iteration = 0; iteration < s_ThumbLengthSearchIterations; ++iteration)
    {
        float sum = 0.0f;
        if (samples != nullptr)
        {
            for (const Transform* sample : *samples)
            {
                sum += ThumbJointData::OverReach(thumb, *sample);
            }
        }
        if (sum > 0.0f)
        {
            thumb.SetFingerLength(thumb.GetFingerLength() + step);
        }
    }
}
} // namespace Internal
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
