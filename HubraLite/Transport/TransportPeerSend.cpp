// The sending side of TransportPeer: packets to one connection or to all,
// the frames of the handshake, and closing connections.
#include <enet/enet.h>

#include <algorithm>
#include <cstring>

#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerInternals.h"
#include "SDKBase/Log.h"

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
    case PacketReliability::Unreliable:
        return ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    case PacketReliability::UnreliableSequenced:
        return ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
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
    ENetPacket* packet = enet_packet_create(nullptr, headerLength + payloadLength, PacketFlags(reliability));
    if (packet != nullptr)
    {
        std::memcpy(packet->data, header, headerLength);
        if (payloadLength > 0)
        {
            std::memcpy(packet->data + headerLength, payload, payloadLength);
        }
    }
    return packet;
}
} // namespace

bool TransportPeer::Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
                         uint8_t channel, const PeerGuid& target, bool broadcast)
{
    Target to;
    to.byGuid = true;
    to.guid = target;
    const uint8_t header = static_cast<uint8_t>(Framing::FrameKind::Data);
    if (data == nullptr || length == 0)
    {
        Log::Error(kTag, "An empty packet is not sent");
        return false;
    }
    return SendFramed(&header, 1, data, length, priority, reliability, channel, to, broadcast);
}

bool TransportPeer::Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
                         uint8_t channel, const SystemAddress& target, bool broadcast)
{
    Target to;
    to.address = target;
    const uint8_t header = static_cast<uint8_t>(Framing::FrameKind::Data);
    if (data == nullptr || length == 0)
    {
        Log::Error(kTag, "An empty packet is not sent");
        return false;
    }
    return SendFramed(&header, 1, data, length, priority, reliability, channel, to, broadcast);
}

bool TransportPeer::IsSendable(uint8_t channel, size_t payloadLength) const
{
    if (channel >= s_OrderingChannels)
    {
        Log::Error(kTag, "Ordering channel {} does not exist (0 to {})", channel, s_OrderingChannels - 1);
        return false;
    }
    if (payloadLength > m_Options.maxPacketSize)
    {
        Log::Error(kTag, "A packet of {} bytes is not sent: the largest is {}", payloadLength,
                   m_Options.maxPacketSize);
        return false;
    }
    return true;
}

bool TransportPeer::SendFramed(const uint8_t* header, size_t headerLength, const uint8_t* payload,
                               size_t payloadLength, PacketPriority priority, PacketReliability reliability,
                               uint8_t channel, const Target& target, bool broadcast)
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
    entry.channel = static_cast<uint8_t>(1 + channel);
    entry.flush = priority == PacketPriority::Immediate || priority == PacketPriority::High;

    std::unique_lock<HandOffMutex> lock(m_HostMutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        SystemAddress address;
        const bool known = broadcast      ? m_Published.HasAny()
                           : target.byGuid ? m_Published.FindAddress(target.guid, address)
                                           : m_Published.Has(target.address);
        if (known && m_Outbox.Defer(entry, packet->dataLength))
        {
            WakeLocked();
            return true;
        }
        lock.lock();
    }
    if (m_Host == nullptr)
    {
        enet_packet_destroy(packet);
        Log::Error(kTag, "Cannot send before the transport has started");
        return false;
    }
    // What other senders left while the host was busy goes first.
    SendOutboxLocked();
    const bool reliable = (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
    const bool sent = SendEntryLocked(entry);
    if (entry.flush)
    {
        enet_host_flush(m_Host);
    }
    // The thread sends lower priorities with its next pass, and recomputes
    // its sleep now that data waits for an acknowledgement. An unreliable
    // packet that has left concerns it no more: it is not woken for that
    // (it would take the host from the next sender of a burst).
    if (!entry.flush || reliable || HasUnsentLocked())
    {
        WakeLocked();
    }
    return sent;
}

bool TransportPeer::SendEntryLocked(const Outbox::Entry& entry)
{
    ENetPacket* packet = entry.packet;
    bool sent = false;
    // What the library keeps of a send until the remote acknowledges it
    // counts against that remote's share.
    EnetMemory::Scope memory(nullptr);
    if (entry.broadcast)
    {
        sent = true;
        for (auto& connection : m_Connections)
        {
            if (connection->state != Connection::State::Established)
            {
                continue;
            }
            const bool excluded =
                entry.byGuid ? connection->guid == entry.guid : connection->address == entry.address;
            EnetMemory::SetCurrent(&MemoryOf(connection->peer).sent);
            if (!excluded && enet_peer_send(connection->peer, entry.channel, packet) != 0)
            {
                sent = false;
            }
        }
    }
    else
    {
        Target target;
        target.byGuid = entry.byGuid;
        target.guid = entry.guid;
        target.address = entry.address;
        sent = SendToConnectionLocked(packet, entry.channel, target);
    }
    EnetMemory::SetCurrent(nullptr);
    if (packet->referenceCount == 0)
    {
        enet_packet_destroy(packet);
    }
    return sent;
}

bool TransportPeer::SendToConnectionLocked(ENetPacket* packet, uint8_t enetChannel, const Target& target)
{
    Connection* connection = FindLocked(target);
    if (connection == nullptr || connection->state != Connection::State::Established)
    {
        // Usually a remote that has just gone: a few lines a second.
        m_PeerLog.Info(target.byGuid ? target.guid.g : target.address.host, kLineNoConnection, kTag,
                       "No connection to {} to send to",
                       target.byGuid ? target.guid.ToString() : target.address.ToString());
        return false;
    }
    EnetMemory::Scope memory(&MemoryOf(connection->peer).sent);
    return enet_peer_send(connection->peer, enetChannel, packet) == 0;
}

bool TransportPeer::HasUnsentLocked() const
{
    for (size_t slot = 0; slot < m_SlotCount; ++slot)
    {
        if (!enet_list_empty(&m_Host->peers[slot].outgoingCommands))
        {
            return true;
        }
    }
    return false;
}

void TransportPeer::SendOutboxLocked()
{
    if (m_Outbox.IsEmpty())
    {
        return;
    }
    m_Outbox.TakeAll(m_Sending);
    bool flush = false;
    for (const Outbox::Entry& entry : m_Sending)
    {
        SendEntryLocked(entry);
        flush = flush || entry.flush;
    }
    m_Sending.clear();
    if (flush)
    {
        enet_host_flush(m_Host);
    }
}

bool TransportPeer::SendControlLocked(Connection& connection, const std::vector<uint8_t>& frame)
{
    EnetMemory::Scope memory(&MemoryOf(connection.peer).sent);
    ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr)
    {
        return false;
    }
    if (enet_peer_send(connection.peer, kControlChannel, packet) != 0)
    {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void TransportPeer::CloseConnection(const PeerGuid& target, bool sendNotification, uint8_t, PacketPriority)
{
    Target to;
    to.byGuid = true;
    to.guid = target;
    CloseConnectionTo(to, sendNotification);
}

void TransportPeer::CloseConnection(const SystemAddress& target, bool sendNotification, uint8_t, PacketPriority)
{
    Target to;
    to.address = target;
    CloseConnectionTo(to, sendNotification);
}

void TransportPeer::CloseConnectionTo(const Target& target, bool sendNotification)
{
    PeerGuid ended;
    {
        std::lock_guard<HandOffMutex> lock(m_HostMutex);
        Connection* connection = m_Host != nullptr ? FindLocked(target) : nullptr;
        if (connection == nullptr)
        {
            return;
        }
        ended = connection->guid;
        m_Published.Remove(connection->guid, connection->address);
        if (sendNotification && connection->state == Connection::State::Established)
        {
            enet_peer_disconnect(connection->peer, kClosedCode);
            connection->state = Connection::State::Closing;
            connection->deadline = Clock::now() + kCloseGrace;
            enet_host_flush(m_Host);
            WakeLocked();
        }
        else
        {
            connection->peer->data = nullptr;
            enet_peer_reset(connection->peer);
            RemoveLocked(connection);
        }
    }
    if (!ended.IsUnassigned())
    {
        FailWaiters({ended}, false);
    }
}

} // namespace Transport
} // namespace HubraLite
