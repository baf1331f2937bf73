#pragma once

#include <array>
#include <cstddef>

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
// A double-ended queue of at most Capacity entries, newest last, kept in a
// fixed ring so that appending never allocates: once full, appending drops
// the oldest entry.
//
// Threads: plain data without a lock; used by the thread that owns the filter
// holding it.
template <typename T, size_t Capacity>
class BoundedQueue
{
    static_assert(Capacity > 0, "a bounded queue needs room for one entry");

public:
    static constexpr size_t s_Capacity = Capacity;

    void PushBack(const T& value) noexcept
    {
        m_Entries[(m_Oldest + m_Count) % Capacity] = value;
        if (m_Count < Capacity)
        {
            ++m_Count;
        }
        else
        {
            m_Oldest = (m_Oldest + 1) % Capacity;
        }
    }

    size_t Size() const noexcept { return m_Count; }
    bool Empty() const noexcept { return m_Count == 0; }

    // Position 0 is the oldest entry; the position must be below Size().
    const T& At(size_t position) const noexcept { return m_Entries[(m_Oldest + position) % Capacity]; }
    const T& Front() const noexcept { return At(0); }
    const T& Back() const noexcept { return At(m_Count - 1); }

private:
    std::array<T, Capacity> m_Entries{};
    size_t m_Oldest = 0;
    size_t m_Count = 0;
};
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
