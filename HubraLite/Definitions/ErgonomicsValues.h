#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "HubraLite/Definitions/ErgonomicsDataType.h"

namespace HubraLite
{
namespace Definitions
{
// The joint angles of one record by type, in ascending type order, read like
// a map (find, at, iteration over type and value pairs). There are few types,
// so the pairs live inside the record: filling one every tick allocates
// nothing. Only the types of the enumeration (None to the last right-hand
// value) are held; another value is refused.
//
// Plain value: no shared state, no lock.
class ErgonomicsValues
{
public:
    using key_type = ErgonomicsDataType;
    using mapped_type = float;
    using value_type = std::pair<ErgonomicsDataType, float>;
    using const_iterator = const value_type*;
    using iterator = const_iterator;
    using size_type = size_t;

    // One slot per type of the enumeration, None included.
    static constexpr size_t s_Capacity = static_cast<size_t>(s_ErgonomicsDataTypeCount) + 1;

    const_iterator begin() const noexcept { return m_Entries.data(); }
    const_iterator end() const noexcept { return m_Entries.data() + m_Count; }
    size_t Size() const noexcept { return m_Count; }
    bool empty() const noexcept { return m_Count == 0; }

    const_iterator find(ErgonomicsDataType type) const noexcept
    {
        const const_iterator found = LowerBound(type);
        return found != end() && found->first == type ? found : end();
    }
    size_t count(ErgonomicsDataType type) const noexcept { return find(type) != end() ? 1 : 0; }
    // The value of the type; throws std::out_of_range when there is none,
    // as a map does.
    float at(ErgonomicsDataType type) const
    {
        const const_iterator found = find(type);
        if (found == end())
        {
            throw std::out_of_range("no value of this ergonomics type");
        }
        return found->second;
    }

    // Inserts the value or overwrites the one already there; false for a type
    // outside the enumeration. Values set in ascending type order go straight
    // to the end without a search.
    bool Set(ErgonomicsDataType type, float value) noexcept
    {
        if (!IsHeld(type))
        {
            return false;
        }
        if (m_Count == 0 || m_Entries[m_Count - 1].first < type)
        {
            m_Entries[m_Count++] = value_type(type, value);
            return true;
        }
        value_type* slot = m_Entries.data() + (LowerBound(type) - begin());
        if (slot->first == type)
        {
            slot->second = value;
            return true;
        }
        // A type below the last one held: the ones above move up one slot.
        std::move_backward(slot, m_Entries.data() + m_Count, m_Entries.data() + m_Count + 1);
        *slot = value_type(type, value);
        ++m_Count;
        return true;
    }
    // Erases the type's entry; nothing happens when there is none.
    void Erase(ErgonomicsDataType type) noexcept
    {
        const const_iterator found = find(type);
        if (found == end())
        {
            return;
        }
        value_type* slot = m_Entries.data() + (found - begin());
        std::move(slot + 1, m_Entries.data() + m_Count, slot);
        --m_Count;
    }
    void Clear() noexcept { m_Count = 0; }

    // The same types with the same values.
    friend bool operator==(const ErgonomicsValues& left, const ErgonomicsValues& right) noexcept
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }
    friend bool operator!=(const ErgonomicsValues& left, const ErgonomicsValues& right) noexcept
    {
        return !(left == right);
    }

private:
    static bool IsHeld(ErgonomicsDataType type) noexcept
    {
        const auto raw = static_cast<int32_t>(type);
        return raw >= 0 && raw <= s_ErgonomicsDataTypeCount;
    }
    const_iterator LowerBound(ErgonomicsDataType type) const noexcept
    {
        return std::lower_bound(begin(), end(), type,
                                [](const value_type& entry, ErgonomicsDataType key) { return entry.first < key; });
    }

    std::array<value_type, s_Capacity> m_Entries{};
    size_t m_Count = 0;
};
} // namespace Definitions
} // namespace HubraLite
