/*
 * Runs a TelemetryService on settings with an empty endpoint host and checks that it holds a
 * landscape only while running and that destroying it ends its thread. Each test declares the
 * settings before the service, which is given a pointer to them, so they outlive it.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "tests/HubraLite/ServiceTestChecks.h"
#include "tests/support/TestSupport.h"

namespace TelemetryServiceTests
{
using HubraLite::Definitions::Landscape;
using HubraLite::Settings::TelemetrySettings;
using HubraLite::Telemetry::TelemetryService;
using KalvoTest::HasThreadNamed;
using KalvoTest::NoThreadNamed;
using KalvoTest::WaitUntil;

namespace
{
using KalvoTest::EmptyLandscape;
const std::string s_ThreadName = "Telemetry";

// Telemetry that counts but posts nothing: these tests send no traffic.
TelemetrySettings Silent()
{
    TelemetrySettings settings;
    settings.m_EndpointHost.clear();
    return settings;
}

} // namespace

TEST(TelemetryServiceTest, KeepsTheLatestLandscapeOnlyWhileRunning)
{
    TelemetrySettings settings = Silent();
    TelemetryService service(SessionType_SdkClient, &settings);
    EXPECT_EQ(service.GetSessionType(), SessionType_SdkClient);
    EXPECT_EQ(service.GetSettings(), &settings);
    KalvoTest::ExpectKeepsTheLatestLandscapeOnlyWhileRunning(service);
}

TEST(TelemetryServiceTest, DestroyingARunningServiceLeavesNoThreadBehind)
{
    TelemetrySettings settings = Silent();
    // Held by pointer so that the test picks the moment of destruction: reset() runs the
    // destructor with no stop call before it.
    auto service = std::make_unique<TelemetryService>(SessionType_Unknown, &settings);
    service->Start();
    service->AddLandscapeData(EmptyLandscape());
    // Seeing the thread first matters: otherwise the check after reset() would also pass if no
    // thread had ever started.
    ASSERT_TRUE(WaitUntil([] { return HasThreadNamed(s_ThreadName); }));
    service.reset();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_ThreadName); }));
}
} // namespace TelemetryServiceTests
