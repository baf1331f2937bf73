#pragma once

// The transport peer's side of the guards (MemoryGuard.h, SlotWatches.h):
// what they ask of the peer, for one pass. Private to the peer's source
// files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/Transport/MemoryGuard.h"
#include "HubraLite/Transport/SlotWatches.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerInternals.h"

namespace HubraLite
{
namespace Transport
{
// Threads: the transport thread, under the peer's m_HostMutex, for one pass
// (or one packet of it); the connections it drops are told to that pass's
// result.
class TransportPeer::GuardSide final : public MemoryGuard::Peer, public SlotWatches::Peer
{
public:
    GuardSide(TransportPeer& peer, PassResult& result) : m_Peer(peer), m_Result(result) {}

    const std::vector<std::unique_ptr<Connection>>& Connections() const override;
    // The memory guard's.
    size_t SlotOf(const Connection& connection) const override;
    size_t QueuedBytesOf(uint64_t source) override;
    size_t QueuedBytes() override;
    bool IsHoldingAGap(Connection& connection, Clock::time_point now) override;
    bool IsHalfOpen(size_t slot) const override;
    void TurnAway(size_t slot) override;
    void CloseForHolding(Connection& connection) override;
    size_t DropQueuedUnreliable(Connection& connection, size_t bytes) override;
    // The slot watches'.
    bool IsFree(size_t slot) const override;
    uint32_t RequestOf(size_t slot) const override;
    SystemAddress AddressOf(size_t slot) const override;
    void Drop(Connection& connection) override;

private:
    TransportPeer& m_Peer;
    PassResult& m_Result;
};
} // namespace Transport
} // namespace HubraLite
