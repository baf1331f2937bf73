#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessage.h"
#include "HubraLite/Brotocol/BrotoReadNotes.h"
#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/CommandQueue.h"
#include "HubraLite/ICommand.h"
#include "HubraLite/Transport/BitStream.h"
#include "HubraLite/Transport/NamedCalls.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "HubraLite/Transport/TransportOptions.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "HubraLite/Transport/TransportTypes.h"
#include "HubraLite/Transport/WakeSignal.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
class InterHubraPeer;
class InterHubraService;

// What a message callback or a remote-call entry gets besides the message:
// the peer that received it and the transport packet it came in (sender's
// address and peer id). Valid only during the call it is passed to.
//
// Plain value: no shared state, no lock.
class Context
{
public:
    Context(InterHubraPeer* peer, Transport::Packet* packet) : m_Peer(peer), m_Packet(packet) {}

    InterHubraPeer* GetPeer() const { return m_Peer; }
    Transport::Packet* GetPacket() const { return m_Packet; }

private:
    InterHubraPeer* m_Peer;
    Transport::Packet* m_Packet;
};

// The kinds of request a client makes of a net device, each with a time limit
// of its own (InterHubraPeerOptions). Haptics go as a signal and wait for
// nothing; a connection has its own connect time-out.
enum class RequestKind
{
    // Pairing and unpairing a glove.
    Pairing,
    // The calibration requests (start, stop, finish, the steps).
    Calibration,
    FirmwareUpdate,
    // Starting and stopping a recording, fetching its frames.
    Recording,
};

// The settings of one peer, fixed when it is made. There are no environment
// variables: the owner fills these in (tests bind 127.0.0.1 on ports of their
// own and shorten the acknowledgement time-out).
struct InterHubraPeerOptions
{
    InterHubraPeerOptions();

    // Port, bind address, discovery target, password (the shared default
    // unless changed), largest packet, time-outs, loss injection.
    Transport::TransportOptions transport;
    // How long a remote call made through this peer waits for the remote's
    // acknowledgement before it is given up.
    double acknowledgementTimeoutSeconds;
    // How long an acknowledged remote call waits for its answer after the
    // remote last acknowledged it: a net device acknowledges a request again
    // every stillWorkingIntervalSeconds while it works on it, so only a
    // remote gone quiet about the call makes it fail.
    double responseTimeoutSeconds;
    // How often a net device acknowledges again a request it still works on.
    double stillWorkingIntervalSeconds;
    // The most a request to a net device may take in all, from its sending to
    // its answer, by kind: however often the net device acknowledges it again,
    // a request not answered by then fails as one not answered in time (one
    // line). A firmware update, which uploads for minutes, has its own.
    double pairingTimeLimitSeconds;
    double calibrationTimeLimitSeconds;
    double firmwareUpdateTimeLimitSeconds;
    double recordingTimeLimitSeconds;
    // How long a connection connector may take, from its Connect, until it
    // is connected with the protocol version negotiated; an attempt not
    // done by then ends (one line), and the service drops its connector.
    double connectTimeoutSeconds;
    // Remote calls (and signals) a net device takes from one client per
    // second; the ones beyond are refused unacknowledged, so the caller's
    // call fails after its acknowledgement time-out.
    uint32_t maxCallsPerSecondPerClient;
    // The memory one recording may take: in the net device's store, and on a
    // client per connection. Frames beyond are not kept; the recording's end
    // says how many (one warning) and the client's recorded frames carry a
    // flag.
    size_t netDeviceRecordingLimitBytes;
    size_t clientRecordingLimitBytes;

    // The time limit of a request of that kind.
    double RequestTimeLimitSeconds(RequestKind kind) const;
    // The key of KalvoHubra.InterHubra.json that sets it; null for a
    // recording's, which is no setting (a net device answers a recording's
    // requests at once).
    static const char* RequestTimeLimitSetting(RequestKind kind);
};

// The kinds of log line a remote peer can cause, each limited per peer
// (PeerLogLimiter): at most one line a second of each kind for each peer, a
// few a second in all, with the count of the lines held back.
enum class PeerLogKind : uint32_t
{
    Ping = Transport::PeerLogLimiter::s_KindsAbove + 1,
    Connection,
    Negotiation,
    NegotiatedVersion,
    RefusedNegotiation,
    NotNegotiated,
    UnknownPacket,
    CallEntry,
    RefusedCall,
    UnreadableCall,
    RefusedRequest,
    RequestOutcome,
    TimecodeGloveTime,
};

// The common base of the two network peers: the client connector and the
// net device. A peer owns a transport peer with its named-call plugin, a
// network thread (started by the derived class's Start), the protocol
// version it speaks, the callbacks of received messages by type, and a
// command queue whose commands run as broroutines on the network thread.
// Every peer is listed in a process-wide registry from construction to
// destruction, so the static remote-call entries (which get nothing but the
// data and the packet) find the peer that holds the caller's connection.
//
// Threads: the owner's thread constructs, registers callbacks and routine
// factories (before Start), starts, stops and destroys the peer; the network
// thread runs the receive loop, the message callbacks, the remote-call
// entries and the command routines. The running and timed-out flags are
// atomics. The command queue has its own lock; commands may be queued from
// any thread. s_RegisteredPeersMutex guards the registry and the transport
// pointer as the registry search reads it; no other lock of this subsystem
// is taken while it is held.
//
// The network thread sleeps between passes until it has work: packets, a
// queued command, Stop, or the loop's own timed duty (WaitForNetworkWork).
// Its wake-up is an eventfd that stays readable until the thread has read it,
// so a wake-up given while the thread is busy is kept for its next wait and
// never lost. A peer whose transport is serviced by its owner (a connector)
// services the socket on the network thread while it waits, so a packet
// reaches its callback without a hand-over between threads; otherwise the
// transport's receive notifier wakes the thread.
class InterHubraPeer
{
public:
    using MessageCallback = std::function<bool(Brotocol::BrotoMessage*, const Context&)>;
    using RoutineFactory =
        std::function<YieldInstruction*(const std::shared_ptr<ICommand>& command, InterHubraPeer* peer)>;

    using RPCFunction = Transport::NamedCalls::Function;
    using BlockingRPCFunction = Transport::NamedCalls::BlockingFunction;
    using RPCHandler = bool (*)(Brotocol::BrotoMessage*, const Context&);
    using SignalRPCHandler = void (*)(Brotocol::BrotoMessage*, const Context&);
    using BlockingRPCHandler = void (*)(Brotocol::BrotoMessage*, Brotocol::BrotoMessage**, const Context&);

    // Peer kinds returned by GetType.
    static constexpr int s_TypeBase = 0;
    static constexpr int s_TypeNetDevice = 1;
    static constexpr int s_TypeConnector = 2;

    // Incoming connections a net device accepts.
    static constexpr uint16_t s_MaxConnections = 32;
    // UDP port of net devices; target port of discovery pings.
    static constexpr uint16_t s_IHSPort = 26985;
    // The password every host uses unless configured otherwise.
    static const char* const s_Password;
    // Transport time-out of a connection, and of one while a remote recording
    // runs (milliseconds).
    static constexpr uint32_t s_DefaultTimeout = 30000;
    static constexpr uint32_t s_RecordingTimeout = 600000;
    // How long a remote call waits for its acknowledgement by default.
    static constexpr double s_AcknowledgementTimeout = 5.0;
    // How long an acknowledged remote call waits for its answer by default.
    static constexpr double s_ResponseTimeout = 10.0;
    // How often a net device acknowledges again a request it still works on
    // by default: well within every response time-out but the shortest.
    static constexpr double s_StillWorkingInterval = 1.0;
    // The time limits of the requests by default. A pairing, a calibration
    // request and a recording's start or stop take seconds; a capture step
    // waits for the wearer's motion, and any request may wait behind others
    // on the net device, hence the margin. A firmware update runs the upload
    // tool up to four times (bootloader and firmware, of a device and of its
    // second chip), each run for up to 300 s by default on the net device.
    static constexpr double s_PairingTimeLimit = 300.0;
    static constexpr double s_CalibrationTimeLimit = 900.0;
    static constexpr double s_FirmwareUpdateTimeLimit = 3600.0;
    static constexpr double s_RecordingTimeLimit = 120.0;
    // How long a connection may take to be made and negotiated by default:
    // the transport's attempts (6, 1 s apart) and the negotiation after them.
    static constexpr double s_ConnectTimeout = 10.0;
    // Remote calls a net device takes from one client per second by default.
    static constexpr uint32_t s_MaxCallsPerSecondPerClient = 1000;
    // How often the network thread advances the routines of its commands
    // while any are queued (a routine may wait on another service's command).
    static constexpr double s_CommandPollSeconds = 0.001;
    // Name of every peer's network thread.
    static const char* const s_NetworkThreadName;

    explicit InterHubraPeer(const Brotocol::BrotocolVersion& own,
                            InterHubraPeerOptions options = InterHubraPeerOptions());
    virtual ~InterHubraPeer();

    InterHubraPeer(const InterHubraPeer&) = delete;
    InterHubraPeer& operator=(const InterHubraPeer&) = delete;

    virtual int GetType() const { return s_TypeBase; }
    // The derived classes start the transport and the network thread.
    virtual bool Start() { return false; }
    // Stops the network thread, tells the connected systems and closes the
    // transport. False, doing nothing, when not running. Never called on the
    // network thread.
    virtual bool Stop();
    // The protocol version in use with the remote of that peer id; false when
    // none has been negotiated.
    virtual bool GetNegotiatedVersion(Brotocol::BrotocolVersion& version, const Transport::PeerGuid& guid) = 0;
    // Acknowledges an accepted remote call to its caller; only a net device
    // answers calls, the base sends nothing.
    virtual bool SendBrotoAcknowledgement(uint32_t callID, const Transport::PeerGuid& guid);

    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    bool IsTimedOut() const { return m_TimedOut.load(std::memory_order_acquire); }

    void SetService(InterHubraService* service) { m_Service.store(service, std::memory_order_release); }
    InterHubraService* GetService() const { return m_Service.load(std::memory_order_acquire); }

    const Brotocol::BrotocolVersion& GetOwnVersion() const { return m_OwnVersion; }
    const InterHubraPeerOptions& GetOptions() const { return m_Options; }
    const std::string& GetPassword() const { return m_Options.transport.password; }
    // The transport peer's own id (unassigned once stopped).
    Transport::PeerGuid GetGuid() const;

    // Named entries of the remote-call plugin; false when the plugin refuses
    // the name (taken, empty or too long) or the peer was stopped.
    bool RegisterRPCFunction(const std::string& name, RPCFunction entry);
    bool RegisterRPCSignal(const std::string& name, RPCFunction entry, int callPriority);
    bool RegisterBlockingRPCFunction(const std::string& name, BlockingRPCFunction entry);

    // The callback of a message type; a later one for the same type replaces
    // the earlier one. The callback returns true when the receiver may delete
    // the message, false when it has taken it over. Refused (false, one log
    // line) once the peer runs: the table is read by the network thread
    // without a lock.
    bool RegisterOnBrotoMessageCallback(Brotocol::BrotoMessageType type, MessageCallback callback);
    bool HasBrotoMessageCallback(Brotocol::BrotoMessageType type) const;

    // The routine factory of a command type id (the command class's static
    // type id); the same rule as the callbacks. A factory returns null for a
    // command that is not of its type.
    bool RegisterCommandFactory(uint32_t commandTypeID, RoutineFactory factory);

    // Adds the command to the queue and returns at once; any thread.
    bool EnqueueCommand(std::shared_ptr<ICommand> command);
    // The same, then waits until the command has finished (or the seconds
    // have passed: Pending then). Where the library's rule for waiting
    // requests refuses the wait (PlatformSpecific::WhereIsThisWait: on the
    // network thread, which runs the command, on another thread the library
    // started that is no service's, where nothing may wait) the command
    // finishes Failed at once, with one line through the limiter of refusal
    // lines.
    CommandResult EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command);
    CommandResult EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, float seconds);

    // One pass over the command queue; network thread.
    void ProcessCommands();
    // Any thread: every command queued or running here finishes Aborted at
    // once, so that nobody waits for it any more; later commands are taken
    // as before.
    void AbortCommands();

    // Any thread: the network thread has work; its current or next wait
    // returns at once.
    void WakeNetworkThread();

    // Sleeps the whole milliseconds of the duration, resuming after signals.
    static void SleepFor(double seconds);
    // The packet id of a received packet (255 for none, or one too short).
    static uint8_t GetPacketIdentifier(const Transport::Packet* packet);

    // The first registered peer whose transport has a connection to the peer
    // id, or null.
    static InterHubraPeer* FindPeerWithConnection(const Transport::PeerGuid& guid);

    // The entries behind the named remote calls; each finds the net device
    // holding the caller's connection and reads the message with the version
    // negotiated with the caller. A call (needs a call id) is acknowledged
    // when the handler accepts it; a signal is not; a blocking call writes
    // the handler's answer into the reply stream. The entry's name, when
    // given, is logged (as tag and text) within the net device's limit of
    // lines per client.
    static bool InterpretRPCData(Transport::BitStream* data, Transport::Packet* packet, RPCHandler handler,
                                 const char* entryName = nullptr);
    static bool InterpretSignalRPCData(Transport::BitStream* data, Transport::Packet* packet,
                                       SignalRPCHandler handler, const char* entryName = nullptr);
    static bool InterpretBlockingRPCData(Transport::BitStream* data, Transport::BitStream* reply,
                                         Transport::Packet* packet, BlockingRPCHandler handler);

    // The registered peers, in registration order (tests, diagnostics).
    static size_t GetRegisteredPeerCount();
    // True on the peer's network thread.
    bool IsNetworkThread() const;

protected:
    // Derived Start: marks the peer running and starts the network thread on
    // the loop, which runs while the peer runs. False when it runs already or
    // the thread cannot be made.
    bool StartNetworkThread(std::function<void()> loop);
    // Network thread, once per pass of the loop: sleeps until woken
    // (WakeNetworkThread, packets, a queued command, Stop) or for at most
    // idleSeconds; at most s_CommandPollSeconds while commands are queued. A
    // wake-up given since the last wait returns at once. When the owner
    // services the transport, the socket is serviced here.
    void WaitForNetworkWork(double idleSeconds);
    // Network thread: takes at most maxPackets received packets and named
    // calls together (the calls run their entries, the packets go to the
    // handler), so that one pass of the loop stays short however much waits
    // (the transport hands out the remotes' packets in turn). When the bound
    // was reached the next wait returns at once. The packets handed over.
    size_t ReceivePackets(size_t maxPackets, const std::function<void(Transport::Packet&)>& handler);
    // The limiter of the log lines remote peers cause through this peer; any
    // thread.
    Transport::PeerLogLimiter& PeerLog() { return *m_PeerLog; }
    // Sets the timed-out flag; it stays set.
    void SetTimedOut() { m_TimedOut.store(true, std::memory_order_release); }
    // The transport peer and its plugin; null once stopped. Network thread
    // and owner's thread.
    Transport::TransportPeer* GetTransportPeer() const { return m_TransportPeer.get(); }
    Transport::NamedCalls* GetRPCPlugin() const { return m_RPCPlugin.get(); }

    // The receive loop's handling of a message packet (135): reads it with the
    // version, calls the callback of its type with a Context (this peer, the
    // packet) and deletes the message when the callback returns true. A
    // message that cannot be read, or of a type without a callback, is
    // dropped. True when a callback ran.
    bool DeliverBrotoMessage(Transport::Packet& packet, const Brotocol::BrotocolVersion& version);
    // What reading a message of the packet came across (Brotocol::BrotoReadNotes):
    // a line for each kind of note, within the limit of lines of the peer
    // that sent it. Network thread.
    virtual void LogReadNotes(const Brotocol::BrotoReadNotes& notes, const Transport::Packet& packet);

    void RegisterPeer();
    void UnregisterPeer();

private:
    // Reading the caller's message for an entry: the net device holding the
    // connection and the negotiated version, or null with the reason logged.
    static InterHubraPeer* FindNetDeviceFor(const Transport::Packet* packet, Brotocol::BrotocolVersion& version,
                                            const char* tag, const char* entryName = nullptr);
    // One way of entering a call (acknowledged, signal, blocking): its log tag
    // and the words of the line that refuses an unreadable message.
    struct CallEntry
    {
        const char* tag;
        const char* what;
        const char* why;
        bool needsCallId;
    };
    // The caller's message read for an entry, with the net device that holds
    // the connection and the negotiated version; a null peer (and message)
    // where it cannot be, the reason logged.
    struct CallRead
    {
        InterHubraPeer* peer = nullptr;
        Brotocol::BrotocolVersion version;
        std::unique_ptr<Brotocol::BrotoMessage> message;
    };
    static CallRead ReadCall(const CallEntry& entry, Transport::BitStream* data, Transport::Packet* packet,
                             bool handlerGiven, const char* entryName = nullptr);
    // The first half of EnqueueAndWaitForCommand: false where the command
    // cannot be waited for (the rule refuses the wait: it finishes Failed) or
    // is not queued.
    bool EnqueueToWaitFor(const std::shared_ptr<ICommand>& command);
    // The line of a wait the rule refuses (where: the place, as the rule
    // describes it).
    static void WriteWaitRefusal(const ICommand& command, const char* where) noexcept;

    const InterHubraPeerOptions m_Options;
    std::atomic<InterHubraService*> m_Service{nullptr};
    // Shared with the transport and its named calls: the lines remotes cause
    // in all three count together.
    const std::shared_ptr<Transport::PeerLogLimiter> m_PeerLog;
    // Guarded by s_RegisteredPeersMutex while being reset (Stop); read
    // freely by the owner's thread and the network thread while running.
    std::unique_ptr<Transport::TransportPeer> m_TransportPeer;
    std::unique_ptr<Transport::NamedCalls> m_RPCPlugin;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_TimedOut{false};
    std::unique_ptr<std::thread> m_NetworkThread;
    std::atomic<std::thread::id> m_NetworkThreadID{};
    const Brotocol::BrotocolVersion m_OwnVersion;
    std::map<Brotocol::BrotoMessageType, MessageCallback> m_MessageCallbacks;
    std::unique_ptr<CommandQueue> m_CommandQueue;
    CommandHandlers<InterHubraPeer> m_RoutineFactories;

    // The network thread's wake-up (see above).
    Transport::WakeSignal m_Wake;

    static KalvoSDK::Mutex s_RegisteredPeersMutex;
    static std::vector<InterHubraPeer*>& s_RegisteredPeers;
    // The lines of remote-call entries that reach no net device (the call's
    // connection has gone): a small share of their own.
    static Transport::PeerLogLimiter& s_EntryLog;
};
} // namespace InterHubra
} // namespace HubraLite
