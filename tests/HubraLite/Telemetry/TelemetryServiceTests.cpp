#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "tests/support/TestSupport.h"

using HubraLite::Definitions::Landscape;
using HubraLite::Settings::TelemetrySettings;
using HubraLite::Telemetry::TelemetryService;
using KalvoTest::HasThreadNamed;
using KalvoTest::WaitUntil;

namespace
{
const std::string s_ThreadName = "Telemetry";

std::shared_ptr<Landscape> EmptyLandscape()
{
    return std::make_shared<Landscape>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}
} // namespace

TEST(TelemetryServiceTest, TicksEveryMillisecondOnAThreadNamedAfterItOnlyWhileStarted)
{
    TelemetrySettings settings;
    TelemetryService service(SessionType_UnityPlugin, &settings);
    EXPECT_EQ(service.GetName(), s_ThreadName);
    EXPECT_EQ(service.GetUpdateInterval(), 1000u);
    EXPECT_EQ(service.GetSessionType(), SessionType_UnityPlugin);
    EXPECT_EQ(service.GetSettings(), &settings);
    EXPECT_FALSE(HasThreadNamed(s_ThreadName));

    service.Start();
    EXPECT_TRUE(WaitUntil([] { return HasThreadNamed(s_ThreadName); }));
    service.Stop(true);
    EXPECT_FALSE(HasThreadNamed(s_ThreadName));
}

TEST(TelemetryServiceTest, KeepsTheLatestLandscapeOnlyWhileRunning)
{
    TelemetrySettings settings;
    TelemetryService service(SessionType_SdkClient, &settings);

    const auto beforeStart = EmptyLandscape();
    service.AddLandscapeData(beforeStart);
    EXPECT_EQ(service.GetLatestLandscape(), nullptr);

    service.Start();
    const auto first = EmptyLandscape();
    const auto second = EmptyLandscape();
    service.AddLandscapeData(first);
    EXPECT_EQ(service.GetLatestLandscape(), first);
    service.AddLandscapeData(second);
    EXPECT_EQ(service.GetLatestLandscape(), second);

    service.Stop(true);
    service.AddLandscapeData(EmptyLandscape());
    EXPECT_EQ(service.GetLatestLandscape(), second);
}

TEST(TelemetryServiceTest, DestroyingARunningServiceLeavesNoThreadBehind)
{
    TelemetrySettings settings;
    auto service = std::make_unique<TelemetryService>(SessionType_Unknown, &settings);
    service->Start();
    service->AddLandscapeData(EmptyLandscape());
    ASSERT_TRUE(WaitUntil([] { return HasThreadNamed(s_ThreadName); }));
    service.reset();
    EXPECT_FALSE(HasThreadNamed(s_ThreadName));
}
