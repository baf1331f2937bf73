#pragma once

#include <cstdint>

// The frame ids a net device gives its stream frames: 1, 2, ... up to
// 0xFFFFFFFF, then 1 again (0 is never given; the recording fields read it as
// "none"). A net device streaming 90 frames a second wraps after about 1.5
// years, and one started anew may pick up anywhere, so ids are never compared
// as plain numbers: an id comes before another when that other lies less than
// half the id space ahead of it (serial number arithmetic), and a count of ids
// walks the ids as they are given, stepping over 0.
namespace HubraLite
{
namespace InterHubra
{
namespace FrameIds
{
// The id given after this one.
constexpr uint32_t Next(uint32_t id)
{
    return id == UINT32_MAX ? 1u : id + 1u;
}

// Where the id lies seen from the origin: how many ids ahead of it (negative:
// behind), within half the id space either way. Ordering ids by it is a total
// order that agrees with Before for every two ids within a quarter of the
// space around the origin, which any one recording keeps to.
constexpr int64_t From(uint32_t origin, uint32_t id)
{
    return static_cast<int32_t>(id - origin);
}

// Whether a comes before b.
constexpr bool Before(uint32_t a, uint32_t b)
{
    return From(b, a) < 0;
}

// The later of two ids, 0 standing for none.
constexpr uint32_t Later(uint32_t a, uint32_t b)
{
    return a == 0 ? b : (b == 0 || Before(b, a) ? a : b);
}

// Whether the id lies from first to last, both included.
constexpr bool Within(uint32_t id, uint32_t first, uint32_t last)
{
    return From(first, id) >= 0 && From(first, id) <= From(first, last);
}

// How many ids are given from first to last, both included (0 when last
// comes before first).
constexpr uint64_t Span(uint32_t first, uint32_t last)
{
    if (From(first, last) < 0)
    {
        return 0;
    }
    const uint64_t ids = uint64_t{static_cast<uint32_t>(last - first)} + 1;
    // The ids pass 0 when they wrap, or start or end on it.
    const bool holdsZero = first == 0 || last == 0 || last < first;
    return ids - (holdsZero ? 1 : 0);
}
} // namespace FrameIds
} // namespace InterHubra
} // namespace HubraLite
