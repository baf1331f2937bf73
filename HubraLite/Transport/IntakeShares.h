#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "HubraLite/Transport/DeadlineClock.h"

namespace HubraLite
{
namespace Transport
{
// Fair intake of datagrams by source address while the socket is backed up.
// The kernel queues every remote's datagrams in one line: when one remote
// sends faster than the transport can take its datagrams apart, everybody
// else's wait behind its backlog. While the backlog is over a bound, a
// datagram is refused unread (which costs next to nothing) when its source
// has had more than an even share of the recent intake among the sources
// heard from lately; the others' datagrams are taken as usual. A remote alone
// is never refused, however fast it sends, and nothing is refused while the
// backlog is short.
//
// The intake of a source is the bytes taken from it (with a fixed overhead
// per datagram), fading with time.
//
// Threads: the transport thread only (it calls from the network library's
// datagram interception); nothing is locked.
class IntakeShares
{
public:
    using Clock = DeadlineClock;

    struct Limits
    {
        // The backlog (the socket's receive queue, in the bytes the system
        // counts for it) over which sources are held to their shares, and
        // under which they are no longer; 0 turns the shares off.
        size_t congestedAbove = 256 * 1024;
        size_t clearBelow = 64 * 1024;
        // How fast what a source was given fades: to about a third after this.
        std::chrono::milliseconds memory{100};
        // A source counts among those sharing while it sent within this.
        std::chrono::milliseconds activeFor{1000};
        // Sources remembered at once; a newcomer beyond it takes the place of
        // the one given the least.
        size_t maxSources = 64;
    };

    // What each datagram costs beyond its bytes.
    static constexpr size_t s_DatagramOverhead = 64;

    IntakeShares();
    explicit IntakeShares(Limits limits);

    // The socket's backlog now, in bytes.
    void SetBacklog(size_t bytes);
    bool Congested() const { return m_Congested; }

    enum class Verdict
    {
        Taken,
        Refused,
        // Refused, and worth a line: the first refusal of the source, or the
        // first after s_ReportEvery since the last one reported.
        RefusedToReport,
    };

    static constexpr std::chrono::seconds s_ReportEvery{10};

    // Whether to take a datagram of the length from the source. When the
    // verdict is RefusedToReport, refusedBefore is the number of its
    // datagrams refused since the last one reported.
    Verdict Admit(uint32_t source, size_t length, Clock::time_point now, uint64_t& refusedBefore);

    // Datagrams refused so far.
    uint64_t Refused() const { return m_Refused; }
    size_t SourceCount() const { return m_Sources.size(); }

private:
    struct Source
    {
        uint32_t address = 0;
        double given = 0.0;
        Clock::time_point lastSeen;
        Clock::time_point reportedAt;
        uint64_t refusedSinceReport = 0;
    };

    Source& FindOrAdd(uint32_t address, Clock::time_point now);
    void Fade(Clock::time_point now);
    size_t ActiveCount(Clock::time_point now);

    const Limits m_Limits;
    std::vector<Source> m_Sources;
    // What all sources were given together, fading as theirs do. Every
    // source's figure is kept as of m_FadedAt, so they fade together.
    double m_Total = 0.0;
    Clock::time_point m_FadedAt;
    size_t m_Active = 0;
    Clock::time_point m_ActiveCountedAt;
    bool m_Congested = false;
    uint64_t m_Refused = 0;
};
} // namespace Transport
} // namespace HubraLite
