#pragma once

#include <cstdint>

#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// One raw battery reading of a glove.
//
// Threads: as BaseLibraryData.
class BatteryData final : public TypedLibraryData<LibraryDataType::BatteryData>
{
public:
    BatteryData(uint32_t deviceId, uint16_t value) : TypedLibraryData(deviceId), m_Value(value) {}

    uint16_t GetData() const { return m_Value; }

private:
    const uint16_t m_Value;
};
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
