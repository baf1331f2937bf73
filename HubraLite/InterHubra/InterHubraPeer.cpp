/*
 * Provides the common base of a peer: one network thread, a transport with named remote calls, a
 * command queue and a process-wide registry of peers. Other threads queue commands and wake the
 * network thread; ProcessCommands hands each command to the routine factory registered for its
 * type. A remote call arrives with only its packet, so the registry is searched for the net device
 * holding that connection, which supplies the negotiated version needed to read the message.
 * Callbacks and factories must be registered before the thread starts. Stop gives the transport
 * up, so a stopped peer cannot be started again.
 */
#include "HubraLite/InterHubra/InterHubraPeer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "HubraLite/Brotocol/BrotoPacket.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "SDKBase/Log.h"
#include "linux/CallPlace.h"
#include "linux/Lock.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;
using Brotocol::BrotocolVersion;
using Brotocol::BrotoMessage;

const char* const InterHubraPeer::s_Password = "QuillFernWabbit";
const char* const InterHubraPeer::s_NetworkThreadName = "InterHubraPeer";

// Never destroyed: peers come and go at any moment of the process's end.
KalvoSDK::Mutex InterHubraPeer::s_RegisteredPeersMutex;
std::vector<InterHubraPeer*>& InterHubraPeer::s_RegisteredPeers = *new std::vector<InterHubraPeer*>();
// Shared by the whole process, because a call refused for want of a net device may have no peer
// whose own limiter could take the line.
Transport::PeerLogLimiter& InterHubraPeer::s_EntryLog = *new Transport::PeerLogLimiter(
    Transport::SourceBudget::Limits{1, 2, std::chrono::milliseconds(1000), 256});

InterHubraPeerOptions::InterHubraPeerOptions()
    : acknowledgementTimeoutSeconds(InterHubraPeer::s_AcknowledgementTimeout),
      responseTimeoutSeconds(InterHubraPeer::s_ResponseTimeout),
      stillWorkingIntervalSeconds(InterHubraPeer::s_StillWorkingInterval),
      pairingTimeLimitSeconds(InterHubraPeer::s_PairingTimeLimit),
      calibrationTimeLimitSeconds(InterHubraPeer::s_CalibrationTimeLimit),
      firmwareUpdateTimeLimitSeconds(InterHubraPeer::s_FirmwareUpdateTimeLimit),
      recordingTimeLimitSeconds(InterHubraPeer::s_RecordingTimeLimit),
      connectTimeoutSeconds(InterHubraPeer::s_ConnectTimeout),
      maxCallsPerSecondPerClient(InterHubraPeer::s_MaxCallsPerSecondPerClient),
      netDeviceRecordingLimitBytes(RecordingBudget::s_DefaultMaxBytes),
      clientRecordingLimitBytes(RecordingBudget::s_DefaultMaxBytes)
{
    transport.port = InterHubraPeer::s_IHSPort;
    transport.discoveryPort = InterHubraPeer::s_IHSPort;
    transport.password = InterHubraPeer::s_Password;
    transport.connectionTimeoutMs = InterHubraPeer::s_DefaultTimeout;
}

// The switch has no default, so a value outside the listed kinds falls through to the last return
// and gets the recording limit.
double InterHubraPeerOptions::RequestTimeLimitSeconds(RequestKind kind) const
{
    switch (kind)
    {
    case RequestKind::Pairing:
        return pairingTimeLimitSeconds;
    case RequestKind::Calibration:
        return calibrationTimeLimitSeconds;
    case RequestKind::FirmwareUpdate:
        return firmwareUpdateTimeLimitSeconds;
    case RequestKind::Recording:
        return recordingTimeLimitSeconds;
    }
    return recordingTimeLimitSeconds;
}

// Gives the setting's name, which differs from the field's: pairingTimeLimitSeconds is set by
// "pairingRequestTimeLimitSeconds". Recording has a limit but no setting, so callers must expect
// nullptr.
const char* InterHubraPeerOptions::RequestTimeLimitSetting(RequestKind kind)
{
    switch (kind)
    {
    case RequestKind::Pairing:
        return "pairingRequestTimeLimitSeconds";
    case RequestKind::Calibration:
        return "calibrationRequestTimeLimitSeconds";
    case RequestKind::FirmwareUpdate:
        return "firmwareUpdateRequestTimeLimitSeconds";
    case RequestKind::Recording:
        return nullptr;
    }
    return nullptr;
}

// The transport is built from m_Options.transport and m_PeerLog, so both must be initialised
// before it. Members are initialised in the order the class declares them, not in the order of
// this list; keep the declarations in step.
InterHubraPeer::InterHubraPeer(const BrotocolVersion& own, InterHubraPeerOptions options)
    : m_Options(std::move(options)),
      m_PeerLog(std::make_shared<Transport::PeerLogLimiter>()),
      m_TransportPeer(std::make_unique<Transport::TransportPeer>(m_Options.transport, m_PeerLog)),
      m_RPCPlugin(std::make_unique<Transport::NamedCalls>(m_PeerLog)),
      m_OwnVersion(own),
      m_CommandQueue(std::make_unique<CommandQueue>("InterHubra peer"))
{
    m_TransportPeer->AttachPlugin(m_RPCPlugin.get());
    // A failed wake-up is only logged here, since the peer can exist without it;
    // StartNetworkThread is what refuses to run without one.
    if (!m_Wake.IsValid())
    {
        Log::Error("InterHubraPeer", "The network thread's wake-up cannot be made: {}", std::strerror(errno));
    }
    // Registered last, so that a search from another thread finds this base with its transport
    // already in place.
    RegisterPeer();
}

// After a Stop the transport and the plugin are gone already, and the steps below find nothing
// left to do for them. For a peer that never ran, the plugin is detached while both objects still
// live, and only then are they destroyed.
InterHubraPeer::~InterHubraPeer()
{
    if (IsRunning())
    {
        // The derived part is gone already: only the base's Stop can run.
        InterHubraPeer::Stop();
    }
    UnregisterPeer();
    // Finishes every command still queued with Aborted.
    m_CommandQueue.reset();
    m_MessageCallbacks.clear();
    m_NetworkThread.reset();
    // A peer that never ran still holds its transport.
    if (m_TransportPeer)
    {
        m_TransportPeer->DetachPlugin(m_RPCPlugin.get());
    }
    m_TransportPeer.reset();
    m_RPCPlugin.reset();
}

// Returns false when the peer is not running, so a second call does nothing. The order matters:
// the thread is joined before the queue, transport and plugin it uses are taken down.
bool InterHubraPeer::Stop()
{
    if (!IsRunning())
    {
        return false;
    }
    Log::Info("Stop", "Stopping Peer");
    // Cleared before the wake-up: the thread tests the flag after each pass, and if it were woken
    // first it could see the old value and go back to sleep for its whole idle time.
    m_Running.store(false, std::memory_order_release);
    WakeNetworkThread();
    if (m_NetworkThread && m_NetworkThread->joinable())
    {
        m_NetworkThread->join();
    }
    m_NetworkThread.reset();
    m_NetworkThreadID.store(std::thread::id());

    // Nobody runs the queue any more: callers still waiting see Aborted.
    m_CommandQueue->Close();

    // Out of the registry's sight first, so no search reaches a transport
    // that is going away.
    std::unique_ptr<Transport::TransportPeer> transport;
    {
        // The registry's mutex also guards m_TransportPeer against searches and GetGuid. Only the
        // pointer is moved under it; the slower shutdown below runs without the lock, so other
        // peers are not held up.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_RegisteredPeersMutex);
        transport = std::move(m_TransportPeer);
    }
    if (transport)
    {
        // The notifier calls back into this peer, so it is removed before the transport shuts
        // down.
        transport->SetReceiveNotifier(nullptr);
        transport->Shutdown(100, 0, Transport::PacketPriority::Low);
        transport->DetachPlugin(m_RPCPlugin.get());
        transport.reset();
    }
    m_RPCPlugin.reset();
    Log::Info("Stop", "Stopped Peer");
    return true;
}

// The base sends nothing and reports false. InterpretRPCData ignores the result, so a missing
// acknowledgement does not turn an accepted call into a refused one.
bool InterHubraPeer::SendBrotoAcknowledgement(uint32_t, const Transport::PeerGuid&)
{
    return false;
}

// Takes the registry's mutex because Stop moves the transport away under it. Once that has
// happened, the result is the unassigned guid.
Transport::PeerGuid InterHubraPeer::GetGuid() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_RegisteredPeersMutex);
    return m_TransportPeer ? m_TransportPeer->GetMyGUID() : Transport::kUnassignedPeerGuid;
}

// The plugin is gone after Stop, so this and the two registrations below return false from then
// on.
bool InterHubraPeer::RegisterRPCFunction(const std::string& name, RPCFunction entry)
{
    return m_RPCPlugin && m_RPCPlugin->RegisterFunction(name, entry);
}

bool InterHubraPeer::RegisterRPCSignal(const std::string& name, RPCFunction entry, int callPriority)
{
    return m_RPCPlugin && m_RPCPlugin->RegisterSlot(name, entry, callPriority);
}

bool InterHubraPeer::RegisterBlockingRPCFunction(const std::string& name, BlockingRPCFunction entry)
{
    return m_RPCPlugin && m_RPCPlugin->RegisterBlockingFunction(name, entry);
}

// Refused while running, because DeliverBrotoMessage looks the map up without a lock. A second
// callback for the same type replaces the first. The callback's result decides ownership: true
// leaves the message with the caller, false means the callback has taken it over.
bool InterHubraPeer::RegisterOnBrotoMessageCallback(Brotocol::BrotoMessageType type, MessageCallback callback)
{
    if (IsRunning() || !callback)
    {
        Log::Error("RegisterOnBrotoMessageCallback",
                   "A message callback (type {}) is registered before the peer starts, and not empty",
                   static_cast<unsigned>(type));
        return false;
    }
    m_MessageCallbacks[type] = std::move(callback);
    return true;
}

bool InterHubraPeer::HasBrotoMessageCallback(Brotocol::BrotoMessageType type) const
{
    return m_MessageCallbacks.count(type) != 0;
}

// Same rule as for message callbacks: ProcessCommands uses the factories without a lock, so they
// may not change while the network thread runs.
bool InterHubraPeer::RegisterCommandFactory(uint32_t commandTypeID, RoutineFactory factory)
{
    if (IsRunning() || !factory)
    {
        Log::Error("RegisterCommandFactory",
                   "A routine factory (command type {}) is registered before the peer starts, and not empty",
                   commandTypeID);
        return false;
    }
    m_RoutineFactories.Add(commandTypeID, std::move(factory));
    return true;
}

bool InterHubraPeer::EnqueueCommand(std::shared_ptr<ICommand> command)
{
    // Queued before the wake-up, so that the pass the wake-up causes finds the command. In the
    // other order the thread could look, find nothing and sleep again.
    const bool queued = m_CommandQueue->Enqueue(std::move(command));
    WakeNetworkThread();
    return queued;
}

void InterHubraPeer::AbortCommands()
{
    m_CommandQueue->AbortAllCommands();
    // The routines of the aborted commands are dropped at its next pass.
    WakeNetworkThread();
}

// Returns true only when the command is queued and the caller may wait for it. A command refused
// because of the calling thread is finished as Failed at once, since waiting there could block for
// good. A null command skips the place check and is left to the queue.
bool InterHubraPeer::EnqueueToWaitFor(const std::shared_ptr<ICommand>& command)
{
    using KalvoSDK::PlatformSpecific::WaitPlace;
    // The library's rule for waiting requests: the network thread is no
    // service's, so no request waits for it on a thread the library started
    // that is no service's (its own among them), nor where nothing may wait.
    WaitPlace place = command ? KalvoSDK::PlatformSpecific::WhereIsThisWait(KalvoSDK::PlatformSpecific::ServiceThread::None)
                              : WaitPlace::Free;
    if (place != WaitPlace::Free)
    {
        // The rule was asked about no particular service thread, so it cannot tell the network
        // thread from other library threads. This changes only the reason written to the log; the
        // command is refused either way.
        if (place == WaitPlace::OnAThreadItWaitsFor && IsNetworkThread())
        {
            place = WaitPlace::OnTheAwaitedThread;
        }
        WriteWaitRefusal(*command, KalvoSDK::PlatformSpecific::DescribeWaitPlace(place));
        command->Finish(CommandResult::Failed);
        return false;
    }
    // Queued here rather than by the queue's own wait, so that the network
    // thread is woken after the command is in.
    return EnqueueCommand(command);
}

void InterHubraPeer::WriteWaitRefusal(const ICommand& command, const char* where) noexcept
{
    try
    {
        // Through the limiter of the rule's refusal lines, as the command
        // queues' own.
        KalvoSDK::PlatformSpecific::WriteRefusalLine(
            "EnqueueAndWaitForCommand",
            fmt::format("Command '{}' cannot wait for the network thread: it was asked {}.", command.GetTypeName(),
                        where));
    }
    catch (...)
    {
        // No memory for the line: the command fails all the same.
    }
}

CommandResult InterHubraPeer::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    // On refusal the command's own result is returned, which is Failed when the waiting rule
    // turned it down. A null command has no result to ask for and gives Failed directly.
    if (!EnqueueToWaitFor(command))
    {
        return command != nullptr ? command->GetResult() : CommandResult::Failed;
    }
    command->WaitForFinish();
    return command->GetResult();
}

CommandResult InterHubraPeer::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, float seconds)
{
    if (!EnqueueToWaitFor(command))
    {
        return command != nullptr ? command->GetResult() : CommandResult::Failed;
    }
    // A timeout does not take the command out of the queue: it may still run later, and the result
    // returned is just its state at this moment.
    command->WaitForFinishOrTimeout(static_cast<double>(seconds));
    return command->GetResult();
}

// Passes this peer to the factories, and those of the net device cast it to InterHubraNetDevice
// without a check. A factory must therefore be registered on a peer of the type it casts to.
void InterHubraPeer::ProcessCommands()
{
    m_RoutineFactories.Process(*m_CommandQueue, this, [](const ICommand& command) {
        Log::Warn("InterHubra Service", "Peer could not process command '{}'!", command.GetTypeName());
    });
}

void InterHubraPeer::SleepFor(double seconds)
{
    const long long ms = static_cast<long long>(seconds * 1000.0);
    if (ms <= 0)
    {
        return;
    }
    timespec request{};
    request.tv_sec = static_cast<time_t>(ms / 1000);
    request.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0)
    {
        if (errno != EINTR)
        {
            return;
        }
        request = remaining;
    }
}

void InterHubraPeer::WakeNetworkThread()
{
    m_Wake.Wake();
}

// Sleeps until a wake-up, transport work or the time limit. While commands are queued the limit is
// at most s_CommandPollSeconds, because a running routine may be waiting for something that wakes
// nobody, such as an inner command being finished.
void InterHubraPeer::WaitForNetworkWork(double idleSeconds)
{
    const double seconds = m_CommandQueue->HasCommands() ? std::min(idleSeconds, s_CommandPollSeconds) : idleSeconds;
    // Rounded up, so that a short wait does not become zero and spin: 0.0004 s gives 1 ms.
    // Negative times count as 0.
    const int milliseconds = static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000.0));
    // A wake-up given already (Stop's too) leaves the descriptor readable, so
    // the sleep ends at once.
    Transport::TransportPeer* transport = GetTransportPeer();
    const int wakeFd = m_Wake.Descriptor();
    // When there is no transport, or it does not do the waiting itself, the wake-up descriptor
    // alone is polled. With an invalid descriptor the count is 0, and poll is a plain sleep.
    if (transport == nullptr || !transport->Service(milliseconds, wakeFd))
    {
        pollfd descriptor{wakeFd, POLLIN, 0};
        poll(&descriptor, wakeFd >= 0 ? 1 : 0, milliseconds);
    }
    // Taken only after the sleep. A command is queued before its wake-up is given, so clearing the
    // wake-up here loses nothing: the next pass looks at the queue anyway.
    m_Wake.Take();
}

// Hands at most maxPackets packets and named calls together to their handlers, so that a busy
// connection cannot keep the thread from its other work. The result counts the packets only.
size_t InterHubraPeer::ReceivePackets(size_t maxPackets, const std::function<void(Transport::Packet&)>& handler)
{
    Transport::TransportPeer* transport = GetTransportPeer();
    if (transport == nullptr)
    {
        return 0;
    }
    // Packets and named calls (run inside Receive) share the bound.
    size_t budget = maxPackets;
    size_t taken = 0;
    while (budget > 0)
    {
        size_t calls = budget;
        // Receive lowers calls by the named calls it ran. With a bound of 10, three calls and then
        // a packet leave 7, and 6 once the packet is counted. No packet with budget left means the
        // input is empty; no packet with budget 0 means the bound was reached.
        std::unique_ptr<Transport::Packet> packet = transport->Receive(calls);
        budget = calls;
        if (!packet)
        {
            if (budget > 0)
            {
                return taken; // nothing more waits
            }
            break;
        }
        --budget;
        ++taken;
        handler(*packet);
    }
    // More may wait: the next pass comes at once.
    WakeNetworkThread();
    return taken;
}

uint8_t InterHubraPeer::GetPacketIdentifier(const Transport::Packet* packet)
{
    if (packet == nullptr)
    {
        return Brotocol::s_NoPacketIdentifier;
    }
    return Brotocol::GetPacketIdentifier(packet->Data(), packet->Length());
}

// Asks each registered peer's transport whether it knows the guid. Stopped peers have no transport
// and are passed over; an unassigned guid matches nobody.
InterHubraPeer* InterHubraPeer::FindPeerWithConnection(const Transport::PeerGuid& guid)
{
    if (guid.IsUnassigned())
    {
        return nullptr;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_RegisteredPeersMutex);
    for (InterHubraPeer* peer : s_RegisteredPeers)
    {
        if (peer->m_TransportPeer && !peer->m_TransportPeer->GetSystemAddressFromGuid(guid).IsUnassigned())
        {
            return peer;
        }
    }
    return nullptr;
}

// Returns a peer only if it is a net device with a version negotiated for this client, and version
// may be used only then. The entry line is written for whichever peer holds the connection, before
// its type is checked, so a call refused afterwards can still leave that line.
InterHubraPeer* InterHubraPeer::FindNetDeviceFor(const Transport::Packet* packet, BrotocolVersion& version,
                                                 const char* tag, const char* entryName)
{
    if (packet == nullptr)
    {
        return nullptr;
    }
    InterHubraPeer* peer = FindPeerWithConnection(packet->guid);
    if (peer != nullptr && entryName != nullptr)
    {
        peer->PeerLog().Info(packet->guid.g, static_cast<uint32_t>(PeerLogKind::CallEntry), entryName, "{}",
                             entryName);
    }
    if (peer == nullptr || peer->GetType() != s_TypeNetDevice)
    {
        s_EntryLog.Warn(packet->guid.g, static_cast<uint32_t>(PeerLogKind::RefusedCall), tag,
                        "Refused a remote call from {}: no net device holds its connection",
                        packet->systemAddress.ToString());
        return nullptr;
    }
    if (!peer->GetNegotiatedVersion(version, packet->guid))
    {
        peer->PeerLog().Warn(packet->guid.g, static_cast<uint32_t>(PeerLogKind::NotNegotiated), tag,
                             "Refused a remote call from {}: no protocol version negotiated yet",
                             packet->systemAddress.ToString());
        return nullptr;
    }
    return peer;
}

// On return, peer and message are either both set or both null, so callers need to test only the
// peer. The version has to be found first because the message is read according to it.
InterHubraPeer::CallRead InterHubraPeer::ReadCall(const CallEntry& entry, Transport::BitStream* data,
                                                  Transport::Packet* packet, bool handlerGiven,
                                                  const char* entryName)
{
    CallRead read;
    read.peer = data != nullptr && handlerGiven ? FindNetDeviceFor(packet, read.version, entry.tag, entryName)
                                                : nullptr;
    if (read.peer == nullptr)
    {
        return read;
    }
    read.message = BrotoMessage::Read(*data, read.version);
    // Where a call id is needed, 0 counts as none: the acknowledgement is sent under that id, so
    // the client could not match it to its call.
    if (!read.message || (entry.needsCallId && read.message->GetRPCCallID() == 0))
    {
        read.peer->PeerLog().Warn(packet->guid.g, static_cast<uint32_t>(PeerLogKind::UnreadableCall), entry.tag,
                                  "Refused {} from {}{}", entry.what, packet->systemAddress.ToString(),
                                  entry.why);
        read.peer = nullptr;
        read.message.reset();
    }
    return read;
}

bool InterHubraPeer::InterpretRPCData(Transport::BitStream* data, Transport::Packet* packet, RPCHandler handler,
                                      const char* entryName)
{
    static constexpr CallEntry s_Entry{"InterpretRPCData", "a remote call", ": unreadable, or without a call id",
                                       true};
    CallRead read = ReadCall(s_Entry, data, packet, handler != nullptr, entryName);
    InterHubraPeer* const peer = read.peer;
    if (peer == nullptr)
    {
        return false;
    }
    const std::unique_ptr<BrotoMessage>& message = read.message;
    const uint32_t callID = message->GetRPCCallID();
    // The handler gets a borrowed pointer: the message is freed when this function returns, so
    // anything needed later must be copied. The acknowledgement follows only if the handler
    // accepts the call.
    const bool accepted = handler(message.get(), Context(peer, packet));
    if (accepted)
    {
        peer->SendBrotoAcknowledgement(callID, packet->guid);
    }
    return accepted;
}

// Signals get no acknowledgement, hence no call id is asked of them, and the handler has no result
// to report.
bool InterHubraPeer::InterpretSignalRPCData(Transport::BitStream* data, Transport::Packet* packet,
                                            SignalRPCHandler handler, const char* entryName)
{
    static constexpr CallEntry s_Entry{"InterpretSignalRPCData", "an unreadable signal", "", false};
    CallRead read = ReadCall(s_Entry, data, packet, handler != nullptr, entryName);
    if (read.peer == nullptr)
    {
        return false;
    }
    handler(read.message.get(), Context(read.peer, packet));
    return true;
}

bool InterHubraPeer::InterpretBlockingRPCData(Transport::BitStream* data, Transport::BitStream* reply,
                                              Transport::Packet* packet, BlockingRPCHandler handler)
{
    static constexpr CallEntry s_Entry{"InterpretBlockingRPCData", "an unreadable blocking call", "", false};
    CallRead read = ReadCall(s_Entry, data, packet, handler != nullptr);
    InterHubraPeer* const peer = read.peer;
    if (peer == nullptr)
    {
        return false;
    }
    const BrotocolVersion& version = read.version;
    std::unique_ptr<BrotoMessage>& message = read.message;
    BrotoMessage* answerSlot = nullptr;
    // The handler puts its answer in the slot, and the unique_ptr below takes ownership, so the
    // answer must come from new. The request is freed before the answer is written.
    handler(message.get(), &answerSlot, Context(peer, packet));
    message.reset();
    std::unique_ptr<BrotoMessage> answer(answerSlot);
    // A caller that wants no reply succeeds even without an answer, and one given is discarded.
    // Otherwise a missing answer, or one that cannot be written at the client's version, fails the
    // call.
    if (reply != nullptr)
    {
        if (!answer)
        {
            peer->PeerLog().Warn(packet->guid.g, static_cast<uint32_t>(PeerLogKind::RequestOutcome),
                                 "InterpretBlockingRPCData", "Expected return message!");
            return false;
        }
        if (!answer->Write(*reply, version))
        {
            peer->PeerLog().Error(packet->guid.g, static_cast<uint32_t>(PeerLogKind::RequestOutcome),
                                  "InterpretBlockingRPCData",
                                  "The answer (type {}) cannot be written at the negotiated version",
                                  static_cast<unsigned>(answer->GetType()));
            return false;
        }
    }
    return true;
}

size_t InterHubraPeer::GetRegisteredPeerCount()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_RegisteredPeersMutex);
    return s_RegisteredPeers.size();
}

// Calls loop again and again until Stop clears the running flag. Each pass must come to an end by
// itself, because Stop joins the thread and waits for the pass in progress.
bool InterHubraPeer::StartNetworkThread(std::function<void()> loop)
{
    if (IsRunning() || !loop || !m_TransportPeer)
    {
        return false;
    }
    // Destroying a std::thread that is still joinable ends the process, so an old one is joined
    // before it is dropped.
    if (m_NetworkThread && m_NetworkThread->joinable())
    {
        m_NetworkThread->join();
    }
    m_NetworkThread.reset();
    if (!m_Wake.IsValid())
    {
        Log::Error("Start", "The network thread cannot be started without its wake-up");
        return false;
    }
    // Set before the thread exists: its first act is to test the flag, and it would end at once if
    // it ran ahead of this store.
    m_Running.store(true, std::memory_order_release);
    // Packets waiting for Receive wake the network thread, unless it services
    // the transport itself.
    if (m_TransportPeer->GetServicing() == Transport::TransportPeer::Servicing::OwnThread)
    {
        m_TransportPeer->SetReceiveNotifier([this] { WakeNetworkThread(); });
    }
    std::string reason;
    std::unique_ptr<std::thread> thread(new (std::nothrow) std::thread);
    if (thread == nullptr)
    {
        reason = "no memory";
    }
    if (thread == nullptr || !KalvoSDK::PlatformSpecific::StartThread(
                                 *thread, s_NetworkThreadName, KalvoSDK::PlatformSpecific::ThreadRole::EndsTheProcessOnExit,
                                 [this, loop = std::move(loop)] {
                                     // Stored by the thread itself, so that IsNetworkThread
                                     // already answers correctly in the first pass of the loop.
                                     m_NetworkThreadID.store(std::this_thread::get_id());
                                     while (IsRunning())
                                     {
                                         loop();
                                     }
                                 },
                                 reason))
    {
        // Undoes the notifier and the flag, so that a failed start leaves the peer stopped but
        // still holding its transport, and it can be started again.
        m_TransportPeer->SetReceiveNotifier(nullptr);
        m_Running.store(false, std::memory_order_release);
        Log::Error("Start", "The network thread could not be started: {}", reason);
        return false;
    }
    m_NetworkThread = std::move(thread);
    return true;
}

// After Stop the stored id is the default one, which belongs to no running thread, so the answer
// is false everywhere.
bool InterHubraPeer::IsNetworkThread() const
{
    return m_NetworkThreadID.load() == std::this_thread::get_id();
}

// Returns true once a callback has been given the message, whichever side ends up owning it. False
// means the packet could not be read or nobody registered for its type.
bool InterHubraPeer::DeliverBrotoMessage(Transport::Packet& packet, const BrotocolVersion& version)
{
    std::unique_ptr<BrotoMessage> message;
    {
        Brotocol::BrotoReadNotes notes;
        message = BrotoMessage::ReadPacket(packet.Data(), packet.Length(), version);
        // Done before the null check, so that notes are logged even for a packet that gave no
        // message.
        LogReadNotes(notes, packet);
    }
    if (!message)
    {
        return false;
    }
    const auto callback = m_MessageCallbacks.find(message->GetType());
    if (callback == m_MessageCallbacks.end())
    {
        return false;
    }
    BrotoMessage* raw = message.get();
    if (!callback->second(raw, Context(this, &packet)))
    {
        // The callback has taken the message over.
        message.release();
    }
    return true;
}

// Writes one line per packet, however many such times the notes counted.
void InterHubraPeer::LogReadNotes(const Brotocol::BrotoReadNotes& notes, const Transport::Packet& packet)
{
    if (notes.GetTimecodeGloveTimes() > 0)
    {
        PeerLog().Error(packet.guid.g, static_cast<uint32_t>(PeerLogKind::TimecodeGloveTime),
                        Brotocol::BrotoReadNotes::s_TimecodeTag, "{}", Brotocol::BrotoReadNotes::s_TimecodeText);
    }
}

void InterHubraPeer::RegisterPeer()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_RegisteredPeersMutex);
    // A peer is entered only once, so a repeated registration neither skews GetRegisteredPeerCount
    // nor makes a search ask the same peer twice.
    if (std::find(s_RegisteredPeers.begin(), s_RegisteredPeers.end(), this) == s_RegisteredPeers.end())
    {
        s_RegisteredPeers.push_back(this);
    }
}

void InterHubraPeer::UnregisterPeer()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_RegisteredPeersMutex);
    s_RegisteredPeers.erase(std::remove(s_RegisteredPeers.begin(), s_RegisteredPeers.end(), this),
                            s_RegisteredPeers.end());
}
} // namespace InterHubra
} // namespace HubraLite
