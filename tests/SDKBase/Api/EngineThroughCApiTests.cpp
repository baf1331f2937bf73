// The engine started and stopped through the exported functions alone, the
// way an application drives it.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace fs = std::filesystem;
using KalvoApiTest::InitializedApiTest;
using KalvoTest::LogCapture;

const std::vector<std::string>& s_ServiceThreads = KalvoApiTest::s_EngineServiceThreads;

// Both lists live at file scope and outlast a test, so SetUp empties them. The callbacks store
// copies of the host record, which the tests can still read once the callback has returned.
std::vector<KalvoHost> s_Connected;
std::vector<KalvoHost> s_Disconnected;

void OnConnect(const KalvoHost* host)
{
    s_Connected.push_back(*host);
}

void OnDisconnect(const KalvoHost* host)
{
    s_Disconnected.push_back(*host);
}

SdkResult GiveCoordinateSystem()
{
    return KalvoApiTest::GiveUnityCoordinateSystem();
}

size_t RunningServiceThreads()
{
    return KalvoApiTest::RunningEngineServiceThreads();
}

// The texts of the captured lines that contain any of the fragments, in order.
std::vector<std::string> LinesWith(const LogCapture& log, const std::vector<std::string>& fragments)
{
    // Keeps the order of the log, so a caller can compare the result with an expected sequence.
    std::vector<std::string> found;
    for (const auto& line : log.Lines())
    {
        for (const auto& fragment : fragments)
        {
            if (line.text.find(fragment) != std::string::npos)
            {
                found.push_back(line.text);
                // One matching fragment is enough. Without the break, a line that holds two of the
                // fragments would be listed twice.
                break;
            }
        }
    }
    return found;
}

// Registers the connection callbacks for each test on top of the base fixture's set-up. It gives
// no coordinate system, so a test that wants to connect must do that first, and one test relies on
// its absence.
class EngineThroughCApiTest : public InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        s_Connected.clear();
        s_Disconnected.clear();
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnConnect(&OnConnect), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnDisconnect(&OnDisconnect), SdkResult_Success);
    }
};

TEST_F(EngineThroughCApiTest, ConnectRunsTheEngineAndDisconnectStopsIt)
{
    ASSERT_EQ(GiveCoordinateSystem(), SdkResult_Success);
    // Capturing begins before the connect, because the start lines compared below are written
    // while the engine comes up.
    LogCapture log;
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    // Polled rather than read once: a service thread is counted only after it has named itself,
    // which can be later than the return of the connect.
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return RunningServiceThreads() == s_ServiceThreads.size(); }));
    // Read without waiting, so OnConnect must have run by the time the connect returns.
    ASSERT_EQ(s_Connected.size(), 1u);
    EXPECT_STREQ(s_Connected[0].hostName, "HubraVantor");
    EXPECT_EQ(s_Connected[0].hubraVersion.major, 6u);
    EXPECT_EQ(s_Connected[0].hubraVersion.minor, 9u);

    // A second connect changes nothing.
    EXPECT_EQ(HubraSdk_ConnectGRPC(), SdkResult_FunctionCalledAtWrongTime);
    // The refused call must neither fire OnConnect again nor start a second set of threads.
    EXPECT_EQ(s_Connected.size(), 1u);
    EXPECT_EQ(RunningServiceThreads(), s_ServiceThreads.size());

    ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    // Not polled, unlike the count after the connect: the disconnect may return only when the
    // service threads are gone.
    EXPECT_EQ(RunningServiceThreads(), 0u);
    ASSERT_EQ(s_Disconnected.size(), 1u);
    EXPECT_STREQ(s_Disconnected[0].hostName, "HubraVantor");

    // Seven services start and the same seven stop, but the stop order is not the start order
    // reversed: Gestures goes first and Calibration last, with Callbacks stopped only after the
    // four services listed before it. Comparing whole vectors pins the order and also catches a
    // missing or repeated line.
    const std::vector<std::string> expected = {
        "StartServices - Starting up Hubra Integrated...",
        "StartServices - Make sure to shut down all other instances of Hubra Integrated or KALVO Hubra.",
        "Start - Started Service: Callbacks",
        "Start - Started Service: SkeletonService",
        "Start - Started Service: Coordinator",
        "Start - Started Service: Devices",
        "Start - Started Service: Gestures",
        "Start - Started Service: Calibration",
        "Start - Started Service: Telemetry",
        "Stop - Stopped Service: Gestures",
        "Stop - Stopped Service: Devices",
        "Stop - Stopped Service: SkeletonService",
        "Stop - Stopped Service: Coordinator",
        "Stop - Stopped Service: Callbacks",
        "Stop - Stopped Service: Telemetry",
        "Stop - Stopped Service: Calibration",
    };
    EXPECT_EQ(LinesWith(log, {"StartServices - ", "Started Service: ", "Stopped Service: "}), expected);

    // The engine settings file holds the default sections.
    const std::string path = HubraLite::Definitions::Settings::SettingsLocation::Default().GetFilePath(
        HubraLite::Settings::s_SettingsFileName);
    Json::Value root;
    std::ifstream file(path);
    Json::CharReaderBuilder builder;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(builder, file, &root, &errors)) << errors;
    for (const char* key : {"coordinatorSettings", "estimationSystemSettings", "telemetrySettings", "userSettings"})
    {
        // Indexing a non-const Json::Value with a missing key yields a null value, which is not an
        // object, so an absent section fails here just as one of the wrong type does.
        EXPECT_TRUE(root[key].isObject()) << key;
    }
}

TEST_F(EngineThroughCApiTest, ConnectWithoutCoordinateSystemReportsNoSession)
{
    // The fixture has given no coordinate system at this point, and that alone must keep the
    // engine from starting: no callback and no threads.
    EXPECT_EQ(HubraSdk_ConnectGRPC(), SdkResult_NoSession);
    EXPECT_TRUE(s_Connected.empty());
    EXPECT_EQ(RunningServiceThreads(), 0u);
}

TEST_F(EngineThroughCApiTest, RepeatedConnectAndDisconnectNeverHangsOrLeaks)
{
    ASSERT_EQ(GiveCoordinateSystem(), SdkResult_Success);
    constexpr int s_Cycles = 25;
    for (int cycle = 0; cycle < s_Cycles; ++cycle)
    {
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success) << cycle;
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success) << cycle;
        // A thread left over from one cycle fails at that cycle, whose number is printed, instead
        // of adding up unseen over the 25.
        ASSERT_EQ(RunningServiceThreads(), 0u) << cycle;
    }
    EXPECT_EQ(s_Connected.size(), static_cast<size_t>(s_Cycles));
    EXPECT_EQ(s_Disconnected.size(), static_cast<size_t>(s_Cycles));
    // Shutting down while connected stops the engine without OnDisconnect.
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
    EXPECT_EQ(RunningServiceThreads(), 0u);
    // Still 25 although 26 connects succeeded: the last session was ended by the shutdown, not by
    // a disconnect.
    EXPECT_EQ(s_Disconnected.size(), static_cast<size_t>(s_Cycles));
}

// Gesture callback that tries to stop the engine from the "Callbacks" thread.
std::atomic<int> s_DisconnectResult{-1};
// Starts at -1 to mean that the callback has not run yet. The callback stores this result last, so
// once it has changed, the disconnect result is there as well.
std::atomic<int> s_ShutDownResult{-1};

void StopFromCallback(const GestureStreamInfo* /*info*/)
{
    s_DisconnectResult = HubraSdk_Disconnect();
    s_ShutDownResult = HubraSdk_ShutDown();
}

TEST_F(EngineThroughCApiTest, StoppingTheEngineFromItsOwnThreadIsRefused)
{
    ASSERT_EQ(GiveCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForGestureStream(&StopFromCallback), SdkResult_Success);

    // The raw pointer is kept to publish through, and to check later that the refused calls left
    // the same connection object in place.
    auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
    ASSERT_NE(connection, nullptr);
    auto stream = std::make_shared<HubraLite::Definitions::GestureStream>();
    stream->AddData(new HubraLite::Definitions::GestureProbabilities(7, true));
    // Publishing straight to the callbacks service makes the gesture callback fire without any
    // glove attached.
    connection->GetCallbacksService()->PublishGestureStream(stream);

    ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_ShutDownResult.load() != -1; }));
    EXPECT_EQ(s_DisconnectResult.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(s_ShutDownResult.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(KalvoSDK::Api::s_HubraConnection.get(), connection);
    // Every service still runs (a thread names itself once it runs).
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return RunningServiceThreads() == s_ServiceThreads.size(); }));
    EXPECT_TRUE(s_Disconnected.empty());

    // The same call succeeds from the test's own thread, so the refusal depended on the calling
    // thread and left the engine able to stop.
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    EXPECT_EQ(RunningServiceThreads(), 0u);
}
// The lines an OnLog callback received (any thread; guarded by the mutex).
struct ReceivedLines
{
    std::mutex mutex;
    std::vector<std::string> texts;
};
ReceivedLines s_ReceivedLines;

void OnLogKeepLine(int, const char* text, uint32_t length)
{
    std::lock_guard<std::mutex> lock(s_ReceivedLines.mutex);
    // Built from pointer and length, so the copy does not depend on a terminating null.
    s_ReceivedLines.texts.emplace_back(text, length);
}

size_t ReceivedLinesWith(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(s_ReceivedLines.mutex);
    // Counts lines, not occurrences: a line that holds the fragment twice adds one.
    return static_cast<size_t>(std::count_if(s_ReceivedLines.texts.begin(), s_ReceivedLines.texts.end(),
                                             [&](const std::string& text) { return text.find(fragment) != std::string::npos; }));
}

// An application that keeps vibrating gloves that are not there (they left,
// or never came) gets 0 every time, and its log says so once per glove.
TEST_F(EngineThroughCApiTest, HapticsForAMissingGloveSayItOncePerGlove)
{
    ASSERT_EQ(GiveCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    {
        // The inner scope releases the mutex before OnLog is registered, since the callback locks
        // the same one.
        std::lock_guard<std::mutex> lock(s_ReceivedLines.mutex);
        s_ReceivedLines.texts.clear();
    }
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&OnLogKeepLine), SdkResult_Success);
    const float powers[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    size_t failed = 0;
    for (const uint32_t glove : {0x0BADF00Du, 0x0BADF11Du})
    {
        for (int call = 0; call < 200; ++call)
        {
            // The comparison adds 1 for each call that does not succeed, over 2 gloves times 200
            // calls, so the total must stay 0.
            failed += HubraSdk_VibrateFingersForGlove(glove, powers) != SdkResult_Success;
        }
    }
    // The device service carries out its requests in order: once the pairing
    // queued after them has its answer, every haptics request has been handled.
    bool paired = true;
    // The flag starts true, so finding it false below shows that the call wrote it.
    EXPECT_EQ(HubraSdk_PairGlove(0x0BADF00D, &paired), SdkResult_Success);
    EXPECT_FALSE(paired);
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(nullptr), SdkResult_Success);

    EXPECT_EQ(failed, 0u);
    // The 400 requests leave two lines in total. With one for each glove checked below, there is
    // no room for any other. The fragments leave out the leading zero of the IDs, so they match
    // whether or not the log pads the number.
    EXPECT_EQ(ReceivedLinesWith("SetHaptics"), 2u);
    EXPECT_EQ(ReceivedLinesWith("BADF00D for Command 'SetHaptics' does not exist!"), 1u);
    EXPECT_EQ(ReceivedLinesWith("BADF11D for Command 'SetHaptics' does not exist!"), 1u);
    EXPECT_EQ(ReceivedLinesWith("VibrateFingersForGlove"), 0u);
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
}
} // namespace
