// The engine's lifecycle at its edges, through the exported functions alone:
// calls made inside OnConnect and OnDisconnect, and a connect that fails
// naming the service whose thread the system refuses.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "linux/PlatformThread.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace EngineLifecycleEdgesTests
{
using KalvoApiTest::InitializedApiTest;
using KalvoTest::LogCapture;
namespace Platform = KalvoSDK::PlatformSpecific;

using KalvoApiTest::GiveUnityCoordinateSystem;
using KalvoApiTest::RunningEngineServiceThreads;
const std::vector<std::string>& s_ServiceThreads = KalvoApiTest::s_EngineServiceThreads;

bool IsConnected()
{
    bool connected = true;
    EXPECT_EQ(HubraSdk_GetIsConnectedToHubra(&connected), SdkResult_Success);
    return connected;
}

// What the lifecycle calls answered inside a callback, -1 before it ran.
struct InsideAnswers
{
    std::atomic<int> connect{-1};
    std::atomic<int> disconnect{-1};
    std::atomic<int> shutDown{-1};

    void Reset()
    {
        connect = -1;
        disconnect = -1;
        shutDown = -1;
    }
};
InsideAnswers s_InConnect;
InsideAnswers s_InDisconnect;

void TryEveryLifecycleCall(InsideAnswers& answers)
{
    answers.disconnect = HubraSdk_Disconnect();
    answers.shutDown = HubraSdk_ShutDown();
    answers.connect = HubraSdk_ConnectGRPC();
}

void OnConnectTryingEverything(const KalvoHost* /*host*/)
{
    TryEveryLifecycleCall(s_InConnect);
}

void OnDisconnectTryingEverything(const KalvoHost* /*host*/)
{
    TryEveryLifecycleCall(s_InDisconnect);
}

using EngineLifecycleEdges = InitializedApiTest;

// Inside OnConnect and OnDisconnect, connecting, disconnecting and shutting
// down are refused with 10 and change nothing: the outer connect answers 0
// with the engine running, the outer disconnect 0 with it stopped, and the
// library stays initialised. Each refusal's line names the refused call and
// where it came from.
TEST_F(EngineLifecycleEdges, ConnectDisconnectAndShutDownInsideOnConnectAndOnDisconnectAreRefused)
{
    s_InConnect.Reset();
    s_InDisconnect.Reset();
    ASSERT_EQ(GiveUnityCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnConnect(&OnConnectTryingEverything), SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnDisconnect(&OnDisconnectTryingEverything), SdkResult_Success);
    LogCapture log;

    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    EXPECT_EQ(s_InConnect.disconnect.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(s_InConnect.shutDown.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(s_InConnect.connect.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_TRUE(IsConnected());
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return RunningEngineServiceThreads() == s_ServiceThreads.size(); }));

    ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    EXPECT_EQ(s_InDisconnect.connect.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(s_InDisconnect.disconnect.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(s_InDisconnect.shutDown.load(), SdkResult_FunctionCalledAtWrongTime);
    EXPECT_FALSE(IsConnected());
    // A joined thread may still be listed for a moment.
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return RunningEngineServiceThreads() == 0u; }));
    // The lines go through the process's limiter of repeated lines (one a
    // second per call): cycles go on until a line of each has come through,
    // wherever the second of an earlier test's line ends.
    const auto named = [&log] {
        for (const char* call : {"HubraSdk_ConnectGRPC", "HubraSdk_Disconnect", "HubraSdk_ShutDown"})
        {
            if (log.Count(std::string(call) + " - Refused: called inside another call of the library.", 3) == 0)
            {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(KalvoTest::TickUntil(
        [] {
            HubraSdk_ConnectGRPC();
            HubraSdk_Disconnect();
        },
        named));
    EXPECT_FALSE(IsConnected());

    // Still initialised: the next cycle works as the first.
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnConnect(nullptr), SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnDisconnect(nullptr), SdkResult_Success);
    EXPECT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
    // A joined thread may still be listed for a moment.
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return RunningEngineServiceThreads() == 0u; }));
}

using KalvoTest::ThreadStartsAllowedAtEnd;

// Every kind of failure of every thread start of a connect is swept in
// ThreadStartFailuresThroughCApiTests.cpp.

// The refusal of each service's thread in turn (the starts of the services
// before it allowed): the connect fails naming that service, and the services
// started before it are stopped again.
TEST_F(EngineLifecycleEdges, AConnectFailsNamingEachServiceWhoseThreadIsRefused)
{
    const ThreadStartsAllowedAtEnd allowed;
    ASSERT_EQ(GiveUnityCoordinateSystem(), SdkResult_Success);
    // The start order of the services' threads.
    const std::vector<std::string> startOrder = {"Callbacks", "SkeletonService", "Coordinator", "Devices",
                                                 "Gestures",  "Calibration",     "Telemetry"};
    for (size_t refused = 0; refused < startOrder.size(); ++refused)
    {
        SCOPED_TRACE(startOrder[refused]);
        LogCapture log;
        // The starts of the services before the refused one are allowed (no
        // built-in bridge runs here, so nothing else starts a thread then).
        KalvoTest::RefuseThreadStartsAfter(static_cast<uint32_t>(refused));
        const SdkResult connected = HubraSdk_ConnectGRPC();
        KalvoTest::AllowThreadStarts();
        if (connected == SdkResult_Success)
        {
            ADD_FAILURE() << "the connect succeeded";
            EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
            continue;
        }
        EXPECT_EQ(log.Count("Service " + startOrder[refused] + " could not start its thread", 3), 1u);
        for (size_t started = 0; started < refused; ++started)
        {
            EXPECT_EQ(log.Count("Stopped Service: " + startOrder[started]), 1u) << startOrder[started];
        }
        // A joined thread may still be listed for a moment.
        EXPECT_TRUE(KalvoTest::WaitUntil([] { return RunningEngineServiceThreads() == 0u; }));
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    }
}
} // namespace EngineLifecycleEdgesTests
