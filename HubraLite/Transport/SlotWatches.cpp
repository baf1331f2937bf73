/*
 * Limits how long and how many unfinished connections may occupy the host's slots. Guard runs one
 * pass in a fixed order: it refreshes the watches and ends overdue attempts, applies the limit per
 * address to those left, then calls MakeRoom until enough slots are free. The watches are indexed
 * by slot number without a range check, so Reset must have sized them before a slot is observed or
 * forgotten.
 */
#include "HubraLite/Transport/SlotWatches.h"

#include <algorithm>
#include <map>

#include "HubraLite/Transport/TransportPeerInternals.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

namespace
{
// Closing connections are left out: they do not count against their address, and MakeRoom picks
// them by a rule of their own.
bool IsPending(const Connection& connection)
{
    return connection.incoming && !connection.admitted && connection.state != Connection::State::Closing;
}
} // namespace

void SlotWatches::Reset(size_t slots)
{
    m_Watches.assign(slots, Watch());
}

void SlotWatches::Clear()
{
    m_Watches.clear();
}

SlotWatches::Verdict SlotWatches::Observe(size_t slot, uint32_t connectID, Clock::time_point now)
{
    Watch& watch = m_Watches[slot];
    // A different request in the same slot is another attempt; without this comparison it would
    // inherit the time its predecessor had used up.
    if (!watch.seen || watch.connectID != connectID)
    {
        watch = Watch{true, connectID, now};
        return Verdict::Watching;
    }
    // The limit itself counts as overdue: with 5000 ms, an attempt first seen at 1000 is overdue
    // at 6000.
    return now - watch.since >= Limit() ? Verdict::Overdue : Verdict::Watching;
}

SlotWatches::Clock::time_point SlotWatches::TakeSince(size_t slot, Clock::time_point now)
{
    Watch& watch = m_Watches[slot];
    // Once Guard has found the slot no longer half open, the watch is forgotten and the start
    // falls back to `now`, so this must be called before that to get the real start.
    const Clock::time_point since = watch.seen ? watch.since : now;
    watch.seen = false;
    return since;
}

SlotWatches::Clock::time_point SlotWatches::NextDue() const
{
    Clock::time_point due = Clock::time_point::max();
    for (const Watch& watch : m_Watches)
    {
        if (watch.seen)
        {
            due = std::min(due, watch.since + Limit());
        }
    }
    return due;
}

void SlotWatches::TurnAway(Peer& peer, size_t slot)
{
    peer.TurnAway(slot);
    Forget(slot);
}

void SlotWatches::Guard(Peer& peer, Clock::time_point now)
{
    // Connection attempts whose connection never comes up.
    std::vector<size_t> attempts;
    for (size_t slot = 0; slot < m_Watches.size(); ++slot)
    {
        if (!peer.IsHalfOpen(slot))
        {
            // Ending the watch here also keeps NextDue from reporting a time for a slot with no
            // attempt left.
            Forget(slot);
            continue;
        }
        if (Observe(slot, peer.RequestOf(slot), now) == Verdict::Overdue)
        {
            const SystemAddress address = peer.AddressOf(slot);
            m_PeerLog.Info(address.host, kLineUnfinishedAttempt, kTag,
                           "Dropped the connection attempt from {}: not completed within {} ms", address.ToString(),
                           m_Options.handshakeTimeoutMs);
            TurnAway(peer, slot);
            continue;
        }
        attempts.push_back(slot);
    }
    // Beyond the pending ones an address may have, the newest attempts go.
    std::sort(attempts.begin(), attempts.end(),
              [this](size_t a, size_t b) { return m_Watches[a].since < m_Watches[b].since; });
    // Connections that are up but not admitted are counted before any attempt, so they use up the
    // address's allowance first.
    std::map<uint32_t, unsigned> pending;
    for (const auto& connection : peer.Connections())
    {
        if (IsPending(*connection))
        {
            ++pending[connection->address.host];
        }
    }
    for (const size_t slot : attempts)
    {
        const SystemAddress address = peer.AddressOf(slot);
        // With a limit of 8, 6 pending connections and 3 attempts, the attempts count as 7, 8 and
        // 9, and only the newest is turned away.
        if (++pending[address.host] > m_Options.maxPendingPerAddress)
        {
            m_PeerLog.Info(address.host, kLineTurnedAway, kTag,
                           "Turned away a connection from {}: {} connections from it are not admitted yet",
                           address.ToString(), m_Options.maxPendingPerAddress);
            TurnAway(peer, slot);
        }
    }
    // Each call frees at most one slot. The loop ends because a dropped connection is gone and a
    // turned away attempt loses its watch, so neither can be chosen again.
    while (MakeRoom(peer))
    {
    }
}

bool SlotWatches::MakeRoom(Peer& peer)
{
    // A slot or two stays free for newcomers: a connection this peer has
    // closed or refused (the remote was told) makes room first, then the
    // oldest not yet admitted.
    size_t free = 0;
    // The slot count serves as "none found", as no slot has that index.
    size_t oldestSlot = m_Watches.size();
    Connection* oldestConnection = nullptr;
    Clock::time_point oldest = Clock::time_point::max();
    for (size_t slot = 0; slot < m_Watches.size(); ++slot)
    {
        if (peer.IsFree(slot))
        {
            ++free;
        }
        else if (peer.IsHalfOpen(slot) && m_Watches[slot].seen && m_Watches[slot].since < oldest)
        {
            oldest = m_Watches[slot].since;
            oldestSlot = slot;
        }
    }
    if (free >= kFreeSlotsKept)
    {
        return false;
    }
    Connection* closing = nullptr;
    for (const auto& connection : peer.Connections())
    {
        // Among the closing connections, the one with the earliest deadline goes first.
        if (connection->state == Connection::State::Closing &&
            (closing == nullptr || connection->deadline < closing->deadline))
        {
            closing = connection.get();
        }
    }
    if (closing != nullptr)
    {
        peer.Drop(*closing);
        // The list of connections has changed with the drop, so the next choice is made by a new
        // call that counts the free slots again.
        return true;
    }
    for (const auto& connection : peer.Connections())
    {
        // `oldest` still holds the start of the oldest attempt, so a connection is chosen only if
        // it is older than every watched attempt. With an attempt from 300, a connection from 200
        // is dropped, but one from 400 is spared and the attempt goes.
        if (IsPending(*connection) && connection->since < oldest)
        {
            oldest = connection->since;
            oldestConnection = connection.get();
        }
    }
    if (oldestConnection != nullptr)
    {
        // Logged before the drop, which ends the connection the address is read from.
        m_PeerLog.Info(oldestConnection->address.host, kLineEvicted, kTag,
                       "Closed the connection from {} to make room: it was not admitted yet",
                       oldestConnection->address.ToString());
        peer.Drop(*oldestConnection);
        return true;
    }
    if (oldestSlot < m_Watches.size())
    {
        const SystemAddress address = peer.AddressOf(oldestSlot);
        m_PeerLog.Info(address.host, kLineEvicted, kTag, "Dropped the connection attempt from {} to make room",
                       address.ToString());
        TurnAway(peer, oldestSlot);
        return true;
    }
    // What remains is admitted or outgoing, and is not given up for newcomers even though too few
    // slots are free.
    return false;
}
} // namespace Transport
} // namespace HubraLite
