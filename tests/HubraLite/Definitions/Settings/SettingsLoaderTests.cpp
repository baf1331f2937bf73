// The byte form of the settings files: what is written, what is refused and
// why, and that nothing is left behind or raised on failure.
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/FileLoader/SettingsLoader.h"
#include "tests/HubraLite/Definitions/Settings/SettingsTestSupport.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Settings::BaseSettings;
using HubraLite::Definitions::Settings::CalibrationSettings;
using HubraLite::Definitions::Settings::DeviceSettings;
using HubraLite::Definitions::Settings::SettingsType;
using HubraLite::FileLoader::SettingsLoader;
using SettingsTest::Bytes;
using SettingsTest::Own;
using SettingsTest::SettingsFile;
namespace Veldra = HubraLite::Definitions::Calibration::Veldra;

const std::string s_CalibrationMagic = SettingsLoader::s_CalibrationSettingsFileHeader;
const std::string s_DeviceMagic = SettingsLoader::s_DeviceSettingsFileHeader;

std::string Styled(const Json::Value& document)
{
    Json::StyledWriter writer;
    return writer.write(document);
}

Json::Value Parse(const Bytes& file, const std::string& magic)
{
    Json::Value document;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(std::string(file.begin() + static_cast<std::ptrdiff_t>(magic.size() + 5), file.end()),
                             document));
    return document;
}

// A record that claims a kind its class does not have.
class OtherSettings : public BaseSettings
{
public:
    explicit OtherSettings(SettingsType type) : BaseSettings(type) {}
};

TEST(SettingsLoader, WritesTheContainerOfEachKind)
{
    DeviceSettings devices;
    devices.SetAutoPair(true);
    Bytes bytes;
    ASSERT_TRUE(SettingsLoader::ToFile(&devices, bytes));
    Json::Value document;
    document["autoPair"] = true;
    document["makerVendorID"] = DeviceSettings::GetDefaultMakerVendorID();
    document["firmwareUploadTimeLimitSeconds"] = 300.0;
    EXPECT_EQ(bytes, SettingsFile(s_DeviceMagic, 3, 1, 1, Styled(document)));

    // Empty calibration settings: both members null, read back empty.
    CalibrationSettings empty;
    ASSERT_TRUE(SettingsLoader::ToFile(&empty, bytes));
    Json::Value nulls;
    nulls["gloveProfiles"] = Json::Value();
    nulls["users"] = Json::Value();
    EXPECT_EQ(bytes, SettingsFile(s_CalibrationMagic, 3, 1, 1, Styled(nulls)));
    BaseSettings* read = nullptr;
    ASSERT_TRUE(SettingsLoader::FromFile(bytes, &read));
    auto calibration = Own<CalibrationSettings>(read);
    ASSERT_NE(calibration, nullptr);
    EXPECT_TRUE(calibration->GetGloveProfilePtrs().empty());
    EXPECT_TRUE(calibration->GetUserProfileCollectionsPtr().empty());
}

// The maker's vendor id is read back; a file without it (as older ones are)
// holds the default. 0 is no vendor id.
TEST(SettingsLoader, DeviceSettingsKeepTheMakersVendorId)
{
    DeviceSettings devices;
    EXPECT_EQ(devices.GetMakerVendorID(), DeviceSettings::GetDefaultMakerVendorID());
    EXPECT_FALSE(devices.SetMakerVendorID(0));
    EXPECT_EQ(devices.GetMakerVendorID(), DeviceSettings::GetDefaultMakerVendorID());
    ASSERT_TRUE(devices.SetMakerVendorID(0xFFFF));
    Bytes bytes;
    ASSERT_TRUE(SettingsLoader::ToFile(&devices, bytes));
    BaseSettings* read = nullptr;
    ASSERT_TRUE(SettingsLoader::FromFile(bytes, &read));
    auto stored = Own<DeviceSettings>(read);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetMakerVendorID(), 0xFFFF);

    ASSERT_TRUE(SettingsLoader::FromFile(SettingsFile(s_DeviceMagic, 3, 1, 1, R"({"autoPair": true})"), &read));
    auto older = Own<DeviceSettings>(read);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->GetMakerVendorID(), DeviceSettings::GetDefaultMakerVendorID());
}

// The firmware upload time limit is read back; a file without it holds the
// default. A value that is no number of seconds above 0 and at most an hour
// keeps the default (noted as unread), and the rest of the file still counts.
TEST(SettingsLoader, DeviceSettingsKeepTheFirmwareUploadTimeLimit)
{
    DeviceSettings devices;
    EXPECT_EQ(devices.GetFirmwareUploadTimeLimitSeconds(), 300.0);
    ASSERT_TRUE(devices.SetFirmwareUploadTimeLimitSeconds(42.5));
    Bytes bytes;
    ASSERT_TRUE(SettingsLoader::ToFile(&devices, bytes));
    EXPECT_EQ(Parse(bytes, s_DeviceMagic)["firmwareUploadTimeLimitSeconds"], 42.5);

    struct Row
    {
        const char* value; // null: no key
        double expected;
        bool warned;
    };
    const Row rows[] = {
        {nullptr, 300.0, false}, {"null", 300.0, false},  {"12.5", 12.5, false},  {"1", 1.0, false},
        {"3600", 3600.0, false}, {"0.25", 0.25, false},   {"0", 300.0, true},     {"-5", 300.0, true},
        {"3600.5", 300.0, true}, {"1e300", 300.0, true},  {"\"60\"", 300.0, true}, {"true", 300.0, true},
        {"[60]", 300.0, true},   {"{\"s\": 60}", 300.0, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.value != nullptr ? row.value : "no key");
        const std::string body = row.value != nullptr
                                     ? std::string(R"({"autoPair": true, "firmwareUploadTimeLimitSeconds": )") +
                                           row.value + "}"
                                     : std::string(R"({"autoPair": true})");
        KalvoTest::LogCapture log;
        BaseSettings* read = nullptr;
        ASSERT_TRUE(SettingsLoader::FromFile(SettingsFile(s_DeviceMagic, 3, 1, 1, body), &read));
        auto stored = Own<DeviceSettings>(read);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->GetAutoPair());
        EXPECT_EQ(stored->GetFirmwareUploadTimeLimitSeconds(), row.expected);
        // Noted for the file's loader to say, with the file's name.
        EXPECT_EQ(stored->GetUnreadValues().size(), row.warned ? 1u : 0u);
        EXPECT_TRUE(log.Lines().empty());
    }
}

// Ids are written as 0x and upper-case hexadecimal; other spellings read as
// the same id; an empty collection is null and reads back as an empty one.
TEST(SettingsLoader, WritesIdsAsHexadecimalKeys)
{
    CalibrationSettings settings;
    settings.AddGloveProfile(0x1A2B3C, Veldra::Profile::Default(Side::Left));
    settings.CreateUserProfileCollection(0x5F01);
    Bytes bytes;
    ASSERT_TRUE(SettingsLoader::ToFile(&settings, bytes));
    const Json::Value document = Parse(bytes, s_CalibrationMagic);
    EXPECT_EQ(document["gloveProfiles"].getMemberNames(), std::vector<std::string>{"0x1A2B3C"});
    EXPECT_EQ(document["gloveProfiles"]["0x1A2B3C"]["type"], "veldra");
    EXPECT_TRUE(document["users"]["0x5F01"].isNull());

    Json::Value renamed = document;
    renamed["gloveProfiles"]["1a2b3c"] = document["gloveProfiles"]["0x1A2B3C"];
    renamed["gloveProfiles"].removeMember("0x1A2B3C");
    BaseSettings* read = nullptr;
    ASSERT_TRUE(SettingsLoader::FromFile(SettingsFile(s_CalibrationMagic, 3, 1, 1, Styled(renamed)), &read));
    auto calibration = Own<CalibrationSettings>(read);
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->GetGloveProfilePtrs().count(0x1A2B3C), 1u);
    ASSERT_NE(calibration->GetUserProfileCollectionPtr(0x5F01), nullptr);
    EXPECT_TRUE(calibration->GetUserProfileCollectionPtr(0x5F01)->GetGloveProfilePtrs().empty());
}

// Files older than 3.0.0 are refused, 3.0.0 and later (also newer than this
// version) are read.
TEST(SettingsLoader, RefusesVersionsOlderThan3_0_0)
{
    struct Row
    {
        unsigned char major;
        unsigned char minor;
        unsigned char patch;
        bool read;
    };
    const Row rows[] = {
        {0, 0, 0, false}, {1, 9, 9, false}, {2, 9, 9, false}, {2, 255, 255, false},
        {3, 0, 0, true},  {3, 1, 1, true},  {3, 2, 0, true},  {255, 0, 0, true},
    };
    const struct
    {
        const std::string& magic;
        const char* body;
        const char* refusal;
    } kinds[] = {
        {s_DeviceMagic, R"({"autoPair": true})", SettingsLoader::s_ErrorReadDeviceSettings},
        {s_CalibrationMagic, R"({"gloveProfiles": null, "users": {"0x7": null}})",
         SettingsLoader::s_ErrorReadCalibrationSettings},
    };
    for (const auto& kind : kinds)
    {
        for (const Row& row : rows)
        {
            SCOPED_TRACE(kind.refusal);
            SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor) + "." + std::to_string(row.patch));
            KalvoTest::LogCapture log;
            BaseSettings* read = nullptr;
            std::string error;
            EXPECT_EQ(SettingsLoader::FromFile(SettingsFile(kind.magic, row.major, row.minor, row.patch, kind.body),
                                               &read, error),
                      row.read);
            std::unique_ptr<BaseSettings> owned(read);
            EXPECT_EQ(read != nullptr, row.read);
            EXPECT_EQ(error, row.read ? "" : kind.refusal);
            EXPECT_EQ(log.Count(std::string("SettingsLoader - ") + kind.refusal, 2), row.read ? 0u : 1u);
        }
    }
}

// Every refusal: the reason, one warning, the output untouched and nothing
// raised.
TEST(SettingsLoader, RefusesBrokenFilesWithTheirReason)
{
    // A user whose second profile is bad: the first, good one is read and
    // must be freed with the collection.
    Json::Value badUser;
    {
        CalibrationSettings settings;
        settings.AddGloveProfile(1, Veldra::Profile::Default(Side::Left));
        Bytes bytes;
        ASSERT_TRUE(SettingsLoader::ToFile(&settings, bytes));
        Json::Value profiles(Json::arrayValue);
        profiles.append(Parse(bytes, s_CalibrationMagic)["gloveProfiles"]["0x1"]);
        Json::Value unknown;
        unknown["type"] = "none";
        profiles.append(unknown);
        badUser["users"]["0x1"] = profiles;
    }
    const auto withoutLast = [](Bytes bytes, std::size_t count) {
        bytes.resize(bytes.size() - count);
        return bytes;
    };
    struct Row
    {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    const Row rows[] = {
        {"no bytes", Bytes(), SettingsLoader::s_ErrorNotSettingsFile},
        {"other magic", SettingsFile("~4B616C766F~", 3, 1, 1, "{}"), SettingsLoader::s_ErrorNotSettingsFile},
        {"magic only", Bytes(s_DeviceMagic.begin(), s_DeviceMagic.end()), SettingsLoader::s_ErrorFileVersion},
        {"no compression flag", withoutLast(SettingsFile(s_DeviceMagic, 3, 1, 1, ""), 2),
         SettingsLoader::s_ErrorFileCompression},
        {"no body", SettingsFile(s_DeviceMagic, 3, 1, 1, ""), SettingsLoader::s_ErrorParseJSON},
        {"not JSON", SettingsFile(s_DeviceMagic, 3, 1, 1, "{autoPair"), SettingsLoader::s_ErrorParseJSON},
        {"damaged compressed body", SettingsFile(s_DeviceMagic, 3, 1, 1, "not gzip", 1),
         SettingsLoader::s_ErrorParseJSON},
        {"document is an array", SettingsFile(s_DeviceMagic, 3, 1, 1, "[true]"),
         SettingsLoader::s_ErrorReadDeviceSettings},
        {"profile of no known kind",
         SettingsFile(s_CalibrationMagic, 3, 1, 1, R"({"gloveProfiles": {"0x1": {"type": "invalid"}}})"),
         SettingsLoader::s_ErrorReadCalibrationSettings},
        {"one bad user profile", SettingsFile(s_CalibrationMagic, 3, 1, 1, Styled(badUser)),
         SettingsLoader::s_ErrorReadCalibrationSettings},
        {"profiles as array", SettingsFile(s_CalibrationMagic, 3, 1, 1, R"({"gloveProfiles": [1]})"),
         SettingsLoader::s_ErrorReadCalibrationSettings},
        {"user profiles as object", SettingsFile(s_CalibrationMagic, 3, 1, 1, R"({"users": {"0x1": {"a": 1}}})"),
         SettingsLoader::s_ErrorReadCalibrationSettings},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        KalvoTest::LogCapture log;
        BaseSettings sentinel(SettingsType::Devices);
        BaseSettings* read = &sentinel;
        std::string error;
        EXPECT_FALSE(SettingsLoader::FromFile(row.bytes, &read, error));
        EXPECT_EQ(read, &sentinel);
        EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, "SettingsLoader - " + error);
        EXPECT_EQ(log.Lines()[0].severity, 2);
    }
}

// A device setting of the wrong kind or out of range keeps its default and is
// noted on the record with what was found, for the file's loader to say;
// the other settings of the file are read. The loader itself logs nothing.
TEST(SettingsLoader, DeviceSettingsNoteTheValuesTheyCannotTake)
{
    struct Row
    {
        const char* key;
        const char* value;
        const char* found;
    };
    const Row rows[] = {
        {"autoPair", R"("yes")", "a text"},
        {"autoPair", "[true]", "an array"},
        {"autoPair", "{}", "an object"},
        {"makerVendorID", "0", "0"},
        {"makerVendorID", "65536", "65536"},
        {"makerVendorID", "-1", "-1"},
        {"makerVendorID", "1.5", "1.5"},
        {"makerVendorID", R"("0x3A0F")", "a text"},
        {"firmwareUploadTimeLimitSeconds", "0", "0"},
        {"firmwareUploadTimeLimitSeconds", "3600.5", "3600.5"},
        {"firmwareUploadTimeLimitSeconds", "true", "true"},
        {"firmwareUploadTimeLimitSeconds", R"("60")", "a text"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.key) + " = " + row.value);
        Json::Value document;
        document["autoPair"] = true;
        document["makerVendorID"] = 0x1234;
        document["firmwareUploadTimeLimitSeconds"] = 60.0;
        Json::Value value;
        ASSERT_TRUE(Json::Reader().parse(row.value, value));
        document[row.key] = value;

        KalvoTest::LogCapture log;
        BaseSettings* read = nullptr;
        ASSERT_TRUE(SettingsLoader::FromFile(SettingsFile(s_DeviceMagic, 3, 1, 1, Styled(document)), &read));
        auto stored = Own<DeviceSettings>(read);
        ASSERT_NE(stored, nullptr);
        const std::string key = row.key;
        EXPECT_EQ(stored->GetAutoPair(), key != "autoPair");
        EXPECT_EQ(stored->GetMakerVendorID(),
                  key == "makerVendorID" ? DeviceSettings::GetDefaultMakerVendorID() : 0x1234);
        EXPECT_EQ(stored->GetFirmwareUploadTimeLimitSeconds(), key == "firmwareUploadTimeLimitSeconds" ? 300.0 : 60.0);
        ASSERT_EQ(stored->GetUnreadValues().size(), 1u);
        EXPECT_EQ(stored->GetUnreadValues()[0].key, key);
        EXPECT_EQ(stored->GetUnreadValues()[0].found, row.found);
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(SettingsLoader, RefusesRecordsItCannotWrite)
{
    struct Row
    {
        const char* what;
        std::unique_ptr<BaseSettings> settings;
        const char* error;
    };
    Row rows[] = {
        {"invalid kind", std::make_unique<OtherSettings>(SettingsType::Invalid), SettingsLoader::s_ErrorNoHeader},
        {"kind 3", std::make_unique<OtherSettings>(static_cast<SettingsType>(3)), SettingsLoader::s_ErrorNoHeader},
        {"null record", nullptr, SettingsLoader::s_ErrorNoHeader},
        {"calibration kind of another class", std::make_unique<OtherSettings>(SettingsType::Calibrations),
         SettingsLoader::s_ErrorWriteCalibrationSettings},
        {"device kind of another class", std::make_unique<OtherSettings>(SettingsType::Devices),
         SettingsLoader::s_ErrorWriteDeviceSettings},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        KalvoTest::LogCapture log;
        Bytes bytes{1, 2, 3};
        std::string error;
        EXPECT_FALSE(SettingsLoader::ToFile(row.settings.get(), bytes, error));
        EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(log.Count(std::string("SettingsLoader - ") + row.error, 2), 1u);
    }
}

TEST(SettingsLoader, IdentifiesTheKindByItsMagic)
{
    EXPECT_EQ(SettingsLoader::IdentifySettingsType(SettingsFile(s_CalibrationMagic, 3, 1, 1, "{}")),
              SettingsType::Calibrations);
    EXPECT_EQ(SettingsLoader::IdentifySettingsType(SettingsFile(s_DeviceMagic, 3, 1, 1, "{}")), SettingsType::Devices);
    EXPECT_EQ(SettingsLoader::IdentifySettingsType(Bytes(s_DeviceMagic.begin(), s_DeviceMagic.end() - 1)),
              SettingsType::Invalid);
}
} // namespace
