// Thread starts that fail, met through the exported functions alone: one
// sweep over every kind of failure a start can meet (the system's refusal, no
// memory for the thread's state, anything else thrown), for each start of a
// connect, of each component's Initialize and Start, and the starts the
// host-to-host service makes later from its ticks. What needed the thread
// fails with one line naming the failure, nothing is left half started, the
// process goes on and a retry works.
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Components/StandaloneServices.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraSdk.h"
#include "HubraSdkCalibration.h"
#include "HubraSdkDevices.h"
#include "HubraSdkInterHubra.h"
#include "linux/PlatformThread.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace ThreadStartFailuresThroughCApiTests
{
namespace Platform = KalvoSDK::PlatformSpecific;
namespace IH = HubraLite::InterHubra;
using KalvoApiTest::ConnectToTheDefaultHost;
using KalvoApiTest::IsConnected;
using KalvoApiTest::RunningEngineServiceThreads;
using KalvoTest::LogCapture;
using KalvoTest::ThreadStartsAllowedAtEnd;

constexpr int s_Error = 3;
const char* const s_NoMemory = "std::bad_alloc";

// Each kind of failure a thread start can meet, and the reason its line gives.
struct Failure
{
    const char* name;
    Platform::ThreadStartRefusal refusal;
    const char* reason;
};

const Failure s_Failures[] = {
    {"Refused", Platform::ThreadStartRefusal::SystemError, "thread start refused"},
    {"NoMemory", Platform::ThreadStartRefusal::OutOfMemory, "std::bad_alloc"},
    {"Other", Platform::ThreadStartRefusal::Other, "unknown failure"},
};

// The error lines of the capture, one a line, for the message of a failure.
std::string ErrorLines(const LogCapture& log)
{
    std::string lines;
    for (const auto& line : log.Lines())
    {
        if (line.severity == s_Error)
        {
            lines += line.text + "\n";
        }
    }
    return lines;
}

// Every error line of the capture names the failure's reason, and there is
// at least one.
::testing::AssertionResult EveryErrorLineNames(const char* reason, const LogCapture& log)
{
    const size_t errors = log.Count("", s_Error);
    const size_t naming = log.Count(reason, s_Error);
    if (naming >= 1 && errors == naming)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << errors << " error lines, " << naming << " of them naming \"" << reason
                                         << "\":\n"
                                         << ErrorLines(log);
}

::testing::AssertionResult EveryErrorLineIsAboutMemory(const LogCapture& log)
{
    return EveryErrorLineNames(s_NoMemory, log);
}

// ---------------------------------------------------------------------------
// The connects of the integrated engine.

struct Connect
{
    const char* name;
    SdkResult (*connect)();
};

using ConnectCase = std::tuple<Failure, Connect>;

class ConnectWithAFailingStart : public KalvoApiTest::InitializedApiTest,
                                 public ::testing::WithParamInterface<ConnectCase>
{
};

// For each thread start of a connect in turn, that start and every later one
// failing with the kind of failure: the connect answers 1 with one line
// naming the service and the failure (never an exception's escape), nothing
// of the engine runs, the library answers as disconnected, and the next
// connect works, after a disconnect or after a shut-down and a new
// initialisation in turn (Disconnect and ShutDown after a failed connect are
// safe: under AddressSanitizer nothing freed is used).
TEST_P(ConnectWithAFailingStart, EachStartFailsTheConnectWithOneLineAndARetryWorks)
{
    const Failure& failure = std::get<0>(GetParam());
    const Connect& connect = std::get<1>(GetParam());
    const ThreadStartsAllowedAtEnd allowed;
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    const uint64_t before = Platform::CountThreadStarts();
    ASSERT_EQ(connect.connect(), SdkResult_Success);
    const uint64_t starts = Platform::CountThreadStarts() - before;
    ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    ASSERT_GE(starts, KalvoApiTest::s_EngineServiceThreads.size());

    size_t failed = 0;
    for (uint64_t allowedStarts = 0; allowedStarts < starts; ++allowedStarts)
    {
        SCOPED_TRACE("thread starts allowed: " + std::to_string(allowedStarts));
        LogCapture log;
        KalvoTest::RefuseThreadStartsAfter(static_cast<uint32_t>(allowedStarts), failure.refusal);
        const SdkResult connected = connect.connect();
        KalvoTest::AllowThreadStarts();
        if (connected == SdkResult_Success)
        {
            // Only a thread the engine can run without was missing.
            EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
            continue;
        }
        ++failed;
        EXPECT_EQ(connected, SdkResult_Error);
        EXPECT_EQ(log.Count(std::string("could not start its thread: ") + failure.reason, s_Error), 1u);
        size_t named = 0;
        for (const auto& service : KalvoApiTest::s_EngineServiceThreads)
        {
            named += log.Count("Service " + service + " could not start its thread", s_Error);
        }
        EXPECT_EQ(named, 1u);
        EXPECT_EQ(log.Count("Unexpected exception"), 0u);
        EXPECT_FALSE(IsConnected());
        // A joined thread may still be listed for a moment.
        EXPECT_TRUE(KalvoTest::WaitUntil([] { return RunningEngineServiceThreads() == 0u; }));

        if (allowedStarts % 2 == 0)
        {
            EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        }
        else
        {
            ASSERT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
            ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
            ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
        }
        ASSERT_EQ(connect.connect(), SdkResult_Success);
        EXPECT_TRUE(KalvoTest::WaitUntil(
            [] { return RunningEngineServiceThreads() == KalvoApiTest::s_EngineServiceThreads.size(); }));
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    }
    // Every service's start was met.
    EXPECT_GE(failed, KalvoApiTest::s_EngineServiceThreads.size());
}

INSTANTIATE_TEST_SUITE_P(FailuresAndConnects,
                         ConnectWithAFailingStart,
                         ::testing::Combine(::testing::ValuesIn(s_Failures),
                                            ::testing::Values(Connect{"ConnectGRPC", &HubraSdk_ConnectGRPC},
                                                              Connect{"ConnectToHost", &ConnectToTheDefaultHost})),
                         [](const ::testing::TestParamInfo<ConnectCase>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------------------
// The three components.

using Family = KalvoApiTest::ComponentFamily;

// Host-to-host traffic stays on loopback, on a port of this test.
void UseALoopbackPort()
{
    IH::InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(options.transport.port, 0);
    KalvoSDK::Api::SetInterHubraPeerOptions(options);
}

using ComponentCase = std::tuple<Failure, Family>;

class ComponentWithAFailingStart : public ::testing::TestWithParam<ComponentCase>
{
protected:
    void SetUp() override { UseALoopbackPort(); }
};

// For each thread start of Initialize and Start in turn, that start and every
// later one failing with the kind of failure: what fails answers 1 with one
// line naming the failure (never an exception's escape), the service's
// thread does not run, a refused Start may be asked again and then runs,
// ShutDown answers 0, and afterwards the component initialises, starts and
// shuts down as usual.
TEST_P(ComponentWithAFailingStart, EachStartFailsWithOneLineAndTheComponentStartsAgain)
{
    const Failure& failure = std::get<0>(GetParam());
    const Family& family = std::get<1>(GetParam());
    const ThreadStartsAllowedAtEnd allowed;

    const uint64_t before = Platform::CountThreadStarts();
    ASSERT_EQ(family.initialize(), 0);
    ASSERT_EQ(family.start(), 0);
    const uint64_t starts = Platform::CountThreadStarts() - before;
    ASSERT_EQ(family.shutDown(), 0);
    ASSERT_GE(starts, 1u);

    size_t failed = 0;
    for (uint64_t allowedStarts = 0; allowedStarts < starts; ++allowedStarts)
    {
        SCOPED_TRACE("thread starts allowed: " + std::to_string(allowedStarts));
        LogCapture log;
        KalvoTest::RefuseThreadStartsAfter(static_cast<uint32_t>(allowedStarts), failure.refusal);
        const int initialized = family.initialize();
        const int started = initialized == 0 ? family.start() : -1;
        KalvoTest::AllowThreadStarts();

        EXPECT_EQ(log.Count("Unexpected exception"), 0u);
        if (initialized != 0)
        {
            ++failed;
            EXPECT_EQ(initialized, 1);
            EXPECT_TRUE(EveryErrorLineNames(failure.reason, log));
            EXPECT_EQ(log.Count(failure.reason, s_Error), 1u);
        }
        else if (started != 0)
        {
            ++failed;
            EXPECT_EQ(started, 1);
            EXPECT_EQ(log.Count(std::string("Service ") + family.service + " could not start its thread: " +
                                    failure.reason,
                                s_Error),
                      1u);
            EXPECT_TRUE(EveryErrorLineNames(failure.reason, log));
            // A joined thread may still be listed for a moment.
            EXPECT_TRUE(KalvoTest::WaitUntil([&] { return !KalvoTest::HasThreadNamed(family.service); }));
            EXPECT_EQ(family.start(), 0);
            EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::HasThreadNamed(family.service); }));
        }
        if (initialized == 0)
        {
            EXPECT_EQ(family.shutDown(), 0);
        }
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return !KalvoTest::HasThreadNamed(family.service); }));

        ASSERT_EQ(family.initialize(), 0);
        ASSERT_EQ(family.start(), 0);
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::HasThreadNamed(family.service); }));
        ASSERT_EQ(family.shutDown(), 0);
    }
    EXPECT_GE(failed, 1u);
}

INSTANTIATE_TEST_SUITE_P(FailuresAndFamilies,
                         ComponentWithAFailingStart,
                         ::testing::Combine(::testing::ValuesIn(s_Failures),
                                            ::testing::ValuesIn(KalvoApiTest::ComponentFamilies())),
                         [](const ::testing::TestParamInfo<ComponentCase>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    KalvoApiTest::ComponentFamilyName(
                                        ::testing::TestParamInfo<Family>(std::get<1>(info.param), info.index));
                         });

// ---------------------------------------------------------------------------
// The host-to-host service's later starts: its net device (the transport's
// thread and the network thread, started from the service's tick once the
// mode is asked for) and the connector of a connect to a net device.

using InterHubraEdgeTest::LoopbackPeer;
using InterHubraEdgeTest::NetDeviceCount;

class InterHubraLaterStartsWithoutMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseALoopbackPort();
        ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
        LogCapture log;
        ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
        ASSERT_TRUE(WaitForTheConnector(log));
    }
    void TearDown() override
    {
        KalvoTest::AllowThreadStarts();
        EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
    }

    // Whether the component's net device listens, as the application asks.
    static bool NetDeviceListens()
    {
        bool listens = false;
        EXPECT_EQ(InterHubra_GetIsNetDevice(&listens), SdkResult_Success);
        return listens;
    }

    // In client mode the service starts a connector of its own from its tick
    // (to look for net devices): waited for, so that its start is not one of
    // those a test makes fail.
    static bool WaitForTheConnector(const LogCapture& log)
    {
        return KalvoTest::WaitUntil([&] { return log.Contains("Added connector"); });
    }
};

// Each thread start of the net device (its transport's thread, then its
// network thread) in turn, that start and every later one without memory:
// the net device does not listen, the service says why in one line per try
// and goes on; once memory is back its next try listens.
TEST_F(InterHubraLaterStartsWithoutMemory, EachStartOfTheNetDeviceFailsATryAndTheNextTryListens)
{
    const struct
    {
        uint32_t allowedStarts;
        const char* line;
    } cases[] = {
        {0, "Transport - Cannot start the transport thread: std::bad_alloc"},
        {1, "Start - The network thread could not be started: std::bad_alloc"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        {
            LogCapture log;
            KalvoTest::RefuseThreadStartsAfter(c.allowedStarts, Platform::ThreadStartRefusal::OutOfMemory);
            ASSERT_EQ(InterHubra_SetIsNetDevice(true), SdkResult_Success);
            EXPECT_TRUE(KalvoTest::WaitUntil([&] { return log.Count(s_NoMemory, s_Error) >= 1; }));
            EXPECT_FALSE(NetDeviceListens());
            KalvoTest::AllowThreadStarts();
            EXPECT_GE(log.Count(c.line, s_Error), 1u) << ErrorLines(log);
            // One line for each try, and none of another failure.
            EXPECT_TRUE(EveryErrorLineIsAboutMemory(log));
            EXPECT_EQ(log.Count(c.line, s_Error), log.Count("", s_Error)) << ErrorLines(log);
        }
        EXPECT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceListens(); }));
        LogCapture log;
        ASSERT_EQ(InterHubra_SetIsNetDevice(false), SdkResult_Success);
        ASSERT_TRUE(KalvoTest::WaitUntil([] { return !NetDeviceListens(); }));
        ASSERT_TRUE(WaitForTheConnector(log));
    }
}

// A connect to a net device whose connector's thread finds no memory makes
// no connection, with one line; the same connect asked again connects.
TEST_F(InterHubraLaterStartsWithoutMemory, AConnectWhoseNetworkThreadFindsNoMemoryFailsAndTheNextConnects)
{
    IH::InterHubraPeerOptions deviceOptions;
    deviceOptions.transport.bindAddress = "127.0.0.1";
    deviceOptions.transport.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(deviceOptions.transport.port, 0);
    IH::InterHubraService netDevice(true, deviceOptions);
    ASSERT_TRUE(netDevice.Start());
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return netDevice.IsListeningAsNetDevice(); }));
    const InterHubraPeerInfo peer = LoopbackPeer(deviceOptions.transport.port);
    {
        LogCapture log;
        KalvoTest::RefuseThreadStartsAfter(0, Platform::ThreadStartRefusal::OutOfMemory);
        const int answer = InterHubra_ConnectToNetDevice(peer);
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return log.Count(s_NoMemory, s_Error) >= 1; }));
        KalvoTest::AllowThreadStarts();
        EXPECT_TRUE(answer == SdkResult_Success || answer == SdkResult_Error) << answer;
        EXPECT_EQ(log.Count("Start - The network thread could not be started: std::bad_alloc", s_Error), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u) << ErrorLines(log);
        EXPECT_EQ(NetDeviceCount(), 0u);
    }
    EXPECT_EQ(InterHubra_ConnectToNetDevice(peer), SdkResult_Success);
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 1; }));
    netDevice.Stop();
}
} // namespace ThreadStartFailuresThroughCApiTests
