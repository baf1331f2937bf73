#include "HubraLite/Transport/TransportPeerHandshake.h"

#include <enet/enet.h>

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

PeerGuid TransportPeer::HandshakeSide::OwnGuid() const
{
    return m_Peer.m_Guid;
}

const std::string& TransportPeer::HandshakeSide::IncomingPassword() const
{
    return m_Peer.m_IncomingPassword;
}

bool TransportPeer::HandshakeSide::HasRoomForIncoming() const
{
    return m_Peer.CountIncomingLocked() < m_Peer.m_MaxIncoming;
}

bool TransportPeer::HandshakeSide::IsConnected(const PeerGuid& guid) const
{
    return m_Peer.FindEstablishedLocked(guid) != nullptr;
}

void TransportPeer::HandshakeSide::SendControl(Connection& connection, const std::vector<uint8_t>& frame)
{
    m_Peer.SendControlLocked(connection, frame);
}

void TransportPeer::HandshakeSide::Notify(uint8_t id, const Connection& connection)
{
    m_Peer.QueueLocked(MakeNotice(id, connection), nullptr, m_Result);
}

void TransportPeer::HandshakeSide::NotePasswordFailure(const SystemAddress& address)
{
    m_Peer.m_Admission.NotePasswordFailure(address, Clock::now());
}

void TransportPeer::HandshakeSide::Establish(Connection& connection)
{
    m_Peer.m_Published.Add(connection.guid, connection.address);
    enet_peer_timeout(connection.peer, 0, connection.timeoutMs, connection.timeoutMs);
    KeepEveryUnreliablePacket(*connection.peer);
}

void KeepEveryUnreliablePacket(_ENetPeer& peer)
{
    // Left to itself, the network library lowers a connection's packet
    // throttle whenever one acknowledgement takes longer than the round trips
    // before it (by more than twice their variation), and then leaves out
    // every unreliable packet whose turn of its counter is over the throttle:
    // one in 32 at the first step and more at each further one, until a
    // quicker acknowledgement comes (pings come every half second). On a
    // loaded machine a late acknowledgement now and then made it drop stream
    // frames on loopback that nothing else had lost. What goes unreliably
    // is the stream of glove frames, small and at the gloves' own rate, where
    // a frame left out is a frame lost: the throttle never decelerates, and
    // the remote is asked to do the same for what it sends here.
    enet_peer_throttle_configure(&peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION,
                                 0);
    peer.packetThrottle = peer.packetThrottleLimit;
}

void TransportPeer::HandshakeSide::CloseRefused(Connection& connection)
{
    enet_peer_disconnect_later(connection.peer, kRefusedCode);
}

void TransportPeer::HandshakeSide::DropAttempt(Connection& connection)
{
    connection.peer->data = nullptr;
    enet_peer_disconnect_now(connection.peer, kRefusedCode);
    m_Peer.RemoveLocked(&connection);
}
} // namespace Transport
} // namespace HubraLite
