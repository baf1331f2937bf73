#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "HubraLite/Transport/DeadlineClock.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
// Counts events by source (a remote address, say) and kind in fixed
// intervals, and lets at most so many through per source and kind and so many
// for every source together in each interval. What it holds back is counted
// per source and kind, and handed to the caller with the next event let
// through for them. The table of sources is bounded: when it is full, entries
// with nothing to report are forgotten first, and newcomers beyond that share
// one entry per kind.
//
// Threads: any thread; m_Mutex guards the table and the totals.
class SourceBudget
{
public:
    using Clock = DeadlineClock;

    struct Limits
    {
        // Events let through per source and kind in one interval.
        uint32_t perSource = 1;
        // Events let through for every source together in one interval.
        uint32_t inAll = 5;
        std::chrono::milliseconds interval{1000};
        // Source and kind pairs remembered at once.
        size_t maxEntries = 256;
    };

    // The source of everything that comes when the table is full.
    static constexpr uint64_t s_OverflowSource = UINT64_MAX;

    SourceBudget();
    explicit SourceBudget(Limits limits);

    // Whether the event may go through now. When it may, heldBack is the
    // number of events of that source and kind held back since the last one
    // let through (and is cleared); otherwise it is 0.
    bool Allow(uint64_t source, uint32_t kind, uint64_t& heldBack, Clock::time_point now = Clock::now());

    const Limits& GetLimits() const { return m_Limits; }
    // Source and kind pairs held now (tests).
    size_t EntryCount() const;

private:
    struct Entry
    {
        // The start of the interval of the last event let through (when open).
        Clock::time_point intervalStart;
        bool open = false;
        uint32_t passed = 0;
        uint64_t heldBack = 0;
    };

    struct Key
    {
        uint64_t source = 0;
        uint32_t kind = 0;
        bool operator==(const Key& other) const { return source == other.source && kind == other.kind; }
    };
    struct KeyHash
    {
        size_t operator()(const Key& key) const
        {
            return std::hash<uint64_t>()(key.source * 0x9E3779B97F4A7C15ull ^ key.kind);
        }
    };

    Entry* FindOrAdd(uint64_t source, uint32_t kind, Clock::time_point now);
    void Forget(Clock::time_point now);

    const Limits m_Limits;
    mutable KalvoSDK::Mutex m_Mutex;
    std::unordered_map<Key, Entry, KeyHash> m_Entries;
    Clock::time_point m_TotalStart;
    uint32_t m_TotalPassed = 0;
};
} // namespace Transport
} // namespace HubraLite
