#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/InterHubra/NetDeviceData.h"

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
// the negotiations, the remote-call entries and the request steps. The
// client table is guarded by m_ClientsMutex, written by the network thread
// and read by both; the recording store has its own lock, always taken
// before m_ClientsMutex, never after it.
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
    // true when running (at once when it runs already).
    bool Start() override;
    // Closes every client connection, then stops the peer; true when it was
    // running.
    bool Stop() override;
    bool GetNegotiatedVersion(Brotocol::BrotocolVersion& version, const Transport::PeerGuid& guid) override;

    // To every client of the table, each written once with its version; true
    // when every write and send succeeded (an empty table gives true).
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
    // it in the recording store.
    void SendAndRecordInterHubraStreamMessage(std::unique_ptr<Brotocol::InterHubraStreamMessage> frame);

    NetDeviceData& GetNetDeviceData() { return *m_NetDeviceData; }
    // Number of clients with a negotiated version (tests, diagnostics).
    size_t GetClientCount();
    // The port the socket is bound to; 0 while not running.
    uint16_t GetBoundPort() const;

    // Network thread, recording steps: the time-out of every connection.
    void SetConnectionTimeout(uint32_t milliseconds);

private:
    class RequestStep;
    class DeviceRequestStep;
    class CalibrationRequestStep;
    class RecordingStep;

    void Run();
    void HandlePacket(Transport::Packet& packet);
    void Negotiate(const Transport::Packet& packet);
    // Registers the step factories of the remote requests and recording.
    void RegisterRequestFactories();
    void RegisterRecordingFactories();

    std::mutex m_ClientsMutex;
    std::map<Transport::PeerGuid, Brotocol::BrotocolVersion> m_Clients;
    std::unique_ptr<NetDeviceData> m_NetDeviceData;
};
} // namespace InterHubra
} // namespace HubraLite
