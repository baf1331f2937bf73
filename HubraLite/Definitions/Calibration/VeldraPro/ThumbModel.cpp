/*
 * Sets up the thumb's geometry from one reference pose and then finds its length from the samples.
 * GuessInitialValues places the CMC joint behind the reference sensor, UpdateGenerationParameters
 * derives the sensor's rotation offset from the thumb frame, and SearchThumbLength lengthens the
 * thumb while OverReach reports samples it cannot reach. Positions arrive in metres and are stored
 * in millimetres.
 */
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
// Share of the reference sensor's distance from the origin by which the CMC joint is set back
// behind the sensor.
constexpr float s_CmcDepthShare = 0.9f;
} // namespace

ThumbGenerationParameters* ThumbGenerationParameters::GuessInitialValues(const Transform* reference,
                                                                         float cmcPositionX)
{
    auto parameters = std::make_unique<ThumbGenerationParameters>();
    const glm::vec3 s = reference->GetPosition();
    const glm::vec3 back = reference->GetRotation() * glm::vec3(0.0f, 0.0f, -1.0f);
    const float k = s_CmcDepthShare * glm::length(s);
    // X is given by the caller, so only Y and Z follow the sensor's backward axis. A sensor at (0,
    // 0, 0.1) with identity rotation and cmcPositionX 0 gives k = 0.09 and a joint at z = 0.01,
    // stored as 10 mm.
    const glm::vec3 cmc(cmcPositionX, s.y + back.y * k, s.z + back.z * k);
    parameters->m_RootPositionX = s_MillimetresPerMetre * cmc.x;
    parameters->m_RootPositionY = s_MillimetresPerMetre * cmc.y;
    parameters->m_RootPositionZ = s_MillimetresPerMetre * cmc.z;
    parameters->GuessSensor(glm::distance(s, cmc), Constants::GetThumbDefaultSensorYOffset(),
                            Constants::GetThumbDefaultSensorZOffset());
    const std::vector<float> p = HandConstants::GetThumbProportions();
    // Placements are running sums of the proportions, measured from the root, so at least two
    // proportions are needed.
    parameters->SetJointPlacements(p[0], p[0] + p[1]);
    return parameters.release();
}

ThumbGenerationParameters* ThumbGenerationParameters::GuessInitialValues(const Transform* reference,
                                                                         float cmcPositionX,
                                                                         const ThumbMeasurements* measurements)
{
    return WithMeasurements(GuessInitialValues(reference, cmcPositionX), measurements);
}

void ThumbGenerationParameters::SetCmcPosition(glm::vec3 position) noexcept
{
    m_RootPositionX = position.x * s_MillimetresPerMetre;
    m_RootPositionY = position.y * s_MillimetresPerMetre;
    m_RootPositionZ = position.z * s_MillimetresPerMetre;
}

void ThumbGenerationParameters::UpdateGenerationParameters(const Transform* reference, Side side)
{
    const glm::quat q = reference->GetRotation();
    const glm::quat pitch = glm::AngleAxisDegrees(Constants::GetThumbPitchAngle(), glm::s_Vector3UnitX);
    // Heading of the sensor with its own roll removed. The frame takes its forward axis from the
    // pitched sensor but its up axis from this levelled one, rolled to opposite sides for the two
    // hands.
    const glm::quat level = glm::LookRotation(q * glm::s_Vector3UnitZ, glm::s_Vector3UnitY);
    const float s = side == Side::Right ? 1.0f : -1.0f;
    const glm::quat roll = glm::AngleAxisDegrees(Constants::GetThumbRollAngle() * s, glm::s_Vector3UnitZ);
    const glm::quat frame = glm::LookRotation((q * pitch) * glm::s_Vector3UnitZ, (level * roll) * glm::s_Vector3UnitY);
    // Chosen so that q times the inverse of this offset gives back the frame, the same convention
    // CalibrateSensorPose uses.
    m_SensorOffsetInRotation = glm::inverse(frame) * q;
    LengthenToReference(*reference);
}

float ThumbJointData::OverReach(const ThumbGenerationParameters& parameters, const Transform& sample)
{
    const DigitBones bones = parameters.BoneLengths();
    const float reach = parameters.PoseFor(sample, bones.last).reach;
    // Clamped at 0, so samples within reach cannot cancel others beyond it in a sum. Bones of 0.04
    // and 0.03 with a reach of 0.075 give 5 mm.
    if (reach < bones.first + bones.second)
    {
        return 0.0f;
    }
    return (reach - bones.first - bones.second) * s_MillimetresPerMetre;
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
    // The step is fixed from the shortened length. A 60 mm thumb starts at 54 mm, grows by 0.0108
    // mm a time and can end at 64.8 mm at most, 1.08 times its original length.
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
        // Once the sum is 0 the length stops changing, so the remaining iterations repeat the same
        // result. A null or empty list leaves the thumb at 0.9 of its length.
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
