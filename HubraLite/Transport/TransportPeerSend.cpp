// The peer's side of the send path (Sender): handing packets to one
// connection or to all; the frames of the handshake, and closing
// connections.
#include <enet/enet.h>

#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerInternals.h"
#include "HubraLite/Transport/TransportPeerSend.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

// Turns a peer id or an address into a Target and passes the packet to m_Sender, which calls back
// through a SendSide made for that one send. Hand then gives the packet to the network library,
// for one connection or for the established ones of a broadcast. The transport thread drives the
// same sender through SendOutboxLocked, at the start and the end of a pass. Handshake frames go
// past the sender, straight to the control channel. Closing changes the connection under
// m_HostMutex and fails its blocking calls once that lock is released.
bool TransportPeer::Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
                         uint8_t channel, const PeerGuid& target, bool broadcast)
{
    // A packet dropped here is reported as sent, like one lost on the way.
    if (DropsOutgoing(reliability))
    {
        return true;
    }
    Target to;
    to.byGuid = true;
    to.guid = target;
    SendSide side(*this);
    return m_Sender.SendData(side, data, length, priority, reliability, channel, to, broadcast);
}

bool TransportPeer::Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
                         uint8_t channel, const SystemAddress& target, bool broadcast)
{
    if (DropsOutgoing(reliability))
    {
        return true;
    }
    Target to;
    to.address = target;
    SendSide side(*this);
    return m_Sender.SendData(side, data, length, priority, reliability, channel, to, broadcast);
}

bool TransportPeer::DropsOutgoing(PacketReliability reliability) const
{
    return (reliability == PacketReliability::Unreliable || reliability == PacketReliability::UnreliableSequenced) &&
           m_DropOutgoingUnreliable.load(std::memory_order_acquire);
}

void TransportPeer::SendOutboxLocked()
{
    SendSide side(*this);
    m_Sender.SendOutboxLocked(side);
}

bool TransportPeer::SendSide::IsStarted() const
{
    return m_Peer.m_Host != nullptr;
}

bool TransportPeer::SendSide::Hand(const Outbox::Entry& entry)
{
    ENetPacket* packet = entry.packet;
    bool sent = false;
    // What the library keeps of a send until the remote acknowledges it
    // counts against that remote's share.
    EnetMemory::Scope memory(nullptr);
    if (entry.broadcast)
    {
        // A broadcast that finds no established connection counts as sent. One failing connection
        // among three makes the result false, though the other two still get the packet.
        sent = true;
        for (auto& connection : m_Peer.m_Connections)
        {
            if (connection->state != Connection::State::Established)
            {
                continue;
            }
            // In a broadcast the entry's target is the one connection to leave out.
            const bool excluded =
                entry.byGuid ? connection->guid == entry.guid : connection->address == entry.address;
            EnetMemory::SetCurrent(&m_Peer.MemoryOf(connection->peer).sent);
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
        sent = HandToConnection(packet, entry.channel, target);
    }
    EnetMemory::SetCurrent(nullptr);
    return sent;
}

bool TransportPeer::SendSide::HandToConnection(ENetPacket* packet, uint8_t enetChannel, const Target& target)
{
    Connection* connection = m_Peer.FindLocked(target);
    // A connection still in its handshake, or already closing, counts as none.
    if (connection == nullptr || connection->state != Connection::State::Established)
    {
        // Usually a remote that has just gone: a few lines a second.
        m_Peer.m_PeerLog.Info(target.byGuid ? target.guid.g : target.address.host, kLineNoConnection, kTag,
                              "No connection to {} to send to",
                              target.byGuid ? target.guid.ToString() : target.address.ToString());
        return false;
    }
    EnetMemory::Scope memory(&m_Peer.MemoryOf(connection->peer).sent);
    return enet_peer_send(connection->peer, enetChannel, packet) == 0;
}

void TransportPeer::SendSide::Flush()
{
    enet_host_flush(m_Peer.m_Host);
}

// Reads m_Host unchecked, so the peer must be started. Reliable commands sent but not yet
// acknowledged sit in another list and do not count.
bool TransportPeer::SendSide::HasUnsent() const
{
    for (size_t slot = 0; slot < m_Peer.m_SlotCount; ++slot)
    {
        if (!enet_list_empty(&m_Peer.m_Host->peers[slot].outgoingCommands))
        {
            return true;
        }
    }
    return false;
}

void TransportPeer::SendSide::Wake()
{
    m_Peer.WakeLocked();
}

bool TransportPeer::SendControlLocked(Connection& connection, const std::vector<uint8_t>& frame)
{
    // Set before the packet is created, so that its own memory is charged to the remote too.
    EnetMemory::Scope memory(&MemoryOf(connection.peer).sent);
    ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr)
    {
        return false;
    }
    // The library owns the packet only once it has accepted it; after a failure it must be freed
    // here.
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
        KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
        Connection* connection = m_Host != nullptr ? FindLocked(target) : nullptr;
        if (connection == nullptr)
        {
            return;
        }
        // Copied, because RemoveLocked ends the connection before the waiters are failed.
        ended = connection->guid;
        m_Published.Remove(connection->guid, connection->address);
        if (sendNotification && connection->state == Connection::State::Established)
        {
            // The code makes the remote report a disconnection instead of a lost connection.
            // Packets still queued for it are discarded.
            enet_peer_disconnect(connection->peer, kClosedCode);
            connection->state = Connection::State::Closing;
            // If the remote never acknowledges, CheckDeadlinesLocked resets and removes the
            // connection after this second.
            connection->deadline = Clock::now() + kCloseGrace;
            enet_host_flush(m_Host);
            // The thread may be asleep on a wait worked out before this deadline existed.
            WakeLocked();
        }
        else
        {
            // The slot must not keep a pointer to a removed connection: HandleEventLocked would
            // take the next connect event on it for that connection's. The reset itself tells the
            // remote nothing.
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
