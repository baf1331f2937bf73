// What stands at a settings file's path but cannot be read is never replaced
// by defaults unless it is kept: a read that fails part-way, a FIFO or a
// directory is kept aside (or, when it cannot be, left alone until it can),
// a file the user made read-only and a symbolic link loop are left alone,
// loading never blocks, and a record that holds a number that is not finite
// keeps the previous file.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "HubraLite/FileLoader/SettingsLoader.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace SettingsFilesKeptTests
{
namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Settings::BaseSettings;
using HubraLite::Definitions::Settings::CalibrationSettings;
using HubraLite::Definitions::Settings::DeviceSettings;
using HubraLite::Definitions::Settings::SettingsFileReader;
using HubraLite::Definitions::Settings::SettingsType;
using HubraLite::FileLoader::SettingsLoader;
using SettingsTest::Bytes;
using SettingsTest::FailingReader;
using SettingsTest::NameOf;
using SettingsTest::Put;
using SettingsTest::Stand;
using SettingsTest::FreshDirectory;
using SettingsTest::ListDirectory;
using SettingsTest::LocationAt;
using SettingsTest::NamesStartingWith;
using SettingsTest::Own;
using SettingsTest::ReadBytes;
using SettingsTest::WriteBytes;
namespace Veldra = HubraLite::Definitions::Calibration::Veldra;

constexpr int s_Error = 3;


// A reader whose reads fail with EIO after the first few bytes.


// Expects `kept` to be what the case put in place of the file.
void ExpectKept(Stand stand, const std::string& kept, const std::string& fileName, const Bytes& stored)
{
    switch (stand)
    {
    case Stand::PermissionDenied:
        chmod(kept.c_str(), 0600);
        EXPECT_EQ(ReadBytes(kept), stored);
        break;
    case Stand::ReadFailsPartWay:
        EXPECT_EQ(ReadBytes(kept), stored);
        break;
    case Stand::SymbolicLinkLoop:
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(kept)));
        EXPECT_EQ(fs::read_symlink(kept), fs::path(fileName));
        break;
    case Stand::Fifo:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(kept)));
        break;
    case Stand::Directory:
        ASSERT_TRUE(fs::is_directory(fs::symlink_status(kept)));
        EXPECT_EQ(ReadBytes(kept + "/inside"), Bytes{'x'});
        break;
    }
}

// Loads the record of the kind as the services do, on a thread that cannot
// bypass permissions when the case needs it, and fails (rather than hangs)
// when loading blocks.
std::unique_ptr<BaseSettings> LoadAsTheServiceDoes(Stand stand,
                                                   SettingsType type,
                                                   const std::string& directory,
                                                   const std::string& path)
{
    std::unique_ptr<BaseSettings> settings;
    const SettingsFileReader reader = stand == Stand::ReadFailsPartWay ? FailingReader() : SettingsFileReader();
    const auto load = [&]() {
        settings.reset(BaseSettings::LoadOrCreate(type, BaseSettings::GetSettingsFileName(type) + ".json",
                                                  LocationAt(directory), reader));
    };
    const bool returned = SettingsTest::ReturnsWithoutHanging(
        [&]() {
            if (stand != Stand::PermissionDenied)
            {
                load();
                return;
            }
            SettingsTest::RunWithoutPermissionOverride([&]() {
                ASSERT_TRUE(SettingsTest::OpenIsDenied(path)) << "the case needs a file that cannot be opened";
                load();
            });
        },
        {path});
    EXPECT_TRUE(returned) << "loading blocked";
    return settings;
}

// A stored record of the kind that is not the default: a calibration file
// with a glove profile, a device file with auto-pairing on.
std::unique_ptr<BaseSettings> StoreRecord(SettingsType type, const std::string& directory)
{
    std::unique_ptr<BaseSettings> settings(BaseSettings::LoadOrCreate(type, LocationAt(directory)));
    if (auto* calibrations = dynamic_cast<CalibrationSettings*>(settings.get()))
    {
        calibrations->AddGloveProfile(7, Veldra::Profile::Default(Side::Left));
    }
    if (auto* devices = dynamic_cast<DeviceSettings*>(settings.get()))
    {
        devices->SetAutoPair(true);
    }
    EXPECT_TRUE(settings->Save());
    return settings;
}

bool IsDefault(const BaseSettings& settings)
{
    if (const auto* calibrations = dynamic_cast<const CalibrationSettings*>(&settings))
    {
        return calibrations->GetGloveProfilePtrs().empty() && calibrations->GetUserProfileCollectionsPtr().empty();
    }
    return !dynamic_cast<const DeviceSettings&>(settings).GetAutoPair();
}

Bytes FileBytesOf(const BaseSettings& settings)
{
    Bytes bytes;
    EXPECT_TRUE(SettingsLoader::ToFile(&settings, bytes));
    return bytes;
}

// What cannot be read and can be replaced; a file with mode 000 is one the
// user made read-only, and a link loop leads to no file (both are left as
// they are, see below).
const Stand s_Stands[] = {Stand::ReadFailsPartWay, Stand::Fifo, Stand::Directory};
const SettingsType s_Kinds[] = {SettingsType::Calibrations, SettingsType::Devices};

// Whatever cannot be read is kept as "<file>.corrupt-<time>" by the save of
// the defaults made at once, and the one error line names both. The FIFO does
// not hold the load.
TEST(SettingsFilesKept, WhatCannotBeReadIsKeptAsideAndDefaultsTakeItsPlace)
{
    for (const SettingsType type : s_Kinds)
    {
        for (const Stand stand : s_Stands)
        {
            const std::string fileName = BaseSettings::GetSettingsFileName(type) + ".json";
            SCOPED_TRACE(fileName + ", " + NameOf(stand));
            const std::string directory = FreshDirectory("kept-" + std::to_string(static_cast<int>(type)) + "-" +
                                                         std::to_string(static_cast<int>(stand)));
            const std::string path = directory + fileName;
            const Bytes stored = FileBytesOf(*StoreRecord(type, directory));
            ASSERT_EQ(ReadBytes(path), stored);
            Put(stand, path);

            KalvoTest::LogCapture log;
            std::unique_ptr<BaseSettings> settings = LoadAsTheServiceDoes(stand, type, directory, path);
            ASSERT_NE(settings, nullptr);

            EXPECT_TRUE(IsDefault(*settings));
            const std::vector<std::string> kept = NamesStartingWith(directory, fileName + ".corrupt-");
            ASSERT_EQ(kept.size(), 1u);
            ExpectKept(stand, directory + kept[0], fileName, stored);
            EXPECT_EQ(log.Count("LoadOrCreate - Could not read settings file " + path + "; kept it as " + directory +
                                    kept[0],
                                s_Error),
                      1u);
            EXPECT_EQ(log.Count("", s_Error), 1u);
            // The new file holds the defaults and reads back without a line.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            EXPECT_EQ(ReadBytes(path), FileBytesOf(*settings));
            log.Clear();
            std::unique_ptr<BaseSettings> again(BaseSettings::LoadOrCreate(type, LocationAt(directory)));
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(log.Count("", s_Error), 0u);
            EXPECT_EQ(ListDirectory(directory).size(), 2u);
        }
    }
}

// A file the user made read-only (mode 000 here: it cannot even be read) and
// a symbolic link loop are left exactly as they are: the load says so in one
// error line, and the record's saves refuse without a line of their own.
TEST(SettingsFilesKept, AReadOnlyFileOrALinkLoopIsLeftAsItIs)
{
    for (const SettingsType type : s_Kinds)
    {
        for (const Stand stand : {Stand::PermissionDenied, Stand::SymbolicLinkLoop})
        {
            const std::string fileName = BaseSettings::GetSettingsFileName(type) + ".json";
            SCOPED_TRACE(fileName + ", " + NameOf(stand));
            const std::string directory = FreshDirectory("left-alone-" + std::to_string(static_cast<int>(type)) +
                                                         "-" + std::to_string(static_cast<int>(stand)));
            const std::string path = directory + fileName;
            const Bytes stored = FileBytesOf(*StoreRecord(type, directory));
            Put(stand, path);

            KalvoTest::LogCapture log;
            std::unique_ptr<BaseSettings> settings = LoadAsTheServiceDoes(stand, type, directory, path);
            ASSERT_NE(settings, nullptr);
            EXPECT_TRUE(IsDefault(*settings));
            EXPECT_EQ(log.Count("LoadOrCreate - Could not read settings file " + path + " (", s_Error), 1u);
            EXPECT_EQ(log.Count(stand == Stand::PermissionDenied ? "it is read-only (mode 0000)"
                                                                 : "it is a symbolic link that loops",
                                s_Error),
                      1u);
            EXPECT_EQ(log.Count("", s_Error), 1u);

            log.Clear();
            if (auto* devices = dynamic_cast<DeviceSettings*>(settings.get()))
            {
                devices->SetAutoPair(false);
            }
            EXPECT_FALSE(settings->Save());
            EXPECT_FALSE(settings->Save());
            EXPECT_EQ(log.Count("", s_Error), 0u);
            EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{fileName});
            ExpectKept(stand, path, fileName, stored);
        }
    }
}

// When what cannot be read cannot be kept aside (its directory takes no
// changes), it is left exactly as it is, with one error line, and the first
// save that can keep it does.
TEST(SettingsFilesKept, WhatCannotBeKeptAsideIsNeverWrittenOver)
{
    for (const SettingsType type : s_Kinds)
    {
        for (const Stand stand : {Stand::Fifo, Stand::Directory})
        {
            const std::string fileName = BaseSettings::GetSettingsFileName(type) + ".json";
            SCOPED_TRACE(fileName + ", " + NameOf(stand));
            const std::string directory = FreshDirectory("left-" + std::to_string(static_cast<int>(type)) + "-" +
                                                         std::to_string(static_cast<int>(stand)));
            const std::string path = directory + fileName;
            const Bytes stored = FileBytesOf(*StoreRecord(type, directory));
            Put(stand, path);
            ASSERT_EQ(chmod(directory.c_str(), 0555), 0);

            KalvoTest::LogCapture log;
            std::unique_ptr<BaseSettings> settings;
            SettingsTest::RunWithoutPermissionOverride(
                [&]() { settings = LoadAsTheServiceDoes(stand, type, directory, path); });
            ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
            ASSERT_NE(settings, nullptr);
            EXPECT_TRUE(IsDefault(*settings));
            EXPECT_EQ(log.Count("LoadOrCreate - Could not read settings file " + path + " (", s_Error), 1u);
            EXPECT_EQ(log.Count(std::strerror(EACCES), s_Error), 1u);
            EXPECT_EQ(log.Count("", s_Error), 1u);
            EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{fileName});
            ExpectKept(stand, path, fileName, stored);

            // Once the folder takes changes, the next save keeps it.
            log.Clear();
            EXPECT_TRUE(settings->Save());
            EXPECT_EQ(log.Count("", s_Error), 0u);
            const std::vector<std::string> kept = NamesStartingWith(directory, fileName + ".corrupt-");
            ASSERT_EQ(kept.size(), 1u);
            ExpectKept(stand, directory + kept[0], fileName, stored);
            EXPECT_EQ(log.Count("Save - Settings file " + path + " could not be read; kept it as " + directory +
                                    kept[0],
                                2),
                      1u);
            EXPECT_EQ(ReadBytes(path), FileBytesOf(*settings));
        }
    }
}

// The calibration service, which needs settings of its kind, keeps a file of
// the other kind aside as "<file>.otherkind-<time>" and starts with empty
// settings in a new file; when the file cannot be kept, it is left as it is
// until a save can. The device service leaves such a file as it is and gets
// no record (it runs on the default device settings), as the plain load does.
TEST(SettingsFilesKept, AFileOfTheOtherKindIsKeptAsideForTheCalibrationsAndLeftForTheDevices)
{
    const std::string devicesDirectory = FreshDirectory("otherkind-devices");
    auto location = LocationAt(devicesDirectory);
    location.SetSettingsFileName(SettingsType::Calibrations, "Shared");
    location.SetSettingsFileName(SettingsType::Devices, "Shared");
    const std::string shared = location.GetFilePath("Shared.json");
    const Bytes calibrations =
        FileBytesOf(*std::unique_ptr<BaseSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, location)));
    ASSERT_EQ(ReadBytes(shared), calibrations);
    for (const bool ownKind : {false, true})
    {
        SCOPED_TRACE(ownKind ? "the device service's load" : "the plain load");
        KalvoTest::LogCapture log;
        const std::unique_ptr<BaseSettings> devices(
            ownKind ? BaseSettings::LoadOrCreateOwnKind(SettingsType::Devices, location)
                    : BaseSettings::LoadOrCreate(SettingsType::Devices, location));
        EXPECT_EQ(devices, nullptr);
        EXPECT_EQ(ReadBytes(shared), calibrations);
        EXPECT_EQ(ListDirectory(devicesDirectory), std::vector<std::string>{"Shared.json"});
        EXPECT_EQ(log.Count("LoadOrCreate - Settings file " + shared +
                                " holds Calibrations settings, not Devices; it is left as it is, and no Devices "
                                "settings are read from it or saved to it",
                            s_Error),
                  1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
    }

    for (const bool movable : {true, false})
    {
        SCOPED_TRACE(movable ? "movable" : "not movable");
        const std::string directory =
            FreshDirectory(std::string("otherkind-calibrations") + (movable ? "-movable" : "-fixed"));
        location = LocationAt(directory);
        location.SetSettingsFileName(SettingsType::Calibrations, "Shared");
        location.SetSettingsFileName(SettingsType::Devices, "Shared");
        const std::string path = directory + "Shared.json";
        const Bytes stored =
            FileBytesOf(*std::unique_ptr<BaseSettings>(BaseSettings::LoadOrCreate(SettingsType::Devices, location)));
        ASSERT_EQ(ReadBytes(path), stored);
        // The plain load leaves such a file alone and gives nothing.
        EXPECT_EQ(std::unique_ptr<BaseSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, location)),
                  nullptr);
        if (!movable)
        {
            ASSERT_EQ(chmod(directory.c_str(), 0555), 0);
        }

        KalvoTest::LogCapture log;
        std::unique_ptr<BaseSettings> settings;
        SettingsTest::RunWithoutPermissionOverride([&]() {
            settings.reset(BaseSettings::LoadOrCreateOwnKind(SettingsType::Calibrations, location));
        });
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->GetSettingsType(), SettingsType::Calibrations);
        EXPECT_TRUE(IsDefault(*settings));
        EXPECT_EQ(log.Count("", s_Error), 1u);
        ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
        const std::vector<std::string> kept = NamesStartingWith(directory, "Shared.json.otherkind-");
        if (movable)
        {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(ReadBytes(directory + kept[0]), stored);
            EXPECT_EQ(log.Count("LoadOrCreate - Settings file " + path +
                                    " holds Devices settings, not Calibrations; kept it as " + directory + kept[0],
                                s_Error),
                      1u);
            EXPECT_EQ(ReadBytes(path), FileBytesOf(*settings));
            EXPECT_TRUE(settings->Save());
        }
        else
        {
            // Left as it was until a save can keep it.
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(log.Contains(std::strerror(EACCES), s_Error));
            EXPECT_EQ(ReadBytes(path), stored);
            log.Clear();
            EXPECT_TRUE(settings->Save());
            EXPECT_EQ(log.Count("", s_Error), 0u);
            const std::vector<std::string> keptLater = NamesStartingWith(directory, "Shared.json.otherkind-");
            ASSERT_EQ(keptLater.size(), 1u);
            EXPECT_EQ(ReadBytes(directory + keptLater[0]), stored);
            EXPECT_EQ(ReadBytes(path), FileBytesOf(*settings));
        }
    }
}

// A calibration record holding a number that is not finite is not written:
// the save fails and the previous file, which the next load reads, is kept.
// (The device file holds no numbers of that kind.)
TEST(SettingsFilesKept, NonFiniteNumbersKeepThePreviousFile)
{
    const float values[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (const float value : values)
    {
        SCOPED_TRACE(value);
        const std::string directory = FreshDirectory("non-finite");
        const std::string path = directory + BaseSettings::GetSettingsFileName(SettingsType::Calibrations) + ".json";
        auto calibrations = Own<CalibrationSettings>(StoreRecord(SettingsType::Calibrations, directory).release());
        ASSERT_NE(calibrations, nullptr);
        const Bytes stored = ReadBytes(path);

        std::unique_ptr<Veldra::Profile> sample(Veldra::Profile::Default(Side::Right));
        std::array<Veldra::FingerProfile*, 4> fingers{};
        for (int finger = 0; finger < 4; ++finger)
        {
            fingers[finger] = sample->GetFingerPtrs()[finger]->Clone();
        }
        calibrations->AddGloveProfile(8, new Veldra::Profile(std::chrono::system_clock::now(), Side::Right,
                                                             sample->GetWristRotationOffset(), value, fingers,
                                                             sample->GetThumbPtr()->Clone()));
        KalvoTest::LogCapture log;
        EXPECT_FALSE(calibrations->Save());
        EXPECT_EQ(log.Count("Save - Could not convert settings to file", s_Error), 1u);
        EXPECT_TRUE(calibrations->IsModifiedSinceLastSave());
        EXPECT_EQ(ReadBytes(path), stored);

        auto loaded = Own<CalibrationSettings>(BaseSettings::LoadOrCreate(SettingsType::Calibrations, LocationAt(directory)));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetGloveProfilePtrs().size(), 1u);
        EXPECT_EQ(loaded->GetGloveProfilePtrs().count(7), 1u);
    }
}

// The reader's outcomes for what may stand at a path.
TEST(SettingsFileReader, TellsWhatStandsAtThePath)
{
    using Result = SettingsFileReader::Result;
    const std::string directory = FreshDirectory("reader");
    WriteBytes(directory + "file", Bytes{'a', 'b', 'c'});
    WriteBytes(directory + "empty", Bytes{});
    fs::create_symlink("loop", directory + "loop");
    ASSERT_EQ(mkfifo((directory + "fifo").c_str(), 0600), 0);
    {
        // Sparse: one byte more than a settings file may hold.
        std::ofstream large(directory + "large", std::ios::binary);
    }
    fs::resize_file(directory + "large", SettingsFileReader::s_MaxFileSize + 1);

    const SettingsFileReader plain;
    const SettingsFileReader interrupted([calls = std::make_shared<int>(0)](int descriptor, unsigned char* data,
                                                                            std::size_t size) -> ssize_t {
        if ((*calls)++ % 2 == 0)
        {
            errno = EINTR;
            return -1;
        }
        return ::read(descriptor, data, size < 1 ? size : 1);
    });
    const SettingsFileReader shortened([](int, unsigned char*, std::size_t) -> ssize_t { return 0; });
    struct Row
    {
        const char* what;
        std::string path;
        const SettingsFileReader& reader;
        Result result;
        const char* error;
    };
    const Row rows[] = {
        {"regular file", directory + "file", plain, Result::Read, ""},
        {"reads interrupted by signals", directory + "file", interrupted, Result::Read, ""},
        {"nothing there", directory + "none", plain, Result::Missing, ""},
        {"a file where a directory belongs", directory + "file/below", plain, Result::Missing, ""},
        {"no path", "", plain, Result::Missing, ""},
        {"empty file", directory + "empty", plain, Result::Empty, "the file is empty"},
        {"directory", directory, plain, Result::NotRegularFile, "a directory"},
        {"FIFO", directory + "fifo", plain, Result::NotRegularFile, "a FIFO"},
        {"device", "/dev/null", plain, Result::NotRegularFile, "a device"},
        {"symbolic link loop", directory + "loop", plain, Result::CouldNotOpen, "open: "},
        {"file that ends early", directory + "file", shortened, Result::CouldNotRead, "ended after 0 of 3 bytes"},
        {"larger than allowed", directory + "large", plain, Result::TooLarge, "larger than"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Bytes bytes{'o', 'l', 'd'};
        std::string error;
        const Result result = row.reader.ReadFile(row.path, bytes, error);
        EXPECT_EQ(result, row.result);
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
        EXPECT_EQ(SettingsFileReader::IsUnread(result),
                  result != Result::Read && result != Result::Missing && result != Result::Empty);
        if (result == Result::Read)
        {
            EXPECT_EQ(bytes, (Bytes{'a', 'b', 'c'}));
        }
        else
        {
            EXPECT_TRUE(bytes.empty());
        }
    }

    // A file of more than a few bytes whose read fails part-way.
    WriteBytes(directory + "longer", Bytes(64, 'z'));
    std::string error;
    Bytes bytes;
    EXPECT_EQ(FailingReader().ReadFile(directory + "longer", bytes, error), Result::CouldNotRead);
    EXPECT_EQ(error, std::string("read: ") + std::strerror(EIO));

    // Permission denied, as for a user without the right to read.
    ASSERT_EQ(chmod((directory + "file").c_str(), 0), 0);
    SettingsTest::RunWithoutPermissionOverride([&]() {
        EXPECT_EQ(plain.ReadFile(directory + "file", bytes, error), Result::CouldNotOpen);
        EXPECT_EQ(error, std::string("open: ") + std::strerror(EACCES));
    });
}
} // namespace
} // namespace SettingsFilesKeptTests
