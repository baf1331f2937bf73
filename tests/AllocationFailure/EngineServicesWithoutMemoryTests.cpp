// The engine's service threads meeting a system with no memory left, the
// engine driven through the exported functions as an application drives it:
// every allocation of one service thread fails, for real, through this
// executable's allocator (FailingAllocator.h), while the thread starts, while
// it ticks, or while it stops. The process goes on; a connect whose service
// could not start answers 1 with one line and the next connect works; a
// disconnect returns; what was dropped is said once memory is back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraSdk.h"
#include "tests/AllocationFailure/FailingAllocator.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace EngineServicesWithoutMemoryTests
{
namespace
{
using HubraLite::Definitions::Settings::BaseSettings;
using HubraLite::Definitions::Settings::CalibrationSettings;
using HubraLite::Definitions::Settings::SettingsLocation;
using HubraLite::Definitions::Settings::SettingsType;
using KalvoApiTest::ConnectToTheDefaultHost;
using KalvoApiTest::GiveUnityCoordinateSystem;
using KalvoApiTest::IsConnected;
using KalvoTest::FailingAllocator::FailAllocationsOfThreadsNamed;
using KalvoTest::FailingAllocator::Failing;
using KalvoTest::FailingAllocator::NamedThreadFailures;
using KalvoTest::FailingAllocator::StopFailingNamedThreads;
using KalvoTest::WaitUntil;

constexpr int s_Error = 3;

// The lines the application's OnLog received. A line given on a thread whose
// allocations fail may find no memory to be kept here; it is left out then,
// as an application would lose it.
//
// Threads: OnLog runs on any thread; the mutex guards the lines.
struct Received
{
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};

Received& GetReceived()
{
    static Received* const s_Received = new Received();
    return *s_Received;
}

void OnLog(int severity, const char* text, uint32_t length)
{
    try
    {
        Received& received = GetReceived();
        std::lock_guard<std::mutex> lock(received.mutex);
        received.lines.emplace_back(severity, std::string(text, length));
    }
    catch (...)
    {
    }
}

void ClearLines()
{
    Received& received = GetReceived();
    std::lock_guard<std::mutex> lock(received.mutex);
    received.lines.clear();
}

// Lines that hold the fragment (and, when given, have that severity).
size_t Count(const std::string& fragment, int severity = -1)
{
    Received& received = GetReceived();
    std::lock_guard<std::mutex> lock(received.mutex);
    size_t count = 0;
    for (const auto& [level, text] : received.lines)
    {
        count += text.find(fragment) != std::string::npos && (severity < 0 || level == severity) ? 1 : 0;
    }
    return count;
}

std::string ErrorLines()
{
    Received& received = GetReceived();
    std::lock_guard<std::mutex> lock(received.mutex);
    std::string text;
    for (const auto& [level, line] : received.lines)
    {
        if (level == s_Error)
        {
            text += line + "\n";
        }
    }
    return text;
}

// The engine as an application starts it: OnLog, the integrated connection
// and a coordinate system; the settings folder (the test's own, through
// XDG_CONFIG_HOME) holds a glove profile, which the calibration service hands
// on as it starts. Whatever the test leaves is shut down.
class EngineWithoutMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(HubraSdk_RegisterCallbackForOnLog(&OnLog), SdkResult_Success);
        {
            std::unique_ptr<BaseSettings> stored(
                BaseSettings::LoadOrCreate(SettingsType::Calibrations, SettingsLocation::Default()));
            auto* calibrations = dynamic_cast<CalibrationSettings*>(stored.get());
            ASSERT_NE(calibrations, nullptr);
            calibrations->AddGloveProfile(
                3, HubraLite::Definitions::Calibration::VeldraPro::Profile::Default(HubraLite::Definitions::Side::Right));
            ASSERT_TRUE(calibrations->Save());
        }
        ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
        ASSERT_EQ(GiveUnityCoordinateSystem(), SdkResult_Success);
        ClearLines();
    }

    void TearDown() override
    {
        StopFailingNamedThreads();
        EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
        EXPECT_EQ(HubraSdk_RegisterCallbackForOnLog(nullptr), SdkResult_Success);
    }
};

enum class Phase
{
    Start,
    Tick,
    Stop,
};

struct Case
{
    const char* service;
    Phase phase;
    // The service's start itself allocates (the calibration service hands
    // on the stored profile): the connect fails.
    bool connectFails;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.service << (c.phase == Phase::Start ? " start" : c.phase == Phase::Tick ? " tick" : " stop");
}

class EngineServiceWithoutMemory : public EngineWithoutMemoryTest, public ::testing::WithParamInterface<Case>
{
};

// While one service thread finds no memory (from its start until the
// connect returns; once it runs, until one allocation of its ticks has
// failed; during the disconnect), the process goes on. A start that cannot
// finish fails the connect with one line, and the next connect works; a tick
// that cannot finish is said in one line once memory is back; a stop always
// ends. Lines the thread could not make are missing, and no other part
// fails with it. Afterwards the engine runs the service as usual.
TEST_P(EngineServiceWithoutMemory, TheProcessGoesOnAndWhatWasDroppedIsSaid)
{
    const Case& c = GetParam();
    const std::string service = c.service;
    switch (c.phase)
    {
    case Phase::Start:
    {
        FailAllocationsOfThreadsNamed(c.service);
        const SdkResult connected = ConnectToTheDefaultHost();
        StopFailingNamedThreads();
        EXPECT_GE(NamedThreadFailures(), 1u);
        EXPECT_EQ(Count("Running Service: " + service), 0u);
        if (c.connectFails)
        {
            EXPECT_EQ(connected, SdkResult_Error);
            EXPECT_EQ(Count("Service " + service + " could not start: std::bad_alloc", s_Error), 1u) << ErrorLines();
            EXPECT_EQ(Count("could not start"), 1u) << ErrorLines();
            EXPECT_FALSE(IsConnected());
            // Undone: the services started before it and those whose threads
            // were started after it, their start hooks beside its own, are
            // stopped; only those before it said they started.
            EXPECT_TRUE(WaitUntil([] {
                return KalvoTest::NoThreadNamed("Callbacks") && KalvoTest::NoThreadNamed("Gestures") &&
                       KalvoTest::NoThreadNamed("Telemetry");
            }));
            EXPECT_EQ(Count("Started Service: Gestures"), 1u);
            EXPECT_EQ(Count("Started Service: " + service), 0u);
            EXPECT_EQ(Count("Started Service: Telemetry"), 0u);
            ASSERT_EQ(ConnectToTheDefaultHost(), SdkResult_Success);
        }
        else
        {
            EXPECT_EQ(connected, SdkResult_Success);
            EXPECT_EQ(Count("Started Service: " + service), 1u);
            EXPECT_EQ(Count("could not start"), 0u) << ErrorLines();
        }
        EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        break;
    }
    case Phase::Tick:
    {
        ASSERT_EQ(ConnectToTheDefaultHost(), SdkResult_Success);
        FailAllocationsOfThreadsNamed(c.service);
        const bool met = WaitUntil([] { return NamedThreadFailures() >= 1; });
        StopFailingNamedThreads();
        EXPECT_TRUE(met);
        EXPECT_TRUE(IsConnected());
        EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        // Written once memory was back: at its next tick, or as it stopped.
        EXPECT_EQ(Count("Service " + service + ": a tick ran out of memory; its work was dropped", s_Error), 1u)
            << ErrorLines();
        break;
    }
    case Phase::Stop:
    {
        ASSERT_EQ(ConnectToTheDefaultHost(), SdkResult_Success);
        FailAllocationsOfThreadsNamed(c.service);
        const SdkResult disconnected = HubraSdk_Disconnect();
        StopFailingNamedThreads();
        EXPECT_EQ(disconnected, SdkResult_Success);
        EXPECT_GE(NamedThreadFailures(), 1u);
        EXPECT_EQ(Count("Finished Running Service: " + service), 0u);
        EXPECT_EQ(Count("Stopped Service: " + service), 1u);
        break;
    }
    }
    EXPECT_FALSE(IsConnected());
    EXPECT_EQ(Count("", s_Error), Count("Service " + service, s_Error)) << ErrorLines();

    ClearLines();
    ASSERT_EQ(ConnectToTheDefaultHost(), SdkResult_Success);
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    // The thread's first line reaches OnLog once its start had the outcome,
    // so by the join at the latest.
    EXPECT_EQ(Count("Run - Running Service: " + service), 1u);
    EXPECT_EQ(Count("", s_Error), 0u) << ErrorLines();
}

const Case s_Cases[] = {
    {"Callbacks", Phase::Start, false},       {"SkeletonService", Phase::Start, false},
    {"Coordinator", Phase::Start, false},     {"Devices", Phase::Start, false},
    {"Gestures", Phase::Start, false},        {"Calibration", Phase::Start, true},
    {"Telemetry", Phase::Start, false},       {"Callbacks", Phase::Tick, false},
    {"Coordinator", Phase::Tick, false},
    {"Callbacks", Phase::Stop, false},        {"SkeletonService", Phase::Stop, false},
    {"Coordinator", Phase::Stop, false},      {"Devices", Phase::Stop, false},
    {"Gestures", Phase::Stop, false},         {"Calibration", Phase::Stop, false},
    {"Telemetry", Phase::Stop, false},
};

INSTANTIATE_TEST_SUITE_P(ServicesAndPhases, EngineServiceWithoutMemory, ::testing::ValuesIn(s_Cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Phase phase = info.param.phase;
                             return std::string(info.param.service) +
                                    (phase == Phase::Start ? "Start" : phase == Phase::Tick ? "Tick" : "Stop");
                         });

using TelemetryReportWithoutMemory = EngineWithoutMemoryTest;

// The telemetry report is built with jsoncpp, which allocates its text values
// with malloc and throws its own exception (Json::RuntimeError) when that
// finds no memory. The tick that builds the first report (at the service's
// first tick) loses it with one line naming what was thrown; the engine goes
// on and disconnects.
TEST_F(TelemetryReportWithoutMemory, AReportJsoncppCannotBuildIsDroppedWithOneLine)
{
    FailAllocationsOfThreadsNamed("Telemetry", Failing::MallocOnly);
    ASSERT_EQ(ConnectToTheDefaultHost(), SdkResult_Success);
    const bool said = WaitUntil([] { return Count("Service Telemetry: a tick failed", s_Error) >= 1; });
    StopFailingNamedThreads();
    EXPECT_TRUE(said) << ErrorLines();
    EXPECT_GE(NamedThreadFailures(), 1u);
    EXPECT_EQ(Count("Service Telemetry: a tick failed (in Json::Value", s_Error), 1u) << ErrorLines();
    EXPECT_EQ(Count("", s_Error), 1u) << ErrorLines();
    EXPECT_TRUE(IsConnected());
    EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
}
} // namespace
} // namespace EngineServicesWithoutMemoryTests
