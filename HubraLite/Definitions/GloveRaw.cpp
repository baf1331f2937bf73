/*
 * Fills and copies the raw samples of three glove classes. Values arrive one at a time by index,
 * and an index past the end is dropped without any report. AssignFrom overwrites a sample in place
 * only when the other is of the same class and its lists are as long; otherwise it returns false
 * with the target untouched, and Glove::operator= then takes a clone instead.
 */
#include "HubraLite/Definitions/GloveRaw.h"

#include <algorithm>
#include <typeinfo>

#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
TarviGloveRaw::TarviGloveRaw()
    : m_Flex(s_DefaultFingerCount), m_IMUs(s_DefaultIMUCount, glm::s_IdentityQuaternion)
{
}

void TarviGloveRaw::SetFlexData(uint64_t index, float value) noexcept
{
    // Two values per finger, MCP at the even index and PIP at the odd one: index 5 gives finger 2
    // (5 / 2) and, being odd, its PIP flex.
    const uint64_t finger = index / 2;
    if (finger >= m_Flex.size())
    {
        return;
    }
    if (index % 2 == 0)
    {
        m_Flex[finger].SetMCPFlex(value);
    }
    else
    {
        m_Flex[finger].SetPIPFlex(value);
    }
}

void TarviGloveRaw::SetIMUData(uint64_t index, glm::quat value) noexcept
{
    if (index < m_IMUs.size())
    {
        m_IMUs[index] = value;
    }
}

bool TarviGloveRaw::AssignFrom(const GloveRaw& other) noexcept
{
    // The class is final: the same type_info, the same class.
    const auto* same =
        typeid(other) == typeid(TarviGloveRaw) ? static_cast<const TarviGloveRaw*>(&other) : nullptr;
    // Lists of other lengths would allocate.
    if (same == nullptr || same->m_Flex.size() != m_Flex.size() || same->m_IMUs.size() != m_IMUs.size())
    {
        return false;
    }
    // std::copy must not start writing inside the range it reads, so a sample assigned to itself
    // skips the copy and still reports success.
    if (same != this)
    {
        std::copy(same->m_Flex.begin(), same->m_Flex.end(), m_Flex.begin());
        std::copy(same->m_IMUs.begin(), same->m_IMUs.end(), m_IMUs.begin());
    }
    return true;
}

Tarvi3GloveRaw::Tarvi3GloveRaw() noexcept
{
    m_Flex.fill(0.0f);
    // The identity is a valid rotation, which an all-zero quaternion is not, so a sample read
    // before its first IMU value still holds usable orientations.
    m_IMUs.fill(glm::s_IdentityQuaternion);
    m_SameIMUData.fill(0u);
}

Tarvi3GloveRaw::Tarvi3GloveRaw(const FlexArray& flex, const IMUArray& imus, const SameIMUArray& sameIMUData) noexcept
    : m_Flex(flex), m_IMUs(imus), m_SameIMUData(sameIMUData)
{
}

bool Tarvi3GloveRaw::AssignFrom(const GloveRaw& other) noexcept
{
    // The class is final: the same type_info, the same class.
    const auto* same =
        typeid(other) == typeid(Tarvi3GloveRaw) ? static_cast<const Tarvi3GloveRaw*>(&other) : nullptr;
    // The class check is enough here: the members are fixed-size arrays, so lengths cannot differ
    // and the assignment allocates nothing.
    if (same == nullptr)
    {
        return false;
    }
    *this = *same;
    return true;
}

void Tarvi3GloveRaw::SetFlexData(uint64_t index, float value) noexcept
{
    if (index < m_Flex.size())
    {
        m_Flex[index] = value;
    }
}

void Tarvi3GloveRaw::SetIMUData(uint64_t index, glm::quat value) noexcept
{
    if (index < m_IMUs.size())
    {
        m_IMUs[index] = value;
    }
}

void Tarvi3GloveRaw::SetSameIMUData(uint64_t index, uint32_t count) noexcept
{
    if (index < m_SameIMUData.size())
    {
        m_SameIMUData[index] = count;
    }
}

LumarGloveRaw::LumarGloveRaw() : m_SensorData(s_DefaultSensorCount, Transform::Default()), m_Imu(glm::s_IdentityQuaternion)
{
}

// Both constructors give the list s_DefaultSensorCount entries, so samples fresh from either one
// pass the length check in AssignFrom.
LumarGloveRaw::LumarGloveRaw(const std::array<Transform, s_DefaultSensorCount>& sensorData, glm::quat imu)
    : m_SensorData(sensorData.begin(), sensorData.end()), m_Imu(imu)
{
}

bool LumarGloveRaw::AssignFrom(const GloveRaw& other) noexcept
{
    // The class is final: the same type_info, the same class.
    const auto* same =
        typeid(other) == typeid(LumarGloveRaw) ? static_cast<const LumarGloveRaw*>(&other) : nullptr;
    // A list of another length would allocate.
    if (same == nullptr || same->m_SensorData.size() != m_SensorData.size())
    {
        return false;
    }
    if (same != this)
    {
        std::copy(same->m_SensorData.begin(), same->m_SensorData.end(), m_SensorData.begin());
        m_Imu = same->m_Imu;
    }
    return true;
}

void LumarGloveRaw::UpdateSensorData(uint32_t index, glm::vec3 position, glm::quat rotation) noexcept
{
    if (index < m_SensorData.size())
    {
        m_SensorData[index].SetPosition(position);
        m_SensorData[index].SetRotation(rotation);
    }
}

std::string_view GloveRawTypeName(GloveRawType type) noexcept
{
    switch (type)
    {
    case GloveRawType::TarviGloveRaw:
        return "Tarvi";
    case GloveRawType::Tarvi3GloveRaw:
        return "Tarvi3";
    case GloveRawType::LumarGloveRaw:
        return "Veldra";
    }
    // Reached for a value outside the listed enumerators, such as one cast from a number; the
    // caller gets an empty view.
    return {};
}
} // namespace Definitions
} // namespace HubraLite
