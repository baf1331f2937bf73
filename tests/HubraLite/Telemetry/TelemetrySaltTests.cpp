// The salt of the report's MAC address digest: made once per settings
// location, kept in the engine settings file, never a constant of the library.
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/EngineServices/EngineServices.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Telemetry/TelemetryReport.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "linux/PlatformSpecific.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/HubraLite/Telemetry/Sha256Hex.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace fs = std::filesystem;
namespace Telemetry = HubraLite::Telemetry;
using HubraLite::Settings::s_SettingsFileName;

constexpr const char* s_Address = "3C:52:82:1A:9F:07";

// What one connect of the engine at a settings location used.
struct EngineRun
{
    std::string salt;
    // The report's digest of this machine's address.
    std::string digest;
};

// Connects the engine with its settings at the directory, reads the salt and
// the report's digest, and disconnects (which saves the settings).
EngineRun ConnectOnce(const std::string& directory)
{
    KalvoTest::LongUpConnection connection;
    connection.SetCoordinateSystem(KalvoTest::UnityLike(), true);
    EngineRun run;
    if (connection.SetSettingsLocation(directory.c_str()) != SdkResult_Success ||
        connection.ConnectToPresetGRPC() != SdkResult_Success)
    {
        ADD_FAILURE() << "cannot connect at " << directory;
        return run;
    }
    const HubraLite::Telemetry::TelemetryService* telemetry = connection.GetTelemetryService();
    if (telemetry == nullptr || connection.GetEngineSettings() == nullptr)
    {
        ADD_FAILURE() << "no telemetry service";
    }
    else
    {
        // Both are fixed before the service's thread starts.
        run.salt = connection.GetEngineSettings()->GetTelemetrySettingsPtr()->m_MacAddressSalt;
        run.digest = telemetry->GetSession().hardwareStatistics.macAddress;
    }
    EXPECT_EQ(connection.Disconnect(), SdkResult_Success);
    return run;
}

Json::Value ReadJson(const std::string& path)
{
    Json::Value root;
    std::ifstream file(path);
    Json::Reader().parse(file, root);
    return root;
}

// The digest with the constant salt the library once carried.
std::string ConstantSaltDigest(const std::string& address)
{
    return KalvoTest::Sha256Hex("KalvoSDK.Telemetry.HardwareStatistics.v1:" + address);
}
} // namespace

TEST(TelemetrySaltTest, EachSettingsLocationHasItsOwnSaltKeptAcrossRestarts)
{
    const std::string first = KalvoTest::TempRoot() + "/first-install/";
    const std::string second = KalvoTest::TempRoot() + "/second-install/";
    const EngineRun before = ConnectOnce(first);
    const EngineRun other = ConnectOnce(second);
    const EngineRun after = ConnectOnce(first);

    ASSERT_TRUE(Telemetry::IsMacAddressSalt(before.salt)) << before.salt;
    ASSERT_TRUE(Telemetry::IsMacAddressSalt(other.salt)) << other.salt;
    EXPECT_NE(before.salt, other.salt);
    EXPECT_EQ(after.salt, before.salt);
    EXPECT_EQ(ReadJson(first + s_SettingsFileName)["telemetrySettings"]["macAddressSalt"].asString(), before.salt);

    // The same address: another digest at the other location, the same one
    // after a restart, and never the one of the constant salt.
    EXPECT_NE(Telemetry::HashMacAddress(s_Address, before.salt), Telemetry::HashMacAddress(s_Address, other.salt));
    EXPECT_EQ(Telemetry::HashMacAddress(s_Address, after.salt), Telemetry::HashMacAddress(s_Address, before.salt));
    for (const EngineRun& run : {before, other, after})
    {
        EXPECT_NE(Telemetry::HashMacAddress(s_Address, run.salt), ConstantSaltDigest(s_Address));
    }

    // The report carries this machine's address digested with its location's
    // salt (nothing when no interface has an address).
    const std::string mac = KalvoSDK::PlatformSpecific::GetMAC();
    EXPECT_EQ(before.digest, Telemetry::HashMacAddress(mac, before.salt));
    EXPECT_EQ(other.digest, Telemetry::HashMacAddress(mac, other.salt));
    EXPECT_EQ(after.digest, before.digest);
    if (!before.digest.empty())
    {
        EXPECT_NE(before.digest, other.digest);
        EXPECT_NE(before.digest, ConstantSaltDigest(mac));
    }
}

TEST(TelemetrySaltTest, AnOlderFileGetsASaltAndKeepsItsOtherSettings)
{
    const std::string directory = KalvoTest::TempRoot() + "/older-file/";
    fs::create_directories(directory);
    // As written before there was a salt.
    std::ofstream(directory + s_SettingsFileName) << R"({
        "coordinatorSettings": {"logLevel": "debug"},
        "estimationSystemSettings": {"ignoreThumbIMU": false, "ignoreFingerIMU": false, "pinchCompensation": true,
                                     "casingCompensation": 0.5, "logLevel": "info"},
        "telemetrySettings": {"enableTelemetry": false, "endpointHost": "telemetry.test"},
        "userSettings": {"autoAssignment": true}
    })";

    KalvoTest::LogCapture log;
    const EngineRun first = ConnectOnce(directory);
    ASSERT_TRUE(Telemetry::IsMacAddressSalt(first.salt)) << first.salt;
    EXPECT_FALSE(log.Contains("MAC address salt"));
    const Json::Value saved = ReadJson(directory + s_SettingsFileName);
    EXPECT_EQ(saved["telemetrySettings"]["macAddressSalt"].asString(), first.salt);
    EXPECT_FALSE(saved["telemetrySettings"]["enableTelemetry"].asBool());
    EXPECT_EQ(saved["telemetrySettings"]["endpointHost"].asString(), "telemetry.test");
    EXPECT_EQ(saved["coordinatorSettings"]["logLevel"].asString(), "debug");
    EXPECT_DOUBLE_EQ(saved["estimationSystemSettings"]["casingCompensation"].asDouble(), 0.5);
    EXPECT_EQ(ConnectOnce(directory).salt, first.salt);
}

TEST(TelemetrySaltTest, ASaltThatIsNotOneIsReplacedWithOneWarning)
{
    const std::string directory = KalvoTest::TempRoot() + "/odd-salt/";
    for (const std::string& odd : {std::string("0123"), std::string(64, 'G'), std::string(64, 'A')})
    {
        SCOPED_TRACE(odd);
        fs::create_directories(directory);
        std::ofstream(directory + s_SettingsFileName)
            << R"({"telemetrySettings": {"enableTelemetry": true, "macAddressSalt": ")" + odd + "\"}}";
        KalvoTest::LogCapture log;
        const EngineRun run = ConnectOnce(directory);
        EXPECT_TRUE(Telemetry::IsMacAddressSalt(run.salt)) << run.salt;
        EXPECT_EQ(log.Count("MAC address salt", 2), 1u);
        EXPECT_EQ(ReadJson(directory + s_SettingsFileName)["telemetrySettings"]["macAddressSalt"].asString(), run.salt);
    }
}

TEST(TelemetrySaltTest, SaltsAreRandomHexAndNoSaltGivesNoDigest)
{
    const std::string salt = Telemetry::MakeMacAddressSalt();
    EXPECT_TRUE(Telemetry::IsMacAddressSalt(salt)) << salt;
    EXPECT_NE(Telemetry::MakeMacAddressSalt(), salt);
    EXPECT_FALSE(Telemetry::IsMacAddressSalt(""));
    EXPECT_FALSE(Telemetry::IsMacAddressSalt(salt.substr(1)));
    EXPECT_FALSE(Telemetry::IsMacAddressSalt(salt + "0"));
    EXPECT_EQ(Telemetry::HashMacAddress(s_Address, ""), "");
    EXPECT_EQ(Telemetry::HashMacAddress(s_Address, "not a salt"), "");

    // A service without settings has no salt and so reports no digest.
    HubraLite::Telemetry::TelemetryService service(SessionType_SdkClient, nullptr, nullptr);
    EXPECT_EQ(service.GetSession().hardwareStatistics.macAddress, "");
}

// A new salt is written when it is made, not only when the engine stops: an
// engine that never stops cleanly (here deleted without saving its settings,
// as a crash during the first connection would leave things) leaves the salt
// on disk, and the next engine at the location keeps using it.
TEST(TelemetrySaltTest, ANewSaltIsOnDiskAtOnceAndOutlivesAnEngineThatNeverSaves)
{
    const std::string directory = KalvoTest::TempRoot() + "/salt-at-once/";
    fs::remove_all(directory);
    HubraLite::Definitions::Settings::SettingsLocation location;
    location.SetDirectory(directory);
    const uint32_t parts = static_cast<uint32_t>(HubraLite::EngineServices::Part::Telemetry);

    std::string salt;
    {
        HubraLite::EngineServices engine(location, nullptr, nullptr, parts);
        ASSERT_NE(engine.GetSettings(), nullptr);
        salt = engine.GetSettings()->GetTelemetrySettingsPtr()->m_MacAddressSalt;
        ASSERT_TRUE(Telemetry::IsMacAddressSalt(salt)) << salt;
        EXPECT_EQ(ReadJson(directory + s_SettingsFileName)["telemetrySettings"]["macAddressSalt"].asString(), salt);
    }
    HubraLite::EngineServices fresh(location, nullptr, nullptr, parts);
    ASSERT_NE(fresh.GetSettings(), nullptr);
    EXPECT_EQ(fresh.GetSettings()->GetTelemetrySettingsPtr()->m_MacAddressSalt, salt);
    ASSERT_NE(fresh.GetTelemetryService(), nullptr);
    EXPECT_FALSE(fresh.GetTelemetryService()->HasNewMacAddressSalt());
}
