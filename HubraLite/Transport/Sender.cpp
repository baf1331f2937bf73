/*
 * Builds one ENet packet from a frame header and a payload and follows its ownership until it is
 * queued or destroyed. SendData only adds a one-byte header and goes on to SendFramed, which
 * either defers the packet to the outbox or takes the host lock and hands it over. Both the
 * sender's own packet and those from the outbox end in SendEntryLocked, which decides whether the
 * packet still has to be freed. The methods named Locked need the host lock held by their caller.
 */
#include "HubraLite/Transport/Sender.h"

#include <enet/enet.h>

#include <cstring>

#include "HubraLite/Transport/Framing.h"
#include "HubraLite/Transport/TransportPeerInternals.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

namespace
{
namespace Log = KalvoSDK::Log;

enet_uint32 PacketFlags(PacketReliability reliability)
{
    switch (reliability)
    {
    // Without the fragment flag, ENet would send an unreliable packet too large for one datagram
    // as reliable fragments.
    case PacketReliability::Unreliable:
        return ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    case PacketReliability::UnreliableSequenced:
        return ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    // ENet delivers the reliable packets of a channel in order, so the three reliable kinds need
    // no distinction; an unknown value is also sent reliably.
    case PacketReliability::Reliable:
    case PacketReliability::ReliableOrdered:
    case PacketReliability::ReliableSequenced:
    default:
        return ENET_PACKET_FLAG_RELIABLE;
    }
}

ENetPacket* CreatePacket(const uint8_t* header, size_t headerLength, const uint8_t* payload, size_t payloadLength,
                         PacketReliability reliability)
{
    // Given no data, ENet only allocates the buffer, so header and payload are each copied once,
    // straight into place.
    ENetPacket* packet = enet_packet_create(nullptr, headerLength + payloadLength, PacketFlags(reliability));
    if (packet != nullptr)
    {
        std::memcpy(packet->data, header, headerLength);
        // A frame may be a header alone; its payload pointer may then be null, which memcpy must
        // not get even for zero bytes.
        if (payloadLength > 0)
        {
            std::memcpy(packet->data + headerLength, payload, payloadLength);
        }
    }
    return packet;
}
} // namespace

bool Sender::SendData(Peer& peer, const uint8_t* data, size_t length, PacketPriority priority,
                      PacketReliability reliability, uint8_t channel, const Target& target, bool broadcast)
{
    const uint8_t header = static_cast<uint8_t>(Framing::FrameKind::Data);
    if (data == nullptr || length == 0)
    {
        Log::Error(kTag, "An empty packet is not sent");
        return false;
    }
    return SendFramed(peer, &header, 1, data, length, priority, reliability, channel, target, broadcast);
}

bool Sender::IsSendable(uint8_t channel, size_t payloadLength) const
{
    if (channel >= kOrderingChannels)
    {
        Log::Error(kTag, "Ordering channel {} does not exist (0 to {})", channel, kOrderingChannels - 1);
        return false;
    }
    // The limit counts the payload without its frame header: with a limit of 1000, a data frame of
    // 1001 bytes still passes.
    if (payloadLength > m_Options.maxPacketSize)
    {
        Log::Error(kTag, "A packet of {} bytes is not sent: the largest is {}", payloadLength,
                   m_Options.maxPacketSize);
        return false;
    }
    return true;
}

bool Sender::SendFramed(Peer& peer, const uint8_t* header, size_t headerLength, const uint8_t* payload,
                        size_t payloadLength, PacketPriority priority, PacketReliability reliability, uint8_t channel,
                        const Target& target, bool broadcast)
{
    if (!IsSendable(channel, payloadLength))
    {
        return false;
    }
    ENetPacket* packet = CreatePacket(header, headerLength, payload, payloadLength, reliability);
    if (packet == nullptr)
    {
        Log::Error(kTag, "No memory for a packet of {} bytes", payloadLength);
        return false;
    }
    Outbox::Entry entry;
    entry.packet = packet;
    entry.byGuid = target.byGuid;
    entry.guid = target.guid;
    entry.address = target.address;
    entry.broadcast = broadcast;
    // Ordering channels are shifted up by one, so ordering channel 0 travels on channel 1 and
    // nothing sent here uses channel 0.
    entry.channel = static_cast<uint8_t>(1 + channel);
    entry.flush = priority == PacketPriority::Immediate || priority == PacketPriority::High;

    KalvoSDK::UniqueLock<HandOffMutex> lock(m_HostMutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        SystemAddress address;
        // The published connections stand in for the peer's own, which may not be touched without
        // the host lock. The address found is not used further: the entry keeps the target as it
        // was given.
        const bool known = broadcast      ? m_Published.HasAny()
                           : target.byGuid ? m_Published.FindAddress(target.guid, address)
                                           : m_Published.Has(target.address);
        if (known && m_Outbox.Defer(entry, packet->dataLength))
        {
            peer.Wake();
            // The outbox has the packet now. True means accepted here, since the result of the
            // later hand-over does not come back to this caller.
            return true;
        }
        // An unknown target or a refused deferral ends up here, and the caller waits so that it
        // gets the real result.
        lock.lock();
    }
    if (!peer.IsStarted())
    {
        // Nothing else has seen the packet yet, so it is destroyed directly.
        enet_packet_destroy(packet);
        Log::Error(kTag, "Cannot send before the transport has started");
        return false;
    }
    // What other senders left while the host was busy goes first.
    SendOutboxLocked(peer);
    // Read before the hand-over, because SendEntryLocked may destroy the packet.
    const bool reliable = (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
    const bool sent = SendEntryLocked(peer, entry);
    if (entry.flush)
    {
        peer.Flush();
    }
    // The thread sends lower priorities with its next pass, and recomputes
    // its sleep now that data waits for an acknowledgement. An unreliable
    // packet that has left concerns it no more: it is not woken for that
    // (it would take the host from the next sender of a burst).
    if (!entry.flush || reliable || peer.HasUnsent())
    {
        peer.Wake();
    }
    return sent;
}

bool Sender::SendEntryLocked(Peer& peer, const Outbox::Entry& entry)
{
    const bool sent = peer.Hand(entry);
    // ENet counts a reference for each queued use of a packet. Zero means that no connection took
    // it, so it would leak if it were not destroyed here; otherwise ENet frees it with the last
    // reference.
    if (entry.packet->referenceCount == 0)
    {
        enet_packet_destroy(entry.packet);
    }
    return sent;
}

void Sender::SendOutboxLocked(Peer& peer)
{
    if (m_Outbox.IsEmpty())
    {
        return;
    }
    m_Outbox.TakeAll(m_Sending);
    bool flush = false;
    for (const Outbox::Entry& entry : m_Sending)
    {
        SendEntryLocked(peer, entry);
        // One urgent entry is enough to flush, and a single flush after the loop serves the whole
        // batch.
        flush = flush || entry.flush;
    }
    // The entries' packets may be gone by now, so no pointer to them is kept; the vector keeps its
    // capacity for the next batch.
    m_Sending.clear();
    if (flush)
    {
        peer.Flush();
    }
}
} // namespace Transport
} // namespace HubraLite
