#include "HubraLite/InterHubra/InterHubraPeer.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>

#include "HubraLite/Brotocol/BrotoPacket.h"
#include "SDKBase/Log.h"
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

std::mutex InterHubraPeer::s_RegisteredPeersMutex;
std::vector<InterHubraPeer*> InterHubraPeer::s_RegisteredPeers;

InterHubraPeerOptions::InterHubraPeerOptions()
    : acknowledgementTimeoutSeconds(InterHubraPeer::s_AcknowledgementTimeout),
      responseTimeoutSeconds(InterHubraPeer::s_ResponseTimeout)
{
    transport.port = InterHubraPeer::s_IHSPort;
    transport.discoveryPort = InterHubraPeer::s_IHSPort;
    transport.password = InterHubraPeer::s_Password;
    transport.connectionTimeoutMs = InterHubraPeer::s_DefaultTimeout;
}

InterHubraPeer::InterHubraPeer(const BrotocolVersion& own, InterHubraPeerOptions options)
    : m_Options(std::move(options)),
      m_TransportPeer(std::make_unique<Transport::TransportPeer>(m_Options.transport)),
      m_RPCPlugin(std::make_unique<Transport::NamedCalls>()),
      m_OwnVersion(own),
      m_CommandQueue(std::make_unique<CommandQueue>("InterHubra peer"))
{
    m_TransportPeer->AttachPlugin(m_RPCPlugin.get());
    RegisterPeer();
}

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

bool InterHubraPeer::Stop()
{
    if (!IsRunning())
    {
        return false;
    }
    Log::Info("Stop", "Stopping Peer");
    m_Running.store(false, std::memory_order_release);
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
        std::lock_guard<std::mutex> lock(s_RegisteredPeersMutex);
        transport = std::move(m_TransportPeer);
    }
    if (transport)
    {
        transport->Shutdown(100, 0, Transport::PacketPriority::Low);
        transport->DetachPlugin(m_RPCPlugin.get());
        transport.reset();
    }
    m_RPCPlugin.reset();
    Log::Info("Stop", "Stopped Peer");
    return true;
}

bool InterHubraPeer::SendBrotoAcknowledgement(uint32_t, const Transport::PeerGuid&)
{
    return false;
}

Transport::PeerGuid InterHubraPeer::GetGuid() const
{
    std::lock_guard<std::mutex> lock(s_RegisteredPeersMutex);
    return m_TransportPeer ? m_TransportPeer->GetMyGUID() : Transport::kUnassignedPeerGuid;
}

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
    return m_CommandQueue->Enqueue(std::move(command));
}

CommandResult InterHubraPeer::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    if (command && IsNetworkThread())
    {
        Log::Error("EnqueueAndWaitForCommand", "The network thread cannot wait for its own command '{}'",
                   command->GetTypeName());
        command->Finish(CommandResult::Failed);
        return command->GetResult();
    }
    return m_CommandQueue->EnqueueAndWaitForCommand(command);
}

CommandResult InterHubraPeer::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, float seconds)
{
    if (command && IsNetworkThread())
    {
        Log::Error("EnqueueAndWaitForCommand", "The network thread cannot wait for its own command '{}'",
                   command->GetTypeName());
        command->Finish(CommandResult::Failed);
        return command->GetResult();
    }
    return m_CommandQueue->EnqueueAndWaitForCommand(command, static_cast<double>(seconds));
}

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

uint8_t InterHubraPeer::GetPacketIdentifier(const Transport::Packet* packet)
{
    if (packet == nullptr)
    {
        return Brotocol::s_NoPacketIdentifier;
    }
    return Brotocol::GetPacketIdentifier(packet->Data(), packet->Length());
}

InterHubraPeer* InterHubraPeer::FindPeerWithConnection(const Transport::PeerGuid& guid)
{
    if (guid.IsUnassigned())
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(s_RegisteredPeersMutex);
    for (InterHubraPeer* peer : s_RegisteredPeers)
    {
        if (peer->m_TransportPeer && !peer->m_TransportPeer->GetSystemAddressFromGuid(guid).IsUnassigned())
        {
            return peer;
        }
    }
    return nullptr;
}

InterHubraPeer* InterHubraPeer::FindNetDeviceFor(const Transport::Packet* packet, BrotocolVersion& version,
                                                 const char* tag)
{
    if (packet == nullptr)
    {
        return nullptr;
    }
    InterHubraPeer* peer = FindPeerWithConnection(packet->guid);
    if (peer == nullptr || peer->GetType() != s_TypeNetDevice)
    {
        Log::Warn(tag, "Refused a remote call from {}: no net device holds its connection",
                  packet->systemAddress.ToString());
        return nullptr;
    }
    if (!peer->GetNegotiatedVersion(version, packet->guid))
    {
        Log::Warn(tag, "Refused a remote call from {}: no protocol version negotiated yet",
                  packet->systemAddress.ToString());
        return nullptr;
    }
    return peer;
}

bool InterHubraPeer::InterpretRPCData(Transport::BitStream* data, Transport::Packet* packet, RPCHandler handler)
{
    BrotocolVersion version;
    InterHubraPeer* peer = data != nullptr && handler != nullptr ? FindNetDeviceFor(packet, version, "InterpretRPCData")
                                                                 : nullptr;
    if (peer == nullptr)
    {
        return false;
    }
    std::unique_ptr<BrotoMessage> message = BrotoMessage::Read(*data, version);
    if (!message || message->GetRPCCallID() == 0)
    {
        Log::Warn("InterpretRPCData", "Refused a remote call from {}: unreadable, or without a call id",
                  packet->systemAddress.ToString());
        return false;
    }
    const uint32_t callID = message->GetRPCCallID();
    const bool accepted = handler(message.get(), Context(peer, packet));
    if (accepted)
    {
        peer->SendBrotoAcknowledgement(callID, packet->guid);
    }
    return accepted;
}

bool InterHubraPeer::InterpretSignalRPCData(Transport::BitStream* data, Transport::Packet* packet,
                                            SignalRPCHandler handler)
{
    BrotocolVersion version;
    InterHubraPeer* peer = data != nullptr && handler != nullptr
                               ? FindNetDeviceFor(packet, version, "InterpretSignalRPCData")
                               : nullptr;
    if (peer == nullptr)
    {
        return false;
    }
    std::unique_ptr<BrotoMessage> message = BrotoMessage::Read(*data, version);
    if (!message)
    {
        Log::Warn("InterpretSignalRPCData", "Refused an unreadable signal from {}", packet->systemAddress.ToString());
        return false;
    }
    handler(message.get(), Context(peer, packet));
    return true;
}

bool InterHubraPeer::InterpretBlockingRPCData(Transport::BitStream* data, Transport::BitStream* reply,
                                              Transport::Packet* packet, BlockingRPCHandler handler)
{
    BrotocolVersion version;
    InterHubraPeer* peer = data != nullptr && handler != nullptr
                               ? FindNetDeviceFor(packet, version, "InterpretBlockingRPCData")
                               : nullptr;
    if (peer == nullptr)
    {
        return false;
    }
    std::unique_ptr<BrotoMessage> message = BrotoMessage::Read(*data, version);
    if (!message)
    {
        Log::Warn("InterpretBlockingRPCData", "Refused an unreadable blocking call from {}",
                  packet->systemAddress.ToString());
        return false;
    }
    BrotoMessage* answerSlot = nullptr;
    handler(message.get(), &answerSlot, Context(peer, packet));
    message.reset();
    std::unique_ptr<BrotoMessage> answer(answerSlot);
    if (reply != nullptr)
    {
        if (!answer)
        {
            Log::Warn("InterpretBlockingRPCData", "Expected return message!");
            return false;
        }
        if (!answer->Write(*reply, version))
        {
            Log::Error("InterpretBlockingRPCData", "The answer (type {}) cannot be written at the negotiated version",
                       static_cast<unsigned>(answer->GetType()));
            return false;
        }
    }
    return true;
}

size_t InterHubraPeer::GetRegisteredPeerCount()
{
    std::lock_guard<std::mutex> lock(s_RegisteredPeersMutex);
    return s_RegisteredPeers.size();
}

bool InterHubraPeer::StartNetworkThread(std::function<void()> loop)
{
    if (IsRunning() || !loop || !m_TransportPeer)
    {
        return false;
    }
    if (m_NetworkThread && m_NetworkThread->joinable())
    {
        m_NetworkThread->join();
    }
    m_NetworkThread.reset();
    m_Running.store(true, std::memory_order_release);
    try
    {
        m_NetworkThread = std::make_unique<std::thread>([this, loop = std::move(loop)] {
            const KalvoSDK::PlatformSpecific::LibraryThreadScope libraryThread;
            pthread_setname_np(pthread_self(), s_NetworkThreadName);
            m_NetworkThreadID.store(std::this_thread::get_id());
            while (IsRunning())
            {
                loop();
            }
        });
    }
    catch (const std::system_error& error)
    {
        m_Running.store(false, std::memory_order_release);
        Log::Error("Start", "The network thread could not be started: {}", error.what());
        return false;
    }
    return true;
}

bool InterHubraPeer::IsNetworkThread() const
{
    return m_NetworkThreadID.load() == std::this_thread::get_id();
}

bool InterHubraPeer::DeliverBrotoMessage(Transport::Packet& packet, const BrotocolVersion& version)
{
    std::unique_ptr<BrotoMessage> message = BrotoMessage::ReadPacket(packet.Data(), packet.Length(), version);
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

void InterHubraPeer::RegisterPeer()
{
    std::lock_guard<std::mutex> lock(s_RegisteredPeersMutex);
    if (std::find(s_RegisteredPeers.begin(), s_RegisteredPeers.end(), this) == s_RegisteredPeers.end())
    {
        s_RegisteredPeers.push_back(this);
    }
}

void InterHubraPeer::UnregisterPeer()
{
    std::lock_guard<std::mutex> lock(s_RegisteredPeersMutex);
    s_RegisteredPeers.erase(std::remove(s_RegisteredPeers.begin(), s_RegisteredPeers.end(), this),
                            s_RegisteredPeers.end());
}
} // namespace InterHubra
} // namespace HubraLite
