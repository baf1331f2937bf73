#include "HubraLite/Transport/TransportPeerHandshake.h"

#include <enet/enet.h>

#include "HubraLite/Transport/TransportPeer.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

namespace
{
bool IsRefusalReason(uint8_t reason)
{
    return reason == PacketId::AlreadyConnected || reason == PacketId::NoFreeIncomingConnections ||
           reason == PacketId::ConnectionBanned || reason == PacketId::InvalidPassword ||
           reason == PacketId::IncompatibleProtocolVersion;
}

const char* RefusalText(uint8_t reason)
{
    switch (reason)
    {
    case PacketId::AlreadyConnected:
        return "already connected";
    case PacketId::NoFreeIncomingConnections:
        return "no free incoming connections";
    case PacketId::InvalidPassword:
        return "invalid password";
    default:
        return "incompatible transport";
    }
}
} // namespace

bool TransportPeer::Handshake::IsAttempt(const Connection& connection)
{
    return connection.state == Connection::State::Connecting || connection.state == Connection::State::AwaitingWelcome;
}

void TransportPeer::Handshake::OnConnected(Connection& connection)
{
    if (connection.state != Connection::State::Connecting)
    {
        return;
    }
    connection.state = Connection::State::AwaitingWelcome;
    Framing::Hello hello;
    hello.peerId = m_Peer.m_Guid.g;
    hello.password = connection.password;
    m_Peer.SendControlLocked(connection, Framing::WriteHello(hello));
}

void TransportPeer::Handshake::OnFrame(Connection& connection, Framing::FrameKind kind, const uint8_t* data,
                                       size_t length, PassResult& result)
{
    switch (kind)
    {
    case Framing::FrameKind::Hello:
        OnHello(connection, data, length, result);
        return;
    case Framing::FrameKind::Welcome:
        OnWelcome(connection, data, length, result);
        return;
    case Framing::FrameKind::Refuse:
        OnRefuse(connection, data, length, result);
        return;
    default:
        return;
    }
}

void TransportPeer::Handshake::OnEndedEarly(const Connection& connection, uint32_t disconnectData,
                                            PassResult& result)
{
    if (IsAttempt(connection))
    {
        // Turned away before the handshake: no free slot for it there.
        m_Peer.QueueLocked(MakeNotice(disconnectData == kRefusedCode ? PacketId::NoFreeIncomingConnections
                                                                     : PacketId::ConnectionAttemptFailed,
                                      connection),
                           nullptr, result);
    }
}

void TransportPeer::Handshake::OnExpired(const Connection& connection, PassResult& result)
{
    if (IsAttempt(connection))
    {
        m_Peer.QueueLocked(MakeNotice(PacketId::ConnectionAttemptFailed, connection), nullptr, result);
    }
    else if (connection.state == Connection::State::AwaitingHello)
    {
        m_Peer.m_PeerLog.Info(connection.address.host, kLineUnfinishedAttempt, kTag,
                              "Dropped the connection from {}: no handshake within {} ms",
                              connection.address.ToString(), m_Peer.m_Options.handshakeTimeoutMs);
    }
}

void TransportPeer::Handshake::OnHello(Connection& connection, const uint8_t* data, size_t length,
                                       PassResult& result)
{
    if (!connection.incoming || connection.state != Connection::State::AwaitingHello)
    {
        m_Peer.m_PeerLog.Warn(connection.address.host, kLineBadFrame, kTag, "Ignored a handshake from {} out of turn",
                              connection.address.ToString());
        return;
    }
    Framing::Hello hello;
    const Framing::Hello* read = Framing::ReadHello(data, length, hello) ? &hello : nullptr;
    const uint8_t reason = RefusalFor(read);
    if (reason != 0)
    {
        m_Peer.m_PeerLog.Info(connection.address.host, kLineRefused, kTag, "Refused the connection from {}: {}",
                              connection.address.ToString(), RefusalText(reason));
        if (reason == PacketId::InvalidPassword)
        {
            m_Peer.NotePasswordFailureLocked(connection.address);
        }
        m_Peer.SendControlLocked(connection, Framing::WriteRefuse(reason));
        enet_peer_disconnect_later(connection.peer, kRefusedCode);
        connection.state = Connection::State::Closing;
        connection.deadline = Clock::now() + kCloseGrace;
        return;
    }
    connection.guid = PeerGuid{hello.peerId};
    connection.state = Connection::State::Established;
    m_Peer.m_Published.Add(connection.guid, connection.address);
    connection.admitted = m_Peer.m_Options.admissionTimeoutMs == 0;
    connection.announced = true;
    enet_peer_timeout(connection.peer, 0, connection.timeoutMs, connection.timeoutMs);
    Framing::Welcome welcome;
    welcome.peerId = m_Peer.m_Guid.g;
    welcome.seenHost = connection.address.host;
    welcome.seenPort = connection.address.port;
    m_Peer.SendControlLocked(connection, Framing::WriteWelcome(welcome));
    m_Peer.QueueLocked(MakeNotice(PacketId::NewIncomingConnection, connection), nullptr, result);
}

uint8_t TransportPeer::Handshake::RefusalFor(const Framing::Hello* hello) const
{
    if (hello == nullptr || hello->layerVersion != Framing::kLayerVersion)
    {
        return PacketId::IncompatibleProtocolVersion;
    }
    if (hello->password != m_Peer.m_IncomingPassword)
    {
        return PacketId::InvalidPassword;
    }
    if (m_Peer.CountIncomingLocked() >= m_Peer.m_MaxIncoming)
    {
        return PacketId::NoFreeIncomingConnections;
    }
    if (hello->peerId == m_Peer.m_Guid.g || hello->peerId == UINT64_MAX ||
        m_Peer.FindEstablishedLocked(PeerGuid{hello->peerId}) != nullptr)
    {
        return PacketId::AlreadyConnected;
    }
    return 0;
}

void TransportPeer::Handshake::OnWelcome(Connection& connection, const uint8_t* data, size_t length,
                                         PassResult& result)
{
    if (connection.incoming || connection.state != Connection::State::AwaitingWelcome)
    {
        return;
    }
    Framing::Welcome welcome;
    if (!Framing::ReadWelcome(data, length, welcome) || welcome.layerVersion != Framing::kLayerVersion ||
        welcome.peerId == UINT64_MAX)
    {
        m_Peer.m_PeerLog.Warn(connection.address.host, kLineForeignHandshake, kTag,
                              "{} answered with a handshake of another transport", connection.address.ToString());
        Abandon(connection, PacketId::IncompatibleProtocolVersion, result);
        return;
    }
    connection.guid = PeerGuid{welcome.peerId};
    connection.external.host = welcome.seenHost;
    connection.external.port = welcome.seenPort;
    connection.state = Connection::State::Established;
    m_Peer.m_Published.Add(connection.guid, connection.address);
    enet_peer_timeout(connection.peer, 0, connection.timeoutMs, connection.timeoutMs);
    m_Peer.QueueLocked(MakeNotice(PacketId::ConnectionRequestAccepted, connection), nullptr, result);
}

void TransportPeer::Handshake::OnRefuse(Connection& connection, const uint8_t* data, size_t length,
                                        PassResult& result)
{
    if (connection.incoming || connection.state != Connection::State::AwaitingWelcome)
    {
        return;
    }
    uint8_t reason = 0;
    if (!Framing::ReadRefuse(data, length, reason) || !IsRefusalReason(reason))
    {
        reason = PacketId::IncompatibleProtocolVersion;
    }
    Abandon(connection, reason, result);
}

void TransportPeer::Handshake::Abandon(Connection& connection, uint8_t reason, PassResult& result)
{
    m_Peer.QueueLocked(MakeNotice(reason, connection), nullptr, result);
    connection.peer->data = nullptr;
    enet_peer_disconnect_now(connection.peer, kRefusedCode);
    m_Peer.RemoveLocked(&connection);
}
} // namespace Transport
} // namespace HubraLite
