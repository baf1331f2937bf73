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

bool TransportPeer::SendFramed(const uint8_t* header, size_t headerLength, const uint8_t* payload,
                               size_t payloadLength, PacketPriority priority, PacketReliability reliability,
                               uint8_t channel, const Target& target, bool broadcast)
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
    std::lock_guard<std::mutex> lock(m_HostMutex);
    if (m_Host == nullptr)
    {
        Log::Error(kTag, "Cannot send before the transport has started");
        return false;
    }
    ENetPacket* packet = enet_packet_create(nullptr, headerLength + payloadLength, PacketFlags(reliability));
    if (packet == nullptr)
    {
        Log::Error(kTag, "No memory for a packet of {} bytes", payloadLength);
        return false;
    }
    std::memcpy(packet->data, header, headerLength);
    if (payloadLength > 0)
    {
        std::memcpy(packet->data + headerLength, payload, payloadLength);
    }
    const enet_uint8 enetChannel = static_cast<enet_uint8>(1 + channel);
    bool sent = false;
    // What the library keeps of a send until the remote acknowledges it
    // counts against that remote's share.
    EnetMemory::Scope memory(nullptr);
    if (broadcast)
    {
        sent = true;
        for (auto& connection : m_Connections)
        {
            if (connection->state != Connection::State::Established)
            {
                continue;
            }
            const bool excluded =
                target.byGuid ? connection->guid == target.guid : connection->address == target.address;
            EnetMemory::SetCurrent(AccountOf(connection->peer));
            if (!excluded && enet_peer_send(connection->peer, enetChannel, packet) != 0)
            {
                sent = false;
            }
        }
    }
    else
    {
        Connection* connection = FindLocked(target);
        if (connection == nullptr || connection->state != Connection::State::Established)
        {
            // Usually a remote that has just gone: a few lines a second.
            m_PeerLog.Info(target.byGuid ? target.guid.g : target.address.host, kLineNoConnection, kTag,
                           "No connection to {} to send to",
                           target.byGuid ? target.guid.ToString() : target.address.ToString());
        }
        else
        {
            EnetMemory::SetCurrent(AccountOf(connection->peer));
            sent = enet_peer_send(connection->peer, enetChannel, packet) == 0;
        }
    }
    EnetMemory::SetCurrent(nullptr);
    if (packet->referenceCount == 0)
    {
        enet_packet_destroy(packet);
    }
    if (priority == PacketPriority::Immediate || priority == PacketPriority::High)
    {
        enet_host_flush(m_Host);
    }
    // The thread sends lower priorities with its next pass, and recomputes
    // its sleep now that data waits for an acknowledgement.
    WakeLocked();
    return sent;
}

bool TransportPeer::SendControlLocked(Connection& connection, const std::vector<uint8_t>& frame)
{
    EnetMemory::Scope memory(AccountOf(connection.peer));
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
        std::lock_guard<std::mutex> lock(m_HostMutex);
        Connection* connection = m_Host != nullptr ? FindLocked(target) : nullptr;
        if (connection == nullptr)
        {
            return;
        }
        ended = connection->guid;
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
