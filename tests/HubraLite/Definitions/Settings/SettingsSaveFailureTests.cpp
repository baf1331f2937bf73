// Settings files that cannot be written: every failed save says which file and
// why, once per file and reason; a file that is not there yet is no error.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/ModifiedSettingsSaver.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace SettingsSaveFailureTests
{
namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Settings::BaseSettings;
using HubraLite::Definitions::Settings::CalibrationSettings;
using HubraLite::Definitions::Settings::DeviceSettings;
using HubraLite::Definitions::Settings::ModifiedSettingsSaver;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using HubraLite::Definitions::Settings::SettingsType;
using SettingsTest::Bytes;
using SettingsTest::FreshDirectory;
using SettingsTest::LocationAt;
using SettingsTest::Own;
namespace VeldraPro = HubraLite::Definitions::Calibration::VeldraPro;

constexpr int s_Info = 1;
constexpr int s_Error = 3;
constexpr const char* s_DevicesFile = "HubraLite.Settings.3.1.1.Devices.json";

// A writer whose every write fails with the error number.
SettingsFileWriter FailingWriter(int error)
{
    return SettingsFileWriter([error](int, const unsigned char*, std::size_t) -> ssize_t {
        errno = error;
        return -1;
    });
}

// Device settings bound to the file in the directory, made while the
// directory could be written, and modified since.
std::unique_ptr<DeviceSettings> ModifiedDevices(const std::string& directory)
{
    auto devices = Own<DeviceSettings>(BaseSettings::LoadOrCreate(SettingsType::Devices, LocationAt(directory)));
    if (devices != nullptr)
    {
        devices->SetAutoPair(!devices->GetAutoPair());
    }
    return devices;
}

// The error lines of the capture that contain every fragment.
size_t ErrorLinesWithAll(const KalvoTest::LogCapture& log, const std::vector<std::string>& fragments)
{
    size_t count = 0;
    for (const auto& line : log.Lines())
    {
        bool all = line.severity == s_Error;
        for (const std::string& fragment : fragments)
        {
            all = all && line.text.find(fragment) != std::string::npos;
        }
        count += all ? 1 : 0;
    }
    return count;
}

// Each way a save fails: the one error line names the file and the system's
// reason; saves failing again the same way add no line, and the record stays
// modified throughout, so a later save can still write it.
TEST(SettingsSaveFailures, EachFailureNamesTheFileAndTheReasonOnce)
{
    struct Row
    {
        const char* what;
        // Makes the next save of the record in the directory fail.
        std::function<void(const std::string& directory, BaseSettings& settings)> block;
        // Runs one save as the scenario needs it.
        std::function<bool(BaseSettings& settings)> save;
        const char* start;
        const char* reason;
    };
    const auto plainSave = [](BaseSettings& settings) { return settings.Save(); };
    const std::vector<Row> rows{
        {"a file stands where the settings directory belongs",
         [](const std::string& directory, BaseSettings&) {
             fs::remove_all(directory);
             SettingsTest::WriteBytes(directory.substr(0, directory.size() - 1), Bytes{'x'});
         },
         plainSave, "Save - Could not create settings directory", std::strerror(ENOTDIR)},
        {"the directory cannot be written (read-only for its user)",
         [](const std::string& directory, BaseSettings&) { fs::permissions(directory, fs::perms(0555)); },
         [](BaseSettings& settings) {
             bool saved = true;
             SettingsTest::RunWithoutPermissionOverride([&] { saved = settings.Save(); });
             return saved;
         },
         "Save - Could not open file", std::strerror(EACCES)},
        {"the disk is full",
         [](const std::string&, BaseSettings& settings) { settings.SetFileWriter(FailingWriter(ENOSPC)); }, plainSave,
         "Save - Failed to write settings to file", std::strerror(ENOSPC)},
        {"a directory stands where the file belongs",
         [](const std::string& directory, BaseSettings&) {
             fs::remove(directory + s_DevicesFile);
             fs::create_directory(directory + s_DevicesFile);
         },
         plainSave, "Save - Failed to write settings to file", std::strerror(EISDIR)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string directory = FreshDirectory("unwritable");
        auto devices = ModifiedDevices(directory);
        ASSERT_NE(devices, nullptr);
        row.block(directory, *devices);
        const std::string path = directory + s_DevicesFile;

        KalvoTest::LogCapture log;
        EXPECT_FALSE(row.save(*devices));
        EXPECT_EQ(ErrorLinesWithAll(log, {row.start, path, row.reason}), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
        for (int retry = 0; retry < 3; ++retry)
        {
            EXPECT_FALSE(row.save(*devices));
        }
        EXPECT_EQ(log.Count("", s_Error), 1u) << "a repeated failure is said once";
        EXPECT_TRUE(devices->IsModifiedSinceLastSave());
        if (fs::is_directory(directory))
        {
            fs::permissions(directory, fs::perms::owner_all);
        }
    }
}

// A failure is said again once it changes, and after a save succeeded.
TEST(SettingsSaveFailures, ANewReasonOrAFailureAfterASuccessIsSaidAgain)
{
    const std::string directory = FreshDirectory("changing");
    auto devices = ModifiedDevices(directory);
    ASSERT_NE(devices, nullptr);
    KalvoTest::LogCapture log;

    devices->SetFileWriter(FailingWriter(ENOSPC));
    EXPECT_FALSE(devices->Save());
    EXPECT_FALSE(devices->Save());
    devices->SetFileWriter(FailingWriter(EIO));
    EXPECT_FALSE(devices->Save());
    EXPECT_EQ(log.Count(std::strerror(ENOSPC), s_Error), 1u);
    EXPECT_EQ(log.Count(std::strerror(EIO), s_Error), 1u);

    devices->SetFileWriter(SettingsFileWriter());
    EXPECT_TRUE(devices->Save());
    devices->SetAutoPair(!devices->GetAutoPair());
    devices->SetFileWriter(FailingWriter(EIO));
    EXPECT_FALSE(devices->Save());
    EXPECT_EQ(log.Count(std::strerror(EIO), s_Error), 2u);
    EXPECT_EQ(log.Count("", s_Error), 3u);
}

// Save with a failure text logs nothing: the caller reports the text, and
// the record's own saves stay quiet about that failure afterwards.
TEST(SettingsSaveFailures, ASaveWhoseCallerReportsTheFailureLogsNothing)
{
    const std::string directory = FreshDirectory("reported");
    auto calibrations =
        Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, LocationAt(directory)));
    ASSERT_NE(calibrations, nullptr);
    calibrations->AddGloveProfile(3, VeldraPro::Profile::Default(Side::Right));
    calibrations->SetFileWriter(FailingWriter(ENOSPC));
    KalvoTest::LogCapture log;

    std::string failure;
    EXPECT_FALSE(calibrations->Save(failure));
    EXPECT_NE(failure.find(directory + "HubraLite.Settings.3.1.1.Calibrations.json"), std::string::npos) << failure;
    EXPECT_NE(failure.find(std::strerror(ENOSPC)), std::string::npos) << failure;
    EXPECT_FALSE(calibrations->Save());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(calibrations->IsModifiedSinceLastSave());

    calibrations->SetFileWriter(SettingsFileWriter());
    failure.clear();
    EXPECT_TRUE(calibrations->Save(failure));
    EXPECT_TRUE(failure.empty());
    EXPECT_FALSE(calibrations->IsModifiedSinceLastSave());
}

// The saver: a folder that stays unwritable costs one attempt per retry
// interval and one error line in all, not one per second.
TEST(SettingsSaveFailures, TheSaverSaysAFailureOnceAcrossItsRetries)
{
    const std::string directory = FreshDirectory("saver-retries");
    auto devices = ModifiedDevices(directory);
    ASSERT_NE(devices, nullptr);
    int attempts = 0;
    devices->SetFileWriter(SettingsFileWriter([&attempts](int, const unsigned char*, std::size_t) -> ssize_t {
        ++attempts;
        errno = ENOSPC;
        return -1;
    }));

    ModifiedSettingsSaver saver;
    const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    KalvoTest::LogCapture log;
    for (int second = 0; second < 5; ++second)
    {
        EXPECT_FALSE(saver.SaveIfModified(devices.get(), start + second * ModifiedSettingsSaver::s_RetryInterval));
    }
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(log.Count("", s_Error), 1u);
    EXPECT_EQ(ErrorLinesWithAll(log, {"Save - ", directory + s_DevicesFile, std::strerror(ENOSPC)}), 1u);
}

// SaveNow: for a caller that must know the record is on the disk. It saves
// within the retry interval, hands the failure to the caller without a line,
// and the saver's own retries stay quiet about that failure.
TEST(SettingsSaveFailures, SaveNowWritesAtOnceAndHandsTheFailureToTheCaller)
{
    const std::string directory = FreshDirectory("save-now");
    auto devices = Own<DeviceSettings>(BaseSettings::LoadOrCreate(SettingsType::Devices, LocationAt(directory)));
    ASSERT_NE(devices, nullptr);
    int attempts = 0;
    bool failing = true;
    devices->SetFileWriter(SettingsFileWriter([&](int descriptor, const unsigned char* data, std::size_t size) {
        ++attempts;
        if (failing)
        {
            errno = ENOSPC;
            return static_cast<ssize_t>(-1);
        }
        return ::write(descriptor, data, size);
    }));
    ModifiedSettingsSaver saver;
    const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    KalvoTest::LogCapture log;

    std::string failure;
    EXPECT_TRUE(saver.SaveNow(devices.get(), start, failure)) << "an unmodified record is on the disk";
    EXPECT_EQ(attempts, 0);

    devices->SetAutoPair(true);
    EXPECT_FALSE(saver.SaveNow(devices.get(), start, failure));
    EXPECT_EQ(attempts, 1);
    EXPECT_NE(failure.find(directory + s_DevicesFile), std::string::npos) << failure;
    EXPECT_NE(failure.find(std::strerror(ENOSPC)), std::string::npos) << failure;
    EXPECT_TRUE(devices->IsModifiedSinceLastSave());
    // The tick's save waits an interval after it, and then stays quiet.
    EXPECT_FALSE(saver.SaveIfModified(devices.get(), start + std::chrono::milliseconds(1)));
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(saver.SaveIfModified(devices.get(), start + ModifiedSettingsSaver::s_RetryInterval));
    EXPECT_EQ(attempts, 2);
    // Within the interval SaveNow still tries.
    EXPECT_FALSE(saver.SaveNow(devices.get(), start + ModifiedSettingsSaver::s_RetryInterval, failure));
    EXPECT_EQ(attempts, 3);
    EXPECT_TRUE(log.Lines().empty());

    failing = false;
    failure.clear();
    EXPECT_TRUE(saver.SaveNow(devices.get(), start + ModifiedSettingsSaver::s_RetryInterval, failure));
    EXPECT_TRUE(failure.empty());
    EXPECT_FALSE(devices->IsModifiedSinceLastSave());
    auto stored = Own<DeviceSettings>(BaseSettings::LoadFromFile(s_DevicesFile, LocationAt(directory)));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->GetAutoPair());

    EXPECT_FALSE(saver.SaveNow(nullptr, start, failure));
    EXPECT_FALSE(failure.empty());
}

// The first start: a settings file that is not there yet is said at info
// level with its path, and no error line appears while it is made.
TEST(SettingsSaveFailures, AFileThatDoesNotExistYetIsNoError)
{
    const std::string directory = FreshDirectory("first-start");
    KalvoTest::LogCapture log;
    auto devices = Own<DeviceSettings>(BaseSettings::LoadOrCreate(SettingsType::Devices, LocationAt(directory)));
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(fs::exists(directory + s_DevicesFile));
    EXPECT_EQ(log.Count("LoadFromFile - Settings file " + directory + s_DevicesFile + " does not exist yet", s_Info),
              1u);
    EXPECT_EQ(log.Count("", s_Error), 0u);
    EXPECT_EQ(log.Count("", 2), 0u);

    log.Clear();
    EXPECT_EQ(BaseSettings::LoadFromFile("Nothing.json", LocationAt(directory)), nullptr);
    EXPECT_EQ(log.Count("Settings file " + directory + "Nothing.json does not exist yet", s_Info), 1u);
    EXPECT_EQ(log.Count("", s_Error), 0u);
}
} // namespace
} // namespace SettingsSaveFailureTests
