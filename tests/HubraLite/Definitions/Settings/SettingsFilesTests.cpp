// The settings files on disk: where they lie, what they are called, reading
// them back, and that a stored file is never lost (unreadable files are kept
// aside, saves replace files as a whole).
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/FileLoader/SettingsLoader.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace SettingsFilesTests
{
namespace
{
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Settings::BaseSettings;
using HubraLite::Definitions::Settings::CalibrationSettings;
using HubraLite::Definitions::Settings::DeviceSettings;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using HubraLite::Definitions::Settings::SettingsLocation;
using HubraLite::Definitions::Settings::SettingsType;
using HubraLite::FileLoader::SettingsLoader;
using SettingsTest::Bytes;
using SettingsTest::FreshDirectory;
using SettingsTest::ListDirectory;
using SettingsTest::LocationAt;
using SettingsTest::Own;
using SettingsTest::ReadBytes;
using SettingsTest::WriteBytes;
namespace Veldra = HubraLite::Definitions::Calibration::Veldra;
namespace VeldraPro = HubraLite::Definitions::Calibration::VeldraPro;

constexpr const char* s_CalibrationsFile = "HubraLite.Settings.3.1.1.Calibrations.json";
constexpr const char* s_DevicesFile = "HubraLite.Settings.3.1.1.Devices.json";

Bytes FileBytesOf(const BaseSettings& settings)
{
    Bytes bytes;
    EXPECT_TRUE(SettingsLoader::ToFile(&settings, bytes));
    return bytes;
}

// Both files are created, with defaults, in the configuration directory under
// Kalvo/Hubra 3/ (the directory is created first).
TEST(SettingsFiles, MissingFilesAreCreatedWithDefaultsInTheConfigurationDirectory)
{
    const std::string directory = KalvoTest::ConfigDir() + "/Kalvo/Hubra 3/";
    std::filesystem::remove_all(KalvoTest::ConfigDir() + "/Kalvo");

    auto calibrations = Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations));
    auto devices = Own<DeviceSettings>(BaseSettings::LoadOrCreate(SettingsType::Devices));
    ASSERT_NE(calibrations, nullptr);
    ASSERT_NE(devices, nullptr);

    EXPECT_EQ(ListDirectory(directory), (std::vector<std::string>{s_CalibrationsFile, s_DevicesFile}));
    EXPECT_TRUE(calibrations->GetGloveProfilePtrs().empty());
    EXPECT_TRUE(calibrations->GetUserProfileCollectionsPtr().empty());
    EXPECT_FALSE(devices->GetAutoPair());
    EXPECT_FALSE(calibrations->IsModifiedSinceLastSave());
    EXPECT_EQ(calibrations->GetFileName(), s_CalibrationsFile);
    EXPECT_EQ(ReadBytes(directory + s_DevicesFile), FileBytesOf(*devices));
}

// The name of each file: the default names, and names recorded in a location
// (the standalone component APIs' names) for one kind only.
TEST(SettingsFiles, FileNamesFollowTheKindAndTheRecordedName)
{
    struct Row
    {
        SettingsType type;
        const char* recordedCalibrations;
        const char* recordedDevices;
        const char* expectedFile;
    };
    const Row rows[] = {
        {SettingsType::Calibrations, nullptr, nullptr, s_CalibrationsFile},
        {SettingsType::Devices, nullptr, nullptr, s_DevicesFile},
        {SettingsType::Calibrations, BaseSettings::s_StandaloneCalibrationsFileName, nullptr,
         "KalvoHubra.GloveCalibrations.json"},
        {SettingsType::Devices, BaseSettings::s_StandaloneCalibrationsFileName, nullptr, s_DevicesFile},
        {SettingsType::Devices, nullptr, BaseSettings::s_StandaloneDevicesFileName, "KalvoHubra.Devices.json"},
    };
    EXPECT_EQ(BaseSettings::GetSettingsFileName(static_cast<SettingsType>(5)), "HubraLite.Settings.3.1.1.Invalid");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.expectedFile);
        const std::string directory = FreshDirectory("names");
        SettingsLocation location = LocationAt(directory);
        if (row.recordedCalibrations != nullptr)
        {
            location.SetSettingsFileName(SettingsType::Calibrations, row.recordedCalibrations);
        }
        if (row.recordedDevices != nullptr)
        {
            location.SetSettingsFileName(SettingsType::Devices, row.recordedDevices);
        }
        std::unique_ptr<BaseSettings> settings(BaseSettings::LoadOrCreate(row.type, location));
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->GetFileName(), row.expectedFile);
        EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{row.expectedFile});
    }
}

// What is saved is read back: profiles per glove and per user, and autoPair.
TEST(SettingsFiles, SavedSettingsAreReadBack)
{
    const SettingsLocation location = LocationAt(FreshDirectory("read-back"));
    Bytes savedCalibrations;
    {
        auto calibrations = Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, location));
        auto devices = Own<DeviceSettings>(BaseSettings::LoadOrCreate(SettingsType::Devices, location));
        ASSERT_NE(calibrations, nullptr);
        ASSERT_NE(devices, nullptr);
        calibrations->AddGloveProfile(0x1A2B3C, Veldra::Profile::Default(Side::Left));
        calibrations->AddGloveProfile(0x42, VeldraPro::Profile::Default(Side::Right));
        calibrations->CreateUserProfileCollection(0x5F01);
        calibrations->AddGloveProfileToUser(0x5F01, Veldra::Profile::Default(Side::Right));
        calibrations->AddGloveProfileToUser(0x5F01, VeldraPro::Profile::Default(Side::Left));
        calibrations->CreateUserProfileCollection(0x9);
        devices->SetAutoPair(true);
        ASSERT_TRUE(calibrations->Save());
        ASSERT_TRUE(devices->Save());
        EXPECT_FALSE(calibrations->IsModifiedSinceLastSave());
        savedCalibrations = FileBytesOf(*calibrations);
    }

    auto calibrations = Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, location));
    auto devices = Own<DeviceSettings>(BaseSettings::LoadOrCreate(SettingsType::Devices, location));
    ASSERT_NE(calibrations, nullptr);
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(devices->GetAutoPair());
    ASSERT_EQ(calibrations->GetGloveProfilePtrs().size(), 2u);
    EXPECT_EQ(calibrations->GetGloveProfilePtrs().at(0x1A2B3C)->GetSide(), Side::Left);
    ASSERT_NE(calibrations->GetUserProfileCollectionPtr(0x5F01), nullptr);
    EXPECT_EQ(calibrations->GetUserProfileCollectionPtr(0x5F01)->GetGloveProfilePtrs().size(), 2u);
    ASSERT_NE(calibrations->GetUserProfileCollectionPtr(0x9), nullptr);
    EXPECT_TRUE(calibrations->GetUserProfileCollectionPtr(0x9)->GetGloveProfilePtrs().empty());
    // Everything that is stored comes back: the record writes the same bytes.
    EXPECT_EQ(FileBytesOf(*calibrations), savedCalibrations);
    EXPECT_EQ(ListDirectory(location.GetDirectory()), (std::vector<std::string>{s_CalibrationsFile, s_DevicesFile}));
}

// A calibration file that exists but cannot be used is kept beside the new
// file under a name of its own; the records start empty and the error names
// both files. Several such files in a row (within the same second) each keep
// their own copy.
TEST(SettingsFiles, UnreadableCalibrationFileIsKeptAsideAndRecordsStartEmpty)
{
    const std::string magic = SettingsLoader::s_CalibrationSettingsFileHeader;
    const std::string empty = R"({"gloveProfiles": null, "users": null})";
    Bytes valid;
    {
        CalibrationSettings settings;
        settings.AddGloveProfile(1, Veldra::Profile::Default(Side::Left));
        valid = FileBytesOf(settings);
    }
    struct Row
    {
        const char* what;
        Bytes bytes;
    };
    const Row rows[] = {
        {"truncated", Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2))},
        {"not a settings file", Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'}},
        {"header only", Bytes(magic.begin(), magic.end())},
        {"older than 3.0.0", SettingsTest::SettingsFile(magic, 2, 9, 9, empty)},
        {"profile of no known kind",
         SettingsTest::SettingsFile(magic, 3, 1, 1, R"({"gloveProfiles": {"0x1": {"type": "invalid"}}})")},
        {"damaged compressed body", SettingsTest::SettingsFile(magic, 3, 1, 1, "not gzip", 1)},
        {"newer layout it cannot read", SettingsTest::SettingsFile(magic, 9, 0, 0, R"({"gloveProfiles": []})")},
    };

    const std::string directory = FreshDirectory("corrupt");
    const std::string path = directory + s_CalibrationsFile;
    std::vector<std::string> kept;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        WriteBytes(path, row.bytes);
        KalvoTest::LogCapture log;

        auto settings =
            Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, LocationAt(directory)));

        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->GetGloveProfilePtrs().empty());
        EXPECT_TRUE(settings->GetUserProfileCollectionsPtr().empty());
        EXPECT_EQ(ReadBytes(path), FileBytesOf(*settings)); // a new, empty file
        std::string copy;
        for (const std::string& name : ListDirectory(directory))
        {
            if (name.rfind(std::string(s_CalibrationsFile) + ".corrupt-", 0) == 0 &&
                std::find(kept.begin(), kept.end(), name) == kept.end())
            {
                EXPECT_TRUE(copy.empty()) << "more than one new copy";
                copy = name;
            }
        }
        ASSERT_FALSE(copy.empty());
        kept.push_back(copy);
        EXPECT_EQ(ReadBytes(directory + copy), row.bytes);
        EXPECT_EQ(
            log.Count("LoadOrCreate - Could not read settings file " + path + "; kept it as " + directory + copy, 3),
            1u);
    }
    EXPECT_EQ(ListDirectory(directory).size(), kept.size() + 1);
}

// Files that hold nothing to keep are simply replaced; a file of the
// other kind is left alone.
TEST(SettingsFiles, EmptyAndOtherKindFiles)
{
    const std::string directory = FreshDirectory("other");
    const std::string path = directory + s_CalibrationsFile;
    {
        KalvoTest::LogCapture log;
        WriteBytes(path, Bytes());
        auto settings =
            Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, LocationAt(directory)));
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(log.Contains("LoadFromFile - File size is invalid", 3));
        EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{s_CalibrationsFile});
        EXPECT_EQ(ReadBytes(path), FileBytesOf(*settings));
    }
    {
        DeviceSettings devices;
        devices.SetAutoPair(true);
        const Bytes deviceFile = FileBytesOf(devices);
        WriteBytes(path, deviceFile);
        EXPECT_EQ(BaseSettings::LoadOrCreate(SettingsType::Calibrations, LocationAt(directory)), nullptr);
        EXPECT_EQ(ReadBytes(path), deviceFile);
        EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{s_CalibrationsFile});
    }
}

// A file written by a newer version is read, and kept as it was before it is
// rewritten in this version's layout.
TEST(SettingsFiles, NewerFileIsReadAndKept)
{
    const std::string directory = FreshDirectory("newer");
    const Bytes newer = SettingsTest::SettingsFile(SettingsLoader::s_DeviceSettingsFileHeader, 3, 2, 0,
                                                   R"({"autoPair": true, "more": 1})");
    WriteBytes(directory + s_DevicesFile, newer);
    KalvoTest::LogCapture log;

    auto devices = Own<DeviceSettings>(BaseSettings::LoadOrCreate(SettingsType::Devices, LocationAt(directory)));

    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(devices->GetAutoPair());
    EXPECT_EQ(ReadBytes(directory + s_DevicesFile), FileBytesOf(*devices));
    const std::vector<std::string> names = ListDirectory(directory);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], s_DevicesFile);
    EXPECT_EQ(names[1].rfind(std::string(s_DevicesFile) + ".newer-", 0), 0u);
    EXPECT_EQ(ReadBytes(directory + names[1]), newer);
    EXPECT_TRUE(log.Contains("was written by settings version v3.2.0; kept it as " + directory + names[1], 2));
}

// A save that fails part-way (the disk runs full) leaves the previous file
// as it was, leaves no temporary file behind, is logged, and keeps the record
// marked for the next attempt.
TEST(SettingsFiles, InterruptedSaveLeavesThePreviousFileIntact)
{
    const std::string directory = FreshDirectory("interrupted");
    auto calibrations =
        Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, LocationAt(directory)));
    ASSERT_NE(calibrations, nullptr);
    calibrations->AddGloveProfile(1, Veldra::Profile::Default(Side::Left));
    ASSERT_TRUE(calibrations->Save());
    const Bytes previous = ReadBytes(directory + s_CalibrationsFile);

    calibrations->AddGloveProfile(2, VeldraPro::Profile::Default(Side::Right));
    std::size_t attempted = 0;
    calibrations->SetFileWriter(SettingsFileWriter([&](int descriptor, const unsigned char* data, std::size_t size) {
        // Half of the file reaches the disk, then the disk is full.
        if (attempted > 0)
        {
            errno = ENOSPC;
            return static_cast<ssize_t>(-1);
        }
        attempted = size / 2;
        return ::write(descriptor, data, attempted);
    }));
    KalvoTest::LogCapture log;

    EXPECT_FALSE(calibrations->Save());

    EXPECT_GT(attempted, 0u);
    EXPECT_EQ(log.Count("Save - Failed to write settings to file", 3), 1u);
    EXPECT_TRUE(calibrations->IsModifiedSinceLastSave());
    EXPECT_EQ(ReadBytes(directory + s_CalibrationsFile), previous);
    EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{s_CalibrationsFile});

    // The next save with a working disk writes the whole record, and the new
    // file keeps the permissions of the one it replaces.
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    std::filesystem::permissions(directory + s_CalibrationsFile, ownerOnly);
    calibrations->SetFileWriter(SettingsFileWriter());
    EXPECT_TRUE(calibrations->Save());
    EXPECT_EQ(ReadBytes(directory + s_CalibrationsFile), FileBytesOf(*calibrations));
    EXPECT_EQ(std::filesystem::status(directory + s_CalibrationsFile).permissions(), ownerOnly);
    EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{s_CalibrationsFile});
}

// Saves that cannot reach a directory fail with one error line (said by the
// save at creation; later saves failing the same way add none); the record
// stays marked.
TEST(SettingsFiles, SaveWithoutUsableDirectoryFails)
{
    const std::string blocker = FreshDirectory("blocked") + "file";
    SettingsTest::WriteBytes(blocker, Bytes{'x'});
    struct Row
    {
        const char* what;
        std::string directory;
        const char* log;
    };
    const Row rows[] = {
        {"no directory at all", "", "Save - No settings directory"},
        {"a file where the directory belongs", blocker + "/settings/", "Save - Could not create settings directory"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        KalvoTest::LogCapture log;
        auto devices =
            Own<DeviceSettings>(BaseSettings::LoadOrCreate(SettingsType::Devices, LocationAt(row.directory)));
        ASSERT_NE(devices, nullptr);
        EXPECT_EQ(log.Count(row.log, 3), 1u);
        devices->SetAutoPair(true);
        log.Clear();
        EXPECT_FALSE(devices->Save());
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_TRUE(devices->IsModifiedSinceLastSave());
    }
}

// Each owner's location is its own: an engine connection's location (the
// application's directory), a standalone component's (default directory with
// its own name) and later changes to a location object do not move each
// other's files.
TEST(SettingsFiles, LocationsDoNotAffectEachOther)
{
    const std::string applicationDirectory = FreshDirectory("application");
    std::filesystem::remove_all(KalvoTest::ConfigDir() + "/Kalvo");

    SettingsLocation connection = LocationAt(applicationDirectory);
    SettingsLocation standalone; // the default directory
    standalone.SetSettingsFileName(SettingsType::Calibrations, BaseSettings::s_StandaloneCalibrationsFileName);

    auto standaloneSettings =
        Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, standalone));
    auto connectionSettings =
        Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, connection));
    ASSERT_NE(standaloneSettings, nullptr);
    ASSERT_NE(connectionSettings, nullptr);

    // Changing the owner's location object later moves nothing already made.
    connection.SetDirectory(FreshDirectory("elsewhere"));
    connectionSettings->AddGloveProfile(3, Veldra::Profile::Default(Side::Right));
    ASSERT_TRUE(connectionSettings->Save());

    EXPECT_EQ(ListDirectory(applicationDirectory), std::vector<std::string>{s_CalibrationsFile});
    EXPECT_EQ(ReadBytes(applicationDirectory + s_CalibrationsFile), FileBytesOf(*connectionSettings));
    EXPECT_EQ(ListDirectory(KalvoTest::ConfigDir() + "/Kalvo/Hubra 3/"),
              std::vector<std::string>{"KalvoHubra.GloveCalibrations.json"});
    EXPECT_TRUE(ListDirectory(connection.GetDirectory()).empty());

    // A new connection given the application's directory reads that file.
    auto again = Own<CalibrationSettings>(
        BaseSettings::LoadOrCreate(SettingsType::Calibrations, LocationAt(applicationDirectory)));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetGloveProfilePtrs().size(), 1u);
}

// Directories as the application may give them: "~/" is the home directory,
// and a missing trailing slash still names the directory.
TEST(SettingsFiles, DirectoriesAreResolved)
{
    struct Row
    {
        std::string given;
        std::string resolved;
    };
    const std::string plain = FreshDirectory("no-slash");
    const Row rows[] = {
        {"~/kalvo-settings/", KalvoTest::HomeDir() + "/kalvo-settings/"},
        {plain.substr(0, plain.size() - 1), plain},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.given);
        const SettingsLocation location = LocationAt(row.given);
        EXPECT_EQ(location.GetResolvedDirectory(), row.resolved);
        std::unique_ptr<BaseSettings> settings(BaseSettings::LoadOrCreate(SettingsType::Devices, location));
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(std::filesystem::is_regular_file(row.resolved + s_DevicesFile));
    }
    EXPECT_FALSE(std::filesystem::exists("~"));
}
} // namespace
} // namespace SettingsFilesTests
