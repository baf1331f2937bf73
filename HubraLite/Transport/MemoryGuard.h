#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/Transport/DeadlineClock.h"
#include "HubraLite/Transport/EnetMemory.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "HubraLite/Transport/TransportOptions.h"
#include "HubraLite/Transport/TransportTypes.h"

namespace HubraLite
{
namespace Transport
{
namespace PeerInternals
{
struct Connection;
} // namespace PeerInternals

// The memory bounds of the peer: what the network library holds for each
// connection slot (in the accounts its counting allocator charges), and the
// guard that makes a connection holding more than its share (with what waits
// for Receive) lose its unreliable packets first and closes it when that is
// not enough, closes one holding a gap of pieces out of order for too long, turns away an
// attempt whose slot holds more than a share, and closes the heaviest
// connections while all together hold more than the bound for all.
// What it needs of the peer that owns the connections goes through Peer.
//
// Threads: the accounts are atomics, charged by whichever thread the library
// allocates on; the rest (the accounts' table itself, the last total, when
// the guard last ran) is the transport's servicing thread's and Startup's and
// Shutdown's, under the peer's host lock, which guards it.
class MemoryGuard
{
public:
    using Clock = DeadlineClock;
    using Connection = PeerInternals::Connection;

    // What the network library holds for one connection slot, in two
    // accounts: what this peer sent the remote (until acknowledged), and
    // what the remote's datagrams made it keep (packets not handed out yet,
    // pieces out of order or half put together, acknowledgements to send).
    struct SlotMemory
    {
        EnetMemory::Account sent;
        EnetMemory::Account received;

        int64_t Held() const
        {
            return std::max<int64_t>(0, sent.bytes.load()) + std::max<int64_t>(0, received.bytes.load());
        }
    };

    // The peer that owns the connections, as the guard sees it. Called under
    // the peer's host lock.
    class Peer
    {
    public:
        virtual ~Peer() = default;

        // The connections, in the order they were made.
        virtual const std::vector<std::unique_ptr<Connection>>& Connections() const = 0;
        // The slot of the network library the connection has.
        virtual size_t SlotOf(const Connection& connection) const = 0;
        // Bytes of the source waiting for Receive; of every source together.
        virtual size_t QueuedBytesOf(uint64_t source) = 0;
        virtual size_t QueuedBytes() = 0;
        // Whether the library has held more than the bound of the
        // connection's pieces out of order for longer than a resend takes.
        virtual bool IsHoldingAGap(Connection& connection, Clock::time_point now) = 0;
        // Whether the slot holds a connection attempt that is not up yet.
        virtual bool IsHalfOpen(size_t slot) const = 0;
        // Ends the slot's attempt, telling the remote it was turned away.
        virtual void TurnAway(size_t slot) = 0;
        // Closes the connection for holding too much: its address cools down
        // and the connection is dropped (it is gone afterwards).
        virtual void CloseForHolding(Connection& connection) = 0;
        // Drops the oldest unreliable packets of the connection that wait for
        // Receive until at least `bytes` are freed (or none is left); the
        // bytes freed.
        virtual size_t DropQueuedUnreliable(Connection& connection, size_t bytes) = 0;
    };

    MemoryGuard(PeerLogLimiter& peerLog, const TransportOptions& options, Clock::duration longestDelay)
        : m_PeerLog(peerLog), m_Options(options), m_LongestDelay(longestDelay)
    {
    }

    // Accounts for a host of `slots` slots, and one last for what belongs to
    // no slot (connection requests); Close drops them, after the host.
    void Open(size_t slots);
    void Close();
    size_t Slots() const { return m_Slots; }

    // The slot's accounts; past the last slot, those of no slot.
    SlotMemory& Of(size_t slot) const { return m_Memory[std::min(slot, m_Slots)]; }
    SlotMemory& OfNoSlot() const { return m_Memory[m_Slots]; }
    // All the accounts together, as of the guard's last count.
    int64_t LastTotal() const { return m_LastTotal; }

    // Whether the guard runs after this pass: when the pass took every event
    // (the guard judges what the library holds once the events are taken),
    // or when passes have all ended at their bound for the longest delay.
    bool IsDue(bool passEndedAtBound, Clock::time_point now) const
    {
        return !passEndedAtBound || now - m_LastRun >= m_LongestDelay;
    }
    // Judges every connection and attempt against the bounds at `now`.
    void Run(Peer& peer, Clock::time_point now);

    // What the connection holds: in the library and waiting for Receive.
    int64_t UsageOf(Peer& peer, const Connection& connection) const;
    // The connection that holds the most (null when none holds anything).
    Connection* Heaviest(Peer& peer) const;
    // Closes the heaviest connection while all together hold too much.
    void CloseHeaviest(Peer& peer, Connection& heaviest);

private:
    int64_t CountAll();

    PeerLogLimiter& m_PeerLog;
    const TransportOptions& m_Options;
    const Clock::duration m_LongestDelay;
    std::unique_ptr<SlotMemory[]> m_Memory;
    size_t m_Slots = 0;
    int64_t m_LastTotal = 0;
    Clock::time_point m_LastRun;
};
} // namespace Transport
} // namespace HubraLite
