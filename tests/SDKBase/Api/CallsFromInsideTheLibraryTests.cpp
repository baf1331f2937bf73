// Calls that start or stop a part of the library, or wait for one of its
// threads, made from where they cannot run: OnLog on the library's own
// threads, and OnLog on the application's thread inside another call of the
// library. Each answers 10 at once and changes nothing; the process goes on.
// Through the exported functions, as an application calls them.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "linux/PlatformThread.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace CallsFromInsideTheLibraryTests
{
namespace
{
using KalvoApiTest::InitializedApiTest;

// What OnLog does on the first line that matches, on the thread that wrote
// it; the answers it got.
//
// Threads: armed by the test thread, run on whichever thread logs; the
// atomics and the mutex guard everything.
struct LineAction
{
    std::mutex mutex;
    std::string text;       // a part of the line
    std::string threadName; // the thread it must come on; empty: the test's own
    std::thread::id testThread;
    std::function<void()> action;
    std::atomic<bool> armed{false};
    std::atomic<bool> done{false};
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
};
LineAction s_Line;

void Arm(const std::string& text, const std::string& threadName, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(s_Line.mutex);
    s_Line.text = text;
    s_Line.threadName = threadName;
    s_Line.testThread = std::this_thread::get_id();
    s_Line.action = std::move(action);
    s_Line.first = -1;
    s_Line.second = -1;
    s_Line.done = false;
    s_Line.armed = true;
}

void OnLine(int /*level*/, const char* text, uint32_t length)
{
    if (!s_Line.armed.load())
    {
        return;
    }
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(s_Line.mutex);
        const bool onItsThread = s_Line.threadName.empty()
                                     ? std::this_thread::get_id() == s_Line.testThread
                                     : KalvoSDK::PlatformSpecific::GetCurrentThreadName() == s_Line.threadName;
        if (!onItsThread || std::string(text, length).find(s_Line.text) == std::string::npos ||
            !s_Line.armed.exchange(false))
        {
            return;
        }
        action = s_Line.action;
    }
    action();
    s_Line.done = true;
}

class CallsFromInsideTheLibrary : public InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        s_Line.armed = false;
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&OnLine), SdkResult_Success);
    }
    void TearDown() override
    {
        s_Line.armed = false;
        HubraSdk_RegisterCallbackForOnLog(nullptr);
        InitializedApiTest::TearDown();
    }
};

// HubraSdk_Disconnect and HubraSdk_ShutDown from OnLog on the application's
// thread, inside another call of the library (a line that call writes): both
// answer 10, and the call they came from finishes on a connection that is
// still whole (no freed memory used); the connection is shut down normally
// afterwards.
TEST_F(CallsFromInsideTheLibrary, DisconnectAndShutDownInsideAnotherCallAreRefused)
{
    const struct
    {
        const char* name;
        const char* line;
        std::function<void()> call;
    } cases[] = {
        {"HubraSdk_GetGestureLandscapeData", "gestures, the array holds 3",
         [] {
             GestureLandscapeData gestures[3];
             HubraSdk_GetGestureLandscapeData(gestures, 3);
         }},
        {"HubraSdk_GetAvailableHostsFound", "must hold at least one host",
         [] { HubraSdk_GetAvailableHostsFound(nullptr, 0); }},
        {"HubraSdk_SetLogLocation", "is not a valid directory string", [] { HubraSdk_SetLogLocation(""); }},
        {"Devices_Initialize", "", [] {
             if (Devices_Initialize() == SdkResult_Success)
             {
                 Devices_ShutDown();
             }
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Arm(c.line, "", [] {
            s_Line.first = HubraSdk_Disconnect();
            s_Line.second = HubraSdk_ShutDown();
        });
        c.call();
        ASSERT_TRUE(s_Line.done.load()) << "no line of the call reached OnLog on its thread";
        EXPECT_EQ(s_Line.first.load(), SdkResult_FunctionCalledAtWrongTime);
        EXPECT_EQ(s_Line.second.load(), SdkResult_FunctionCalledAtWrongTime);
        // Still initialised.
        bool connected = true;
        EXPECT_EQ(HubraSdk_GetIsConnectedToHubra(&connected), SdkResult_Success);
        EXPECT_FALSE(connected);
    }
    EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
}

// A component's shut-down from OnLog on the component's own service thread
// (its first line, "Running Service: <name>") answers 10 and leaves the
// component running; the process goes on, and the shut-down from the
// application's thread afterwards works.
TEST_F(CallsFromInsideTheLibrary, AComponentShutDownOnItsOwnServiceThreadIsRefused)
{
    const struct
    {
        const char* thread;
        int (*initialize)();
        int (*start)();
        int (*shutDown)();
    } cases[] = {
        {"Devices", &Devices_Initialize, &Devices_Start, &Devices_ShutDown},
        {"Calibration", &Calibration_Initialize, &Calibration_Start, &Calibration_ShutDown},
        {"InterHubra", &InterHubra_Initialize, &InterHubra_Start, &InterHubra_ShutDown},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.thread);
        ASSERT_EQ(c.initialize(), SdkResult_Success);
        const auto shutDown = c.shutDown;
        Arm(std::string("Running Service: ") + c.thread, c.thread, [shutDown] { s_Line.first = shutDown(); });
        ASSERT_EQ(c.start(), SdkResult_Success);
        ASSERT_TRUE(KalvoTest::WaitUntil([] { return s_Line.done.load(); }));
        EXPECT_EQ(s_Line.first.load(), SdkResult_FunctionCalledAtWrongTime);
        // Unchanged: started again, it answers as a running component does,
        // and the application's own shut-down works.
        EXPECT_EQ(c.start(), SdkResult_Success);
        EXPECT_EQ(c.shutDown(), SdkResult_Success);
        EXPECT_EQ(c.shutDown(), SdkResult_SdkNotInitialized);
    }
}

// A request that waits for a library thread, made from OnLog on that very
// thread: the device service's line about a device it cannot find for a
// firmware update comes on its "Devices" thread, and a pairing asked there
// answers 10 at once instead of waiting for the thread it blocks; the update
// asked from the application's thread returns. For the engine's device
// service (HubraSdk_) and the device component's (Devices_), whose line comes
// outside its callbacks.
TEST_F(CallsFromInsideTheLibrary, ARequestThatWaitsForTheThreadItRunsOnIsRefused)
{
    const struct
    {
        const char* name;
        std::function<void()> start;
        std::function<int()> pair;
        std::function<void()> update;
        std::function<void()> stop;
    } cases[] = {
        {"HubraSdk_PairGlove",
         [] {
             ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
             ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
         },
         [] {
             bool paired = true;
             const int result = HubraSdk_PairGlove(0x1234, &paired);
             return paired ? -100 : result;
         },
         [] {
             bool updated = true;
             char message[256];
             HubraSdk_UpdateFirmware(0x777, &updated, message);
         },
         [] { HubraSdk_Disconnect(); }},
        {"Devices_PairGlove",
         [] {
             ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
             ASSERT_EQ(Devices_Start(), SdkResult_Success);
         },
         [] {
             bool paired = true;
             const int result = Devices_PairGlove(0x1234, &paired);
             return paired ? -100 : result;
         },
         [] {
             bool updated = true;
             char response[256];
             Devices_UpdateFirmware(0x777, &updated, response);
         },
         [] { Devices_ShutDown(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.start());
        const auto pair = c.pair;
        Arm("Failed to find device to update the firmware", "Devices", [pair] { s_Line.first = pair(); });
        if (!KalvoApiTest::ReturnsWhile(c.update, [] {}, [] {}, KalvoTest::s_WaitTimeout))
        {
            KalvoApiTest::EndBecauseItHangs(std::string("a firmware update with ") + c.name + " in its log line");
        }
        EXPECT_TRUE(s_Line.done.load());
        EXPECT_EQ(s_Line.first.load(), SdkResult_FunctionCalledAtWrongTime);
        c.stop();
    }
}
} // namespace
} // namespace CallsFromInsideTheLibraryTests
