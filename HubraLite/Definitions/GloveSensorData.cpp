#include "HubraLite/Definitions/GloveSensorData.h"

#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
VeldraGloveSensorData::VeldraGloveSensorData()
    : m_SensorMatrices(s_DefaultSensorCount, glm::mat3(1.0f)), m_Imu(glm::s_IdentityQuaternion)
{
}

void VeldraGloveSensorData::SetSensorMatrix(uint32_t index, const glm::mat3& matrix) noexcept
{
    if (index < m_SensorMatrices.size())
    {
        m_SensorMatrices[index] = matrix;
    }
}

TarviGloveSensorData::TarviGloveSensorData()
    : m_ImuValues(s_DefaultIMUCount, glm::s_IdentityQuaternion), m_FlexValues(s_DefaultFlexCount, 0.0f)
{
}

void TarviGloveSensorData::SetImu(uint32_t index, glm::quat value) noexcept
{
    if (index < m_ImuValues.size())
    {
        m_ImuValues[index] = value;
    }
}

void TarviGloveSensorData::SetFlexValue(uint32_t index, float value) noexcept
{
    if (index < m_FlexValues.size())
    {
        m_FlexValues[index] = value;
    }
}
} // namespace Definitions
} // namespace HubraLite
