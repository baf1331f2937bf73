// Every engine service runs on a thread named after it, at its own interval,
// only while it is started: one table of the services, one body.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Gestures/GestureService.h"
#include "HubraLite/Service.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/SkeletonSystem/SkeletonService.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "tests/support/TestSupport.h"

namespace ServiceThreadsTests
{
namespace
{
using HubraLite::Definitions::Settings::SettingsLocation;
using KalvoTest::HasThreadNamed;
using KalvoTest::NoThreadNamed;
using KalvoTest::WaitUntil;

// A settings location in a folder of the test's own directory.
SettingsLocation LocationIn(const std::string& folder)
{
    // The folder is given with a trailing slash, below the temporary root, and each service that
    // needs a location gets its own folder.
    SettingsLocation location;
    location.SetDirectory(KalvoTest::TempRoot() + "/" + folder + "/");
    return location;
}

// Telemetry settings that count but post nothing: no traffic leaves the test.
HubraLite::Settings::TelemetrySettings* SilentTelemetry()
{
    // The static object is built once, on the first call, and lives until the program ends. The
    // returned pointer therefore stays valid for any service that holds it.
    static HubraLite::Settings::TelemetrySettings s_Settings = [] {
        HubraLite::Settings::TelemetrySettings settings;
        settings.m_EndpointHost.clear();
        return settings;
    }();
    return &s_Settings;
}

// One row of the table: what a service must report about itself, and how to create it.
struct Case
{
    std::string threadName;
    uint32_t intervalMicroseconds;
    // A factory is stored instead of a service because test parameters are copied and a unique_ptr
    // cannot be. It also delays construction until the test body runs.
    std::function<std::unique_ptr<HubraLite::Service>()> make;
};

// GoogleTest finds this operator through the namespace of Case and prints the thread name in
// failure messages instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Case& each)
{
    return out << each.threadName;
}

class ServiceThreads : public ::testing::TestWithParam<Case>
{
};

TEST_P(ServiceThreads, TickOnAThreadNamedAfterTheServiceOnlyWhileStarted)
{
    const Case& each = GetParam();
    std::unique_ptr<HubraLite::Service> service = each.make();
    EXPECT_EQ(service->GetName(), each.threadName);
    EXPECT_EQ(service->GetUpdateInterval(), each.intervalMicroseconds);
    EXPECT_FALSE(service->IsRunning());
    // A thread of the same name must be gone before the first start, or the check for a running
    // thread below could pass because of the old one.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(each.threadName); }));

    // A stopped service can be started again, each time on a fresh thread.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        ASSERT_TRUE(service->Start()) << cycle;
        EXPECT_TRUE(service->IsRunning()) << cycle;
        // The new thread may take a moment to appear under its name, so this check polls.
        EXPECT_TRUE(WaitUntil([&] { return HasThreadNamed(each.threadName); })) << cycle;
        service->Stop(true);
        EXPECT_FALSE(service->IsRunning()) << cycle;
        // There is no waiting here, in contrast to the check after Start: once Stop(true) returns,
        // the thread must already be gone.
        EXPECT_TRUE(NoThreadNamed(each.threadName)) << cycle;
    }
}

// The thread name doubles as the test's name suffix, so it must be unique in the table and hold
// only letters, digits or underscores. An interval of 1000 microseconds is one tick per
// millisecond, and Devices at 500 ticks twice as often.
INSTANTIATE_TEST_SUITE_P(
    EveryService,
    ServiceThreads,
    ::testing::Values(
        Case{"SkeletonService", 1000,
             [] { return std::make_unique<HubraLite::SkeletonSystem::SkeletonService>(); }},
        Case{"Calibration", 1000,
             [] { return std::make_unique<HubraLite::Calibration::CalibrationService>(LocationIn("calibration")); }},
        Case{"Telemetry", 1000,
             [] {
                 return std::make_unique<HubraLite::Telemetry::TelemetryService>(SessionType_UnityPlugin,
                                                                                 SilentTelemetry());
             }},
        Case{"Coordinator", 1000,
             [] { return std::make_unique<HubraLite::Coordinator::CoordinatorService>(nullptr, nullptr); }},
        Case{"Devices", 500, [] { return std::make_unique<HubraLite::Devices::DeviceService>(LocationIn("devices")); }},
        Case{"Gestures", 1000, [] { return std::make_unique<HubraLite::Gestures::GestureService>(); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.threadName; });
} // namespace
} // namespace ServiceThreadsTests
