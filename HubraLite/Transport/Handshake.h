#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HubraLite/Transport/Framing.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "HubraLite/Transport/TransportOptions.h"
#include "HubraLite/Transport/TransportPeerInternals.h"

namespace HubraLite
{
namespace Transport
{
// The connection handshake as a state machine over a connection's State,
// after the UDP connection is up and before the connection carries packets:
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
// What it needs of the peer that owns the connections goes through Peer.
//
// Threads: the transport thread, under the peer's host lock, as the
// connection table it changes; it holds no state of its own beyond the
// references it was made with, so the peer makes one for each event.
class Handshake
{
public:
    using Connection = PeerInternals::Connection;

    // The peer that owns the connections, as the handshake sees it. Called
    // under the peer's host lock.
    class Peer
    {
    public:
        virtual ~Peer() = default;

        virtual PeerGuid OwnGuid() const = 0;
        // The password incoming connections must present.
        virtual const std::string& IncomingPassword() const = 0;
        // Whether one more incoming connection fits.
        virtual bool HasRoomForIncoming() const = 0;
        // Whether an established connection has the peer id.
        virtual bool IsConnected(const PeerGuid& guid) const = 0;
        // Sends a handshake frame reliably on the control channel.
        virtual void SendControl(Connection& connection, const std::vector<uint8_t>& frame) = 0;
        // Queues a notice (a PacketId) of the connection for the layer above.
        virtual void Notify(uint8_t id, const Connection& connection) = 0;
        // The remote presented a wrong password.
        virtual void NotePasswordFailure(const SystemAddress& address) = 0;
        // The connection is established: its peer id is published and its
        // time-out becomes the connection's own.
        virtual void Establish(Connection& connection) = 0;
        // Ends the refused incoming connection once its Refuse frame is out.
        virtual void CloseRefused(Connection& connection) = 0;
        // Ends the outgoing attempt at once and removes the connection.
        virtual void DropAttempt(Connection& connection) = 0;
    };

    Handshake(Peer& peer, PeerLogLimiter& peerLog, const TransportOptions& options)
        : m_Peer(peer), m_PeerLog(peerLog), m_Options(options)
    {
    }

    static bool IsHandshakeFrame(Framing::FrameKind kind)
    {
        return kind == Framing::FrameKind::Hello || kind == Framing::FrameKind::Welcome ||
               kind == Framing::FrameKind::Refuse;
    }

    // The outgoing connection's UDP connection is up.
    void OnConnected(Connection& connection);
    // A Hello, Welcome or Refuse frame of the connection. The connection may
    // be gone afterwards.
    void OnFrame(Connection& connection, Framing::FrameKind kind, const uint8_t* data, size_t length);
    // The UDP connection ended before the handshake was done; the caller
    // removes the connection.
    void OnEndedEarly(const Connection& connection, uint32_t disconnectData);
    // The handshake's deadline passed; the caller removes the connection.
    void OnExpired(const Connection& connection);

private:
    // An outgoing connection whose handshake is not done.
    static bool IsAttempt(const Connection& connection);
    void OnHello(Connection& connection, const uint8_t* data, size_t length);
    void OnWelcome(Connection& connection, const uint8_t* data, size_t length);
    void OnRefuse(Connection& connection, const uint8_t* data, size_t length);
    // The reason to refuse the Hello (null: unreadable), or 0 to accept it.
    uint8_t RefusalFor(const Framing::Hello* hello) const;
    // Ends the outgoing attempt at once, telling the layer above the reason.
    void Abandon(Connection& connection, uint8_t reason);

    Peer& m_Peer;
    PeerLogLimiter& m_PeerLog;
    const TransportOptions& m_Options;
};
} // namespace Transport
} // namespace HubraLite
