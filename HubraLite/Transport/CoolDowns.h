#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "HubraLite/Transport/DeadlineClock.h"

namespace HubraLite
{
namespace Transport
{
// Addresses held off until a time each: the transport peer's cool-downs after
// a remote misbehaved, and its password cool-downs. Bounded: when the table is
// full, the cool-downs that ran out are forgotten first, and a newcomer beyond
// that is not held off (one already held off is renewed).
//
// Threads: the owner's lock (the peer's host lock) guards it.
class CoolDowns
{
public:
    using Clock = DeadlineClock;

    explicit CoolDowns(size_t capacity) : m_Capacity(capacity) {}

    // Holds the address off until `until`; false when the table had no room
    // for it.
    bool Start(uint32_t host, Clock::time_point until, Clock::time_point now);
    // Whether the address is held off at `now`.
    bool Holds(uint32_t host, Clock::time_point now) const;
    // The same; a cool-down found run out is forgotten.
    bool HoldsOrForget(uint32_t host, Clock::time_point now);
    bool IsEmpty() const { return m_Until.empty(); }
    size_t Size() const { return m_Until.size(); }

private:
    const size_t m_Capacity;
    std::unordered_map<uint32_t, Clock::time_point> m_Until;
};
} // namespace Transport
} // namespace HubraLite
