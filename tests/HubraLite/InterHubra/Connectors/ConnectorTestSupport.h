#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "tests/HubraLite/InterHubra/InterHubraTestPeers.h"

// A scripted net device for the connector tests: the test peer of the peer
// base, answering the named calls from a script the test fills in, with
// offline ping answers, and a stream sink that counts what a connector hands
// on.
namespace ConnectorTest
{
using namespace InterHubraTest;

// The test net device with its transport in reach.
class ScriptedNetDevice : public TestNetDevice
{
public:
    using TestNetDevice::TestNetDevice;
    // The network thread stops before any part of the object goes: it calls
    // the object's virtual functions until then.
    ~ScriptedNetDevice() override { Stop(); }
    using InterHubraPeer::GetTransportPeer;

protected:
    // Acknowledges again the calls of the names acknowledged for ever, every
    // 0.1 s, as a net device does that still works on them.
    void OnPass() override;

private:
    std::chrono::steady_clock::time_point m_NextAcknowledgement;
};

// How the net device answers one call: null means "refuse" (no
// acknowledgement, no answer); a name set silent is acknowledged and never
// answered; a name set acknowledged for ever is too, and its calls are kept
// for the test to acknowledge again (AcknowledgeAgain).
using Answer = std::function<std::unique_ptr<BrotoMessage>(const BrotoMessage& arguments)>;

struct Script
{
    std::mutex mutex;
    std::map<std::string, Answer> answers;
    std::map<std::string, bool> silent;
    std::map<std::string, bool> acknowledgedForEver;
    // The calls of the names acknowledged for ever: the caller and the call id.
    std::vector<std::pair<Transport::PeerGuid, uint32_t>> heldCalls;
    std::map<std::string, int> calls;
    std::atomic<int> signals{0};
    TestNetDevice* device = nullptr;

    void Reset(TestNetDevice* newDevice)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answers.clear();
        silent.clear();
        acknowledgedForEver.clear();
        heldCalls.clear();
        calls.clear();
        signals = 0;
        device = newDevice;
    }
    void Set(const std::string& name, Answer answer)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answers[name] = std::move(answer);
    }
    void SetSilent(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        silent[name] = true;
    }
    bool IsSilent(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return silent[name] || acknowledgedForEver[name];
    }
    void SetAcknowledgedForEver(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        acknowledgedForEver[name] = true;
    }
    // Acknowledges again every call kept so far (on the device's network
    // thread, which alone sends); the number of calls acknowledged.
    size_t AcknowledgeAgain()
    {
        std::vector<std::pair<Transport::PeerGuid, uint32_t>> held;
        TestNetDevice* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = heldCalls;
            target = device;
        }
        for (const auto& call : held)
        {
            if (target != nullptr)
            {
                target->SendBrotoAcknowledgement(call.second, call.first);
            }
        }
        return held.size();
    }
    int Calls(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls[name];
    }
};
inline Script g_Script;

// The names the scripted device serves, in entry order.
inline const char* const s_CallNames[] = {"PairGloveToDongle",
                                          "UnpairGlove",
                                          "GloveCalibrationGetNumberOfSteps",
                                          "StartInterHubraRecording",
                                          "StopInterHubraRecording",
                                          "GetInterHubraRecordedFrame",
                                          "FirmwareUpdate",
                                          "GloveCalibrationGetStepData"};

inline std::unique_ptr<BrotoMessage> AnswerFor(const std::string& name, const BrotoMessage& arguments)
{
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(g_Script.mutex);
        g_Script.calls[name]++;
        const auto found = g_Script.answers.find(name);
        if (found == g_Script.answers.end())
        {
            return nullptr;
        }
        answer = found->second;
    }
    return answer(arguments);
}

inline void ScriptedNetDevice::OnPass()
{
    const auto now = std::chrono::steady_clock::now();
    if (now >= m_NextAcknowledgement)
    {
        g_Script.AcknowledgeAgain();
        m_NextAcknowledgement = now + std::chrono::milliseconds(100);
    }
}

template <int N>
bool Handle(BrotoMessage* message, const Context& context)
{
    if (g_Script.IsSilent(s_CallNames[N]))
    {
        // Accepted, so acknowledged; the answer never comes.
        std::lock_guard<std::mutex> lock(g_Script.mutex);
        g_Script.calls[s_CallNames[N]]++;
        if (g_Script.acknowledgedForEver[s_CallNames[N]])
        {
            g_Script.heldCalls.emplace_back(context.GetPacket()->guid, message->GetRPCCallID());
        }
        return true;
    }
    std::unique_ptr<BrotoMessage> answer = AnswerFor(s_CallNames[N], *message);
    if (!answer)
    {
        return false;
    }
    auto* device = static_cast<TestNetDevice*>(context.GetPeer());
    return device->SendBrotoResponse(message->GetRPCCallID(), context.GetPacket()->guid, std::move(answer));
}

template <int N>
void Entry(Transport::BitStream* data, Transport::Packet* packet)
{
    InterHubraPeer::InterpretRPCData(data, packet, &Handle<N>);
}

inline void OnLegacyPair(BrotoMessage* message, BrotoMessage** answer, const Context&)
{
    *answer = AnswerFor("PairGlove", *message).release();
}

inline void LegacyPairEntry(Transport::BitStream* data, Transport::BitStream* reply, Transport::Packet* packet)
{
    InterHubraPeer::InterpretBlockingRPCData(data, reply, packet, &OnLegacyPair);
}

inline void OnHaptics(BrotoMessage*, const Context&)
{
    g_Script.signals++;
}

inline void HapticsEntry(Transport::BitStream* data, Transport::Packet* packet)
{
    InterHubraPeer::InterpretSignalRPCData(data, packet, &OnHaptics);
}

// A started scripted net device on a free loopback port that answers
// discovery pings with the host name; null when it could not start.
inline std::unique_ptr<ScriptedNetDevice> MakeScriptedDevice(uint16_t& port, const std::string& hostName = "bench-host",
                                                         BrotocolVersion own = Brotocol::s_CompiledVersion)
{
    port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    auto device = std::make_unique<ScriptedNetDevice>(port, InterHubraPeer::s_TypeNetDevice, own);
    device->RegisterRPCFunction(s_CallNames[0], &Entry<0>);
    device->RegisterRPCFunction(s_CallNames[1], &Entry<1>);
    device->RegisterRPCFunction(s_CallNames[2], &Entry<2>);
    device->RegisterRPCFunction(s_CallNames[3], &Entry<3>);
    device->RegisterRPCFunction(s_CallNames[4], &Entry<4>);
    device->RegisterRPCFunction(s_CallNames[5], &Entry<5>);
    device->RegisterRPCFunction(s_CallNames[6], &Entry<6>);
    device->RegisterRPCFunction(s_CallNames[7], &Entry<7>);
    device->RegisterBlockingRPCFunction("PairGlove", &LegacyPairEntry);
    device->RegisterRPCSignal("SetGloveHaptics", &HapticsEntry, 0);
    if (port == 0 || !device->Start())
    {
        return nullptr;
    }
    Transport::BitStream answer;
    Brotocol::MatchmakingInfo(own.GetMajor(), own.GetMinor(), own.GetPatch(), hostName).WriteData(answer);
    device->GetTransportPeer()->SetOfflinePingResponse(answer.GetData(), answer.GetNumberOfBytesUsed());
    g_Script.Reset(device.get());
    return device;
}

// Counts the frames a connector hands on.
class CountingSink : public IInterHubraStreamSink
{
public:
    void OnInterHubraStreamMessage(uint32_t netDeviceID, const Brotocol::InterHubraStreamMessage& frame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastNetID = netDeviceID;
        lastFrameID = frame.m_FrameID;
        frames++;
    }
    int Frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

    std::mutex mutex;
    uint32_t lastNetID = 0;
    uint32_t lastFrameID = 0;
    int frames = 0;
};

inline InterHubraPeerOptions ConnectorOptions(uint16_t devicePort, double acknowledgementTimeout = 5.0,
                                              double responseTimeout = InterHubraPeer::s_ResponseTimeout)
{
    InterHubraPeerOptions options = LoopbackOptions();
    options.transport.discoveryTarget = "127.0.0.1";
    options.transport.port = devicePort;
    options.transport.discoveryPort = devicePort;
    options.acknowledgementTimeoutSeconds = acknowledgementTimeout;
    options.responseTimeoutSeconds = responseTimeout;
    return options;
}
} // namespace ConnectorTest
