// The engine's lifecycle at its edges, through the exported functions alone:
// calls made inside OnConnect and OnDisconnect, requests made from a landscape
// that the engine publishes while the connect is still starting it, and a
// connect that fails naming the service whose thread the system refuses.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "linux/PlatformThread.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace EngineLifecycleEdgesTests
{
using KalvoApiTest::InitializedApiTest;
using KalvoTest::LogCapture;
namespace Platform = KalvoSDK::PlatformSpecific;

using KalvoApiTest::GiveUnityCoordinateSystem;
using KalvoApiTest::IsConnected;
using KalvoApiTest::RunningEngineServiceThreads;
const std::vector<std::string>& s_ServiceThreads = KalvoApiTest::s_EngineServiceThreads;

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

// What the requests made from the first landscape callback answered, -1
// before it ran.
struct FirstLandscapeAnswers
{
    std::atomic<bool> taken{false};
    std::atomic<bool> answered{false};
    std::array<std::atomic<int>, 4> results{};
    std::atomic<uint32_t> userId{0};
    std::atomic<bool> paired{true};
    std::atomic<bool> calibrating{true};

    void Reset()
    {
        taken = false;
        answered = false;
        for (std::atomic<int>& result : results)
        {
            result = -1;
        }
        userId = 0;
        paired = true;
        calibrating = true;
    }
};
FirstLandscapeAnswers s_FirstLandscape;
// Whether the connect was held until the first landscape had been published.
std::atomic<bool> s_HeldUntilLandscape{false};

// A glove id no device has.
constexpr uint32_t s_UnknownGlove = 0x7E57D00Du;

// The requests an application makes from its first landscape (on the
// "Callbacks" thread), each with the answer the running engine serves: a user
// request on "Coordinator", a pairing on "Devices", a calibration on
// "Calibration".
struct LandscapeRequest
{
    const char* name;
    std::function<int()> call;
    int served;
};
const std::vector<LandscapeRequest>& LandscapeRequests()
{
    static const std::vector<LandscapeRequest> s_Requests = {
        {"HubraSdk_SetAutoUserAssignment", [] { return HubraSdk_SetAutoUserAssignment(false); }, SdkResult_Success},
        {"HubraSdk_AddUser",
         [] {
             char name[] = "FirstLandscapeUser";
             uint32_t userId = 0;
             const int result = HubraSdk_AddUser(name, &userId);
             s_FirstLandscape.userId = userId;
             return result;
         },
         SdkResult_Success},
        {"HubraSdk_PairGlove",
         [] {
             bool paired = true;
             const int result = HubraSdk_PairGlove(s_UnknownGlove, &paired);
             s_FirstLandscape.paired = paired;
             return result;
         },
         SdkResult_Success},
        {"HubraSdk_GloveCalibrationStart",
         [] {
             bool calibrating = true;
             const int result = HubraSdk_GloveCalibrationStart(GloveCalibrationArgs{s_UnknownGlove}, &calibrating);
             s_FirstLandscape.calibrating = calibrating;
             return result;
         },
         SdkResult_Error},
    };
    return s_Requests;
}

void AnswerRequestsInFirstLandscape(const Landscape* /*landscape*/)
{
    if (s_FirstLandscape.taken.exchange(true))
    {
        return;
    }
    const std::vector<LandscapeRequest>& requests = LandscapeRequests();
    for (size_t index = 0; index < requests.size(); ++index)
    {
        s_FirstLandscape.results[index] = requests[index].call();
    }
    s_FirstLandscape.answered = true;
}

// A connection on a machine long up whose connect, once the engine's services
// run and before the engine takes requests, waits until the engine's first
// landscape has been published: it has either reached the application's
// callback already or waits in the callbacks service for the engine to take
// requests. So that landscape comes while the connect is starting the engine.
class LandscapeBeforeConnectReturns : public KalvoTest::LongUpConnection
{
protected:
    void OnServicesStarted() override
    {
        const HubraLite::HubraLiteCallbacks* callbacks = GetCallbacksService();
        s_HeldUntilLandscape = KalvoTest::WaitUntil([callbacks] {
            return s_FirstLandscape.answered.load() ||
                   (callbacks->AreDeliveriesHeldBack() && callbacks->QueuedLandscapes() != 0);
        });
    }
};

class LandscapeDuringConnect : public KalvoApiTest::ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        s_FirstLandscape.Reset();
        s_HeldUntilLandscape = false;
        KalvoSDK::Api::InstallConnection(std::make_unique<LandscapeBeforeConnectReturns>());
        ASSERT_EQ(GiveUnityCoordinateSystem(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(&AnswerRequestsInFirstLandscape), SdkResult_Success);
    }
};

// The first landscape, published while the connect still starts the engine,
// reaches the application once the engine takes requests: the requests made
// from it (each waiting for another service) are served as after the connect
// returned, none answers 16 with the not-running line, and none hangs.
TEST_F(LandscapeDuringConnect, RequestsFromTheFirstLandscapeAreServed)
{
    LogCapture log;
    // The connect runs on an application thread of its own; its hold ends
    // within the usual deadline, so it returns within two.
    std::atomic<bool> returned{false};
    std::atomic<int> connected{-1};
    std::thread connecting([&] {
        connected = HubraSdk_ConnectGRPC();
        returned = true;
    });
    if (!KalvoTest::WaitUntil([&] { return returned.load(); }, 2 * KalvoTest::s_WaitTimeout))
    {
        KalvoApiTest::EndBecauseItHangs("HubraSdk_ConnectGRPC");
    }
    connecting.join();
    ASSERT_EQ(connected.load(), SdkResult_Success);
    EXPECT_TRUE(s_HeldUntilLandscape.load()) << "no landscape was published while the engine started";

    if (!KalvoTest::WaitUntil([] { return s_FirstLandscape.answered.load(); }))
    {
        KalvoApiTest::EndBecauseItHangs("the requests of the first landscape callback");
    }
    const std::vector<LandscapeRequest>& requests = LandscapeRequests();
    for (size_t index = 0; index < requests.size(); ++index)
    {
        EXPECT_EQ(s_FirstLandscape.results[index].load(), requests[index].served) << requests[index].name;
    }
    EXPECT_NE(s_FirstLandscape.userId.load(), 0u);
    EXPECT_FALSE(s_FirstLandscape.paired.load());
    EXPECT_FALSE(s_FirstLandscape.calibrating.load());
    EXPECT_EQ(log.Count("The engine is not running; connect first."), 0u);
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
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
