#include "HubraLite/Settings/HubraLiteSettings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <json/writer.h>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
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
using Definitions::Settings::BaseSettings;
using Definitions::Settings::DefaultText;
using Definitions::Settings::DefaultUsed;
using Definitions::Settings::DescribeSettingsValue;
using Definitions::Settings::JsonSettingsFileResult;
using Definitions::Settings::SettingsKeyReader;
using Definitions::Settings::SettingsKeyPath;
using Definitions::Settings::SettingsKeyRead;
using Definitions::Settings::SettingsMissing;
using Definitions::Settings::SettingsNull;
using Definitions::Settings::SettingsNumberRange;
using Definitions::Settings::SettingsReadRules;
using Definitions::Settings::SettingsValues;
using Definitions::Settings::UnreadSettingsValues;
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
    static const Json::Value& s_Null = *new const Json::Value();
    if (!object.isObject())
    {
        return s_Null;
    }
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    return member != nullptr ? *member : s_Null;
}

// The fields of this file are read with the settings files' one key reader
// (SettingsKeyReader) by these rules: a value the JSON library converts is
// read as converted, a member that is missing reads as the null value
// converts (false, 0 or the empty text), and a value the JSON library refuses
// to convert keeps the field as it is (its default) and is noted as unread.
constexpr SettingsReadRules s_Rules{SettingsValues::Converted, SettingsMissing::Emptied, SettingsNull::AsMissing};
// A text that takes no null.
constexpr SettingsReadRules s_NoNullText{SettingsValues::Converted, SettingsMissing::Emptied, SettingsNull::NotRead};
// An id takes whole numbers only.
constexpr SettingsReadRules s_IDRules{SettingsValues::Own, SettingsMissing::Emptied, SettingsNull::AsMissing};

// A number that does not fit a float (it would be written back as a number
// that is not finite) is not read.
constexpr SettingsNumberRange s_FloatRange{-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};

// A section is read from an object, or from null when it is missing (every
// field then reads as false, 0 or empty); any other value keeps the defaults.
bool IsReadableSection(const Json::Value& json)
{
    return json.isObject() || json.isNull();
}

// The section of the root under the key; a value that is no section is noted.
const Json::Value& Section(const SettingsKeyReader& keys, const Json::Value& root, const char* key)
{
    keys.Read(key, "an object", "the defaults of the section are used",
              [](const Json::Value& value) { return IsReadableSection(value); });
    return Member(root, key);
}
} // namespace

// Never destroyed: the file is written at any moment of the process's end.
const std::string& s_Major = *new const std::string(FormatNumber(3));
const std::string& s_Minor = *new const std::string(FormatNumber(1));
const std::string& s_Patch = *new const std::string(FormatNumber(1));
const std::string& s_Version = *new const std::string(s_Major + "." + s_Minor + "." + s_Patch);
const std::string& s_KalvoHubraAppdataDir = *new const std::string("Kalvo\\Hubra " + s_Major + "\\");
const std::string& s_SettingsFileName = *new const std::string("HubraLite.Settings." + s_Version + ".json");

// ---------------------------------------------------------------- sections

Json::Value CoordinatorSettings::ToJSON() const
{
    Json::Value json(Json::objectValue);
    json[s_KeyLogLevel] = m_LogLevel;
    return json;
}

CoordinatorSettings* CoordinatorSettings::FromJSON(const Json::Value& json)
{
    UnreadSettingsValues unread;
    return FromJSON(json, unread);
}

CoordinatorSettings* CoordinatorSettings::FromJSON(const Json::Value& json, UnreadSettingsValues& unread)
{
    auto* settings = new CoordinatorSettings();
    if (!IsReadableSection(json))
    {
        return settings;
    }
    // The level's null is no level: said here, as any other value the
    // engine cannot take is said when the level is applied.
    const SettingsKeyReader keys(json, HubraLiteSettings::s_KeyCoordinatorSettings, unread);
    keys.ReadText(s_KeyLogLevel, settings->m_LogLevel, s_NoNullText);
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
    UnreadSettingsValues unread;
    return FromJSON(json, unread);
}

EstimationSystemSettings* EstimationSystemSettings::FromJSON(const Json::Value& json, UnreadSettingsValues& unread)
{
    auto* settings = new EstimationSystemSettings();
    if (!IsReadableSection(json))
    {
        return settings;
    }
    const SettingsKeyReader keys(json, HubraLiteSettings::s_KeyEstimationSystemSettings, unread);
    keys.ReadFlag(s_KeyIgnoreThumbImu, settings->m_IgnoreThumbIMU, s_Rules);
    keys.ReadFlag(s_KeyIgnoreFingerImu, settings->m_IgnoreFingerIMU, s_Rules);
    keys.ReadFlag(s_KeyPinchCompensation, settings->m_PinchCompensation, s_Rules);
    keys.ReadNumber(s_KeyCasingCompensation, "a number a float can hold", s_FloatRange,
                    settings->m_CasingCompensation, s_Rules);
    keys.ReadText(s_KeyLogLevel, settings->m_LogLevel, s_Rules);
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
    UnreadSettingsValues unread;
    return FromJSON(json, unread);
}

TelemetrySettings* TelemetrySettings::FromJSON(const Json::Value& json, UnreadSettingsValues& unread)
{
    auto* settings = new TelemetrySettings();
    if (!IsReadableSection(json))
    {
        return settings;
    }
    const SettingsKeyReader keys(json, HubraLiteSettings::s_KeyTelemetrySettings, unread);
    keys.ReadFlag(s_KeyEnableTelemetry, settings->m_EnableTelemetry, s_Rules);
    keys.ReadText(s_KeyEndpointHost, settings->m_EndpointHost, s_Rules);
    keys.ReadText(s_KeyMacAddressSalt, settings->m_MacAddressSalt, s_Rules);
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
    m_UsersBeyondLimit = 0;
    m_FirstUserBeyondLimit = 0;
    m_DuplicateUsers = 0;
    m_FirstDuplicateUser = 0;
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

namespace
{
// The id of a stored user as the user's own reading takes it, when it is one
// that reading keeps without a word: a whole number from 1 to 4294967295.
// 0 for anything else (missing, 0, no whole number), which only the whole
// reading of the user decides on.
uint32_t PlainUserID(const Json::Value& user)
{
    const char* const key = UserSettings::s_KeyID;
    const Json::Value* id = user.find(key, key + std::char_traits<char>::length(key));
    return id != nullptr && id->isUInt() ? id->asUInt() : 0;
}
} // namespace

UserSettings* UserSettings::FromJSON(const Json::Value& json)
{
    UnreadSettingsValues unread;
    return FromJSON(json, unread);
}

UserSettings* UserSettings::FromJSON(const Json::Value& json, UnreadSettingsValues& unread)
{
    std::unique_ptr<UserSettings> settings(new UserSettings());
    if (!IsReadableSection(json))
    {
        return settings.release();
    }
    const SettingsKeyReader keys(json, HubraLiteSettings::s_KeyUserSettings, unread);
    keys.Read(s_KeyUsers, "an array", "no stored users are read", [&](const Json::Value& users) {
        if (users.isNull())
        {
            return true;
        }
        if (!users.isArray())
        {
            return false;
        }
        const std::string usersKey = keys.KeyOf(s_KeyUsers);
        // The ids of the users the engine can hold, in file order, and of the
        // users beyond them: each user is counted once, and a later entry of
        // its id is one repeating an id.
        std::vector<uint32_t> keptIDs;
        std::unordered_set<uint32_t> idsBeyondLimit;
        const auto isListedBefore = [&keptIDs, &idsBeyondLimit](uint32_t id) {
            return std::find(keptIDs.begin(), keptIDs.end(), id) != keptIDs.end() || idsBeyondLimit.count(id) != 0;
        };
        const auto countDuplicate = [&settings](uint32_t id) {
            if (settings->m_DuplicateUsers++ == 0)
            {
                settings->m_FirstDuplicateUser = id;
            }
        };
        const auto countBeyondLimit = [&settings, &idsBeyondLimit](uint32_t id) {
            if (settings->m_UsersBeyondLimit++ == 0)
            {
                settings->m_FirstUserBeyondLimit = id;
            }
            idsBeyondLimit.insert(id);
        };
        // By iterator: indexing an array of the JSON library is a search of
        // its own each time.
        Json::ArrayIndex index = 0;
        for (auto entry = users.begin(); entry != users.end(); ++entry, ++index)
        {
            const Json::Value& stored = *entry;
            if (!stored.isObject())
            {
                unread.push_back({SettingsKeyPath(usersKey, index), DescribeSettingsValue(stored), "an object",
                                  "the stored user is ignored"});
                continue;
            }
            // A user of an id an earlier user has is only counted, as is,
            // once the engine's users are there, a further user of an id of
            // its own: it is never built, and nothing else of it is read (the
            // file is kept aside whole before it is rewritten). A file of many
            // users costs its parse and this.
            const uint32_t plainID = PlainUserID(stored);
            if (plainID != 0 && isListedBefore(plainID))
            {
                countDuplicate(plainID);
                continue;
            }
            if (plainID != 0 && keptIDs.size() >= s_MaxKeptUsers)
            {
                countBeyondLimit(plainID);
                continue;
            }
            std::unique_ptr<Users::User> user(UserFromJSON(stored, SettingsKeyPath(usersKey, index), unread));
            if (user == nullptr)
            {
                continue;
            }
            const uint32_t id = user->GetUserID();
            if (id != 0 && isListedBefore(id))
            {
                countDuplicate(id);
                continue;
            }
            if (id != 0)
            {
                if (keptIDs.size() >= s_MaxKeptUsers)
                {
                    countBeyondLimit(id);
                    continue;
                }
                keptIDs.push_back(id);
            }
            settings->m_Users.push_back(user.get());
            user.release();
        }
        return true;
    });
    keys.ReadFlag(s_KeyAutoAssignment, settings->m_AutoAssignment, s_Rules);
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
    UnreadSettingsValues unread;
    return UserFromJSON(json, std::string(), unread);
}

Users::User* UserSettings::UserFromJSON(const Json::Value& json, const std::string& key,
                                        UnreadSettingsValues& unread)
{
    std::unique_ptr<Users::User> user(new Users::User());
    const SettingsKeyReader keys(json, key, unread);
    std::string name;
    keys.ReadText(s_KeyName, name, s_Rules);
    user->SetUserName(name);

    // An id that is not read is no id: the user cannot be told apart from
    // the others, so it is left out (its file is kept as it was).
    uint32_t userID = 0;
    const std::string ignored = name.empty() ? std::string("this stored user is ignored")
                                             : "the stored user " + DefaultText(name) + " is ignored";
    if (keys.Read(s_KeyID, "a whole number from 0 to 4294967295", ignored, [&](const Json::Value& value) {
            if (!value.isUInt())
            {
                return false;
            }
            userID = value.asUInt();
            return true;
        }) == SettingsKeyRead::NotRead)
    {
        return nullptr;
    }
    user->SetUserID(userID);

    uint32_t id = user->GetDongleID();
    keys.ReadID(s_KeyDongleID, id, s_IDRules);
    user->SetDongleID(id);
    id = user->GetLeftGloveID();
    keys.ReadID(s_KeyLeftGloveID, id, s_IDRules);
    user->SetLeftGloveID(id);
    id = user->GetRightGloveID();
    keys.ReadID(s_KeyRightGloveID, id, s_IDRules);
    user->SetRightGloveID(id);

    keys.Read(s_KeyTrackerOffsets, "an array", "the user keeps its default tracker offsets",
              [&](const Json::Value& offsets) {
                  if (offsets.isNull())
                  {
                      return true;
                  }
                  if (!offsets.isArray())
                  {
                      return false;
                  }
                  const std::string offsetsKey = keys.KeyOf(s_KeyTrackerOffsets);
                  for (Json::ArrayIndex index = 0; index < offsets.size(); ++index)
                  {
                      const std::string offsetKey = SettingsKeyPath(offsetsKey, index);
                      if (!offsets[index].isObject())
                      {
                          unread.push_back({offsetKey, DescribeSettingsValue(offsets[index]), "an object",
                                            "the tracker offset is ignored"});
                          continue;
                      }
                      std::unique_ptr<Definitions::TrackerOffset> offset(
                          TrackerOffsetFromJSON(offsets[index], offsetKey, unread));
                      user->SetTrackerOffset(offset.get());
                      offset.release();
                  }
                  return true;
              });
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
    UnreadSettingsValues unread;
    return TrackerOffsetFromJSON(json, std::string(), unread);
}

Definitions::TrackerOffset* UserSettings::TrackerOffsetFromJSON(const Json::Value& json, const std::string& key,
                                                                UnreadSettingsValues& unread)
{
    const Definitions::TrackerOffset defaults;
    const SettingsKeyReader keys(json, key, unread);
    int32_t type = static_cast<int32_t>(defaults.GetOffsetType());
    if (keys.Read(s_KeyType, "a whole number", DefaultUsed(std::to_string(type)), [&](const Json::Value& value) {
            if (!value.isConvertibleTo(Json::intValue))
            {
                return false;
            }
            type = value.asInt();
            return true;
        }) == SettingsKeyRead::Missing)
    {
        type = 0;
    }

    // The converter refuses components of the wrong kind by throwing; such a
    // vector or quaternion keeps its default. A missing one reads as null.
    const auto readConverted = [&](const char* member, const char* expected, const char* outcome, auto convert,
                                   auto fallback) {
        auto read = convert(Json::Value());
        keys.Read(member, expected, outcome, [&](const Json::Value& value) {
            try
            {
                read = convert(value);
                return true;
            }
            catch (const Json::Exception&)
            {
                read = fallback;
                return false;
            }
        });
        return read;
    };
    const glm::vec3 translation =
        readConverted(s_KeyTranslation, "an object of the numbers \"x\", \"y\" and \"z\"", "no translation is used",
                      &FileDefinitions::JSONConverter::Vector3FromJSON, defaults.GetTranslation());
    const glm::quat rotation =
        readConverted(s_KeyRotation, "an object of the numbers \"x\", \"y\", \"z\" and \"w\"", "no rotation is used",
                      &FileDefinitions::JSONConverter::QuaternionFromJSON, defaults.GetRotation());
    return new Definitions::TrackerOffset(static_cast<Definitions::TrackerOffsetType>(type), translation, rotation);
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
    UnreadSettingsValues unread;
    return FromJSON(json, unread);
}

HubraLiteSettings* HubraLiteSettings::FromJSON(const Json::Value& json, UnreadSettingsValues& unread)
{
    std::unique_ptr<HubraLiteSettings> settings(new HubraLiteSettings());
    const SettingsKeyReader keys(json, std::string(), unread);
    settings->m_CoordinatorSettings.reset(
        CoordinatorSettings::FromJSON(Section(keys, json, s_KeyCoordinatorSettings), unread));
    settings->m_EstimationSystemSettings.reset(
        EstimationSystemSettings::FromJSON(Section(keys, json, s_KeyEstimationSystemSettings), unread));
    settings->m_TelemetrySettings.reset(TelemetrySettings::FromJSON(Section(keys, json, s_KeyTelemetrySettings), unread));
    settings->m_UserSettings.reset(UserSettings::FromJSON(Section(keys, json, s_KeyUserSettings), unread));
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

        Definitions::Settings::RemoveUnfinishedSettingsSaves(path, s_TagLoad);
        const std::string readPath = Definitions::Settings::RestoreUnfinishedSettingsSave(path, s_TagLoad);
        Json::Value root;
        switch (Definitions::Settings::ReadJsonSettingsFile(readPath, reader, root, s_TagLoad))
        {
        case JsonSettingsFileResult::Read:
        {
            UnreadSettingsValues unread;
            std::unique_ptr<HubraLiteSettings> settings(FromJSON(root, unread));
            // Said now; the file is kept as it is before the first save
            // writes the defaults in their place (or leaves out the stored
            // users the engine cannot hold).
            Definitions::Settings::WarnUnreadSettingsValues(s_TagLoad, path, unread);
            if (!unread.empty() || settings->m_UserSettings->m_UsersBeyondLimit > 0 ||
                settings->m_UserSettings->m_DuplicateUsers > 0)
            {
                settings->m_PathToKeepAside = path;
            }
            return settings.release();
        }
        case JsonSettingsFileResult::LeftAsItIs:
            // Never write defaults over what could not be read.
            defaults->m_PathNotToOverwrite = path;
            return defaults.release();
        case JsonSettingsFileResult::Missing:
            // No file yet (the first start): the defaults, and the next save
            // writes them.
            Log::Info(s_TagLoad, "Settings file {} does not exist yet; starting with default settings", path);
            return defaults.release();
        case JsonSettingsFileResult::Unreadable:
            // It stays under its name until the first save to it has kept it
            // beside it and put the defaults in its place.
            defaults->m_PathToKeepAside = path;
            defaults->m_KeepAsUnreadable = true;
            return defaults.release();
        case JsonSettingsFileResult::Empty:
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
        Log::Debug(s_TagSave, Definitions::Settings::SettingsLinkNotSaved(path));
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

    // A file that held values that were not read, or could not be read at
    // all, stays under its name until the new one replaces it; the write
    // keeps it beside it first, once.
    const bool keep = !m_PathToKeepAside.empty() && path == m_PathToKeepAside;
    const bool unreadable = keep && m_KeepAsUnreadable;
    const char* const why = unreadable ? "could not be read" : "held values that were not read";
    Json::StyledWriter styledWriter;
    const std::string text = styledWriter.write(document);
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    std::string reason;
    std::string keptPath;
    const char* const keepSuffix =
        !keep ? nullptr : unreadable ? BaseSettings::s_CorruptFileSuffix : BaseSettings::s_UnreadValuesFileSuffix;
    const SettingsFileWriter::Result result = writer.WriteFile(path, bytes, keepSuffix, keptPath, reason);
    if (result != SettingsFileWriter::Result::Written && result != SettingsFileWriter::Result::WrittenInPlace)
    {
        failure = Definitions::Settings::SettingsWriteFailure(result, path, why, reason);
        return false;
    }
    if (!keptPath.empty())
    {
        if (unreadable)
        {
            Log::Warn(s_TagSave, "Settings file {} could not be read when it was loaded; kept it as {}", path,
                      keptPath);
        }
        else
        {
            Definitions::Settings::WarnSettingsFileKeptForUnreadValues(s_TagSave, path, keptPath);
        }
    }
    if (result == SettingsFileWriter::Result::WrittenInPlace)
    {
        Log::Warn(s_TagSave, Definitions::Settings::SettingsWrittenInPlace(path, reason));
    }
    // Kept, or gone meanwhile: nothing left to keep.
    if (keep)
    {
        m_PathToKeepAside.clear();
    }
    return true;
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
