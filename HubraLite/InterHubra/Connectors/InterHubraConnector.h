// The client side of host-to-host networking: the net device search
// (NetDeviceSearch) owns the discovery connectors and one connector per
// connected net device (this class: its remote calls, discovery, stream frames,
// recording and routines in the InterHubraConnector*.cpp files), each with its
// record (ConnectorData); received frames go to the service through
// IInterHubraStreamSink.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/InterHubra/Command/AsyncRPCCall.h"
#include "HubraLite/InterHubra/Connectors/ConnectorData.h"
#include "HubraLite/InterHubra/Connectors/IInterHubraStreamSink.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/InterHubra/PeerInput.h"
#include "HubraLite/InterHubra/RPCCallTable.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
// The clock offset of a remote recording, worked out from the start call:
// the net device's start time moved back by half the round trip, its
// difference to the local start time, and that start on the local clock.
struct RecordingClockSync
{
    double halfRoundTripMs = 0.0;
    double differenceMs = 0.0;
    int64_t timeOffsetMs = 0;
    Definitions::Timestamp recordingStartTime;
};
RecordingClockSync ComputeRecordingClockSync(Definitions::Timestamp localStart, Definitions::Timestamp remoteStart,
                                             double roundTripMs);
// A net device time moved to the local clock (minus the offset), packed again.
Definitions::Timestamp ShiftToLocalClock(Definitions::Timestamp remote, int64_t timeOffsetMs);

// The client peer of host-to-host networking. The service runs it in two
// roles: a discovery connector bound to one adapter address pings the
// broadcast address and keeps the net devices that answered (each record
// expires 15.69 s after its latest answer); a connection connector connects
// to one net device with the shared password, takes over the protocol
// version the net device negotiates, carries out the client form of the
// host-to-host commands as routines on its network thread (remote calls
// with acknowledgement and response, signals, the blocking calls of older
// net devices), files the stream frames it receives (a history of 120 while
// idle, every frame from the start time while recording) and hands them to
// the stream sink.
//
// Threads: the owner's (service) thread constructs, starts, connects, reads
// the found servers and the connector data, and stops; the network thread
// runs the receive loop, the message callbacks and every routine (so the
// call id counter is its alone). Locks, each taken alone: m_FoundServersMutex
// guards the found servers; the call table has its own lock; the connector
// data's lock guards the recording state and the frame lists;
// m_LegacyMutex guards the list of call threads of older net devices;
// m_AttemptMutex guards the connect attempt's deadline; the peer log limiter
// has its own. The negotiated version is an atomic 32-bit
// value, the refused flag an atomic bool, the stream sink an atomic pointer.
//
// The code is kept by job: InterHubraConnector.cpp (connection, receive loop,
// negotiation), ...Discovery.cpp, ...Calls.cpp (remote calls and their
// table), ...LegacyCalls.cpp (calls of net devices older than 3.1.0),
// ...Frames.cpp (stream frames and the recording clock), ...Routines.cpp
// (the command routines that are remote calls) and ...Recording.cpp (the
// recording's routines; the stop's fetches and its cut line are parts of
// their own, RecordingFetch.h and RecordingCut.h).
class InterHubraConnector : public InterHubraPeer, public Command::IRPCCaller
{
public:
    // Life of a found-server record after its latest answer.
    static constexpr float s_FoundServerTimeoutTime = 15.69f;
    static constexpr int64_t s_FoundServerTimeoutMs = 15690;
    // Most found servers kept; answers from further addresses are dropped.
    static constexpr size_t s_MaxFoundServers = 256;
    // Most missing frames fetched after a recording (which is bounded by
    // memory, see ConnectorData).
    static constexpr size_t s_MaxMissingFrames = 100000;
    // A stop fetches at most this many missing frames per frame the
    // recording holds (and at least a history's worth), and spends at most
    // these seconds on it: frame ids that jump cannot hold the stop up.
    static constexpr size_t s_MissingFramesPerRecordedFrame = 2;
    static constexpr double s_MissingFramesFetchSeconds = 3.0;
    // The most missing frames a stop fetches for a recording of that many
    // frames.
    static size_t MissingFramesBound(size_t recordedFrames)
    {
        const size_t proportional = std::max(recordedFrames * s_MissingFramesPerRecordedFrame,
                                             static_cast<size_t>(ConnectorData::s_DefaultHistorySize));
        return std::min(proportional, s_MaxMissingFrames);
    }
    // The device landscape of a connection's frames gets this id, followed by
    // the net id.
    static const char* const s_DeviceLandscapeIDPrefix;

    // A discovery connector bound to the adapter address (empty: every local
    // address).
    InterHubraConnector(std::string interfaceAddress, const Brotocol::BrotocolVersion& own, uint32_t netDeviceID,
                        InterHubraPeerOptions options = InterHubraPeerOptions());
    // A connection connector.
    InterHubraConnector(const Brotocol::BrotocolVersion& own, uint32_t netDeviceID,
                        InterHubraPeerOptions options = InterHubraPeerOptions());
    ~InterHubraConnector() override;

    int GetType() const override { return s_TypeConnector; }
    bool Start() override;
    bool Stop() override;
    // The one connection's negotiated version; the peer id is not looked at.
    bool GetNegotiatedVersion(Brotocol::BrotocolVersion& version, const Transport::PeerGuid& guid) override;

    // Discovery.
    bool FindServers();
    std::vector<Definitions::PeerInfo> GetFoundServers() const;
    std::string GetInterfaceAddress() const { return m_InterfaceAddress; }
    bool AddFoundServer(const Transport::SystemAddress& address, const Brotocol::MatchmakingInfo& answer);
    void TimeoutFoundServers(std::chrono::steady_clock::time_point now);
    bool ConnectToFirst();

    // Connection. Connect starts the attempt: false when the connector does
    // not run or the transport refuses the address (one line); the attempt
    // must be connected and negotiated within the options' connect time-out,
    // or it ends with the timed-out flag set.
    bool Connect(const std::string& address, uint16_t port);
    bool IsConnected() const;
    // Connected, with the protocol version negotiated: requests can go out.
    bool IsNegotiated() const { return IsConnected() && LoadNegotiatedVersion().IsValid(); }
    // Owner's thread: connected to the address text and port, or still
    // connecting to them (asked by Connect, neither connected, timed out nor
    // refused).
    bool IsConnectionTo(const std::string& address, uint16_t port) const;
    // The net device turned the connection attempt away (no free slot,
    // banned, a wrong password, another transport protocol): the attempt is
    // over, though no connection ended (the timed-out flag stays clear).
    bool WasRefused() const { return m_Refused.load(std::memory_order_acquire); }
    Transport::SystemAddress GetConnectionAddress() const;
    // Kept as PrintablePeerName makes it.
    void SetConnectorName(const std::string& name) { m_ConnectorData->SetName(PrintablePeerName(name)); }
    ConnectorData* GetConnectorData() const { return m_ConnectorData.get(); }
    Definitions::PeerInfo GetPeerInfo() const;
    void SetStreamSink(IInterHubraStreamSink* sink) { m_StreamSink.store(sink, std::memory_order_release); }

    // Remote calls (network thread).
    bool CallRPCFunction(const std::string& name, Brotocol::BrotoMessage& arguments, uint32_t& callID) override;
    bool HasAcknowledgement(uint32_t callID) override { return m_Calls.HasAcknowledgement(callID); }
    bool GetAcknowledgement(uint32_t callID) override { return m_Calls.GetAcknowledgement(callID); }
    bool HasResponse(uint32_t callID) override { return m_Calls.HasResponse(callID); }
    std::unique_ptr<Brotocol::BrotoMessage> GetResponse(uint32_t callID) override
    {
        return m_Calls.GetResponse(callID);
    }
    void AbandonRPCCall(uint32_t callID) override { m_Calls.Close(callID); }
    double GetAcknowledgementTimeout() const override { return GetOptions().acknowledgementTimeoutSeconds; }
    double GetResponseTimeout() const override { return GetOptions().responseTimeoutSeconds; }
    void ReportNoAnswer(const std::string& name, uint32_t callID, double seconds) override;
    void ReportTimeLimit(const std::string& name, uint32_t callID, const Command::RPCTimeLimit& limit) override;
    // The time limit of a request of that kind, with its setting.
    Command::RPCTimeLimit GetTimeLimit(RequestKind kind) const
    {
        return {GetOptions().RequestTimeLimitSeconds(kind), InterHubraPeerOptions::RequestTimeLimitSetting(kind)};
    }
    bool SignalRPCFunction(const std::string& name, Brotocol::BrotoMessage& arguments);
    std::unique_ptr<Brotocol::BrotoMessage> CallBlockingRPCFunction(const std::string& name,
                                                                    Brotocol::BrotoMessage& arguments) const;
    std::unique_ptr<Brotocol::BrotoMessage> CallBlockingRPCFunction(const std::string& name,
                                                                    const std::vector<uint8_t>& arguments) const;
    bool SendBrotoMessage(Brotocol::BrotoMessage& message);

    // Remote recording (service thread).
    bool HasRecordedData() const;
    void ConnectionWasInterrupted();

    // Delivery of received messages (network thread; public for tests that
    // drive the filing without a network).
    bool OnInterHubraStreamMessage(Brotocol::BrotoMessage* message, const Context& context);
    bool OnCallAcknowledgement(Brotocol::BrotoMessage* message, const Context& context);
    bool OnCallResponse(Brotocol::BrotoMessage* message, const Context& context);

private:
    // The kinds of line a net device causes; each is limited per peer
    // (m_PeerLog). Remote-call lines add the command's type id.
    enum class PeerLine : uint32_t
    {
        Ping = 1,
        UnknownPacket,
        RemoteNotice,
        NotNegotiated,
        Negotiation,
        Pong,
        NoAnswer,
        NoAcknowledgement,
        WrongAnswer,
        MissingFrame,
        TimecodeGloveTime,
        LandscapeCut,
        RefusedRequest,
        TimeLimit,
    };
    static uint32_t PeerLineKind(PeerLine line, uint32_t detail = 0)
    {
        return (static_cast<uint32_t>(line) << 24) ^ detail;
    }
    // Lines caused by the net device (or, for a discovery connector, by the
    // peer whose address is the key), at most one a second per peer and kind.
    Transport::PeerLogLimiter& PeerLog() { return m_PeerLog; }
    // The limiter's key for the net device of this connection.
    uint64_t PeerKey() const;

    class RemoteCallRoutine;
    class SetHapticsRoutine;
    class StartRecordingRoutine;
    class StopRecordingRoutine;
    class NextRecordingFrameRoutine;

    // A routine factory that makes the routine (make(command, connector))
    // only for a command of the type, run by a connector.
    template <typename Make>
    static RoutineFactory RoutineFactoryFor(uint32_t typeID, Make make)
    {
        return [typeID, make](const std::shared_ptr<ICommand>& command, InterHubraPeer* peer) -> YieldInstruction* {
            if (!command || peer == nullptr || !command->IsTypeID(typeID) || peer->GetType() != s_TypeConnector)
            {
                return nullptr;
            }
            return make(command, static_cast<InterHubraConnector*>(peer));
        };
    }

    void RegisterAllBrotoMessageCallbacks();
    void CreateCommands();
    void RegisterRecordingCommands();
    void Run();
    void HandlePacket(Transport::Packet& packet);
    void HandlePong(const Transport::Packet& packet);
    void SendNegotiation();
    void TakeNegotiation(const Transport::Packet& packet);
    void DeliverMessage(Transport::Packet& packet);
    void LogReadNotes(const Brotocol::BrotoReadNotes& notes, const Transport::Packet& packet) override;
    // A device landscape of more dongles or gloves than the application's
    // record holds: one line per kind within the peer's limit (the record
    // shows the first ones).
    void LogLandscapeCuts(const Definitions::DeviceLandscape& landscape);
    bool WriteWithNegotiatedVersion(Brotocol::BrotoMessage& message, Transport::BitStream& stream,
                                    const char* tag) const;
    bool StartLegacyCall(const std::string& name, uint32_t callID, std::vector<uint8_t> bytes);
    void JoinLegacyCalls();
    void SetConnectionTimeout(uint32_t milliseconds);
    // Network thread: ends an attempt that is not negotiated by its deadline;
    // the negotiation or the attempt's end clears the deadline.
    void CheckConnectDeadline(std::chrono::steady_clock::time_point now);
    void ClearConnectDeadline();
    double ConnectTimeoutSeconds() const;
    Brotocol::BrotocolVersion LoadNegotiatedVersion() const;
    // A time stamp of the net device, or the time of receipt in place of one
    // that is no calendar time (PeerTimeCheck). Network thread.
    Definitions::Timestamp CheckPeerTime(Definitions::Timestamp time);

    const std::string m_InterfaceAddress;
    // The owner's thread alone: what Connect was asked for.
    std::string m_RequestedAddress;
    uint16_t m_RequestedPort = 0;
    // The attempt's deadline and its target for the line when it passes,
    // set by Connect and cleared by the negotiation or the deadline's line;
    // guarded by m_AttemptMutex (owner's and network thread).
    KalvoSDK::Mutex m_AttemptMutex;
    bool m_AttemptPending = false;
    std::chrono::steady_clock::time_point m_AttemptDeadline;
    std::string m_AttemptTarget;
    std::atomic<uint32_t> m_NegotiatedVersion{0};
    // Set by the network thread when the net device refuses the attempt.
    std::atomic<bool> m_Refused{false};
    std::unique_ptr<ConnectorData> m_ConnectorData;
    uint32_t m_LastCallID = 0;
    RPCCallTable m_Calls;
    std::atomic<IInterHubraStreamSink*> m_StreamSink{nullptr};

    mutable KalvoSDK::Mutex m_FoundServersMutex;
    std::list<Definitions::PeerInfo> m_FoundServers;
    bool m_FoundServersFullLogged = false;

    // A call thread of an older net device and whether it has ended.
    struct LegacyCall
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    KalvoSDK::Mutex m_LegacyMutex;
    bool m_LegacyClosed = false;
    std::list<LegacyCall> m_LegacyThreads;

    // Network thread: the time stamps the net device sends.
    PeerTimeCheck m_PeerTimes;
    // Any thread (it has its own lock).
    Transport::PeerLogLimiter m_PeerLog;
};
} // namespace InterHubra
} // namespace HubraLite
