#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/Transport/DeadlineClock.h"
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

// The guard on the network library's connection slots, and its watches: for
// each slot that holds an incoming connection attempt whose connection is not
// up yet, since when it has held it and for which request (a new request in
// the slot starts a new watch). The guard turns away an attempt watched for
// longer than the handshake time and the newest attempts of an address beyond
// the connections it may have pending, and keeps a slot or two free for
// newcomers: a connection this peer closed or refused makes room first, then
// the oldest not admitted yet. The servicing thread wakes when the next watch
// runs out. What it needs of the peer that owns the slots and connections
// goes through Peer.
//
// Threads: the transport's servicing thread, and Startup and Shutdown, all
// under the peer's host lock, which guards it.
class SlotWatches
{
public:
    using Clock = DeadlineClock;
    using Connection = PeerInternals::Connection;

    enum class Verdict
    {
        Watching, // a new attempt, or one still within the limit
        Overdue,  // watched for the limit or longer
    };

    // The slots and connections, as the guard sees them. Called under the
    // peer's host lock.
    class Peer
    {
    public:
        virtual ~Peer() = default;

        // Whether the slot holds nothing.
        virtual bool IsFree(size_t slot) const = 0;
        // Whether the slot holds a connection attempt that is not up yet.
        virtual bool IsHalfOpen(size_t slot) const = 0;
        // The request of the slot's attempt, and the address it came from.
        virtual uint32_t RequestOf(size_t slot) const = 0;
        virtual SystemAddress AddressOf(size_t slot) const = 0;
        // Ends the slot's attempt, telling the remote it was turned away.
        virtual void TurnAway(size_t slot) = 0;
        // The connections, in the order they were made.
        virtual const std::vector<std::unique_ptr<Connection>>& Connections() const = 0;
        // Closes the connection to free its slot (it is gone afterwards).
        virtual void Drop(Connection& connection) = 0;
    };

    SlotWatches(PeerLogLimiter& peerLog, const TransportOptions& options) : m_PeerLog(peerLog), m_Options(options) {}

    // One watch per slot of a host of `slots` slots, none of them watching.
    void Reset(size_t slots);
    void Clear();
    size_t Size() const { return m_Watches.size(); }

    // The slot's attempt ended, or its connection came up.
    void Forget(size_t slot) { m_Watches[slot].seen = false; }
    // The slot holds the attempt `connectID` at `now`: starts watching it
    // when it is new to the slot, else judges it against the handshake time.
    Verdict Observe(size_t slot, uint32_t connectID, Clock::time_point now);
    // The slot's connection came up: since when its attempt was watched
    // (`now` when it was not), and the watch ends.
    Clock::time_point TakeSince(size_t slot, Clock::time_point now);

    bool IsWatching(size_t slot) const { return m_Watches[slot].seen; }
    Clock::time_point Since(size_t slot) const { return m_Watches[slot].since; }
    // When the first watch runs out (the clock's maximum when none watches).
    Clock::time_point NextDue() const;

    // Watches every slot at `now` and turns away or makes room as above.
    void Guard(Peer& peer, Clock::time_point now);

private:
    struct Watch
    {
        bool seen = false;
        uint32_t connectID = 0;
        Clock::time_point since;
    };

    Clock::duration Limit() const { return std::chrono::milliseconds(m_Options.handshakeTimeoutMs); }
    void TurnAway(Peer& peer, size_t slot);
    // Frees a slot when fewer than are kept are free; false when enough are
    // free or nothing can make room.
    bool MakeRoom(Peer& peer);

    PeerLogLimiter& m_PeerLog;
    const TransportOptions& m_Options;
    std::vector<Watch> m_Watches;
};
} // namespace Transport
} // namespace HubraLite
