// Hand-edited settings files as an application meets them through the exported
// functions: a value the engine cannot read is said in one warning naming the
// file, the key and the default used, and the file as it was is kept beside
// the one the engine writes back.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "HubraSdk.h"
#include "HubraSdkDevices.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace SettingsValuesThroughCApiTests
{
namespace
{
namespace fs = std::filesystem;
using KalvoApiTest::InitializedApiTest;
using KalvoTest::LogCapture;
using SettingsTest::Bytes;
using namespace SettingsTest::Files;

const std::string s_UnreadSuffix = ".unread-";

Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value)) << text;
    return value;
}

std::string Styled(const Json::Value& value)
{
    return Json::StyledWriter().write(value);
}

// An engine settings document in which every value is readable and differs
// from its default, without telemetry reports.
Json::Value EngineDocument()
{
    return ParseJson(R"({
        "coordinatorSettings": {"logLevel": "info"},
        "estimationSystemSettings": {"ignoreThumbIMU": true, "ignoreFingerIMU": true, "pinchCompensation": false,
                                     "casingCompensation": 0.5, "logLevel": "debug"},
        "telemetrySettings": {"enableTelemetry": false, "endpointHost": ""},
        "userSettings": {"autoAssignment": true}})");
}

// The names of the kept copies of the file in the directory.
std::vector<std::string> KeptCopies(const std::string& directory, const std::string& file)
{
    std::vector<std::string> kept;
    for (const std::string& name : SettingsTest::ListDirectory(directory))
    {
        if (name.rfind(file + ".", 0) == 0)
        {
            kept.push_back(name);
        }
    }
    return kept;
}

// The lines that contain every fragment.
std::vector<std::string> LinesWithAll(const LogCapture& log, const std::vector<std::string>& fragments,
                                      int severity = -1)
{
    std::vector<std::string> found;
    for (const auto& line : log.Lines())
    {
        bool all = severity < 0 || line.severity == severity;
        for (const std::string& fragment : fragments)
        {
            all = all && line.text.find(fragment) != std::string::npos;
        }
        if (all)
        {
            found.push_back(line.text);
        }
    }
    return found;
}

std::string AllLines(const LogCapture& log)
{
    std::string text;
    for (const auto& line : log.Lines())
    {
        text += line.text + "\n";
    }
    return text;
}

class SettingsValuesThroughCApi : public InitializedApiTest
{
protected:
    // Connects the engine with its settings in the directory and disconnects
    // it again.
    static void ConnectAndDisconnect(const std::string& directory)
    {
        ASSERT_EQ(HubraSdk_SetSettingsLocation(directory.c_str()), SdkResult_Success);
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    }

    // Writes the engine document, connects and disconnects; then checks the
    // one warning (with every fragment) and that the file kept aside is the
    // document as written, and returns the document written back.
    static Json::Value RunEngineFile(const std::string& name, const Json::Value& document,
                                     const std::vector<std::string>& warning, LogCapture& log)
    {
        const std::string directory = SettingsTest::FreshDirectory(name);
        const std::string path = directory + s_EngineFile;
        const std::string text = Styled(document);
        SettingsTest::WriteBytes(path, Bytes(text.begin(), text.end()));

        ConnectAndDisconnect(directory);

        std::vector<std::string> fragments = warning;
        fragments.push_back("in " + path + " ");
        EXPECT_EQ(LinesWithAll(log, fragments, s_Warning).size(), 1u) << AllLines(log);
        const std::vector<std::string> kept = KeptCopies(directory, s_EngineFile);
        EXPECT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
        if (kept.size() == 1)
        {
            EXPECT_EQ(kept[0].rfind(s_EngineFile + s_UnreadSuffix, 0), 0u) << kept[0];
            EXPECT_EQ(KalvoTest::ReadFile(directory + kept[0]), text);
            EXPECT_EQ(LinesWithAll(log, {path, directory + kept[0]}).size(), 1u) << AllLines(log);
        }
        return ParseJson(KalvoTest::ReadFile(path));
    }
};

struct WrongKindCase
{
    const char* section;
    const char* key;
    // The value written, as JSON text.
    const char* value;
    // The default the engine takes instead, as JSON text and as the warning
    // names it.
    const char* defaultValue;
    const char* defaultText;
};

// Every value of a kind its key cannot take: one warning naming the file, the
// key and the default used; the default written back, every other value kept;
// the file as it was kept aside.
TEST_F(SettingsValuesThroughCApi, EngineValuesOfTheWrongKindAreSaidAndTheFileIsKeptAside)
{
    const std::vector<WrongKindCase> cases = {
        {"estimationSystemSettings", "ignoreThumbIMU", R"("yes")", "false", "false"},
        {"estimationSystemSettings", "ignoreFingerIMU", "[true]", "false", "false"},
        {"estimationSystemSettings", "pinchCompensation", "{}", "true", "true"},
        {"estimationSystemSettings", "casingCompensation", R"("half")", "1.0", "1"},
        {"estimationSystemSettings", "casingCompensation", "1e300", "1.0", "1"},
        {"estimationSystemSettings", "logLevel", "[1]", R"("info")", R"("info")"},
        {"telemetrySettings", "enableTelemetry", R"("no")", "true", "true"},
        {"telemetrySettings", "endpointHost", "{}", R"("127.0.0.1")", R"("127.0.0.1")"},
        {"userSettings", "autoAssignment", R"("false")", "true", "true"},
        {"coordinatorSettings", "logLevel", "null", R"("info")", R"("info")"},
        {"coordinatorSettings", "logLevel", R"(["debug"])", R"("info")", R"("info")"},
        {"coordinatorSettings", "logLevel", R"({"level": "debug"})", R"("info")", R"("info")"},
    };
    for (size_t index = 0; index < cases.size(); ++index)
    {
        const WrongKindCase& row = cases[index];
        const std::string key = std::string(row.section) + "." + row.key;
        SCOPED_TRACE(key + " = " + row.value);
        Json::Value document = EngineDocument();
        document[row.section][row.key] = ParseJson(row.value);

        LogCapture log;
        const Json::Value written =
            RunEngineFile("wrong-kind-" + std::to_string(index), document,
                          {"Setting \"" + key + "\"", std::string("the default ") + row.defaultText + " is used"}, log);

        Json::Value expected = EngineDocument();
        expected[row.section][row.key] = ParseJson(row.defaultValue);
        for (const char* section : {"coordinatorSettings", "estimationSystemSettings", "userSettings"})
        {
            EXPECT_EQ(written[section], expected[section]) << Styled(written);
        }
        for (const char* telemetryKey : {"enableTelemetry", "endpointHost"})
        {
            EXPECT_EQ(written["telemetrySettings"][telemetryKey], expected["telemetrySettings"][telemetryKey])
                << Styled(written);
        }
    }
}

// The log level's warning is the only line about it: the value the engine
// took instead is a known level.
TEST_F(SettingsValuesThroughCApi, ALogLevelThatIsNoTextIsSaidOnce)
{
    const std::vector<std::string> values = {"null", "[]", "{}"};
    for (size_t index = 0; index < values.size(); ++index)
    {
        SCOPED_TRACE(values[index]);
        Json::Value document = EngineDocument();
        document["coordinatorSettings"]["logLevel"] = ParseJson(values[index]);
        const std::string directory = SettingsTest::FreshDirectory("log-level-" + std::to_string(index));
        const std::string text = Styled(document);
        SettingsTest::WriteBytes(directory + s_EngineFile, Bytes(text.begin(), text.end()));
        LogCapture log;
        ConnectAndDisconnect(directory);
        EXPECT_EQ(LinesWithAll(log, {"coordinatorSettings.logLevel"}).size(), 1u) << AllLines(log);
        EXPECT_EQ(LinesWithAll(log, {"coordinatorSettings.logLevel"}, s_Warning).size(), 1u) << AllLines(log);
    }
}

// A stored user whose id is of the wrong kind: the warning says what the id
// is, and the user (with its name and offsets) stays in the file kept aside.
TEST_F(SettingsValuesThroughCApi, AStoredUserWithAnIdOfTheWrongKindIsSaidAndKeptAside)
{
    struct IdCase
    {
        const char* id;
        const char* found;
    };
    const std::vector<IdCase> cases = {
        {"null", "is null"},
        {"-1", "is -1"},
        {"4294967296", "is 4294967296"},
        {R"("x")", "is a text"},
        {"2.5", "is 2.5"},
    };
    for (size_t index = 0; index < cases.size(); ++index)
    {
        SCOPED_TRACE(cases[index].id);
        Json::Value document = EngineDocument();
        document["userSettings"] = ParseJson(std::string(R"({"autoAssignment": false, "users": [
            {"ID": )") + cases[index].id + R"(, "name": "Broken", "dongleID": 5, "leftGloveID": 6, "rightGloveID": 0,
             "trackerOffsets": [{"trackerType": 1, "translation": {"x": 1, "y": 2, "z": 3},
                                 "rotation": {"x": 0, "y": 0, "z": 0, "w": 1}}]},
            {"ID": 7, "name": "Kept", "dongleID": 0, "leftGloveID": 0, "rightGloveID": 0}]})");

        LogCapture log;
        const Json::Value written = RunEngineFile(
            "user-id-" + std::to_string(index), document,
            {"Setting \"userSettings.users[0].ID\"", cases[index].found, "the stored user \"Broken\" is ignored"}, log);
        EXPECT_EQ(log.Count("its id is 0"), 0u) << AllLines(log);
        ASSERT_EQ(written["userSettings"]["users"].size(), 1u) << Styled(written);
        EXPECT_EQ(written["userSettings"]["users"][0]["ID"], 7);
        EXPECT_EQ(written["userSettings"]["users"][0]["name"], "Kept");
    }
}

// Stored users beyond the 16 the engine keeps are said in one line with their
// count, and not carried on; they are only counted, so a value of theirs the
// engine could not read is not said (the kept file still holds it).
TEST_F(SettingsValuesThroughCApi, StoredUsersBeyondTheLimitAreSaidInOneLine)
{
    Json::Value document = EngineDocument();
    document["userSettings"]["autoAssignment"] = false;
    Json::Value& users = document["userSettings"]["users"];
    for (unsigned int id = 1; id <= 5000; ++id)
    {
        Json::Value user;
        user["ID"] = id;
        user["name"] = "User " + std::to_string(id);
        users.append(user);
    }
    users[4999]["dongleID"] = "a text";
    const std::string directory = SettingsTest::FreshDirectory("many-users");
    const std::string text = Styled(document);
    SettingsTest::WriteBytes(directory + s_EngineFile, Bytes(text.begin(), text.end()));

    LogCapture log;
    ConnectAndDisconnect(directory);
    EXPECT_EQ(log.Count("is ignored: at most 16 users are kept"), 0u);
    const std::vector<std::string> lines = LinesWithAll(log, {"4984 stored users", "at most 16 users are kept"});
    EXPECT_EQ(lines.size(), 1u) << AllLines(log).substr(0, 4000);
    EXPECT_EQ(log.Count("users[4999]"), 0u) << AllLines(log).substr(0, 4000);
    // The stop writes back the 16 users the engine keeps, having kept the
    // file with all of them as it was.
    const std::vector<std::string> kept = KeptCopies(directory, s_EngineFile);
    ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
    EXPECT_EQ(kept[0].rfind(s_EngineFile + s_UnreadSuffix, 0), 0u) << kept[0];
    EXPECT_EQ(KalvoTest::ReadFile(directory + kept[0]), text);
    EXPECT_EQ(ParseJson(KalvoTest::ReadFile(directory + s_EngineFile))["userSettings"]["users"].size(), 16u);
}

// The device settings files of the engine and of the device component: an
// autoPair of the wrong kind is said, the other values are read and written
// back, and the file as it was is kept aside.
TEST_F(SettingsValuesThroughCApi, DeviceFilesSayAnAutoPairOfTheWrongKindAndKeepTheFileAside)
{
    for (const bool component : {false, true})
    {
        const std::vector<std::string> values = {R"("yes")", "[true]", "{}"};
        for (size_t index = 0; index < values.size(); ++index)
        {
            const std::string& value = values[index];
            SCOPED_TRACE(std::string(component ? "component" : "engine") + ": autoPair " + value);
            const std::string directory =
                component ? KalvoTest::ConfigDir() + "/Kalvo/Hubra 3/"
                          : SettingsTest::FreshDirectory("devices-" + std::to_string(index));
            const std::string file = component ? s_ComponentDevicesFile : s_EngineDevicesFile;
            const std::string path = directory + file;
            fs::create_directories(directory);
            for (const std::string& kept : KeptCopies(directory, file))
            {
                fs::remove(directory + kept);
            }
            const Bytes original = SettingsTest::SettingsFile(
                s_DeviceMagic, 3, 1, 1,
                R"({"autoPair": )" + value +
                    R"(, "makerVendorID": 4660, "firmwareUploadTimeLimitSeconds": 120})");
            SettingsTest::WriteBytes(path, original);
            if (!component)
            {
                const std::string text = Styled(EngineDocument());
                SettingsTest::WriteBytes(directory + s_EngineFile, Bytes(text.begin(), text.end()));
            }

            LogCapture log;
            if (component)
            {
                ASSERT_EQ(Devices_Initialize(), SdkResult_Success);
                ASSERT_EQ(Devices_ShutDown(), SdkResult_Success);
            }
            else
            {
                ConnectAndDisconnect(directory);
            }

            EXPECT_EQ(LinesWithAll(log, {"Setting \"autoPair\" in " + path + " ", "the default false is used"},
                                   s_Warning)
                          .size(),
                      1u)
                << AllLines(log);
            const std::vector<std::string> kept = KeptCopies(directory, file);
            ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept) << AllLines(log);
            EXPECT_EQ(kept[0].rfind(file + s_UnreadSuffix, 0), 0u) << kept[0];
            EXPECT_EQ(SettingsTest::ReadBytes(directory + kept[0]), original);

            const Bytes written = SettingsTest::ReadBytes(path);
            const size_t body = s_DeviceMagic.size() + 4;
            ASSERT_GT(written.size(), body);
            const Json::Value document = ParseJson(std::string(written.begin() + body, written.end()));
            EXPECT_EQ(document["autoPair"], false);
            EXPECT_EQ(document["makerVendorID"], 4660);
            EXPECT_EQ(document["firmwareUploadTimeLimitSeconds"], 120.0);
        }
    }
}

// Restores XDG_CONFIG_HOME when the test ends.
class ConfigHomeGuard
{
public:
    ConfigHomeGuard()
    {
        if (const char* value = std::getenv("XDG_CONFIG_HOME"))
        {
            m_Saved = value;
        }
    }
    ~ConfigHomeGuard()
    {
        if (m_Saved)
        {
            setenv("XDG_CONFIG_HOME", m_Saved->c_str(), 1);
        }
        else
        {
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    ConfigHomeGuard(const ConfigHomeGuard&) = delete;
    ConfigHomeGuard& operator=(const ConfigHomeGuard&) = delete;

private:
    std::optional<std::string> m_Saved;
};

// A relative XDG_CONFIG_HOME is ignored, as the convention says: the settings
// lie under $HOME/.config, never below the working directory, and one line
// says so.
TEST_F(SettingsValuesThroughCApi, ARelativeConfigHomeIsIgnoredWithOneLine)
{
    ConfigHomeGuard guard;
    // A value of its own each time, so that a repeated run meets it afresh.
    static int s_Run = 0;
    const std::string relative = "relative-config-" + std::to_string(::getpid()) + "-" + std::to_string(++s_Run);
    setenv("XDG_CONFIG_HOME", relative.c_str(), 1);
    const std::string directory = KalvoTest::HomeDir() + "/.config/Kalvo/Hubra 3/";
    fs::create_directories(directory);
    const std::string text = Styled(EngineDocument());
    SettingsTest::WriteBytes(directory + s_EngineFile, Bytes(text.begin(), text.end()));
    fs::remove(directory + s_EngineDevicesFile);

    LogCapture log;
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);

    EXPECT_FALSE(fs::exists(relative));
    EXPECT_TRUE(fs::is_regular_file(directory + s_EngineDevicesFile));
    // The file there was read, and written back there.
    const Json::Value written = ParseJson(KalvoTest::ReadFile(directory + s_EngineFile));
    EXPECT_EQ(written["estimationSystemSettings"], EngineDocument()["estimationSystemSettings"]);
    EXPECT_EQ(LinesWithAll(log, {"XDG_CONFIG_HOME", "\"" + relative + "\""}, s_Warning).size(), 1u) << AllLines(log);
}
} // namespace
} // namespace SettingsValuesThroughCApiTests
