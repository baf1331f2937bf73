#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HubraLite/Transport/HandOffMutex.h"
#include "HubraLite/Transport/Outbox.h"
#include "HubraLite/Transport/PublishedConnections.h"
#include "HubraLite/Transport/TransportOptions.h"
#include "HubraLite/Transport/TransportTypes.h"

namespace HubraLite
{
namespace Transport
{
namespace PeerInternals
{
struct Target;
} // namespace PeerInternals

// The send path of the peer: checks a packet (its ordering channel, its
// size), puts the frame header and the bytes in one packet of the network
// library, and hands it over, to one connection or to all but one. A sender
// that finds the host busy leaves the packet in the outbox, when its
// connection was up at the end of the last pass (PublishedConnections) and
// the outbox has room, and wakes the servicing thread, which sends what waits
// there at the end of its pass (SendOutboxLocked); any other sender waits for
// the host, sends what waits first and then its own packet, flushes it at
// once for the high priorities and wakes the thread unless an unreliable
// packet has left and nothing else waits. What it needs of the peer that owns
// the host and the connections goes through Peer, given with each call.
//
// Threads: any thread sends; the peer's host lock (given) guards the scratch
// of the outbox's hand-over and whatever the port's calls touch; the outbox
// has its own lock. Lines written under the host lock reach OnLog once it is
// let go (SendOutboxLocked's callers see to that for theirs).
class Sender
{
public:
    using Target = PeerInternals::Target;

    // The peer that owns the host and the connections, as the sender sees
    // it. Called under the peer's host lock, except Wake.
    class Peer
    {
    public:
        virtual ~Peer() = default;

        // Whether the host runs.
        virtual bool IsStarted() const = 0;
        // Hands the entry's packet to the network library: to its
        // connection, or for a broadcast to every established connection but
        // the one it names; false when a connection to send to is missing or
        // refused it. The packet stays the sender's.
        virtual bool Hand(const Outbox::Entry& entry) = 0;
        // Sends what the library holds at once.
        virtual void Flush() = 0;
        // Whether the library holds commands it has not sent yet.
        virtual bool HasUnsent() const = 0;
        // Wakes the servicing thread (without the host lock).
        virtual void Wake() = 0;
    };

    Sender(HandOffMutex& hostMutex, const PublishedConnections& published, const TransportOptions& options)
        : m_HostMutex(hostMutex), m_Published(published), m_Options(options), m_Outbox(options.maxBytesPerConnection)
    {
    }

    // Sends the bytes (the first one is the packet id) as a data frame;
    // false, with a log line, when nothing was sent.
    bool SendData(Peer& peer, const uint8_t* data, size_t length, PacketPriority priority,
                  PacketReliability reliability, uint8_t channel, const Target& target, bool broadcast);
    // Sends the header and the payload as one packet.
    bool SendFramed(Peer& peer, const uint8_t* header, size_t headerLength, const uint8_t* payload,
                    size_t payloadLength, PacketPriority priority, PacketReliability reliability, uint8_t channel,
                    const Target& target, bool broadcast);
    // Under the host lock: what senders left in the outbox while the host was
    // busy, oldest first.
    void SendOutboxLocked(Peer& peer);

    // The outbox takes packets while the transport runs.
    void Open() { m_Outbox.Open(); }
    void Close() { m_Outbox.Close(); }

private:
    // Whether a packet of the length may go on the channel; logs why not.
    bool IsSendable(uint8_t channel, size_t payloadLength) const;
    // Hands one packet over and lets it go when nothing holds it.
    bool SendEntryLocked(Peer& peer, const Outbox::Entry& entry);

    HandOffMutex& m_HostMutex;
    const PublishedConnections& m_Published;
    const TransportOptions& m_Options;
    Outbox m_Outbox;
    // Scratch of the outbox's hand-over, under the host lock.
    std::vector<Outbox::Entry> m_Sending;
};
} // namespace Transport
} // namespace HubraLite
