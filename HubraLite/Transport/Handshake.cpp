/*
 * Takes a connection from a UDP link that is up to Established, or to its end, by trading one
 * Hello for a Welcome or a Refuse. OnFrame routes each frame to a handler that first checks the
 * connection's direction and state, so a repeated or misplaced frame changes nothing. The
 * accepting side lets RefusalFor decide before it takes over the remote's peer id; the dialing
 * side finishes in OnWelcome or Abandon. Outcomes reach the layer above through Notify, and a
 * connection passed to Abandon must not be touched afterwards.
 */
#include "HubraLite/Transport/Handshake.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

namespace
{
// The reason comes off the wire and OnRefuse hands it to Notify as a packet id, so a value outside
// this list could pass for an unrelated notice.
bool IsRefusalReason(uint8_t reason)
{
    return reason == PacketId::AlreadyConnected || reason == PacketId::NoFreeIncomingConnections ||
           reason == PacketId::ConnectionBanned || reason == PacketId::InvalidPassword ||
           reason == PacketId::IncompatibleProtocolVersion;
}

// For the local log; the remote gets the number. The default covers IncompatibleProtocolVersion,
// the one other reason RefusalFor gives.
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

bool Handshake::IsAttempt(const Connection& connection)
{
    return connection.state == Connection::State::Connecting || connection.state == Connection::State::AwaitingWelcome;
}

void Handshake::OnConnected(Connection& connection)
{
    if (connection.state != Connection::State::Connecting)
    {
        return;
    }
    // OnWelcome and OnRefuse ignore frames in any other state, so the state must move on for the
    // answer to count.
    connection.state = Connection::State::AwaitingWelcome;
    Framing::Hello hello;
    hello.peerId = m_Peer.OwnGuid().g;
    hello.password = connection.password;
    m_Peer.SendControl(connection, Framing::WriteHello(hello));
}

void Handshake::OnFrame(Connection& connection, Framing::FrameKind kind, const uint8_t* data, size_t length)
{
    switch (kind)
    {
    case Framing::FrameKind::Hello:
        OnHello(connection, data, length);
        return;
    case Framing::FrameKind::Welcome:
        OnWelcome(connection, data, length);
        return;
    case Framing::FrameKind::Refuse:
        OnRefuse(connection, data, length);
        return;
    default:
        return;
    }
}

// An incoming connection still awaiting its Hello was not announced to the layer above, so its end
// is not reported either.
void Handshake::OnEndedEarly(const Connection& connection, uint32_t disconnectData)
{
    if (IsAttempt(connection))
    {
        // Turned away before the handshake: no free slot for it there.
        m_Peer.Notify(disconnectData == kRefusedCode ? PacketId::NoFreeIncomingConnections
                                                     : PacketId::ConnectionAttemptFailed,
                      connection);
    }
}

void Handshake::OnExpired(const Connection& connection)
{
    if (IsAttempt(connection))
    {
        // A passed deadline brings no disconnect code to tell a refusal by, so the general failure
        // is reported.
        m_Peer.Notify(PacketId::ConnectionAttemptFailed, connection);
    }
    else if (connection.state == Connection::State::AwaitingHello)
    {
        m_PeerLog.Info(connection.address.host, kLineUnfinishedAttempt, kTag,
                              "Dropped the connection from {}: no handshake within {} ms",
                              connection.address.ToString(), m_Options.handshakeTimeoutMs);
    }
}

void Handshake::OnHello(Connection& connection, const uint8_t* data, size_t length)
{
    // Also catches a second Hello on an established connection, which would otherwise replace its
    // peer id.
    if (!connection.incoming || connection.state != Connection::State::AwaitingHello)
    {
        m_PeerLog.Warn(connection.address.host, kLineBadFrame, kTag, "Ignored a handshake from {} out of turn",
                              connection.address.ToString());
        return;
    }
    Framing::Hello hello;
    // A failed read becomes null, so an unreadable Hello is still answered with a Refuse rather
    // than silence.
    const Framing::Hello* read = Framing::ReadHello(data, length, hello) ? &hello : nullptr;
    const uint8_t reason = RefusalFor(read);
    if (reason != 0)
    {
        m_PeerLog.Info(connection.address.host, kLineRefused, kTag, "Refused the connection from {}: {}",
                              connection.address.ToString(), RefusalText(reason));
        if (reason == PacketId::InvalidPassword)
        {
            m_Peer.NotePasswordFailure(connection.address);
        }
        // The Refuse has to be handed over before CloseRefused, which ends the connection once
        // that frame is out. Closing makes later Hellos count as out of turn, and the new deadline
        // limits the wait to kCloseGrace.
        m_Peer.SendControl(connection, Framing::WriteRefuse(reason));
        m_Peer.CloseRefused(connection);
        connection.state = Connection::State::Closing;
        connection.deadline = Clock::now() + kCloseGrace;
        return;
    }
    // Establish publishes the peer id, so it must be set before that call.
    connection.guid = PeerGuid{hello.peerId};
    connection.state = Connection::State::Established;
    // With an admission timeout of 0 there is no admission to wait for; with any other value the
    // connection starts out not admitted.
    connection.admitted = m_Options.admissionTimeoutMs == 0;
    connection.announced = true;
    m_Peer.Establish(connection);
    Framing::Welcome welcome;
    welcome.peerId = m_Peer.OwnGuid().g;
    // The address as seen from this side; the remote keeps it as its external address.
    welcome.seenHost = connection.address.host;
    welcome.seenPort = connection.address.port;
    m_Peer.SendControl(connection, Framing::WriteWelcome(welcome));
    m_Peer.Notify(PacketId::NewIncomingConnection, connection);
}

// The first failed check gives the reason. A wrong password sent to a full host yields
// InvalidPassword, so the remote learns nothing about free slots or connected ids, and OnHello
// still notes the password failure.
uint8_t Handshake::RefusalFor(const Framing::Hello* hello) const
{
    if (hello == nullptr || hello->layerVersion != Framing::kLayerVersion)
    {
        return PacketId::IncompatibleProtocolVersion;
    }
    if (hello->password != m_Peer.IncomingPassword())
    {
        return PacketId::InvalidPassword;
    }
    if (!m_Peer.HasRoomForIncoming())
    {
        return PacketId::NoFreeIncomingConnections;
    }
    // Must run before OnHello stores the id, or the connection could match itself. The peer's own
    // id means it reached itself.
    if (hello->peerId == m_Peer.OwnGuid().g || hello->peerId == UINT64_MAX ||
        m_Peer.IsConnected(PeerGuid{hello->peerId}))
    {
        return PacketId::AlreadyConnected;
    }
    return 0;
}

void Handshake::OnWelcome(Connection& connection, const uint8_t* data, size_t length)
{
    if (connection.incoming || connection.state != Connection::State::AwaitingWelcome)
    {
        return;
    }
    Framing::Welcome welcome;
    if (!Framing::ReadWelcome(data, length, welcome) || welcome.layerVersion != Framing::kLayerVersion ||
        welcome.peerId == UINT64_MAX)
    {
        m_PeerLog.Warn(connection.address.host, kLineForeignHandshake, kTag,
                              "{} answered with a handshake of another transport", connection.address.ToString());
        // Ends the attempt locally; no Refuse goes back to the remote.
        Abandon(connection, PacketId::IncompatibleProtocolVersion);
        return;
    }
    connection.guid = PeerGuid{welcome.peerId};
    connection.external.host = welcome.seenHost;
    connection.external.port = welcome.seenPort;
    connection.state = Connection::State::Established;
    m_Peer.Establish(connection);
    m_Peer.Notify(PacketId::ConnectionRequestAccepted, connection);
}

void Handshake::OnRefuse(Connection& connection, const uint8_t* data, size_t length)
{
    if (connection.incoming || connection.state != Connection::State::AwaitingWelcome)
    {
        return;
    }
    uint8_t reason = 0;
    // An unreadable frame or unlisted reason still ends the attempt, reported as an incompatible
    // version.
    if (!Framing::ReadRefuse(data, length, reason) || !IsRefusalReason(reason))
    {
        reason = PacketId::IncompatibleProtocolVersion;
    }
    Abandon(connection, reason);
}

void Handshake::Abandon(Connection& connection, uint8_t reason)
{
    // Notify reads the connection, which DropAttempt removes, so the order cannot be swapped.
    m_Peer.Notify(reason, connection);
    m_Peer.DropAttempt(connection);
}
} // namespace Transport
} // namespace HubraLite
