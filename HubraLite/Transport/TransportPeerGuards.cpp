// The guards of the transport peer against remotes that hold what is not
// theirs: the admission of new incoming connections, the connection slots
// (attempts that never finish, too many pending from one address, a free slot
// kept for newcomers), the memory bounds, the cool-down of addresses and that
// of addresses that keep presenting a wrong password.
#include <enet/enet.h>

#include <algorithm>
#include <map>

#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerInternals.h"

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
    SlotWatch& watch = m_SlotWatches[static_cast<size_t>(peer - m_Host->peers)];
    const Clock::time_point since = watch.seen ? watch.since : now;
    watch.seen = false;
    if (IsCoolingDownLocked(address.host, now))
    {
        m_PeerLog.Info(address.host, kLineTurnedAway, kTag,
                       "Turned away a connection from {}: a connection from it held more than its share lately",
                       address.ToString());
        enet_peer_disconnect_now(peer, kRefusedCode);
        return;
    }
    if (PendingFromLocked(address.host) >= m_Options.maxPendingPerAddress)
    {
        m_PeerLog.Info(address.host, kLineTurnedAway, kTag,
                       "Turned away a connection from {}: {} connections from it are not admitted yet",
                       address.ToString(), m_Options.maxPendingPerAddress);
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
    incoming->admissionDeadline = since + std::chrono::milliseconds(m_Options.admissionTimeoutMs);
    incoming->timeoutMs = m_DefaultTimeoutMs;
    enet_peer_timeout(peer, 0, m_Options.handshakeTimeoutMs, m_Options.handshakeTimeoutMs);
    peer->data = incoming.get();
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
    m_SlotWatches[static_cast<size_t>(&peer - m_Host->peers)].seen = false;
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

void TransportPeer::GuardSlotsLocked(PassResult& result)
{
    const auto now = Clock::now();
    const auto attemptLimit = std::chrono::milliseconds(m_Options.handshakeTimeoutMs);
    // Connection attempts whose connection never comes up.
    std::vector<size_t> attempts;
    for (size_t slot = 0; slot < m_SlotCount; ++slot)
    {
        ENetPeer& peer = m_Host->peers[slot];
        SlotWatch& watch = m_SlotWatches[slot];
        if (!IsHalfOpen(peer))
        {
            watch.seen = false;
            continue;
        }
        if (!watch.seen || watch.connectID != peer.connectID)
        {
            watch = SlotWatch{true, peer.connectID, now};
        }
        else if (now - watch.since >= attemptLimit)
        {
            const SystemAddress address = FromEnet(peer.address);
            m_PeerLog.Info(address.host, kLineUnfinishedAttempt, kTag,
                           "Dropped the connection attempt from {}: not completed within {} ms", address.ToString(),
                           m_Options.handshakeTimeoutMs);
            TurnAwayLocked(peer);
            continue;
        }
        attempts.push_back(slot);
    }
    // Beyond the pending ones an address may have, the newest attempts go.
    std::sort(attempts.begin(), attempts.end(),
              [this](size_t a, size_t b) { return m_SlotWatches[a].since < m_SlotWatches[b].since; });
    std::map<uint32_t, unsigned> pending;
    for (const auto& connection : m_Connections)
    {
        if (connection->incoming && !connection->admitted && connection->state != Connection::State::Closing)
        {
            ++pending[connection->address.host];
        }
    }
    for (const size_t slot : attempts)
    {
        ENetPeer& peer = m_Host->peers[slot];
        const SystemAddress address = FromEnet(peer.address);
        if (++pending[address.host] > m_Options.maxPendingPerAddress)
        {
            m_PeerLog.Info(address.host, kLineTurnedAway, kTag,
                           "Turned away a connection from {}: {} connections from it are not admitted yet",
                           address.ToString(), m_Options.maxPendingPerAddress);
            TurnAwayLocked(peer);
        }
    }
    // A slot or two stays free for newcomers: a connection this peer has
    // closed or refused (the remote was told) makes room first, then the
    // oldest not yet admitted.
    for (;;)
    {
        size_t free = 0;
        size_t oldestSlot = m_SlotCount;
        Connection* oldestConnection = nullptr;
        Clock::time_point oldest = Clock::time_point::max();
        for (size_t slot = 0; slot < m_SlotCount; ++slot)
        {
            const ENetPeer& peer = m_Host->peers[slot];
            if (peer.state == ENET_PEER_STATE_DISCONNECTED)
            {
                ++free;
            }
            else if (IsHalfOpen(peer) && m_SlotWatches[slot].seen && m_SlotWatches[slot].since < oldest)
            {
                oldest = m_SlotWatches[slot].since;
                oldestSlot = slot;
                oldestConnection = nullptr;
            }
        }
        if (free >= kFreeSlotsKept)
        {
            return;
        }
        Connection* closing = nullptr;
        for (const auto& connection : m_Connections)
        {
            if (connection->state == Connection::State::Closing &&
                (closing == nullptr || connection->deadline < closing->deadline))
            {
                closing = connection.get();
            }
        }
        if (closing != nullptr)
        {
            DropConnectionLocked(closing, result);
            continue;
        }
        for (const auto& connection : m_Connections)
        {
            if (connection->incoming && !connection->admitted && connection->state != Connection::State::Closing &&
                connection->since < oldest)
            {
                oldest = connection->since;
                oldestConnection = connection.get();
            }
        }
        if (oldestConnection != nullptr)
        {
            m_PeerLog.Info(oldestConnection->address.host, kLineEvicted, kTag,
                           "Closed the connection from {} to make room: it was not admitted yet",
                           oldestConnection->address.ToString());
            DropConnectionLocked(oldestConnection, result);
        }
        else if (oldestSlot < m_SlotCount)
        {
            const SystemAddress address = FromEnet(m_Host->peers[oldestSlot].address);
            m_PeerLog.Info(address.host, kLineEvicted, kTag,
                           "Dropped the connection attempt from {} to make room", address.ToString());
            TurnAwayLocked(m_Host->peers[oldestSlot]);
        }
        else
        {
            return;
        }
    }
}

bool TransportPeer::IsHoldingAGapLocked(Connection& connection, Clock::time_point now) const
{
    if (HeldOutOfOrder(*connection.peer, m_Options.maxPiecesPerConnection) <= m_Options.maxPiecesPerConnection)
    {
        connection.outOfOrderSince = Clock::time_point{};
        return false;
    }
    if (connection.outOfOrderSince == Clock::time_point{})
    {
        connection.outOfOrderSince = now;
    }
    // A gap this peer made itself (a datagram dropped unread while the
    // remote's pieces waited) is filled by the remote's next send of it;
    // one that stays is the remote's own.
    return now - connection.outOfOrderSince >= kLongestGap;
}

void TransportPeer::GuardMemoryLocked(PassResult& result)
{
    const auto now = Clock::now();
    int64_t total = 0;
    for (size_t slot = 0; slot <= m_SlotCount; ++slot)
    {
        total += m_Memory[slot].Held();
    }
    m_EnetBytes = total;
    std::vector<Connection*> over;
    for (const auto& connection : m_Connections)
    {
        if (UsageOfLocked(*connection) > static_cast<int64_t>(m_Options.maxBytesPerConnection) ||
            IsHoldingAGapLocked(*connection, now))
        {
            over.push_back(connection.get());
        }
    }
    for (Connection* connection : over)
    {
        m_PeerLog.Warn(connection->address.host, kLineOverShare, kTag,
                       "Closed the connection from {}: it holds more than its share of {} bytes or {} pieces",
                       connection->address.ToString(), m_Options.maxBytesPerConnection,
                       m_Options.maxPiecesPerConnection);
        CoolDownLocked(connection->address.host);
        DropConnectionLocked(connection, result);
    }
    for (size_t slot = 0; slot < m_SlotCount; ++slot)
    {
        ENetPeer& peer = m_Host->peers[slot];
        if (IsHalfOpen(peer) &&
            m_Memory[slot].Held() > static_cast<int64_t>(m_Options.maxBytesPerConnection))
        {
            TurnAwayLocked(peer);
        }
    }
    for (;;)
    {
        total = 0;
        for (size_t slot = 0; slot <= m_SlotCount; ++slot)
        {
            total += m_Memory[slot].Held();
        }
        m_EnetBytes = total;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            total += static_cast<int64_t>(m_Queue.TotalBytes());
        }
        Connection* heaviest = total > static_cast<int64_t>(m_Options.maxBytesInAll) ? HeaviestLocked() : nullptr;
        if (heaviest == nullptr)
        {
            return;
        }
        m_PeerLog.Warn(heaviest->address.host, kLineOverTotal, kTag,
                       "Closed the connection from {}: it holds the most while all together hold more than {} bytes",
                       heaviest->address.ToString(), m_Options.maxBytesInAll);
        CoolDownLocked(heaviest->address.host);
        DropConnectionLocked(heaviest, result);
    }
}

void TransportPeer::CoolDownLocked(uint32_t host)
{
    const auto now = Clock::now();
    m_CoolDowns.Start(host, now + std::chrono::milliseconds(m_Options.coolDownMs), now);
}

bool TransportPeer::IsCoolingDownLocked(uint32_t host, Clock::time_point now) const
{
    return m_CoolDowns.Holds(host, now);
}

void TransportPeer::NotePasswordFailureLocked(const SystemAddress& address)
{
    if (m_Options.maxPasswordFailuresPerSecond == 0)
    {
        return;
    }
    const auto now = Clock::now();
    uint64_t heldBack = 0;
    if (m_PasswordFailures.Allow(address.host, 0, heldBack, now))
    {
        return;
    }
    if (m_PasswordCoolDowns.Start(address.host, now + std::chrono::milliseconds(m_Options.passwordCoolDownMs), now))
    {
        m_PeerLog.Warn(address.host, kLinePasswordCoolDown, kTag,
                       "Dropping connection requests from {} for {} ms: its connections presented a wrong password "
                       "more than {} times within a second",
                       address.ToString(false), m_Options.passwordCoolDownMs, m_Options.maxPasswordFailuresPerSecond);
    }
}

bool TransportPeer::IsPasswordBarredLocked(uint32_t host)
{
    return !m_PasswordCoolDowns.IsEmpty() && m_PasswordCoolDowns.HoldsOrForget(host, Clock::now());
}

int64_t TransportPeer::UsageOfLocked(const Connection& connection)
{
    int64_t usage = MemoryOf(connection.peer).Held();
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return usage + static_cast<int64_t>(m_Queue.BytesOf(connection.id));
}

TransportPeer::Connection* TransportPeer::HeaviestLocked()
{
    Connection* heaviest = nullptr;
    int64_t most = 0;
    for (const auto& connection : m_Connections)
    {
        const int64_t usage = UsageOfLocked(*connection);
        if (usage > most)
        {
            most = usage;
            heaviest = connection.get();
        }
    }
    return heaviest;
}

TransportPeer::SlotMemory& TransportPeer::MemoryOf(const _ENetPeer* peer) const
{
    const size_t slot = peer != nullptr && m_Host != nullptr ? static_cast<size_t>(peer - m_Host->peers) : m_SlotCount;
    return m_Memory[std::min(slot, m_SlotCount)];
}

void TransportPeer::DropConnectionLocked(Connection* connection, PassResult& result)
{
    const bool established = connection->state == Connection::State::Established;
    const bool tell = established && (!connection->incoming || connection->announced);
    m_Published.Remove(connection->guid, connection->address);
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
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
    m_SlotWatches[static_cast<size_t>(connection->peer - m_Host->peers)].seen = false;
    // Frees at once what the library held for it.
    enet_peer_disconnect_now(connection->peer, kClosedCode);
    RemoveLocked(connection);
}

} // namespace Transport
} // namespace HubraLite
