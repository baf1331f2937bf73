#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace HubraLite
{
namespace Definitions
{
// Values looked up by a key (an id, or a wider key that folds an id and a
// side together): filled,
// sorted once, then searched by halving, so that matching n records against
// n others costs n log n instead of n times n. Among the values under one
// key, the one added first comes first, as in a front-to-back search of the
// list the values were added from. Clear keeps the storage: an index refilled
// every tick allocates only while it grows.
//
// No lock: used by the one thread that fills it (the coordinator's, inside
// its tick).
template <typename Value, typename Key = uint32_t>
class IdIndex
{
public:
    void Clear() noexcept
    {
        m_Entries.clear();
        m_Sorted = true;
    }

    void Add(Key key, Value value)
    {
        m_Entries.push_back(Entry{key, static_cast<uint32_t>(m_Entries.size()), value});
        m_Sorted = m_Sorted && (m_Entries.size() < 2 || Before(m_Entries[m_Entries.size() - 2], m_Entries.back()));
    }

    // After the adds, before the searches.
    void Sort()
    {
        if (!m_Sorted)
        {
            std::sort(m_Entries.begin(), m_Entries.end(), Before);
            m_Sorted = true;
        }
    }

    // The value added first under the key, or null.
    const Value* Find(Key key) const noexcept
    {
        const auto found = First(key);
        return found != m_Entries.end() && found->key == key ? &found->value : nullptr;
    }

    // Calls test with each value under the key, in the order added, until it
    // returns true; whether one did.
    template <typename Test>
    bool AnyOf(Key key, Test&& test) const
    {
        for (auto entry = First(key); entry != m_Entries.end() && entry->key == key; ++entry)
        {
            if (test(entry->value))
            {
                return true;
            }
        }
        return false;
    }

    size_t Size() const noexcept { return m_Entries.size(); }

private:
    struct Entry
    {
        Key key;
        uint32_t order;
        Value value;
    };

    static bool Before(const Entry& a, const Entry& b) noexcept
    {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    }

    typename std::vector<Entry>::const_iterator First(Key key) const noexcept
    {
        return std::lower_bound(m_Entries.begin(), m_Entries.end(), key,
                                [](const Entry& entry, Key wanted) { return entry.key < wanted; });
    }

    std::vector<Entry> m_Entries;
    bool m_Sorted = true;
};
// The key of an id on one of two sides (or with any other two-way choice).
inline uint64_t SidedKey(bool first, uint32_t id) noexcept
{
    return (static_cast<uint64_t>(first ? 1u : 0u) << 32) | id;
}
} // namespace Definitions
} // namespace HubraLite
