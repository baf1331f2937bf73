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
