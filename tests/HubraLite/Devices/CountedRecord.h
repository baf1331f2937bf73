#pragma once

#include <atomic>
#include <cstdint>

#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace KalvoTest
{
// A library data record that counts its deletions, to tell who deleted a
// record handed over, and how often.
class CountedRecord final : public HubraLite::Devices::LibraryData::TypedLibraryData<
                                HubraLite::Devices::LibraryData::LibraryDataType::BatteryData>
{
public:
    CountedRecord(uint32_t deviceId, std::atomic<int>& deletions)
        : TypedLibraryData(deviceId), m_Deletions(deletions)
    {
    }
    ~CountedRecord() override { ++m_Deletions; }

private:
    std::atomic<int>& m_Deletions;
};
} // namespace KalvoTest
