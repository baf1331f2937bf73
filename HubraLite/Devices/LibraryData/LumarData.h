#pragma once

#include <chrono>
#include <cstdint>

#include <glm/glm.hpp>

#include "HubraLite/Definitions/Time.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// One magnetic field matrix of one fingertip sensor of a glove and the precise
// system time at which it was received.
//
// Threads: as BaseLibraryData.
class LumarData final : public TypedLibraryData<LibraryDataType::LumarData>
{
public:
    LumarData(uint32_t deviceId, uint32_t sensorIndex, const glm::mat3& matrix)
        : TypedLibraryData(deviceId),
          m_SensorIndex(sensorIndex),
          m_Matrix(matrix),
          m_ReceivedTime(Definitions::Time::GetPreciseSystemTime())
    {
    }

    uint32_t GetSensorIndex() const { return m_SensorIndex; }
    glm::mat3 GetData() const { return m_Matrix; }
    std::chrono::system_clock::time_point GetReceivedTime() const { return m_ReceivedTime; }

private:
    const uint32_t m_SensorIndex;
    const glm::mat3 m_Matrix;
    const std::chrono::system_clock::time_point m_ReceivedTime;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
