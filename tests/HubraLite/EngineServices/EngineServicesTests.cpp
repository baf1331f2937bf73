// The engine's wiring run in part, as a component API runs a single service.
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/EngineServices/EngineServices.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/Settings/HubraLiteSettings.h"

namespace
{
namespace fs = std::filesystem;
using HubraLite::EngineServices;
using HubraLite::Definitions::Settings::SettingsLocation;

// Each test passes a different subfolder name, so a settings file saved by one engine cannot
// change another test's check for that file.
SettingsLocation LocationIn(const fs::path& directory)
{
    SettingsLocation location;
    location.SetDirectory(directory.string());
    return location;
}

TEST(EngineServices, TheDeviceServiceRunsAloneWithoutSinksOrEngineSettings)
{
    const fs::path directory = fs::current_path() / "devices-only";
    // The last argument is a bit mask of parts, so a single part is just its own cast value. The
    // parts left out must come back as null pointers from their getters.
    EngineServices engine(LocationIn(directory), nullptr, nullptr,
                          static_cast<uint32_t>(EngineServices::Part::Devices));

    // This is an ASSERT because the lines below dereference the pointer, while the other getters
    // are only compared with null.
    ASSERT_NE(engine.GetDeviceService(), nullptr);
    EXPECT_TRUE(engine.GetDeviceService()->GetGloveDataSinks().empty());
    EXPECT_EQ(engine.GetCoordinator(), nullptr);
    EXPECT_EQ(engine.GetCallbacks(), nullptr);
    EXPECT_EQ(engine.GetCalibrationService(), nullptr);
    EXPECT_EQ(engine.GetUserSystem(), nullptr);
    EXPECT_EQ(engine.GetInterHubraService(), nullptr);
    EXPECT_EQ(engine.GetSettings(), nullptr);
    // There is no settings object here, so saving must report false. The last line confirms that a
    // full start and stop did not write the file either.
    EXPECT_FALSE(engine.SaveSettings());

    engine.Start();
    EXPECT_TRUE(engine.GetDeviceService()->IsRunning());
    engine.StopThreads();
    EXPECT_FALSE(engine.GetDeviceService()->IsRunning());
    EXPECT_FALSE(fs::exists(directory / HubraLite::Settings::s_SettingsFileName));
}

TEST(EngineServices, TheCoordinatorWithoutCallbacksFeedsNothingAndSavesItsSettings)
{
    const fs::path directory = fs::current_path() / "coordinator-devices";
    // Part values need a cast before they can be combined with a bitwise or, and each part added
    // to the mask must have its own bit.
    const uint32_t parts =
        static_cast<uint32_t>(EngineServices::Part::Coordinator) | static_cast<uint32_t>(EngineServices::Part::Devices);
    EngineServices engine(LocationIn(directory), nullptr, nullptr, parts);

    ASSERT_NE(engine.GetCoordinator(), nullptr);
    ASSERT_NE(engine.GetSettings(), nullptr);
    // Missing callbacks stay null inside the coordinator, while the settings and the device
    // service must be the very objects the engine hands out, hence the pointer comparisons.
    EXPECT_EQ(engine.GetCoordinator()->GetCallbacks(), nullptr);
    EXPECT_EQ(engine.GetCoordinator()->GetSettings(), engine.GetSettings());
    EXPECT_EQ(engine.GetCoordinator()->GetDeviceServicePtr(), engine.GetDeviceService());
    // The calibration service is absent: the coordinator is the only sink.
    ASSERT_EQ(engine.GetDeviceService()->GetGloveDataSinks().size(), 1u);
    EXPECT_EQ(engine.GetDeviceService()->GetGloveDataSinks()[0], engine.GetCoordinator());

    engine.Start();
    engine.StopThreads();
    // The save runs after StopThreads, so it must work on an engine that is already stopped.
    EXPECT_TRUE(engine.SaveSettings());
    EXPECT_TRUE(fs::exists(directory / HubraLite::Settings::s_SettingsFileName));
}
TEST(EngineServices, HostToHostNetworkingSitsBetweenTheCoordinatorAndCalibrationAndReachesTheLocalServices)
{
    const fs::path directory = fs::current_path() / "with-interhubra";
    const uint32_t parts = static_cast<uint32_t>(EngineServices::Part::Coordinator) |
                           static_cast<uint32_t>(EngineServices::Part::Devices) |
                           static_cast<uint32_t>(EngineServices::Part::Calibration) |
                           static_cast<uint32_t>(EngineServices::Part::InterHubra);
    EngineServices engine(LocationIn(directory), nullptr, nullptr, parts);

    auto* interHubra = engine.GetInterHubraService();
    ASSERT_NE(interHubra, nullptr);
    EXPECT_FALSE(interHubra->GetIsNetDevice());
    // Vector equality compares element by element, so this fixes the order of the sinks as well as
    // their number: coordinator first, host-to-host networking second, calibration last.
    const std::vector<HubraLite::Definitions::IGloveDataSink*> sinks{engine.GetCoordinator(), interHubra,
                                                                     engine.GetCalibrationService()};
    EXPECT_EQ(engine.GetDeviceService()->GetGloveDataSinks(), sinks);
    EXPECT_EQ(interHubra->GetCoordinatorPtr(), engine.GetCoordinator());
    EXPECT_NE(interHubra->GetDeviceServicePtr(), nullptr);
    EXPECT_NE(interHubra->GetCalibrationServicePtr(), nullptr);

    // The networking service has to follow the engine's start and stop without being started by
    // itself.
    engine.Start();
    EXPECT_TRUE(interHubra->IsRunning());
    engine.StopThreads();
    EXPECT_FALSE(interHubra->IsRunning());
}

TEST(EngineServices, TheIntegratedEditionRunsNoHostToHostNetworking)
{
    // No part mask is given, so this pins the default set: it includes the devices and leaves
    // host-to-host networking out.
    EngineServices engine(LocationIn(fs::current_path() / "integrated"), nullptr, nullptr);
    EXPECT_EQ(engine.GetInterHubraService(), nullptr);
    EXPECT_FALSE(engine.Has(EngineServices::Part::InterHubra));
    EXPECT_TRUE(engine.Has(EngineServices::Part::Devices));
}
} // namespace
