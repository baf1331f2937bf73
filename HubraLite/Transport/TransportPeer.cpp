#include "HubraLite/Transport/TransportPeer.h"

#include <enet/enet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "HubraLite/Transport/NamedCalls.h"
#include "SDKBase/Log.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace Transport
{
namespace
{
using Clock = std::chrono::steady_clock;
namespace Log = KalvoSDK::Log;

constexpr const char* kTag = "Transport";
// Disconnect data telling the remote the connection was closed on purpose;
// a connection that ends without it was lost.
constexpr enet_uint32 kClosedCode = 0x4B434C53u;
constexpr enet_uint32 kRefusedCode = 0x4B524546u;
// Channel 0 carries the handshake and the answers of blocking calls; the
// ordering channels of the peers follow it.
constexpr enet_uint8 kControlChannel = 0;
constexpr size_t kChannelCount = 1 + TransportPeer::s_OrderingChannels;
// Room for the frame header of a named call on top of the largest packet.
constexpr size_t kFrameOverhead = 512;
// A few spare slots so that refusing a connection never needs a free one.
constexpr size_t kSpareSlots = 4;
// Bounds of what waits for Receive; beyond them packets of the remotes are
// dropped (the transport's notices are always kept).
constexpr size_t kMaxQueuedBytes = 64u * 1024u * 1024u;
constexpr size_t kMaxQueuedPackets = 65536;
constexpr size_t kMaxOfflineInbox = 256;
constexpr auto kCloseGrace = std::chrono::milliseconds(1000);
constexpr auto kConnectSlack = std::chrono::milliseconds(1000);
// Longest sleep of the thread while connections exist, and its step while a
// handshake or a close is under way.
constexpr int kLongestWaitMs = 1000;
constexpr int kBusyWaitMs = 5;

// The network library is set up once for the process, while any peer runs.
std::mutex g_LibraryMutex;
int g_LibraryUsers = 0;

bool AcquireLibrary()
{
    std::lock_guard<std::mutex> lock(g_LibraryMutex);
    if (g_LibraryUsers == 0 && enet_initialize() != 0)
    {
        return false;
    }
    ++g_LibraryUsers;
    return true;
}

void ReleaseLibrary()
{
    std::lock_guard<std::mutex> lock(g_LibraryMutex);
    if (g_LibraryUsers > 0 && --g_LibraryUsers == 0)
    {
        enet_deinitialize();
    }
}

// The peer whose host the calling thread services right now, for the
// datagram interception (the network library passes no user data to it).
thread_local TransportPeer* t_ServicingPeer = nullptr;

struct ServicingScope
{
    explicit ServicingScope(TransportPeer* peer) { t_ServicingPeer = peer; }
    ~ServicingScope() { t_ServicingPeer = nullptr; }
};

PeerGuid RandomGuid()
{
    std::random_device device;
    uint64_t value = 0;
    do
    {
        value = (static_cast<uint64_t>(device()) << 32) ^ static_cast<uint64_t>(device());
    } while (value == 0 || value == UINT64_MAX);
    return PeerGuid{value};
}

SystemAddress FromEnet(const ENetAddress& address)
{
    SystemAddress result;
    result.host = ntohl(address.host);
    result.port = address.port;
    return result;
}

ENetAddress ToEnet(const SystemAddress& address)
{
    ENetAddress result{};
    result.host = htonl(address.host);
    result.port = address.port;
    return result;
}

enet_uint32 PacketFlags(PacketReliability reliability)
{
    switch (reliability)
    {
    case PacketReliability::Unreliable:
        return ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    case PacketReliability::UnreliableSequenced:
        return ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    case PacketReliability::Reliable:
    case PacketReliability::ReliableOrdered:
    case PacketReliability::ReliableSequenced:
    default:
        return ENET_PACKET_FLAG_RELIABLE;
    }
}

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

TransportOptions Sanitised(TransportOptions options)
{
    options.maxPacketSize = std::clamp<size_t>(options.maxPacketSize, 64, TransportOptions::s_MaxPacketSizeLimit);
    options.simulatedIncomingLoss = std::clamp(options.simulatedIncomingLoss, 0.0, 1.0);
    if (options.handshakeTimeoutMs == 0)
    {
        options.handshakeTimeoutMs = 5000;
    }
    if (options.connectionTimeoutMs == 0)
    {
        options.connectionTimeoutMs = 30000;
    }
    if (options.blockingCallTimeoutMs == 0)
    {
        options.blockingCallTimeoutMs = 10000;
    }
    return options;
}
} // namespace

struct TransportPeer::Connection
{
    enum class State
    {
        Connecting,      // outgoing, the UDP connection not yet up
        AwaitingWelcome, // outgoing, handshake sent
        AwaitingHello,   // incoming, waiting for the handshake
        Established,
        Closing, // closed or refused, waiting for the remote to take note
    };

    ENetPeer* peer = nullptr;
    State state = State::Connecting;
    bool incoming = false;
    PeerGuid guid;
    SystemAddress address;
    SystemAddress external;
    std::string password;
    Clock::time_point deadline;
    uint32_t timeoutMs = 0;
};

struct TransportPeer::Target
{
    bool byGuid = false;
    PeerGuid guid;
    SystemAddress address;
};

struct TransportPeer::Waiter
{
    PeerGuid guid;
    bool done = false;
    bool answered = false;
    bool noSuchFunction = false;
    std::vector<uint8_t> reply;
};

TransportPeer::TransportPeer(TransportOptions options)
    : m_Options(Sanitised(std::move(options)))
    , m_Guid(RandomGuid())
    , m_IncomingPassword(m_Options.password)
    , m_DefaultTimeoutMs(m_Options.connectionTimeoutMs)
    , m_SimulatedLoss(m_Options.simulatedIncomingLoss)
    , m_LossRandom(static_cast<std::minstd_rand::result_type>(m_Guid.g))
{
}

TransportPeer::~TransportPeer()
{
    Shutdown(0);
    std::lock_guard<std::mutex> lock(m_PluginMutex);
    if (m_Plugin != nullptr)
    {
        m_Plugin->SetPeer(nullptr);
        m_Plugin = nullptr;
    }
}

uint32_t TransportPeer::GetTimeMS()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

StartupResult TransportPeer::Startup(unsigned maxConnections, const SocketDescriptor* descriptors,
                                     unsigned descriptorCount)
{
    if (maxConnections == 0 || maxConnections > 4000)
    {
        Log::Error(kTag, "Cannot start with {} connections", maxConnections);
        return StartupResult::InvalidMaxConnections;
    }
    if (descriptors == nullptr || descriptorCount != 1)
    {
        Log::Error(kTag, "Cannot start with {} sockets: the transport opens exactly one", descriptorCount);
        return StartupResult::InvalidSocketDescriptors;
    }
    if (descriptors[0].socketFamily != AF_INET)
    {
        Log::Warn(kTag, "Cannot open a socket of family {}: the transport speaks IPv4 only",
                  descriptors[0].socketFamily);
        return StartupResult::SocketFamilyNotSupported;
    }

    std::lock_guard<std::mutex> lock(m_HostMutex);
    if (m_Host != nullptr)
    {
        return StartupResult::AlreadyStarted;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = descriptors[0].port;
    if (!descriptors[0].hostAddress.empty())
    {
        SystemAddress bind;
        if (!bind.SetFromText(descriptors[0].hostAddress, descriptors[0].port))
        {
            Log::Error(kTag, "Cannot bind to '{}': not an IPv4 address", descriptors[0].hostAddress);
            return StartupResult::InvalidSocketDescriptors;
        }
        address = ToEnet(bind);
    }
    if (!AcquireLibrary())
    {
        Log::Error(kTag, "The network library failed to initialise");
        return StartupResult::SocketFailedToBind;
    }
    errno = 0;
    ENetHost* host = enet_host_create(&address, maxConnections + kSpareSlots, kChannelCount, 0, 0);
    if (host == nullptr)
    {
        const int error = errno;
        ReleaseLibrary();
        Log::Error(kTag, "Cannot open a UDP socket on {}: {}", FromEnet(address).ToString(), std::strerror(error));
        return error == EADDRINUSE ? StartupResult::SocketPortAlreadyInUse : StartupResult::SocketFailedToBind;
    }
    host->maximumPacketSize = m_Options.maxPacketSize + kFrameOverhead;
    host->maximumWaitingData = std::max<size_t>(4 * host->maximumPacketSize, 8u * 1024u * 1024u);
    host->intercept = &TransportPeer::InterceptDatagram;

    m_WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_WakeFd < 0)
    {
        enet_host_destroy(host);
        ReleaseLibrary();
        Log::Error(kTag, "Cannot make the transport's wake-up: {}", std::strerror(errno));
        return StartupResult::FailedToCreateThread;
    }
    m_Host = host;
    m_MaxConnections = maxConnections;
    m_Stopping.store(false);
    m_WakePending.store(false);
    try
    {
        m_Thread = std::thread(&TransportPeer::Run, this);
    }
    catch (const std::exception& exception)
    {
        enet_host_destroy(m_Host);
        m_Host = nullptr;
        close(m_WakeFd);
        m_WakeFd = -1;
        ReleaseLibrary();
        Log::Error(kTag, "Cannot start the transport thread: {}", exception.what());
        return StartupResult::FailedToCreateThread;
    }
    return StartupResult::Started;
}

bool TransportPeer::IsActive() const
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    return m_Host != nullptr;
}

void TransportPeer::SetMaximumIncomingConnections(unsigned count)
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    m_MaxIncoming = count;
}

unsigned TransportPeer::GetMaximumIncomingConnections() const
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    return m_MaxIncoming;
}

void TransportPeer::SetIncomingPassword(const char* password, int length)
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    if (password == nullptr || length <= 0)
    {
        m_IncomingPassword.clear();
        return;
    }
    m_IncomingPassword.assign(password, std::min<size_t>(static_cast<size_t>(length), Framing::kMaxPasswordLength));
}

std::string TransportPeer::GetIncomingPassword() const
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    return m_IncomingPassword;
}

void TransportPeer::SetTimeoutTime(uint32_t milliseconds, const SystemAddress& target)
{
    if (milliseconds == 0)
    {
        Log::Error(kTag, "A connection time-out of 0 ms is refused");
        return;
    }
    std::lock_guard<std::mutex> lock(m_HostMutex);
    if (target.IsUnassigned())
    {
        m_DefaultTimeoutMs = milliseconds;
    }
    for (auto& connection : m_Connections)
    {
        if (!target.IsUnassigned() && connection->address != target)
        {
            continue;
        }
        connection->timeoutMs = milliseconds;
        if (connection->state == Connection::State::Established)
        {
            enet_peer_timeout(connection->peer, 0, milliseconds, milliseconds);
        }
    }
}

void TransportPeer::SetOfflinePingResponse(const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    if (data == nullptr)
    {
        m_OfflineResponse.clear();
        return;
    }
    if (length > Framing::kMaxOfflineResponseLength)
    {
        Log::Warn(kTag, "The offline ping response of {} bytes is cut to {}", length,
                  Framing::kMaxOfflineResponseLength);
        length = Framing::kMaxOfflineResponseLength;
    }
    m_OfflineResponse.assign(data, data + length);
}

void TransportPeer::SetSimulatedIncomingLoss(double share)
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    m_SimulatedLoss = std::clamp(share, 0.0, 1.0);
}

bool TransportPeer::Ping(const std::string& host, uint16_t port, bool onlyReplyOnAcceptingConnections)
{
    SystemAddress address;
    if (!address.SetFromText(host, port) || port == 0)
    {
        Log::Error(kTag, "Cannot ping '{}' port {}: not an IPv4 address and port", host, port);
        return false;
    }
    const std::vector<uint8_t> ping = Framing::WriteOfflinePing(onlyReplyOnAcceptingConnections, GetTimeMS());
    std::lock_guard<std::mutex> lock(m_HostMutex);
    if (m_Host == nullptr)
    {
        Log::Error(kTag, "Cannot ping before the transport has started");
        return false;
    }
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t*>(ping.data());
    buffer.dataLength = ping.size();
    const ENetAddress target = ToEnet(address);
    if (enet_socket_send(m_Host->socket, &target, &buffer, 1) <= 0)
    {
        Log::Warn(kTag, "The ping to {} could not be sent", address.ToString());
        return false;
    }
    return true;
}

ConnectionAttemptResult TransportPeer::Connect(const std::string& host, uint16_t port, const char* password,
                                               int passwordLength, unsigned attempts, unsigned intervalMs,
                                               uint32_t timeoutMs)
{
    SystemAddress address;
    if (port == 0 || !address.SetFromText(host, port))
    {
        Log::Error(kTag, "Cannot connect to '{}' port {}: not an IPv4 address and port", host, port);
        return port == 0 ? ConnectionAttemptResult::InvalidParameter
                         : ConnectionAttemptResult::CannotResolveDomainName;
    }
    std::lock_guard<std::mutex> lock(m_HostMutex);
    if (m_Host == nullptr)
    {
        Log::Error(kTag, "Cannot connect before the transport has started");
        return ConnectionAttemptResult::NotStarted;
    }
    for (const auto& connection : m_Connections)
    {
        if (connection->address == address && connection->state != Connection::State::Closing)
        {
            return connection->state == Connection::State::Established
                       ? ConnectionAttemptResult::AlreadyConnectedToEndpoint
                       : ConnectionAttemptResult::AttemptAlreadyInProgress;
        }
    }
    if (m_Connections.size() >= m_MaxConnections)
    {
        Log::Warn(kTag, "Cannot connect to {}: all {} connections are in use", address.ToString(), m_MaxConnections);
        return ConnectionAttemptResult::NoFreeConnections;
    }
    const ENetAddress target = ToEnet(address);
    ENetPeer* peer = enet_host_connect(m_Host, &target, kChannelCount, 0);
    if (peer == nullptr)
    {
        Log::Warn(kTag, "Cannot connect to {}: no free connection slot", address.ToString());
        return ConnectionAttemptResult::NoFreeConnections;
    }
    const uint32_t window = std::max(1u, attempts) * std::max(1u, intervalMs);
    enet_peer_timeout(peer, 0, window, window);

    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->state = Connection::State::Connecting;
    connection->address = address;
    connection->password = password != nullptr
                               ? std::string(password, static_cast<size_t>(std::max(0, passwordLength)))
                               : m_Options.password;
    connection->deadline = Clock::now() + std::chrono::milliseconds(window) + kConnectSlack;
    connection->timeoutMs = timeoutMs != 0 ? timeoutMs : m_DefaultTimeoutMs;
    peer->data = connection.get();
    m_Connections.push_back(std::move(connection));
    enet_host_flush(m_Host);
    WakeLocked();
    return ConnectionAttemptResult::Started;
}

bool TransportPeer::Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
                         uint8_t channel, const PeerGuid& target, bool broadcast)
{
    Target to;
    to.byGuid = true;
    to.guid = target;
    const uint8_t header = static_cast<uint8_t>(Framing::FrameKind::Data);
    if (data == nullptr || length == 0)
    {
        Log::Error(kTag, "An empty packet is not sent");
        return false;
    }
    return SendFramed(&header, 1, data, length, priority, reliability, channel, to, broadcast);
}

bool TransportPeer::Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
                         uint8_t channel, const SystemAddress& target, bool broadcast)
{
    Target to;
    to.address = target;
    const uint8_t header = static_cast<uint8_t>(Framing::FrameKind::Data);
    if (data == nullptr || length == 0)
    {
        Log::Error(kTag, "An empty packet is not sent");
        return false;
    }
    return SendFramed(&header, 1, data, length, priority, reliability, channel, to, broadcast);
}

bool TransportPeer::SendCallFrame(Framing::FrameKind kind, const std::string& name, const uint8_t* arguments,
                                  size_t length, PacketPriority priority, PacketReliability reliability,
                                  uint8_t channel, const SystemAddress& target, bool broadcast)
{
    const std::vector<uint8_t> header = Framing::WriteCallHeader(kind, 0, name);
    Target to;
    to.address = target;
    return SendFramed(header.data(), header.size(), arguments, length, priority, reliability, channel, to,
                      broadcast);
}

bool TransportPeer::SendFramed(const uint8_t* header, size_t headerLength, const uint8_t* payload,
                               size_t payloadLength, PacketPriority priority, PacketReliability reliability,
                               uint8_t channel, const Target& target, bool broadcast)
{
    if (channel >= s_OrderingChannels)
    {
        Log::Error(kTag, "Ordering channel {} does not exist (0 to {})", channel, s_OrderingChannels - 1);
        return false;
    }
    if (payloadLength > m_Options.maxPacketSize)
    {
        Log::Error(kTag, "A packet of {} bytes is not sent: the largest is {}", payloadLength,
                   m_Options.maxPacketSize);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_HostMutex);
    if (m_Host == nullptr)
    {
        Log::Error(kTag, "Cannot send before the transport has started");
        return false;
    }
    ENetPacket* packet = enet_packet_create(nullptr, headerLength + payloadLength, PacketFlags(reliability));
    if (packet == nullptr)
    {
        Log::Error(kTag, "No memory for a packet of {} bytes", payloadLength);
        return false;
    }
    std::memcpy(packet->data, header, headerLength);
    if (payloadLength > 0)
    {
        std::memcpy(packet->data + headerLength, payload, payloadLength);
    }
    const enet_uint8 enetChannel = static_cast<enet_uint8>(1 + channel);
    bool sent = false;
    if (broadcast)
    {
        sent = true;
        for (auto& connection : m_Connections)
        {
            if (connection->state != Connection::State::Established)
            {
                continue;
            }
            const bool excluded =
                target.byGuid ? connection->guid == target.guid : connection->address == target.address;
            if (!excluded && enet_peer_send(connection->peer, enetChannel, packet) != 0)
            {
                sent = false;
            }
        }
    }
    else
    {
        Connection* connection = FindLocked(target);
        if (connection == nullptr || connection->state != Connection::State::Established)
        {
            Log::Debug(kTag, "No connection to {} to send to",
                       target.byGuid ? target.guid.ToString() : target.address.ToString());
        }
        else
        {
            sent = enet_peer_send(connection->peer, enetChannel, packet) == 0;
        }
    }
    if (packet->referenceCount == 0)
    {
        enet_packet_destroy(packet);
    }
    if (priority == PacketPriority::Immediate || priority == PacketPriority::High)
    {
        enet_host_flush(m_Host);
    }
    // The thread sends lower priorities with its next pass, and recomputes
    // its sleep now that data waits for an acknowledgement.
    WakeLocked();
    return sent;
}

bool TransportPeer::SendControlLocked(Connection& connection, const std::vector<uint8_t>& frame)
{
    ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr)
    {
        return false;
    }
    if (enet_peer_send(connection.peer, kControlChannel, packet) != 0)
    {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void TransportPeer::CloseConnection(const PeerGuid& target, bool sendNotification, uint8_t, PacketPriority)
{
    Target to;
    to.byGuid = true;
    to.guid = target;
    CloseConnectionTo(to, sendNotification);
}

void TransportPeer::CloseConnection(const SystemAddress& target, bool sendNotification, uint8_t, PacketPriority)
{
    Target to;
    to.address = target;
    CloseConnectionTo(to, sendNotification);
}

void TransportPeer::CloseConnectionTo(const Target& target, bool sendNotification)
{
    PeerGuid ended;
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        Connection* connection = m_Host != nullptr ? FindLocked(target) : nullptr;
        if (connection == nullptr)
        {
            return;
        }
        ended = connection->guid;
        if (sendNotification && connection->state == Connection::State::Established)
        {
            enet_peer_disconnect(connection->peer, kClosedCode);
            connection->state = Connection::State::Closing;
            connection->deadline = Clock::now() + kCloseGrace;
            enet_host_flush(m_Host);
            WakeLocked();
        }
        else
        {
            connection->peer->data = nullptr;
            enet_peer_reset(connection->peer);
            RemoveLocked(connection);
        }
    }
    if (!ended.IsUnassigned())
    {
        FailWaiters({ended}, false);
    }
}

void TransportPeer::Shutdown(uint32_t blockMs, uint8_t, PacketPriority)
{
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        if (m_Host == nullptr)
        {
            return;
        }
        m_Stopping.store(true);
        WakeLocked();
    }
    if (m_Thread.joinable())
    {
        m_Thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_HostMutex);
        ServicingScope scope(nullptr);
        bool waiting = false;
        for (auto& connection : m_Connections)
        {
            if (blockMs > 0 && connection->state == Connection::State::Established)
            {
                enet_peer_disconnect(connection->peer, kClosedCode);
                connection->state = Connection::State::Closing;
                waiting = true;
            }
            else if (connection->state != Connection::State::Closing)
            {
                connection->peer->data = nullptr;
                enet_peer_reset(connection->peer);
                connection->peer = nullptr;
            }
            else
            {
                waiting = waiting || blockMs > 0;
            }
        }
        // Tell the remotes, and wait for them to take note, at most blockMs.
        const auto deadline = Clock::now() + std::chrono::milliseconds(blockMs);
        while (waiting && Clock::now() < deadline)
        {
            ENetEvent event;
            const int result = enet_host_service(m_Host, &event, 5);
            if (result < 0)
            {
                break;
            }
            if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                enet_packet_destroy(event.packet);
            }
            if (result > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
            {
                event.peer->data = nullptr;
                for (auto& connection : m_Connections)
                {
                    if (connection->peer == event.peer)
                    {
                        connection->peer = nullptr;
                    }
                }
            }
            waiting = std::any_of(m_Connections.begin(), m_Connections.end(),
                                  [](const auto& connection) { return connection->peer != nullptr; });
        }
        for (auto& connection : m_Connections)
        {
            if (connection->peer != nullptr)
            {
                connection->peer->data = nullptr;
                enet_peer_reset(connection->peer);
            }
        }
        m_Connections.clear();
        m_OfflineInbox.clear();
        enet_host_destroy(m_Host);
        m_Host = nullptr;
        close(m_WakeFd);
        m_WakeFd = -1;
        ReleaseLibrary();
    }
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_Queue.clear();
        m_QueuedBytes = 0;
        m_QueueOverflowLogged = false;
    }
    FailWaiters({}, true);
}

std::unique_ptr<Packet> TransportPeer::Receive()
{
    for (;;)
    {
        Incoming incoming;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            if (m_Queue.empty())
            {
                return nullptr;
            }
            incoming = std::move(m_Queue.front());
            m_Queue.pop_front();
            m_QueuedBytes -= std::min(m_QueuedBytes, incoming.packet->data.size());
            if (m_QueuedBytes < kMaxQueuedBytes / 2)
            {
                m_QueueOverflowLogged = false;
            }
        }
        if (incoming.kind == Incoming::Kind::Packet)
        {
            return std::move(incoming.packet);
        }
        Dispatch(incoming);
    }
}

void TransportPeer::Dispatch(Incoming& incoming)
{
    bool answered = false;
    std::vector<uint8_t> reply;
    {
        std::lock_guard<std::mutex> lock(m_PluginMutex);
        if (m_Plugin == nullptr)
        {
            Log::Warn(kTag, "The named call '{}' arrived with no named calls attached", incoming.name);
        }
        else if (incoming.kind == Incoming::Kind::Call)
        {
            m_Plugin->RunCall(incoming.name, *incoming.packet);
        }
        else if (incoming.kind == Incoming::Kind::Signal)
        {
            m_Plugin->RunSignal(incoming.name, *incoming.packet);
        }
        else
        {
            answered = m_Plugin->RunBlocking(incoming.name, *incoming.packet, reply);
        }
    }
    if (incoming.kind != Incoming::Kind::BlockingCall)
    {
        return;
    }
    const std::vector<uint8_t> header = Framing::WriteReplyHeader(
        incoming.token, answered ? Framing::ReplyStatus::Answered : Framing::ReplyStatus::NoSuchFunction);
    if (!answered)
    {
        reply.clear();
    }
    Target to;
    to.byGuid = true;
    to.guid = incoming.packet->guid;
    if (reply.size() > m_Options.maxPacketSize)
    {
        Log::Error(kTag, "The answer of '{}' ({} bytes) is too large to send", incoming.name, reply.size());
        return;
    }
    std::lock_guard<std::mutex> lock(m_HostMutex);
    Connection* connection = m_Host != nullptr ? FindLocked(to) : nullptr;
    if (connection == nullptr || connection->state != Connection::State::Established)
    {
        return;
    }
    ENetPacket* packet = enet_packet_create(nullptr, header.size() + reply.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr)
    {
        return;
    }
    std::memcpy(packet->data, header.data(), header.size());
    if (!reply.empty())
    {
        std::memcpy(packet->data + header.size(), reply.data(), reply.size());
    }
    if (enet_peer_send(connection->peer, kControlChannel, packet) != 0)
    {
        enet_packet_destroy(packet);
        return;
    }
    enet_host_flush(m_Host);
    WakeLocked();
}

bool TransportPeer::CallBlocking(const std::string& name, const uint8_t* arguments, size_t length,
                                 PacketPriority priority, PacketReliability reliability, uint8_t channel,
                                 const SystemAddress& target, std::vector<uint8_t>& reply, uint32_t timeoutMs)
{
    const PeerGuid guid = GetGuidFromSystemAddress(target);
    if (guid.IsUnassigned())
    {
        Log::Error(kTag, "The blocking call '{}' has no connection to {}", name, target.ToString());
        return false;
    }
    Waiter waiter;
    waiter.guid = guid;
    uint32_t token = 0;
    {
        std::lock_guard<std::mutex> lock(m_CallsMutex);
        token = m_NextToken++;
        if (token == 0)
        {
            token = m_NextToken++;
        }
        m_Waiters[token] = &waiter;
    }
    const std::vector<uint8_t> header = Framing::WriteCallHeader(Framing::FrameKind::BlockingCall, token, name);
    Target to;
    to.byGuid = true;
    to.guid = guid;
    const bool sent =
        SendFramed(header.data(), header.size(), arguments, length, priority, reliability, channel, to, false);
    const uint32_t limit = timeoutMs != 0 ? timeoutMs : m_Options.blockingCallTimeoutMs;

    std::unique_lock<std::mutex> lock(m_CallsMutex);
    if (sent)
    {
        m_CallsCondition.wait_for(lock, std::chrono::milliseconds(limit), [&waiter] { return waiter.done; });
    }
    m_Waiters.erase(token);
    if (!sent)
    {
        return false;
    }
    if (!waiter.done)
    {
        Log::Warn(kTag, "The blocking call '{}' got no answer within {} ms", name, limit);
        return false;
    }
    if (!waiter.answered)
    {
        Log::Warn(kTag, "The blocking call '{}' failed: {}", name,
                  waiter.noSuchFunction ? "the remote has no such function" : "the connection ended");
        return false;
    }
    reply = std::move(waiter.reply);
    return true;
}

void TransportPeer::FailWaiters(const std::vector<PeerGuid>& guids, bool all)
{
    std::lock_guard<std::mutex> lock(m_CallsMutex);
    bool any = false;
    for (auto& entry : m_Waiters)
    {
        Waiter& waiter = *entry.second;
        if (!waiter.done && (all || std::find(guids.begin(), guids.end(), waiter.guid) != guids.end()))
        {
            waiter.done = true;
            waiter.answered = false;
            any = true;
        }
    }
    if (any)
    {
        m_CallsCondition.notify_all();
    }
}

void TransportPeer::AttachPlugin(NamedCalls* plugin)
{
    std::lock_guard<std::mutex> lock(m_PluginMutex);
    if (plugin != nullptr)
    {
        std::lock_guard<std::mutex> pluginLock(plugin->m_Mutex);
        if (plugin->m_Peer != nullptr && plugin->m_Peer != this)
        {
            Log::Error(kTag, "These named calls are attached to another peer already");
            return;
        }
    }
    if (m_Plugin != nullptr && m_Plugin != plugin)
    {
        m_Plugin->SetPeer(nullptr);
    }
    m_Plugin = plugin;
    if (plugin != nullptr)
    {
        plugin->SetPeer(this);
    }
}

void TransportPeer::DetachPlugin(NamedCalls* plugin)
{
    std::lock_guard<std::mutex> lock(m_PluginMutex);
    if (plugin != nullptr && m_Plugin == plugin)
    {
        m_Plugin->SetPeer(nullptr);
        m_Plugin = nullptr;
    }
}

SystemAddress TransportPeer::GetMyBoundAddress() const
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    ENetAddress address{};
    if (m_Host == nullptr || enet_socket_get_address(m_Host->socket, &address) != 0)
    {
        return kUnassignedSystemAddress;
    }
    return FromEnet(address);
}

SystemAddress TransportPeer::GetSystemAddressFromGuid(const PeerGuid& guid) const
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    const Connection* connection = FindEstablishedLocked(guid);
    return connection != nullptr ? connection->address : kUnassignedSystemAddress;
}

PeerGuid TransportPeer::GetGuidFromSystemAddress(const SystemAddress& address) const
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    for (const auto& connection : m_Connections)
    {
        if (connection->state == Connection::State::Established && connection->address == address)
        {
            return connection->guid;
        }
    }
    return kUnassignedPeerGuid;
}

SystemAddress TransportPeer::GetSystemAddressFromIndex(unsigned index) const
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    for (const auto& connection : m_Connections)
    {
        if (connection->state == Connection::State::Established && index-- == 0)
        {
            return connection->address;
        }
    }
    return kUnassignedSystemAddress;
}

unsigned TransportPeer::NumberOfConnections() const
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    return static_cast<unsigned>(
        std::count_if(m_Connections.begin(), m_Connections.end(), [](const auto& connection) {
            return connection->state == Connection::State::Established;
        }));
}

SystemAddress TransportPeer::GetExternalID(const SystemAddress& remote) const
{
    std::lock_guard<std::mutex> lock(m_HostMutex);
    for (const auto& connection : m_Connections)
    {
        if (connection->state == Connection::State::Established && connection->address == remote)
        {
            return connection->external;
        }
    }
    return kUnassignedSystemAddress;
}

// ---------------------------------------------------------------------------
// The transport thread.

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
        return 0;
    }
    if (self->m_OfflineInbox.size() < kMaxOfflineInbox)
    {
        self->m_OfflineInbox.push_back(OfflineDatagram{FromEnet(host->receivedAddress),
                                                       std::vector<uint8_t>(data, data + length)});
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
        {
            std::lock_guard<std::mutex> lock(m_HostMutex);
            const int serviced = ServiceLocked(result);
            if (serviced < 0 && !serviceFailureLogged)
            {
                Log::Warn(kTag, "Servicing the socket failed: {}", std::strerror(errno));
                serviceFailureLogged = true;
            }
            CheckDeadlinesLocked(result);
            wait = NextWaitLocked();
        }
        Deliver(result);
        if (m_Stopping.load())
        {
            break;
        }
        pollfd descriptors[2] = {{socket, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
        poll(descriptors, 2, wait);
        m_WakePending.store(false);
        if ((descriptors[1].revents & POLLIN) != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_WakeFd, &count, sizeof(count));
        }
    }
}

int TransportPeer::ServiceLocked(PassResult& result)
{
    ServicingScope scope(this);
    ENetEvent event;
    int serviced = 0;
    while ((serviced = enet_host_service(m_Host, &event, 0)) > 0)
    {
        HandleEventLocked(event, result);
    }
    HandleOfflineLocked(result);
    return serviced;
}

TransportPeer::Incoming TransportPeer::MakeNotice(uint8_t id, const Connection& connection)
{
    Incoming notice;
    notice.notice = true;
    notice.packet = std::make_unique<Packet>();
    notice.packet->systemAddress = connection.address;
    notice.packet->guid = connection.guid;
    notice.packet->data.push_back(id);
    return notice;
}

void TransportPeer::HandleEventLocked(_ENetEvent& event, PassResult& result)
{
    Connection* connection = static_cast<Connection*>(event.peer != nullptr ? event.peer->data : nullptr);
    switch (event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
        if (connection != nullptr)
        {
            if (connection->state == Connection::State::Connecting)
            {
                connection->state = Connection::State::AwaitingWelcome;
                Framing::Hello hello;
                hello.peerId = m_Guid.g;
                hello.password = connection->password;
                SendControlLocked(*connection, Framing::WriteHello(hello));
            }
        }
        else
        {
            auto incoming = std::make_unique<Connection>();
            incoming->peer = event.peer;
            incoming->incoming = true;
            incoming->state = Connection::State::AwaitingHello;
            incoming->address = FromEnet(event.peer->address);
            incoming->deadline = Clock::now() + std::chrono::milliseconds(m_Options.handshakeTimeoutMs);
            incoming->timeoutMs = m_DefaultTimeoutMs;
            enet_peer_timeout(event.peer, 0, m_Options.handshakeTimeoutMs, m_Options.handshakeTimeoutMs);
            event.peer->data = incoming.get();
            m_Connections.push_back(std::move(incoming));
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (connection != nullptr && event.packet != nullptr)
        {
            HandleFrameLocked(*connection, event.packet->data, event.packet->dataLength, result);
        }
        if (event.packet != nullptr)
        {
            enet_packet_destroy(event.packet);
        }
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (connection == nullptr)
        {
            break;
        }
        event.peer->data = nullptr;
        if (connection->state == Connection::State::Connecting ||
            connection->state == Connection::State::AwaitingWelcome)
        {
            result.incoming.push_back(MakeNotice(PacketId::ConnectionAttemptFailed, *connection));
        }
        else if (connection->state == Connection::State::Established)
        {
            result.incoming.push_back(MakeNotice(
                event.data == kClosedCode ? PacketId::DisconnectionNotification : PacketId::ConnectionLost,
                *connection));
            result.endedConnections.push_back(connection->guid);
        }
        RemoveLocked(connection);
        break;
    default:
        break;
    }
}

void TransportPeer::HandleFrameLocked(Connection& connection, const uint8_t* data, size_t length,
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
        return;
    case Framing::FrameKind::Welcome:
        if (!connection.incoming && connection.state == Connection::State::AwaitingWelcome)
        {
            Framing::Welcome welcome;
            if (!Framing::ReadWelcome(data, length, welcome) || welcome.layerVersion != Framing::kLayerVersion ||
                welcome.peerId == UINT64_MAX)
            {
                Log::Warn(kTag, "{} answered with a handshake of another transport", connection.address.ToString());
                result.incoming.push_back(MakeNotice(PacketId::IncompatibleProtocolVersion, connection));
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
            result.incoming.push_back(MakeNotice(PacketId::ConnectionRequestAccepted, connection));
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
            result.incoming.push_back(MakeNotice(reason, connection));
            connection.peer->data = nullptr;
            enet_peer_disconnect_now(connection.peer, kRefusedCode);
            RemoveLocked(&connection);
        }
        return;
    case Framing::FrameKind::Data:
        if (established && length > 1)
        {
            Incoming incoming;
            incoming.packet = std::make_unique<Packet>();
            incoming.packet->systemAddress = connection.address;
            incoming.packet->guid = connection.guid;
            incoming.packet->data.assign(data + 1, data + length);
            result.incoming.push_back(std::move(incoming));
        }
        return;
    case Framing::FrameKind::Call:
    case Framing::FrameKind::Signal:
    case Framing::FrameKind::BlockingCall:
    case Framing::FrameKind::BlockingReply:
        break;
    default:
        return;
    }
    Framing::CallFrame frame;
    if (!established || !Framing::ReadCall(data, length, frame))
    {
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
    Incoming incoming;
    incoming.kind = frame.kind == Framing::FrameKind::Call     ? Incoming::Kind::Call
                    : frame.kind == Framing::FrameKind::Signal ? Incoming::Kind::Signal
                                                               : Incoming::Kind::BlockingCall;
    incoming.name = std::move(frame.name);
    incoming.token = frame.token;
    incoming.packet = std::make_unique<Packet>();
    incoming.packet->systemAddress = connection.address;
    incoming.packet->guid = connection.guid;
    incoming.packet->data.assign(frame.payload, frame.payload + frame.payloadLength);
    result.incoming.push_back(std::move(incoming));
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
        Log::Info(kTag, "Refused the connection from {}: {}", connection.address.ToString(), RefusalText(reason));
        SendControlLocked(connection, Framing::WriteRefuse(reason));
        enet_peer_disconnect_later(connection.peer, kRefusedCode);
        connection.state = Connection::State::Closing;
        connection.deadline = Clock::now() + kCloseGrace;
        return;
    }
    connection.guid = PeerGuid{hello->peerId};
    connection.state = Connection::State::Established;
    enet_peer_timeout(connection.peer, 0, connection.timeoutMs, connection.timeoutMs);
    Framing::Welcome welcome;
    welcome.peerId = m_Guid.g;
    welcome.seenHost = connection.address.host;
    welcome.seenPort = connection.address.port;
    SendControlLocked(connection, Framing::WriteWelcome(welcome));
    result.incoming.push_back(MakeNotice(PacketId::NewIncomingConnection, connection));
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
            continue;
        }
        Incoming incoming;
        incoming.packet = std::make_unique<Packet>();
        incoming.packet->systemAddress = datagram.from;
        if (message.kind == Framing::OfflineKind::Pong)
        {
            incoming.packet->data.push_back(PacketId::UnconnectedPong);
            PutU32(incoming.packet->data, message.sendTime);
            incoming.packet->data.insert(incoming.packet->data.end(), message.response,
                                         message.response + message.responseLength);
            result.incoming.push_back(std::move(incoming));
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
        incoming.packet->data.push_back(openOnly ? PacketId::UnconnectedPingOpenConnections
                                                 : PacketId::UnconnectedPing);
        PutU32(incoming.packet->data, message.sendTime);
        result.incoming.push_back(std::move(incoming));
    }
    m_OfflineInbox.clear();
}

void TransportPeer::CheckDeadlinesLocked(PassResult& result)
{
    const auto now = Clock::now();
    std::vector<Connection*> expired;
    for (auto& connection : m_Connections)
    {
        if (connection->state != Connection::State::Established && now >= connection->deadline)
        {
            expired.push_back(connection.get());
        }
    }
    for (Connection* connection : expired)
    {
        if (connection->state == Connection::State::Connecting ||
            connection->state == Connection::State::AwaitingWelcome)
        {
            result.incoming.push_back(MakeNotice(PacketId::ConnectionAttemptFailed, *connection));
        }
        connection->peer->data = nullptr;
        enet_peer_reset(connection->peer);
        RemoveLocked(connection);
    }
}

int TransportPeer::NextWaitLocked() const
{
    if (m_Connections.empty())
    {
        return -1; // nothing to time: sleep until a datagram or a wake-up
    }
    int wait = kLongestWaitMs;
    const enet_uint32 now = m_Host->serviceTime;
    for (const auto& connection : m_Connections)
    {
        if (connection->state != Connection::State::Established)
        {
            wait = std::min(wait, kBusyWaitMs);
            continue;
        }
        const ENetPeer* peer = connection->peer;
        if (!enet_list_empty(&peer->outgoingCommands))
        {
            wait = 1;
        }
        else if (!enet_list_empty(&peer->sentReliableCommands) && peer->nextTimeout != 0)
        {
            const int32_t untilResend = static_cast<int32_t>(peer->nextTimeout - now);
            wait = std::min(wait, std::max(1, untilResend));
        }
        else
        {
            // The library pings a connection that has been silent for its
            // ping interval.
            const enet_uint32 silent = now - peer->lastReceiveTime;
            const int untilPing =
                silent >= peer->pingInterval ? 1 : static_cast<int>(peer->pingInterval - silent);
            wait = std::min(wait, untilPing);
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
    if (result.incoming.empty())
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    for (Incoming& incoming : result.incoming)
    {
        const size_t size = incoming.packet->data.size();
        if (!incoming.notice && (m_QueuedBytes + size > kMaxQueuedBytes || m_Queue.size() >= kMaxQueuedPackets))
        {
            if (!m_QueueOverflowLogged)
            {
                Log::Warn(kTag, "Received packets are not being taken: dropping them until the queue drains");
                m_QueueOverflowLogged = true;
            }
            continue;
        }
        m_QueuedBytes += size;
        m_Queue.push_back(std::move(incoming));
    }
}

TransportPeer::Connection* TransportPeer::FindLocked(const Target& target) const
{
    for (const auto& connection : m_Connections)
    {
        if (connection->state == Connection::State::Closing)
        {
            continue;
        }
        if (target.byGuid ? (connection->state == Connection::State::Established && connection->guid == target.guid)
                          : connection->address == target.address)
        {
            return connection.get();
        }
    }
    return nullptr;
}

TransportPeer::Connection* TransportPeer::FindEstablishedLocked(const PeerGuid& guid) const
{
    if (guid.IsUnassigned())
    {
        return nullptr;
    }
    for (const auto& connection : m_Connections)
    {
        if (connection->state == Connection::State::Established && connection->guid == guid)
        {
            return connection.get();
        }
    }
    return nullptr;
}

void TransportPeer::RemoveLocked(Connection* connection)
{
    m_Connections.erase(std::remove_if(m_Connections.begin(), m_Connections.end(),
                                       [connection](const auto& entry) { return entry.get() == connection; }),
                        m_Connections.end());
}

void TransportPeer::WakeLocked()
{
    if (m_WakeFd >= 0 && !m_WakePending.exchange(true))
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_WakeFd, &one, sizeof(one));
    }
}
} // namespace Transport
} // namespace HubraLite
