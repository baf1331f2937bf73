// The engine settings file is never lost: what stands at its path but cannot
// be read (a read that fails part-way, a FIFO, a directory) is kept aside by
// the save that replaces it or, when it cannot be kept, left alone; a file
// the user made read-only and a symbolic link loop are left alone; loading
// never blocks; and a record holding a number that is not finite keeps the
// previous file.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace EngineSettingsKeptTests
{
namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::TrackerOffset;
using HubraLite::Definitions::TrackerOffsetType;
using HubraLite::Definitions::Settings::SettingsFileReader;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using HubraLite::Settings::HubraLiteSettings;
using HubraLite::Users::User;
using SettingsTest::Bytes;
using SettingsTest::FailingReader;
using SettingsTest::NameOf;
using SettingsTest::Put;
using SettingsTest::Stand;
using SettingsTest::FreshDirectory;
using SettingsTest::ListDirectory;
using SettingsTest::NamesStartingWith;
using SettingsTest::ReadBytes;
using SettingsTest::WriteBytes;
namespace Settings = HubraLite::Settings;

constexpr int s_Error = 3;




// A record with a user and a log level, as a session leaves it.
std::unique_ptr<HubraLiteSettings> StoredRecord()
{
    auto settings = std::make_unique<HubraLiteSettings>();
    settings->GetCoordinatorSettingsPtr()->m_LogLevel = "debug";
    auto* user = new User();
    settings->GetUserSettingsPtr()->m_Users.push_back(user);
    user->SetUserID(42);
    user->SetUserName("Ada");
    user->SetTrackerOffset(new TrackerOffset(TrackerOffsetType::LeftHand, glm::vec3(0.5f, -1.0f, 2.0f),
                                             glm::quat(0.5f, 0.5f, -0.5f, 0.5f)));
    return settings;
}

void ExpectStoredRecord(const HubraLiteSettings& settings)
{
    EXPECT_EQ(settings.GetCoordinatorSettingsPtr()->m_LogLevel, "debug");
    const std::vector<User*>& users = settings.GetUserSettingsPtr()->m_Users;
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]->GetUserID(), 42u);
    EXPECT_EQ(users[0]->GetUserName(), "Ada");
}

bool IsDefault(const HubraLiteSettings& settings)
{
    return settings.GetCoordinatorSettingsPtr()->m_LogLevel == "info" &&
           settings.GetUserSettingsPtr()->m_Users.empty();
}


void ExpectKept(Stand stand, const std::string& kept, const Bytes& stored)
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
        EXPECT_EQ(fs::read_symlink(kept), fs::path(Settings::s_SettingsFileName));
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

// Loads as the connection does, on a thread that cannot bypass permissions
// when the case needs it; fails (rather than hangs) when loading blocks.
std::unique_ptr<HubraLiteSettings> Load(Stand stand, const std::string& path)
{
    std::unique_ptr<HubraLiteSettings> settings;
    const SettingsFileReader reader = stand == Stand::ReadFailsPartWay ? FailingReader() : SettingsFileReader();
    const bool returned = SettingsTest::ReturnsWithoutHanging(
        [&]() {
            if (stand != Stand::PermissionDenied)
            {
                settings.reset(HubraLiteSettings::Load(path, reader));
                return;
            }
            SettingsTest::RunWithoutPermissionOverride([&]() {
                ASSERT_TRUE(SettingsTest::OpenIsDenied(path)) << "the case needs a file that cannot be opened";
                settings.reset(HubraLiteSettings::Load(path, reader));
            });
        },
        {path});
    EXPECT_TRUE(returned) << "loading blocked";
    return settings;
}

// What cannot be read and can be replaced.
const Stand s_Stands[] = {Stand::ReadFailsPartWay, Stand::Fifo, Stand::Directory};

// Whatever cannot be read is said in one error line and the defaults are
// used; it stays under its name until the save at disconnect keeps it as
// "<file>.corrupt-<time>" (one warning naming both) and writes the defaults.
TEST(EngineSettingsKept, WhatCannotBeReadIsKeptAsideAndDefaultsAreUsed)
{
    for (const Stand stand : s_Stands)
    {
        SCOPED_TRACE(NameOf(stand));
        const std::string directory = FreshDirectory("kept-" + std::to_string(static_cast<int>(stand)));
        const std::string path = directory + Settings::s_SettingsFileName;
        ASSERT_TRUE(HubraLiteSettings::Save(StoredRecord().get(), path));
        const Bytes stored = ReadBytes(path);
        Put(stand, path);

        KalvoTest::LogCapture log;
        std::unique_ptr<HubraLiteSettings> settings = Load(stand, path);
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(IsDefault(*settings));
        EXPECT_EQ(log.Count("Load - Could not read settings file " + path + " (", s_Error), 1u);
        EXPECT_EQ(log.Count("; started with default settings", s_Error), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
        EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{Settings::s_SettingsFileName});
        ExpectKept(stand, path, stored);

        // The save at disconnect keeps it and writes the defaults, once.
        log.Clear();
        EXPECT_TRUE(HubraLiteSettings::Save(settings.get(), path));
        EXPECT_TRUE(HubraLiteSettings::Save(settings.get(), path));
        const std::vector<std::string> kept =
            NamesStartingWith(directory, std::string(Settings::s_SettingsFileName) + ".corrupt-");
        ASSERT_EQ(kept.size(), 1u);
        ExpectKept(stand, directory + kept[0], stored);
        EXPECT_EQ(log.Count("Save - Settings file " + path + " could not be read when it was loaded; kept it as " +
                                directory + kept[0],
                            2),
                  1u);
        EXPECT_EQ(log.Count("", s_Error), 0u);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_TRUE(IsDefault(*std::unique_ptr<HubraLiteSettings>(HubraLiteSettings::Load(path))));
        EXPECT_EQ(ListDirectory(directory).size(), 2u);
    }
}

// A file the user made read-only (mode 000 here: it cannot even be read) and
// a symbolic link loop are left as they are: the load says so once, and
// saving to them is refused, the read-only file with one line.
TEST(EngineSettingsKept, AReadOnlyFileOrALinkLoopIsLeftAsItIs)
{
    for (const Stand stand : {Stand::PermissionDenied, Stand::SymbolicLinkLoop})
    {
        SCOPED_TRACE(NameOf(stand));
        const std::string directory = FreshDirectory("left-alone-" + std::to_string(static_cast<int>(stand)));
        const std::string path = directory + Settings::s_SettingsFileName;
        ASSERT_TRUE(HubraLiteSettings::Save(StoredRecord().get(), path));
        const Bytes stored = ReadBytes(path);
        Put(stand, path);

        KalvoTest::LogCapture log;
        std::unique_ptr<HubraLiteSettings> settings = Load(stand, path);
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(IsDefault(*settings));
        EXPECT_EQ(log.Count("Load - Could not read settings file " + path + " (", s_Error), 1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);

        log.Clear();
        EXPECT_FALSE(HubraLiteSettings::Save(settings.get(), path));
        EXPECT_FALSE(HubraLiteSettings::Save(settings.get(), path));
        EXPECT_EQ(log.Count("", s_Error), stand == Stand::PermissionDenied ? 1u : 0u);
        if (stand == Stand::PermissionDenied)
        {
            EXPECT_EQ(log.Count("Save - Settings not saved to " + path +
                                    ": it is read-only (mode 0000); the file is left as it is",
                                s_Error),
                      1u);
        }
        EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{Settings::s_SettingsFileName});
        ExpectKept(stand, path, stored);
    }
}

// When it cannot be kept aside (its directory takes no changes), it is left
// as it is: the save fails with one error line, and the first save that can
// keep it does.
TEST(EngineSettingsKept, WhatCannotBeKeptAsideIsNeverWrittenOver)
{
    for (const Stand stand : {Stand::Fifo, Stand::Directory})
    {
        SCOPED_TRACE(NameOf(stand));
        const std::string directory = FreshDirectory("left-" + std::to_string(static_cast<int>(stand)));
        const std::string path = directory + Settings::s_SettingsFileName;
        ASSERT_TRUE(HubraLiteSettings::Save(StoredRecord().get(), path));
        const Bytes stored = ReadBytes(path);
        Put(stand, path);
        std::unique_ptr<HubraLiteSettings> settings = Load(stand, path);
        ASSERT_NE(settings, nullptr);

        ASSERT_EQ(chmod(directory.c_str(), 0555), 0);
        KalvoTest::LogCapture log;
        bool saved = true;
        SettingsTest::RunWithoutPermissionOverride(
            [&]() { saved = HubraLiteSettings::Save(settings.get(), path); });
        ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
        EXPECT_FALSE(saved);
        EXPECT_EQ(log.Count("", s_Error), 1u);
        EXPECT_EQ(log.Count(path, s_Error), 1u);
        EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{Settings::s_SettingsFileName});
        ExpectKept(stand, path, stored);

        log.Clear();
        EXPECT_TRUE(HubraLiteSettings::Save(settings.get(), path));
        EXPECT_EQ(log.Count("", s_Error), 0u);
        const std::vector<std::string> kept =
            NamesStartingWith(directory, std::string(Settings::s_SettingsFileName) + ".corrupt-");
        ASSERT_EQ(kept.size(), 1u);
        ExpectKept(stand, directory + kept[0], stored);
    }
}

// A record holding a number that is not finite anywhere the engine stores one
// is not saved: one error line names the member, and the previous file (which
// the next load reads whole) is kept.
TEST(EngineSettingsKept, NonFiniteNumbersKeepThePreviousFile)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* what;
        void (*change)(HubraLiteSettings&, float);
        float value;
        const char* member;
    };
    const auto translation = [](HubraLiteSettings& settings, float value) {
        settings.GetUserSettingsPtr()->m_Users[0]->SetTrackerOffset(
            new TrackerOffset(TrackerOffsetType::LeftHand, glm::vec3(0.0f, value, 0.0f), glm::quat(1, 0, 0, 0)));
    };
    const auto rotation = [](HubraLiteSettings& settings, float value) {
        settings.GetUserSettingsPtr()->m_Users[0]->SetTrackerOffset(
            new TrackerOffset(TrackerOffsetType::RightHand, glm::vec3(0.0f), glm::quat(value, 0, 0, 0)));
    };
    const auto casing = [](HubraLiteSettings& settings, float value) {
        settings.GetEstimationSystemSettingsPtr()->m_CasingCompensation = value;
    };
    const Row rows[] = {
        {"infinite tracker offset", translation, infinity, "userSettings.users[0].trackerOffsets[0].translation.y"},
        {"negative infinite tracker offset", translation, -infinity,
         "userSettings.users[0].trackerOffsets[0].translation.y"},
        {"tracker rotation NaN", rotation, nan, "userSettings.users[0].trackerOffsets[1].rotation.w"},
        {"casing compensation infinite", casing, infinity, "estimationSystemSettings.casingCompensation"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string directory = FreshDirectory("non-finite");
        const std::string path = directory + Settings::s_SettingsFileName;
        ASSERT_TRUE(HubraLiteSettings::Save(StoredRecord().get(), path));
        const Bytes stored = ReadBytes(path);

        std::unique_ptr<HubraLiteSettings> settings(HubraLiteSettings::Load(path));
        ExpectStoredRecord(*settings);
        row.change(*settings, row.value);
        KalvoTest::LogCapture log;
        EXPECT_FALSE(HubraLiteSettings::Save(settings.get(), path));
        EXPECT_EQ(log.Count("", s_Error), 1u);
        EXPECT_EQ(log.Count(std::string("Save - Settings not saved to ") + path + ": " + row.member +
                                " is not a finite number; the previous file is kept",
                            s_Error),
                  1u);
        EXPECT_EQ(ReadBytes(path), stored);
        EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{Settings::s_SettingsFileName});

        log.Clear();
        ExpectStoredRecord(*std::unique_ptr<HubraLiteSettings>(HubraLiteSettings::Load(path)));
        EXPECT_EQ(log.Count("", s_Error), 0u);
    }
}

// A file holding a value that is not read stays where it is until the first
// save, which keeps it aside once before it writes the defaults in place;
// when it cannot be kept, the save is refused and the file left as it is.
TEST(EngineSettingsKept, AFileWithUnreadValuesIsKeptOnceBeforeItIsRewritten)
{
    const std::string text = R"({"estimationSystemSettings": {"ignoreThumbIMU": "yes", "ignoreFingerIMU": true}})";
    const Bytes original(text.begin(), text.end());
    const std::string unread = std::string(Settings::s_SettingsFileName) + ".unread-";
    {
        const std::string directory = FreshDirectory("unread-kept");
        const std::string path = directory + Settings::s_SettingsFileName;
        WriteBytes(path, original);
        KalvoTest::LogCapture log;
        std::unique_ptr<HubraLiteSettings> settings(HubraLiteSettings::Load(path));
        EXPECT_FALSE(settings->GetEstimationSystemSettingsPtr()->m_IgnoreThumbIMU);
        EXPECT_TRUE(settings->GetEstimationSystemSettingsPtr()->m_IgnoreFingerIMU);
        EXPECT_EQ(ReadBytes(path), original);

        ASSERT_TRUE(HubraLiteSettings::Save(settings.get(), path));
        ASSERT_TRUE(HubraLiteSettings::Save(settings.get(), path));
        const std::vector<std::string> kept = NamesStartingWith(directory, unread);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(ReadBytes(directory + kept[0]), original);
        EXPECT_EQ(ListDirectory(directory).size(), 2u);
        EXPECT_EQ(log.Count("Save - Settings file " + path + " held values that were not read; kept it as " +
                                directory + kept[0],
                            2),
                  1u);
        EXPECT_TRUE(std::unique_ptr<HubraLiteSettings>(HubraLiteSettings::Load(path))
                        ->GetEstimationSystemSettingsPtr()
                        ->m_IgnoreFingerIMU);
    }
    {
        const std::string directory = FreshDirectory("unread-not-kept");
        const std::string path = directory + Settings::s_SettingsFileName;
        WriteBytes(path, original);
        std::unique_ptr<HubraLiteSettings> settings(HubraLiteSettings::Load(path));
        // The folder takes no more changes once the new file is written: its
        // copy cannot be made.
        const SettingsFileWriter writer([&directory](int descriptor, const unsigned char* data, std::size_t size) {
            const ssize_t written = ::write(descriptor, data, size);
            chmod(directory.c_str(), 0555);
            return written;
        });
        KalvoTest::LogCapture log;
        bool saved = true;
        SettingsTest::RunWithoutPermissionOverride(
            [&]() { saved = HubraLiteSettings::Save(settings.get(), path, writer); });
        ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
        EXPECT_FALSE(saved);
        // The same words as every settings file's, without a path that does
        // not exist.
        EXPECT_EQ(log.Count("Save - Settings not saved to " + path +
                                ": it held values that were not read and could not be kept beside it (" +
                                std::strerror(EACCES) + "); the file is left as it is",
                            s_Error),
                  1u);
        EXPECT_EQ(log.Count("", s_Error), 1u);
        EXPECT_TRUE(NamesStartingWith(directory, unread).empty());
        EXPECT_EQ(ReadBytes(path), original);
    }
}
} // namespace
} // namespace EngineSettingsKeptTests
