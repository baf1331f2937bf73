/*
 * Keeps one end time per host and sweeps out the expired ones only when a start finds the table
 * full, so lookups stay a single hash search.
 */
#include "HubraLite/Transport/CoolDowns.h"

#include <iterator>

namespace HubraLite
{
namespace Transport
{
bool CoolDowns::Start(uint32_t host, Clock::time_point until, Clock::time_point now)
{
    if (m_Until.size() >= m_Capacity)
    {
        for (auto entry = m_Until.begin(); entry != m_Until.end();)
        {
            entry = entry->second <= now ? m_Until.erase(entry) : std::next(entry);
        }
    }
    // A host still held is renewed even in a full table; with capacity 2 and both entries
    // unexpired, a third host gets false.
    if (m_Until.size() < m_Capacity || m_Until.count(host) > 0)
    {
        m_Until[host] = until;
        return true;
    }
    return false;
}

bool CoolDowns::Holds(uint32_t host, Clock::time_point now) const
{
    const auto found = m_Until.find(host);
    return found != m_Until.end() && found->second > now;
}

bool CoolDowns::HoldsOrForget(uint32_t host, Clock::time_point now)
{
    const auto found = m_Until.find(host);
    if (found == m_Until.end())
    {
        return false;
    }
    if (found->second > now)
    {
        return true;
    }
    m_Until.erase(found);
    return false;
}
} // namespace Transport
} // namespace HubraLite
