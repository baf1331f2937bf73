// The transport under host-to-host networking: peers over one UDP socket each
// (the network library enet), with a handshake of their own (Handshake),
// packets with priorities and reliabilities (TransportTypes, TransportOptions),
// named calls (NamedCalls, BitStream, CallHandler) and the frames that carry
// them all (Framing). The peer (this class, its parts in TransportPeer*.cpp
// and TransportPeerInternals.h) composes the parts with a state of their own:
// the send path and its outbox (Sender, Outbox), the receive queue
// (ReceiveQueue, SourceBudget, IntakeShares), the wake-up (WakeSignal), the
// host lock (HandOffMutex), the library's memory accounts and bounds (EnetMemory, MemoryGuard), the
// admission of new connections and the cool-downs (Admission, CoolDowns), the
// watches on the slots (SlotWatches), the out-of-order gaps (OutOfOrderGaps),
// the published peer ids (PublishedConnections), the log limiter
// (PeerLogLimiter) and the deadline clock (DeadlineClock).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "HubraLite/Transport/Admission.h"
#include "HubraLite/Transport/DeadlineClock.h"
#include "HubraLite/Transport/EnetMemory.h"
#include "HubraLite/Transport/Framing.h"
#include "HubraLite/Transport/HandOffMutex.h"
#include "HubraLite/Transport/MemoryGuard.h"
#include "HubraLite/Transport/OutOfOrderGaps.h"
#include "HubraLite/Transport/Outbox.h"
#include "HubraLite/Transport/PublishedConnections.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "HubraLite/Transport/ReceiveQueue.h"
#include "HubraLite/Transport/Sender.h"
#include "HubraLite/Transport/IntakeShares.h"
#include "HubraLite/Transport/SlotWatches.h"
#include "HubraLite/Transport/SourceBudget.h"
#include "HubraLite/Transport/TransportOptions.h"
#include "HubraLite/Transport/TransportTypes.h"
#include "HubraLite/Transport/WakeSignal.h"
#include "linux/Lock.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace HubraLite
{
namespace Transport
{
class ICallHandler;
// The peer's own parts (TransportPeerInternals.h).
namespace PeerInternals
{
struct Connection;
struct Target;
struct Waiter;
} // namespace PeerInternals

// A peer of the transport: one UDP socket over which it connects to other
// peers and accepts their connections, sends packets with a priority and a
// reliability, answers and sends offline pings, and hands out what arrives
// (packets of the remote peers and its own notices) through Receive. Both
// ends of a connection must be peers of this layer: after the UDP connection
// is up, the connecting side presents the password, its 64-bit peer id and
// the layer's version, and the listening side accepts or names its reason to
// refuse. An accepted incoming connection must then be admitted by the layer
// above (AdmitConnection) within the options' admission time, or it is
// closed; the not yet admitted ones from one address are limited, and the
// oldest of them makes room when the connection slots run out (after the
// connections already refused or closed), so that remotes that never finish
// cannot hold the slots. An address whose connections keep presenting a
// wrong password has its connection requests dropped for a while before
// they take a slot.
//
// Whatever the remotes send, the peer holds a bounded amount for each of them
// and for all together (TransportOptions: maxBytesPerConnection,
// maxBytesInAll), hands their packets out in turn and at most
// maxPacketsPerSecond of each, answers a bounded number of offline pings, and
// writes at most a few log lines a second about them.
//
// Threads: one thread services the socket: by default a thread of the
// peer's own (started by Startup, joined by Shutdown); with
// Servicing::OwnersThread the owner's thread, which calls Service in its loop
// and takes what arrived with Receive right after, so that a packet reaches
// its handler without a hand-over between threads. The servicing thread
// sleeps in poll until a datagram arrives, a caller wakes it (sends,
// connects, closes, Shutdown: an eventfd that stays readable until it has
// been read, so no wake-up is lost) or the next timer of the transport or of
// the network library is due.
// m_HostMutex guards the network host, the connection table and every setting
// the thread reads; every call into the network library is made under it. The
// thread holds it for one bounded pass at a time and then lets waiting threads
// in; a sender that finds it busy leaves its packet in m_Sender's outbox (own
// lock), which the thread sends at the end of its pass, and the connection lookups
// callers make per packet are answered from m_Published (own lock), which the
// host's side keeps in step with the established connections. The
// thread drains the network library's events under the lock and hands the
// resulting packets over through m_QueueMutex (taken inside m_HostMutex,
// never the other way round); Receive, on the caller's thread, takes them and
// runs the named-call handlers there. m_NotifierMutex guards the receive
// notifier, which the thread calls (under that lock alone) when packets wait.
// Every public function may be called from any thread; Shutdown and the
// destructor must not be called from a named-call handler or the notifier.
// No lock of the peer is held while OnLog runs: the lines written under one
// (a pass's, a send's, a named-call handler's) are kept on the writing
// thread until it is let go (linux/Lock.h).
class TransportPeer
{
public:
    // The lines remotes cause go through the limiter given (one of its own
    // when none is).
    explicit TransportPeer(TransportOptions options = TransportOptions(),
                           std::shared_ptr<PeerLogLimiter> peerLog = nullptr);
    ~TransportPeer();

    TransportPeer(const TransportPeer&) = delete;
    TransportPeer& operator=(const TransportPeer&) = delete;

    // Which thread services the socket.
    enum class Servicing
    {
        OwnThread,
        OwnersThread,
    };

    // Opens the socket (one IPv4 descriptor) for at most maxConnections
    // connections, incoming and outgoing together, and starts the thread (with
    // Servicing::OwnThread). A socket that cannot be opened is logged once per
    // reason: a peer that tries again and fails the same way says nothing.
    StartupResult Startup(unsigned maxConnections, const SocketDescriptor* descriptors, unsigned descriptorCount,
                          Servicing servicing = Servicing::OwnThread);
    bool IsActive() const;
    Servicing GetServicing() const { return m_Servicing.load(); }

    // A peer started with Servicing::OwnersThread, on the owner's thread
    // only: sleeps until a datagram arrives, a caller wakes the peer, the
    // owner's descriptor becomes readable (when not -1; the owner reads it),
    // a timer of the transport is due or maxWaitMs have passed (-1: no
    // limit), at once when the last pass left work; then services the socket
    // once. What arrived waits for Receive; no receive notifier is called.
    // False, doing nothing, when the peer is not started or services its
    // socket on its own thread. Shutdown must not run meanwhile.
    bool Service(int maxWaitMs, int ownerWakeFd = -1);

    // How many of the connections may be incoming (0 at start-up: none).
    void SetMaximumIncomingConnections(unsigned count);
    unsigned GetMaximumIncomingConnections() const;

    // The password connecting peers must present (the options' password
    // until set); length in bytes, without terminator.
    void SetIncomingPassword(const char* password, int length);
    std::string GetIncomingPassword() const;

    // Time without an answer after which a connection is reported lost: of
    // every connection, present and future, when the target is the
    // unassigned address; else of that connection.
    void SetTimeoutTime(uint32_t milliseconds, const SystemAddress& target);
    // The same for the one connection with the peer id (several connections
    // may share an address and port: one socket of the remote); nothing when
    // none has it.
    void SetTimeoutTime(uint32_t milliseconds, const PeerGuid& target);

    // Admits an accepted incoming connection for good: the layer above calls
    // it once the remote has proved itself (negotiated its protocol, say).
    // Until then the connection counts as pending for its address and is
    // closed when the admission time runs out. False when no accepted
    // connection has the peer id.
    bool AdmitConnection(const PeerGuid& guid);

    // Called on the transport thread whenever packets (or notices) wait for
    // Receive, so that the caller of Receive may sleep until then; null
    // removes it. It must return quickly and must not call into this peer.
    void SetReceiveNotifier(std::function<void()> notifier);

    // What this peer sends back to offline pings (at most 1024 bytes).
    void SetOfflinePingResponse(const uint8_t* data, size_t length);

    // Sends an offline ping; the answer arrives as a packet UnconnectedPong:
    // its id, the 32-bit send time (GetTimeMS, big-endian), the remote's
    // offline ping response.
    bool Ping(const std::string& host, uint16_t port, bool onlyReplyOnAcceptingConnections);

    // Starts connecting. The outcome arrives as a packet:
    // ConnectionRequestAccepted, ConnectionAttemptFailed (no answer within
    // attempts x interval), InvalidPassword, NoFreeIncomingConnections or
    // IncompatibleProtocolVersion. A null password uses the options' one;
    // timeout 0 the options' connection time-out.
    ConnectionAttemptResult Connect(const std::string& host, uint16_t port, const char* password, int passwordLength,
                                    unsigned attempts = 6, unsigned intervalMs = 1000, uint32_t timeoutMs = 0);

    // Sends the bytes (the first one is the packet id) on the ordering
    // channel (0 to 7) to the target, or with broadcast to every connection
    // except the target. False, with a log line, when nothing was sent.
    bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
              uint8_t channel, const PeerGuid& target, bool broadcast);
    bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
              uint8_t channel, const SystemAddress& target, bool broadcast);

    // Ends a connection; with a notification the remote receives
    // DisconnectionNotification, without one it finds the connection lost.
    // This side receives no notice of it.
    void CloseConnection(const PeerGuid& target, bool sendNotification, uint8_t channel = 0,
                         PacketPriority priority = PacketPriority::Low);
    void CloseConnection(const SystemAddress& target, bool sendNotification, uint8_t channel = 0,
                         PacketPriority priority = PacketPriority::Low);

    // Closes every connection (telling the remotes when blockMs > 0 and
    // waiting up to that long for them to take note), stops the thread and
    // closes the socket. Packets not yet received are dropped; blocking calls
    // still waiting fail. The peer may be started again.
    void Shutdown(uint32_t blockMs, uint8_t channel = 0, PacketPriority priority = PacketPriority::Low);

    // The next packet, or null when none is waiting. Named calls that arrived
    // before it are run here, on the caller's thread, by the attached
    // named calls.
    std::unique_ptr<Packet> Receive();
    // The same, running at most `calls` named calls first (the count goes
    // down by each one run): null with `calls` at 0 means more may wait.
    std::unique_ptr<Packet> Receive(size_t& calls);

    // Attaches the named calls (one at a time; null detaches). They must
    // outlive their attachment.
    void AttachPlugin(ICallHandler* plugin);
    void DetachPlugin(ICallHandler* plugin);

    PeerGuid GetMyGUID() const { return m_Guid; }
    SystemAddress GetMyBoundAddress() const;
    SystemAddress GetSystemAddressFromGuid(const PeerGuid& guid) const;
    PeerGuid GetGuidFromSystemAddress(const SystemAddress& address) const;
    // The index-th connection in the order they were made.
    SystemAddress GetSystemAddressFromIndex(unsigned index) const;
    unsigned NumberOfConnections() const;
    // This peer's address as the listening remote of that connection saw it.
    SystemAddress GetExternalID(const SystemAddress& remote) const;

    // For tests: changes the share of received datagrams dropped unread.
    void SetSimulatedIncomingLoss(double share);
    // For tests, any thread: while set, the unreliable packets handed to Send
    // are dropped before they leave, as a network that loses them would.
    void SetDropOutgoingUnreliable(bool drop) { m_DropOutgoingUnreliable.store(drop, std::memory_order_release); }
    // For tests, any thread: hands the network library's throttle of the
    // established connection to `guid` one acknowledgement that took
    // `roundTripMs`, after an interval whose round trips were at least
    // `lowestRoundTripMs` and varied by `varianceMs` (as on a loaded machine),
    // as the library does when an acknowledgement arrives. Gives the packet
    // throttle after it: how many of every 32 unreliable packets the library
    // lets out (0 also without such a connection).
    uint32_t FeedRoundTripForTests(const PeerGuid& guid, uint32_t lowestRoundTripMs, uint32_t varianceMs,
                                   uint32_t roundTripMs);

    const TransportOptions& GetOptions() const { return m_Options; }

    // Milliseconds of a steady clock, as carried by pings.
    static uint32_t GetTimeMS();

    // Used by the named calls: sends a named call, signal or blocking call frame
    // around the argument bytes.
    bool SendCallFrame(Framing::FrameKind kind, const std::string& name, const uint8_t* arguments, size_t length,
                       PacketPriority priority, PacketReliability reliability, uint8_t channel,
                       const SystemAddress& target, bool broadcast);
    // Sends a blocking call and waits for the answer, the connection's end,
    // Shutdown or the time-out (0: the options' one); true with the reply
    // bytes when the remote answered.
    bool CallBlocking(const std::string& name, const uint8_t* arguments, size_t length, PacketPriority priority,
                      PacketReliability reliability, uint8_t channel, const SystemAddress& target,
                      std::vector<uint8_t>& reply, uint32_t timeoutMs);

    // Number of ordering channels a send may name.
    static constexpr uint8_t s_OrderingChannels = kOrderingChannels;

private:
    using Connection = PeerInternals::Connection;
    using Target = PeerInternals::Target;
    // The peer's side of the connection handshake (TransportPeerHandshake.h).
    class HandshakeSide;
    using Waiter = PeerInternals::Waiter;
    using Incoming = ReceiveQueue::Item;
    using Clock = DeadlineClock;
    struct Reply
    {
        uint32_t token = 0;
        bool answered = false;
        std::vector<uint8_t> bytes;
    };
    struct OfflineDatagram
    {
        SystemAddress from;
        std::vector<uint8_t> bytes;
    };
    // An item for Receive and the source it counts against (a connection's
    // id; 0 for offline datagrams).
    struct Queued
    {
        uint64_t source = 0;
        Incoming item;
    };
    // What one pass of the thread gathered under the host lock, handed on
    // outside it.
    struct PassResult
    {
        std::vector<Queued> incoming;
        std::vector<Reply> replies;
        std::vector<PeerGuid> endedConnections;
        bool queuedAny = false;
        // The pass ended at its bound with events possibly left.
        bool more = false;
    };
    using SlotMemory = MemoryGuard::SlotMemory;
    // The peer's side of the guards (TransportPeerGuards.h).
    class GuardSide;
    // The peer's side of the send path (TransportPeerSend.h).
    class SendSide;

    static int InterceptDatagram(_ENetHost* host, _ENetEvent* event);
    // Whether the fair intake takes the datagram the host just read.
    bool TakesDatagram(_ENetHost* host, size_t length);
    // Whether the remote of the slot waits for its packets to be handed out:
    // the library holds more than the pause's bound of what it sent and has
    // some of it ready. Its datagrams are then dropped unread.
    bool IsIntakePaused(const _ENetPeer& peer, const SlotMemory& memory) const;

    // The own thread's loop.
    void Run();
    // One pass over the socket and the timers, then the hand-over of what it
    // gathered. The milliseconds the servicing thread may sleep next (-1 when
    // the peer is not started); `more` when the pass ended at its bound.
    int Pass(bool& more);
    // Sleeps in poll on the socket, the wake-up and the owner's descriptor
    // (when not -1) for at most waitMs (-1: no limit).
    void Sleep(int waitMs, int ownerWakeFd);
    int ServiceLocked(PassResult& result);
    void HandleEventLocked(_ENetEvent& event, PassResult& result);
    void HandleConnectLocked(_ENetPeer* peer, PassResult& result);
    void HandleFrameLocked(Connection& connection, const uint8_t* data, size_t length, bool reliable,
                           PassResult& result);
    void HandleCallFrameLocked(Connection& connection, const uint8_t* data, size_t length, bool reliable,
                               PassResult& result);
    void HandleOfflineLocked(PassResult& result);
    void CheckDeadlinesLocked(PassResult& result);
    // Loses every established connection whose remote has acknowledged
    // nothing for the connection's time-out (ConnectionLost).
    void LoseSilentConnectionsLocked(PassResult& result);
    // The slot and memory guards, after each pass.
    void GuardLocked(PassResult& result);
    // Queues an item for Receive within the bounds (notices always). A
    // packet of the connection beyond its share is dropped when unreliable
    // and closes the connection when reliable: false then, and the
    // connection is gone.
    bool QueueLocked(Queued&& queued, Connection* connection, PassResult& result);
    // Milliseconds until the next timer is due; releaseDue when a source held
    // back by its budget may hand out again.
    int NextWaitLocked(bool& releaseDue);
    void Deliver(PassResult& result);
    void Notify();

    bool SendControlLocked(Connection& connection, const std::vector<uint8_t>& frame);
    // What senders left in the outbox while the host was busy.
    void SendOutboxLocked();
    // A send that SetDropOutgoingUnreliable drops.
    bool DropsOutgoing(PacketReliability reliability) const;
    void CloseConnectionTo(const Target& target, bool sendNotification);
    Connection* FindLocked(const Target& target) const;
    Connection* FindEstablishedLocked(const PeerGuid& guid) const;
    void RemoveLocked(Connection* connection);
    // Closes the connection for misbehaving (no notice to the remote beyond
    // the close), drops what it has queued and tells the layer above when it
    // had been told of the connection.
    void DropConnectionLocked(Connection* connection, PassResult& result);
    // The peer's slot of the host (for no slot: the slot count).
    size_t SlotOf(const _ENetPeer* peer) const;
    // What the library holds for the peer's slot (for no slot: the last).
    SlotMemory& MemoryOf(const _ENetPeer* peer) const { return m_MemoryGuard.Of(SlotOf(peer)); }
    // Incoming connections from the address that are not admitted yet:
    // attempts whose connection is not up, and connections not admitted.
    unsigned PendingFromLocked(uint32_t host) const;
    bool IsHalfOpen(const _ENetPeer& peer) const;
    // Ends a connection attempt whose connection is not up, telling the
    // remote it was turned away.
    void TurnAwayLocked(_ENetPeer& peer);
    unsigned CountIncomingLocked() const;
    void FailWaiters(const std::vector<PeerGuid>& guids, bool all);
    void WakeLocked();
    // An empty packet of the connection, queued under it.
    static Queued ItemOf(const Connection& connection);
    static Queued MakeNotice(uint8_t id, const Connection& connection);
    void Dispatch(Incoming& incoming);

    const TransportOptions m_Options;
    const PeerGuid m_Guid;

    mutable HandOffMutex m_HostMutex;
    _ENetHost* m_Host = nullptr;
    size_t m_SlotCount = 0;
    std::vector<std::unique_ptr<Connection>> m_Connections;
    uint64_t m_NextConnectionID = 1;
    unsigned m_MaxConnections = 0;
    unsigned m_MaxIncoming = 0;
    std::string m_IncomingPassword;
    uint32_t m_DefaultTimeoutMs;
    std::vector<uint8_t> m_OfflineResponse;
    // When this peer last sent an offline ping (never: the epoch).
    Clock::time_point m_LastPing;
    std::vector<OfflineDatagram> m_OfflineInbox;
    double m_SimulatedLoss;
    std::minstd_rand m_LossRandom;
    std::atomic<bool> m_DropOutgoingUnreliable{false};
    SourceBudget m_OfflineBudget;
    // Datagrams taken by source while the socket is backed up, and the count
    // of datagrams since the backlog was last read.
    IntakeShares m_Intake;
    uint32_t m_SinceBacklogRead = 0;
    std::shared_ptr<PeerLogLimiter> m_PeerLogOwner;
    PeerLogLimiter& m_PeerLog;
    // The guards, under m_HostMutex: the admission of new connections and
    // the cool-downs, the watches on the slots, the memory accounts and
    // bounds (the accounts freed after the host), the out-of-order gaps.
    Admission m_Admission;
    SlotWatches m_SlotWatches;
    MemoryGuard m_MemoryGuard;
    OutOfOrderGaps m_Gaps;

    std::thread m_Thread;
    std::atomic<Servicing> m_Servicing{Servicing::OwnThread};
    // The socket's descriptor, set by Startup before servicing begins.
    int m_Socket = -1;
    // Servicing thread.
    bool m_ServiceFailureLogged = false;
    // Under m_HostMutex: the error of the last socket that could not be
    // opened and was logged (0: none since the last one opened).
    int m_LoggedSocketError = 0;
    // What the owner's last Service call left (owner's thread): whether work
    // waits, and when the next timer is due.
    // (The first call finds work waiting, so no sleep reads `due` unset.)
    struct Serviced
    {
        bool more = true;
        Clock::time_point due;
    };
    Serviced m_Serviced;
    std::atomic<bool> m_Stopping{false};
    // Kept until the peer is destroyed: a sender that left a packet in the
    // outbox wakes the servicing thread through it without the host lock.
    WakeSignal m_Wake;

    PublishedConnections m_Published;
    // The send path, with the outbox of what senders leave while the host is
    // busy (own lock).
    Sender m_Sender;

    KalvoSDK::Mutex m_QueueMutex;
    ReceiveQueue m_Queue;
    // The release time of a held-back source the notifier was last called
    // for (transport thread).
    Clock::time_point m_NotifiedRelease;

    KalvoSDK::Mutex m_NotifierMutex;
    std::function<void()> m_Notifier;

    KalvoSDK::Mutex m_CallsMutex;
    KalvoSDK::ConditionVariable m_CallsCondition;
    std::map<uint32_t, Waiter*> m_Waiters;
    uint32_t m_NextToken = 1;

    KalvoSDK::Mutex m_PluginMutex;
    ICallHandler* m_Plugin = nullptr;
};
} // namespace Transport
} // namespace HubraLite
