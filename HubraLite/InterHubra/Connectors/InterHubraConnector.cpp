#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"

#include <algorithm>
#include <utility>

#include "HubraLite/Brotocol/BrotoPacket.h"
#include "HubraLite/InterHubra/PeerInput.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
namespace
{
uint32_t PackVersion(const Brotocol::BrotocolVersion& v)
{
    return (uint32_t{v.GetMajor()} << 24) | (uint32_t{v.GetMinor()} << 16) | (uint32_t{v.GetPatch()} << 8) |
           uint32_t{v.GetBuild()};
}

// What the transport says about the connection (or another system's): the
// line, and what it does to this connector's connection.
enum class NoticeEffect
{
    // The attempt failed or the connection ended: the timed-out flag.
    Ends,
    // The net device turned the attempt away: the refused flag alone.
    Refusal,
    // About another system of the net device: a line, nothing more.
    None,
};

struct ConnectionNotice
{
    uint8_t id;
    NoticeEffect effect;
    const char* line;
};

constexpr ConnectionNotice s_ConnectionNotices[] = {
    {Transport::PacketId::ConnectionAttemptFailed, NoticeEffect::Ends, "Client| Connection attempt failed"},
    {Transport::PacketId::NoFreeIncomingConnections, NoticeEffect::Refusal, "Client| ID_NO_FREE_INCOMING_CONNECTIONS"},
    {Transport::PacketId::DisconnectionNotification, NoticeEffect::Ends, "Client| ID_DISCONNECTION_NOTIFICATION"},
    {Transport::PacketId::ConnectionLost, NoticeEffect::Ends, "Client| ID_CONNECTION_LOST"},
    {Transport::PacketId::ConnectionBanned, NoticeEffect::Refusal, "Client| We are banned from this server."},
    {Transport::PacketId::InvalidPassword, NoticeEffect::Refusal, "Client| ID_INVALID_PASSWORD"},
    {Transport::PacketId::IncompatibleProtocolVersion, NoticeEffect::Refusal,
     "Client| ID_INCOMPATIBLE_PROTOCOL_VERSION"},
    {31, NoticeEffect::None, "Client| ID_REMOTE_DISCONNECTION_NOTIFICATION"},
    {32, NoticeEffect::None, "Client| ID_REMOTE_CONNECTION_LOST"},
    {33, NoticeEffect::None, "Client| ID_REMOTE_NEW_INCOMING_CONNECTION"},
};

const ConnectionNotice* FindConnectionNotice(uint8_t id)
{
    for (const ConnectionNotice& notice : s_ConnectionNotices)
    {
        if (notice.id == id)
        {
            return &notice;
        }
    }
    return nullptr;
}
} // namespace

namespace Log = KalvoSDK::Log;
namespace Clock = KalvoSDK::PlatformSpecific::Clock;
using Brotocol::BrotocolVersion;
using Brotocol::BrotoMessage;

InterHubraConnector::InterHubraConnector(std::string interfaceAddress, const BrotocolVersion& own,
                                         uint32_t netDeviceID, InterHubraPeerOptions options)
    : InterHubraPeer(own, std::move(options)),
      m_InterfaceAddress(std::move(interfaceAddress)),
      m_ConnectorData(std::make_unique<ConnectorData>(netDeviceID, GetOptions().clientRecordingLimitBytes))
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
    // The network thread services the socket itself: a frame reaches the
    // stream callback on the thread that read it.
    const Transport::StartupResult started =
        transport->Startup(2, &descriptor, 1, Transport::TransportPeer::Servicing::OwnersThread);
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
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LegacyMutex);
        m_LegacyClosed = true;
    }
    // Ends the blocking calls still waiting, so their threads return before
    // the transport goes away.
    if (Transport::TransportPeer* transport = GetTransportPeer())
    {
        transport->Shutdown(100, 0, Transport::PacketPriority::Low);
    }
    JoinLegacyCalls();
    if (!InterHubraPeer::Stop())
    {
        return false;
    }
    // The base closed the queue and ended its commands Aborted, which wakes
    // every caller waiting on them. Their routines use this connector (its
    // call table among others): one more pass on this thread, now that the
    // network thread is gone, deletes them while the connector is whole.
    ProcessCommands();
    return true;
}

bool InterHubraConnector::GetNegotiatedVersion(BrotocolVersion& version, const Transport::PeerGuid&)
{
    version = LoadNegotiatedVersion();
    return version.IsValid();
}

BrotocolVersion InterHubraConnector::LoadNegotiatedVersion() const
{
    const uint32_t key = m_NegotiatedVersion.load(std::memory_order_acquire);
    return BrotocolVersion(static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                           static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key));
}

// ---- Connection ----

bool InterHubraConnector::Connect(const std::string& address, uint16_t port)
{
    if (!IsRunning())
    {
        return false;
    }
    {
        // Set before the attempt starts, so that its outcome cannot come first.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AttemptMutex);
        m_AttemptPending = true;
        m_AttemptDeadline = Clock::SteadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(ConnectTimeoutSeconds()));
        m_AttemptTarget = PrintablePeerText(address, s_MaxPeerNameLength) + "|" + std::to_string(port);
    }
    const std::string& password = GetPassword();
    // The transport logs why it refuses an address.
    if (GetTransportPeer()->Connect(address, port, password.data(), static_cast<int>(password.size()), 6, 1000, 0) !=
        Transport::ConnectionAttemptResult::Started)
    {
        ClearConnectDeadline();
        return false;
    }
    m_RequestedAddress = address;
    m_RequestedPort = port;
    return true;
}

double InterHubraConnector::ConnectTimeoutSeconds() const
{
    // At most a day; a value that is no positive number gives the default.
    const double seconds = GetOptions().connectTimeoutSeconds;
    return seconds > 0.0 ? std::min(seconds, 86400.0) : s_ConnectTimeout;
}

void InterHubraConnector::ClearConnectDeadline()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AttemptMutex);
    m_AttemptPending = false;
}

void InterHubraConnector::CheckConnectDeadline(std::chrono::steady_clock::time_point now)
{
    std::string target;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_AttemptMutex);
        if (!m_AttemptPending || now < m_AttemptDeadline)
        {
            return;
        }
        m_AttemptPending = false;
        target = std::move(m_AttemptTarget);
    }
    // The service drops the connector on its next tick, which frees its
    // socket and thread; a later connect to the same net device tries anew.
    SetTimedOut();
    Log::Warn("Run", "Client| The connection to {} was not made and negotiated within {} s; the attempt ends", target,
              ConnectTimeoutSeconds());
}

bool InterHubraConnector::IsConnectionTo(const std::string& address, uint16_t port) const
{
    if (IsConnected())
    {
        const Transport::SystemAddress held = GetConnectionAddress();
        return held.ToString(false, '|') == address && held.GetPort() == port;
    }
    // Still being made: the address it was asked for.
    return !IsTimedOut() && !WasRefused() && !m_RequestedAddress.empty() && m_RequestedAddress == address && m_RequestedPort == port;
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

Definitions::PeerInfo InterHubraConnector::GetPeerInfo() const
{
    const Transport::SystemAddress address = GetConnectionAddress();
    const BrotocolVersion version = LoadNegotiatedVersion();
    return Definitions::PeerInfo(m_ConnectorData->GetName(), address.ToString(false), address.GetPort(),
                    Definitions::Version(version.GetMajor(), version.GetMinor(), version.GetPatch()),
                    Definitions::TimestampInfo::DateTimeUTCNow().ToTimestamp());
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
    CheckConnectDeadline(now);
}

void InterHubraConnector::HandlePacket(Transport::Packet& packet)
{
    namespace Id = Transport::PacketId;
    const uint8_t id = GetPacketIdentifier(&packet);
    const uint64_t peer = packet.systemAddress.host;
    const auto from = [&packet] { return packet.systemAddress.ToString(true, '|'); };
    switch (id)
    {
    case Brotocol::s_MessagePacketID:
        DeliverMessage(packet);
        return;
    case Brotocol::s_NegotiationPacketID:
        TakeNegotiation(packet);
        return;
    case Id::UnconnectedPong:
        HandlePong(packet);
        return;
    case Id::ConnectedPing:
    case Id::UnconnectedPing:
        m_PeerLog.Info(peer, PeerLineKind(PeerLine::Ping), "Run", "Client| Ping from {}", from());
        return;
    case Id::ConnectionRequestAccepted:
        Log::Info("Run", "Client| ID_CONNECTION_REQUEST_ACCEPTED to {} with GUID {}", from(), packet.guid.ToString());
        Log::Info("Run", "Client| My external address is {}",
                  GetTransportPeer()->GetExternalID(packet.systemAddress).ToString(true, '|'));
        SendNegotiation();
        return;
    case Id::AlreadyConnected:
        Log::Info("Run", "Client| ID_ALREADY_CONNECTED with guid {}", packet.guid.g);
        return;
    default:
        break;
    }
    if (const ConnectionNotice* notice = FindConnectionNotice(id))
    {
        switch (notice->effect)
        {
        case NoticeEffect::Ends:
            SetTimedOut();
            ClearConnectDeadline();
            Log::Info("Run", "{}", notice->line);
            break;
        case NoticeEffect::Refusal:
            // No connection was made, so none ended: the timed-out flag stays
            // clear. The attempt is over all the same: the service drops a
            // refused connector, and a later connect to the same net device
            // tries again.
            m_Refused.store(true, std::memory_order_release);
            ClearConnectDeadline();
            Log::Info("Run", "{}", notice->line);
            break;
        case NoticeEffect::None:
            m_PeerLog.Info(peer, PeerLineKind(PeerLine::RemoteNotice, id), "Run", "{}", notice->line);
            break;
        }
        return;
    }
    m_PeerLog.Info(peer, PeerLineKind(PeerLine::UnknownPacket), "Run", "Client| {}", static_cast<unsigned>(id));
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
    const uint64_t peer = packet.systemAddress.host;
    if (!answer)
    {
        m_PeerLog.Warn(peer, PeerLineKind(PeerLine::Negotiation), "Run", "Client| Invalid Brotocol Negotiation Msg!");
        return;
    }
    const BrotocolVersion version = answer->GetVersion();
    m_NegotiatedVersion.store(PackVersion(version), std::memory_order_release);
    if (version.IsValid())
    {
        ClearConnectDeadline();
    }
    m_PeerLog.Info(peer, PeerLineKind(PeerLine::Negotiation, 1), "Run",
                   "Client| Negotiated Brotocol version {}.{}.{}.{}",
                   static_cast<unsigned>(version.GetMajor()), static_cast<unsigned>(version.GetMinor()),
                   static_cast<unsigned>(version.GetPatch()), static_cast<unsigned>(version.GetBuild()));
}

void InterHubraConnector::DeliverMessage(Transport::Packet& packet)
{
    BrotocolVersion version;
    if (!GetNegotiatedVersion(version, packet.guid))
    {
        m_PeerLog.Warn(packet.systemAddress.host, PeerLineKind(PeerLine::NotNegotiated), "Run",
                       "Client| No Brotocol Version negotiated yet!!! (Ignoring data)");
        return;
    }
    if (GetService() == nullptr && m_StreamSink.load(std::memory_order_acquire) == nullptr)
    {
        // Nobody owns this connector: nothing would take the message.
        return;
    }
    DeliverBrotoMessage(packet, version);
}

void InterHubraConnector::LogReadNotes(const Brotocol::BrotoReadNotes& notes, const Transport::Packet&)
{
    if (notes.GetTimecodeGloveTimes() > 0)
    {
        m_PeerLog.Error(PeerKey(), PeerLineKind(PeerLine::TimecodeGloveTime), Brotocol::BrotoReadNotes::s_TimecodeTag,
                        "{}", Brotocol::BrotoReadNotes::s_TimecodeText);
    }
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

uint64_t InterHubraConnector::PeerKey() const
{
    return GetConnectionAddress().host;
}
} // namespace InterHubra
} // namespace HubraLite
