#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// A record that carries a list of values (flex values, orientations,
// finger-scale values). It keeps its own copy of the list; GetData hands out
// another copy. MinimumValueCount is the number of values a device of the
// kind always sends; CreateListRecord refuses arrays that hold fewer.
// GetValues reads the list without a copy.
//
// Threads: as BaseLibraryData.
template <typename Value, LibraryDataType Type, std::size_t MinimumValueCount>
class ListLibraryData : public TypedLibraryData<Type>
{
public:
    using ValueType = Value;
    static constexpr std::size_t s_MinimumValueCount = MinimumValueCount;

    ListLibraryData(uint32_t deviceId, std::vector<Value> values)
        : TypedLibraryData<Type>(deviceId), m_Values(std::move(values))
    {
    }

    std::vector<Value> GetData() const { return m_Values; }
    // The values themselves, for readers on the sample path that only look.
    const std::vector<Value>& GetValues() const noexcept { return m_Values; }

private:
    const std::vector<Value> m_Values;
};

// Logs the refusal of CreateListRecord (one error line, tag "CreateListRecord").
void LogTooFewValues(LibraryDataType type, uint32_t deviceId, std::size_t count, std::size_t needed);

// A list record of the given class from the first count values of an array,
// for bridges that receive their values as an array and a count. A null array
// or fewer values than the kind needs gives null and one error line; nothing
// is read from the array then.
template <typename Record>
std::unique_ptr<Record> CreateListRecord(uint32_t deviceId,
                                         const typename Record::ValueType* values,
                                         std::size_t count)
{
    if (values == nullptr || count < Record::s_MinimumValueCount)
    {
        LogTooFewValues(Record::s_Type, deviceId, values == nullptr ? 0 : count, Record::s_MinimumValueCount);
        return nullptr;
    }
    return std::make_unique<Record>(deviceId, std::vector<typename Record::ValueType>(values, values + count));
}
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
