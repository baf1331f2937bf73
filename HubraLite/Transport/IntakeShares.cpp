/*
 * Keeps a fading tally of the bytes taken from each source address and, while the socket is
 * congested, refuses datagrams from sources above an even share. SetBacklog switches congestion on
 * and off; Admit fades the tallies, finds the source, then charges or refuses the datagram. The
 * total must change along with the sources' figures, since shares are measured against it.
 */
#include "HubraLite/Transport/IntakeShares.h"

#include <algorithm>
#include <cmath>

namespace HubraLite
{
namespace Transport
{
namespace
{
// The figures fade in steps of at least this, and the sources sharing are
// counted again at most this often: both walk every source.
constexpr auto kFadeStep = std::chrono::milliseconds(1);
constexpr auto kCountStep = std::chrono::milliseconds(10);
} // namespace

IntakeShares::IntakeShares() : IntakeShares(Limits()) {}

IntakeShares::IntakeShares(Limits limits) : m_Limits(limits)
{
    m_Sources.reserve(m_Limits.maxSources);
}

void IntakeShares::SetBacklog(size_t bytes)
{
    if (m_Limits.congestedAbove == 0)
    {
        m_Congested = false;
        return;
    }
    // Two bounds keep the state from flickering. With the defaults, 300 KiB turns it on, 100 KiB
    // leaves it as it was, and 64 KiB turns it off.
    m_Congested = bytes > m_Limits.congestedAbove || (m_Congested && bytes > m_Limits.clearBelow);
}

IntakeShares::Verdict IntakeShares::Admit(uint32_t address, size_t length, Clock::time_point now,
                                                uint64_t& refusedBefore)
{
    refusedBefore = 0;
    Fade(now);
    Source& source = FindOrAdd(address, now);
    // Set before counting, so the source itself is counted and the division below is never by
    // zero.
    source.lastSeen = now;
    if (m_Congested)
    {
        const size_t active = ActiveCount(now);
        // With two active sources and a total of 3000, one given 1600 is over 1500 and refused,
        // one given 1400 is taken. Refused bytes are not charged, so others' intake brings the
        // source back under its share.
        if (source.given > m_Total / static_cast<double>(active))
        {
            ++m_Refused;
            // A default reportedAt means not reported yet. After a first report, five refusals
            // within ten seconds are just counted, and the next one later reports 5.
            if (source.reportedAt != Clock::time_point() && now - source.reportedAt < s_ReportEvery)
            {
                ++source.refusedSinceReport;
                return Verdict::Refused;
            }
            refusedBefore = source.refusedSinceReport;
            source.refusedSinceReport = 0;
            source.reportedAt = now;
            return Verdict::RefusedToReport;
        }
    }
    const double cost = static_cast<double>(length + s_DatagramOverhead);
    source.given += cost;
    m_Total += cost;
    return Verdict::Taken;
}

IntakeShares::Source& IntakeShares::FindOrAdd(uint32_t address, Clock::time_point now)
{
    for (Source& source : m_Sources)
    {
        if (source.address == address)
        {
            return source;
        }
    }
    // Counted again with the newcomer.
    m_ActiveCountedAt = Clock::time_point();
    // At least one entry is allowed even when maxSources is 0, so the search below has an element
    // to find.
    if (m_Sources.size() < std::max<size_t>(m_Limits.maxSources, 1))
    {
        m_Sources.push_back(Source{address, 0.0, now, Clock::time_point(), 0});
        return m_Sources.back();
    }
    Source& least = *std::min_element(m_Sources.begin(), m_Sources.end(),
                                      [](const Source& a, const Source& b) { return a.given < b.given; });
    // The evicted source's bytes leave the total too; the clamp absorbs rounding below zero.
    m_Total = std::max(0.0, m_Total - least.given);
    least = Source{address, 0.0, now, Clock::time_point(), 0};
    return least;
}

void IntakeShares::Fade(Clock::time_point now)
{
    if (m_FadedAt == Clock::time_point())
    {
        m_FadedAt = now;
        return;
    }
    const auto elapsed = now - m_FadedAt;
    // m_FadedAt stays put on a short step, so small intervals add up instead of being lost.
    if (elapsed < kFadeStep)
    {
        return;
    }
    m_FadedAt = now;
    // With a memory of 100 ms, 100 ms elapsed gives exp(-1), so 1000 bytes fade to about 368.
    const double factor = std::exp(-std::chrono::duration<double>(elapsed).count() /
                                   std::chrono::duration<double>(m_Limits.memory).count());
    m_Total *= factor;
    for (Source& source : m_Sources)
    {
        source.given *= factor;
    }
}

size_t IntakeShares::ActiveCount(Clock::time_point now)
{
    // A recent count is reused unless FindOrAdd reset its time for a newcomer.
    if (m_ActiveCountedAt != Clock::time_point() && now - m_ActiveCountedAt < kCountStep)
    {
        return m_Active;
    }
    m_ActiveCountedAt = now;
    m_Active = static_cast<size_t>(std::count_if(m_Sources.begin(), m_Sources.end(), [&](const Source& source) {
        return now - source.lastSeen <= m_Limits.activeFor;
    }));
    return m_Active;
}
} // namespace Transport
} // namespace HubraLite
