#pragma once

// The connection handshake of the transport peer. Private to the peer's
// source files.

#include <cstddef>
#include <cstdint>

#include "HubraLite/Transport/Framing.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerInternals.h"

namespace HubraLite
{
namespace Transport
{
// The handshake as a state machine over a connection's State, after the UDP
// connection is up and before the connection carries packets:
//
//   outgoing  Connecting --up: send Hello--> AwaitingWelcome
//             AwaitingWelcome --Welcome--> Established   (ConnectionRequestAccepted)
//             AwaitingWelcome --Refuse, foreign Welcome--> gone (the reason)
//   incoming  AwaitingHello --Hello accepted: send Welcome--> Established (NewIncomingConnection)
//             AwaitingHello --Hello refused: send Refuse--> Closing
//   either    not Established, deadline passed or UDP connection ended --> gone
//             (ConnectionAttemptFailed, or NoFreeIncomingConnections when
//             the remote turned the attempt away, for an outgoing one)
//
// A frame out of turn is ignored (with a line in the peer log for a Hello).
//
// Threads: the transport thread, under the peer's m_HostMutex, as the
// connection table it changes; it holds no state of its own beyond the peer.
class TransportPeer::Handshake
{
public:
    explicit Handshake(TransportPeer& peer) : m_Peer(peer) {}

    static bool IsHandshakeFrame(Framing::FrameKind kind)
    {
        return kind == Framing::FrameKind::Hello || kind == Framing::FrameKind::Welcome ||
               kind == Framing::FrameKind::Refuse;
    }

    // The outgoing connection's UDP connection is up.
    void OnConnected(Connection& connection);
    // A Hello, Welcome or Refuse frame of the connection. The connection may
    // be gone afterwards.
    void OnFrame(Connection& connection, Framing::FrameKind kind, const uint8_t* data, size_t length,
                 PassResult& result);
    // The UDP connection ended before the handshake was done; the caller
    // removes the connection.
    void OnEndedEarly(const Connection& connection, uint32_t disconnectData, PassResult& result);
    // The handshake's deadline passed; the caller removes the connection.
    void OnExpired(const Connection& connection, PassResult& result);

private:
    // An outgoing connection whose handshake is not done.
    static bool IsAttempt(const Connection& connection);
    void OnHello(Connection& connection, const uint8_t* data, size_t length, PassResult& result);
    void OnWelcome(Connection& connection, const uint8_t* data, size_t length, PassResult& result);
    void OnRefuse(Connection& connection, const uint8_t* data, size_t length, PassResult& result);
    // The reason to refuse the Hello (null: unreadable), or 0 to accept it.
    uint8_t RefusalFor(const Framing::Hello* hello) const;
    // Ends the outgoing attempt at once, telling the layer above the reason.
    void Abandon(Connection& connection, uint8_t reason, PassResult& result);

    TransportPeer& m_Peer;
};
} // namespace Transport
} // namespace HubraLite
