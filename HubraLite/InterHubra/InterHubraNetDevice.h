#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/InterHubra/NetDeviceData.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
// The server peer of net-device mode: listens for at most 32 clients that
// present the connection password, answers discovery pings with the
// discovery answer, negotiates a protocol version with each client, streams
// the frames the host-to-host service hands it to every negotiated client,
// serves the clients' remote requests (as commands run on its network thread,
// answered once the local device or calibration service has carried them
// out) and keeps the frames it streamed for remote recordings.
//
// Threads: the owner (the host-to-host service's thread) constructs, starts,
// streams, stops and destroys it. The network thread runs the receive loop,
// the negotiations, the remote-call entries and the request steps, and alone
// touches the waiting requests, the call rates and the recording client. The client table holds the connected clients
// only; it is guarded by m_ClientsMutex, written by the network thread and
// read by both; the recording store has its own lock, always taken before
// m_ClientsMutex, never after it. The count of requests refused at the cap
// is an atomic, written by the network thread and read by any.
class InterHubraNetDevice final : public InterHubraPeer
{
public:
    // Writes "Server| " ahead of each of its log lines.
    static constexpr const char* s_LogPrefix = "Server| ";

    InterHubraNetDevice(const Brotocol::BrotocolVersion& version, const Brotocol::MatchmakingInfo& info,
                        InterHubraPeerOptions options = InterHubraPeerOptions());
    ~InterHubraNetDevice() override;

    int GetType() const override { return s_TypeNetDevice; }
    // Opens the socket on the options' port and starts the network thread;
    // true when running (at once when it runs already). May be tried again
    // after a failure (a port taken by another socket): a failure of the same
    // kind as the last one is not logged again.
    bool Start() override;
    // Closes every client connection, then stops the peer; true when it was
    // running.
    bool Stop() override;
    bool GetNegotiatedVersion(Brotocol::BrotocolVersion& version, const Transport::PeerGuid& guid) override;

    // To every client of the table, written once for each protocol version
    // the clients use; true when every write and send succeeded (an empty
    // table gives true).
    bool SendBrotoMessage(const Brotocol::BrotoMessage& message, Transport::PacketPriority priority,
                          Transport::PacketReliability reliability);
    // To one negotiated client, high priority, reliable ordered.
    bool SendBrotoMessage(const Brotocol::BrotoMessage& message, const Transport::PeerGuid& guid);
    bool SendBrotoAcknowledgement(uint32_t callID, const Transport::PeerGuid& guid) override;
    // Wraps the result in a response to the call; nothing is sent for call
    // id 0. The result is released in every case.
    bool SendBrotoResponse(uint32_t callID, const Transport::PeerGuid& guid,
                           std::unique_ptr<Brotocol::BrotoMessage> result);

    // Service thread: numbers the frame, sends it to every client and keeps
    // it in the recording store. Gloves and landscape entries beyond what a
    // one-byte count carries (255) are dropped first: the oldest gloves, the
    // entries of the highest ids (one warning in the net device's life).
    void SendAndRecordInterHubraStreamMessage(std::unique_ptr<Brotocol::InterHubraStreamMessage> frame);

    // Network thread (the remote-call entries): queues a client's request
    // unless that client has s_MaxWaitingRequests requests waiting already,
    // or has made more than the options' maxCallsPerSecondPerClient calls in
    // the current second; false then (nothing queued, so nothing is
    // acknowledged), with one warning until the client's queue has room
    // again, and at most a line a second about its rate.
    bool EnqueueClientRequest(const Transport::PeerGuid& client, std::shared_ptr<ICommand> request);

    // Most requests of one client that wait for their answer.
    static constexpr size_t s_MaxWaitingRequests = 64;
    // Most packets one pass of the network thread takes.
    static constexpr size_t s_MaxPacketsPerPass = 64;
    // Longest sleep of the network thread without work.
    static constexpr double s_IdleWaitSeconds = 1.0;

    NetDeviceData& GetNetDeviceData() { return *m_NetDeviceData; }
    // For tests, while running: while set, the stream frames sent to the
    // clients are lost on the way (the store keeps them), as a lossy network
    // would lose them.
    void SetStreamFramesLost(bool lost);
    // For tests, while running: while set, the link to the clients is down
    // both ways: the stream frames are lost as above, and every datagram from
    // the clients is lost on arrival (their calls and acknowledgements).
    void SetLinkDown(bool down);
    // Number of connected clients with a negotiated version (tests,
    // diagnostics).
    size_t GetClientCount();
    // How often a message sent to every client has been written, once for
    // each protocol version in use (tests, diagnostics).
    uint64_t GetBroadcastWriteCount();
    // The port the socket is bound to; 0 while not running.
    uint16_t GetBoundPort() const;
    // How many client requests were refused because their client had
    // s_MaxWaitingRequests waiting, in the net device's life (tests,
    // diagnostics); any thread.
    uint64_t GetRequestsRefusedAtCap() const { return m_RefusedAtCap.load(std::memory_order_acquire); }

    // Network thread, recording steps: the recording client's connection has
    // the recording time-out while its recording runs (a recording started by
    // another client hands it over); every other connection keeps the normal
    // one (the options' connectionTimeoutMs).
    void BeginRecordingTimeout(const Transport::PeerGuid& recorder);
    void EndRecordingTimeout();

private:
    class RequestStep;
    class ServiceRequestStep;
    class DeviceRequestStep;
    class CalibrationRequestStep;
    class RecordingStep;

    void Run();
    void HandlePacket(Transport::Packet& packet);
    void Negotiate(const Transport::Packet& packet);
    // A client disconnected or was lost: it leaves the client table and its
    // waiting requests are no longer counted.
    void ForgetClient(const Transport::PeerGuid& guid);
    // The frame's gloves and landscape entries cut to what a one-byte count
    // carries.
    void CapToOneByteCounts(Brotocol::InterHubraStreamMessage& frame);
    // The version texts of the frame's landscape cut to what a client reads
    // (one warning in the net device's life).
    void FitVersionTexts(Brotocol::InterHubraStreamMessage& frame);
    // Registers the step factories of the remote requests and recording.
    void RegisterRequestFactories();
    void RegisterRecordingFactories();

    KalvoSDK::Mutex m_ClientsMutex;
    std::map<Transport::PeerGuid, Brotocol::BrotocolVersion> m_Clients;
    // A message sent to every client, as written for one version; kept, with
    // the count of such writes, under m_ClientsMutex.
    struct WrittenMessage
    {
        Brotocol::BrotocolVersion version;
        Transport::BitStream stream;
        bool ok = false;
    };
    std::vector<WrittenMessage> m_Written;
    uint64_t m_BroadcastWrites = 0;
    std::unique_ptr<NetDeviceData> m_NetDeviceData;

    // Network thread: each client's requests not yet finished, and whether
    // its refusal was said.
    struct WaitingRequests
    {
        std::vector<std::weak_ptr<ICommand>> requests;
        bool refusalLogged = false;
        // The calls of the current second, and when it began.
        std::chrono::steady_clock::time_point rateWindowStart;
        uint32_t callsInWindow = 0;
    };
    // Whether the client may make one more call this second (counts it).
    bool WithinCallRate(const Transport::PeerGuid& client, WaitingRequests& waiting);
    void SetConnectionTimeout(const Transport::PeerGuid& client, uint32_t milliseconds);
    std::map<Transport::PeerGuid, WaitingRequests> m_WaitingRequests;
    // Any thread: the requests refused because their client's queue was full.
    std::atomic<uint64_t> m_RefusedAtCap{0};
    // Network thread: the client whose recording runs (unassigned: none).
    Transport::PeerGuid m_RecordingClient;
    // Owner's thread: why the last Start failed to open the socket (Started:
    // it did not fail).
    Transport::StartupResult m_LastStartFailure = Transport::StartupResult::Started;
    // Service thread: the cut to one-byte counts was said.
    bool m_CapLogged = false;
    // Service thread: the cut of version texts was said.
    bool m_TextCutLogged = false;
};
} // namespace InterHubra
} // namespace HubraLite
