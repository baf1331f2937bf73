/*
 * Turns a transport peer into a server that negotiates a version with each client, answers its
 * requests and broadcasts numbered frames to it. Once Start has opened the socket, the network
 * thread goes through Run, which alternates between advancing queued commands and handing packets
 * to HandlePacket. A negotiation packet puts the client into m_Clients, and messages from senders
 * missing from that table are ignored. Outgoing traffic reads the same table to pick the version
 * to write, so m_ClientsMutex ties the network thread to the thread that streams frames.
 * ForgetClient undoes a client's state when it leaves or is turned away.
 */
#include "HubraLite/InterHubra/InterHubraNetDevice.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "HubraLite/Brotocol/BrotoConversions.h"
#include "HubraLite/Brotocol/BrotoPacket.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;
using Brotocol::BrotocolNegotiationMessage;
using Brotocol::BrotocolVersion;
using Brotocol::BrotoMessage;
using Transport::PacketPriority;
using Transport::PacketReliability;

namespace
{
std::string VersionText(const BrotocolVersion& version)
{
    return fmt::format("{}.{}.{}.{}", version.GetMajor(), version.GetMinor(), version.GetPatch(),
                       version.GetBuild());
}
} // namespace

// The options are moved into the base class first, so the parameter is spent by the time the
// recording store is built. That is why its limit, and everything in the body, is read back
// through GetOptions().
InterHubraNetDevice::InterHubraNetDevice(const BrotocolVersion& version, const Brotocol::MatchmakingInfo& info,
                                         InterHubraPeerOptions options)
    : InterHubraPeer(version, std::move(options)), m_NetDeviceData(std::make_unique<NetDeviceData>(GetOptions().netDeviceRecordingLimitBytes))
{
    Transport::TransportPeer* transport = GetTransportPeer();
    transport->SetIncomingPassword(GetPassword().data(), static_cast<int>(GetPassword().size()));
    // The same option value is what BeginRecordingTimeout and EndRecordingTimeout later give back
    // to a single connection whose time-out was changed for a recording.
    transport->SetTimeoutTime(GetOptions().transport.connectionTimeoutMs, Transport::kUnassignedSystemAddress);

    Transport::BitStream answer;
    info.WriteData(answer);
    transport->SetOfflinePingResponse(answer.GetData(), answer.GetNumberOfBytesUsed());

    // The factories are registered during construction, before Start can bring up the network
    // thread that serves the requests.
    RegisterRequestFactories();
    RegisterRecordingFactories();
}

InterHubraNetDevice::~InterHubraNetDevice()
{
    // Stopping has to happen here and not be left to the base destructor: the network thread calls
    // Run on this object, and the client table and waiting requests it uses are destroyed right
    // after this body. Called from a destructor, Stop resolves to this class's version.
    Stop();
}

bool InterHubraNetDevice::Start()
{
    if (IsRunning())
    {
        return true;
    }
    Transport::TransportPeer* transport = GetTransportPeer();
    if (transport == nullptr)
    {
        Log::Error("Start", "Server| Server failed to start");
        return false;
    }
    // The transport speaks IPv4 only: one socket.
    Transport::SocketDescriptor descriptor;
    descriptor.port = GetOptions().transport.port;
    descriptor.hostAddress = GetOptions().transport.bindAddress;
    const Transport::StartupResult started = transport->Startup(s_MaxConnections, &descriptor, 1);
    if (started != Transport::StartupResult::Started)
    {
        // The owner tries again while the port is taken: said once per reason.
        // A thread the transport could not start it has said itself.
        if (started != m_LastStartFailure && started != Transport::StartupResult::FailedToCreateThread)
        {
            Log::Error("Start", "Server| Server failed to start");
        }
        m_LastStartFailure = started;
        return false;
    }
    // Forgets the earlier failure, so that the same reason is logged afresh if a later Start runs
    // into it.
    m_LastStartFailure = Transport::StartupResult::Started;
    transport->SetMaximumIncomingConnections(s_MaxConnections);

    Log::Info("Start", "Server| Socket address used: {}", transport->GetMyBoundAddress().ToString(true, '|'));
    Log::Info("Start", "Server| My GUID is {}", transport->GetMyGUID().ToString());
    if (!StartNetworkThread([this] { Run(); }))
    {
        // The network thread's start has said why.
        transport->Shutdown(0);
        return false;
    }
    return true;
}

bool InterHubraNetDevice::Stop()
{
    if (!IsRunning())
    {
        return false;
    }
    // The ids are copied so that the mutex is not held while connections are closed. The network
    // thread is still running at this point and may need the table, for instance in ForgetClient.
    std::vector<Transport::PeerGuid> clients;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ClientsMutex);
        for (const auto& client : m_Clients)
        {
            clients.push_back(client.first);
        }
    }
    if (Transport::TransportPeer* transport = GetTransportPeer())
    {
        for (const Transport::PeerGuid& guid : clients)
        {
            transport->CloseConnection(guid, true, 0, PacketPriority::Low);
        }
    }
    // Comes last, because the connections above have to be closed while the transport is still up.
    return InterHubraPeer::Stop();
}

void InterHubraNetDevice::Run()
{
    // Requests already accepted advance before more packets are taken, and
    // one pass takes a bounded number of packets (the transport hands them
    // out from the clients in turn), so a flood from one client neither
    // starves the requests nor delays the other clients for long.
    ProcessCommands();
    ReceivePackets(s_MaxPacketsPerPass, [this](Transport::Packet& packet) { HandlePacket(packet); });
    // Second round in the same pass: requests queued by the packets just taken get their first
    // step now instead of after the wait below.
    ProcessCommands();
    WaitForNetworkWork(s_IdleWaitSeconds);
}

void InterHubraNetDevice::HandlePacket(Transport::Packet& packet)
{
    static constexpr const char* kTag = "Run";
    const uint64_t peer = packet.guid.g;
    const auto kind = [](PeerLogKind value) { return static_cast<uint32_t>(value); };
    // A callable and not a ready string, so the address text is built only in the cases that log
    // it.
    const auto from = [&packet] { return packet.systemAddress.ToString(true, '|'); };
    switch (GetPacketIdentifier(&packet))
    {
    case Transport::PacketId::ConnectedPing:
    case Transport::PacketId::UnconnectedPing:
    case Transport::PacketId::UnconnectedPingOpenConnections:
        PeerLog().Info(peer, kind(PeerLogKind::Ping), kTag, "Server| Ping from {}", from());
        break;
    // Being connected is not enough to be served: the client enters m_Clients only in Negotiate,
    // and until then it receives no broadcast and is not counted by GetClientCount.
    case Transport::PacketId::NewIncomingConnection:
        PeerLog().Info(peer, kind(PeerLogKind::Connection), kTag, "Server| ID_NEW_INCOMING_CONNECTION from {} with GUID {}",
                       from(), packet.guid.ToString());
        break;
    case Transport::PacketId::DisconnectionNotification:
        PeerLog().Info(peer, kind(PeerLogKind::Connection), kTag, "Server| ID_DISCONNECTION_NOTIFICATION from {}",
                       from());
        ForgetClient(packet.guid);
        break;
    case Transport::PacketId::ConnectionLost:
        PeerLog().Info(peer, kind(PeerLogKind::Connection), kTag, "Server| ID_CONNECTION_LOST from {}", from());
        ForgetClient(packet.guid);
        break;
    case Transport::PacketId::IncompatibleProtocolVersion:
        PeerLog().Info(peer, kind(PeerLogKind::Connection), kTag, "Server| ID_INCOMPATIBLE_PROTOCOL_VERSION");
        break;
    case Brotocol::s_MessagePacketID:
    {
        // The version is copied out so that the mutex is released before the message is delivered.
        // Answering a client goes through SendBrotoMessage, which takes the same mutex.
        BrotocolVersion version;
        bool negotiated = false;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ClientsMutex);
            const auto client = m_Clients.find(packet.guid);
            if (client != m_Clients.end())
            {
                version = client->second;
                negotiated = true;
            }
        }
        if (!negotiated)
        {
            PeerLog().Warn(peer, kind(PeerLogKind::NotNegotiated), kTag,
                           "Server| No Brotocol Version negotiated yet!!! (Ignoring data)");
            break;
        }
        DeliverBrotoMessage(packet, version);
        break;
    }
    case Brotocol::s_NegotiationPacketID:
        Negotiate(packet);
        break;
    default:
        PeerLog().Info(peer, kind(PeerLogKind::UnknownPacket), kTag, "Server| {}",
                       static_cast<unsigned>(GetPacketIdentifier(&packet)));
        break;
    }
}

// Settles the version for one client. An unreadable offer is only logged and leaves connection and
// table as they were; a refused one closes the connection and forgets the client; an accepted one
// is stored and answered with the agreed version.
void InterHubraNetDevice::Negotiate(const Transport::Packet& packet)
{
    static constexpr const char* kTag = "Run";
    const std::unique_ptr<BrotocolNegotiationMessage> offer =
        BrotocolNegotiationMessage::ReadPacket(packet.Data(), packet.Length());
    const uint64_t peer = packet.guid.g;
    const auto refused = static_cast<uint32_t>(PeerLogKind::RefusedNegotiation);
    const auto negotiation = static_cast<uint32_t>(PeerLogKind::Negotiation);
    if (!offer)
    {
        PeerLog().Warn(peer, refused, kTag, "Server| Invalid Brotocol Negotiation Msg!");
        return;
    }
    const BrotocolVersion theirs = offer->GetVersion();
    const Brotocol::NegotiationResult result = Brotocol::NegotiateWithClient(GetOwnVersion(), theirs);
    // Both conditions count: an accepted outcome with an invalid version is still treated as a
    // refusal, so no invalid version is stored from here.
    const bool accepted = result.outcome == Brotocol::NegotiationOutcome::Accepted && result.version.IsValid();
    PeerLog().Info(peer, negotiation, kTag, "Server| We use Brotocol version {}, they use Brotocol version {}",
                   VersionText(GetOwnVersion()), VersionText(theirs));
    Transport::TransportPeer* transport = GetTransportPeer();
    if (!accepted)
    {
        PeerLog().Warn(peer, refused, kTag, "Server| Clients older than 3.1.0 are not supported!");
        transport->CloseConnection(packet.guid, true, 0, PacketPriority::Low);
        // A client that had negotiated before is gone with its connection:
        // nothing more is sent to it.
        ForgetClient(packet.guid);
        return;
    }
    PeerLog().Info(peer, static_cast<uint32_t>(PeerLogKind::NegotiatedVersion), kTag,
                   "Server| Lets negotiate to make it Brotocol version {}", VersionText(result.version));
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ClientsMutex);
        // Inserts a new client or replaces the version of one that negotiates again. From here on,
        // broadcasts include the client and its messages are delivered.
        m_Clients[packet.guid] = result.version;
    }
    transport->AdmitConnection(packet.guid);
    Transport::BitStream answer;
    if (!BrotocolNegotiationMessage(result.version).WritePacket(answer))
    {
        Log::Error(kTag, "Server| Broto Negotiation message corrupt!");
        return;
    }
    // Sent reliably and in order, like the later answers to a single client, because the client
    // learns the agreed version from this message.
    transport->Send(answer.GetData(), answer.GetNumberOfBytesUsed(), PacketPriority::High,
                    PacketReliability::ReliableOrdered, 0, packet.guid, false);
}

// Does nothing for a client that is not known, so it can be called for any connection that ends.
// Only the table needs the mutex; the other two members belong to the network thread. Commands
// already queued are not cancelled: only the weak references to them go, and an answer they still
// send finds no table entry and is dropped.
void InterHubraNetDevice::ForgetClient(const Transport::PeerGuid& guid)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ClientsMutex);
        m_Clients.erase(guid);
    }
    m_WaitingRequests.erase(guid);
    if (m_RecordingClient == guid)
    {
        // Otherwise the end of the recording, or its takeover by another client, would set a
        // time-out on a connection that is gone.
        m_RecordingClient = Transport::kUnassignedPeerGuid;
    }
}

// Counts calls in fixed windows of one second, not over a sliding second. With a limit of 100, a
// window begun at 0 s accepts calls 1 to 100 and refuses the 101st; 99 calls at 0.9 s and 100 more
// in the window begun at 1.0 s all pass.
bool InterHubraNetDevice::WithinCallRate(const Transport::PeerGuid& client, WaitingRequests& waiting)
{
    const auto now = KalvoSDK::PlatformSpecific::Clock::SteadyNow();
    // A window begins with the first call made a second or more after the previous one began, so
    // idle time needs no timer. The steady clock keeps changes of the system time from stretching
    // or shortening it.
    if (now - waiting.rateWindowStart >= std::chrono::seconds(1))
    {
        waiting.rateWindowStart = now;
        waiting.callsInWindow = 0;
    }
    const uint32_t limit = GetOptions().maxCallsPerSecondPerClient;
    // Refused calls count too: a client that goes on calling at twice its
    // rate is dropped by the caller.
    ++waiting.callsInWindow;
    if (waiting.callsInWindow > limit)
    {
        PeerLog().Warn(client.g, static_cast<uint32_t>(PeerLogKind::RefusedRequest), "EnqueueClientRequest",
                       "Server| Client {} makes more than {} calls a second; the calls beyond are refused",
                       client.ToString(), limit);
        return false;
    }
    return true;
}

// Checks run in this order: call rate, then removal of finished requests, then the cap on waiting
// ones. A call refused for its rate therefore never reaches the list and does not count in
// m_RefusedAtCap.
bool InterHubraNetDevice::EnqueueClientRequest(const Transport::PeerGuid& client, std::shared_ptr<ICommand> request)
{
    if (request == nullptr)
    {
        return false;
    }
    // Creates an empty entry on a client's first call. The reference stays valid while other
    // clients are added to the map, and ends when this client is forgotten.
    WaitingRequests& waiting = m_WaitingRequests[client];
    if (!WithinCallRate(client, waiting))
    {
        // Held in 64 bits so that doubling it cannot overflow. With a limit of 100, calls 101 to
        // 199 of a window are merely refused and the 200th closes the connection; with a limit of
        // 0 the first call already does.
        const uint64_t limit = GetOptions().maxCallsPerSecondPerClient;
        if (waiting.callsInWindow >= 2 * limit)
        {
            // Its connection is closed; it may connect again and start over.
            PeerLog().Warn(client.g, static_cast<uint32_t>(PeerLogKind::Connection), "EnqueueClientRequest",
                           "Server| Closed the connection of client {}: it made {} calls within a second",
                           client.ToString(), waiting.callsInWindow);
            if (Transport::TransportPeer* transport = GetTransportPeer())
            {
                transport->CloseConnection(client, true, 0, PacketPriority::Low);
            }
            // Must stay behind the last use of `waiting`, since it erases the map entry that
            // reference points to.
            ForgetClient(client); // ends `waiting`
        }
        return false;
    }
    auto& requests = waiting.requests;
    // Finished requests are cleared out here, when the client calls again, so no command has to
    // report back when it ends. The list holds weak references: it does not keep a command alive,
    // and one that was destroyed unfinished drops out as well.
    requests.erase(std::remove_if(requests.begin(), requests.end(),
                                  [](const std::weak_ptr<ICommand>& held) {
                                      const std::shared_ptr<ICommand> command = held.lock();
                                      return command == nullptr || command->IsFinished();
                                  }),
                   requests.end());
    // With 63 requests still unfinished the new one is taken as the 64th; with 64 it is refused.
    if (requests.size() >= s_MaxWaitingRequests)
    {
        if (!waiting.refusalLogged)
        {
            waiting.refusalLogged = true;
            PeerLog().Warn(client.g, static_cast<uint32_t>(PeerLogKind::RefusedRequest), "EnqueueClientRequest",
                           "Server| Client {} has {} requests waiting; its further requests are refused until some "
                           "are answered",
                           client.ToString(), requests.size());
        }
        // The release pairs with the acquire load in GetRequestsRefusedAtCap, which other threads
        // may call.
        m_RefusedAtCap.fetch_add(1, std::memory_order_release);
        return false;
    }
    // An accepted request ends the series of refusals, so the next time the queue fills up a new
    // warning is logged.
    waiting.refusalLogged = false;
    // Has to come before the move below, which leaves `request` empty.
    requests.push_back(request);
    return EnqueueCommand(std::move(request));
}

// Leaves `version` untouched when it returns false. An entry with an invalid version counts as not
// negotiated, and the warning is logged after the mutex is released.
bool InterHubraNetDevice::GetNegotiatedVersion(BrotocolVersion& version, const Transport::PeerGuid& guid)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ClientsMutex);
        const auto client = m_Clients.find(guid);
        if (client != m_Clients.end() && client->second.IsValid())
        {
            version = client->second;
            return true;
        }
    }
    PeerLog().Warn(guid.g, static_cast<uint32_t>(PeerLogKind::NotNegotiated), "GetNegotiatedVersion",
                   "Server| No Brotocol Version negotiated yet!!! (Ignoring data)");
    return false;
}

bool InterHubraNetDevice::SendBrotoMessage(const BrotoMessage& message, PacketPriority priority,
                                           PacketReliability reliability)
{
    Transport::TransportPeer* transport = GetTransportPeer();
    if (transport == nullptr)
    {
        return false;
    }
    bool failed = false;
    // Held for the whole broadcast: it keeps clients from being added or erased during the loop,
    // and it also guards the reused streams in m_Written and the write counter.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ClientsMutex);
    // Written once for each protocol version, not once for each client:
    // clients of one version get the same bytes, in whatever order the
    // table holds them. The streams are kept from one message to the next.
    size_t versions = 0;
    for (const auto& client : m_Clients)
    {
        size_t index = 0;
        // Only the first `versions` entries belong to this message; those behind them are left
        // over from earlier ones and must not be matched. Example: clients with versions A, B, A
        // write entry 0, write entry 1, then find entry 0 again, which makes two writes for three
        // sends.
        while (index < versions && !(m_Written[index].version == client.second))
        {
            ++index;
        }
        if (index == versions)
        {
            if (versions == m_Written.size())
            {
                // The vector grows to the largest number of versions seen in one broadcast and is
                // not shrunk. Growing can move its elements, so references into it are taken only
                // afterwards.
                m_Written.emplace_back();
            }
            WrittenMessage& written = m_Written[versions++];
            written.version = client.second;
            written.stream.Reset();
            written.ok = message.Write(written.stream, client.second);
            // Counts attempts: a write that failed is included.
            ++m_BroadcastWrites;
            if (!written.ok)
            {
                Log::Error("SendBrotoMessage", "Server| Stream message impossible, probably invalid protocol");
            }
        }
        const WrittenMessage& written = m_Written[index];
        // A version the message cannot be written for costs only its own clients the message. The
        // loop goes on to the others, and the error is logged once for that version, not once for
        // each client.
        if (!written.ok)
        {
            failed = true;
            continue;
        }
        if (!transport->Send(written.stream.GetData(), written.stream.GetNumberOfBytesUsed(), priority, reliability,
                             0, client.first, false))
        {
            failed = true;
        }
    }
    return !failed;
}

uint64_t InterHubraNetDevice::GetBroadcastWriteCount()
{
    // The counter is a plain integer changed during broadcasts, so reading it needs the same
    // mutex.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ClientsMutex);
    return m_BroadcastWrites;
}

bool InterHubraNetDevice::SendBrotoMessage(const BrotoMessage& message, const Transport::PeerGuid& guid)
{
    Transport::TransportPeer* transport = GetTransportPeer();
    BrotocolVersion version;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ClientsMutex);
        const auto client = m_Clients.find(guid);
        if (client == m_Clients.end())
        {
            // Every caller answers a client that negotiated: this one has
            // left since, and the answer has nobody to go to.
            return false;
        }
        // Copied so that writing and sending happen without the mutex. The client may be forgotten
        // in the meantime, so the table entry must not be used past this block.
        version = client->second;
    }
    Transport::BitStream stream;
    // The null check comes first, so nothing is written without a transport; both cases end in the
    // same log line.
    if (transport == nullptr || !message.Write(stream, version))
    {
        Log::Error("SendBrotoMessage", "Server| Stream message impossible, probably invalid protocol");
        return false;
    }
    return transport->Send(stream.GetData(), stream.GetNumberOfBytesUsed(), PacketPriority::High,
                           PacketReliability::ReliableOrdered, 0, guid, false);
}

bool InterHubraNetDevice::SendBrotoAcknowledgement(uint32_t callID, const Transport::PeerGuid& guid)
{
    // Call id 0 marks a call that gets no answer. The return value tells whether the call had an
    // id, not whether the message went out: the result of the send is not passed on.
    if (callID == 0)
    {
        return false;
    }
    SendBrotoMessage(Brotocol::RPCAcknowledgement(callID), guid);
    return true;
}

bool InterHubraNetDevice::SendBrotoResponse(uint32_t callID, const Transport::PeerGuid& guid,
                                            std::unique_ptr<BrotoMessage> result)
{
    if (callID == 0)
    {
        return false;
    }
    SendBrotoMessage(Brotocol::RPCResponse(callID, std::move(result)), guid);
    return true;
}

void InterHubraNetDevice::SendAndRecordInterHubraStreamMessage(
    std::unique_ptr<Brotocol::InterHubraStreamMessage> frame)
{
    if (frame == nullptr)
    {
        return;
    }
    // Both cuts come before the numbering, the send and the store, so clients and recordings get
    // the same shortened frame. An empty pointer has returned by now and uses up no frame id.
    CapToOneByteCounts(*frame);
    FitVersionTexts(*frame);
    frame->m_FrameID = m_NetDeviceData->NextFrameID();
    // Sent unreliably, as a live frame is soon followed by a newer one. The result is ignored on
    // purpose of the next step: the frame is stored even if some client could not be reached.
    SendBrotoMessage(*frame, PacketPriority::Immediate, PacketReliability::UnreliableSequenced);
    // Must be last, since it gives up ownership of the frame.
    m_NetDeviceData->StoreFrame(std::move(frame));
}

void InterHubraNetDevice::CapToOneByteCounts(Brotocol::InterHubraStreamMessage& frame)
{
    constexpr size_t kMax = Brotocol::InterHubraStreamMessage::s_MaxGloves;
    // The three sizes are taken before anything is cut, because the warning at the end reports the
    // original numbers.
    const size_t gloves = frame.m_Gloves.size();
    size_t landscapeGloves = 0;
    size_t landscapeDongles = 0;
    if (frame.m_DeviceLandscape != nullptr)
    {
        landscapeGloves = frame.m_DeviceLandscape->GetGloves().size();
        landscapeDongles = frame.m_DeviceLandscape->GetDongles().size();
    }
    if (gloves <= kMax && landscapeGloves <= kMax && landscapeDongles <= kMax)
    {
        return;
    }
    if (gloves > kMax)
    {
        // The newest gloves are the last ones queued.
        const auto dropped = static_cast<std::ptrdiff_t>(gloves - kMax);
        // Example with a limit of 255: of 300 gloves the first 45 are erased, and those at
        // positions 45 to 299 move to the front in their old order.
        frame.m_Gloves.erase(frame.m_Gloves.begin(), frame.m_Gloves.begin() + dropped);
    }
    if (frame.m_DeviceLandscape != nullptr)
    {
        auto& landscapeGloveMap = frame.m_DeviceLandscape->GetGloves();
        // Erasing from the end keeps the lowest ids. As long as the set of gloves stays the same,
        // the same ones survive in each frame instead of changing from one to the next.
        while (landscapeGloveMap.size() > kMax)
        {
            landscapeGloveMap.erase(std::prev(landscapeGloveMap.end()));
        }
        auto& landscapeDongleMap = frame.m_DeviceLandscape->GetDongles();
        while (landscapeDongleMap.size() > kMax)
        {
            landscapeDongleMap.erase(std::prev(landscapeDongleMap.end()));
        }
    }
    if (!m_CapLogged)
    {
        m_CapLogged = true;
        Log::Warn("SendAndRecordInterHubraStreamMessage",
                  "Server| A frame held {} gloves and a device landscape of {} gloves and {} dongles; a frame carries "
                  "at most {} of each, so the rest were left out (said once)",
                  gloves, landscapeGloves, landscapeDongles, kMax);
    }
}

void InterHubraNetDevice::FitVersionTexts(Brotocol::InterHubraStreamMessage& frame)
{
    if (frame.m_DeviceLandscape == nullptr)
    {
        return;
    }
    const size_t changed = Brotocol::DeviceLandscapeConversion::FitVersionTexts(*frame.m_DeviceLandscape);
    // The flag silences only the warning; the texts are cut in each frame that needs it. As the
    // entries beyond the count limit are already gone, the number covers just those that are sent.
    if (changed > 0 && !m_TextCutLogged)
    {
        m_TextCutLogged = true;
        Log::Warn("SendAndRecordInterHubraStreamMessage",
                  "Server| {} device landscape entries had version texts longer than the {} bytes a client reads; "
                  "they were cut to that length (said once)",
                  changed, Brotocol::VersionConversion::s_MaxTextBytes);
    }
}

void InterHubraNetDevice::SetStreamFramesLost(bool lost)
{
    if (Transport::TransportPeer* transport = GetTransportPeer())
    {
        transport->SetDropOutgoingUnreliable(lost);
    }
}

void InterHubraNetDevice::SetLinkDown(bool down)
{
    if (Transport::TransportPeer* transport = GetTransportPeer())
    {
        // The same switch that SetStreamFramesLost uses, so the later call wins:
        // SetLinkDown(false) also ends a loss set through SetStreamFramesLost(true).
        transport->SetDropOutgoingUnreliable(down);
        transport->SetSimulatedIncomingLoss(down ? 1.0 : 0.0);
    }
}

size_t InterHubraNetDevice::GetClientCount()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ClientsMutex);
    return m_Clients.size();
}

uint16_t InterHubraNetDevice::GetBoundPort() const
{
    Transport::TransportPeer* transport = GetTransportPeer();
    // The condition covers both checks, so a missing transport and an inactive one each give 0.
    return transport != nullptr && transport->IsActive() ? transport->GetMyBoundAddress().GetPort() : 0;
}

// Keeps the long time-out on one connection at a time. Example: client A records and client B
// starts a recording: A returns to connectionTimeoutMs, then B gets s_RecordingTimeout. If A
// starts again itself, the reset is skipped and its long time-out is simply set anew.
void InterHubraNetDevice::BeginRecordingTimeout(const Transport::PeerGuid& recorder)
{
    if (!m_RecordingClient.IsUnassigned() && m_RecordingClient != recorder)
    {
        SetConnectionTimeout(m_RecordingClient, GetOptions().transport.connectionTimeoutMs);
    }
    m_RecordingClient = recorder;
    SetConnectionTimeout(recorder, s_RecordingTimeout);
}

void InterHubraNetDevice::EndRecordingTimeout()
{
    // No recording client is a normal case here: none may have begun, or ForgetClient has already
    // cleared it because the client left during its recording.
    if (!m_RecordingClient.IsUnassigned())
    {
        SetConnectionTimeout(m_RecordingClient, GetOptions().transport.connectionTimeoutMs);
    }
    m_RecordingClient = Transport::kUnassignedPeerGuid;
}

void InterHubraNetDevice::SetConnectionTimeout(const Transport::PeerGuid& client, uint32_t milliseconds)
{
    // By the client's own connection: clients behind one socket share its
    // address and port, and only this one is to keep its slot so long.
    if (Transport::TransportPeer* transport = GetTransportPeer())
    {
        transport->SetTimeoutTime(milliseconds, client);
    }
}
} // namespace InterHubra
} // namespace HubraLite
