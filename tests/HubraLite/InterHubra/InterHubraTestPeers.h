/*
 * Connects two peers over loopback and carries remote calls between them. Once the transport
 * accepts the connection, the connector offers its version; the net device records the version to
 * use, admits the connection and answers with it, and from then on both sides can read and write
 * messages. A call gets an id and an entry in the connector's call table, and the acknowledgement
 * and response come back as messages whose callbacks fill that entry. Each Run is one pass on the
 * network thread, so state that other threads also read is atomic or under a mutex.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/InterHubra/Command/AsyncRPCCall.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/InterHubra/RPCCallTable.h"
#include "tests/support/Ports.h"

// Two small peers for the tests of the peer base: a listening "net device"
// and a connecting "connector". Each negotiates the protocol version in the
// simplest way (the lower of the two), delivers message packets to the
// callbacks of their type and runs its commands on its network thread; the
// real net device and connector build their protocol on the same base. And
// the taking of a finished recording, frame by frame, as a client hands it
// out.
namespace InterHubraTest
{
using namespace HubraLite;
using namespace HubraLite::InterHubra;
using Brotocol::BrotocolVersion;
using Brotocol::BrotoMessage;

// Binding to loopback keeps the traffic on this machine.
inline InterHubraPeerOptions LoopbackOptions(uint16_t port = 0)
{
    InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = port;
    return options;
}

// Writes the message with the version and sends it reliably to the peer id.
inline bool SendMessage(Transport::TransportPeer* transport, const BrotoMessage& message,
                        const BrotocolVersion& version, const Transport::PeerGuid& guid)
{
    Transport::BitStream stream;
    // Nothing is sent when there is no transport or the message cannot be written with this
    // version; both give false, like a refused send.
    if (transport == nullptr || !message.Write(stream, version))
    {
        return false;
    }
    return transport->Send(stream.GetData(), stream.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                           Transport::PacketReliability::ReliableOrdered, 0, guid, false);
}

class TestNetDevice : public InterHubraPeer
{
public:
    // The type and version can be replaced, so a test can present another kind of peer or one that
    // speaks a different version. The port travels through the options and is read back in Start.
    explicit TestNetDevice(uint16_t port, int type = s_TypeNetDevice,
                           BrotocolVersion own = Brotocol::s_CompiledVersion)
        : InterHubraPeer(own, LoopbackOptions(port)), m_Type(type)
    {
    }
    // The network thread uses the client map and OnPass, so it has to end before they go. A
    // subclass whose OnPass touches its own members must stop the peer in its own destructor, as
    // those members are already destroyed when this one runs.
    ~TestNetDevice() override { Stop(); }

    int GetType() const override { return m_Type; }

    bool Start() override
    {
        // Starting a running peer is a success that changes nothing.
        if (IsRunning())
        {
            return true;
        }
        Transport::SocketDescriptor descriptor;
        descriptor.port = GetOptions().transport.port;
        descriptor.hostAddress = GetOptions().transport.bindAddress;
        Transport::TransportPeer* transport = GetTransportPeer();
        if (transport == nullptr || transport->Startup(s_MaxConnections, &descriptor, 1) != Transport::StartupResult::Started)
        {
            return false;
        }
        transport->SetMaximumIncomingConnections(s_MaxConnections);
        transport->SetIncomingPassword(GetPassword().data(), static_cast<int>(GetPassword().size()));
        // Started last, when the transport is up and its limit and password are set, so the first
        // pass finds it ready.
        return StartNetworkThread([this] { Run(); });
    }

    // Fails for a peer that has not negotiated and then leaves the version untouched. The lock is
    // needed because the network thread adds clients while other threads may be sending.
    bool GetNegotiatedVersion(BrotocolVersion& version, const Transport::PeerGuid& guid) override
    {
        std::lock_guard<std::mutex> lock(m_ClientsMutex);
        const auto client = m_Clients.find(guid);
        if (client == m_Clients.end())
        {
            return false;
        }
        version = client->second;
        return true;
    }

    bool SendBrotoAcknowledgement(uint32_t callID, const Transport::PeerGuid& guid) override
    {
        // Counted before the send, so an acknowledgement that could not be sent is included.
        acknowledgementsSent++;
        return SendTo(Brotocol::RPCAcknowledgement(callID), guid);
    }

    // Takes ownership of the result, which is gone afterwards even if the send fails.
    bool SendBrotoResponse(uint32_t callID, const Transport::PeerGuid& guid, std::unique_ptr<BrotoMessage> result)
    {
        return SendTo(Brotocol::RPCResponse(callID, std::move(result)), guid);
    }

    // The version lookup releases the client lock before the send begins, so the mutex is not held
    // during transport work.
    bool SendTo(const BrotoMessage& message, const Transport::PeerGuid& guid)
    {
        BrotocolVersion version;
        return GetNegotiatedVersion(version, guid) && SendMessage(GetTransportPeer(), message, version, guid);
    }

    // Counts the distinct peer ids that have negotiated. Entries are not removed on a disconnect,
    // so this is not the number of clients connected now.
    size_t NegotiatedClients()
    {
        std::lock_guard<std::mutex> lock(m_ClientsMutex);
        return m_Clients.size();
    }

    using InterHubraPeer::IsNetworkThread;

    std::atomic<int> acknowledgementsSent{0};

protected:
    // Runs on the network thread at the start of every pass: what a scripted
    // net device does of its own accord.
    virtual void OnPass() {}

private:
    void Run()
    {
        OnPass();
        ProcessCommands();
        // Keeps an idle pass from spinning. The commands run before the packets are read, so a
        // command waiting for a message sees it in the next pass at the earliest.
        SleepFor(0.001);
        Transport::TransportPeer* transport = GetTransportPeer();
        while (auto packet = transport->Receive())
        {
            switch (GetPacketIdentifier(packet.get()))
            {
            case Brotocol::s_NegotiationPacketID:
                Negotiate(*packet);
                break;
            case Brotocol::s_MessagePacketID:
            {
                BrotocolVersion version;
                // A message can only be read with an agreed version, so one from a peer that has
                // not negotiated is dropped.
                if (GetNegotiatedVersion(version, packet->guid))
                {
                    DeliverBrotoMessage(*packet, version);
                }
                break;
            }
            default:
                break;
            }
        }
    }

    // An offer that cannot be read is ignored: the client is neither recorded nor admitted and
    // gets no answer. A repeated offer from the same peer replaces its recorded version.
    void Negotiate(const Transport::Packet& packet)
    {
        auto offer = Brotocol::BrotocolNegotiationMessage::ReadPacket(packet.Data(), packet.Length());
        if (!offer)
        {
            return;
        }
        const BrotocolVersion version =
            BrotocolVersion::GetMostCompatibleVersion(GetOwnVersion(), offer->GetVersion());
        {
            // Recorded before the answer goes out, because a client may send as soon as it has the
            // answer and its version must be found by then. The inner scope frees the lock before
            // the transport calls.
            std::lock_guard<std::mutex> lock(m_ClientsMutex);
            m_Clients[packet.guid] = version;
        }
        GetTransportPeer()->AdmitConnection(packet.guid);
        Transport::BitStream answer;
        // The answer carries the chosen version, not this peer's own, and the connector adopts it
        // as it is.
        if (Brotocol::BrotocolNegotiationMessage(version).WritePacket(answer))
        {
            GetTransportPeer()->Send(answer.GetData(), answer.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                                     Transport::PacketReliability::ReliableOrdered, 0, packet.guid, false);
        }
    }

    const int m_Type;
    std::mutex m_ClientsMutex;
    std::map<Transport::PeerGuid, BrotocolVersion> m_Clients;
};

// Is both a peer and the caller interface, so commands that make remote calls can run on its queue
// and call through it.
class TestConnector : public InterHubraPeer, public Command::IRPCCaller
{
public:
    explicit TestConnector(double acknowledgementTimeout = s_AcknowledgementTimeout)
        : InterHubraPeer(Brotocol::s_CompiledVersion, MakeOptions(acknowledgementTimeout))
    {
        // Registered in the constructor, before a network thread exists, so no acknowledgement or
        // response can arrive without its callback.
        RegisterOnBrotoMessageCallback(Brotocol::BrotoMessageType::RPCAcknowledgement,
                                       [this](BrotoMessage* message, const Context&) {
                                           // Stored before the counter rises, so a test that waits
                                           // for the counter finds the acknowledgement already in
                                           // the table.
                                           m_Calls.StoreAcknowledgement(message->GetRPCCallID());
                                           ++acknowledgements;
                                           return true;
                                       });
        RegisterOnBrotoMessageCallback(Brotocol::BrotoMessageType::RPCResponse,
                                       [this](BrotoMessage* message, const Context&) {
                                           auto* response = static_cast<Brotocol::RPCResponse*>(message);
                                           // The peer keeps the message because the callback
                                           // returns true, so the inner message is cloned for the
                                           // table to own. A response without a result is still
                                           // stored, as null, so that the waiting call learns it
                                           // was answered.
                                           m_Calls.StoreResponse(message->GetRPCCallID(),
                                                                 response->m_Message ? response->m_Message->Clone()
                                                                                     : nullptr);
                                           return true;
                                       });
    }
    // The callbacks and the network thread use the call table, so the thread has to end before the
    // table is destroyed.
    ~TestConnector() override { Stop(); }

    int GetType() const override { return s_TypeConnector; }

    bool Start() override
    {
        if (IsRunning())
        {
            return true;
        }
        Transport::SocketDescriptor descriptor;
        // The port from the options is not copied: this peer dials out, and Connect is given the
        // port of the other side.
        descriptor.hostAddress = GetOptions().transport.bindAddress;
        Transport::TransportPeer* transport = GetTransportPeer();
        if (transport == nullptr || transport->Startup(2, &descriptor, 1) != Transport::StartupResult::Started)
        {
            return false;
        }
        return StartNetworkThread([this] { Run(); });
    }

    // Needs a started peer. True only means that the attempt began; the outcome arrives as a
    // packet in Run, so wait for IsNegotiated before calling.
    bool Connect(uint16_t port)
    {
        return IsRunning() && GetTransportPeer()->Connect("127.0.0.1", port, GetPassword().data(),
                                                          static_cast<int>(GetPassword().size())) ==
                                  Transport::ConnectionAttemptResult::Started;
    }

    bool IsNegotiated() const { return m_Negotiated.load() != 0; }

    bool GetNegotiatedVersion(BrotocolVersion& version, const Transport::PeerGuid&) override
    {
        // Loaded once, so the four parts belong to one version even if the network thread stores
        // another meanwhile. The version is overwritten even when the result is false, unlike in
        // the net device.
        const uint32_t key = m_Negotiated.load();
        version = BrotocolVersion(key >> 24, (key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF);
        return version.IsValid();
    }

    Transport::SystemAddress ServerAddress() const
    {
        // The connector dials one server, so its first connection is the one to call.
        return GetTransportPeer() ? GetTransportPeer()->GetSystemAddressFromIndex(0)
                                  : Transport::kUnassignedSystemAddress;
    }

    // Writes the message with the negotiated version, as a call argument.
    bool WriteArguments(const BrotoMessage& message, Transport::BitStream& stream)
    {
        BrotocolVersion version;
        // An empty peer id is enough, as the lookup above ignores it.
        return GetNegotiatedVersion(version, {}) && message.Write(stream, version);
    }

    // IRPCCaller
    bool CallRPCFunction(const std::string& name, BrotoMessage& arguments, uint32_t& callID) override
    {
        // Ids start at 1, and a call that fails uses one up as well. The counter is a plain
        // integer, so calls must not come from two threads at once.
        callID = ++m_LastCallID;
        // Set before the arguments are written, because the id has to travel with them for the
        // answer to name its call.
        arguments.SetRPCCallID(callID);
        Transport::BitStream stream;
        // The exchange clears the flag, so one request to fail affects one call. It is reached
        // only if the arguments could be written; otherwise the flag stays set for the next call.
        if (!WriteArguments(arguments, stream) || failNextCall.exchange(false))
        {
            return false;
        }
        // Opened before the call goes out: the network thread may receive the acknowledgement
        // before Call returns, and the entry has to exist by then.
        m_Calls.Open(callID);
        if (!GetRPCPlugin()->Call(name, &stream, Transport::PacketPriority::High,
                                  Transport::PacketReliability::ReliableOrdered, 0, ServerAddress(), false))
        {
            // A call that was not sent gets no answer, so its entry is removed at once.
            m_Calls.Close(callID);
            return false;
        }
        return true;
    }
    bool HasAcknowledgement(uint32_t callID) override { return m_Calls.HasAcknowledgement(callID); }
    bool GetAcknowledgement(uint32_t callID) override { return m_Calls.GetAcknowledgement(callID); }
    bool HasResponse(uint32_t callID) override { return m_Calls.HasResponse(callID); }
    std::unique_ptr<BrotoMessage> GetResponse(uint32_t callID) override { return m_Calls.GetResponse(callID); }
    void AbandonRPCCall(uint32_t callID) override { m_Calls.Close(callID); }
    double GetAcknowledgementTimeout() const override { return GetOptions().acknowledgementTimeoutSeconds; }

    RPCCallTable& Calls() { return m_Calls; }

    using InterHubraPeer::GetRPCPlugin;
    using InterHubraPeer::GetTransportPeer;
    using InterHubraPeer::IsNetworkThread;

    // Atomic because a test sets it while the network thread may be making the call that consumes
    // it.
    std::atomic<bool> failNextCall{false};
    // Acknowledgements received, of any call.
    std::atomic<int> acknowledgements{0};

private:
    static InterHubraPeerOptions MakeOptions(double acknowledgementTimeout)
    {
        InterHubraPeerOptions options = LoopbackOptions();
        options.acknowledgementTimeoutSeconds = acknowledgementTimeout;
        return options;
    }

    void Run()
    {
        SleepFor(0.001);
        ProcessCommands();
        Transport::TransportPeer* transport = GetTransportPeer();
        while (auto packet = transport->Receive())
        {
            switch (GetPacketIdentifier(packet.get()))
            {
            // The connector speaks first. If its offer cannot be written nothing is sent, and the
            // peer stays without a negotiated version.
            case Transport::PacketId::ConnectionRequestAccepted:
            {
                Transport::BitStream offer;
                if (Brotocol::BrotocolNegotiationMessage(GetOwnVersion()).WritePacket(offer))
                {
                    transport->Send(offer.GetData(), offer.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                                    Transport::PacketReliability::ReliableOrdered, 0, packet->guid, false);
                }
                break;
            }
            // A refused attempt, an orderly disconnection and a lost connection all set the same
            // flag. The negotiated version is not cleared, so IsNegotiated may still be true after
            // the connection is gone.
            case Transport::PacketId::ConnectionAttemptFailed:
            case Transport::PacketId::DisconnectionNotification:
            case Transport::PacketId::ConnectionLost:
                SetTimedOut();
                break;
            case Brotocol::s_NegotiationPacketID:
            {
                auto answer = Brotocol::BrotocolNegotiationMessage::ReadPacket(packet->Data(), packet->Length());
                // An unreadable or invalid answer leaves the stored version as it was.
                if (answer && answer->GetVersion().IsValid())
                {
                    const BrotocolVersion v = answer->GetVersion();
                    m_Negotiated.store((uint32_t{v.GetMajor()} << 24) | (uint32_t{v.GetMinor()} << 16) |
                                       (uint32_t{v.GetPatch()} << 8) | v.GetBuild());
                }
                break;
            }
            case Brotocol::s_MessagePacketID:
            {
                BrotocolVersion version;
                if (GetNegotiatedVersion(version, packet->guid))
                {
                    DeliverBrotoMessage(*packet, version);
                }
                break;
            }
            default:
                break;
            }
        }
    }

    // Zero until an answer is accepted, which is how IsNegotiated tells the two states apart.
    std::atomic<uint32_t> m_Negotiated{0};
    uint32_t m_LastCallID = 0;
    RPCCallTable m_Calls;
};

// A started net device on a free loopback port and a connector connected to
// it with the version negotiated; either is null when that failed.
struct LoopbackPair
{
    uint16_t port = 0;
    std::unique_ptr<TestNetDevice> device;
    // Declared after the device and therefore destroyed first, so the connector stops while the
    // device still exists.
    std::unique_ptr<TestConnector> connector;
};

// A finished recording of one net device as GetNextInterHubraRecordingFrame
// hands it out.
struct TakenRecording
{
    std::vector<std::unique_ptr<Brotocol::InterHubraStreamMessage>> frames;
    // Frames handed out saying the recording was cut.
    size_t cutFrames = 0;
    // The last frame came, every request before it succeeding.
    bool ended = false;

    // Keeps the order in which the frames were handed out, so a test can compare it with the
    // expected sequence.
    std::vector<uint32_t> Ids() const
    {
        std::vector<uint32_t> ids;
        for (const auto& frame : frames)
        {
            ids.push_back(frame->m_FrameID);
        }
        return ids;
    }
};

// Takes the recording of the net id frame by frame to its last one; `run`
// runs one command and waits for it (a connector's queue, or the service's).
// Stops at the first request that fails.
template <typename Run>
TakenRecording TakeRecording(Run&& run, uint32_t netID = 1)
{
    TakenRecording taken;
    // The cap of a million frames ends the loop if a last frame does not come; the result then has
    // ended still false.
    while (!taken.ended && taken.frames.size() < 1000000)
    {
        auto next = std::make_shared<Command::GetNextInterHubraRecordingFrame>(netID);
        // Leaves ended false and keeps the frames taken so far, so the caller can tell a
        // broken-off recording from a complete one.
        if (run(next) != CommandResult::Succeeded)
        {
            break;
        }
        std::unique_ptr<Brotocol::InterHubraStreamMessage> frame = next->GetFrameData();
        // A request that succeeds without a frame also stops the taking, before its cut and
        // last-frame flags are read, so no null pointer enters the list and Ids can read each
        // entry.
        if (!frame)
        {
            break;
        }
        taken.cutFrames += next->GetRecordingWasCut() ? 1 : 0;
        taken.ended = next->GetIsLastFrame();
        taken.frames.push_back(std::move(frame));
    }
    return taken;
}
} // namespace InterHubraTest
