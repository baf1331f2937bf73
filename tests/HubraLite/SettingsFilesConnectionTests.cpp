// A connection whose settings folder holds something it cannot read in place
// of its three settings files (the engine's, the calibrations and the
// devices) connects at once and keeps what stood there.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Definitions/User.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::Settings::BaseSettings;
using HubraLite::Definitions::Settings::SettingsType;
using HubraLite::Settings::HubraLiteSettings;
using SettingsTest::Bytes;
using SettingsTest::NamesStartingWith;
using SettingsTest::ReadBytes;

std::string FreshDirectory(const std::string& name)
{
    const fs::path directory = fs::path(KalvoTest::TempRoot()) / "connection-settings" / name;
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory.string() + "/";
}

std::vector<std::string> SettingsFileNames()
{
    return {HubraLite::Settings::s_SettingsFileName,
            BaseSettings::GetSettingsFileName(SettingsType::Calibrations) + ".json",
            BaseSettings::GetSettingsFileName(SettingsType::Devices) + ".json"};
}

// Connects with the folder and disconnects again; false when connecting
// blocked (the test then frees it and fails).
bool ConnectAndDisconnect(const std::string& directory, const std::vector<std::string>& fifos)
{
    return SettingsTest::ReturnsWithoutHanging(
        [&]() {
            KalvoTest::LongUpConnection connection;
            ASSERT_EQ(connection.SetSettingsLocation(directory.c_str()), SdkResult_Success);
            connection.SetCoordinateSystem(KalvoTest::UnityLike(), true);
            EXPECT_EQ(connection.ConnectToPresetGRPC(), SdkResult_Success);
            connection.Disconnect();
        },
        fifos);
}

TEST(SettingsFilesConnection, FifosInPlaceOfTheSettingsFilesDoNotHoldTheConnect)
{
    const std::string directory = FreshDirectory("fifos");
    std::vector<std::string> fifos;
    for (const std::string& name : SettingsFileNames())
    {
        fifos.push_back(directory + name);
        ASSERT_EQ(mkfifo(fifos.back().c_str(), 0600), 0) << std::strerror(errno);
    }

    EXPECT_TRUE(ConnectAndDisconnect(directory, fifos)) << "connecting blocked on a FIFO";

    for (const std::string& name : SettingsFileNames())
    {
        SCOPED_TRACE(name);
        const std::vector<std::string> kept = NamesStartingWith(directory, name + ".corrupt-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(directory + kept[0])));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(directory + name)));
    }
}

// Stored files that cannot be opened (permission denied, made real for root
// by a thread without the capability to bypass permissions) survive a
// connect and disconnect: with no write permission for anyone in its mode,
// each is one the user made read-only, and stays as it is with what it held.
TEST(SettingsFilesConnection, UnreadableSettingsFilesSurviveConnectAndDisconnect)
{
    const std::string directory = FreshDirectory("unreadable");
    ASSERT_TRUE(ConnectAndDisconnect(directory, {}));
    {
        // The engine file holds a user, as after a session.
        HubraLiteSettings settings;
        auto* user = new HubraLite::Users::User();
        user->SetUserID(42);
        user->SetUserName("Ada");
        settings.GetUserSettingsPtr()->m_Users.push_back(user);
        ASSERT_TRUE(HubraLiteSettings::Save(&settings, directory + HubraLite::Settings::s_SettingsFileName));
    }
    std::vector<Bytes> stored;
    for (const std::string& name : SettingsFileNames())
    {
        stored.push_back(ReadBytes(directory + name));
        ASSERT_FALSE(stored.back().empty()) << name;
        ASSERT_EQ(chmod((directory + name).c_str(), 0), 0);
    }

    SettingsTest::RunWithoutPermissionOverride([&]() {
        for (const std::string& name : SettingsFileNames())
        {
            ASSERT_TRUE(SettingsTest::OpenIsDenied(directory + name)) << name;
        }
        EXPECT_TRUE(ConnectAndDisconnect(directory, {}));
    });

    const std::vector<std::string> names = SettingsFileNames();
    for (std::size_t index = 0; index < names.size(); ++index)
    {
        SCOPED_TRACE(names[index]);
        EXPECT_TRUE(NamesStartingWith(directory, names[index] + ".").empty());
        struct stat status = {};
        ASSERT_EQ(stat((directory + names[index]).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0u);
        ASSERT_EQ(chmod((directory + names[index]).c_str(), 0600), 0);
        EXPECT_EQ(ReadBytes(directory + names[index]), stored[index]);
    }
}
} // namespace
