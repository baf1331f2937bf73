// Every start of a part (the connect of the engine, each component's Start)
// made under a lock of the application's own that its OnLog takes too: the
// start returns while OnLog on the service thread it started waits for the
// starting thread, and that thread's lines still arrive once the lock is let
// go. Through the exported functions, as an application calls them.
#include <cctype>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/ApplicationLock.h"
#include "tests/support/TestSupport.h"

namespace StartsWhileOnLogWaitsTests
{
namespace
{
// The application's lock and the lines its OnLog received.
//
// Threads: OnLog runs on any thread; the mutex guards the lines. Made once
// and never destroyed, as a line of a thread that still ends may come late.
struct Application
{
    KalvoApiTest::ApplicationLock lock;
    std::mutex mutex;
    std::vector<std::string> lines;

    bool Received(const std::string& fragment)
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (const std::string& line : lines)
        {
            if (line.find(fragment) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }
};

Application& TheApplication()
{
    static auto* const s_Application = new Application();
    return *s_Application;
}

void OnLogUnderTheApplicationsLock(int, const char* text, uint32_t length)
{
    Application& application = TheApplication();
    application.lock.TakeInCallback();
    std::lock_guard<std::mutex> guard(application.mutex);
    application.lines.emplace_back(text, length);
}

// A start of a part: what readies it, the start, the thread of a service it
// starts, and what stops it again.
struct Start
{
    const char* name;
    std::function<int()> ready;
    std::function<int()> start;
    const char* thread;
    std::function<int()> stop;
};

void PrintTo(const Start& start, std::ostream* out)
{
    *out << start.name;
}

std::vector<Start> Starts()
{
    std::vector<Start> starts = {
        {"HubraSdk_ConnectGRPC",
         [] {
             const SdkResult initialized = HubraSdk_InitializeIntegrated();
             return initialized != SdkResult_Success ? initialized : KalvoApiTest::GiveUnityCoordinateSystem();
         },
         &HubraSdk_ConnectGRPC, "Callbacks", &HubraSdk_ShutDown},
    };
    for (const KalvoApiTest::ComponentFamily& family : KalvoApiTest::ComponentFamilies())
    {
        starts.push_back({family.name, family.initialize, family.start, family.service, family.shutDown});
    }
    return starts;
}

class StartUnderTheApplicationsLock : public KalvoApiTest::ApiTest, public ::testing::WithParamInterface<Start>
{
protected:
    void SetUp() override
    {
        KalvoApiTest::ApiTest::SetUp();
        std::lock_guard<std::mutex> guard(TheApplication().mutex);
        TheApplication().lines.clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(HubraSdk_RegisterCallbackForOnLog(nullptr), SdkResult_Success);
        KalvoApiTest::ApiTest::TearDown();
    }
};

TEST_P(StartUnderTheApplicationsLock, ReturnsWhileOnLogOnTheStartedThreadWaitsForTheStartingThread)
{
    const Start& start = GetParam();
    ASSERT_EQ(start.ready(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&OnLogUnderTheApplicationsLock), SdkResult_Success);
    int started = -1;
    EXPECT_TRUE(TheApplication().lock.CallHoldingIt(start.name, start.thread, [&] { started = start.start(); }))
        << "no line of the " << start.thread << " thread came while the starting thread held the lock";
    EXPECT_EQ(started, SdkResult_Success);
    // The started thread's lines are all there, its first one included.
    EXPECT_TRUE(KalvoTest::WaitUntil(
        [&] { return TheApplication().Received(std::string("Running Service: ") + start.thread); }));
    EXPECT_EQ(HubraSdk_RegisterCallbackForOnLog(nullptr), SdkResult_Success);
    EXPECT_EQ(start.stop(), SdkResult_Success);
}

INSTANTIATE_TEST_SUITE_P(EveryStart,
                         StartUnderTheApplicationsLock,
                         ::testing::ValuesIn(Starts()),
                         [](const ::testing::TestParamInfo<Start>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                             {
                                 if (std::isalnum(static_cast<unsigned char>(*c)) != 0)
                                 {
                                     name += *c;
                                 }
                             }
                             return name;
                         });
} // namespace
} // namespace StartsWhileOnLogWaitsTests
