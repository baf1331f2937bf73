// The transport peer's part in its guards against remotes that hold what is
// not theirs: new incoming connections through the admission (Admission.h),
// the slot guard (SlotWatches.h) and the memory guard (MemoryGuard.h) after
// each pass, and its side of them (TransportPeerGuards.h), which reads the
// network library's slots and the out-of-order gaps (OutOfOrderGaps.h).
#include <enet/enet.h>

#include <algorithm>

#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerGuards.h"
#include "HubraLite/Transport/TransportPeerInternals.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

namespace
{
// Pieces the network library keeps of what the remote sent out of order,
// waiting for one it skipped (reliable commands behind the gap, and the
// unreliable ones sequenced after them), counted up to one beyond `most`.
// What is in order was handed on at once and does not count: a burst of a
// busy remote is not a gap.
size_t HeldOutOfOrder(ENetPeer& peer, size_t most)
{
    size_t count = 0;
    for (size_t index = 0; index < peer.channelCount; ++index)
    {
        ENetChannel& channel = peer.channels[index];
        for (ENetList* list : {&channel.incomingReliableCommands, &channel.incomingUnreliableCommands})
        {
            for (ENetListIterator node = enet_list_begin(list); node != enet_list_end(list);
                 node = enet_list_next(node))
            {
                if (++count > most)
                {
                    return count;
                }
            }
        }
    }
    return count;
}
} // namespace

void TransportPeer::HandleConnectLocked(_ENetPeer* peer, PassResult&)
{
    const auto now = Clock::now();
    const SystemAddress address = FromEnet(peer->address);
    const size_t slot = SlotOf(peer);
    const Clock::time_point since = m_SlotWatches.TakeSince(slot, now);
    if (!m_Admission.Admits(address, PendingFromLocked(address.host), now))
    {
        enet_peer_disconnect_now(peer, kRefusedCode);
        return;
    }
    auto incoming = std::make_unique<Connection>();
    incoming->peer = peer;
    incoming->id = m_NextConnectionID++;
    incoming->incoming = true;
    incoming->state = Connection::State::AwaitingHello;
    incoming->address = address;
    incoming->since = since;
    incoming->deadline = now + std::chrono::milliseconds(m_Options.handshakeTimeoutMs);
    incoming->admissionDeadline = m_Admission.DeadlineFor(since);
    incoming->timeoutMs = m_DefaultTimeoutMs;
    enet_peer_timeout(peer, 0, m_Options.handshakeTimeoutMs, m_Options.handshakeTimeoutMs);
    peer->data = incoming.get();
    m_Gaps.Forget(slot);
    m_Connections.push_back(std::move(incoming));
}

unsigned TransportPeer::CountIncomingLocked() const
{
    return static_cast<unsigned>(
        std::count_if(m_Connections.begin(), m_Connections.end(), [](const auto& connection) {
            return connection->incoming && connection->state == Connection::State::Established;
        }));
}

void TransportPeer::TurnAwayLocked(_ENetPeer& peer)
{
    // The remote hears of it at once (a connection refused for want of a
    // slot), and the slot is free again.
    enet_peer_disconnect_now(&peer, kRefusedCode);
    m_SlotWatches.Forget(SlotOf(&peer));
}

bool TransportPeer::IsHalfOpen(const _ENetPeer& peer) const
{
    return peer.data == nullptr &&
           (peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || peer.state == ENET_PEER_STATE_CONNECTION_PENDING ||
            peer.state == ENET_PEER_STATE_CONNECTION_SUCCEEDED);
}

unsigned TransportPeer::PendingFromLocked(uint32_t host) const
{
    unsigned pending = 0;
    for (size_t slot = 0; slot < m_SlotCount; ++slot)
    {
        const ENetPeer& peer = m_Host->peers[slot];
        if (IsHalfOpen(peer) && FromEnet(peer.address).host == host)
        {
            ++pending;
        }
    }
    for (const auto& connection : m_Connections)
    {
        if (connection->incoming && !connection->admitted && connection->state != Connection::State::Closing &&
            connection->address.host == host)
        {
            ++pending;
        }
    }
    return pending;
}

void TransportPeer::GuardLocked(PassResult& result)
{
    GuardSide side(*this, result);
    m_SlotWatches.Guard(side, Clock::now());
    const auto now = Clock::now();
    if (m_MemoryGuard.IsDue(result.more, now))
    {
        m_MemoryGuard.Run(side, now);
    }
}

size_t TransportPeer::SlotOf(const _ENetPeer* peer) const
{
    return peer != nullptr && m_Host != nullptr ? static_cast<size_t>(peer - m_Host->peers) : m_SlotCount;
}

void TransportPeer::DropConnectionLocked(Connection* connection, PassResult& result)
{
    const bool established = connection->state == Connection::State::Established;
    const bool tell = established && (!connection->incoming || connection->announced);
    m_Published.Remove(connection->guid, connection->address);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueueMutex);
        m_Queue.Drop(connection->id);
    }
    if (tell)
    {
        QueueLocked(MakeNotice(PacketId::ConnectionLost, *connection), nullptr, result);
    }
    if (established)
    {
        result.endedConnections.push_back(connection->guid);
    }
    connection->peer->data = nullptr;
    m_SlotWatches.Forget(SlotOf(connection->peer));
    // Frees at once what the library held for it.
    enet_peer_disconnect_now(connection->peer, kClosedCode);
    RemoveLocked(connection);
}

const std::vector<std::unique_ptr<TransportPeer::Connection>>& TransportPeer::GuardSide::Connections() const
{
    return m_Peer.m_Connections;
}

size_t TransportPeer::GuardSide::SlotOf(const Connection& connection) const
{
    return m_Peer.SlotOf(connection.peer);
}

size_t TransportPeer::GuardSide::QueuedBytesOf(uint64_t source)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Peer.m_QueueMutex);
    return m_Peer.m_Queue.BytesOf(source);
}

size_t TransportPeer::GuardSide::DropQueuedUnreliable(Connection& connection, size_t bytes)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Peer.m_QueueMutex);
    return m_Peer.m_Queue.DropUnreliable(connection.id, bytes);
}

size_t TransportPeer::GuardSide::QueuedBytes()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Peer.m_QueueMutex);
    return m_Peer.m_Queue.TotalBytes();
}

bool TransportPeer::GuardSide::IsHoldingAGap(Connection& connection, Clock::time_point now)
{
    const size_t most = m_Peer.m_Options.maxPiecesPerConnection;
    return m_Peer.m_Gaps.IsHoldingAGap(SlotOf(connection), HeldOutOfOrder(*connection.peer, most), most, now);
}

bool TransportPeer::GuardSide::IsHalfOpen(size_t slot) const
{
    return m_Peer.IsHalfOpen(m_Peer.m_Host->peers[slot]);
}

void TransportPeer::GuardSide::TurnAway(size_t slot)
{
    m_Peer.TurnAwayLocked(m_Peer.m_Host->peers[slot]);
}

void TransportPeer::GuardSide::CloseForHolding(Connection& connection)
{
    m_Peer.m_Admission.CoolDown(connection.address.host, Clock::now());
    m_Peer.DropConnectionLocked(&connection, m_Result);
}

bool TransportPeer::GuardSide::IsFree(size_t slot) const
{
    return m_Peer.m_Host->peers[slot].state == ENET_PEER_STATE_DISCONNECTED;
}

uint32_t TransportPeer::GuardSide::RequestOf(size_t slot) const
{
    return m_Peer.m_Host->peers[slot].connectID;
}

SystemAddress TransportPeer::GuardSide::AddressOf(size_t slot) const
{
    return FromEnet(m_Peer.m_Host->peers[slot].address);
}

void TransportPeer::GuardSide::Drop(Connection& connection)
{
    m_Peer.DropConnectionLocked(&connection, m_Result);
}

} // namespace Transport
} // namespace HubraLite
