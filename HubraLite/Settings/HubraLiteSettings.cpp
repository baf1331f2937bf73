#include "HubraLite/Settings/HubraLiteSettings.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <json/writer.h>

#include "HubraLite/Definitions/Settings/JsonSettingsFile.h"
#include "HubraLite/FileDefinitions/FileContainer.h"
#include "HubraLite/FileDefinitions/JSONConverter.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Settings
{
namespace
{
namespace Log = KalvoSDK::Log;
using Definitions::Settings::JsonSettingsFileResult;
using Definitions::Settings::SettingsFileReader;
using Definitions::Settings::SettingsFileWriter;
using Definitions::Settings::SettingsLocation;

constexpr const char* s_TagLoad = "Load";
constexpr const char* s_TagSave = "Save";

std::string FormatNumber(unsigned int number)
{
    char text[16] = {};
    std::snprintf(text, sizeof(text), "%u", number);
    return text;
}

// The member of an object; the null value when it is missing or the value is
// no object.
const Json::Value& Member(const Json::Value& object, const char* key)
{
    static const Json::Value s_Null;
    if (!object.isObject())
    {
        return s_Null;
    }
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    return member != nullptr ? *member : s_Null;
}

// The field readers: a null value converts to false, 0 or the empty text; a
// value the JSON library refuses to convert gives the fallback.
bool ReadBool(const Json::Value& value, bool fallback)
{
    return value.isConvertibleTo(Json::booleanValue) ? value.asBool() : fallback;
}

float ReadFloat(const Json::Value& value, float fallback)
{
    return value.isConvertibleTo(Json::realValue) ? value.asFloat() : fallback;
}

uint32_t ReadUInt(const Json::Value& value, uint32_t fallback)
{
    return value.isConvertibleTo(Json::uintValue) ? value.asUInt() : fallback;
}

int32_t ReadInt(const Json::Value& value, int32_t fallback)
{
    return value.isConvertibleTo(Json::intValue) ? value.asInt() : fallback;
}

std::string ReadString(const Json::Value& value, const std::string& fallback)
{
    return value.isConvertibleTo(Json::stringValue) ? value.asString() : fallback;
}

// A section is read from an object, or from null when it is missing (every
// field then reads as false, 0 or empty); any other value keeps the defaults.
bool IsReadableSection(const Json::Value& json)
{
    return json.isObject() || json.isNull();
}
} // namespace

const std::string s_Major = FormatNumber(3);
const std::string s_Minor = FormatNumber(1);
const std::string s_Patch = FormatNumber(1);
const std::string s_Version = s_Major + "." + s_Minor + "." + s_Patch;
const std::string s_KalvoHubraAppdataDir = "Kalvo\\Hubra " + s_Major + "\\";
const std::string s_SettingsFileName = "HubraLite.Settings." + s_Version + ".json";

// ---------------------------------------------------------------- sections

Json::Value CoordinatorSettings::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyLogLevel] = m_LogLevel;
    return json;
}

CoordinatorSettings* CoordinatorSettings::FromJSON(const Json::Value& json)
{
    auto* settings = new CoordinatorSettings();
    if (IsReadableSection(json))
    {
        settings->m_LogLevel = ReadString(Member(json, s_KeyLogLevel), settings->m_LogLevel);
    }
    return settings;
}

Json::Value EstimationSystemSettings::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyIgnoreThumbImu] = m_IgnoreThumbIMU;
    json[s_KeyIgnoreFingerImu] = m_IgnoreFingerIMU;
    json[s_KeyPinchCompensation] = m_PinchCompensation.load();
    json[s_KeyCasingCompensation] = static_cast<double>(m_CasingCompensation.load());
    json[s_KeyLogLevel] = m_LogLevel;
    return json;
}

EstimationSystemSettings* EstimationSystemSettings::FromJSON(const Json::Value& json)
{
    auto* settings = new EstimationSystemSettings();
    if (IsReadableSection(json))
    {
        settings->m_IgnoreThumbIMU = ReadBool(Member(json, s_KeyIgnoreThumbImu), settings->m_IgnoreThumbIMU);
        settings->m_IgnoreFingerIMU = ReadBool(Member(json, s_KeyIgnoreFingerImu), settings->m_IgnoreFingerIMU);
        settings->m_PinchCompensation = ReadBool(Member(json, s_KeyPinchCompensation), settings->m_PinchCompensation);
        settings->m_CasingCompensation =
            ReadFloat(Member(json, s_KeyCasingCompensation), settings->m_CasingCompensation);
        settings->m_LogLevel = ReadString(Member(json, s_KeyLogLevel), settings->m_LogLevel);
    }
    return settings;
}

Json::Value TelemetrySettings::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyEnableTelemetry] = m_EnableTelemetry;
    json[s_KeyEndpointHost] = m_EndpointHost;
    if (!m_MacAddressSalt.empty())
    {
        json[s_KeyMacAddressSalt] = m_MacAddressSalt;
    }
    return json;
}

TelemetrySettings* TelemetrySettings::FromJSON(const Json::Value& json)
{
    auto* settings = new TelemetrySettings();
    if (IsReadableSection(json))
    {
        settings->m_EnableTelemetry = ReadBool(Member(json, s_KeyEnableTelemetry), settings->m_EnableTelemetry);
        settings->m_EndpointHost = ReadString(Member(json, s_KeyEndpointHost), settings->m_EndpointHost);
        settings->m_MacAddressSalt = ReadString(Member(json, s_KeyMacAddressSalt), settings->m_MacAddressSalt);
    }
    return settings;
}

UserSettings::~UserSettings()
{
    ClearUsers();
}

void UserSettings::ClearUsers()
{
    for (Users::User* user : m_Users)
    {
        delete user;
    }
    m_Users.clear();
}

Json::Value UserSettings::ToJSON() const
{
    Json::Value json(Json::objectValue);
    if (!m_Users.empty())
    {
        Json::Value users(Json::arrayValue);
        for (const Users::User* user : m_Users)
        {
            users.append(UserToJSON(user));
        }
        json[s_KeyUsers] = std::move(users);
    }
    json[s_KeyAutoAssignment] = m_AutoAssignment;
    return json;
}

UserSettings* UserSettings::FromJSON(const Json::Value& json)
{
    std::unique_ptr<UserSettings> settings(new UserSettings());
    if (!IsReadableSection(json))
    {
        return settings.release();
    }
    const Json::Value& users = Member(json, s_KeyUsers);
    if (users.isArray())
    {
        for (Json::ArrayIndex index = 0; index < users.size(); ++index)
        {
            if (!users[index].isObject())
            {
                continue;
            }
            std::unique_ptr<Users::User> user(UserFromJSON(users[index]));
            settings->m_Users.push_back(user.get());
            user.release();
        }
    }
    settings->m_AutoAssignment = ReadBool(Member(json, s_KeyAutoAssignment), settings->m_AutoAssignment);
    return settings.release();
}

Json::Value UserSettings::UserToJSON(const Users::User* user) const
{
    Json::Value json(Json::objectValue);
    if (user == nullptr)
    {
        return json;
    }
    json[s_KeyID] = user->GetUserID();
    json[s_KeyName] = user->GetUserName();
    json[s_KeyDongleID] = user->GetDongleID();
    json[s_KeyLeftGloveID] = user->GetLeftGloveID();
    json[s_KeyRightGloveID] = user->GetRightGloveID();
    if (!user->GetTrackerOffsetPtrs().empty())
    {
        Json::Value offsets(Json::arrayValue);
        for (const Definitions::TrackerOffset* offset : user->GetTrackerOffsetPtrs())
        {
            offsets.append(TrackerOffsetToJSON(offset));
        }
        json[s_KeyTrackerOffsets] = std::move(offsets);
    }
    return json;
}

Users::User* UserSettings::UserFromJSON(const Json::Value& json)
{
    std::unique_ptr<Users::User> user(new Users::User());
    user->SetUserID(ReadUInt(Member(json, s_KeyID), user->GetUserID()));
    user->SetUserName(ReadString(Member(json, s_KeyName), user->GetUserName()));
    user->SetDongleID(ReadUInt(Member(json, s_KeyDongleID), user->GetDongleID()));
    user->SetLeftGloveID(ReadUInt(Member(json, s_KeyLeftGloveID), user->GetLeftGloveID()));
    user->SetRightGloveID(ReadUInt(Member(json, s_KeyRightGloveID), user->GetRightGloveID()));
    const Json::Value& offsets = Member(json, s_KeyTrackerOffsets);
    if (offsets.isArray())
    {
        for (Json::ArrayIndex index = 0; index < offsets.size(); ++index)
        {
            if (!offsets[index].isObject())
            {
                continue;
            }
            std::unique_ptr<Definitions::TrackerOffset> offset(TrackerOffsetFromJSON(offsets[index]));
            user->SetTrackerOffset(offset.get());
            offset.release();
        }
    }
    return user.release();
}

Json::Value UserSettings::TrackerOffsetToJSON(const Definitions::TrackerOffset* offset) const
{
    Json::Value json(Json::objectValue);
    if (offset == nullptr)
    {
        return json;
    }
    json[s_KeyType] = static_cast<int32_t>(offset->GetOffsetType());
    json[s_KeyTranslation] = FileDefinitions::JSONConverter::Vector3ToJSON(offset->GetTranslation());
    json[s_KeyRotation] = FileDefinitions::JSONConverter::QuaternionToJSON(offset->GetRotation());
    return json;
}

Definitions::TrackerOffset* UserSettings::TrackerOffsetFromJSON(const Json::Value& json)
{
    const Definitions::TrackerOffset defaults;
    const auto type = static_cast<Definitions::TrackerOffsetType>(
        ReadInt(Member(json, s_KeyType), static_cast<int32_t>(defaults.GetOffsetType())));

    // The converter refuses components of the wrong type by throwing; such a
    // vector or quaternion keeps its default.
    glm::vec3 translation = defaults.GetTranslation();
    try
    {
        translation = FileDefinitions::JSONConverter::Vector3FromJSON(Member(json, s_KeyTranslation));
    }
    catch (const Json::Exception&)
    {
    }
    glm::quat rotation = defaults.GetRotation();
    try
    {
        rotation = FileDefinitions::JSONConverter::QuaternionFromJSON(Member(json, s_KeyRotation));
    }
    catch (const Json::Exception&)
    {
    }
    return new Definitions::TrackerOffset(type, translation, rotation);
}

// ---------------------------------------------------------------- the record

HubraLiteSettings::HubraLiteSettings()
    : m_CoordinatorSettings(new CoordinatorSettings()),
      m_EstimationSystemSettings(new EstimationSystemSettings()),
      m_TelemetrySettings(new TelemetrySettings()),
      m_UserSettings(new UserSettings())
{
}

HubraLiteSettings::~HubraLiteSettings() = default;

Json::Value HubraLiteSettings::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyCoordinatorSettings] = m_CoordinatorSettings->ToJSON();
    json[s_KeyEstimationSystemSettings] = m_EstimationSystemSettings->ToJSON();
    json[s_KeyTelemetrySettings] = m_TelemetrySettings->ToJSON();
    json[s_KeyUserSettings] = m_UserSettings->ToJSON();
    return json;
}

HubraLiteSettings* HubraLiteSettings::FromJSON(const Json::Value& json)
{
    std::unique_ptr<HubraLiteSettings> settings(new HubraLiteSettings());
    settings->m_CoordinatorSettings.reset(CoordinatorSettings::FromJSON(Member(json, s_KeyCoordinatorSettings)));
    settings->m_EstimationSystemSettings.reset(
        EstimationSystemSettings::FromJSON(Member(json, s_KeyEstimationSystemSettings)));
    settings->m_TelemetrySettings.reset(TelemetrySettings::FromJSON(Member(json, s_KeyTelemetrySettings)));
    settings->m_UserSettings.reset(UserSettings::FromJSON(Member(json, s_KeyUserSettings)));
    return settings.release();
}

HubraLiteSettings* HubraLiteSettings::Load(const std::string& path, const SettingsFileReader& reader)
{
    std::unique_ptr<HubraLiteSettings> defaults;
    try
    {
        Log::Info(s_TagLoad, "Loading settings from: {}", path);
        defaults.reset(new HubraLiteSettings());
        if (path.empty())
        {
            Log::Error(s_TagLoad, "No settings directory: neither XDG_CONFIG_HOME nor HOME names one");
            return defaults.release();
        }

        Json::Value root;
        switch (Definitions::Settings::ReadJsonSettingsFile(path, reader, root, s_TagLoad))
        {
        case JsonSettingsFileResult::Read:
            return FromJSON(root);
        case JsonSettingsFileResult::LeftAsItIs:
            // Never write defaults over what could not be read.
            defaults->m_PathNotToOverwrite = path;
            return defaults.release();
        case JsonSettingsFileResult::Missing:
            // No file yet (the first start): the defaults, and the next save
            // writes them.
            Log::Info(s_TagLoad, "Settings file {} does not exist yet; starting with default settings", path);
            return defaults.release();
        case JsonSettingsFileResult::Empty:
        case JsonSettingsFileResult::KeptAside:
            return defaults.release();
        }
        return defaults.release();
    }
    catch (const std::exception& exception)
    {
        Log::Error(s_TagLoad, "Could not load settings from {}: {}; started with default settings", path,
                   exception.what());
    }
    catch (...)
    {
        Log::Error(s_TagLoad, "Could not load settings from {}; started with default settings", path);
    }
    // Only running out of memory leads here.
    try
    {
        return defaults ? defaults.release() : new HubraLiteSettings();
    }
    catch (...)
    {
        return nullptr;
    }
}

HubraLiteSettings* HubraLiteSettings::LoadFromFile(const SettingsLocation& location)
{
    std::string path;
    try
    {
        path = location.GetFilePath(s_SettingsFileName);
    }
    catch (...)
    {
        // Running out of memory: Load reports it.
    }
    return Load(path);
}

HubraLiteSettings* HubraLiteSettings::LoadFromFile()
{
    return LoadFromFile(SettingsLocation::Default());
}

HubraLiteSettings* HubraLiteSettings::LoadFromFile(const std::string& directory)
{
    SettingsLocation location;
    location.SetDirectory(directory);
    return LoadFromFile(location);
}

bool HubraLiteSettings::Save(const HubraLiteSettings* settings, const std::string& path,
                             const SettingsFileWriter& writer)
{
    try
    {
        Log::Info(s_TagSave, "Saving settings to: {}", path);
        if (settings == nullptr)
        {
            Log::Error(s_TagSave, "No settings to save to {}", path);
            return false;
        }
        std::string failure;
        if (settings->WriteToFile(path, writer, failure))
        {
            settings->m_ReportedSaveFailure.clear();
            return true;
        }
        // Said once per file and reason; an empty failure was said already.
        if (!failure.empty() && failure != settings->m_ReportedSaveFailure)
        {
            settings->m_ReportedSaveFailure = failure;
            Log::Error(s_TagSave, failure);
        }
        return false;
    }
    catch (const std::exception& exception)
    {
        Log::Error(s_TagSave, "Could not save settings to {}: {}", path, exception.what());
    }
    catch (...)
    {
        Log::Error(s_TagSave, "Could not save settings to {}", path);
    }
    return false;
}

bool HubraLiteSettings::WriteToFile(const std::string& path, const SettingsFileWriter& writer,
                                    std::string& failure) const
{
    if (path.empty())
    {
        failure = "No settings directory: neither XDG_CONFIG_HOME nor HOME names one";
        return false;
    }
    if (path == m_PathNotToOverwrite)
    {
        // Loading said once, as an error, why this file is left as it is.
        Log::Debug(s_TagSave, "Settings file {} could not be read or kept aside; it is left as it is", path);
        return false;
    }

    // A number that is not finite would make a file the next load refuses as
    // a whole: keep the previous file instead.
    const Json::Value document = ToJSON();
    std::string where;
    if (FileDefinitions::FindNonFiniteNumber(document, where))
    {
        failure = fmt::format("Settings not saved to {}: {} is not a finite number; the previous file is kept", path,
                              where);
        return false;
    }

    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
    {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error)
        {
            failure = fmt::format("Could not create settings directory {} for {}: {}", parent.string(), path,
                                  error.message());
            return false;
        }
    }

    Json::StyledWriter styledWriter;
    const std::string text = styledWriter.write(document);
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    std::string reason;
    switch (writer.WriteFile(path, bytes, reason))
    {
    case SettingsFileWriter::Result::Written:
        return true;
    case SettingsFileWriter::Result::CouldNotOpen:
        failure = fmt::format("Could not open settings file {}: {}", path, reason);
        return false;
    case SettingsFileWriter::Result::CouldNotWrite:
        failure = fmt::format("Failed to write settings to file {}: {}", path, reason);
        return false;
    }
    return false;
}

bool HubraLiteSettings::SaveToFile(const HubraLiteSettings* settings, const SettingsLocation& location,
                                   const SettingsFileWriter& writer)
{
    std::string path;
    try
    {
        path = location.GetFilePath(s_SettingsFileName);
    }
    catch (...)
    {
        // Running out of memory: Save reports the missing path.
    }
    return Save(settings, path, writer);
}

bool HubraLiteSettings::SaveToFile(const HubraLiteSettings* settings)
{
    return SaveToFile(settings, SettingsLocation::Default());
}

bool HubraLiteSettings::SaveToFile(const HubraLiteSettings* settings, const std::string& directory)
{
    SettingsLocation location;
    location.SetDirectory(directory);
    return SaveToFile(settings, location);
}
} // namespace Settings
} // namespace HubraLite
