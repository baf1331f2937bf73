#include "HubraLite/Transport/SourceBudget.h"

#include <algorithm>

#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
SourceBudget::SourceBudget() : SourceBudget(Limits()) {}

SourceBudget::SourceBudget(Limits limits) : m_Limits(limits) {}

bool SourceBudget::Allow(uint64_t source, uint32_t kind, uint64_t& heldBack, Clock::time_point now)
{
    heldBack = 0;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    if (now - m_TotalStart >= m_Limits.interval)
    {
        m_TotalStart = now;
        m_TotalPassed = 0;
    }
    Entry* entry = FindOrAdd(source, kind, now);
    // An interval begins with an event let through: one held back (by the
    // total) begins none, so that the events let through of a source and kind
    // are never closer than the interval allows.
    const bool intervalOver = !entry->open || now - entry->intervalStart >= m_Limits.interval;
    const uint32_t passed = intervalOver ? 0 : entry->passed;
    if (passed >= m_Limits.perSource || m_TotalPassed >= m_Limits.inAll)
    {
        ++entry->heldBack;
        return false;
    }
    if (intervalOver)
    {
        entry->intervalStart = now;
        entry->passed = 0;
        entry->open = true;
    }
    ++entry->passed;
    ++m_TotalPassed;
    heldBack = entry->heldBack;
    entry->heldBack = 0;
    return true;
}

size_t SourceBudget::EntryCount() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Entries.size();
}

SourceBudget::Entry* SourceBudget::FindOrAdd(uint64_t source, uint32_t kind, Clock::time_point now)
{
    const auto found = m_Entries.find(Key{source, kind});
    if (found != m_Entries.end())
    {
        return &found->second;
    }
    if (m_Entries.size() >= std::max<size_t>(m_Limits.maxEntries, 1))
    {
        Forget(now);
    }
    Key key{source, kind};
    if (m_Entries.size() >= std::max<size_t>(m_Limits.maxEntries, 1))
    {
        // Full of sources with something to report: newcomers share an entry.
        key.source = s_OverflowSource;
    }
    Entry fresh;
    fresh.intervalStart = now;
    return &m_Entries.emplace(key, fresh).first->second;
}

void SourceBudget::Forget(Clock::time_point now)
{
    for (auto entry = m_Entries.begin(); entry != m_Entries.end();)
    {
        const bool quiet = entry->second.heldBack == 0 &&
                           (!entry->second.open || now - entry->second.intervalStart >= m_Limits.interval);
        entry = quiet ? m_Entries.erase(entry) : std::next(entry);
    }
}
} // namespace Transport
} // namespace HubraLite
