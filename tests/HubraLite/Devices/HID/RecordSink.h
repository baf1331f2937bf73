#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "HubraLite/Devices/ILibraryDataSink.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"
#include "HubraLite/Devices/LibraryData/LibraryDataType.h"

namespace KalvoTest
{
// A sink that keeps every record a bridge hands in.
//
// Threads: records arrive on the bridges' threads; m_Mutex guards the list.
class RecordSink final : public HubraLite::Devices::ILibraryDataSink
{
public:
    using Record = HubraLite::Devices::LibraryData::BaseLibraryData;
    using Type = HubraLite::Devices::LibraryData::LibraryDataType;

    bool AddIncomingLibraryData(Record* data) override
    {
        if (data == nullptr)
        {
            return false;
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Records.emplace_back(data);
        return true;
    }

    size_t Count(Type type, uint32_t id) const
    {
        return CountIf([&](const Record& record) { return record.GetType() == type && record.GetDeviceID() == id; });
    }

    size_t CountIf(const std::function<bool(const Record&)>& predicate) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t count = 0;
        for (const auto& record : m_Records)
        {
            count += predicate(*record) ? 1 : 0;
        }
        return count;
    }

    // Calls the visitor with the first record of the type and id, under the
    // lock; false when there is none.
    template <typename Derived>
    bool Visit(Type type, uint32_t id, const std::function<void(const Derived&)>& visitor) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& record : m_Records)
        {
            if (record->GetType() == type && record->GetDeviceID() == id)
            {
                visitor(static_cast<const Derived&>(*record));
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::unique_ptr<Record>> m_Records;
};
} // namespace KalvoTest
