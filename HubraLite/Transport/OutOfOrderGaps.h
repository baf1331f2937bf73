#pragma once

#include <cstddef>
#include <vector>

#include "HubraLite/Transport/DeadlineClock.h"

namespace HubraLite
{
namespace Transport
{
// The gaps of the connections: since when the network library has held more
// than the bound of a connection's pieces out of order (waiting for one the
// remote skipped), one account per connection slot. A gap this peer made
// itself (a datagram dropped unread while the remote's pieces waited) is
// filled by the remote's next send of it; one that stays longer than the
// longest gap is the remote's own, and the memory guard closes the
// connection.
//
// Threads: the transport's servicing thread, and Startup, Connect and
// Shutdown, all under the peer's host lock, which guards it.
class OutOfOrderGaps
{
public:
    using Clock = DeadlineClock;

    explicit OutOfOrderGaps(Clock::duration longest) : m_Longest(longest) {}

    // One account per slot of a host of `slots` slots, none holding a gap.
    void Reset(size_t slots);
    void Clear();
    // A new connection took the slot: it holds no gap yet.
    void Forget(size_t slot);
    // The library holds `held` of the slot's pieces out of order at `now`
    // (counted up to one beyond `most`): whether it has held more than
    // `most` for the longest gap or longer.
    bool IsHoldingAGap(size_t slot, size_t held, size_t most, Clock::time_point now);

private:
    const Clock::duration m_Longest;
    // Per slot; the epoch: not over the bound.
    std::vector<Clock::time_point> m_OverSince;
};
} // namespace Transport
} // namespace HubraLite
