// Every exported host-to-host function called inside the stream callback of
// a streaming client: each returns at once; those that would wait for the
// service or a net device are refused, and the changes of connection and mode
// are carried out after the callback has returned.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraSdkInterHubra.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedRefusalClock.h"

namespace
{
using namespace InterHubraEdgeTest;

// One call handed to the stream callback, and what it gave.
struct CallbackSlot
{
    std::mutex mutex;
    std::function<int(const InterHubraStreamInfo&)> call;
    int result = -1;
    std::atomic<bool> done{false};
};
CallbackSlot g_Slot;

void OnStreamRunArmedCall(uint32_t, const InterHubraStreamInfo* frame)
{
    std::function<int(const InterHubraStreamInfo&)> call;
    {
        std::lock_guard<std::mutex> lock(g_Slot.mutex);
        call.swap(g_Slot.call);
    }
    if (!call)
    {
        return;
    }
    const int result = call(*frame);
    {
        std::lock_guard<std::mutex> lock(g_Slot.mutex);
        g_Slot.result = result;
    }
    g_Slot.done.store(true);
}

struct CallbackCase
{
    const char* name;
    // Called inside the callback with the frame: the function's result, or a
    // negative number when an output it must clear was left as it was.
    std::function<int(const InterHubraStreamInfo&)> call;
    int expected;
};

class InterHubraCallbackCalls : public InterHubraEdges
{
protected:
    // Runs the call inside the next stream callback (the net device streams
    // a glove meanwhile); its result, or the end of the process when the call
    // does not return.
    int RunInCallback(const char* name, std::function<int(const InterHubraStreamInfo&)> call)
    {
        g_Slot.done.store(false);
        {
            std::lock_guard<std::mutex> lock(g_Slot.mutex);
            g_Slot.call = std::move(call);
        }
        const std::unique_ptr<Definitions::Glove> glove = MakeGlove(51);
        if (!KalvoTest::TickUntil([&] { netDevice->CloneAndAddGloveData(glove.get()); },
                                  [] { return g_Slot.done.load(); }))
        {
            EndBecauseItHangs(std::string(name) + " inside the stream callback");
        }
        std::lock_guard<std::mutex> lock(g_Slot.mutex);
        return g_Slot.result;
    }

    void ShutDownBounded()
    {
        std::atomic<bool> returned{false};
        std::thread shutDown([&] {
            EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
            returned.store(true);
        });
        if (!KalvoTest::WaitUntil([&] { return returned.load(); }))
        {
            EndBecauseItHangs("InterHubra_ShutDown");
        }
        shutDown.join();
    }

    LocalDevices devices;
};

TEST_F(InterHubraCallbackCalls, EveryFunctionReturnsAtOnceAndThoseThatWouldWaitAreRefused)
{
    StartNetDevice(&devices);
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamRunArmedCall), SdkResult_Success);
    ConnectComponent();

    const float powers[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    const InterHubraPeerInfo peer = LoopbackPeer(netDevicePort);
    KalvoTimestamp now{};
    HubraLite::SDKConversion::TimestampToWrapper(Definitions::Timestamp::DateTimeUTCNow(), now);
    // What the refused ones must have cleared.
    bool flag = true;
    uint32_t count = 7;
    char response[256] = "x";
    InterHubraStreamInfo recorded;
    GloveCalibrationStepData stepData;
    // The recorded frame of an earlier test in this process survives its
    // shut-down: inside the callback the answer is the one given outside.
    Glove recordedGlove{};
    const int recordedGloves = InterHubra_GetNextRecordedFrameGloveData(&recordedGlove, 1);
    const auto withFlag = [&](const std::function<int(bool*)>& call) {
        return [&flag, call](const InterHubraStreamInfo&) {
            return KalvoApiTest::ResultIfCleared(flag, true, false, call);
        };
    };

    const std::vector<CallbackCase> cases = {
        // The lifecycle calls are refused; the rest return as they do outside.
        {"InterHubra_Initialize", [](const InterHubraStreamInfo&) { return InterHubra_Initialize(); },
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_Start", [](const InterHubraStreamInfo&) { return InterHubra_Start(); },
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_RegisterCallbackForInterHubraStream",
         [](const InterHubraStreamInfo&) {
             return InterHubra_RegisterCallbackForInterHubraStream(&OnStreamRunArmedCall);
         },
         SdkResult_Success},
        {"InterHubra_GetInterHubraStreamGloveData",
         [](const InterHubraStreamInfo& frame) {
             std::vector<Glove> gloves(frame.gloveCount);
             return InterHubra_GetInterHubraStreamGloveData(gloves.data(), frame.gloveCount);
         },
         SdkResult_Success},
        {"InterHubra_SetIsNetDevice(false)",
         [](const InterHubraStreamInfo&) { return InterHubra_SetIsNetDevice(false); }, SdkResult_Success},
        {"InterHubra_GetIsNetDevice", withFlag([](bool* value) { return InterHubra_GetIsNetDevice(value); }),
         SdkResult_Success},
        {"InterHubra_SetAutoFindNetDevices",
         [](const InterHubraStreamInfo&) { return InterHubra_SetAutoFindNetDevices(false); }, SdkResult_Success},
        {"InterHubra_GetAutoFindNetDevices",
         withFlag([](bool* value) { return InterHubra_GetAutoFindNetDevices(value); }), SdkResult_Success},
        {"InterHubra_SetAutoConnectNetDevices",
         [](const InterHubraStreamInfo&) { return InterHubra_SetAutoConnectNetDevices(false); }, SdkResult_Success},
        {"InterHubra_GetAutoConnectNetDevices",
         withFlag([](bool* value) { return InterHubra_GetAutoConnectNetDevices(value); }), SdkResult_Success},
        {"InterHubra_GetNumberOfAvailableNetDevices and InterHubra_GetAvailableNetDevices",
         [](const InterHubraStreamInfo&) {
             uint32_t available = 0;
             const int first = InterHubra_GetNumberOfAvailableNetDevices(&available);
             std::vector<InterHubraPeerInfo> devices(available);
             const int second = InterHubra_GetAvailableNetDevices(devices.data(), available);
             return first != SdkResult_Success ? first : second;
         },
         SdkResult_Success},
        {"InterHubra_ConnectToNetDevice (connected already)",
         [peer](const InterHubraStreamInfo&) { return InterHubra_ConnectToNetDevice(peer); }, SdkResult_Success},
        {"InterHubra_GetNetDeviceLandscapeData",
         [](const InterHubraStreamInfo&) {
             static NetDevicesLandscape s_Landscape;
             return InterHubra_GetNetDeviceLandscapeData(&s_Landscape);
         },
         SdkResult_Success},
        {"InterHubra_SendHaptics",
         [&powers](const InterHubraStreamInfo&) { return InterHubra_SendHaptics(1, 5, powers); }, SdkResult_Success},
        {"InterHubra_GetNextRecordedFrameGloveData",
         [&recordedGlove](const InterHubraStreamInfo&) {
             return InterHubra_GetNextRecordedFrameGloveData(&recordedGlove, 1);
         },
         recordedGloves},
        // Refused: they would wait for the service or a net device, or join
        // the very thread they run on. Their outputs are cleared first.
        {"InterHubra_ShutDown", [](const InterHubraStreamInfo&) { return InterHubra_ShutDown(); },
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_PairGlove", withFlag([](bool* success) { return InterHubra_PairGlove(1, 5, success); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_PairGloveToDongle",
         withFlag([](bool* success) { return InterHubra_PairGloveToDongle(1, 5, 6, success); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_UnpairGlove", withFlag([](bool* success) { return InterHubra_UnpairGlove(1, 5, success); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_UpdateFirmware",
         withFlag([&response](bool* success) {
             const int result = InterHubra_UpdateFirmware(1, 5, false, success, response);
             return response[0] == '\0' ? result : -101;
         }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_GloveCalibrationStart",
         withFlag([](bool* success) { return InterHubra_GloveCalibrationStart(1, GloveCalibrationArgs{5}, success); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_GloveCalibrationStop",
         withFlag([](bool* success) { return InterHubra_GloveCalibrationStop(1, GloveCalibrationArgs{5}, success); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_GloveCalibrationFinish",
         withFlag([](bool* success) { return InterHubra_GloveCalibrationFinish(1, GloveCalibrationArgs{5}, success); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_GloveCalibrationStartStep",
         withFlag([](bool* success) {
             return InterHubra_GloveCalibrationStartStep(1, GloveCalibrationStepArgs{5, 0}, success);
         }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_GloveCalibrationGetNumberOfSteps",
         [&count](const InterHubraStreamInfo&) {
             count = 7;
             const int result = InterHubra_GloveCalibrationGetNumberOfSteps(1, GloveCalibrationArgs{5}, &count);
             return count == 0 ? result : -102;
         },
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_GloveCalibrationGetStepData",
         [&stepData](const InterHubraStreamInfo&) {
             std::memset(&stepData, 0xAB, sizeof(stepData));
             return InterHubra_GloveCalibrationGetStepData(1, GloveCalibrationStepArgs{5, 0}, &stepData);
         },
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_StartRecording",
         withFlag([&now](bool* success) { return InterHubra_StartRecording(now, success); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_StopRecording", withFlag([](bool* success) { return InterHubra_StopRecording(success); }),
         SdkResult_FunctionCalledAtWrongTime},
        {"InterHubra_GetNextRecordedFrame",
         withFlag([&recorded](bool* last) {
             std::memset(&recorded, 0xAB, sizeof(recorded));
             const int result = InterHubra_GetNextRecordedFrame(1, &recorded, last);
             return recorded.frameId == 0 && recorded.gloveCount == 0 ? result : -103;
         }),
         SdkResult_FunctionCalledAtWrongTime},
    };
    for (const CallbackCase& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(RunInCallback(entry.name, entry.call), entry.expected);
    }
    GloveCalibrationStepData defaults;
    std::memset(&defaults, 0xAB, sizeof(defaults));
    GloveCalibrationStepData_Init(&defaults);
    EXPECT_EQ(std::memcmp(&stepData, &defaults, sizeof(stepData)), 0) << "the step record is reset";
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return devices.Requests() == 1; }))
        << "only the haptics reach the net device: " << devices.Requests();

    // The component still works from an application thread afterwards.
    bool success = false;
    EXPECT_EQ(InterHubra_PairGlove(1, 5, &success), SdkResult_Success);
    EXPECT_TRUE(success);
    ShutDownBounded();
}

// The changes of connection and mode asked inside the callback are carried
// out once it has returned: the service stops the callback's own connection
// for them.
TEST_F(InterHubraCallbackCalls, DisconnectAndNetDeviceModeAskedInsideAreCarriedOutAfterwards)
{
    StartNetDevice(&devices);
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamRunArmedCall), SdkResult_Success);
    ConnectComponent();
    const InterHubraPeerInfo peer = LoopbackPeer(netDevicePort);

    EXPECT_EQ(RunInCallback("InterHubra_DisconnectFromNetDevice",
                            [peer](const InterHubraStreamInfo&) { return InterHubra_DisconnectFromNetDevice(peer); }),
              SdkResult_Success);
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 0; }));

    ASSERT_EQ(InterHubra_ConnectToNetDevice(peer), SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 1; }));
    EXPECT_EQ(RunInCallback("InterHubra_SetIsNetDevice(true)",
                            [](const InterHubraStreamInfo&) { return InterHubra_SetIsNetDevice(true); }),
              SdkResult_Success);
    bool isNetDevice = false;
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        return InterHubra_GetIsNetDevice(&isNetDevice) == SdkResult_Success && isNetDevice;
    }));
    // The landscape is built anew every 0.2 s: the switch's empties it then.
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 0; }))
        << "a net device has no connections of its own";
    ShutDownBounded();
}
} // namespace

namespace
{
// A callback that calls functions it may not on every frame: a request and
// the shut-down.
std::atomic<int> g_RefusedCalls{0};

void OnStreamPairEachFrame(uint32_t netID, const InterHubraStreamInfo*)
{
    bool success = false;
    if (InterHubra_PairGlove(netID, 1, &success) == SdkResult_FunctionCalledAtWrongTime &&
        InterHubra_ShutDown() == SdkResult_FunctionCalledAtWrongTime)
    {
        g_RefusedCalls.fetch_add(1);
    }
}

// Their error lines go through the limiter of repeated lines: one a second
// per function, the held-back ones counted, whatever the frame rate. The
// limiter's clock is scripted, so that neither a line an earlier test wrote
// nor a thread the machine leaves waiting moves a line out of its second.
TEST_F(InterHubraCallbackCalls, ARefusedCallOnEveryFrameWritesItsLineAtMostOnceASecond)
{
    StartNetDevice(&devices);
    g_RefusedCalls.store(0);
    KalvoTest::LogCapture log;
    KalvoTest::ScriptedRefusalClock clock;
    clock.Set(std::chrono::milliseconds(250));
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamPairEachFrame), SdkResult_Success);
    ConnectComponent();
    constexpr int kCalls = 300;
    const char* const functions[] = {"InterHubra_PairGlove - Refused: called inside a callback or lock where nothing may wait",
                                     "InterHubra_ShutDown - Refused: called on one of the library's own threads"};
    const std::unique_ptr<Definitions::Glove> glove = MakeGlove(51);
    ASSERT_TRUE(KalvoTest::TickUntil([&] { netDevice->CloneAndAddGloveData(glove.get()); },
                                     [&] { return g_RefusedCalls.load() >= kCalls; }));
    for (const char* function : functions)
    {
        EXPECT_EQ(log.Count(function), 1u) << function << ": one line in the first second, not one a frame";
    }
    // A second later the next line of each says how many were held back.
    clock.Set(std::chrono::milliseconds(1250));
    ASSERT_TRUE(KalvoTest::TickUntil([&] { netDevice->CloneAndAddGloveData(glove.get()); }, [&] {
        return log.Count(functions[0]) >= 2 && log.Count(functions[1]) >= 2;
    }));
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(nullptr), SdkResult_Success);
    for (const char* function : functions)
    {
        EXPECT_EQ(log.Count(function), 2u) << function;
        EXPECT_EQ(log.Count(std::string(function).substr(0, std::string(function).find(" - ")) + " - Refused"), 2u);
    }
    EXPECT_EQ(log.Count("similar lines suppressed)"), 2u);
    ShutDownBounded();
}
} // namespace
