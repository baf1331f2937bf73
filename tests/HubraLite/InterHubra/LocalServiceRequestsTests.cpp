/*
 * Drives a CalibrationServiceRequests adapter over a running CalibrationService, from a refusal
 * before the service starts to its stop. The test enqueues requests by kind and glove id, waits
 * for the returned command to finish, then hands that same command back to the adapter to read its
 * answer. The order matters: the service has to be started and given a landscape naming the glove
 * before a request for that glove can succeed. One helper empties the settings directory, one
 * builds the landscape, and one joins the wait with the check of the result.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/ICommand.h"
#include "HubraLite/InterHubra/LocalServiceRequests.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace Definitions = HubraLite::Definitions;
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Calibration::CalibrationService;
using HubraLite::InterHubra::CalibrationServiceRequests;
using Request = HubraLite::InterHubra::IRemoteCalibrationRequests::Request;
using KalvoTest::WaitUntil;

constexpr uint32_t s_ProGlove = 0xA1;
constexpr uint32_t s_UnknownGlove = 0xE5;

// The directory is removed first, so settings left by an earlier run cannot reach the service. A
// directory that does not exist is no error for remove_all.
Definitions::Settings::SettingsLocation LocationIn(const std::string& folder)
{
    const std::string directory = KalvoTest::TempRoot() + "/" + folder + "/";
    std::filesystem::remove_all(directory);
    Definitions::Settings::SettingsLocation location;
    location.SetDirectory(directory);
    return location;
}

Definitions::DeviceLandscape OnePairedProGlove()
{
    // The empty entry is the source of the defaults: its versions, timestamp, update status and
    // last-seen time are read while the new value is built, before the assignment overwrites them.
    auto* entry = new Definitions::GloveLandscapeData(Definitions::GloveLandscapeData::CreateEmpty());
    *entry = Definitions::GloveLandscapeData(
        s_ProGlove, Definitions::DeviceClassType::Glove, Definitions::DeviceFamilyType::VeldraPro,
        Definitions::Side::Right, false, Definitions::PairedState::Paired, 0xD1, entry->GetHardwareVersion(),
        entry->GetFirmwareVersion(), entry->GetFirmwareTimestamp(), entry->GetUpdateStatus(), 100, 0, {},
        entry->GetLastSeen(), false);
    Definitions::DeviceLandscape devices("devices");
    devices.AddGlove(entry);
    return devices;
}

bool FinishesWith(const std::shared_ptr<ICommand>& command, CommandResult result)
{
    // The null check comes first, so a request that gave no command counts as a failure instead of
    // crashing the wait. The result is read only once the command has finished.
    return command != nullptr && WaitUntil([&] { return command->IsFinished(); }) && command->GetResult() == result;
}

// Remote calibration requests of a net device become the calibration
// service's own commands, and their answers are read back from them.
TEST(RemoteCalibrationRequests, BecomeCalibrationCommandsAnsweredByTheGlovesCalibrator)
{
    const auto location = LocationIn("remote-calibration");
    CalibrationService service(location);
    CalibrationServiceRequests requests(service);

    // Not running: refused at once.
    {
        KalvoTest::LogCapture quiet;
        // The refusal is a command too, not a null pointer, and its result is read below without a
        // wait: it has to be Failed already when it is returned.
        const auto refused = requests.EnqueueCalibrationCommand(Request::GetNumberOfSteps, s_ProGlove, 0);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->GetResult(), CommandResult::Failed);
    }

    service.Start();
    const Definitions::DeviceLandscape devices = OnePairedProGlove();
    service.CloneAndAddLandscape(&devices);

    std::shared_ptr<ICommand> steps;
    // A try may fail while the service does not know the glove yet, so a new command is enqueued
    // on each round. The last one, which succeeded, stays in steps and is read below.
    ASSERT_TRUE(WaitUntil([&] {
        KalvoTest::LogCapture quiet;
        steps = requests.EnqueueCalibrationCommand(Request::GetNumberOfSteps, s_ProGlove, 0);
        return FinishesWith(steps, CommandResult::Succeeded);
    }));
    uint32_t count = 0;
    ASSERT_TRUE(requests.GetNumberOfSteps(*steps, count));
    EXPECT_GT(count, 0u);
    Definitions::Calibration::CalibrationStepData step;
    // A command answers only the request it was made for: the one for the number of steps holds no
    // step data, and the one for step data further down holds no count.
    EXPECT_FALSE(requests.GetStepData(*steps, step));

    const auto data = requests.EnqueueCalibrationCommand(Request::GetStepData, s_ProGlove, 0);
    ASSERT_TRUE(FinishesWith(data, CommandResult::Succeeded));
    ASSERT_TRUE(requests.GetStepData(*data, step));
    EXPECT_EQ(step.GetIndex(), 0u);
    EXPECT_NE(step.GetTitle(), "Invalid");
    EXPECT_FALSE(requests.GetNumberOfSteps(*data, count));

    const auto start = requests.EnqueueCalibrationCommand(Request::Start, s_ProGlove, 0);
    EXPECT_TRUE(FinishesWith(start, CommandResult::Succeeded));
    const auto stop = requests.EnqueueCalibrationCommand(Request::Stop, s_ProGlove, 0);
    EXPECT_TRUE(FinishesWith(stop, CommandResult::Succeeded));

    KalvoTest::LogCapture quiet;
    // With the service running, a glove missing from the landscape still gets a command, but that
    // command finishes as Failed.
    EXPECT_TRUE(FinishesWith(requests.EnqueueCalibrationCommand(Request::GetNumberOfSteps, s_UnknownGlove, 0),
                             CommandResult::Failed));
    service.Stop(true);
}
} // namespace
