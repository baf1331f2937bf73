// An application's users survive a save of the engine settings file that is
// cut off part-way, as it meets it through the exported functions: users
// added and stored, then a disconnect whose save fails after 0, 4096 or all
// but the last byte of the file, or at its cut to size (the flush of the new
// file on the road that renames it into place); the next connect has every
// stored user, on both roads (as the file its disconnect writes shows).
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
#include "HubraSdk.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"

namespace SettingsSaveCutOffThroughCApiTests
{
namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using KalvoApiTest::InitializedApiTest;
using KalvoTest::LogCapture;
using SettingsTest::Bytes;
using SettingsTest::CutOff;
using SettingsTest::s_CutOffs;
using namespace SettingsTest::Files;

// Whether the open descriptor is the file at the path, or (`temporary`) a
// file whose name begins with the path and ".tmp-".
bool IsFile(int descriptor, const std::string& path, bool temporary)
{
    struct stat opened = {};
    if (fstat(descriptor, &opened) != 0)
    {
        return false;
    }
    const std::string directory = fs::path(path).parent_path().string() + "/";
    const std::vector<std::string> names =
        temporary ? SettingsTest::NamesStartingWith(directory, fs::path(path).filename().string() + ".tmp-")
                  : std::vector<std::string>{fs::path(path).filename().string()};
    for (const std::string& name : names)
    {
        struct stat named = {};
        if (stat((directory + name).c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
        {
            return true;
        }
    }
    return false;
}

// Steps that cut the save of the file at `path` off as the row says, with a
// failure (ENOSPC, EIO): in place, the writes to the file itself and its cut
// to size; on the rename road, the writes to its new temporary file and that
// file's flush. Every other file is written as usual.
SettingsFileWriter::FileSteps CutOffSteps(const CutOff& cutOff, bool inPlace, const std::string& path)
{
    return SettingsTest::CutOffSteps(
        cutOff, inPlace, [inPlace, path](int descriptor) { return IsFile(descriptor, path, !inPlace); },
        &SettingsTest::FailWith);
}

// Two users with long names (a file of several pages) and one more.
const std::vector<std::string> s_StoredNames = {"Ann Quill " + std::string(2200, 'a'),
                                                "Bo Lindqvist-Hartmann " + std::string(2300, 'b')};
const std::string s_AddedName = "Cy";

// The names, each by its beginning and its length.
std::string Described(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
    {
        text += "\"" + name.substr(0, 12) + "...\" (" + std::to_string(name.size()) + " characters)\n";
    }
    return text;
}

class SettingsSaveCutOffThroughCApi : public InitializedApiTest
{
protected:
    void TearDown() override
    {
        SettingsFileWriter::SetDefaultFileSteps(SettingsFileWriter::FileSteps());
        InitializedApiTest::TearDown();
    }

    static void Connect(const std::string& directory)
    {
        ASSERT_EQ(HubraSdk_SetSettingsLocation(directory.c_str()), SdkResult_Success);
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    }

    static void AddUser(const std::string& name)
    {
        std::string text = name;
        uint32_t userId = 0;
        ASSERT_EQ(HubraSdk_AddUser(&text[0], &userId), SdkResult_Success);
        ASSERT_NE(userId, 0u);
    }

    // The names of the stored users in the engine settings file, and whether
    // it keeps automatic assignment off.
    static std::set<std::string> StoredNames(const std::string& path, bool& autoAssignment)
    {
        const Bytes bytes = SettingsTest::ReadBytes(path);
        Json::Value document;
        EXPECT_TRUE(Json::Reader().parse(std::string(bytes.begin(), bytes.end()), document));
        std::set<std::string> names;
        for (const Json::Value& user : document["userSettings"]["users"])
        {
            names.insert(user["name"].asString());
        }
        autoAssignment = document["userSettings"]["autoAssignment"].asBool();
        return names;
    }
};

// The engine settings file of another owner (a shared group's file, an
// access list's grant), which a process that may not give files away can
// write only in place, and one it replaces by a new file: after a disconnect
// whose save is cut off anywhere, the next connect has both stored users and
// automatic assignment stays off; in place it has the user the cut-off save
// added too, from the complete copy that save left.
TEST_F(SettingsSaveCutOffThroughCApi, TheNextConnectHasEveryStoredUser)
{
    size_t index = 0;
    for (const bool inPlace : {false, true})
    {
        if (inPlace && geteuid() != 0)
        {
            // Only root may make a file another user's for the test.
            continue;
        }
        for (const CutOff& cutOff : s_CutOffs)
        {
            ++index;
            SCOPED_TRACE(std::string(inPlace ? "in place" : "rename") + ", " + cutOff.name);
            const std::string directory = SettingsTest::FreshDirectory("cut-off-api-" + std::to_string(index));
            const std::string path = directory + s_EngineFile;
            Connect(directory);
            ASSERT_EQ(HubraSdk_SetAutoUserAssignment(false), SdkResult_Success);
            for (const std::string& name : s_StoredNames)
            {
                AddUser(name);
            }
            ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
            ASSERT_GT(SettingsTest::ReadBytes(path).size(), 4096u + 1024u);
            if (inPlace)
            {
                ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
                ASSERT_EQ(chmod(path.c_str(), 0666), 0);
            }

            const auto cutOffSession = [&]() {
                Connect(directory);
                AddUser(s_AddedName);
                // A value near the top of the file that takes more bytes than
                // before: what follows it moves.
                ASSERT_EQ(HubraSdk_SetRawSkeletonCasingCompensation(0.123456f), SdkResult_Success);
                SettingsFileWriter::SetDefaultFileSteps(CutOffSteps(cutOff, inPlace, path));
                LogCapture log;
                ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
                SettingsFileWriter::SetDefaultFileSteps(SettingsFileWriter::FileSteps());
                EXPECT_EQ(log.Count("Failed to write settings to file " + path, 3), 1u);
            };
            if (inPlace)
            {
                SettingsTest::RunWithoutGivingFilesAway(cutOffSession);
            }
            else
            {
                cutOffSession();
            }

            // The next connect; the users it had are those its disconnect
            // writes.
            LogCapture log;
            Connect(directory);
            ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
            EXPECT_EQ(log.Count("Could not read settings file"), 0u);
            bool autoAssignment = true;
            std::set<std::string> expected(s_StoredNames.begin(), s_StoredNames.end());
            if (inPlace)
            {
                expected.insert(s_AddedName);
            }
            const std::set<std::string> stored = StoredNames(path, autoAssignment);
            EXPECT_TRUE(stored == expected) << Described(stored) << "\ninstead of\n" << Described(expected);
            EXPECT_FALSE(autoAssignment);
            EXPECT_TRUE(SettingsTest::NamesStartingWith(directory, s_EngineFile + ".").empty());
        }
    }
}
} // namespace
} // namespace SettingsSaveCutOffThroughCApiTests
