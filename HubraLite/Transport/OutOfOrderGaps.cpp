/*
 * Times, per connection slot, how long the reported count of out-of-order pieces has stayed over
 * its bound.
 */
#include "HubraLite/Transport/OutOfOrderGaps.h"

namespace HubraLite
{
namespace Transport
{
void OutOfOrderGaps::Reset(size_t slots)
{
    m_OverSince.assign(slots, Clock::time_point{});
}

void OutOfOrderGaps::Clear()
{
    m_OverSince.clear();
}

// The slot must be below the count last given to Reset.
void OutOfOrderGaps::Forget(size_t slot)
{
    m_OverSince[slot] = Clock::time_point{};
}

bool OutOfOrderGaps::IsHoldingAGap(size_t slot, size_t held, size_t most, Clock::time_point now)
{
    Clock::time_point& since = m_OverSince[slot];
    if (held <= most)
    {
        since = Clock::time_point{};
        return false;
    }
    if (since == Clock::time_point{})
    {
        since = now;
    }
    // With a longest gap of 10 s, a slot over the bound since second 100 gives true from second
    // 110; one count within the bound starts the wait anew.
    return now - since >= m_Longest;
}
} // namespace Transport
} // namespace HubraLite
