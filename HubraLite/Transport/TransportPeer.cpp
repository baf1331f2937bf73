/*
 * Runs one UDP endpoint on enet: starts and stops the host, opens outgoing connections, sends
 * offline pings, keeps the connection settings and answers lookups. Startup takes a share of the
 * process-wide library, creates the host and may start a servicing thread; Shutdown undoes this in
 * reverse, and the object can then start again. The host, the connection table and the settings
 * change under m_HostMutex, and functions ending in Locked expect the caller to hold it. Arrivals
 * reach callers through m_Queue, which has its own lock, and Receive either returns a packet or
 * runs a named call on the caller's thread.
 */
#include "HubraLite/Transport/TransportPeer.h"

#include <enet/enet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "HubraLite/Transport/CallHandler.h"
#include "HubraLite/Transport/TransportPeerInternals.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

namespace
{
namespace Log = KalvoSDK::Log;

// The network library is set up once for the process, while any peer runs,
// with the counting allocator.
KalvoSDK::Mutex g_LibraryMutex;
// Successful AcquireLibrary calls not yet matched by ReleaseLibrary; guarded by g_LibraryMutex.
int g_LibraryUsers = 0;

// Each success must be paired with one ReleaseLibrary. Startup does so on its later failure paths,
// and Shutdown once the host is destroyed.
bool AcquireLibrary()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(g_LibraryMutex);
    if (g_LibraryUsers == 0 && EnetMemory::InitializeLibrary() != 0)
    {
        return false;
    }
    // Counted only after initialisation worked, so a failed first user leaves the count at 0 and
    // the next caller tries again.
    ++g_LibraryUsers;
    return true;
}

void ReleaseLibrary()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(g_LibraryMutex);
    // The first test keeps an unmatched release from taking the count below zero. With two peers
    // running, the first release goes from 2 to 1 and leaves the library up; the second reaches 0
    // and shuts it down.
    if (g_LibraryUsers > 0 && --g_LibraryUsers == 0)
    {
        enet_deinitialize();
    }
}

// Draws a 64-bit id from two 32-bit random values, the first shifted into the upper half: 1 and 2
// give 0x0000000100000002. The loop draws again for 0 and for the largest value, so neither is
// ever a peer's own id.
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

// Brings the options into ranges the rest of the peer relies on; the result is stored as the
// constant m_Options. The order matters: the packet size is settled first because a connection's
// share is derived from it, and the total and the intake pause are derived from that share.
TransportOptions Sanitised(TransportOptions options)
{
    options.maxPacketSize = std::clamp<size_t>(options.maxPacketSize, 64, TransportOptions::s_MaxPacketSizeLimit);
    options.simulatedIncomingLoss = std::clamp(options.simulatedIncomingLoss, 0.0, 1.0);
    // For the three time-outs 0 means the default, not an endless or an immediate one.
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
    // A connection's share holds at least one largest packet.
    options.maxBytesPerConnection =
        std::max(options.maxBytesPerConnection, options.maxPacketSize + kFrameOverhead + ReceiveQueue::s_ItemOverhead);
    options.maxBytesInAll = std::max(options.maxBytesInAll, options.maxBytesPerConnection);
    // What the library may hold of a remote's packets ready to be handed on
    // stays well under its share: the memory guard then drops what waits of
    // a remote that sends unreliable packets only, and never has to close it
    // for what one read of a backed-up socket brought in.
    if (options.intakePauseBytes != 0)
    {
        // With a share of 1,000,000 bytes, a pause bound of 800,000 becomes 500,000, while 300,000
        // stays. A bound of 0 is left at 0 by the test above.
        options.intakePauseBytes = std::min(options.intakePauseBytes, options.maxBytesPerConnection / 2);
    }
    options.maxPendingPerAddress = std::max(options.maxPendingPerAddress, 1u);
    return options;
}

// The option counts are per second, which is why the interval is 1000 ms.
SourceBudget::Limits OfflineLimits(const TransportOptions& options)
{
    SourceBudget::Limits limits;
    limits.perSource = options.offlinePerSecondPerAddress;
    limits.inAll = options.offlinePerSecondInAll;
    limits.interval = std::chrono::milliseconds(1000);
    limits.maxEntries = 1024;
    return limits;
}

// The two bounds lie apart so that a backlog hovering around one value does not switch the state
// back and forth: with 400,000 bytes configured, the upper bound is 400,000 and the lower one
// 100,000.
IntakeShares::Limits IntakeLimits(const TransportOptions& options)
{
    IntakeShares::Limits limits;
    limits.congestedAbove = options.fairIntakeBacklogBytes;
    limits.clearBelow = options.fairIntakeBacklogBytes / 4;
    return limits;
}
} // namespace

namespace PeerInternals
{
// The library keeps the host in network byte order but the port in the machine's own, so only the
// host is converted, here and in ToEnet.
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
} // namespace PeerInternals

// Members are initialised in the order the class declares them, not the order written here.
// m_Options and m_Guid come first because later members read them, and m_PeerLogOwner must precede
// the reference m_PeerLog, which the guards then receive. The last ping starts an hour in the
// past, so a new peer does not look as if it had just pinged.
TransportPeer::TransportPeer(TransportOptions options, std::shared_ptr<PeerLogLimiter> peerLog)
    : m_Options(Sanitised(std::move(options)))
    , m_Guid(RandomGuid())
    , m_IncomingPassword(m_Options.password)
    , m_DefaultTimeoutMs(m_Options.connectionTimeoutMs)
    , m_LastPing(Clock::now() - std::chrono::hours(1))
    , m_SimulatedLoss(m_Options.simulatedIncomingLoss)
    , m_LossRandom(static_cast<std::minstd_rand::result_type>(m_Guid.g))
    , m_OfflineBudget(OfflineLimits(m_Options))
    , m_Intake(IntakeLimits(m_Options))
    , m_PeerLogOwner(peerLog ? std::move(peerLog) : std::make_shared<PeerLogLimiter>())
    , m_PeerLog(*m_PeerLogOwner)
    , m_Admission(m_PeerLog, m_Options)
    , m_SlotWatches(m_PeerLog, m_Options)
    , m_MemoryGuard(m_PeerLog, m_Options, kLongestGuardDelay)
    , m_Gaps(kLongestGap)
    , m_Sender(m_HostMutex, m_Published, m_Options)
    , m_Queue(m_Options.maxPacketsPerSecond)
{
}

// Shutdown comes first, so the servicing thread has ended before the plugin is detached and the
// members go. On a peer that is not running it returns at once.
TransportPeer::~TransportPeer()
{
    Shutdown(0);
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_PluginMutex);
    if (m_Plugin != nullptr)
    {
        m_Plugin->DetachFrom(this);
        m_Plugin = nullptr;
    }
}

uint32_t TransportPeer::GetTimeMS()
{
    // The cut to 32 bits makes the value wrap about every 49.7 days, so compare two of them by
    // unsigned subtraction, not by size.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Checks the arguments, opens the host, then prepares the shared state and starts the thread last.
// Each failure after AcquireLibrary gives back what was taken so far, so the caller may simply try
// again. A call on a running peer changes nothing and returns AlreadyStarted.
StartupResult TransportPeer::Startup(unsigned maxConnections, const SocketDescriptor* descriptors,
                                     unsigned descriptorCount, Servicing servicing)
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

    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    if (m_Host != nullptr)
    {
        return StartupResult::AlreadyStarted;
    }
    ENetAddress address{};
    // Without a host address in the descriptor, the socket listens on all of the machine's
    // interfaces.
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
    // enet_host_create reports failure only by a null result, so errno is cleared to make sure
    // that a value read afterwards comes from this call.
    errno = 0;
    // The host gets more slots than the caller asked for; m_MaxConnections, not the slot count, is
    // the limit that Connect enforces. The two zeros leave the bandwidth unlimited in both
    // directions.
    ENetHost* host = enet_host_create(&address, maxConnections + kSpareSlots, kChannelCount, 0, 0);
    if (host == nullptr)
    {
        // Copied before ReleaseLibrary and the logging, which may overwrite errno.
        const int error = errno;
        ReleaseLibrary();
        // A repeated error is logged once: two starts failing with EADDRINUSE give one line. A
        // successful open resets the memory, so the same error is logged again later. A failure
        // that left no errno is logged each time.
        if (error != m_LoggedSocketError || error == 0)
        {
            m_LoggedSocketError = error;
            Log::Error(kTag, "Cannot open a UDP socket on {}: {}", FromEnet(address).ToString(),
                       std::strerror(error));
        }
        return error == EADDRINUSE ? StartupResult::SocketPortAlreadyInUse : StartupResult::SocketFailedToBind;
    }
    m_LoggedSocketError = 0;
    // The bound applies to whole frames, so the frame overhead is added; otherwise a packet of
    // exactly maxPacketSize would be refused.
    host->maximumPacketSize = m_Options.maxPacketSize + kFrameOverhead;
    // The library's own bound on a connection's waiting packets; the guards
    // count the rest of what it holds.
    host->maximumWaitingData = m_Options.maxBytesPerConnection;
    // The library calls this for each datagram it reads, before handling it itself.
    host->intercept = &TransportPeer::InterceptDatagram;
    // The socket option takes an int, so a larger configured size is capped instead of turning
    // negative.
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF,
                           static_cast<int>(std::min<size_t>(m_Options.receiveBufferBytes, INT32_MAX)));

    if (!m_Wake.IsValid())
    {
        enet_host_destroy(host);
        ReleaseLibrary();
        Log::Error(kTag, "Cannot make the transport's wake-up: {}", std::strerror(errno));
        return StartupResult::FailedToCreateThread;
    }
    // From here on the peer counts as active. The remaining state is set before the thread starts,
    // and the host lock is held until the return, so no other holder of the lock sees it half
    // prepared.
    m_Host = host;
    m_MaxConnections = maxConnections;
    m_SlotCount = host->peerCount;
    m_MemoryGuard.Open(m_SlotCount);
    m_SlotWatches.Reset(m_SlotCount);
    m_Gaps.Reset(m_SlotCount);
    m_Socket = host->socket;
    m_ServiceFailureLogged = false;
    m_Serviced = Serviced();
    m_Servicing.store(servicing);
    m_Stopping.store(false);
    m_Wake.Take(false);
    m_Sender.Open();
    if (servicing == Servicing::OwnersThread)
    {
        // No thread is started: the owner has to call Service, or nothing is sent or received.
        return StartupResult::Started;
    }
    std::string reason;
    if (!KalvoSDK::PlatformSpecific::StartThread(m_Thread, "Transport", KalvoSDK::PlatformSpecific::ThreadRole::Worker, [this] { Run(); }, reason))
    {
        m_Sender.Close();
        // The host goes before the memory accounts, because what it frees was charged to them.
        enet_host_destroy(m_Host);
        m_Host = nullptr;
        m_MemoryGuard.Close();
        ReleaseLibrary();
        Log::Error(kTag, "Cannot start the transport thread: {}", reason);
        return StartupResult::FailedToCreateThread;
    }
    return StartupResult::Started;
}

bool TransportPeer::IsActive() const
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    return m_Host != nullptr;
}

void TransportPeer::SetMaximumIncomingConnections(unsigned count)
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    m_MaxIncoming = count;
}

unsigned TransportPeer::GetMaximumIncomingConnections() const
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    return m_MaxIncoming;
}

void TransportPeer::SetIncomingPassword(const char* password, int length)
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    if (password == nullptr || length <= 0)
    {
        // This leaves an empty password; it does not bring back the one from the options.
        m_IncomingPassword.clear();
        return;
    }
    m_IncomingPassword.assign(password, std::min<size_t>(static_cast<size_t>(length), Framing::kMaxPasswordLength));
}

std::string TransportPeer::GetIncomingPassword() const
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    return m_IncomingPassword;
}

// With the unassigned address this changes the default for future connections and also every
// present one; otherwise only connections with that address change.
void TransportPeer::SetTimeoutTime(uint32_t milliseconds, const SystemAddress& target)
{
    if (milliseconds == 0)
    {
        Log::Error(kTag, "A connection time-out of 0 ms is refused");
        return;
    }
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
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
            // Equal minimum and maximum make the library give up after exactly this time, whatever
            // the round trips; the 0 keeps its default retry limit. A connection still being set
            // up keeps the window Connect gave the library, and only its stored value changes.
            enet_peer_timeout(connection->peer, 0, milliseconds, milliseconds);
        }
    }
}

// Leaves the default for future connections alone, unlike the overload that takes an address.
void TransportPeer::SetTimeoutTime(uint32_t milliseconds, const PeerGuid& target)
{
    if (milliseconds == 0)
    {
        Log::Error(kTag, "A connection time-out of 0 ms is refused");
        return;
    }
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    for (auto& connection : m_Connections)
    {
        if (connection->guid != target || connection->state == Connection::State::Closing)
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

// Null clears the response whatever the length; an overlong one is cut, not refused.
void TransportPeer::SetOfflinePingResponse(const uint8_t* data, size_t length)
{
    if (data != nullptr && length > Framing::kMaxOfflineResponseLength)
    {
        Log::Warn(kTag, "The offline ping response of {} bytes is cut to {}", length,
                  Framing::kMaxOfflineResponseLength);
        length = Framing::kMaxOfflineResponseLength;
    }
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    if (data == nullptr)
    {
        m_OfflineResponse.clear();
        return;
    }
    m_OfflineResponse.assign(data, data + length);
}

void TransportPeer::SetSimulatedIncomingLoss(double share)
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    m_SimulatedLoss = std::clamp(share, 0.0, 1.0);
}

uint32_t TransportPeer::FeedRoundTripForTests(const PeerGuid& guid, uint32_t lowestRoundTripMs, uint32_t varianceMs,
                                              uint32_t roundTripMs)
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    const Connection* connection = FindEstablishedLocked(guid);
    if (connection == nullptr || connection->peer == nullptr)
    {
        return 0;
    }
    ENetPeer& peer = *connection->peer;
    peer.lastRoundTripTime = lowestRoundTripMs;
    peer.lastRoundTripTimeVariance = varianceMs;
    // The two values set above are what the library compares the round trip with. With a lowest of
    // 50 and a variance of 5, a round trip of 70 exceeds 50 + 2 x 5 and lowers the throttle, while
    // 55 leaves it as it was.
    enet_peer_throttle(&peer, roundTripMs);
    return peer.packetThrottle;
}

// Sends one raw datagram through the host's socket, outside any connection, so it takes no slot
// and is not repeated when lost. True means only that the datagram was handed to the system.
bool TransportPeer::Ping(const std::string& host, uint16_t port, bool onlyReplyOnAcceptingConnections)
{
    SystemAddress address;
    if (!address.SetFromText(host, port) || port == 0)
    {
        Log::Error(kTag, "Cannot ping '{}' port {}: not an IPv4 address and port", host, port);
        return false;
    }
    const std::vector<uint8_t> ping = Framing::WriteOfflinePing(onlyReplyOnAcceptingConnections, GetTimeMS());
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    if (m_Host == nullptr)
    {
        Log::Error(kTag, "Cannot ping before the transport has started");
        return false;
    }
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t*>(ping.data());
    buffer.dataLength = ping.size();
    const ENetAddress target = ToEnet(address);
    // 0 means that the socket could not take the datagram just now, which counts as a failure too.
    if (enet_socket_send(m_Host->socket, &target, &buffer, 1) <= 0)
    {
        Log::Warn(kTag, "The ping to {} could not be sent", address.ToString());
        return false;
    }
    m_LastPing = Clock::now();
    return true;
}

// Only starts the attempt: it takes a slot, records the connection as Connecting and sends the
// request. The outcome arrives later through Receive.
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
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    if (m_Host == nullptr)
    {
        Log::Error(kTag, "Cannot connect before the transport has started");
        return ConnectionAttemptResult::NotStarted;
    }
    for (const auto& connection : m_Connections)
    {
        // Incoming connections from the address count as well. One that is closing does not, so a
        // reconnect need not wait for the old connection to finish.
        if (connection->address == address && connection->state != Connection::State::Closing)
        {
            return connection->state == Connection::State::Established
                       ? ConnectionAttemptResult::AlreadyConnectedToEndpoint
                       : ConnectionAttemptResult::AttemptAlreadyInProgress;
        }
    }
    // Connections that are still connecting or closing also count, so this can fail while
    // NumberOfConnections is below the limit.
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
    // The whole time allowed for the attempt: 6 attempts at 1000 ms give 6000 ms. A zero counts as
    // 1, so the window is never empty through a zero argument.
    const uint32_t window = std::max(1u, attempts) * std::max(1u, intervalMs);
    enet_peer_timeout(peer, 0, window, window);

    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->id = m_NextConnectionID++;
    connection->state = Connection::State::Connecting;
    connection->admitted = true; // only incoming connections wait for admission
    connection->address = address;
    // Null selects the options' password, while a non-null pointer with length 0 presents an empty
    // one.
    connection->password = password != nullptr
                               ? std::string(password, static_cast<size_t>(std::max(0, passwordLength)))
                               : m_Options.password;
    // Slightly later than the library's own time-out, so that the library normally reports the
    // failure first.
    connection->deadline = Clock::now() + std::chrono::milliseconds(window) + kConnectSlack;
    connection->timeoutMs = timeoutMs != 0 ? timeoutMs : m_DefaultTimeoutMs;
    // A plain pointer to an object that m_Connections owns. It stays valid when the vector grows,
    // because the vector holds unique_ptrs, but must be cleared before the connection is
    // destroyed.
    peer->data = connection.get();
    // The slot may have served another connection before, whose gaps must not count against this
    // one.
    m_Gaps.Forget(SlotOf(peer));
    m_Connections.push_back(std::move(connection));
    // Sends the request now instead of at the servicing thread's next pass; the wake-up then lets
    // that thread take the new deadline into account.
    enet_host_flush(m_Host);
    WakeLocked();
    return ConnectionAttemptResult::Started;
}

// Works in three steps: signal the stop under the lock, join the thread without it, then take the
// lock again to close the connections and the host. The last two parameters are ignored.
void TransportPeer::Shutdown(uint32_t blockMs, uint8_t, PacketPriority)
{
    {
        KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
        if (m_Host == nullptr)
        {
            return;
        }
        m_Stopping.store(true);
        // From here on senders wait for the host, and find it gone.
        m_Published.Clear();
        m_Sender.Close();
        WakeLocked();
    }
    if (m_Thread.joinable())
    {
        // The host lock must not be held here: the thread needs it to finish its pass, and the
        // join would never return.
        m_Thread.join();
    }
    {
        KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
        // A pass that began before the stop may have added one.
        m_Published.Clear();
        // What was sent before the stop still goes out.
        SendOutboxLocked();
        bool waiting = false;
        for (auto& connection : m_Connections)
        {
            // Only established connections are told, and only with time to wait. With blockMs at
            // 0, all that are not already closing are reset at once and the remote gets no
            // message.
            if (blockMs > 0 && connection->state == Connection::State::Established)
            {
                enet_peer_disconnect(connection->peer, kClosedCode);
                connection->state = Connection::State::Closing;
                waiting = true;
            }
            else if (connection->state != Connection::State::Closing)
            {
                // Cleared before the reset, so the library's slot no longer points at a connection
                // about to be destroyed.
                connection->peer->data = nullptr;
                enet_peer_reset(connection->peer);
                connection->peer = nullptr;
            }
            else
            {
                // Connections that were already closing are given the same time to finish.
                waiting = waiting || blockMs > 0;
            }
        }
        // Tell the remotes, and wait for them to take note, at most blockMs.
        const auto deadline = Clock::now() + std::chrono::milliseconds(blockMs);
        while (waiting && Clock::now() < deadline)
        {
            ENetEvent event;
            // Waits at most 5 ms per call, so the deadline is checked often. A negative result
            // means the host failed, and further waiting would gain nothing.
            const int result = enet_host_service(m_Host, &event, 5);
            if (result < 0)
            {
                break;
            }
            if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                // A received packet belongs to the caller, so it has to be destroyed even though
                // nobody will read it.
                enet_packet_destroy(event.packet);
            }
            if (result > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
            {
                event.peer->data = nullptr;
                for (auto& connection : m_Connections)
                {
                    if (connection->peer == event.peer)
                    {
                        // A null peer marks the connection as finished; the wait ends early once
                        // all of them are.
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
                // Remotes that did not answer before the deadline are dropped without further
                // notice.
                enet_peer_reset(connection->peer);
            }
        }
        m_Connections.clear();
        m_OfflineInbox.clear();
        enet_host_destroy(m_Host);
        m_Host = nullptr;
        // Everything charged to the accounts went with the host.
        m_MemoryGuard.Close();
        m_SlotWatches.Clear();
        m_Gaps.Clear();
        m_SlotCount = 0;
        ReleaseLibrary();
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueueMutex);
        m_Queue.Clear();
    }
    // Called with none of the peer's locks held; true ends every blocking call still waiting,
    // whichever connection it uses.
    FailWaiters({}, true);
}

std::unique_ptr<Packet> TransportPeer::Receive()
{
    size_t calls = SIZE_MAX;
    return Receive(calls);
}

// Takes items in turn until one is a packet. Only named calls use up the count, and with the count
// at 0 it returns null without looking at the queue, even if a packet waits.
std::unique_ptr<Packet> TransportPeer::Receive(size_t& calls)
{
    while (calls > 0)
    {
        Incoming incoming;
        {
            // Held just for the removal. The handler in Dispatch runs without it, so the servicing
            // thread can go on queueing meanwhile.
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueueMutex);
            if (!m_Queue.Take(incoming))
            {
                return nullptr;
            }
        }
        if (incoming.kind == Incoming::Kind::Packet)
        {
            return std::move(incoming.packet);
        }
        Dispatch(incoming);
        --calls;
    }
    return nullptr;
}

// Only incoming connections can be admitted; for an outgoing one, which starts as admitted, it
// returns false. Admitting twice does no harm.
bool TransportPeer::AdmitConnection(const PeerGuid& guid)
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    Connection* connection = FindEstablishedLocked(guid);
    if (connection == nullptr || !connection->incoming)
    {
        return false;
    }
    connection->admitted = true;
    return true;
}

// Items queued before the notifier was set would otherwise go unannounced, so it is called once
// right here, on the caller's thread. The queue lock is released before the notifier lock is
// taken, so the two are never nested.
void TransportPeer::SetReceiveNotifier(std::function<void()> notifier)
{
    bool waiting = false;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueueMutex);
        waiting = !m_Queue.Empty();
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_NotifierMutex);
    m_Notifier = std::move(notifier);
    if (waiting && m_Notifier)
    {
        m_Notifier();
    }
}

SystemAddress TransportPeer::GetMyBoundAddress() const
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    ENetAddress address{};
    // Asks the system for the address, so a socket opened with port 0 reports the port it was
    // really given.
    if (m_Host == nullptr || enet_socket_get_address(m_Host->socket, &address) != 0)
    {
        return kUnassignedSystemAddress;
    }
    return FromEnet(address);
}

SystemAddress TransportPeer::GetSystemAddressFromGuid(const PeerGuid& guid) const
{
    // Asked for every packet a layer above handles: answered without
    // waiting for the host.
    SystemAddress address;
    return !guid.IsUnassigned() && m_Published.FindAddress(guid, address) ? address : kUnassignedSystemAddress;
}

PeerGuid TransportPeer::GetGuidFromSystemAddress(const SystemAddress& address) const
{
    PeerGuid guid;
    return m_Published.FindGuid(address, guid) ? guid : kUnassignedPeerGuid;
}

SystemAddress TransportPeer::GetSystemAddressFromIndex(unsigned index) const
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    for (const auto& connection : m_Connections)
    {
        // The index goes down only at established connections, since the left test shields it.
        // With one connecting, then A and B established, index 1 skips the first, drops to 0 at A
        // and returns B.
        if (connection->state == Connection::State::Established && index-- == 0)
        {
            return connection->address;
        }
    }
    return kUnassignedSystemAddress;
}

// Leaves out connections still being set up or closing.
unsigned TransportPeer::NumberOfConnections() const
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    return static_cast<unsigned>(
        std::count_if(m_Connections.begin(), m_Connections.end(), [](const auto& connection) {
            return connection->state == Connection::State::Established;
        }));
}

SystemAddress TransportPeer::GetExternalID(const SystemAddress& remote) const
{
    KalvoSDK::LockGuard<HandOffMutex> lock(m_HostMutex);
    for (const auto& connection : m_Connections)
    {
        if (connection->state == Connection::State::Established && connection->address == remote)
        {
            return connection->external;
        }
    }
    return kUnassignedSystemAddress;
}

// Skips closing connections. By peer id it finds only established ones; by address it also finds
// one still being set up. The pointer is good only while the host lock is held and the connection
// is in the table.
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

// Withdraws the published entry first, because the erase destroys the connection and its guid and
// address can't be read afterwards. The caller's pointer is dangling once this returns.
void TransportPeer::RemoveLocked(Connection* connection)
{
    m_Published.Remove(connection->guid, connection->address);
    m_Connections.erase(std::remove_if(m_Connections.begin(), m_Connections.end(),
                                       [connection](const auto& entry) { return entry.get() == connection; }),
                        m_Connections.end());
}

// Interrupts the servicing thread's sleep after a change it must act on, such as a new attempt or
// the stop.
void TransportPeer::WakeLocked()
{
    m_Wake.Wake();
}
} // namespace Transport
} // namespace HubraLite
