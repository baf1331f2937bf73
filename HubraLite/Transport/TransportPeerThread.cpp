// The transport thread of TransportPeer: servicing the socket, handing the
// connections' frames and the offline datagrams on within the bounds, and the
// sleep until the next piece of work. The handshake (Handshake.cpp, and the
// peer's side of it in TransportPeerHandshake.cpp) and the guards (Admission,
// SlotWatches, MemoryGuard, OutOfOrderGaps, and the peer's side of them in
// TransportPeerGuards.cpp) have files of their own.
#include <enet/enet.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportPeerGuards.h"
#include "HubraLite/Transport/TransportPeerHandshake.h"
#include "HubraLite/Transport/TransportPeerInternals.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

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

// A pass over the network library's events ends after this many events or
// this long, whichever comes first, so that a flood cannot hold the host (and
// every sender waiting for it) for longer; the next pass follows at once.
constexpr int kEventsPerPass = 256;
constexpr int kEventsPerClockRead = 32;
constexpr auto kLongestPass = std::chrono::milliseconds(2);
// How long the thread steps aside after a pass for threads waiting on the
// host (a sender with an answer), at most.
constexpr auto kLongestHandOff = std::chrono::milliseconds(1);

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// How often the fair intake reads the socket's backlog, in datagrams (and,
// while it is backed up, at the start of each pass, so that the end of it is
// seen at once). A quiet stream reads it once in so many datagrams, not once
// per datagram.
constexpr uint32_t kDatagramsPerBacklogRead = 16;

// The bytes waiting in the socket's receive queue, as the system counts them;
// 0 when it cannot tell.
size_t ReceiveBacklog(int socket)
{
    uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof(memory);
    if (getsockopt(socket, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 ||
        length < sizeof(uint32_t) * (SK_MEMINFO_RMEM_ALLOC + 1))
    {
        return 0;
    }
    return memory[SK_MEMINFO_RMEM_ALLOC];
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
    if (!self->TakesDatagram(host, length))
    {
        return 1;
    }
    if (!Framing::IsOfflineDatagram(data, length))
    {
        // What the library allocates for this datagram is charged to the
        // slot it names.
        const int slot = EnetMemory::SlotOfDatagram(data, length);
        if (slot < 0 || static_cast<size_t>(slot) >= self->m_SlotCount)
        {
            // A connection request: none is taken from an address that keeps
            // presenting a wrong password, before a slot is set aside for it.
            if (self->m_Admission.IsPasswordBarred(FromEnet(host->receivedAddress).host))
            {
                return 1;
            }
            EnetMemory::SetCurrent(&self->m_MemoryGuard.OfNoSlot().received);
            return 0;
        }
        SlotMemory& memory = self->m_MemoryGuard.Of(static_cast<size_t>(slot));
        if (self->IsIntakePaused(host->peers[slot], memory))
        {
            const SystemAddress from = FromEnet(host->receivedAddress);
            self->m_PeerLog.Info(from.host, kLineIntakePaused, kTag,
                                 "Dropping datagrams from {} until more of what it sent is handed on: it sends "
                                 "faster than the transport takes its packets apart",
                                 from.ToString(false));
            return 1;
        }
        EnetMemory::SetCurrent(&memory.received);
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

bool TransportPeer::TakesDatagram(_ENetHost* host, size_t length)
{
    if (m_Options.fairIntakeBacklogBytes == 0)
    {
        return true;
    }
    if (m_SinceBacklogRead++ % kDatagramsPerBacklogRead == 0)
    {
        m_Intake.SetBacklog(ReceiveBacklog(host->socket));
    }
    uint64_t refusedBefore = 0;
    const IntakeShares::Verdict verdict =
        m_Intake.Admit(host->receivedAddress.host, length, Clock::now(), refusedBefore);
    if (verdict == IntakeShares::Verdict::RefusedToReport)
    {
        const SystemAddress from = FromEnet(host->receivedAddress);
        m_PeerLog.Warn(from.host, kLineOverIntake, kTag,
                       "Dropping datagrams from {}: it sends more than its share while the socket is backed up ({} "
                       "dropped since the last such line)",
                       from.ToString(false), refusedBefore);
    }
    return verdict == IntakeShares::Verdict::Taken;
}

bool TransportPeer::IsIntakePaused(const _ENetPeer& peer, const SlotMemory& memory) const
{
    // Only while some of it is ready: what is not (a large packet half put
    // together, pieces waiting for one sent again) needs the next datagrams.
    return m_Options.intakePauseBytes != 0 &&
           memory.received.bytes.load() > static_cast<int64_t>(m_Options.intakePauseBytes) &&
           !enet_list_empty(&peer.dispatchedCommands);
}

void TransportPeer::Run()
{
    while (!m_Stopping.load())
    {
        bool more = false;
        const int wait = Pass(more);
        if (m_Stopping.load())
        {
            break;
        }
        if (!more)
        {
            Sleep(wait, -1);
        }
    }
}

bool TransportPeer::Service(int maxWaitMs, int ownerWakeFd)
{
    // Stopping: Shutdown has run (or runs, which the owner must not let
    // happen), and the socket is gone.
    if (m_Servicing.load() != Servicing::OwnersThread || m_Stopping.load())
    {
        return false;
    }
    if (!m_Serviced.more)
    {
        const int due = MillisecondsUntil(m_Serviced.due, Clock::now());
        Sleep(maxWaitMs < 0 ? due : std::min(maxWaitMs, due), ownerWakeFd);
    }
    bool more = false;
    const int wait = Pass(more);
    if (wait < 0)
    {
        return false;
    }
    m_Serviced.more = more;
    m_Serviced.due = Clock::now() + std::chrono::milliseconds(wait);
    return true;
}

int TransportPeer::Pass(bool& more)
{
    PassResult result;
    int wait = -1;
    bool releaseDue = false;
    {
        KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
        if (m_Host == nullptr)
        {
            return -1;
        }
        SendOutboxLocked();
        const int serviced = ServiceLocked(result);
        if (serviced < 0 && !m_ServiceFailureLogged)
        {
            Log::Warn(kTag, "Servicing the socket failed: {}", std::strerror(errno));
            m_ServiceFailureLogged = true;
        }
        CheckDeadlinesLocked(result);
        GuardLocked(result);
        // Sent at the end of the pass: what senders left meanwhile.
        SendOutboxLocked();
        wait = result.more ? 0 : NextWaitLocked(releaseDue);
    }
    m_HostMutex.LetWaitersIn(kLongestHandOff);
    Deliver(result);
    // An owner that services the socket takes what waits right after.
    if ((result.queuedAny || releaseDue) && m_Servicing.load() == Servicing::OwnThread)
    {
        Notify();
    }
    more = result.more;
    return wait;
}

void TransportPeer::Sleep(int waitMs, int ownerWakeFd)
{
    pollfd descriptors[3] = {{m_Socket, POLLIN, 0}, {m_Wake.Descriptor(), POLLIN, 0}, {ownerWakeFd, POLLIN, 0}};
    poll(descriptors, ownerWakeFd >= 0 ? 3 : 2, waitMs);
    // What woke it is taken by the pass that follows.
    m_Wake.Take((descriptors[1].revents & POLLIN) != 0);
}

int TransportPeer::ServiceLocked(PassResult& result)
{
    ServicingScope scope(this);
    EnetMemory::Scope memory(nullptr);
    ENetEvent event;
    int serviced = 0;
    int events = 0;
    const auto passEnd = Clock::now() + kLongestPass;
    if (m_Intake.Congested())
    {
        m_SinceBacklogRead = 0;
    }
    // While the library still holds events, the socket is read (and what
    // waits sent) at the start of the pass all the same: the library hands
    // its events out in turns over the remotes, so that a datagram read now
    // waits behind at most one event of each other remote, not behind every
    // one read before. (Left to itself, the library reads the socket only
    // once it has handed all of them out, and a remote packing a hundred
    // packets into each datagram would make everybody else's wait for
    // thousands.) Otherwise the library's own loop reads it, handing a new
    // connection out before the datagrams that follow it.
    if (!enet_list_empty(&m_Host->dispatchQueue))
    {
        serviced = enet_host_service(m_Host, nullptr, 0);
        EnetMemory::SetCurrent(nullptr);
    }
    while (serviced >= 0 && (serviced = enet_host_service(m_Host, &event, 0)) > 0)
    {
        EnetMemory::SetCurrent(nullptr);
        HandleEventLocked(event, result);
        if (++events == kEventsPerPass || (events % kEventsPerClockRead == 0 && Clock::now() >= passEnd))
        {
            // The library may hold more events already read: the next pass
            // takes them, reading the socket first.
            result.more = true;
            break;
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
        else
        {
            HandshakeSide(*this, result).Run().OnConnected(*connection);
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
        m_SlotWatches.Forget(SlotOf(event.peer));
        if (connection == nullptr)
        {
            break;
        }
        event.peer->data = nullptr;
        m_Published.Remove(connection->guid, connection->address);
        if (connection->state == Connection::State::Established)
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
        else
        {
            HandshakeSide(*this, result).Run().OnEndedEarly(*connection, event.data);
        }
        RemoveLocked(connection);
        break;
    default:
        break;
    }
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
    case Framing::FrameKind::Welcome:
    case Framing::FrameKind::Refuse:
        HandshakeSide(*this, result).Run().OnFrame(connection, kind, data, length);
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
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueueMutex);
        m_Queue.Add(queued.source, std::move(queued.item), 0, 0);
        result.queuedAny = true;
        return true;
    }
    const size_t enetTotal = static_cast<size_t>(std::max<int64_t>(0, m_MemoryGuard.LastTotal()));
    const size_t totalLimit = m_Options.maxBytesInAll > enetTotal ? m_Options.maxBytesInAll - enetTotal : 0;
    if (connection == nullptr)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueueMutex);
        if (m_Queue.Add(queued.source, std::move(queued.item), kMaxOfflineQueued, totalLimit) ==
            ReceiveQueue::Outcome::Queued)
        {
            result.queuedAny = true;
        }
        return true;
    }
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int64_t held = MemoryOf(connection->peer).Held();
        const size_t share = m_Options.maxBytesPerConnection > static_cast<size_t>(held)
                                 ? m_Options.maxBytesPerConnection - static_cast<size_t>(held)
                                 : 0;
        ReceiveQueue::Outcome outcome;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueueMutex);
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
            GuardSide side(*this, result);
            Connection* heaviest = m_MemoryGuard.Heaviest(side);
            if (heaviest != nullptr && heaviest != connection)
            {
                m_MemoryGuard.CloseHeaviest(side, *heaviest);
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
    m_Admission.CoolDown(connection->address.host, Clock::now());
    DropConnectionLocked(connection, result);
    return false;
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
        else if (m_Admission.IsOverdue(*connection, now))
        {
            unadmitted.push_back(connection.get());
        }
    }
    for (Connection* connection : expired)
    {
        HandshakeSide(*this, result).Run().OnExpired(*connection);
        connection->peer->data = nullptr;
        enet_peer_reset(connection->peer);
        RemoveLocked(connection);
    }
    for (Connection* connection : unadmitted)
    {
        m_Admission.ReportOverdue(*connection);
        DropConnectionLocked(connection, result);
    }
    LoseSilentConnectionsLocked(result);
}

void TransportPeer::LoseSilentConnectionsLocked(PassResult& result)
{
    // The library pings a quiet remote every half second and notes when its
    // acknowledgements last came; a remote silent for its connection's
    // time-out is gone. The library's own check comes only when a resend
    // falls due, and its resends grow twice as far apart each time, so on its
    // own it would free the slot up to twice the time-out late.
    const enet_uint32 enetNow = enet_time_get();
    std::vector<Connection*> silent;
    for (auto& connection : m_Connections)
    {
        if (connection->state == Connection::State::Established && connection->peer != nullptr &&
            connection->peer->state == ENET_PEER_STATE_CONNECTED &&
            static_cast<int32_t>(enetNow - connection->peer->lastReceiveTime) >=
                static_cast<int32_t>(connection->timeoutMs))
        {
            silent.push_back(connection.get());
        }
    }
    for (Connection* connection : silent)
    {
        ENetPeer* peer = connection->peer;
        ENetEvent lost{};
        lost.type = ENET_EVENT_TYPE_DISCONNECT;
        lost.peer = peer;
        lost.data = 0;
        HandleEventLocked(lost, result);
        // Told, in case it is only slow; the slot is free at once.
        enet_peer_disconnect_now(peer, 0);
    }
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
        if (m_Admission.AwaitsAdmission(*connection))
        {
            wait = std::min(wait, MillisecondsUntil(connection->admissionDeadline, now));
        }
        else if (connection->state == Connection::State::Established && connection->peer != nullptr &&
                 connection->peer->state == ENET_PEER_STATE_CONNECTED)
        {
            // When the remote's silence reaches its time-out.
            wait = std::min(wait, MillisecondsUntil(connection->peer->lastReceiveTime + connection->timeoutMs,
                                                    enet_time_get()));
        }
    }
    const Clock::time_point attemptDue = m_SlotWatches.NextDue();
    if (attemptDue != Clock::time_point::max())
    {
        wait = std::min(wait, MillisecondsUntil(attemptDue, now));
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
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueueMutex);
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
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_CallsMutex);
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
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_NotifierMutex);
    if (m_Notifier)
    {
        m_Notifier();
    }
}
} // namespace Transport
} // namespace HubraLite
