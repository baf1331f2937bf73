// The transport thread of TransportPeer: servicing the socket, the handshake,
// the guards on slots and memory, and the sleep until the next piece of work.
#include <enet/enet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerInternals.h"
#include "SDKBase/Log.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

namespace
{
namespace Log = KalvoSDK::Log;

// The peer whose host the calling thread services right now, for the
// datagram interception (the network library passes no user data to it).
thread_local TransportPeer* t_ServicingPeer = nullptr;

struct ServicingScope
{
    explicit ServicingScope(TransportPeer* peer) { t_ServicingPeer = peer; }
    ~ServicingScope() { t_ServicingPeer = nullptr; }
};

// Events handled between two checks of the memory bounds.
constexpr int kEventsPerMemoryCheck = 256;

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

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Whole milliseconds from now until the time, rounded up; 0 when it is due.
int MillisecondsUntil(Clock::time_point when, Clock::time_point now)
{
    if (when <= now)
    {
        return 0;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<int64_t>(left, kLongestWaitMs));
}

// The same on the network library's clock (32-bit milliseconds).
int MillisecondsUntil(enet_uint32 when, enet_uint32 now)
{
    const int32_t left = static_cast<int32_t>(when - now);
    return std::clamp<int32_t>(left, 0, kLongestWaitMs);
}
} // namespace

int TransportPeer::InterceptDatagram(_ENetHost* host, _ENetEvent*)
{
    const uint8_t* data = host->receivedData;
    const size_t length = host->receivedDataLength;
    TransportPeer* self = t_ServicingPeer;
    if (self == nullptr)
    {
        return Framing::IsOfflineDatagram(data, length) ? 1 : 0;
    }
    if (self->m_SimulatedLoss > 0.0 &&
        std::uniform_real_distribution<double>(0.0, 1.0)(self->m_LossRandom) < self->m_SimulatedLoss)
    {
        return 1;
    }
    if (!Framing::IsOfflineDatagram(data, length))
    {
        // What the library allocates for this datagram is charged to the
        // slot it names.
        const int slot = EnetMemory::SlotOfDatagram(data, length);
        EnetMemory::SetCurrent(slot >= 0 && static_cast<size_t>(slot) < self->m_SlotCount
                                   ? &self->m_Accounts[slot]
                                   : &self->m_Accounts[self->m_SlotCount]);
        return 0;
    }
    EnetMemory::SetCurrent(nullptr);
    const SystemAddress from = FromEnet(host->receivedAddress);
    uint64_t heldBack = 0;
    if (!self->m_OfflineBudget.Allow(from.host, 0, heldBack))
    {
        self->m_PeerLog.Warn(from.host, kLineOfflineFlood, kTag,
                             "Ignoring offline datagrams from {}: more than {} a second", from.ToString(false),
                             self->m_Options.offlinePerSecondPerAddress);
        return 1;
    }
    if (self->m_OfflineInbox.size() < kMaxOfflineInbox)
    {
        self->m_OfflineInbox.push_back(OfflineDatagram{from, std::vector<uint8_t>(data, data + length)});
    }
    return 1;
}

void TransportPeer::Run()
{
    KalvoSDK::PlatformSpecific::SetCurrentThreadName("Transport");
    int socket = -1;
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        socket = m_Host->socket;
    }
    bool serviceFailureLogged = false;
    while (!m_Stopping.load())
    {
        PassResult result;
        int wait = -1;
        bool releaseDue = false;
        {
            std::lock_guard<std::mutex> lock(m_HostMutex);
            const int serviced = ServiceLocked(result);
            if (serviced < 0 && !serviceFailureLogged)
            {
                Log::Warn(kTag, "Servicing the socket failed: {}", std::strerror(errno));
                serviceFailureLogged = true;
            }
            CheckDeadlinesLocked(result);
            GuardSlotsLocked(result);
            GuardMemoryLocked(result);
            wait = NextWaitLocked(releaseDue);
        }
        Deliver(result);
        if (result.queuedAny || releaseDue)
        {
            Notify();
        }
        if (m_Stopping.load())
        {
            break;
        }
        pollfd descriptors[2] = {{socket, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
        poll(descriptors, 2, wait);
        if ((descriptors[1].revents & POLLIN) != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_WakeFd, &count, sizeof(count));
        }
        // Cleared only after the descriptor was read: a wake-up from here on
        // writes it again, one before it is seen by the next pass.
        m_WakePending.store(false);
    }
}

int TransportPeer::ServiceLocked(PassResult& result)
{
    ServicingScope scope(this);
    EnetMemory::Scope memory(nullptr);
    ENetEvent event;
    int serviced = 0;
    int events = 0;
    while ((serviced = enet_host_service(m_Host, &event, 0)) > 0)
    {
        EnetMemory::SetCurrent(nullptr);
        HandleEventLocked(event, result);
        if (++events % kEventsPerMemoryCheck == 0)
        {
            GuardMemoryLocked(result);
        }
    }
    EnetMemory::SetCurrent(nullptr);
    HandleOfflineLocked(result);
    return serviced;
}

TransportPeer::Queued TransportPeer::ItemOf(const Connection& connection)
{
    Queued queued;
    queued.source = connection.id;
    queued.item.packet = std::make_unique<Packet>();
    queued.item.packet->systemAddress = connection.address;
    queued.item.packet->guid = connection.guid;
    return queued;
}

TransportPeer::Queued TransportPeer::MakeNotice(uint8_t id, const Connection& connection)
{
    Queued notice = ItemOf(connection);
    notice.item.notice = true;
    notice.item.packet->data.push_back(id);
    return notice;
}

void TransportPeer::HandleEventLocked(_ENetEvent& event, PassResult& result)
{
    Connection* connection = static_cast<Connection*>(event.peer != nullptr ? event.peer->data : nullptr);
    switch (event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
        if (connection == nullptr)
        {
            HandleConnectLocked(event.peer, result);
        }
        else if (connection->state == Connection::State::Connecting)
        {
            connection->state = Connection::State::AwaitingWelcome;
            Framing::Hello hello;
            hello.peerId = m_Guid.g;
            hello.password = connection->password;
            SendControlLocked(*connection, Framing::WriteHello(hello));
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (connection != nullptr && event.packet != nullptr)
        {
            HandleFrameLocked(*connection, event.packet->data, event.packet->dataLength,
                              (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0, result);
        }
        if (event.packet != nullptr)
        {
            enet_packet_destroy(event.packet);
        }
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        m_SlotWatches[static_cast<size_t>(event.peer - m_Host->peers)].seen = false;
        if (connection == nullptr)
        {
            break;
        }
        event.peer->data = nullptr;
        if (connection->state == Connection::State::Connecting ||
            connection->state == Connection::State::AwaitingWelcome)
        {
            // Turned away before the handshake: no free slot for it there.
            QueueLocked(MakeNotice(event.data == kRefusedCode ? PacketId::NoFreeIncomingConnections
                                                              : PacketId::ConnectionAttemptFailed,
                                   *connection),
                        nullptr, result);
        }
        else if (connection->state == Connection::State::Established)
        {
            if (!connection->incoming || connection->announced)
            {
                QueueLocked(MakeNotice(event.data == kClosedCode ? PacketId::DisconnectionNotification
                                                                 : PacketId::ConnectionLost,
                                       *connection),
                            nullptr, result);
            }
            result.endedConnections.push_back(connection->guid);
        }
        RemoveLocked(connection);
        break;
    default:
        break;
    }
}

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

void TransportPeer::HandleFrameLocked(Connection& connection, const uint8_t* data, size_t length, bool reliable,
                                      PassResult& result)
{
    if (data == nullptr || length == 0)
    {
        return;
    }
    const auto kind = static_cast<Framing::FrameKind>(data[0]);
    const bool established = connection.state == Connection::State::Established;
    switch (kind)
    {
    case Framing::FrameKind::Hello:
        if (connection.incoming && connection.state == Connection::State::AwaitingHello)
        {
            Framing::Hello hello;
            AcceptOrRefuseLocked(connection, Framing::ReadHello(data, length, hello) ? &hello : nullptr, result);
        }
        else
        {
            m_PeerLog.Warn(connection.address.host, kLineBadFrame, kTag, "Ignored a handshake from {} out of turn",
                           connection.address.ToString());
        }
        return;
    case Framing::FrameKind::Welcome:
        if (!connection.incoming && connection.state == Connection::State::AwaitingWelcome)
        {
            Framing::Welcome welcome;
            if (!Framing::ReadWelcome(data, length, welcome) || welcome.layerVersion != Framing::kLayerVersion ||
                welcome.peerId == UINT64_MAX)
            {
                m_PeerLog.Warn(connection.address.host, kLineForeignHandshake, kTag,
                               "{} answered with a handshake of another transport", connection.address.ToString());
                QueueLocked(MakeNotice(PacketId::IncompatibleProtocolVersion, connection), nullptr, result);
                connection.peer->data = nullptr;
                enet_peer_disconnect_now(connection.peer, kRefusedCode);
                RemoveLocked(&connection);
                return;
            }
            connection.guid = PeerGuid{welcome.peerId};
            connection.external.host = welcome.seenHost;
            connection.external.port = welcome.seenPort;
            connection.state = Connection::State::Established;
            enet_peer_timeout(connection.peer, 0, connection.timeoutMs, connection.timeoutMs);
            QueueLocked(MakeNotice(PacketId::ConnectionRequestAccepted, connection), nullptr, result);
        }
        return;
    case Framing::FrameKind::Refuse:
        if (!connection.incoming && connection.state == Connection::State::AwaitingWelcome)
        {
            uint8_t reason = 0;
            if (!Framing::ReadRefuse(data, length, reason) || !IsRefusalReason(reason))
            {
                reason = PacketId::IncompatibleProtocolVersion;
            }
            QueueLocked(MakeNotice(reason, connection), nullptr, result);
            connection.peer->data = nullptr;
            enet_peer_disconnect_now(connection.peer, kRefusedCode);
            RemoveLocked(&connection);
        }
        return;
    case Framing::FrameKind::Data:
        if (!established || length <= 1)
        {
            m_PeerLog.Warn(connection.address.host, kLineBadFrame, kTag, "Ignored {} from {}",
                           established ? "an empty packet" : "a packet before the handshake",
                           connection.address.ToString());
            return;
        }
        {
            Queued queued = ItemOf(connection);
            queued.item.reliable = reliable;
            queued.item.packet->data.assign(data + 1, data + length);
            QueueLocked(std::move(queued), &connection, result);
        }
        return;
    case Framing::FrameKind::Call:
    case Framing::FrameKind::Signal:
    case Framing::FrameKind::BlockingCall:
    case Framing::FrameKind::BlockingReply:
        HandleCallFrameLocked(connection, data, length, reliable, result);
        return;
    default:
        m_PeerLog.Warn(connection.address.host, kLineBadFrame, kTag, "Ignored a frame of unknown kind {} from {}",
                       static_cast<unsigned>(data[0]), connection.address.ToString());
        return;
    }
}

void TransportPeer::HandleCallFrameLocked(Connection& connection, const uint8_t* data, size_t length, bool reliable,
                                          PassResult& result)
{
    Framing::CallFrame frame;
    if (connection.state != Connection::State::Established || !Framing::ReadCall(data, length, frame))
    {
        m_PeerLog.Warn(connection.address.host, kLineBadFrame, kTag, "Ignored a malformed named call from {}",
                       connection.address.ToString());
        return;
    }
    if (frame.kind == Framing::FrameKind::BlockingReply)
    {
        Reply reply;
        reply.token = frame.token;
        reply.answered = frame.status == Framing::ReplyStatus::Answered;
        reply.bytes.assign(frame.payload, frame.payload + frame.payloadLength);
        result.replies.push_back(std::move(reply));
        return;
    }
    Queued queued = ItemOf(connection);
    queued.item.kind = frame.kind == Framing::FrameKind::Call     ? Incoming::Kind::Call
                       : frame.kind == Framing::FrameKind::Signal ? Incoming::Kind::Signal
                                                                  : Incoming::Kind::BlockingCall;
    queued.item.reliable = reliable;
    queued.item.name = std::move(frame.name);
    queued.item.token = frame.token;
    queued.item.packet->data.assign(frame.payload, frame.payload + frame.payloadLength);
    QueueLocked(std::move(queued), &connection, result);
}

bool TransportPeer::QueueLocked(Queued&& queued, Connection* connection, PassResult& result)
{
    if (queued.item.notice)
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_Queue.Add(queued.source, std::move(queued.item), 0, 0);
        result.queuedAny = true;
        return true;
    }
    const size_t enetTotal = static_cast<size_t>(std::max<int64_t>(0, m_EnetBytes));
    const size_t totalLimit = m_Options.maxBytesInAll > enetTotal ? m_Options.maxBytesInAll - enetTotal : 0;
    if (connection == nullptr)
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (m_Queue.Add(queued.source, std::move(queued.item), kMaxOfflineQueued, totalLimit) ==
            ReceiveQueue::Outcome::Queued)
        {
            result.queuedAny = true;
        }
        return true;
    }
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int64_t held = std::max<int64_t>(0, AccountOf(connection->peer)->bytes.load());
        const size_t share = m_Options.maxBytesPerConnection > static_cast<size_t>(held)
                                 ? m_Options.maxBytesPerConnection - static_cast<size_t>(held)
                                 : 0;
        ReceiveQueue::Outcome outcome;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            outcome = m_Queue.Add(queued.source, std::move(queued.item), share, totalLimit);
        }
        if (outcome == ReceiveQueue::Outcome::Queued)
        {
            connection->overShare = false;
            result.queuedAny = true;
            return true;
        }
        if (outcome == ReceiveQueue::Outcome::OverTotal && attempt == 0)
        {
            Connection* heaviest = HeaviestLocked();
            if (heaviest != nullptr && heaviest != connection)
            {
                m_PeerLog.Warn(heaviest->address.host, kLineOverTotal, kTag,
                               "Closed the connection from {}: it holds the most while all together hold more than "
                               "{} bytes",
                               heaviest->address.ToString(), m_Options.maxBytesInAll);
                CoolDownLocked(heaviest->address.host);
                DropConnectionLocked(heaviest, result);
                continue;
            }
        }
        break;
    }
    if (!queued.item.reliable)
    {
        if (!connection->overShare)
        {
            m_PeerLog.Warn(connection->address.host, kLineOverShare, kTag,
                           "Dropping unreliable packets from {}: it holds more than its share of {} bytes",
                           connection->address.ToString(), m_Options.maxBytesPerConnection);
            connection->overShare = true;
        }
        return true;
    }
    m_PeerLog.Warn(connection->address.host, kLineOverShare, kTag,
                   "Closed the connection from {}: it holds more than its share of {} bytes",
                   connection->address.ToString(), m_Options.maxBytesPerConnection);
    CoolDownLocked(connection->address.host);
    DropConnectionLocked(connection, result);
    return false;
}

unsigned TransportPeer::CountIncomingLocked() const
{
    return static_cast<unsigned>(
        std::count_if(m_Connections.begin(), m_Connections.end(), [](const auto& connection) {
            return connection->incoming && connection->state == Connection::State::Established;
        }));
}

void TransportPeer::AcceptOrRefuseLocked(Connection& connection, const Framing::Hello* hello, PassResult& result)
{
    uint8_t reason = 0;
    if (hello == nullptr || hello->layerVersion != Framing::kLayerVersion)
    {
        reason = PacketId::IncompatibleProtocolVersion;
    }
    else if (hello->password != m_IncomingPassword)
    {
        reason = PacketId::InvalidPassword;
    }
    else if (CountIncomingLocked() >= m_MaxIncoming)
    {
        reason = PacketId::NoFreeIncomingConnections;
    }
    else if (hello->peerId == m_Guid.g || hello->peerId == UINT64_MAX ||
             FindEstablishedLocked(PeerGuid{hello->peerId}) != nullptr)
    {
        reason = PacketId::AlreadyConnected;
    }
    if (reason != 0)
    {
        m_PeerLog.Info(connection.address.host, kLineRefused, kTag, "Refused the connection from {}: {}",
                       connection.address.ToString(), RefusalText(reason));
        SendControlLocked(connection, Framing::WriteRefuse(reason));
        enet_peer_disconnect_later(connection.peer, kRefusedCode);
        connection.state = Connection::State::Closing;
        connection.deadline = Clock::now() + kCloseGrace;
        return;
    }
    connection.guid = PeerGuid{hello->peerId};
    connection.state = Connection::State::Established;
    connection.admitted = m_Options.admissionTimeoutMs == 0;
    connection.announced = true;
    enet_peer_timeout(connection.peer, 0, connection.timeoutMs, connection.timeoutMs);
    Framing::Welcome welcome;
    welcome.peerId = m_Guid.g;
    welcome.seenHost = connection.address.host;
    welcome.seenPort = connection.address.port;
    SendControlLocked(connection, Framing::WriteWelcome(welcome));
    QueueLocked(MakeNotice(PacketId::NewIncomingConnection, connection), nullptr, result);
}

void TransportPeer::HandleOfflineLocked(PassResult& result)
{
    if (m_OfflineInbox.empty())
    {
        return;
    }
    const bool accepting = CountIncomingLocked() < m_MaxIncoming;
    for (const OfflineDatagram& datagram : m_OfflineInbox)
    {
        Framing::OfflineMessage message;
        if (!Framing::ReadOffline(datagram.bytes.data(), datagram.bytes.size(), message))
        {
            m_PeerLog.Warn(datagram.from.host, kLineBadFrame, kTag, "Ignored a malformed offline datagram from {}",
                           datagram.from.ToString());
            continue;
        }
        Queued queued;
        queued.item.reliable = false;
        queued.item.packet = std::make_unique<Packet>();
        queued.item.packet->systemAddress = datagram.from;
        std::vector<uint8_t>& data = queued.item.packet->data;
        if (message.kind == Framing::OfflineKind::Pong)
        {
            if (Clock::now() - m_LastPing > kAnswerWindow)
            {
                m_PeerLog.Warn(datagram.from.host, kLineUnaskedAnswer, kTag,
                               "Ignored an answer from {} to a ping this peer did not send", datagram.from.ToString());
                continue;
            }
            data.push_back(PacketId::UnconnectedPong);
            PutU32(data, message.sendTime);
            data.insert(data.end(), message.response, message.response + message.responseLength);
            QueueLocked(std::move(queued), nullptr, result);
            continue;
        }
        const bool openOnly = message.kind == Framing::OfflineKind::PingOpenConnections;
        if (openOnly && !accepting)
        {
            continue;
        }
        const std::vector<uint8_t> pong =
            Framing::WriteOfflinePong(message.sendTime, m_OfflineResponse.data(), m_OfflineResponse.size());
        ENetBuffer buffer;
        buffer.data = const_cast<uint8_t*>(pong.data());
        buffer.dataLength = pong.size();
        const ENetAddress target = ToEnet(datagram.from);
        enet_socket_send(m_Host->socket, &target, &buffer, 1);
        data.push_back(openOnly ? PacketId::UnconnectedPingOpenConnections : PacketId::UnconnectedPing);
        PutU32(data, message.sendTime);
        QueueLocked(std::move(queued), nullptr, result);
    }
    m_OfflineInbox.clear();
}

void TransportPeer::CheckDeadlinesLocked(PassResult& result)
{
    const auto now = Clock::now();
    std::vector<Connection*> expired;
    std::vector<Connection*> unadmitted;
    for (auto& connection : m_Connections)
    {
        if (connection->state != Connection::State::Established && now >= connection->deadline)
        {
            expired.push_back(connection.get());
        }
        else if (connection->incoming && !connection->admitted && connection->state != Connection::State::Closing &&
                 m_Options.admissionTimeoutMs > 0 && now >= connection->admissionDeadline)
        {
            unadmitted.push_back(connection.get());
        }
    }
    for (Connection* connection : expired)
    {
        if (connection->state == Connection::State::Connecting ||
            connection->state == Connection::State::AwaitingWelcome)
        {
            QueueLocked(MakeNotice(PacketId::ConnectionAttemptFailed, *connection), nullptr, result);
        }
        else if (connection->state == Connection::State::AwaitingHello)
        {
            m_PeerLog.Info(connection->address.host, kLineUnfinishedAttempt, kTag,
                           "Dropped the connection from {}: no handshake within {} ms", connection->address.ToString(),
                           m_Options.handshakeTimeoutMs);
        }
        connection->peer->data = nullptr;
        enet_peer_reset(connection->peer);
        RemoveLocked(connection);
    }
    for (Connection* connection : unadmitted)
    {
        m_PeerLog.Info(connection->address.host, kLineNotAdmitted, kTag,
                       "Closed the connection from {}: not admitted within {} ms", connection->address.ToString(),
                       m_Options.admissionTimeoutMs);
        DropConnectionLocked(connection, result);
    }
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
    // A slot or two stays free for newcomers: the oldest not yet admitted
    // makes room.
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

void TransportPeer::GuardMemoryLocked(PassResult& result)
{
    int64_t total = 0;
    for (size_t account = 0; account <= m_SlotCount; ++account)
    {
        total += std::max<int64_t>(0, m_Accounts[account].bytes.load());
    }
    m_EnetBytes = total;
    std::vector<Connection*> over;
    for (const auto& connection : m_Connections)
    {
        if (UsageOfLocked(*connection) > static_cast<int64_t>(m_Options.maxBytesPerConnection))
        {
            over.push_back(connection.get());
        }
    }
    for (Connection* connection : over)
    {
        m_PeerLog.Warn(connection->address.host, kLineOverShare, kTag,
                       "Closed the connection from {}: it holds more than its share of {} bytes",
                       connection->address.ToString(), m_Options.maxBytesPerConnection);
        CoolDownLocked(connection->address.host);
        DropConnectionLocked(connection, result);
    }
    for (size_t slot = 0; slot < m_SlotCount; ++slot)
    {
        ENetPeer& peer = m_Host->peers[slot];
        if (IsHalfOpen(peer) &&
            m_Accounts[slot].bytes.load() > static_cast<int64_t>(m_Options.maxBytesPerConnection))
        {
            TurnAwayLocked(peer);
        }
    }
    for (;;)
    {
        total = 0;
        for (size_t account = 0; account <= m_SlotCount; ++account)
        {
            total += std::max<int64_t>(0, m_Accounts[account].bytes.load());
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
    if (m_CoolDowns.size() >= kMaxCoolDowns)
    {
        for (auto entry = m_CoolDowns.begin(); entry != m_CoolDowns.end();)
        {
            entry = entry->second <= now ? m_CoolDowns.erase(entry) : std::next(entry);
        }
    }
    if (m_CoolDowns.size() < kMaxCoolDowns || m_CoolDowns.count(host) > 0)
    {
        m_CoolDowns[host] = now + std::chrono::milliseconds(m_Options.coolDownMs);
    }
}

bool TransportPeer::IsCoolingDownLocked(uint32_t host, Clock::time_point now) const
{
    const auto found = m_CoolDowns.find(host);
    return found != m_CoolDowns.end() && found->second > now;
}

int64_t TransportPeer::UsageOfLocked(const Connection& connection)
{
    int64_t usage = std::max<int64_t>(0, AccountOf(connection.peer)->bytes.load());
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

EnetMemory::Account* TransportPeer::AccountOf(const _ENetPeer* peer) const
{
    const size_t slot = peer != nullptr && m_Host != nullptr ? static_cast<size_t>(peer - m_Host->peers) : m_SlotCount;
    return &m_Accounts[std::min(slot, m_SlotCount)];
}

void TransportPeer::DropConnectionLocked(Connection* connection, PassResult& result)
{
    const bool established = connection->state == Connection::State::Established;
    const bool tell = established && (!connection->incoming || connection->announced);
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

int TransportPeer::NextWaitLocked(bool& releaseDue)
{
    const auto now = Clock::now();
    int wait = kLongestWaitMs;
    for (const auto& connection : m_Connections)
    {
        if (connection->state != Connection::State::Established)
        {
            wait = std::min(wait, MillisecondsUntil(connection->deadline, now));
        }
        if (connection->incoming && !connection->admitted && m_Options.admissionTimeoutMs > 0)
        {
            wait = std::min(wait, MillisecondsUntil(connection->admissionDeadline, now));
        }
    }
    const auto attemptLimit = std::chrono::milliseconds(m_Options.handshakeTimeoutMs);
    for (const SlotWatch& watch : m_SlotWatches)
    {
        if (watch.seen)
        {
            wait = std::min(wait, MillisecondsUntil(watch.since + attemptLimit, now));
        }
    }
    // The network library's own timers: resends and time-outs of what waits
    // for an acknowledgement, and the ping of a connection gone quiet.
    const enet_uint32 enetNow = enet_time_get();
    for (size_t slot = 0; slot < m_SlotCount; ++slot)
    {
        const ENetPeer& peer = m_Host->peers[slot];
        if (peer.state == ENET_PEER_STATE_DISCONNECTED)
        {
            continue;
        }
        if (!enet_list_empty(&peer.sentReliableCommands))
        {
            wait = std::min(wait, MillisecondsUntil(peer.nextTimeout, enetNow));
        }
        else if (!enet_list_empty(&peer.outgoingCommands) || !enet_list_empty(&peer.acknowledgements))
        {
            wait = std::min(wait, 1); // held back by the library: try again shortly
        }
        else if (peer.state == ENET_PEER_STATE_CONNECTED)
        {
            wait = std::min(wait, MillisecondsUntil(peer.lastReceiveTime + peer.pingInterval, enetNow));
        }
    }
    Clock::time_point release;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        release = m_Queue.NextRelease();
    }
    if (release != Clock::time_point::max())
    {
        if (release > now)
        {
            wait = std::min(wait, MillisecondsUntil(release, now));
        }
        else if (release != m_NotifiedRelease)
        {
            m_NotifiedRelease = release;
            releaseDue = true;
        }
    }
    return wait;
}

void TransportPeer::Deliver(PassResult& result)
{
    if (!result.replies.empty())
    {
        std::lock_guard<std::mutex> lock(m_CallsMutex);
        for (Reply& reply : result.replies)
        {
            const auto found = m_Waiters.find(reply.token);
            if (found == m_Waiters.end() || found->second->done)
            {
                continue; // late or foreign: nobody waits for it
            }
            Waiter& waiter = *found->second;
            waiter.done = true;
            waiter.answered = reply.answered;
            waiter.noSuchFunction = !reply.answered;
            waiter.reply = std::move(reply.bytes);
        }
        m_CallsCondition.notify_all();
    }
    if (!result.endedConnections.empty())
    {
        FailWaiters(result.endedConnections, false);
    }
}

void TransportPeer::Notify()
{
    std::lock_guard<std::mutex> lock(m_NotifierMutex);
    if (m_Notifier)
    {
        m_Notifier();
    }
}
} // namespace Transport
} // namespace HubraLite
