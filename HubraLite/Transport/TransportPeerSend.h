#pragma once

// The transport peer's side of the send path (Sender.h): what the sender asks
// of the peer. Private to the peer's source files.

#include "HubraLite/Transport/Sender.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerInternals.h"

namespace HubraLite
{
namespace Transport
{
// Threads: the sending thread, for one send; its calls but Wake under the
// peer's m_HostMutex.
class TransportPeer::SendSide final : public Sender::Peer
{
public:
    explicit SendSide(TransportPeer& peer) : m_Peer(peer) {}

    bool IsStarted() const override;
    bool Hand(const Outbox::Entry& entry) override;
    void Flush() override;
    bool HasUnsent() const override;
    void Wake() override;

private:
    // Hands the packet to the target's connection; false, with a line, when
    // there is none.
    bool HandToConnection(_ENetPacket* packet, uint8_t enetChannel, const Target& target);

    TransportPeer& m_Peer;
};
} // namespace Transport
} // namespace HubraLite
