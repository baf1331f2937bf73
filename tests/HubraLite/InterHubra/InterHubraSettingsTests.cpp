/*
 * Checks how the settings are read from a JSON file in the default settings directory. Most tests
 * write that file, load it and compare the result field by field with an expected object that
 * starts from the defaults, while a log capture counts the lines the load produced. The tests
 * share one path on disk and do not delete the file afterwards. The test for a missing file
 * therefore has to stay ahead of the first one that writes.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::InterHubra::InterHubraSettings;
namespace fs = std::filesystem;

// Severities as the log capture numbers them, used both to filter counts and to compare with a
// captured line.
constexpr int s_Warn = 2;
constexpr int s_Error = 3;

// Asks for the default location at each call, so the tests write to and look in the same place the
// loader reads from.
std::string SettingsPath()
{
    return HubraLite::Definitions::Settings::SettingsLocation::Default().GetFilePath(InterHubraSettings::s_FileName);
}

// The directory may not exist yet, so it is created first. Truncating drops the rest of a longer
// earlier file, and binary mode keeps the bytes exact for the test that compares them. The
// temporary stream closes at the end of the statement, so the text is on disk before a load.
void WriteSettings(const std::string& text)
{
    const std::string path = SettingsPath();
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Lists the files beside the settings file whose names begin with its name and ".corrupt-", which
// is how a copy set aside would show up.
std::vector<std::string> KeptCopies()
{
    std::vector<std::string> kept;
    const fs::path path(SettingsPath());
    // Iterating over a directory that does not exist throws, so a missing one counts as no copies.
    if (!fs::exists(path.parent_path()))
    {
        return kept;
    }
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
    {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (entry.path().filename().string().rfind(path.filename().string() + ".corrupt-", 0) == 0)
        {
            kept.push_back(entry.path().string());
        }
    }
    return kept;
}

// Compares one field at a time so that a failure names the setting. A new setting has to be added
// here too, or the tests below will not notice a wrong value in it.
void ExpectSettings(const InterHubraSettings& actual, const InterHubraSettings& expected)
{
    const auto& transport = actual.peerOptions.transport;
    const auto& wanted = expected.peerOptions.transport;
    EXPECT_EQ(transport.port, wanted.port);
    EXPECT_EQ(transport.bindAddress, wanted.bindAddress);
    EXPECT_EQ(transport.password, wanted.password);
    EXPECT_EQ(transport.discoveryTarget, wanted.discoveryTarget);
    EXPECT_EQ(transport.discoveryPort, wanted.discoveryPort);
    EXPECT_EQ(actual.autoFindNetDevices, expected.autoFindNetDevices);
    EXPECT_EQ(actual.autoConnectNetDevices, expected.autoConnectNetDevices);
    EXPECT_EQ(actual.peerOptions.maxCallsPerSecondPerClient, expected.peerOptions.maxCallsPerSecondPerClient);
    EXPECT_EQ(actual.peerOptions.netDeviceRecordingLimitBytes, expected.peerOptions.netDeviceRecordingLimitBytes);
    EXPECT_EQ(actual.peerOptions.clientRecordingLimitBytes, expected.peerOptions.clientRecordingLimitBytes);
    EXPECT_DOUBLE_EQ(actual.peerOptions.pairingTimeLimitSeconds, expected.peerOptions.pairingTimeLimitSeconds);
    EXPECT_DOUBLE_EQ(actual.peerOptions.calibrationTimeLimitSeconds,
                     expected.peerOptions.calibrationTimeLimitSeconds);
    EXPECT_DOUBLE_EQ(actual.peerOptions.firmwareUpdateTimeLimitSeconds,
                     expected.peerOptions.firmwareUpdateTimeLimitSeconds);
}

// Loads over untouched peer options, so whatever the file does not set should equal a
// default-constructed object.
InterHubraSettings Load()
{
    return InterHubraSettings::LoadFromDefaultDirectory(HubraLite::InterHubra::InterHubraPeerOptions());
}

TEST(InterHubraSettingsTest, TheDefaultsAreTheSharedPortPasswordAndBroadcastWithBothFlagsOff)
{
    const InterHubraSettings defaults;
    const auto& transport = defaults.peerOptions.transport;
    EXPECT_EQ(transport.port, 26985);
    EXPECT_EQ(transport.bindAddress, "");
    EXPECT_EQ(transport.password, "QuillFernWabbit");
    EXPECT_EQ(transport.discoveryTarget, "255.255.255.255");
    // Discovery uses the same port as the connection by default, but it is a setting of its own:
    // the next tests change one without the other.
    EXPECT_EQ(transport.discoveryPort, 26985);
    EXPECT_FALSE(defaults.autoFindNetDevices);
    EXPECT_FALSE(defaults.autoConnectNetDevices);
    EXPECT_EQ(defaults.peerOptions.maxCallsPerSecondPerClient, 1000u);
    EXPECT_EQ(defaults.peerOptions.netDeviceRecordingLimitBytes, size_t{1024} * 1024 * 1024);
    EXPECT_EQ(defaults.peerOptions.clientRecordingLimitBytes, size_t{1024} * 1024 * 1024);
    // Each kind of request has its time limit; a firmware update the longest.
    using HubraLite::InterHubra::RequestKind;
    EXPECT_DOUBLE_EQ(defaults.peerOptions.RequestTimeLimitSeconds(RequestKind::Pairing), 300.0);
    EXPECT_DOUBLE_EQ(defaults.peerOptions.RequestTimeLimitSeconds(RequestKind::Calibration), 900.0);
    EXPECT_DOUBLE_EQ(defaults.peerOptions.RequestTimeLimitSeconds(RequestKind::FirmwareUpdate), 3600.0);
    EXPECT_DOUBLE_EQ(defaults.peerOptions.RequestTimeLimitSeconds(RequestKind::Recording), 120.0);
}

TEST(InterHubraSettingsTest, AMissingFileGivesTheDefaultsWithoutALine)
{
    KalvoTest::LogCapture log;
    ExpectSettings(Load(), InterHubraSettings());
    // A missing file is a normal start, not a fault, so not even an information line is expected.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(fs::exists(SettingsPath())) << "the file is the application's: it is only read";
}

TEST(InterHubraSettingsTest, EveryKeyIsReadAndThePasswordIsNeverLogged)
{
    // Several values sit on the edge of what is accepted: 1048576 MiB, 1 second and 86400 seconds
    // are read here, while 1048577, 0.5 and 86401 are refused in the test of bad values. The whole
    // number 1 also shows that a time limit need not be written with a fraction.
    WriteSettings(R"({
        "netDevicePort": 27001,
        "bindAddress": "127.0.0.1",
        "password": "Shared-Secret-42",
        "discoveryAddress": "192.168.7.255",
        "discoveryPort": 27002,
        "autoFindNetDevices": true,
        "autoConnectNetDevices": true,
        "maxCallsPerSecondPerClient": 250,
        "netDeviceRecordingLimitMiB": 3,
        "clientRecordingLimitMiB": 1048576,
        "pairingRequestTimeLimitSeconds": 45.5,
        "calibrationRequestTimeLimitSeconds": 1,
        "firmwareUpdateRequestTimeLimitSeconds": 86400
    })");
    KalvoTest::LogCapture log;
    InterHubraSettings expected;
    auto& transport = expected.peerOptions.transport;
    transport.port = 27001;
    transport.bindAddress = "127.0.0.1";
    transport.password = "Shared-Secret-42";
    transport.discoveryTarget = "192.168.7.255";
    transport.discoveryPort = 27002;
    expected.autoFindNetDevices = true;
    expected.autoConnectNetDevices = true;
    expected.peerOptions.maxCallsPerSecondPerClient = 250;
    expected.peerOptions.netDeviceRecordingLimitBytes = size_t{3} * 1024 * 1024;
    // The product is 2^40 bytes, which a 32-bit int cannot hold, so the multiplication has to
    // start from size_t.
    expected.peerOptions.clientRecordingLimitBytes = size_t{1048576} * 1024 * 1024;
    expected.peerOptions.pairingTimeLimitSeconds = 45.5;
    expected.peerOptions.calibrationTimeLimitSeconds = 1.0;
    expected.peerOptions.firmwareUpdateTimeLimitSeconds = 86400.0;
    ExpectSettings(Load(), expected);
    EXPECT_EQ(log.Count("Shared-Secret-42"), 0u);
    EXPECT_EQ(log.Count("Setting"), 0u);
}

// One key with a value that is out of range or of the wrong kind: the key
// keeps its default, the others are read, and one warning names the key.
struct BadValue
{
    std::string key;
    // Raw JSON text, pasted into the file as it stands: a string carries its own quotes, so 17 is
    // a number and "\"26990\"" is a string.
    std::string value;
};

TEST(InterHubraSettingsTest, AValueOutOfRangeOrUnreadableKeepsItsDefaultWithOneLine)
{
    // The cases cover numbers just outside a range (port 0 and 65536), values of another JSON kind
    // (a quoted number, null, 1 for a flag), fractions where a whole number is needed, and text
    // that is empty, too long or no address.
    const std::vector<BadValue> cases = {
        {"netDevicePort", "0"},
        {"netDevicePort", "65536"},
        {"netDevicePort", "-3"},
        {"netDevicePort", "\"26990\""},
        {"netDevicePort", "27000.5"},
        {"bindAddress", "\"not-an-address\""},
        {"bindAddress", "17"},
        {"password", "\"\""},
        {"password", "\"" + std::string(256, 'p') + "\""},
        {"password", "null"},
        {"discoveryAddress", "\"\""},
        {"discoveryAddress", "\"255.255.255.256\""},
        {"discoveryPort", "70000"},
        {"autoFindNetDevices", "\"yes\""},
        {"autoConnectNetDevices", "1"},
        {"maxCallsPerSecondPerClient", "0"},
        {"maxCallsPerSecondPerClient", "1000001"},
        {"maxCallsPerSecondPerClient", "-5"},
        {"maxCallsPerSecondPerClient", "12.5"},
        {"maxCallsPerSecondPerClient", "\"500\""},
        {"netDeviceRecordingLimitMiB", "0"},
        {"netDeviceRecordingLimitMiB", "1048577"},
        {"netDeviceRecordingLimitMiB", "2.5"},
        {"clientRecordingLimitMiB", "-1"},
        {"clientRecordingLimitMiB", "\"64\""},
        {"pairingRequestTimeLimitSeconds", "0.5"},
        {"pairingRequestTimeLimitSeconds", "-30"},
        {"calibrationRequestTimeLimitSeconds", "86401"},
        {"calibrationRequestTimeLimitSeconds", "\"600\""},
        {"firmwareUpdateRequestTimeLimitSeconds", "0"},
        {"firmwareUpdateRequestTimeLimitSeconds", "1e12"},
    };
    for (const BadValue& entry : cases)
    {
        // The value is cut to 20 characters so that the password of 256 letters does not flood the
        // trace.
        SCOPED_TRACE(entry.key + " = " + entry.value.substr(0, 20));
        // The second, valid key must differ from the one under test, or the file would hold the
        // same key twice. For netDevicePort the file reads {"netDevicePort": 0, "discoveryPort":
        // 27100}.
        const std::string other = entry.key == "netDevicePort" ? "discoveryPort" : "netDevicePort";
        WriteSettings("{\"" + entry.key + "\": " + entry.value + ", \"" + other + "\": 27100}");
        // Created anew for each case, so the single line expected below belongs to this load.
        KalvoTest::LogCapture log;
        const InterHubraSettings settings = Load();
        InterHubraSettings expected;
        if (other == "discoveryPort")
        {
            expected.peerOptions.transport.discoveryPort = 27100;
        }
        else
        {
            expected.peerOptions.transport.port = 27100;
        }
        ExpectSettings(settings, expected);
        // Has to be an ASSERT: the checks after it index the first line, which would not exist if
        // nothing was logged.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].severity, s_Warn);
        // The quotes are part of the search, so a longer key that merely contains this one does
        // not match.
        EXPECT_NE(log.Lines()[0].text.find("\"" + entry.key + "\""), std::string::npos);
        // The same line as every settings file's: the file and the default too.
        EXPECT_NE(log.Lines()[0].text.find(" in " + SettingsPath() + " is "), std::string::npos)
            << log.Lines()[0].text;
        EXPECT_NE(log.Lines()[0].text.find("; the default "), std::string::npos) << log.Lines()[0].text;
        EXPECT_EQ(log.Count("ppppp"), 0u) << "a password's value is never logged";
        EXPECT_TRUE(KeptCopies().empty()) << "a readable file stays where it is";
    }
}

// The library never writes this file: a damaged one stays as the user left
// it, said in one error line at each start, and the defaults apply.
TEST(InterHubraSettingsTest, ADamagedFileIsLeftAsItIsAndTheDefaultsApply)
{
    // The first text breaks off in the middle of an object; the second is valid JSON but an array
    // instead of an object. Both count as damaged.
    for (const char* damaged : {"{\"netDevicePort\": 27001,", "[1, 2]"})
    {
        SCOPED_TRACE(damaged);
        // Removes copies left by earlier runs, so that one found after the load was made by it.
        for (const std::string& kept : KeptCopies())
        {
            fs::remove(kept);
        }
        WriteSettings(damaged);
        // Loading twice stands for two starts: the first must neither repair nor move the file, so
        // the second meets the same damage and reports it again.
        for (int start = 0; start < 2; ++start)
        {
            KalvoTest::LogCapture log;
            ExpectSettings(Load(), InterHubraSettings());
            EXPECT_EQ(log.Count("Could not read settings file " + SettingsPath() + " (", s_Error), 1u);
            EXPECT_EQ(log.Count("", s_Error), 1u);
            EXPECT_EQ(KalvoTest::ReadFile(SettingsPath()), damaged);
            EXPECT_TRUE(KeptCopies().empty());
        }
    }
}

TEST(InterHubraSettingsTest, KeysMissingFromTheFileKeepTheGivenDefaults)
{
    WriteSettings(R"({"autoFindNetDevices": true})");
    HubraLite::InterHubra::InterHubraPeerOptions given;
    given.transport.bindAddress = "127.0.0.1";
    // Differs from the built-in 26985, so reading 27555 back shows that the given options were the
    // fallback and not the built-in ones.
    given.transport.port = 27555;
    // Called directly because the Load helper passes untouched options and would hide the
    // difference.
    const InterHubraSettings settings = InterHubraSettings::LoadFromDefaultDirectory(given);
    EXPECT_EQ(settings.peerOptions.transport.bindAddress, "127.0.0.1");
    EXPECT_EQ(settings.peerOptions.transport.port, 27555);
    EXPECT_TRUE(settings.autoFindNetDevices);
    EXPECT_FALSE(settings.autoConnectNetDevices);
}
} // namespace
