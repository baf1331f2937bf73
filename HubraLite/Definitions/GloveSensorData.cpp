/*
 * Builds sensor frames with neutral values, copies one frame over another without allocating, and
 * writes single list entries by index. The constructors size the lists, and the other functions
 * here never resize them; AssignFrom therefore asks for equal lengths, and the setters drop an
 * index past the end instead of growing the list.
 */
#include "HubraLite/Definitions/GloveSensorData.h"

#include <algorithm>
#include <typeinfo>

#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
VeldraGloveSensorData::VeldraGloveSensorData()
    : m_SensorMatrices(s_DefaultSensorCount, glm::mat3(1.0f)), m_Imu(glm::s_IdentityQuaternion)
{
}

// Both checks come before the first write, so a refused frame leaves this one as it was.
bool VeldraGloveSensorData::AssignFrom(const GloveSensorData& other) noexcept
{
    // The class is final: the same type_info, the same class.
    const auto* same =
        typeid(other) == typeid(VeldraGloveSensorData) ? static_cast<const VeldraGloveSensorData*>(&other) : nullptr;
    // A list of another length would allocate.
    if (same == nullptr || same->m_SensorMatrices.size() != m_SensorMatrices.size())
    {
        return false;
    }
    // std::copy must not write to the start of its own source range, so a frame assigned to itself
    // skips the copy and still succeeds.
    if (same != this)
    {
        SetDataReceivedTime(same->GetDataReceivedTime());
        std::copy(same->m_SensorMatrices.begin(), same->m_SensorMatrices.end(), m_SensorMatrices.begin());
        m_Imu = same->m_Imu;
    }
    return true;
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

bool TarviGloveSensorData::AssignFrom(const GloveSensorData& other) noexcept
{
    // The class is final: the same type_info, the same class.
    const auto* same =
        typeid(other) == typeid(TarviGloveSensorData) ? static_cast<const TarviGloveSensorData*>(&other) : nullptr;
    // Lists of other lengths would allocate.
    if (same == nullptr || same->m_ImuValues.size() != m_ImuValues.size() ||
        same->m_FlexValues.size() != m_FlexValues.size())
    {
        return false;
    }
    if (same != this)
    {
        // The receive time lives in the base class; without this line the new readings would carry
        // the old frame's time.
        SetDataReceivedTime(same->GetDataReceivedTime());
        std::copy(same->m_ImuValues.begin(), same->m_ImuValues.end(), m_ImuValues.begin());
        std::copy(same->m_FlexValues.begin(), same->m_FlexValues.end(), m_FlexValues.begin());
    }
    return true;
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
    // With the ten default values, index 9 is stored and index 10 is dropped.
    if (index < m_FlexValues.size())
    {
        m_FlexValues[index] = value;
    }
}
} // namespace Definitions
} // namespace HubraLite
