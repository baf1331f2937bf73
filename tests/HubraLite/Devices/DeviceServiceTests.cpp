/*
 * Runs real device services on settings files in throwaway folders and checks what they load, save
 * and refuse. The settings tests look at the file itself through StoredAutoPair, so a value that
 * changed only in memory does not pass. Nothing here handles TestCommand on the service's side,
 * which makes it a probe: once it comes back refused, the running service has worked on its queue.
 * The refusal tests pair the command's result with the lines a LogCapture counted, so the capture
 * has to exist before the step that logs.
 */
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/ICommand.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/CommandWait.h"
#include "tests/HubraLite/ServiceTestChecks.h"
#include "tests/support/TestSupport.h"

namespace DeviceServiceTests
{
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Definitions::Settings::BaseSettings;
using HubraLite::Definitions::Settings::DeviceSettings;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using HubraLite::Definitions::Settings::SettingsLocation;
using HubraLite::Definitions::Settings::SettingsType;
using HubraLite::Devices::DeviceService;
using KalvoTest::HasThreadNamed;
using KalvoTest::NoThreadNamed;
using KalvoTest::LogCapture;
using KalvoTest::TestCommand;
using KalvoTest::ReturnsInTime;
using KalvoTest::WaitUntil;

namespace
{
namespace fs = std::filesystem;

// The level under which LogCapture counts the lines of a refused command.
constexpr int s_Error = 3;
const std::string s_ThreadName = "Devices";
const std::string s_DefaultFileName = "HubraLite.Settings.3.1.1.Devices.json";

// A location in a fresh folder of the test's directory (emptied, so repeated
// runs in one process start without files).
SettingsLocation LocationIn(const std::string& folder)
{
    const std::string directory = KalvoTest::TempRoot() + "/" + folder + "/";
    // A folder that does not exist yet is no error for remove_all, so a first run passes here too.
    fs::remove_all(directory);
    SettingsLocation location;
    location.SetDirectory(directory);
    return location;
}

// The auto-pair flag stored in the location's devices file: 1 or 0, and -1
// when the file holds no device settings.
int StoredAutoPair(const SettingsLocation& location)
{
    // Reads the file anew on each call, so a caller can poll it while the service thread saves.
    // The unique_ptr owns the record that LoadFromFile returns.
    std::unique_ptr<BaseSettings> stored(
        BaseSettings::LoadFromFile(location.GetSettingsFileName(SettingsType::Devices) + ".json", location));
    // A null record and a record of another settings type both come out of the cast as null, so
    // both give -1.
    const auto* devices = dynamic_cast<const DeviceSettings*>(stored.get());
    return devices == nullptr ? -1 : (devices->GetAutoPair() ? 1 : 0);
}

// Builds the expected line from the same ID that TestCommand carries, so the text follows a change
// of that ID.
std::string UnsupportedLine()
{
    return fmt::format("type ID {} is not supported in the device service!", TestCommand::s_UniqueID);
}
} // namespace

TEST(DeviceServiceTest, CreatesItsSettingsFileInTheLocationItIsGiven)
{
    KalvoTest::ExpectSettingsFileCreatedInItsLocation(
        SettingsType::Devices, s_DefaultFileName, BaseSettings::s_StandaloneDevicesFileName,
        [](const SettingsLocation& location, const std::string& expectedPath) {
            // Constructing the service is enough to create the file; it is never started here.
            DeviceService service(location);
            ASSERT_NE(service.GetDeviceSettings(), nullptr);
            EXPECT_EQ(fs::path(expectedPath).filename().string(), service.GetDeviceSettings()->GetFileName());
            EXPECT_EQ(service.GetDeviceSettings()->GetLocation().GetDirectory(), location.GetDirectory());
            // 0 and not -1: the new file already reads back as device settings, with auto-pair
            // off.
            EXPECT_EQ(StoredAutoPair(location), 0);
        });
}

TEST(DeviceServiceTest, LoadsTheSettingsStoredInItsLocation)
{
    const SettingsLocation location = LocationIn("stored");
    {
        // Stores a record with auto-pair on, the opposite of what a new file holds, so the service
        // can only show true by reading this file. The scope ends the record before the service
        // opens the same file.
        std::unique_ptr<BaseSettings> stored(BaseSettings::LoadOrCreate(SettingsType::Devices, location));
        auto* devices = dynamic_cast<DeviceSettings*>(stored.get());
        ASSERT_NE(devices, nullptr);
        devices->SetAutoPair(true);
        ASSERT_TRUE(devices->Save());
    }

    DeviceService service(location);
    ASSERT_NE(service.GetDeviceSettings(), nullptr);
    EXPECT_TRUE(service.GetDeviceSettings()->GetAutoPair());
    // Loading must not write the default back over the stored value.
    EXPECT_EQ(StoredAutoPair(location), 1);
}

TEST(DeviceServiceTest, SavesAModifiedRecordOnceOnItsNextTicks)
{
    const SettingsLocation location = LocationIn("modified");
    // The bytes the record writes once its writer is replaced below.
    std::atomic<size_t> bytesWritten{0};
    // Declared after the counter and so destroyed before it: the writer set below keeps a
    // reference to the counter. The constructor also creates the file here, before the writer is
    // replaced, so those bytes are not counted.
    DeviceService service(location);
    DeviceSettings* settings = service.GetDeviceSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(StoredAutoPair(location), 0);

    // Passes the bytes on to the real write and adds up what it took, so a save split into several
    // writes still sums correctly. The writer goes in before Start, while no service thread can be
    // using the settings.
    settings->SetFileWriter(SettingsFileWriter([&](int descriptor, const unsigned char* data, std::size_t size) {
        const ssize_t count = ::write(descriptor, data, size);
        // A failed write returns -1, which would turn into a huge number when cast to size_t.
        if (count > 0)
        {
            bytesWritten += static_cast<size_t>(count);
        }
        return count;
    }));
    // Marks the record as modified while the service is still stopped; the file keeps 0 until a
    // tick saves it.
    settings->SetAutoPair(true);

    service.Start();
    EXPECT_TRUE(WaitUntil([&] { return StoredAutoPair(location) == 1; }));
    // Each refused command takes a tick: several ticks pass after the save.
    for (int tick = 0; tick < 3; ++tick)
    {
        auto command = std::make_shared<TestCommand>();
        ASSERT_TRUE(ReturnsInTime(service, command));
    }
    service.Stop(true);

    EXPECT_FALSE(settings->IsModifiedSinceLastSave());
    const std::string path = location.GetFilePath(s_DefaultFileName);
    // A second save would add its bytes to the counter while the file kept its size: for a
    // 900-byte file, 1800 against 900.
    EXPECT_EQ(bytesWritten.load(), fs::file_size(path)) << "the record is written exactly once";
}

// A device settings file holding calibration settings (a calibrations file
// copied over it) is left as it is with one line: the service runs without
// device settings (on their defaults) and writes nothing to the file.
TEST(DeviceServiceTest, AFileHoldingCalibrationsIsLeftAndTheServiceRunsWithoutDeviceSettings)
{
    // Gives both settings types the same file name, so that the calibrations record created below
    // sits exactly where the service looks for its device settings.
    SettingsLocation location = LocationIn("shared");
    location.SetSettingsFileName(SettingsType::Devices, "Shared");
    location.SetSettingsFileName(SettingsType::Calibrations, "Shared");
    // Just the file is needed, so the returned record, which the caller owns, is deleted at once.
    delete BaseSettings::LoadOrCreate(SettingsType::Calibrations, location);
    const std::string path = location.GetFilePath("Shared.json");
    const std::string before = KalvoTest::ReadFile(path);
    ASSERT_FALSE(before.empty());

    // Captures from before the constructor, because the line about the file is written while the
    // service is being built.
    LogCapture log;
    {
        DeviceService service(location);
        EXPECT_EQ(service.GetDeviceSettings(), nullptr);
        EXPECT_EQ(log.Count("LoadOrCreate - Settings file " + path +
                                " holds Calibrations settings, not Devices; it is left as it is, and no Devices "
                                "settings are read from it or saved to it",
                            3),
                  1u);
        EXPECT_EQ(log.Count("", 3), 1u);

        service.Start();
        // Getting an answer to a command shows that the service's tick copes with null device
        // settings.
        auto command = std::make_shared<TestCommand>();
        ASSERT_TRUE(ReturnsInTime(service, command));
        service.Stop(true);
    }
    EXPECT_EQ(KalvoTest::ReadFile(path), before);
    std::vector<std::string> names;
    // Equal bytes in the shared file are not enough: the listing also catches a file written
    // beside it under another name.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
    {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Shared.json"});
}

TEST(DeviceServiceTest, UnsupportedCommandFailsWithOneErrorLine)
{
    DeviceService service(LocationIn("commands"));
    service.Start();
    // Starts after the service does, so lines logged while it starts are not counted.
    LogCapture log;

    auto waited = std::make_shared<TestCommand>();
    ASSERT_TRUE(ReturnsInTime(service, waited));
    EXPECT_EQ(waited->GetResult(), CommandResult::Failed);
    EXPECT_EQ(log.Count("ProcessCommandQueue - ", s_Error), 1u);
    EXPECT_EQ(log.Count(UnsupportedLine(), s_Error), 1u);
    EXPECT_EQ(log.Count("", s_Error), 1u);

    // Queued without waiting: the call returns and a later tick refuses it.
    log.Clear();
    // Clearing the log first lets the counts below expect 1 again instead of 2.
    auto queued = std::make_shared<TestCommand>();
    service.EnqueueCommand(queued);
    EXPECT_TRUE(WaitUntil([&] { return queued->IsFinished(); }));
    EXPECT_EQ(queued->GetResult(), CommandResult::Failed);
    // Waits for the line separately, since a finished command does not prove that its line has
    // been captured yet.
    EXPECT_TRUE(WaitUntil([&] { return log.Count(UnsupportedLine(), s_Error) == 1; }));
    EXPECT_EQ(log.Count("", s_Error), 1u);
    service.Stop(true);
}

TEST(DeviceServiceTest, CommandFailsAtOnceWhileTheServiceIsNotRunning)
{
    DeviceService service(LocationIn("not running"));
    // The order matters: both ways of sending are tried on the service before its first start,
    // then on the same service after one start and stop.
    for (const bool wasStarted : {false, true})
    {
        if (wasStarted)
        {
            service.Start();
            service.Stop(true);
        }
        for (const bool wait : {true, false})
        {
            SCOPED_TRACE(std::string(wasStarted ? "stopped" : "never started") + (wait ? ", waiting" : ", queued"));
            LogCapture log;
            auto command = std::make_shared<TestCommand>();
            if (wait)
            {
                ASSERT_TRUE(ReturnsInTime(service, command));
            }
            else
            {
                service.EnqueueCommand(command);
            }
            // Read without waiting in the queued case as well: no service thread runs that could
            // refuse the command later, so EnqueueCommand must have failed it before returning.
            EXPECT_EQ(command->GetResult(), CommandResult::Failed);
            EXPECT_EQ(log.Count("Command 'TestCommand' cannot run: Devices is not running.", s_Error), 1u);
            EXPECT_EQ(log.Count("", s_Error), 1u);
        }
    }
}

TEST(DeviceServiceTest, DestroyingARunningServiceLeavesNoThreadBehind)
{
    auto service = std::make_unique<DeviceService>(LocationIn("destroyed"));
    // Leaves a change that may still be unsaved, so the service can be destroyed with a save
    // pending.
    service->GetDeviceSettings()->SetAutoPair(true);
    service->Start();
    // The thread has to be seen first; otherwise the check after the reset would also pass for a
    // service whose thread never came up.
    ASSERT_TRUE(WaitUntil([] { return HasThreadNamed(s_ThreadName); }));
    service.reset();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_ThreadName); }));
}
} // namespace DeviceServiceTests
