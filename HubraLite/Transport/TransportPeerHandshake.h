#pragma once

// The transport peer's side of the handshake (Handshake.h): what the
// handshake asks of the peer, for the events of one pass. Private to the
// peer's source files.

#include <cstdint>
#include <string>
#include <vector>

#include "HubraLite/Transport/Handshake.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerInternals.h"

namespace HubraLite
{
namespace Transport
{
// Threads: the transport thread, under the peer's m_HostMutex, for one event
// of a pass; its notices go to that pass's result.
class TransportPeer::HandshakeSide final : public Handshake::Peer
{
public:
    HandshakeSide(TransportPeer& peer, PassResult& result) : m_Peer(peer), m_Result(result) {}

    // The handshake, acting through this side.
    Handshake Run() { return Handshake(*this, m_Peer.m_PeerLog, m_Peer.m_Options); }

    PeerGuid OwnGuid() const override;
    const std::string& IncomingPassword() const override;
    bool HasRoomForIncoming() const override;
    bool IsConnected(const PeerGuid& guid) const override;
    void SendControl(Connection& connection, const std::vector<uint8_t>& frame) override;
    void Notify(uint8_t id, const Connection& connection) override;
    void NotePasswordFailure(const SystemAddress& address) override;
    void Establish(Connection& connection) override;
    void CloseRefused(Connection& connection) override;
    void DropAttempt(Connection& connection) override;

private:
    TransportPeer& m_Peer;
    PassResult& m_Result;
};

// Sets the connection's packet throttle of the network library so that it
// never leaves an unreliable packet out (its remote is asked to do the same).
// Under the peer's m_HostMutex.
void KeepEveryUnreliablePacket(_ENetPeer& peer);
} // namespace Transport
} // namespace HubraLite
