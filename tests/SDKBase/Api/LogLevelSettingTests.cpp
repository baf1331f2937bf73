// The engine settings' "logLevel", as an application meets it: written in the
// settings file of the configuration directory, taken at the connect, and
// seen on the console and in the log file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "HubraSdk.h"
#include "SDKBase/Log.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/support/StdoutCapture.h"
#include "tests/support/TestSupport.h"

namespace LogLevelSettingTests
{
namespace
{
namespace fs = std::filesystem;
using KalvoTest::StdoutCapture;

struct Case
{
    const char* name;
    // The settings file's "logLevel"; null writes no settings file at all.
    const char* logLevel;
    // Which of the lines written after the connect reach the console and the
    // file: debug, info, warning, error.
    std::vector<bool> shown;
    // Whether the engine warns about the value, naming the key.
    bool warns;
};

const std::vector<Case> s_Cases{
    {"debug", "debug", {true, true, true, true}, false},
    {"info", "info", {false, true, true, true}, false},
    {"warning", "warning", {false, false, true, true}, false},
    {"warn", "warn", {false, false, true, true}, false},
    {"error", "error", {false, false, false, true}, false},
    {"no settings file", nullptr, {false, true, true, true}, false},
    // What a file without the key reads as: the default, with no warning.
    {"empty value", "", {false, true, true, true}, false},
    {"unknown value", "verbose", {false, true, true, true}, true},
};

const char* const s_Lines[] = {"a debug line", "an info line", "a warning line", "an error line"};

// In the process at hand: writes the settings file, names the log directory,
// connects, writes one line of each level and disconnects; then checks the
// console and the file. Any failed check fails the test in the child.
void RunCase(const Case& row)
{
    if (row.logLevel != nullptr)
    {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_NE(config, nullptr);
        const fs::path directory = fs::path(config) / "Kalvo" / "Hubra 3";
        fs::create_directories(directory);
        std::ofstream(directory / "HubraLite.Settings.3.1.1.json")
            << R"({"coordinatorSettings": {"logLevel": ")" << row.logLevel
            << R"("}, "telemetrySettings": {"enableTelemetry": false}, "userSettings": {"autoAssignment": true}})";
    }
    ASSERT_EQ(HubraSdk_InitializeIntegrated(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_SetLogLocation("./levels/"), SdkResult_Success);
    ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(), SdkResult_Success);
    // Checked once the console is back, so that a failure shows.
    SdkResult connected = SdkResult_Error;
    SdkResult disconnected = SdkResult_Error;
    std::string console;
    {
        StdoutCapture capture;
        connected = HubraSdk_ConnectGRPC();
        KalvoSDK::Log::Debug("LevelCheck", s_Lines[0]);
        KalvoSDK::Log::Info("LevelCheck", s_Lines[1]);
        KalvoSDK::Log::Warn("LevelCheck", s_Lines[2]);
        KalvoSDK::Log::Error("LevelCheck", s_Lines[3]);
        disconnected = HubraSdk_Disconnect();
        console = capture.Text();
    }
    ASSERT_EQ(connected, SdkResult_Success) << console;
    EXPECT_EQ(disconnected, SdkResult_Success) << console;
    EXPECT_EQ(HubraSdk_ShutDown(), SdkResult_Success);
    spdlog::default_logger()->flush();
    const std::string file = KalvoTest::ReadFile("levels/KalvoSDK.log");

    for (size_t level = 0; level < 4; ++level)
    {
        SCOPED_TRACE(s_Lines[level]);
        EXPECT_EQ(console.find(s_Lines[level]) != std::string::npos, row.shown[level]) << console;
        EXPECT_EQ(file.find(s_Lines[level]) != std::string::npos, row.shown[level]) << file;
    }
    const std::string warning = "coordinatorSettings.logLevel \"" + std::string(row.logLevel != nullptr ? row.logLevel : "") + "\"";
    EXPECT_EQ(file.find("] [warning] " + warning) != std::string::npos, row.warns) << file;
    EXPECT_EQ(console.find(warning) != std::string::npos, row.warns) << console;
}
} // namespace

// Each case needs a process of its own: the file log is set up once per
// process.
TEST(LogLevelSetting, TheSettingsFilesLogLevelSetsTheConsoleAndTheLogFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& row : s_Cases)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                RunCase(row);
                std::exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
} // namespace LogLevelSettingTests
