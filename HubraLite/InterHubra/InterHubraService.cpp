/*
 * Runs one end of host-to-host glove streaming on a ticking service thread, either as a net device
 * that sends frames or as a client that receives them. Other threads leave commands, cloned gloves
 * and landscapes or a search flag behind and wake the service, and Update takes them up on its
 * next tick. RouteCommand passes each command by its target to a connection, to the local net
 * device or to a broroutine run here. Calls from remote clients take another way: the RPC_
 * functions turn them into commands queued on the peer that received them, not on the service's
 * own queue. The mode flag decides which half of Update runs, and SetIsNetDevice changes it
 * between two sets of peers.
 */
#include "HubraLite/InterHubra/InterHubraService.h"

#include <algorithm>
#include <utility>

#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Coordinator/ICoordinatorInputs.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraNetDevice.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/PlatformSpecific.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;
namespace IHCommand = Command;
using Brotocol::BrotoMessage;
using Brotocol::BrotoMessageType;
using StepResult = YieldInstruction::StepResult;

// Switches the mode in one step: the peers of the old mode are stopped and
// those of the new one made at once. Runs on the service thread.
class InterHubraService::SetIsNetDevice final : public YieldInstruction
{
public:
    // Stored in m_Factories and called by RouteCommand the first time it meets the command. A null
    // result makes RouteCommand fail the command with "command not found."; otherwise the new
    // object goes on to StartBroroutine.
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, InterHubraService* service)
    {
        // The type ID check is what makes the static cast below valid.
        if (command == nullptr || !command->IsTypeID(IHCommand::SetIsNetDevice::StaticTypeID()))
        {
            return nullptr;
        }
        return new SetIsNetDevice(std::static_pointer_cast<IHCommand::SetIsNetDevice>(command), service);
    }

private:
    SetIsNetDevice(std::shared_ptr<IHCommand::SetIsNetDevice> command, InterHubraService* service)
        : m_Command(std::move(command)), m_Service(service)
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

    StepResult Function()
    {
        const bool isNetDevice = m_Command->GetIsNetDevice();
        // Asking for the mode already in force counts as Failed and leaves the peers alone: a net
        // device asked to become one again keeps its clients connected.
        if (isNetDevice == m_Service->GetIsNetDevice())
        {
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        // The flag changes first, so on leaving net-device mode CloneAndAddGloveData and
        // CloneAndAddLandscapeData turn new data away while the peers stop. The old peers must be
        // gone before the new ones are made, since StopAllPeers would stop those too.
        m_Service->m_IsNetDevice.store(isNetDevice);
        m_Service->StopAllPeers();
        if (isNetDevice)
        {
            m_Service->RefreshNetDevices();
        }
        else
        {
            m_Service->m_Search->RefreshConnectors(0.0, true);
        }
        // The lists shown to the application follow the mode at once: only
        // the client tick refreshes them, so a net device would otherwise
        // keep showing the connections it just dropped.
        m_Service->RefreshData(0.0, true);
        // Finished last, so whoever sees the result finds the flag, the peers and the lists
        // already switched. Succeeded does not mean the port is open: when the net device cannot
        // start, RefreshNetDevices sets up a retry and the command still succeeds.
        // IsListeningAsNetDevice tells the two apart.
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    std::shared_ptr<IHCommand::SetIsNetDevice> m_Command;
    InterHubraService* m_Service;
};

namespace
{
// Queues a request on the net device that received it, which caps what one
// client may have waiting.
bool QueueOnNetDevice(const Context& context, std::shared_ptr<ICommand> command)
{
    // A net device is also given the sender's guid, so the request can be counted against that
    // client. Any other peer type takes the command through its ordinary queue.
    if (auto* netDevice = dynamic_cast<InterHubraNetDevice*>(context.GetPeer()))
    {
        return netDevice->EnqueueClientRequest(context.GetPacket()->guid, std::move(command));
    }
    return context.GetPeer()->EnqueueCommand(std::move(command));
}

// The remote calls of a net device. Each entry logs its name, lets the peer
// read the argument with the caller's version, and the body turns it into
// the server form of its command, queued on the receiving net device.
template <typename ServerCommand, typename Argument>
bool QueueRequest(BrotoMessage* message, const Context& context)
{
    // The type tag has to match before the cast to Argument below. A null message or one of
    // another type queues nothing and gives false.
    if (message == nullptr || message->GetType() != Argument::s_Type)
    {
        return false;
    }
    auto command = std::make_shared<ServerCommand>(context.GetPacket()->guid, static_cast<const Argument&>(*message));
    return QueueOnNetDevice(context, std::move(command));
}

// The recording calls also carry the time they arrived, and need a service.
template <typename ServerCommand>
bool QueueRecordingRequest(BrotoMessage* message, const Context& context)
{
    if (message == nullptr || message->GetType() != BrotoMessageType::RPCVoid ||
        context.GetPeer()->GetService() == nullptr)
    {
        return false;
    }
    // The time is taken here, on arrival, so a wait in the net device's queue does not shift it.
    auto command = std::make_shared<ServerCommand>(context.GetPacket()->guid,
                                                   static_cast<const Brotocol::RPCVoid&>(*message),
                                                   Definitions::Timestamp::DateTimeUTCNow());
    return QueueOnNetDevice(context, std::move(command));
}

// Returns nothing because haptics is a signal, which has no answer: a message of the wrong type is
// dropped silently, and the client does not learn whether the command was queued.
void QueueHaptics(BrotoMessage* message, const Context& context)
{
    if (message == nullptr || message->GetType() != BrotoMessageType::SetGloveHaptics)
    {
        return;
    }
    const auto& haptics = static_cast<const Brotocol::SetGloveHaptics&>(*message);
    QueueOnNetDevice(context, std::make_shared<IHCommand::SetHaptics>(haptics.m_GloveID, haptics.m_Powers));
}

// Makes a free function with the signature RemoteCall::entry needs, since the transport is given a
// plain function and the body has to be bound by name. A Body whose template arguments hold a
// comma must stand in parentheses, or the preprocessor would split it into a third macro argument.
#define KALVO_INTERHUBRA_RPC_ENTRY(Name, Body)                                                                     \
    void RPC_##Name(Transport::BitStream* data, Transport::Packet* packet)                                          \
    {                                                                                                              \
        InterHubraPeer::InterpretRPCData(data, packet, Body, "RPC_" #Name);                                        \
    }

KALVO_INTERHUBRA_RPC_ENTRY(StartInterHubraRecording, &QueueRecordingRequest<IHCommand::StartInterHubraRecording>)
KALVO_INTERHUBRA_RPC_ENTRY(StopInterHubraRecording, &QueueRecordingRequest<IHCommand::StopInterHubraRecording>)
KALVO_INTERHUBRA_RPC_ENTRY(GetInterHubraRecordedFrame,
                           (&QueueRequest<IHCommand::GetInterHubraRecordingFrame, Brotocol::GetInterHubraRecordedFrame>))
KALVO_INTERHUBRA_RPC_ENTRY(PairGloveToDongle, (&QueueRequest<IHCommand::Pair, Brotocol::PairArgs>))
KALVO_INTERHUBRA_RPC_ENTRY(UnpairGlove, (&QueueRequest<IHCommand::Unpair, Brotocol::RPCUInt>))
KALVO_INTERHUBRA_RPC_ENTRY(FirmwareUpdate, (&QueueRequest<IHCommand::FirmwareUpdate, Brotocol::FirmwareUpdateArgs>))
KALVO_INTERHUBRA_RPC_ENTRY(GloveCalibrationStart,
                           (&QueueRequest<IHCommand::GloveCalibrationStart, Brotocol::GloveCalibrationArgs>))
KALVO_INTERHUBRA_RPC_ENTRY(GloveCalibrationStop,
                           (&QueueRequest<IHCommand::GloveCalibrationStop, Brotocol::GloveCalibrationArgs>))
KALVO_INTERHUBRA_RPC_ENTRY(GloveCalibrationFinish,
                           (&QueueRequest<IHCommand::GloveCalibrationFinish, Brotocol::GloveCalibrationArgs>))
KALVO_INTERHUBRA_RPC_ENTRY(GloveCalibrationGetNumberOfSteps,
                           (&QueueRequest<IHCommand::GloveCalibrationGetNumberOfSteps, Brotocol::GloveCalibrationArgs>))
KALVO_INTERHUBRA_RPC_ENTRY(GloveCalibrationGetStepData,
                           (&QueueRequest<IHCommand::GloveCalibrationGetStepData, Brotocol::GloveCalibrationStepArgs>))
KALVO_INTERHUBRA_RPC_ENTRY(GloveCalibrationStartStep,
                           (&QueueRequest<IHCommand::GloveCalibrationStartStep, Brotocol::GloveCalibrationStepArgs>))
#undef KALVO_INTERHUBRA_RPC_ENTRY

void RPC_SetGloveHaptics(Transport::BitStream* data, Transport::Packet* packet)
{
    // Goes through the signal form of the interpreter, which must agree with the true in this
    // call's row of NetDeviceRemoteCalls.
    InterHubraPeer::InterpretSignalRPCData(data, packet, &QueueHaptics, "RPC_SetGloveHaptics");
}
} // namespace

namespace
{
NetDeviceSearchOptions MakeSearchOptions(const InterHubraPeerOptions& peerOptions,
                                         std::function<std::vector<std::string>()> networkAdapters)
{
    NetDeviceSearchOptions options;
    options.peerOptions = peerOptions;
    options.networkAdapters = std::move(networkAdapters);
    return options;
}
} // namespace

// No peer starts here. The retry countdown begins at 0, so in net-device mode the first Update
// already finds it due and calls RefreshNetDevices. The peerOptions parameter is moved from in the
// initializer list, so the body must read m_PeerOptions instead.
InterHubraService::InterHubraService(bool isNetDevice, InterHubraPeerOptions peerOptions,
                                     std::function<std::vector<std::string>()> networkAdapters)
    : Service(s_Name), m_PeerOptions(std::move(peerOptions)),
      m_CommandQueue(std::make_unique<CommandQueue>(s_Name)), m_IsNetDevice(isNetDevice)
{
    m_Search = std::make_unique<NetDeviceSearch>(static_cast<INetDeviceSearchHost&>(*this),
                                                 MakeSearchOptions(m_PeerOptions, std::move(networkAdapters)));
    // Lets the search have the lists rebuilt when its own state changes. The callback captures
    // this, so the search must not outlive the service; the destructor resets it explicitly.
    m_Search->SetRefreshData([this](double deltaSeconds, bool force) { RefreshData(deltaSeconds, force); });
    m_CommandQueue->SetWakeTarget(this);
    AttachCommandQueue(*m_CommandQueue);
    m_Factories[IHCommand::SetIsNetDevice::StaticTypeID()] = &SetIsNetDevice::Create;
    RegisterClientModeFactories();
}

// The order matters. The thread ends first, while the overrides and members a tick uses still
// exist. The peers and the search go next, because the search can still reach m_CommandQueue
// through EnqueueServiceCommand. The queue is detached and loses its wake target before it is
// deleted.
InterHubraService::~InterHubraService()
{
    StopBeforeDestruction();
    StopAllPeers();
    ClearGloveDataQueue();
    ClearLandscapeDataQueue();
    m_Search.reset();
    DetachCommandQueue(*m_CommandQueue);
    m_CommandQueue->SetWakeTarget(nullptr);
    m_CommandQueue.reset();
}

void InterHubraService::StopPeers()
{
    for (auto& peer : m_Peers)
    {
        // A thread cannot join itself, so stopping the peer that runs on the calling thread would
        // never return.
        if (!peer->IsNetworkThread())
        {
            peer->Stop();
        }
    }
    if (m_Search != nullptr)
    {
        m_Search->StopPeers();
    }
}

bool InterHubraService::EnqueueCommand(std::shared_ptr<ICommand> command)
{
    return m_CommandQueue->Enqueue(std::move(command));
}

CommandResult InterHubraService::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    return m_CommandQueue->EnqueueAndWaitForCommand(command);
}

CommandResult InterHubraService::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, float seconds)
{
    return m_CommandQueue->EnqueueAndWaitForCommand(command, static_cast<double>(seconds));
}

// The search's way into the service's queue: commands it raises pass through RouteCommand like
// those of outside callers.
bool InterHubraService::EnqueueServiceCommand(std::shared_ptr<ICommand> command)
{
    return EnqueueCommand(std::move(command));
}

void InterHubraService::TriggerNetDeviceSearch()
{
    // Set before Wake, so the woken tick sees it. Several calls before that tick make one search,
    // because Update takes the flag with a single exchange.
    m_SearchTriggered.store(true);
    Wake();
}

std::vector<Definitions::PeerInfo> InterHubraService::GetAvailableNetDevices() const
{
    return m_Search->GetAvailableNetDevices();
}

Definitions::NetDevicesLandscape InterHubraService::GetNetDeviceLandscape() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_NetDeviceLandscapeMutex);
    // The copy is made while the lock is still held, so a caller cannot see a landscape that is
    // half replaced.
    return m_NetDeviceLandscape;
}

Definitions::Timestamp InterHubraService::GetInterHubraTimestamp()
{
    return Definitions::Timestamp::DateTimeUTCNow();
}

void InterHubraService::CloneAndAddGloveData(const Definitions::Glove* glove)
{
    // Without these checks the queue would fill in client mode or after a stop, when no tick sends
    // its contents.
    if (glove == nullptr || !IsRunning() || !GetIsNetDevice())
    {
        return;
    }
    // Cloned before the lock is taken, so the service thread is not held up by the copy. The queue
    // owns the clone, and the caller keeps its glove.
    std::unique_ptr<Definitions::Glove> copy(glove->Clone());
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveQueueMutex);
        m_GloveQueue.push_back(std::move(copy));
    }
    Wake();
}

void InterHubraService::CloneAndAddLandscapeData(const Definitions::GenericLandscape* landscape)
{
    // Landscapes of every type are queued here; NetDeviceUpdate picks the one it sends.
    if (landscape == nullptr || !IsRunning() || !GetIsNetDevice())
    {
        return;
    }
    std::unique_ptr<Definitions::GenericLandscape> copy(landscape->Clone());
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeQueueMutex);
        m_LandscapeQueue.push_back(std::move(copy));
    }
    Wake();
}

void InterHubraService::ClearGloveDataQueue()
{
    // Declared before the lock and so destroyed after it: the gloves are freed once the mutex is
    // released, and a thread adding one does not wait for that.
    std::vector<std::unique_ptr<Definitions::Glove>> dropped;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveQueueMutex);
    dropped.swap(m_GloveQueue);
}

void InterHubraService::ClearLandscapeDataQueue()
{
    // As with the gloves, the declaration order frees the landscapes outside the lock.
    std::vector<std::unique_ptr<Definitions::GenericLandscape>> dropped;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeQueueMutex);
    dropped.swap(m_LandscapeQueue);
}

void InterHubraService::OnInterHubraStreamMessage(uint32_t netID, const Brotocol::InterHubraStreamMessage& frame)
{
    // The hold lasts for the whole block, so the coordinator cannot be replaced and deleted
    // halfway through the gloves. With no coordinator set, the block is skipped and the other
    // receivers still get the frame.
    if (const auto coordinator = m_Coordinator.Take())
    {
        for (const auto& glove : frame.m_Gloves)
        {
            coordinator->CloneAndAddGloveData(glove.get());
        }
        if (frame.m_DeviceLandscape != nullptr)
        {
            coordinator->CloneAndAddLandscapeData(frame.m_DeviceLandscape.get());
        }
    }
    // Calibration gets the gloves only, not the device landscape.
    if (const auto calibration = m_CalibrationService.Take())
    {
        for (const auto& glove : frame.m_Gloves)
        {
            calibration->CloneAndAddGloveData(glove.get());
        }
    }
    // Called without a lock on the connection's network thread, so a slow callback delays that
    // connection, and with several connections it may run on several threads at once.
    if (m_StreamCallback)
    {
        m_StreamCallback(netID, &frame);
    }
}

InterHubraNetDevice* InterHubraService::GetNetDevice() const
{
    // Null also while the net device still waits for its port, as it is not in m_Peers then. The
    // type check makes the cast below valid.
    if (!GetIsNetDevice() || m_Peers.empty() || m_Peers.front()->GetType() != InterHubraPeer::s_TypeNetDevice)
    {
        return nullptr;
    }
    return static_cast<InterHubraNetDevice*>(m_Peers.front().get());
}

void InterHubraService::Update(double deltaSeconds)
{
    // Commands come first, so a mode switch among them already decides which branch the rest of
    // this tick takes.
    ProcessCommandQueue();
    // A search asked for is taken in either mode: in net-device mode it only
    // readies the client countdowns, so a later switch to client mode
    // searches at once.
    if (m_SearchTriggered.exchange(false))
    {
        m_Search->TriggerNetDeviceSearch();
    }
    // Without a listening net device nothing would drain the queues. Clearing them keeps them from
    // growing while the port is taken, keeps old gloves out of the first frame, and removes clones
    // added by a thread that had passed the mode check just before a switch to client mode.
    if (m_Peers.empty())
    {
        ClearGloveDataQueue();
        ClearLandscapeDataQueue();
    }
    if (GetIsNetDevice())
    {
        // After a failed start the countdown is 1.0. Ticks of 0.4 s bring it to 0.6, 0.2 and -0.2,
        // so the third one tries again. While a net device runs it goes on falling without effect.
        m_NetDeviceRetryCountdown -= deltaSeconds;
        if (m_Peers.empty() && m_NetDeviceRetryCountdown <= 0.0)
        {
            RefreshNetDevices();
        }
        // Looked up again because RefreshNetDevices may have just added it; a net device started
        // in this tick can send in this tick.
        if (GetNetDevice() != nullptr)
        {
            NetDeviceUpdate(deltaSeconds);
        }
        return;
    }
    ClientModeUpdate(deltaSeconds);
}

void InterHubraService::OnStop()
{
    // Aborts the requests but leaves the peers in place; StopAllPeers stops and deletes them. The
    // waiting net device is left out, since RouteCommand hands commands only to peers in m_Peers.
    for (auto& peer : m_Peers)
    {
        peer->AbortCommands();
    }
    m_Search->AbortPeerCommands();
}

double InterHubraService::GetSecondsUntilNextDuty() const
{
    // Zero asks for a tick at once. Checking the queue and the flag here covers work that came in
    // after Update had looked at them.
    if (m_CommandQueue->HasCommands() || m_SearchTriggered.load())
    {
        return 0.0;
    }
    if (GetIsNetDevice())
    {
        // Gloves and landscapes wake the service as they come.
        return m_Peers.empty() ? std::max(m_NetDeviceRetryCountdown, 0.0) : s_NoTimedDuty;
    }
    // With 0.12 s left the service sleeps 0.12 s, and an overdue countdown such as -0.03 becomes
    // 0. RefreshData acts only below zero, so a countdown of exactly 0 leads to one more tick
    // straight away.
    return std::max(static_cast<double>(m_RefreshDataCountdown), 0.0);
}

void InterHubraService::ProcessCommandQueue()
{
    // The loop walks a local list, so RouteCommand can take commands out of the queue's batch
    // meanwhile. A command not reported as handled stays in the batch and comes back on the next
    // tick.
    const CommandQueue::CommandList batch = m_CommandQueue->UpdateCurrentCommandBatch();
    for (const auto& command : batch)
    {
        RouteCommand(command);
    }
}

// Each path must end in HandledCurrentCommandBatchCommand, or the command would be routed again on
// the next tick. The one exception is a broroutine that is still running, which relies on exactly
// that.
void InterHubraService::RouteCommand(const std::shared_ptr<ICommand>& command)
{
    static constexpr const char* kTag = "ProcessCommandQueue";
    if (!command->IsTypeID(IHCommand::BaseInterHubraCommand::s_UniqueID))
    {
        Log::Error(kTag, "Commmand type ID {} is not supported in the inter hubra service!", command->GetTypeID());
        command->Finish(CommandResult::Failed);
        m_CommandQueue->HandledCurrentCommandBatchCommand(command);
        return;
    }
    // Valid only after the type check above. A command that fails that check gets no response
    // text, because SetMessageResponse belongs to this base type.
    auto& hostCommand = static_cast<IHCommand::BaseInterHubraCommand&>(*command);
    // The response is set before Finish, so a caller that sees the command finished can already
    // read the reason.
    const auto fail = [&](std::string response) {
        hostCommand.SetMessageResponse(std::move(response));
        command->Finish(CommandResult::Failed);
        m_CommandQueue->HandledCurrentCommandBatchCommand(command);
    };

    switch (static_cast<IHCommand::InterHubraCommandTarget>(hostCommand.GetCommandTarget()))
    {
    case IHCommand::InterHubraCommandTarget::RemoteNetDevice:
    {
        if (!IsValidClient())
        {
            fail("not a valid client.");
            return;
        }
        // The net id picks the connection: a command for id 7 with no such connection fails with
        // "no peer with netdevice id 7 found."
        InterHubraPeer* connection = FindConnection(hostCommand.GetNetID());
        if (connection == nullptr)
        {
            fail(fmt::format("no peer with netdevice id {} found.", hostCommand.GetNetID()));
            return;
        }
        connection->EnqueueCommand(command);
        // Handled here means only that this queue is done with the command. Its result is left to
        // the connection, which now holds it.
        m_CommandQueue->HandledCurrentCommandBatchCommand(command);
        return;
    }
    case IHCommand::InterHubraCommandTarget::LocalNetDevice:
        // IsValidServer also guarantees that m_Peers is not empty, which front() below needs.
        // While the net device waits for its port the command fails at once and is not kept for
        // later.
        if (!IsValidServer())
        {
            fail("not a valid server.");
            return;
        }
        m_Peers.front()->EnqueueCommand(command);
        m_CommandQueue->HandledCurrentCommandBatchCommand(command);
        return;
    case IHCommand::InterHubraCommandTarget::Service:
    {
        // One tick of the command's broroutine; a command whose type has no
        // factory (every service-level type has one) fails at once.
        bool running = false;
        // A command seen on an earlier tick already has its broroutine and goes on from where it
        // was; one seen for the first time gets it from its factory below.
        if (YieldInstruction* broroutine = m_CommandQueue->GetBroroutine(command.get()))
        {
            running = broroutine->MoveNext();
        }
        else
        {
            const auto factory = m_Factories.find(command->GetTypeID());
            YieldInstruction* created = factory != m_Factories.end() ? factory->second(command, this) : nullptr;
            // Null both when the type has no factory and when the factory refused the command.
            if (created == nullptr)
            {
                Log::Error(kTag, "Command '{}' has no handler in the inter hubra service!", command->GetTypeName());
                fail("command not found.");
                return;
            }
            running = m_CommandQueue->StartBroroutine(command, created);
        }
        if (!running)
        {
            // A broroutine may end without setting a result. The command still has to be finished,
            // or a caller waiting for it would go on waiting.
            if (!command->IsFinished())
            {
                FinishCommandWithoutResult(*command);
            }
            m_CommandQueue->HandledCurrentCommandBatchCommand(command);
        }
        return;
    }
    default:
        Log::Error(kTag, "Command '{}' does not have a valid command target!", command->GetTypeName());
        fail("command not found.");
        return;
    }
}

void InterHubraService::RefreshNetDevices()
{
    // A net device left from a failed try is used again, and a new one is made only after the last
    // was moved to m_Peers or dropped by StopAllPeers.
    if (m_WaitingNetDevice == nullptr)
    {
        const Brotocol::BrotocolVersion& own = Brotocol::s_CompiledVersion;
        const Brotocol::MatchmakingInfo info(own.GetMajor(), own.GetMinor(), own.GetPatch(),
                                             KalvoSDK::PlatformSpecific::GetHostName());
        m_WaitingNetDevice = std::make_unique<InterHubraNetDevice>(own, info, m_PeerOptions);
        // The service and the remote calls are set before Start, so the first client to connect
        // finds them in place. QueueRecordingRequest turns calls away while the peer has no
        // service.
        m_WaitingNetDevice->SetService(this);
        RegisterRPCCalls(m_WaitingNetDevice.get());
    }
    if (!m_WaitingNetDevice->Start())
    {
        // The same net device is tried again a little later (a port in use
        // stays so for a while); it logs a failure once per reason.
        m_NetDeviceRetryCountdown = s_NetDeviceRetrySeconds;
        return;
    }
    // Moved only once it listens, so a net device in m_Peers is one whose Start succeeded. The
    // move leaves m_WaitingNetDevice null.
    m_Peers.push_back(std::move(m_WaitingNetDevice));
    m_ListeningAsNetDevice.store(true);
}

void InterHubraService::NetDeviceUpdate(double)
{
    InterHubraNetDevice* netDevice = GetNetDevice();
    if (netDevice == nullptr)
    {
        return;
    }
    auto frame = std::make_unique<Brotocol::InterHubraStreamMessage>(0, Definitions::Timestamp::DateTimeUTCNow());
    std::unique_ptr<Definitions::GenericLandscape> kept;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeQueueMutex);
        // The newest device landscape wins. With device A, another type and device B queued, B is
        // kept, A is freed when B replaces it, and the other one goes with the clear.
        for (auto& landscape : m_LandscapeQueue)
        {
            if (landscape->GetType() == Definitions::GenericLandscapeType::Device)
            {
                kept = std::move(landscape);
            }
        }
        m_LandscapeQueue.clear();
    }
    if (kept != nullptr)
    {
        // Ownership passes from the base pointer to the frame's derived one; the type check in the
        // loop above makes the cast valid.
        frame->m_DeviceLandscape.reset(static_cast<Definitions::DeviceLandscape*>(kept.release()));
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveQueueMutex);
        frame->m_Gloves.reserve(m_GloveQueue.size());
        // Unlike landscapes, every queued glove is sent, in order of arrival: three gloves since
        // the last tick make one frame with three.
        for (auto& glove : m_GloveQueue)
        {
            frame->m_Gloves.push_back(std::move(glove));
        }
        m_GloveQueue.clear();
    }
    // A tick woken by a command or a search has nothing to stream, so no empty frame is sent or
    // recorded.
    if (frame->m_Gloves.empty() && frame->m_DeviceLandscape == nullptr)
    {
        return;
    }
    netDevice->SendAndRecordInterHubraStreamMessage(std::move(frame));
}

// A new remote call needs an RPC_ function and a row here. The isSignal value must fit the
// interpreter that function uses: true for InterpretSignalRPCData, false for the functions made by
// the macro.
const std::vector<InterHubraService::RemoteCall>& InterHubraService::NetDeviceRemoteCalls()
{
    // Never destroyed: a network thread may still answer a call while the
    // process ends.
    static const std::vector<RemoteCall>& s_Calls = *new const std::vector<RemoteCall>{
        {"StartInterHubraRecording", false, &RPC_StartInterHubraRecording},
        {"StopInterHubraRecording", false, &RPC_StopInterHubraRecording},
        {"GetInterHubraRecordedFrame", false, &RPC_GetInterHubraRecordedFrame},
        {"PairGloveToDongle", false, &RPC_PairGloveToDongle},
        {"UnpairGlove", false, &RPC_UnpairGlove},
        {"SetGloveHaptics", true, &RPC_SetGloveHaptics},
        {"FirmwareUpdate", false, &RPC_FirmwareUpdate},
        {"GloveCalibrationStart", false, &RPC_GloveCalibrationStart},
        {"GloveCalibrationStop", false, &RPC_GloveCalibrationStop},
        {"GloveCalibrationFinish", false, &RPC_GloveCalibrationFinish},
        {"GloveCalibrationGetNumberOfSteps", false, &RPC_GloveCalibrationGetNumberOfSteps},
        {"GloveCalibrationGetStepData", false, &RPC_GloveCalibrationGetStepData},
        {"GloveCalibrationStartStep", false, &RPC_GloveCalibrationStartStep},
    };
    return s_Calls;
}

void InterHubraService::RegisterRPCCalls(InterHubraPeer* peer)
{
    if (peer == nullptr || peer->GetType() != InterHubraPeer::s_TypeNetDevice)
    {
        return;
    }
    for (const RemoteCall& call : NetDeviceRemoteCalls())
    {
        const bool registered = call.isSignal ? peer->RegisterRPCSignal(call.name, call.entry, 0)
                                              : peer->RegisterRPCFunction(call.name, call.entry);
        // A failed registration is logged and the loop goes on, so the net device still offers its
        // other calls.
        if (!registered)
        {
            Log::Error("RegisterRPCCalls", "Remote call '{}' could not be registered", call.name);
        }
    }
}

void InterHubraService::RefreshNetDeviceLandcape()
{
    Definitions::NetDevicesLandscape landscape(s_NetDeviceLandscapeName);
    // With no valid client the landscape stays empty and replaces the old one, so connections that
    // were dropped do not linger in it. It is built before the lock, which then covers only the
    // move.
    if (IsValidClient())
    {
        AddConnectionsToLandscape(landscape);
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_NetDeviceLandscapeMutex);
    m_NetDeviceLandscape = std::move(landscape);
}

void InterHubraService::RefreshData(double deltaSeconds, bool force)
{
    m_RefreshDataCountdown -= static_cast<float>(deltaSeconds);
    if (m_RefreshDataCountdown < 0.0f || force)
    {
        // Restarted at the full interval, also after a forced refresh, and any overshoot is not
        // carried over: from 0.2, ticks of 0.15 s give 0.05 and then -0.10, which refreshes and
        // sets 0.2 again.
        m_RefreshDataCountdown = 0.2f;
        RefreshNetDeviceLandcape();
        m_Search->RefreshAvailableNetDevices();
    }
}

void InterHubraService::StopAllPeers()
{
    // Cleared first, so other threads do not read the service as listening while its net device
    // shuts down. Each peer is stopped before the list is cleared, so its network thread has ended
    // when the object is deleted.
    m_ListeningAsNetDevice.store(false);
    m_WaitingNetDevice.reset();
    for (auto& peer : m_Peers)
    {
        peer->Stop();
    }
    m_Peers.clear();
    if (m_Search != nullptr)
    {
        m_Search->StopAllPeers();
    }
}

bool InterHubraService::IsValidClient() const
{
    return m_Search->IsValidClient();
}

bool InterHubraService::IsValidServer() const
{
    // The empty case is ruled out here because the loop below would otherwise accept a list with
    // no net device in it.
    if (!GetIsNetDevice() || m_Peers.empty())
    {
        return false;
    }
    for (const auto& peer : m_Peers)
    {
        if (peer->GetType() != InterHubraPeer::s_TypeNetDevice)
        {
            return false;
        }
    }
    return true;
}

} // namespace InterHubra
} // namespace HubraLite
