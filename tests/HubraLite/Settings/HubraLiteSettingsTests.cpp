/*
 * Checks how the engine settings record goes to its JSON file and back: defaults, a full round
 * trip, damaged, empty, mistyped and incomplete text, the folder the file lands in, and saves that
 * fail. A typical test makes a fresh directory, puts text there or saves a record, loads it
 * through HubraLiteSettings, then compares fields and captured log lines. The tests that name no
 * directory share the default folder under the test's config directory, so they clear it before
 * they start. A broken disk is played by a SettingsFileWriter whose write step sets errno and
 * returns -1.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace HubraLiteSettingsTests
{
namespace
{
namespace fs = std::filesystem;
using HubraLite::Definitions::TrackerOffset;
using HubraLite::Definitions::TrackerOffsetType;
using HubraLite::Definitions::Settings::SettingsFileWriter;
using HubraLite::Definitions::Settings::SettingsLocation;
using HubraLite::Settings::HubraLiteSettings;
using HubraLite::Users::User;
namespace Settings = HubraLite::Settings;

// The level as LogCapture::Count takes it. The last test below uses the bare numbers 1 for info
// and 2 for warning.
constexpr int s_Error = 3;

// Wipes what an earlier run left under the same name, so that checks on which files exist see this
// test's files alone. The path ends in a slash because callers append file names to it directly. A
// second call with the same name deletes the first call's files.
std::string FreshDirectory(const std::string& name)
{
    const fs::path directory = fs::path(KalvoTest::TempRoot()) / "engine-settings" / name;
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory.string() + "/";
}

// Spelled out instead of built from the Settings constants, so that a changed name, version or
// folder fails the tests rather than moving along with them. On disk the folder has forward
// slashes, although the folder constant is written with backslashes.
std::string DefaultFilePath()
{
    return KalvoTest::ConfigDir() + "/Kalvo/Hubra 3/HubraLite.Settings.3.1.1.json";
}

void WriteText(const std::string& path, const std::string& text)
{
    // Binary mode keeps the bytes as given, since tests compare them with the file later. The
    // directory has to exist already, because a stream creates none and a failed open is not
    // reported here. The file is closed on return, before a load can read it.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

Json::Value ParseFile(const std::string& path)
{
    Json::Value root;
    Json::Reader reader;
    // A failed parse marks the test as failed but does not stop it, so the caller's checks still
    // run on whatever was read.
    EXPECT_TRUE(reader.parse(KalvoTest::ReadFile(path), root)) << path;
    return root;
}

// Files in the directory whose names begin with the prefix.
std::vector<std::string> FilesStartingWith(const std::string& directory, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    {
        const std::string name = entry.path().filename().string();
        // A search that may start at position 0 only is a starts-with test. With the prefix
        // "HubraLite.Settings.3.1.1.json.corrupt-", the settings file itself is too short to
        // match, so only kept copies are collected. The names come back without their directory
        // and in no set order.
        if (name.rfind(prefix, 0) == 0)
        {
            names.push_back(name);
        }
    }
    return names;
}

// The values of a record that no file has filled. They are not what an absent member reads as:
// pinch compensation is true here and casing compensation 1.0, while a section that lacks them
// gives false and 0.0.
void ExpectDefaults(const HubraLiteSettings& settings)
{
    EXPECT_EQ(settings.GetCoordinatorSettingsPtr()->m_LogLevel, "info");
    const Settings::EstimationSystemSettings& estimation = *settings.GetEstimationSystemSettingsPtr();
    EXPECT_FALSE(estimation.m_IgnoreThumbIMU);
    EXPECT_FALSE(estimation.m_IgnoreFingerIMU);
    EXPECT_TRUE(estimation.m_PinchCompensation);
    EXPECT_FLOAT_EQ(estimation.m_CasingCompensation, 1.0f);
    EXPECT_EQ(estimation.m_LogLevel, "info");
    EXPECT_TRUE(settings.GetTelemetrySettingsPtr()->m_EnableTelemetry);
    EXPECT_EQ(settings.GetTelemetrySettingsPtr()->m_EndpointHost, "127.0.0.1");
    EXPECT_TRUE(settings.GetUserSettingsPtr()->m_AutoAssignment);
    EXPECT_TRUE(settings.GetUserSettingsPtr()->m_Users.empty());
}

// Runs the text through the real file load instead of a parser call, so the handling of empty and
// damaged files is covered too. The load returns a raw pointer that the caller owns, hence the
// unique_ptr. The directory needs its trailing slash.
std::unique_ptr<HubraLiteSettings> LoadText(const std::string& directory, const std::string& text)
{
    WriteText(directory + Settings::s_SettingsFileName, text);
    return std::unique_ptr<HubraLiteSettings>(HubraLiteSettings::LoadFromFile(directory));
}

// The file name contains the version, so the first and last expectation have to change together,
// and DefaultFilePath with them.
TEST(EngineSettingsFile, NameAndFolder)
{
    EXPECT_EQ(Settings::s_Version, "3.1.1");
    EXPECT_EQ(Settings::s_KalvoHubraAppdataDir, "Kalvo\\Hubra 3\\");
    EXPECT_EQ(Settings::s_SettingsFileName, "HubraLite.Settings.3.1.1.json");
}

TEST(EngineSettingsFile, MissingFileGivesTheDefaults)
{
    // Another test may have saved to this shared path. Removing a file that is not there is no
    // error, so the order of the tests does not matter.
    fs::remove(DefaultFilePath());
    KalvoTest::LogCapture log;
    std::unique_ptr<HubraLiteSettings> settings(HubraLiteSettings::LoadFromFile());
    ASSERT_NE(settings, nullptr);
    ExpectDefaults(*settings);
    EXPECT_EQ(log.Count("", s_Error), 0u);
    // Loading only reads: the defaults it hands out are not written back as a new file.
    EXPECT_FALSE(fs::exists(DefaultFilePath()));
}

TEST(EngineSettingsFile, SaveWritesTheDefaultKeysIntoTheDefaultFolder)
{
    // Removing the whole top folder makes the save create each level of the path again.
    fs::remove_all(KalvoTest::ConfigDir() + "/Kalvo");
    const HubraLiteSettings settings;
    ASSERT_TRUE(HubraLiteSettings::SaveToFile(&settings));

    const std::string text = KalvoTest::ReadFile(DefaultFilePath());
    // Looks at the raw text because parsing would lose the layout: three spaces for each level and
    // a space on both sides of the colon.
    EXPECT_NE(text.find("\n   \"coordinatorSettings\" : {\n      \"logLevel\" : \"info\""), std::string::npos) << text;
    const Json::Value root = ParseFile(DefaultFilePath());
    // The parser returns member names sorted, so the expected list is alphabetical. It is also
    // complete, so an extra section fails the test.
    EXPECT_EQ(root.getMemberNames(), (std::vector<std::string>{"coordinatorSettings", "estimationSystemSettings",
                                                                "telemetrySettings", "userSettings"}));
    EXPECT_EQ(root["coordinatorSettings"].size(), 1u);
    EXPECT_EQ(root["coordinatorSettings"]["logLevel"].asString(), "info");
    const Json::Value& estimation = root["estimationSystemSettings"];
    // Together with the five lookups below, the count shows that no further key is written.
    EXPECT_EQ(estimation.size(), 5u);
    EXPECT_TRUE(estimation["ignoreThumbIMU"].isBool());
    EXPECT_FALSE(estimation["ignoreThumbIMU"].asBool());
    EXPECT_FALSE(estimation["ignoreFingerIMU"].asBool());
    EXPECT_TRUE(estimation["pinchCompensation"].asBool());
    EXPECT_TRUE(estimation["casingCompensation"].isDouble());
    EXPECT_DOUBLE_EQ(estimation["casingCompensation"].asDouble(), 1.0);
    EXPECT_EQ(estimation["logLevel"].asString(), "info");
    EXPECT_EQ(root["telemetrySettings"].size(), 2u);
    EXPECT_TRUE(root["telemetrySettings"]["enableTelemetry"].asBool());
    EXPECT_EQ(root["telemetrySettings"]["endpointHost"].asString(), "127.0.0.1");
    // No salt yet: the telemetry service makes it.
    EXPECT_FALSE(root["telemetrySettings"].isMember("macAddressSalt"));
    // Without users only the flag is written.
    EXPECT_EQ(root["userSettings"].getMemberNames(), std::vector<std::string>{"autoAssignment"});
    EXPECT_TRUE(root["userSettings"]["autoAssignment"].asBool());

    // The file just written must load as the same defaults, which ties the written keys to the
    // ones the load looks for.
    std::unique_ptr<HubraLiteSettings> loaded(HubraLiteSettings::LoadFromFile());
    ExpectDefaults(*loaded);
}

TEST(EngineSettingsFile, RoundTripKeepsEveryField)
{
    // Each value set below differs from its default, so a field that the save or the load skips
    // cannot pass by accident.
    const std::string directory = FreshDirectory("round-trip");
    HubraLiteSettings settings;
    settings.GetCoordinatorSettingsPtr()->m_LogLevel = "debug";
    Settings::EstimationSystemSettings& estimation = *settings.GetEstimationSystemSettingsPtr();
    estimation.m_IgnoreThumbIMU = true;
    estimation.m_IgnoreFingerIMU = true;
    estimation.m_PinchCompensation = false;
    // A quarter has an exact binary form, as do the offset values further down, so no rounding on
    // the way through the text can blur the comparison.
    estimation.m_CasingCompensation = 0.25f;
    estimation.m_LogLevel = "warn";
    settings.GetTelemetrySettingsPtr()->m_EnableTelemetry = false;
    settings.GetTelemetrySettingsPtr()->m_EndpointHost = "telemetry.test";
    settings.GetTelemetrySettingsPtr()->m_MacAddressSalt = std::string(64, 'c');
    settings.GetUserSettingsPtr()->m_AutoAssignment = false;
    // 4000000000 is above 2147483647, the largest signed 32-bit number, so an ID that passes
    // through a signed int breaks the test. The smaller ID comes second to show that the users
    // keep their order instead of being sorted.
    for (uint32_t id : {4000000000u, 7u})
    {
        auto* user = new User();
        settings.GetUserSettingsPtr()->m_Users.push_back(user);
        user->SetUserID(id);
        user->SetUserName("User " + std::to_string(id));
        user->SetDongleID(id + 1);
        user->SetLeftGloveID(id + 2);
        // Zero has to come back as a stored zero next to two IDs that are not zero.
        user->SetRightGloveID(0);
        // The quaternion's constructor takes w first. Its four halves have length 1 (4 x 0.25), so
        // normalising would not change it. The file is expected to hold two offsets with this one
        // at index 1: it takes the place of the user's right-hand offset and is not added as a
        // third.
        user->SetTrackerOffset(new TrackerOffset(TrackerOffsetType::RightHand, glm::vec3(0.5f, -1.0f, 2.0f),
                                                 glm::quat(0.5f, 0.5f, -0.5f, 0.5f)));
    }
    ASSERT_TRUE(HubraLiteSettings::SaveToFile(&settings, directory));

    const Json::Value root = ParseFile(directory + Settings::s_SettingsFileName);
    ASSERT_EQ(root["userSettings"]["users"].size(), 2u);
    const Json::Value& firstUser = root["userSettings"]["users"][0];
    // Sorted by character code, so the upper-case "ID" comes before the lower-case names.
    EXPECT_EQ(firstUser.getMemberNames(), (std::vector<std::string>{"ID", "dongleID", "leftGloveID", "name",
                                                                     "rightGloveID", "trackerOffsets"}));
    EXPECT_EQ(firstUser["trackerOffsets"].size(), 2u);
    EXPECT_EQ(firstUser["trackerOffsets"][1]["trackerType"].asInt(), 2);
    EXPECT_DOUBLE_EQ(firstUser["trackerOffsets"][1]["rotation"]["w"].asDouble(), 0.5);

    std::unique_ptr<HubraLiteSettings> loaded(HubraLiteSettings::LoadFromFile(directory));
    EXPECT_EQ(loaded->GetCoordinatorSettingsPtr()->m_LogLevel, "debug");
    const Settings::EstimationSystemSettings& read = *loaded->GetEstimationSystemSettingsPtr();
    EXPECT_TRUE(read.m_IgnoreThumbIMU);
    EXPECT_TRUE(read.m_IgnoreFingerIMU);
    EXPECT_FALSE(read.m_PinchCompensation);
    EXPECT_FLOAT_EQ(read.m_CasingCompensation, 0.25f);
    EXPECT_EQ(read.m_LogLevel, "warn");
    EXPECT_FALSE(loaded->GetTelemetrySettingsPtr()->m_EnableTelemetry);
    EXPECT_EQ(loaded->GetTelemetrySettingsPtr()->m_EndpointHost, "telemetry.test");
    EXPECT_EQ(loaded->GetTelemetrySettingsPtr()->m_MacAddressSalt, std::string(64, 'c'));
    EXPECT_FALSE(loaded->GetUserSettingsPtr()->m_AutoAssignment);

    const std::vector<User*>& written = settings.GetUserSettingsPtr()->m_Users;
    const std::vector<User*>& users = loaded->GetUserSettingsPtr()->m_Users;
    // Has to stop the test on a mismatch, because the loop indexes both lists with one counter.
    // The same goes for the offsets of each user below.
    ASSERT_EQ(users.size(), written.size());
    for (size_t index = 0; index < users.size(); ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(users[index]->GetUserID(), written[index]->GetUserID());
        EXPECT_EQ(users[index]->GetUserName(), written[index]->GetUserName());
        EXPECT_EQ(users[index]->GetDongleID(), written[index]->GetDongleID());
        EXPECT_EQ(users[index]->GetLeftGloveID(), written[index]->GetLeftGloveID());
        EXPECT_EQ(users[index]->GetRightGloveID(), written[index]->GetRightGloveID());
        const auto& offsets = users[index]->GetTrackerOffsetPtrs();
        const auto& writtenOffsets = written[index]->GetTrackerOffsetPtrs();
        ASSERT_EQ(offsets.size(), writtenOffsets.size());
        for (size_t offset = 0; offset < offsets.size(); ++offset)
        {
            EXPECT_EQ(offsets[offset]->GetOffsetType(), writtenOffsets[offset]->GetOffsetType());
            EXPECT_EQ(offsets[offset]->GetTranslation(), writtenOffsets[offset]->GetTranslation());
            EXPECT_EQ(offsets[offset]->GetRotation(), writtenOffsets[offset]->GetRotation());
        }
    }
}

TEST(EngineSettingsFile, UnparsableFileIsKeptAsBackupAndDefaultsAreUsed)
{
    // The first text is an object cut off before its closing braces and the second is no JSON. The
    // other three are well-formed values whose root is not an object, and they must be treated as
    // just as unreadable.
    const std::vector<std::string> damaged = {
        "{ \"coordinatorSettings\" : { \"logLevel\" : \"debug\" ",
        "not json at all",
        "[ 1, 2 ]",
        "42",
        "null",
    };
    for (size_t index = 0; index < damaged.size(); ++index)
    {
        SCOPED_TRACE(damaged[index]);
        const std::string directory = FreshDirectory("damaged-" + std::to_string(index));
        const std::string path = directory + Settings::s_SettingsFileName;
        // A new capture for each text, started before the load, so the count of one error belongs
        // to this text alone.
        KalvoTest::LogCapture log;

        std::unique_ptr<HubraLiteSettings> settings = LoadText(directory, damaged[index]);
        ASSERT_NE(settings, nullptr);
        ExpectDefaults(*settings);
        EXPECT_EQ(log.Count("Could not read settings file", s_Error), 1u);
        // It stays under its name until a save replaces it.
        EXPECT_EQ(KalvoTest::ReadFile(path), damaged[index]);
        // Loading must not move the file aside; that is left to the first save.
        EXPECT_TRUE(FilesStartingWith(directory, std::string(Settings::s_SettingsFileName) + ".corrupt-").empty());

        // The next save keeps it, writes the defaults, and leaves the kept
        // copy alone from then on.
        EXPECT_TRUE(HubraLiteSettings::SaveToFile(settings.get(), directory));
        // The save is what sets the damaged file aside, under a ".corrupt-" name, before the
        // defaults take its place.
        const std::vector<std::string> kept =
            FilesStartingWith(directory, std::string(Settings::s_SettingsFileName) + ".corrupt-");
        // Stops the test if no copy was kept, since the next lines read the first entry.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(KalvoTest::ReadFile(directory + kept[0]), damaged[index]);
        // The temporary pointer lives until the end of the full expression, so the record outlasts
        // the check that refers to it.
        ExpectDefaults(*std::unique_ptr<HubraLiteSettings>(HubraLiteSettings::LoadFromFile(directory)));
        // This save replaces a readable file, so it must add no second copy and must not write
        // over the first.
        EXPECT_TRUE(HubraLiteSettings::SaveToFile(settings.get(), directory));
        EXPECT_EQ(FilesStartingWith(directory, std::string(Settings::s_SettingsFileName) + ".corrupt-").size(), 1u);
        EXPECT_EQ(KalvoTest::ReadFile(directory + kept[0]), damaged[index]);
    }
}

TEST(EngineSettingsFile, EmptyFileGivesTheDefaultsWithoutBackup)
{
    // Nothing but whitespace counts as empty. Unlike damaged text, an empty file holds nothing
    // worth keeping, so there is no error and no copy. Both rounds use one directory name, and the
    // second call to FreshDirectory clears the first round's file.
    for (const std::string& text : {std::string(), std::string(" \n\t ")})
    {
        const std::string directory = FreshDirectory("empty");
        KalvoTest::LogCapture log;
        std::unique_ptr<HubraLiteSettings> settings = LoadText(directory, text);
        ExpectDefaults(*settings);
        EXPECT_EQ(log.Count("", s_Error), 0u);
        EXPECT_TRUE(FilesStartingWith(directory, std::string(Settings::s_SettingsFileName) + ".corrupt-").empty());
    }
}

// A member that is present with an unusable type takes its default, while one that is absent from
// a section that is present reads as false, zero or empty. Several cases mix the two, so their
// expected values differ within one section.
TEST(EngineSettingsFile, MembersOfTheWrongTypeTakeTheirDefaults)
{
    struct Case
    {
        const char* text;
        // An ASSERT in here leaves only this function; the loop below then carries on with its
        // remaining checks and cases.
        std::function<void(const HubraLiteSettings&)> check;
    };
    const std::vector<Case> cases = {
        {R"({"coordinatorSettings": {"logLevel": {}}})",
         [](const HubraLiteSettings& s) { EXPECT_EQ(s.GetCoordinatorSettingsPtr()->m_LogLevel, "info"); }},
        {R"({"coordinatorSettings": "debug"})",
         [](const HubraLiteSettings& s) { EXPECT_EQ(s.GetCoordinatorSettingsPtr()->m_LogLevel, "info"); }},
        {R"({"estimationSystemSettings": {"pinchCompensation": "yes", "ignoreThumbIMU": true}})",
         [](const HubraLiteSettings& s) {
             // "yes" is not a boolean, so the default true stands, and the valid neighbour is
             // still read. The absent logLevel gives an empty string, not "info".
             EXPECT_TRUE(s.GetEstimationSystemSettingsPtr()->m_PinchCompensation);
             EXPECT_TRUE(s.GetEstimationSystemSettingsPtr()->m_IgnoreThumbIMU);
             EXPECT_EQ(s.GetEstimationSystemSettingsPtr()->m_LogLevel, "");
         }},
        {R"({"estimationSystemSettings": {"casingCompensation": "half", "logLevel": [1]}})",
         [](const HubraLiteSettings& s) {
             // The text "half" and the array fall back to 1.0 and "info", while pinchCompensation,
             // which is absent, reads as false although its default is true.
             EXPECT_FLOAT_EQ(s.GetEstimationSystemSettingsPtr()->m_CasingCompensation, 1.0f);
             EXPECT_EQ(s.GetEstimationSystemSettingsPtr()->m_LogLevel, "info");
             EXPECT_FALSE(s.GetEstimationSystemSettingsPtr()->m_PinchCompensation);
         }},
        {R"({"estimationSystemSettings": [true]})",
         [](const HubraLiteSettings& s) { EXPECT_TRUE(s.GetEstimationSystemSettingsPtr()->m_PinchCompensation); }},
        {R"({"telemetrySettings": {"enableTelemetry": "off"}})",
         [](const HubraLiteSettings& s) { EXPECT_TRUE(s.GetTelemetrySettingsPtr()->m_EnableTelemetry); }},
        {R"({"userSettings": {"users": "everyone", "autoAssignment": {}}})",
         [](const HubraLiteSettings& s) {
             // A list of users that is not an array gives no users, and the flag beside it falls
             // back to true on its own.
             EXPECT_TRUE(s.GetUserSettingsPtr()->m_Users.empty());
             EXPECT_TRUE(s.GetUserSettingsPtr()->m_AutoAssignment);
         }},
        {R"({"userSettings": {"users": [5, {"ID": 4, "name": 3, "dongleID": "a", "leftGloveID": [1],
                                            "rightGloveID": 9, "trackerOffsets": 7}]}})",
         [](const HubraLiteSettings& s) {
             // The bare 5 is not an object and is dropped without costing the user after it. In
             // that user the number 3 becomes the name "3", "a" and [1] read as 0, and the
             // unusable trackerOffsets leave the two hand offsets in place.
             ASSERT_EQ(s.GetUserSettingsPtr()->m_Users.size(), 1u);
             const User& user = *s.GetUserSettingsPtr()->m_Users[0];
             EXPECT_EQ(user.GetUserID(), 4u);
             EXPECT_EQ(user.GetUserName(), "3");
             EXPECT_EQ(user.GetDongleID(), 0u);
             EXPECT_EQ(user.GetLeftGloveID(), 0u);
             EXPECT_EQ(user.GetRightGloveID(), 9u);
             EXPECT_EQ(user.GetTrackerOffsetPtrs().size(), 2u);
         }},
        {R"({"userSettings": {"users": [{"ID": 3, "trackerOffsets": [
                 "left", {"trackerType": "left", "translation": "far", "rotation": {"x": "a"}},
                 {"trackerType": 2, "translation": {"x": 1, "y": [], "z": 3}, "rotation": 4}]}]}})",
         [](const HubraLiteSettings& s) {
             ASSERT_EQ(s.GetUserSettingsPtr()->m_Users.size(), 1u);
             const auto& offsets = s.GetUserSettingsPtr()->m_Users[0]->GetTrackerOffsetPtrs();
             // Two hand offsets plus one of type None. The bare "left" is dropped, the entry of
             // type 2 replaces the right-hand offset at index 1, and the entry whose type is text
             // matches neither hand and is added at the end.
             ASSERT_EQ(offsets.size(), 3u);
             EXPECT_EQ(offsets[0]->GetOffsetType(), TrackerOffsetType::LeftHand);
             EXPECT_EQ(offsets[1]->GetOffsetType(), TrackerOffsetType::RightHand);
             // One bad component spoils the whole vector: y is an array, so x = 1 and z = 3 are
             // dropped too and the translation is zero. A rotation of the wrong type becomes the
             // identity, with w = 1.
             EXPECT_EQ(offsets[1]->GetTranslation(), glm::vec3(0.0f));
             EXPECT_EQ(offsets[1]->GetRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
             // The offset with an unreadable type is kept with type None.
             EXPECT_EQ(offsets[2]->GetOffsetType(), TrackerOffsetType::None);
             EXPECT_EQ(offsets[2]->GetTranslation(), glm::vec3(0.0f));
             EXPECT_EQ(offsets[2]->GetRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
         }},
    };
    for (size_t index = 0; index < cases.size(); ++index)
    {
        SCOPED_TRACE(cases[index].text);
        const std::string directory = FreshDirectory("wrong-type-" + std::to_string(index));
        KalvoTest::LogCapture log;
        std::unique_ptr<HubraLiteSettings> settings;
        // The JSON library throws when a value cannot be converted, for example an object read as
        // a string. An exception that gets out of the load fails the test here, and the check
        // below then stops it before the empty pointer is used.
        EXPECT_NO_THROW(settings = LoadText(directory, cases[index].text));
        ASSERT_NE(settings, nullptr);
        cases[index].check(*settings);
        EXPECT_EQ(log.Count("", s_Error), 0u);
        // A file that parses is not moved aside.
        EXPECT_TRUE(fs::exists(directory + Settings::s_SettingsFileName));
    }
}

TEST(EngineSettingsFile, MissingMembersReadAsFalseZeroOrEmpty)
{
    // Absent sections, empty sections and null all read alike. A null section therefore gives an
    // empty logLevel, whereas a section that is a string gives "info".
    const std::vector<std::string> texts = {
        "{}",
        R"({"coordinatorSettings": {}, "estimationSystemSettings": {}, "telemetrySettings": {}, "userSettings": {}})",
        R"({"coordinatorSettings": null, "estimationSystemSettings": {"logLevel": null}})",
    };
    for (size_t index = 0; index < texts.size(); ++index)
    {
        SCOPED_TRACE(texts[index]);
        std::unique_ptr<HubraLiteSettings> settings =
            LoadText(FreshDirectory("missing-" + std::to_string(index)), texts[index]);
        EXPECT_EQ(settings->GetCoordinatorSettingsPtr()->m_LogLevel, "");
        const Settings::EstimationSystemSettings& estimation = *settings->GetEstimationSystemSettingsPtr();
        EXPECT_FALSE(estimation.m_IgnoreThumbIMU);
        EXPECT_FALSE(estimation.m_IgnoreFingerIMU);
        EXPECT_FALSE(estimation.m_PinchCompensation);
        EXPECT_FLOAT_EQ(estimation.m_CasingCompensation, 0.0f);
        EXPECT_EQ(estimation.m_LogLevel, "");
        EXPECT_FALSE(settings->GetTelemetrySettingsPtr()->m_EnableTelemetry);
        EXPECT_EQ(settings->GetTelemetrySettingsPtr()->m_EndpointHost, "");
        EXPECT_FALSE(settings->GetUserSettingsPtr()->m_AutoAssignment);
        EXPECT_TRUE(settings->GetUserSettingsPtr()->m_Users.empty());
    }

    // A user without members is an empty user with the two hand offsets.
    std::unique_ptr<HubraLiteSettings> settings =
        LoadText(FreshDirectory("missing-user"), R"({"userSettings": {"users": [{}]}})");
    ASSERT_EQ(settings->GetUserSettingsPtr()->m_Users.size(), 1u);
    const User& user = *settings->GetUserSettingsPtr()->m_Users[0];
    EXPECT_EQ(user.GetUserID(), 0u);
    EXPECT_EQ(user.GetUserName(), "");
    ASSERT_EQ(user.GetTrackerOffsetPtrs().size(), 2u);
    EXPECT_EQ(user.GetTrackerOffsetPtrs()[0]->GetOffsetType(), TrackerOffsetType::LeftHand);
    EXPECT_EQ(user.GetTrackerOffsetPtrs()[1]->GetOffsetType(), TrackerOffsetType::RightHand);
}

TEST(EngineSettingsFile, CustomDirectoryHoldsTheFileWithoutSubFolder)
{
    // Neither of the two nested levels exists, so the save has to create both.
    const std::string directory = FreshDirectory("custom") + "nested/deeper/";
    HubraLiteSettings settings;
    settings.GetCoordinatorSettingsPtr()->m_LogLevel = "custom";
    ASSERT_TRUE(HubraLiteSettings::SaveToFile(&settings, directory));
    EXPECT_TRUE(fs::is_regular_file(directory + "HubraLite.Settings.3.1.1.json"));
    // The vendor sub-folder belongs to the default location only; a directory given by the caller
    // is used as it is.
    EXPECT_FALSE(fs::exists(directory + "Kalvo"));
    EXPECT_EQ(std::unique_ptr<HubraLiteSettings>(HubraLiteSettings::LoadFromFile(directory))
                  ->GetCoordinatorSettingsPtr()
                  ->m_LogLevel,
              "custom");

    // The location form, with the home directory written as ~/.
    fs::remove_all(KalvoTest::HomeDir() + "/engine-home");
    SettingsLocation location;
    // The save must replace the tilde with the home directory, which the check on the next lines
    // reads from the test support.
    location.SetDirectory("~/engine-home/");
    ASSERT_TRUE(HubraLiteSettings::SaveToFile(&settings, location));
    EXPECT_TRUE(fs::is_regular_file(KalvoTest::HomeDir() + "/engine-home/HubraLite.Settings.3.1.1.json"));
    EXPECT_EQ(std::unique_ptr<HubraLiteSettings>(HubraLiteSettings::LoadFromFile(location))
                  ->GetCoordinatorSettingsPtr()
                  ->m_LogLevel,
              "custom");
}

TEST(EngineSettingsFile, FailedSaveIsLoggedAndKeepsThePreviousFile)
{
    const std::string directory = FreshDirectory("failed-save");
    const std::string path = directory + Settings::s_SettingsFileName;
    WriteText(path, R"({"coordinatorSettings": {"logLevel": "previous"}})");

    SettingsLocation location;
    location.SetDirectory(directory);
    // Stands in for the system's write: it stores no bytes and reports a full disk through errno.
    const SettingsFileWriter fullDisk([](int, const unsigned char*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    const HubraLiteSettings settings;
    KalvoTest::LogCapture log;
    EXPECT_FALSE(HubraLiteSettings::SaveToFile(&settings, location, fullDisk));
    EXPECT_EQ(log.Count("Failed to write settings to file", s_Error), 1u);
    // The failed save must leave the earlier file as it was, byte for byte.
    EXPECT_EQ(KalvoTest::ReadFile(path), R"({"coordinatorSettings": {"logLevel": "previous"}})");

    // Drops the line of the failed write, so the count below belongs to the save without a record.
    // That save must return false with one error instead of using the null pointer.
    log.Clear();
    EXPECT_FALSE(HubraLiteSettings::Save(nullptr, path));
    EXPECT_EQ(log.Count("", s_Error), 1u);
}

TEST(EngineSettingsFile, UnwritableDirectoryIsLogged)
{
    const std::string directory = FreshDirectory("blocked");
    // A regular file where a folder is needed blocks the save for every user, root included, which
    // a permission bit would not do.
    WriteText(directory + "file", "x");
    const HubraLiteSettings settings;
    KalvoTest::LogCapture log;
    EXPECT_FALSE(HubraLiteSettings::SaveToFile(&settings, directory + "file/sub/"));
    EXPECT_EQ(log.Count("Could not create settings directory", s_Error), 1u);
}
} // namespace

namespace
{
// A record says a failed save of its file once per reason, naming the file
// and the system's reason; a save that works makes the next failure worth a
// line again.
TEST(EngineSettingsFile, AFailedSaveIsSaidOncePerFileAndReason)
{
    const std::string directory = FreshDirectory("said-once");
    const std::string path = directory + Settings::s_SettingsFileName;
    // Builds a new writer at each call, so whatever remembers the reasons already logged cannot be
    // the writer. The inner function copies the error number because the writer is used after this
    // call has returned.
    const auto failingWith = [](int error) {
        return SettingsFileWriter([error](int, const unsigned char*, std::size_t) -> ssize_t {
            errno = error;
            return -1;
        });
    };
    const HubraLiteSettings settings;
    KalvoTest::LogCapture log;
    // Three failures for one reason must leave a single line.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_FALSE(HubraLiteSettings::Save(&settings, path, failingWith(ENOSPC)));
    }
    EXPECT_EQ(log.Count("Save - Failed to write settings to file " + path + ": write: " + std::strerror(ENOSPC),
                        s_Error),
              1u);
    // Counting all errors as well shows that the repeats were not logged in other words.
    EXPECT_EQ(log.Count("", s_Error), 1u);

    // Another reason earns its own line, so EIO is counted once. The save that works then clears
    // the memory, and the same EIO failure is logged again, which brings the count to two.
    EXPECT_FALSE(HubraLiteSettings::Save(&settings, path, failingWith(EIO)));
    EXPECT_EQ(log.Count(std::strerror(EIO), s_Error), 1u);
    EXPECT_TRUE(HubraLiteSettings::Save(&settings, path));
    EXPECT_FALSE(HubraLiteSettings::Save(&settings, path, failingWith(EIO)));
    EXPECT_EQ(log.Count(std::strerror(EIO), s_Error), 2u);

    // A file standing where the directory belongs is named with the file.
    WriteText(directory + "blocker", "x");
    log.Clear();
    EXPECT_FALSE(HubraLiteSettings::SaveToFile(&settings, directory + "blocker/"));
    // The message gives the blocked directory without its trailing slash, then the full path of
    // the file it was needed for, then the system's reason.
    EXPECT_EQ(log.Count("Could not create settings directory " + directory + "blocker for " + directory +
                            "blocker/" + Settings::s_SettingsFileName + ": " + std::strerror(ENOTDIR),
                        s_Error),
              1u);
}

// The first start: no engine settings file yet is said at info level with
// its path, and is no error.
TEST(EngineSettingsFile, AFileThatDoesNotExistYetIsSaidAtInfoLevel)
{
    const std::string directory = FreshDirectory("first-start");
    KalvoTest::LogCapture log;
    std::unique_ptr<HubraLiteSettings> settings(HubraLiteSettings::LoadFromFile(directory));
    ASSERT_NE(settings, nullptr);
    // Level 1 is info. The count of one also shows that the load says this once and not at each
    // step.
    EXPECT_EQ(log.Count("Settings file " + directory + Settings::s_SettingsFileName + " does not exist yet", 1), 1u);
    EXPECT_EQ(log.Count("", s_Error), 0u);
    // No warning either: a first start is an ordinary event.
    EXPECT_EQ(log.Count("", 2), 0u);
}
} // namespace
} // namespace HubraLiteSettingsTests
