#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Time.h"
#include "HubraLite/Devices/LibraryData/ListLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// One flex-sensor sample of a glove (values 0 to 1, one per sensor; a glove
// sends ten) and the precise system time at which it was received.
//
// Threads: as BaseLibraryData.
class FlexData final : public ListLibraryData<float, LibraryDataType::FlexData, 10>
{
public:
    FlexData(uint32_t deviceId, std::vector<float> values)
        : ListLibraryData(deviceId, std::move(values)), m_ReceivedTime(Definitions::Time::GetPreciseSystemTime())
    {
    }

    std::chrono::system_clock::time_point GetReceivedTime() const { return m_ReceivedTime; }

private:
    const std::chrono::system_clock::time_point m_ReceivedTime;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
