#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "HubraLite/Brotocol/BrotoPacket.h"
#include "HubraLite/InterHubra/Connectors/DiscoveryPong.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;
namespace Clock = KalvoSDK::PlatformSpecific::Clock;
using Brotocol::BrotocolVersion;
using Brotocol::BrotoMessage;
using Definitions::PeerInfo;
using Definitions::Timestamp;
using Definitions::TimestampInfo;

const char* const InterHubraConnector::s_DeviceLandscapeIDPrefix = "InterHubrasDevices_";

namespace
{
uint32_t PackVersion(const BrotocolVersion& v)
{
    return (uint32_t{v.GetMajor()} << 24) | (uint32_t{v.GetMinor()} << 16) | (uint32_t{v.GetPatch()} << 8) |
           uint32_t{v.GetBuild()};
}

const char* const kNotWritable = "Client| Stream message impossible, probably invalid protocol";
} // namespace

RecordingClockSync ComputeRecordingClockSync(Timestamp localStart, Timestamp remoteStart, double roundTripMs)
{
    using std::chrono::milliseconds;
    RecordingClockSync sync;
    sync.halfRoundTripMs = roundTripMs * 0.5;
    const auto remote = remoteStart.ToUTCTimePoint() - milliseconds(static_cast<int64_t>(sync.halfRoundTripMs));
    sync.differenceMs = std::chrono::duration<double, std::milli>(remote - localStart.ToUTCTimePoint()).count();
    sync.timeOffsetMs = static_cast<int64_t>(sync.differenceMs);
    const auto start = remote - milliseconds(sync.timeOffsetMs);
    sync.recordingStartTime = TimestampInfo(std::chrono::time_point_cast<std::chrono::system_clock::duration>(start))
                                  .ToTimestamp();
    return sync;
}

Timestamp ShiftToLocalClock(Timestamp remote, int64_t timeOffsetMs)
{
    const auto moved = remote.ToUTCTimePoint() - std::chrono::milliseconds(timeOffsetMs);
    return TimestampInfo(std::chrono::time_point_cast<std::chrono::system_clock::duration>(moved)).ToTimestamp();
}

InterHubraConnector::InterHubraConnector(std::string interfaceAddress, const BrotocolVersion& own,
                                         uint32_t netDeviceID, InterHubraPeerOptions options)
    : InterHubraPeer(own, std::move(options)),
      m_InterfaceAddress(std::move(interfaceAddress)),
      m_ConnectorData(std::make_unique<ConnectorData>(netDeviceID))
{
    RegisterAllBrotoMessageCallbacks();
    CreateCommands();
}

InterHubraConnector::InterHubraConnector(const BrotocolVersion& own, uint32_t netDeviceID,
                                         InterHubraPeerOptions options)
    : InterHubraConnector(std::string(), own, netDeviceID, std::move(options))
{
}

InterHubraConnector::~InterHubraConnector()
{
    // The network thread and the call threads use the members below: both
    // end before anything is destroyed.
    Stop();
    JoinLegacyCalls();
    m_Calls.Clear();
}

bool InterHubraConnector::Start()
{
    if (IsRunning())
    {
        return true;
    }
    Transport::TransportPeer* transport = GetTransportPeer();
    if (transport == nullptr)
    {
        // Stopped once: a connector is never restarted.
        return false;
    }
    Transport::SocketDescriptor descriptor;
    descriptor.port = 0;
    descriptor.hostAddress = m_InterfaceAddress;
    const Transport::StartupResult started = transport->Startup(2, &descriptor, 1);
    if (started != Transport::StartupResult::Started)
    {
        Log::Warn("Start", "Client| The transport could not be started on '{}' (result {})", m_InterfaceAddress,
                  static_cast<int>(started));
        return false;
    }
    return StartNetworkThread([this] { Run(); });
}

bool InterHubraConnector::Stop()
{
    if (!IsRunning())
    {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_LegacyMutex);
        m_LegacyClosed = true;
    }
    // Ends the blocking calls still waiting, so their threads return before
    // the transport goes away.
    if (Transport::TransportPeer* transport = GetTransportPeer())
    {
        transport->Shutdown(100, 0, Transport::PacketPriority::Low);
    }
    JoinLegacyCalls();
    return InterHubraPeer::Stop();
}

bool InterHubraConnector::GetNegotiatedVersion(BrotocolVersion& version, const Transport::PeerGuid&)
{
    version = LoadNegotiatedVersion();
    return version.IsValid();
}

Timestamp InterHubraConnector::CheckPeerTime(Timestamp time)
{
    if (IsPlausibleCalendarTime(time))
    {
        // Every frame passes here: no clock is read for a good time stamp.
        return time;
    }
    return m_PeerTimes.Checked(time, Clock::SteadyNow(), [this] { return m_ConnectorData->GetName(); });
}

BrotocolVersion InterHubraConnector::LoadNegotiatedVersion() const
{
    const uint32_t key = m_NegotiatedVersion.load(std::memory_order_acquire);
    return BrotocolVersion(static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                           static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key));
}

// ---- Discovery ----

bool InterHubraConnector::FindServers()
{
    if (!IsRunning())
    {
        return false;
    }
    const Transport::TransportOptions& transport = GetOptions().transport;
    GetTransportPeer()->Ping(transport.discoveryTarget, transport.discoveryPort, true);
    return true;
}

std::vector<PeerInfo> InterHubraConnector::GetFoundServers() const
{
    std::lock_guard<std::mutex> lock(m_FoundServersMutex);
    return std::vector<PeerInfo>(m_FoundServers.begin(), m_FoundServers.end());
}

bool InterHubraConnector::AddFoundServer(const Transport::SystemAddress& address,
                                         const Brotocol::MatchmakingInfo& answer)
{
    std::string text = address.ToString(false);
    const uint16_t port = address.GetPort();
    if (text == m_InterfaceAddress)
    {
        // A net device on this very machine.
        text = "127.0.0.1";
    }
    PeerInfo record(PrintablePeerName(answer.GetHostName()), text, port,
                    Definitions::Version(answer.GetMajor(), answer.GetMinor(), answer.GetPatch()),
                    Timestamp::DateTimeUTCNow());
    std::lock_guard<std::mutex> lock(m_FoundServersMutex);
    const auto same = std::find_if(m_FoundServers.begin(), m_FoundServers.end(), [&](const PeerInfo& held) {
        return held.GetAddress() == text && held.GetPort() == port;
    });
    if (same != m_FoundServers.end())
    {
        *same = std::move(record);
        return true;
    }
    if (m_FoundServers.size() >= s_MaxFoundServers)
    {
        if (!m_FoundServersFullLogged)
        {
            m_FoundServersFullLogged = true;
            Log::Warn("AddFoundServer", "Client| {} net devices answered already; further ones are ignored",
                      s_MaxFoundServers);
        }
        return true;
    }
    m_FoundServers.push_back(std::move(record));
    return true;
}

void InterHubraConnector::TimeoutFoundServers(std::chrono::steady_clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_FoundServersMutex);
    m_FoundServers.remove_if([now](const PeerInfo& record) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - record.GetInitializedTime());
        return age.count() > s_FoundServerTimeoutMs;
    });
    if (m_FoundServers.size() < s_MaxFoundServers)
    {
        m_FoundServersFullLogged = false;
    }
}

bool InterHubraConnector::ConnectToFirst()
{
    std::string address;
    uint16_t port = 0;
    {
        std::lock_guard<std::mutex> lock(m_FoundServersMutex);
        if (!IsRunning() || m_FoundServers.empty())
        {
            return false;
        }
        address = m_FoundServers.front().GetAddress();
        port = m_FoundServers.front().GetPort();
    }
    Connect(address, port);
    return true;
}

// ---- Connection ----

bool InterHubraConnector::Connect(const std::string& address, uint16_t port)
{
    if (!IsRunning())
    {
        return false;
    }
    const std::string& password = GetPassword();
    GetTransportPeer()->Connect(address, port, password.data(), static_cast<int>(password.size()), 6, 1000, 0);
    m_RequestedAddress = address;
    m_RequestedPort = port;
    return true;
}

bool InterHubraConnector::IsConnectionTo(const std::string& address, uint16_t port) const
{
    if (IsConnected())
    {
        const Transport::SystemAddress held = GetConnectionAddress();
        return held.ToString(false, '|') == address && held.GetPort() == port;
    }
    // Still being made: the address it was asked for.
    return !IsTimedOut() && !m_RequestedAddress.empty() && m_RequestedAddress == address && m_RequestedPort == port;
}

bool InterHubraConnector::IsConnected() const
{
    Transport::TransportPeer* transport = GetTransportPeer();
    return IsRunning() && transport != nullptr && transport->NumberOfConnections() > 0;
}

Transport::SystemAddress InterHubraConnector::GetConnectionAddress() const
{
    if (!IsConnected())
    {
        return Transport::kUnassignedSystemAddress;
    }
    return GetTransportPeer()->GetSystemAddressFromIndex(0);
}

PeerInfo InterHubraConnector::GetPeerInfo() const
{
    const Transport::SystemAddress address = GetConnectionAddress();
    const BrotocolVersion version = LoadNegotiatedVersion();
    return PeerInfo(m_ConnectorData->GetName(), address.ToString(false), address.GetPort(),
                    Definitions::Version(version.GetMajor(), version.GetMinor(), version.GetPatch()),
                    TimestampInfo::DateTimeUTCNow().ToTimestamp());
}

void InterHubraConnector::SetConnectionTimeout(uint32_t milliseconds)
{
    if (Transport::TransportPeer* transport = GetTransportPeer())
    {
        transport->SetTimeoutTime(milliseconds, Transport::kUnassignedSystemAddress);
    }
}

// ---- The network thread ----

void InterHubraConnector::Run()
{
    // Sleeps until packets, a command or Stop wake it; a tenth of a second at
    // most, for the found servers' time-outs.
    WaitForNetworkWork(0.1);
    const auto now = Clock::SteadyNow();
    ProcessCommands();
    Transport::TransportPeer* transport = GetTransportPeer();
    while (std::unique_ptr<Transport::Packet> packet = transport->Receive())
    {
        HandlePacket(*packet);
    }
    TimeoutFoundServers(now);
}

void InterHubraConnector::HandlePacket(Transport::Packet& packet)
{
    namespace Id = Transport::PacketId;
    const uint8_t id = GetPacketIdentifier(&packet);
    const std::string from = packet.systemAddress.ToString(true, '|');
    switch (id)
    {
    case Id::ConnectedPing:
    case Id::UnconnectedPing:
        Log::Info("Run", "Client| Ping from {}", from);
        break;
    case Id::ConnectionRequestAccepted:
        Log::Info("Run", "Client| ID_CONNECTION_REQUEST_ACCEPTED to {} with GUID {}", from, packet.guid.ToString());
        Log::Info("Run", "Client| My external address is {}",
                  GetTransportPeer()->GetExternalID(packet.systemAddress).ToString(true, '|'));
        SendNegotiation();
        break;
    case Id::ConnectionAttemptFailed:
        SetTimedOut();
        Log::Info("Run", "Client| Connection attempt failed");
        break;
    case Id::AlreadyConnected:
        Log::Info("Run", "Client| ID_ALREADY_CONNECTED with guid {}", packet.guid.g);
        break;
    case Id::NoFreeIncomingConnections:
        // A refusal ends the attempt: the service drops this connector, and
        // a later connect to the same net device tries again.
        SetTimedOut();
        Log::Info("Run", "Client| ID_NO_FREE_INCOMING_CONNECTIONS");
        break;
    case Id::DisconnectionNotification:
        SetTimedOut();
        Log::Info("Run", "Client| ID_DISCONNECTION_NOTIFICATION");
        break;
    case Id::ConnectionLost:
        SetTimedOut();
        Log::Info("Run", "Client| ID_CONNECTION_LOST");
        break;
    case Id::ConnectionBanned:
        SetTimedOut();
        Log::Info("Run", "Client| We are banned from this server.");
        break;
    case Id::InvalidPassword:
        SetTimedOut();
        Log::Info("Run", "Client| ID_INVALID_PASSWORD");
        break;
    case Id::IncompatibleProtocolVersion:
        SetTimedOut();
        Log::Info("Run", "Client| ID_INCOMPATIBLE_PROTOCOL_VERSION");
        break;
    case Id::UnconnectedPong:
        HandlePong(packet);
        break;
    case 31:
        Log::Info("Run", "Client| ID_REMOTE_DISCONNECTION_NOTIFICATION");
        break;
    case 32:
        Log::Info("Run", "Client| ID_REMOTE_CONNECTION_LOST");
        break;
    case 33:
        Log::Info("Run", "Client| ID_REMOTE_NEW_INCOMING_CONNECTION");
        break;
    case Brotocol::s_MessagePacketID:
        DeliverMessage(packet);
        break;
    case Brotocol::s_NegotiationPacketID:
        TakeNegotiation(packet);
        break;
    default:
        Log::Info("Run", "Client| {}", static_cast<unsigned>(id));
        break;
    }
}

void InterHubraConnector::HandlePong(const Transport::Packet& packet)
{
    const uint32_t pongTime = Transport::TransportPeer::GetTimeMS();
    DiscoveryPong pong;
    if (!ReadDiscoveryPong(packet.Data(), packet.Length(), pong))
    {
        return;
    }
    Log::Info("Run", "Client| Got pong from {}({}) with time {} and version {}.{}.{}",
              PrintablePeerName(pong.answer->GetHostName()),
              packet.systemAddress.ToString(true, '|'), static_cast<uint32_t>(pongTime - pong.pingTime),
              static_cast<unsigned>(pong.answer->GetMajor()), static_cast<unsigned>(pong.answer->GetMinor()),
              static_cast<unsigned>(pong.answer->GetPatch()));
    AddFoundServer(packet.systemAddress, *pong.answer);
}

void InterHubraConnector::SendNegotiation()
{
    Transport::BitStream stream;
    if (!Brotocol::BrotocolNegotiationMessage(GetOwnVersion()).WritePacket(stream))
    {
        Log::Error("Run", "Client| Broto Negotiation message corrupt!");
        return;
    }
    Transport::TransportPeer* transport = GetTransportPeer();
    transport->Send(stream.GetData(), stream.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                    Transport::PacketReliability::ReliableOrdered, 0, Transport::kUnassignedPeerGuid, true);
    SetConnectionTimeout(GetOptions().transport.connectionTimeoutMs);
}

void InterHubraConnector::TakeNegotiation(const Transport::Packet& packet)
{
    const auto answer = Brotocol::BrotocolNegotiationMessage::ReadPacket(packet.Data(), packet.Length());
    if (!answer)
    {
        Log::Warn("Run", "Client| Invalid Brotocol Negotiation Msg!");
        return;
    }
    const BrotocolVersion version = answer->GetVersion();
    m_NegotiatedVersion.store(PackVersion(version), std::memory_order_release);
    Log::Info("Run", "Client| Negotiated Brotocol version {}.{}.{}.{}", static_cast<unsigned>(version.GetMajor()),
              static_cast<unsigned>(version.GetMinor()), static_cast<unsigned>(version.GetPatch()),
              static_cast<unsigned>(version.GetBuild()));
}

void InterHubraConnector::DeliverMessage(Transport::Packet& packet)
{
    BrotocolVersion version;
    if (!GetNegotiatedVersion(version, packet.guid))
    {
        Log::Warn("Run", "Client| No Brotocol Version negotiated yet!!! (Ignoring data)");
        return;
    }
    if (GetService() == nullptr && m_StreamSink.load(std::memory_order_acquire) == nullptr)
    {
        // Nobody owns this connector: nothing would take the message.
        return;
    }
    DeliverBrotoMessage(packet, version);
}

// ---- Messages ----

void InterHubraConnector::RegisterAllBrotoMessageCallbacks()
{
    using Brotocol::BrotoMessageType;
    RegisterOnBrotoMessageCallback(BrotoMessageType::InterHubraStream, [this](BrotoMessage* message,
                                                                              const Context& context) {
        return OnInterHubraStreamMessage(message, context);
    });
    RegisterOnBrotoMessageCallback(BrotoMessageType::RPCAcknowledgement, [this](BrotoMessage* message,
                                                                                const Context& context) {
        return OnCallAcknowledgement(message, context);
    });
    RegisterOnBrotoMessageCallback(BrotoMessageType::RPCResponse, [this](BrotoMessage* message,
                                                                         const Context& context) {
        return OnCallResponse(message, context);
    });
}

bool InterHubraConnector::OnCallAcknowledgement(BrotoMessage* message, const Context&)
{
    if (message != nullptr)
    {
        m_Calls.StoreAcknowledgement(message->GetRPCCallID());
    }
    return true;
}

bool InterHubraConnector::OnCallResponse(BrotoMessage* message, const Context&)
{
    if (message == nullptr || message->GetType() != Brotocol::BrotoMessageType::RPCResponse)
    {
        return true;
    }
    auto* response = static_cast<Brotocol::RPCResponse*>(message);
    m_Calls.StoreResponse(response->GetRPCCallID(), response->m_Message ? response->m_Message->Clone() : nullptr);
    return true;
}

bool InterHubraConnector::OnInterHubraStreamMessage(BrotoMessage* message, const Context&)
{
    if (message == nullptr || message->GetType() != Brotocol::BrotoMessageType::InterHubraStream)
    {
        return true;
    }
    auto* frame = static_cast<Brotocol::InterHubraStreamMessage*>(message);
    ConnectorData& data = *m_ConnectorData;
    const uint32_t netID = data.GetNetDeviceID();
    frame->m_Timestamp = CheckPeerTime(frame->m_Timestamp);

    if (frame->m_DeviceLandscape)
    {
        Definitions::DeviceLandscape& landscape = *frame->m_DeviceLandscape;
        landscape.SetID(s_DeviceLandscapeIDPrefix + std::to_string(netID));
        landscape.SetLastSeen(Clock::SystemNow());
        for (auto& glove : landscape.GetGloves())
        {
            if (glove.second)
            {
                glove.second->SetNetDeviceID(netID);
            }
        }
        for (auto& dongle : landscape.GetDongles())
        {
            if (dongle.second)
            {
                dongle.second->SetNetDeviceID(netID);
            }
        }
    }

    {
        std::lock_guard<std::mutex> lock(data.m_Mutex);
        if (data.m_IsRecording)
        {
            frame->m_Timestamp = ShiftToLocalClock(frame->m_Timestamp, data.m_TimeOffset);
            if (frame->m_Timestamp >= data.m_RecordingStartTime)
            {
                if (data.m_RecordingBudget.TryAdd(*frame))
                {
                    data.m_RecordedFrames.push_back(std::make_unique<Brotocol::InterHubraStreamMessage>(*frame));
                    if (data.m_FirstFrameID == 0)
                    {
                        data.m_FirstFrameID = frame->m_FrameID;
                    }
                    data.m_LastFrameID = std::max(data.m_LastFrameID, frame->m_FrameID);
                }
            }
        }
        else
        {
            data.m_History.push_back(std::make_unique<Brotocol::InterHubraStreamMessage>(*frame));
            while (data.m_History.size() > static_cast<size_t>(std::max(data.m_HistorySize, 0)))
            {
                data.m_History.pop_front();
            }
        }
    }

    if (IInterHubraStreamSink* sink = m_StreamSink.load(std::memory_order_acquire))
    {
        sink->OnInterHubraStreamMessage(netID, *frame);
    }
    return true;
}

// ---- Remote calls ----

bool InterHubraConnector::WriteWithNegotiatedVersion(BrotoMessage& message, Transport::BitStream& stream,
                                                     const char* tag) const
{
    if (!message.Write(stream, LoadNegotiatedVersion()))
    {
        Log::Error(tag, kNotWritable);
        return false;
    }
    return true;
}

bool InterHubraConnector::CallRPCFunction(const std::string& name, BrotoMessage& arguments, uint32_t& callID)
{
    callID = ++m_LastCallID;
    if (callID == 0)
    {
        // 0 means "no call id": the counter skips it when it wraps.
        callID = ++m_LastCallID;
    }
    const BrotocolVersion version = LoadNegotiatedVersion();
    Transport::BitStream stream;
    if (version < Brotocol::Versions::s_3_1_0)
    {
        arguments.SetRPCCallID(0);
        if (!WriteWithNegotiatedVersion(arguments, stream, "CallRPCFunction"))
        {
            return false;
        }
        return StartLegacyCall(name, callID, stream.GetBytes());
    }
    arguments.SetRPCCallID(callID);
    if (!WriteWithNegotiatedVersion(arguments, stream, "CallRPCFunction"))
    {
        return false;
    }
    m_Calls.Open(callID);
    Transport::NamedCalls* plugin = GetRPCPlugin();
    if (plugin == nullptr ||
        !plugin->Call(name, &stream, Transport::PacketPriority::High, Transport::PacketReliability::ReliableOrdered, 0,
                      GetTransportPeer()->GetSystemAddressFromIndex(0), false))
    {
        m_Calls.Close(callID);
        return false;
    }
    return true;
}

bool InterHubraConnector::StartLegacyCall(const std::string& name, uint32_t callID, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_LegacyMutex);
    if (m_LegacyClosed)
    {
        return false;
    }
    // Call threads that have ended are joined here, so the list stays short.
    for (auto call = m_LegacyThreads.begin(); call != m_LegacyThreads.end();)
    {
        if (call->done->load(std::memory_order_acquire))
        {
            call->thread.join();
            call = m_LegacyThreads.erase(call);
        }
        else
        {
            ++call;
        }
    }
    m_Calls.Open(callID);
    try
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([this, name, callID, done, bytes = std::move(bytes)] {
            // An older net device acknowledges nothing: the call counts as
            // acknowledged at once.
            m_Calls.StoreAcknowledgement(callID);
            m_Calls.StoreResponse(callID, CallBlockingRPCFunction(name, bytes));
            done->store(true, std::memory_order_release);
        });
        m_LegacyThreads.push_back(LegacyCall{std::move(thread), std::move(done)});
    }
    catch (const std::system_error& error)
    {
        m_Calls.Close(callID);
        Log::Error("CallRPCFunction", "Client| The call thread could not be started: {}", error.what());
        return false;
    }
    return true;
}

void InterHubraConnector::JoinLegacyCalls()
{
    std::list<LegacyCall> calls;
    {
        std::lock_guard<std::mutex> lock(m_LegacyMutex);
        m_LegacyClosed = true;
        calls.swap(m_LegacyThreads);
    }
    for (LegacyCall& call : calls)
    {
        if (call.thread.joinable())
        {
            call.thread.join();
        }
    }
}

bool InterHubraConnector::SignalRPCFunction(const std::string& name, BrotoMessage& arguments)
{
    arguments.SetRPCCallID(0);
    Transport::BitStream stream;
    if (!WriteWithNegotiatedVersion(arguments, stream, "SignalRPCFunction"))
    {
        return false;
    }
    Transport::NamedCalls* plugin = GetRPCPlugin();
    return plugin != nullptr &&
           plugin->Signal(name, &stream, Transport::PacketPriority::High,
                          Transport::PacketReliability::ReliableOrdered, 0,
                          GetTransportPeer()->GetSystemAddressFromIndex(0), false, false);
}

std::unique_ptr<BrotoMessage> InterHubraConnector::CallBlockingRPCFunction(const std::string& name,
                                                                         BrotoMessage& arguments) const
{
    Transport::BitStream stream;
    if (!WriteWithNegotiatedVersion(arguments, stream, "CallBlockingRPCFunction"))
    {
        return nullptr;
    }
    return CallBlockingRPCFunction(name, stream.GetBytes());
}

std::unique_ptr<BrotoMessage> InterHubraConnector::CallBlockingRPCFunction(const std::string& name,
                                                                         const std::vector<uint8_t>& arguments) const
{
    Transport::NamedCalls* plugin = GetRPCPlugin();
    Transport::TransportPeer* transport = GetTransportPeer();
    Transport::BitStream stream(arguments);
    Transport::BitStream reply;
    if (plugin == nullptr || transport == nullptr ||
        !plugin->CallBlocking(name, &stream, Transport::PacketPriority::High,
                              Transport::PacketReliability::ReliableOrdered, 0,
                              transport->GetSystemAddressFromIndex(0), &reply))
    {
        Log::Error("CallBlockingRPCFunction", "Client| RPC call failed!");
        return nullptr;
    }
    return BrotoMessage::Read(reply, LoadNegotiatedVersion());
}

bool InterHubraConnector::SendBrotoMessage(BrotoMessage& message)
{
    Transport::BitStream stream;
    if (!message.Write(stream, LoadNegotiatedVersion()))
    {
        Log::Error("SendBrotoMessage", kNotWritable);
        return false;
    }
    Transport::TransportPeer* transport = GetTransportPeer();
    return transport != nullptr &&
           transport->Send(stream.GetData(), stream.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                           Transport::PacketReliability::ReliableOrdered, 0, Transport::kUnassignedPeerGuid, true);
}

// ---- Recording, service side ----

bool InterHubraConnector::HasRecordedData() const
{
    const ConnectorData& data = *m_ConnectorData;
    std::lock_guard<std::mutex> lock(data.m_Mutex);
    return (data.m_IsRecording && !data.m_RecordedFrames.empty()) || !data.m_SyncedFrames.empty();
}

void InterHubraConnector::ConnectionWasInterrupted()
{
    ConnectorData& data = *m_ConnectorData;
    std::lock_guard<std::mutex> lock(data.m_Mutex);
    if (data.m_IsRecording)
    {
        data.m_ConnectionInterrupted = true;
    }
}
} // namespace InterHubra
} // namespace HubraLite
