#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"

#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
HandPoseCalibrationData::HandPoseCalibrationData()
    : m_ImuRotation(glm::s_IdentityQuaternion),
      m_ThumbSensorTransform(Transform::Default()),
      m_FingerSensorTransforms{Transform::Default(), Transform::Default(), Transform::Default(), Transform::Default()}
{
}

HandPoseCalibrationData::HandPoseCalibrationData(glm::quat imuRotation,
                                                 const Transform& thumbSensorTransform,
                                                 const std::array<Transform, s_FingerCount>& fingerSensorTransforms)
    : m_ImuRotation(imuRotation),
      m_ThumbSensorTransform(thumbSensorTransform),
      m_FingerSensorTransforms(fingerSensorTransforms)
{
}

HandPoseCalibrationData* HandPoseCalibrationData::Clone() const
{
    return new HandPoseCalibrationData(*this);
}

FingerMotionCalibrationData::FingerMotionCalibrationData()
    : m_FingerSensorTransforms{std::vector<Transform>{Transform::Default()},
                               std::vector<Transform>{Transform::Default()},
                               std::vector<Transform>{Transform::Default()},
                               std::vector<Transform>{Transform::Default()}}
{
}

FingerMotionCalibrationData::FingerMotionCalibrationData(
    const std::array<std::vector<Transform>, s_FingerCount>& fingerSensorTransforms)
    : m_FingerSensorTransforms(fingerSensorTransforms)
{
}

FingerMotionCalibrationData* FingerMotionCalibrationData::Clone() const
{
    return new FingerMotionCalibrationData(*this);
}

ThumbMotionCalibrationData::ThumbMotionCalibrationData() : m_ThumbSensorTransforms{Transform::Default()}
{
}

ThumbMotionCalibrationData::ThumbMotionCalibrationData(const std::vector<Transform>& thumbSensorTransforms)
    : m_ThumbSensorTransforms(thumbSensorTransforms)
{
}

ThumbMotionCalibrationData* ThumbMotionCalibrationData::Clone() const
{
    return new ThumbMotionCalibrationData(*this);
}
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
