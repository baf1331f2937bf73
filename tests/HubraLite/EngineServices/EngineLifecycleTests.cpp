// The integrated engine's lifetime steps on their own, without a connection:
// the wait for the machine's uptime through the uptime seam, and the road of
// the requests (the hold, the rule for calls that start or stop the engine,
// the rule for requests that wait for its threads).
#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Callbacks/StreamStore.h"
#include "HubraLite/EngineServices/EngineLifecycle.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/Lifetime.h"
#include "linux/CallPlace.h"
#include "linux/PlatformThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace EngineLifecycleTests
{
namespace
{
using HubraLite::EngineLifecycle;
using KalvoSDK::PlatformSpecific::ServiceThread;
using KalvoTest::LogCapture;

constexpr int s_Error = 3;

// An engine lifecycle over a store of the streams, on a machine whose uptime
// the test says; the start's waits are recorded instead of slept.
class EngineLifecycleAlone : public ::testing::Test
{
protected:
    void TearDown() override { m_Lifecycle.Stop(); }

    bool Start()
    {
        const EngineLifecycle::Owner owner(m_Lifecycle.GetLifetime());
        if (m_Lifecycle.SetUpSession(::Math::CoordinateSystem::s_Unity, true) != SdkResult_Success)
        {
            return false;
        }
        return m_Lifecycle.Start(owner);
    }

    // Both read and written on the starting thread only.
    uint64_t m_Uptime = 3600u * 1000u;
    std::vector<uint64_t> m_Sleeps;
    // Run once the services run, before the engine takes requests.
    std::function<void()> m_OnServicesStarted;

    HubraLite::StreamStore m_Store;
    EngineLifecycle m_Lifecycle{&m_Store,
                                EngineLifecycle::Uptime{[this] { return m_Uptime; },
                                                        [this](uint64_t milliseconds) { m_Sleeps.push_back(milliseconds); }},
                                [this] {
                                    if (m_OnServicesStarted)
                                    {
                                        m_OnServicesStarted();
                                    }
                                }};
};

struct UptimeCase
{
    uint64_t uptime;
    bool waits;
    uint64_t wait;
};

void PrintTo(const UptimeCase& test, std::ostream* out)
{
    *out << "up for " << test.uptime << " ms";
}

class EngineLifecycleUptime : public EngineLifecycleAlone, public ::testing::WithParamInterface<UptimeCase>
{
};

TEST_P(EngineLifecycleUptime, AStartWaitsTheRestOfTwentySecondsThroughTheSleep)
{
    const UptimeCase& test = GetParam();
    m_Uptime = test.uptime;
    LogCapture log;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_Lifecycle.IsRunning());
    if (test.waits)
    {
        EXPECT_EQ(m_Sleeps, std::vector<uint64_t>{test.wait});
        EXPECT_EQ(log.Count("StartServices - Waiting for minimal uptime of 20000ms, waiting for " +
                                std::to_string(test.wait) + "ms",
                            2),
                  1u);
        // The wait comes before any service exists.
        EXPECT_LT(log.IndexOf("Waiting for minimal uptime"), log.IndexOf("Started Service: "));
    }
    else
    {
        EXPECT_TRUE(m_Sleeps.empty());
        EXPECT_FALSE(log.Contains("Waiting for minimal uptime"));
    }
    m_Lifecycle.Stop();
    EXPECT_FALSE(m_Lifecycle.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Uptimes, EngineLifecycleUptime,
                         ::testing::Values(UptimeCase{0, true, 20000}, UptimeCase{12345, true, 7655},
                                           UptimeCase{19999, true, 1}, UptimeCase{20000, false, 0},
                                           UptimeCase{86400000, false, 0}),
                         [](const ::testing::TestParamInfo<UptimeCase>& info) {
                             return "UpFor" + std::to_string(info.param.uptime) + "ms";
                         });

// While the engine does not run a request answers 16 with one line naming it,
// and its body never runs; while it runs the body's answer is the request's.
TEST_F(EngineLifecycleAlone, ARequestWhileStoppedAnswersNoSessionWithOneLine)
{
    int bodies = 0;
    const auto request = [&] {
        return m_Lifecycle.Request("SomeRequest", ServiceThread::Devices, [&] {
            ++bodies;
            return SdkResult_InvalidId;
        });
    };
    {
        LogCapture log;
        EXPECT_EQ(request(), SdkResult_NoSession);
        EXPECT_EQ(bodies, 0);
        EXPECT_EQ(log.Count("SomeRequest - ", s_Error), 1u);
        EXPECT_EQ(log.Count("SomeRequest - The engine is not running; connect first.", s_Error), 1u);
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_FALSE(m_Lifecycle.RequireServices("SomeOperation"));
    }

    ASSERT_TRUE(Start());
    {
        LogCapture log;
        EXPECT_EQ(request(), SdkResult_InvalidId);
        EXPECT_EQ(bodies, 1);
        EXPECT_TRUE(m_Lifecycle.RequireServices("SomeOperation"));
        EXPECT_FALSE(log.Contains("SomeRequest"));
    }

    m_Lifecycle.Stop();
    LogCapture log;
    EXPECT_EQ(request(), SdkResult_NoSession);
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(log.Count("SomeRequest - ", s_Error), 1u);
}

// Where a request stands, as a thread of the library or the test's own.
struct WaitCase
{
    const char* name;
    // Runs the request on a thread the library started, under the service
    // mark given (None: no service's own); else on the test's thread.
    bool onALibraryThread;
    ServiceThread markedAs;
    // On the test's thread: inside a place where nothing may wait, or inside
    // a callback (where a request waits).
    bool insideNoWait;
    bool insideCallback;
    ServiceThread awaited;
    // The refusal's place in its line; null: the request is served.
    const char* refusedWhere;
};

void PrintTo(const WaitCase& test, std::ostream* out)
{
    *out << test.name;
}

const std::vector<WaitCase>& WaitCases()
{
    static const std::vector<WaitCase> s_Cases = {
        {"OnTheDevicesThread", true, ServiceThread::Devices, false, false, ServiceThread::Devices,
         "on the thread it waits for"},
        {"ForCalibrationOnTheDevicesThread", true, ServiceThread::Devices, false, false, ServiceThread::Calibration,
         "on a thread that the thread it waits for may wait for"},
        {"OnAWorkerOfTheLibrary", true, ServiceThread::None, false, false, ServiceThread::Coordinator,
         "on a thread that the thread it waits for may wait for"},
        {"WhereNothingWaits", false, ServiceThread::None, true, false, ServiceThread::Devices,
         "inside a callback or lock where nothing may wait"},
        {"ForDevicesOnTheCalibrationThread", true, ServiceThread::Calibration, false, false, ServiceThread::Devices,
         nullptr},
        {"InsideACallback", false, ServiceThread::None, false, true, ServiceThread::Calibration, nullptr},
        {"OnTheApplicationsThread", false, ServiceThread::None, false, false, ServiceThread::Coordinator, nullptr},
    };
    return s_Cases;
}

// Calls `call` on a thread the library started (marked as the service given)
// and waits for it to end.
void OnALibraryThread(ServiceThread markedAs, const std::function<void()>& call)
{
    std::thread thread;
    std::string reason;
    ASSERT_TRUE(KalvoSDK::PlatformSpecific::StartThread(
        thread, "Test waiter", KalvoSDK::PlatformSpecific::ThreadRole::Worker,
        [&] {
            const KalvoSDK::PlatformSpecific::ServiceThreadMark mark(markedAs);
            call();
        },
        reason))
        << reason;
    thread.join();
}

class EngineLifecycleWaits : public EngineLifecycleAlone, public ::testing::WithParamInterface<WaitCase>
{
};

// The rule for waiting requests is asked before the hold: where the wait
// could not end the request answers 10 at once with one line naming the
// exported function the thread is inside (its mark, as an export's dispatch
// makes it) and the place (through the limiter of refusal lines, so it is
// asked again until the line comes through), and its body never runs;
// elsewhere it is served.
TEST_P(EngineLifecycleWaits, ARequestIsRefusedOnlyWhereItsWaitCouldNotEnd)
{
    const WaitCase& test = GetParam();
    ASSERT_TRUE(Start());
    const std::string tag = std::string("WaitFrom") + test.name;
    const std::string exportName = "HubraSdk_" + tag;
    std::atomic<int> bodies{0};
    std::vector<SdkResult> results;
    LogCapture log;
    const auto requestOnce = [&] {
        results.push_back(m_Lifecycle.Request(tag.c_str(), test.awaited, [&] {
            ++bodies;
            return SdkResult_InvalidId;
        }));
    };
    // Asks until the refusal's line has come through (or once when served).
    const auto requestUntilLogged = [&] {
        const KalvoSDK::PlatformSpecific::LibraryCallMark insideTheExport(exportName.c_str());
        if (test.refusedWhere == nullptr)
        {
            requestOnce();
            return;
        }
        const std::string line = exportName + " - Refused: called " + test.refusedWhere + ".";
        EXPECT_TRUE(KalvoTest::WaitUntil([&] {
            requestOnce();
            return log.Contains(line, s_Error);
        })) << line;
    };
    if (test.onALibraryThread)
    {
        OnALibraryThread(test.markedAs, requestUntilLogged);
    }
    else if (test.insideNoWait)
    {
        const KalvoSDK::PlatformSpecific::NoWaitMark noWait;
        requestUntilLogged();
    }
    else if (test.insideCallback)
    {
        const KalvoSDK::Lifetime::CallbackScope callback(m_Lifecycle.GetLifetime());
        requestUntilLogged();
    }
    else
    {
        requestUntilLogged();
    }

    ASSERT_FALSE(results.empty());
    if (test.refusedWhere != nullptr)
    {
        EXPECT_EQ(bodies.load(), 0);
        for (const SdkResult result : results)
        {
            EXPECT_EQ(result, SdkResult_FunctionCalledAtWrongTime);
        }
    }
    else
    {
        EXPECT_EQ(bodies.load(), 1);
        EXPECT_EQ(results, std::vector<SdkResult>{SdkResult_InvalidId});
        EXPECT_FALSE(log.Contains("Refused"));
    }
    EXPECT_TRUE(m_Lifecycle.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Places, EngineLifecycleWaits, ::testing::ValuesIn(WaitCases()),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// Inside the engine's own start (the thread that starts it) a request for its
// threads answers 10 and its body never runs: the start could not end its
// wait.
TEST_F(EngineLifecycleAlone, ARequestInsideTheStartAnswers10)
{
    int bodies = 0;
    SdkResult result = SdkResult_Success;
    m_OnServicesStarted = [&] {
        result = m_Lifecycle.Request("InsideTheStart", ServiceThread::Devices, [&] {
            ++bodies;
            return SdkResult_InvalidId;
        });
    };
    ASSERT_TRUE(Start());
    EXPECT_EQ(result, SdkResult_FunctionCalledAtWrongTime);
    EXPECT_EQ(bodies, 0);
}

// The rule for calls that start or stop the engine: free on the application's
// thread, refused inside a hold on the engine or inside its callback.
TEST_F(EngineLifecycleAlone, TheCallRuleRefusesInsideTheEnginesHoldAndCallback)
{
    ASSERT_TRUE(Start());
    EXPECT_FALSE(m_Lifecycle.IsCallRefused("FromTheTestThread"));
    {
        const EngineLifecycle::Hold hold = m_Lifecycle.RequireServices("Holding");
        ASSERT_TRUE(hold);
        EXPECT_TRUE(m_Lifecycle.IsCallRefused("InsideAHold"));
    }
    {
        const KalvoSDK::Lifetime::CallbackScope callback(m_Lifecycle.GetLifetime());
        EXPECT_TRUE(m_Lifecycle.IsCallRefused("InsideACallback"));
    }
    EXPECT_FALSE(m_Lifecycle.IsCallRefused("FromTheTestThreadAgain"));
}
} // namespace
} // namespace EngineLifecycleTests
