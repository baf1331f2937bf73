#include "HubraLite/Definitions/Settings/BaseSettings.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/SettingsBackup.h"
#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "HubraLite/Definitions/Version.h"
// The loader of the settings files lives with the other file loaders, above
// the data model: one of the two upward includes scripts/check-layers.py lists.
#include "HubraLite/FileLoader/SettingsLoader.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
namespace
{
namespace Log = KalvoSDK::Log;

constexpr const char* s_TagCreate = "Create";
constexpr const char* s_TagSave = "Save";
constexpr const char* s_TagLoadFromFile = "LoadFromFile";
constexpr const char* s_TagLoadOrCreate = "LoadOrCreate";

// What reading a settings file gave.
enum class ReadOutcome
{
    Loaded,
    // No file (or no directory to look in): there is nothing to lose.
    Missing,
    // A file of 0 bytes: it holds nothing to lose either.
    Empty,
    // A file that is there but could not be read or understood.
    Unreadable,
};

struct ReadResult
{
    ReadOutcome outcome = ReadOutcome::Unreadable;
    std::unique_ptr<BaseSettings> settings;
    Version version;
    // Why the file was not read, for an unreadable one.
    std::string reason;
};

// Reads the file at `path` into a new record. A missing or empty file is
// logged with the tag "LoadFromFile"; so is an unreadable one when
// `logUnreadable` is set (otherwise the caller reports `reason` in its own
// line).
ReadResult ReadSettingsFile(const std::string& path, const SettingsFileReader& reader, bool logUnreadable)
{
    ReadResult result;
    const auto unreadable = [&](const char* line, std::string reason) {
        result.reason = std::move(reason);
        if (logUnreadable)
        {
            Log::Error(s_TagLoadFromFile, "{} {}: {}", line, path, result.reason);
        }
        result.settings.reset();
        result.outcome = ReadOutcome::Unreadable;
        return std::move(result);
    };
    try
    {
        if (path.empty())
        {
            Log::Error(s_TagLoadFromFile, "No settings directory: neither XDG_CONFIG_HOME nor HOME names one");
            result.outcome = ReadOutcome::Missing;
            return result;
        }

        std::vector<unsigned char> bytes;
        std::string error;
        switch (reader.ReadFile(path, bytes, error))
        {
        case SettingsFileReader::Result::Read:
            break;
        case SettingsFileReader::Result::Missing:
            // The first start: nothing is wrong.
            Log::Info(s_TagLoadFromFile, "Settings file {} does not exist yet", path);
            result.outcome = ReadOutcome::Missing;
            return result;
        case SettingsFileReader::Result::Empty:
            Log::Error(s_TagLoadFromFile, "File size is invalid {}: {}", path, error);
            result.outcome = ReadOutcome::Empty;
            return result;
        case SettingsFileReader::Result::CouldNotOpen:
            return unreadable("Could not open file", error);
        case SettingsFileReader::Result::NotRegularFile:
            return unreadable("Could not open file", error + " stands in its place");
        case SettingsFileReader::Result::TooLarge:
            return unreadable("File size is invalid", error);
        case SettingsFileReader::Result::CouldNotRead:
            return unreadable("Failed to read full file", error);
        }

        BaseSettings* settings = nullptr;
        std::string conversionError;
        if (!FileLoader::SettingsLoader::FromFile(bytes, &settings, conversionError))
        {
            return unreadable("Could not convert file to structure", conversionError);
        }
        result.settings.reset(settings);
        FileLoader::SettingsLoader::GetSettingsFileVersion(bytes, result.version);
        result.outcome = ReadOutcome::Loaded;
        WarnUnreadSettingsValues(s_TagLoadFromFile, path, settings->GetUnreadValues());
    }
    catch (const std::exception&)
    {
        // Running out of memory for the file's bytes.
        return unreadable("Failed to read full file", "out of memory");
    }
    return result;
}

// The save failure of a record whose file is left as it is.
std::string LeftAsItIsFailure(const std::string& path)
{
    return "Settings file " + path +
           " could not be read nor kept aside when it was loaded; it is left as it is and these settings are not "
           "saved";
}

bool IsValidType(SettingsType type)
{
    return type == SettingsType::Calibrations || type == SettingsType::Devices;
}
} // namespace

BaseSettings::BaseSettings(SettingsType type) : m_SettingsType(type) {}

BaseSettings::~BaseSettings() = default;

void BaseSettings::SetFile(const SettingsLocation& location, std::string fileName)
{
    m_Location = location;
    m_FileName = std::move(fileName);
}

void BaseSettings::SetFileWriter(SettingsFileWriter writer)
{
    m_FileWriter = std::move(writer);
}

void BaseSettings::AddUnreadValues(const UnreadSettingsValues& values)
{
    m_UnreadValues.insert(m_UnreadValues.end(), values.begin(), values.end());
}

std::string BaseSettings::GetSettingsFileName(SettingsType type)
{
    return std::string(s_FileNamePrefix) + s_VersionString + "." + SettingsTypeToString(type);
}

BaseSettings* BaseSettings::Create(SettingsType type)
{
    switch (type)
    {
    case SettingsType::Calibrations:
        return new CalibrationSettings();
    case SettingsType::Devices:
        return new DeviceSettings();
    default:
        Log::Error(s_TagCreate, "Not a valid settings type");
        return nullptr;
    }
}

bool BaseSettings::Save()
{
    std::string failure;
    if (WriteToFile(failure))
    {
        return true;
    }
    if (IsNewFailure(failure))
    {
        Log::Error(s_TagSave, failure);
    }
    return false;
}

bool BaseSettings::Save(std::string& failure)
{
    if (WriteToFile(failure))
    {
        return true;
    }
    IsNewFailure(failure);
    return false;
}

bool BaseSettings::IsNewFailure(const std::string& failure)
{
    if (failure == m_ReportedSaveFailure)
    {
        return false;
    }
    m_ReportedSaveFailure = failure;
    return true;
}

bool BaseSettings::WriteToFile(std::string& failure)
{
    std::string path;
    try
    {
        if (!m_PathLeftAsItIs.empty())
        {
            // Loading said once why the file is not written (see
            // LoadOrCreateFile, which records this failure as reported).
            failure = LeftAsItIsFailure(m_PathLeftAsItIs);
            return false;
        }
        if (m_FileName.empty())
        {
            failure = "Settings belong to no file";
            return false;
        }
        const std::string directory = m_Location.GetResolvedDirectory();
        if (directory.empty())
        {
            failure = fmt::format("No settings directory for {}: neither XDG_CONFIG_HOME nor HOME names one",
                                  m_FileName);
            return false;
        }
        path = directory + m_FileName;
        std::error_code error;
        // Without the trailing slash, so that a file standing where the
        // directory belongs is reported as "Not a directory".
        std::filesystem::create_directories(std::filesystem::path(directory).parent_path(), error);
        if (error)
        {
            failure =
                fmt::format("Could not create settings directory {} for {}: {}", directory, path, error.message());
            return false;
        }

        std::vector<unsigned char> bytes;
        if (!FileLoader::SettingsLoader::ToFile(this, bytes))
        {
            failure = fmt::format("Could not convert settings to file {}", path);
            return false;
        }

        std::string reason;
        std::string keptPath;
        const char* keepSuffix = m_KeepBeforeRewrite == KeepBeforeRewrite::NewerVersion   ? s_NewerFileSuffix
                                 : m_KeepBeforeRewrite == KeepBeforeRewrite::UnreadValues ? s_UnreadValuesFileSuffix
                                                                                          : nullptr;
        switch (m_FileWriter.WriteFile(path, bytes, keepSuffix, keptPath, reason))
        {
        case SettingsFileWriter::Result::Written:
            break;
        case SettingsFileWriter::Result::CouldNotOpen:
            failure = fmt::format("Could not open file {}: {}", path, reason);
            return false;
        case SettingsFileWriter::Result::CouldNotWrite:
            failure = fmt::format("Failed to write settings to file {}: {}", path, reason);
            return false;
        case SettingsFileWriter::Result::CouldNotKeep:
            // Without the copy's name, which holds the time: a save that
            // fails again the same way stays quiet.
            failure = fmt::format("Settings not saved to {}: it {} and could not be kept beside it ({}); the file is "
                                  "left as it is",
                                  path,
                                  m_KeepBeforeRewrite == KeepBeforeRewrite::NewerVersion
                                      ? "was written by settings version " + m_NewerVersion
                                      : std::string("held values that were not read"),
                                  reason);
            return false;
        }
        if (!keptPath.empty())
        {
            if (m_KeepBeforeRewrite == KeepBeforeRewrite::NewerVersion)
            {
                Log::Warn(s_TagSave, "Settings file {} was written by settings version {}; kept it as {}", path,
                          m_NewerVersion, keptPath);
            }
            else
            {
                WarnSettingsFileKeptForUnreadValues(s_TagSave, path, keptPath);
            }
        }
        m_KeepBeforeRewrite = KeepBeforeRewrite::None;
    }
    catch (const std::exception&)
    {
        // Running out of memory while the bytes are made.
        failure = "Could not convert settings to file " + path;
        return false;
    }
    m_ModifiedSinceLastSave = false;
    m_ReportedSaveFailure.clear();
    return true;
}

BaseSettings* BaseSettings::LoadFromFile(std::string name,
                                         const SettingsLocation& location,
                                         const SettingsFileReader& reader)
{
    ReadResult read = ReadSettingsFile(location.GetFilePath(name), reader, true);
    if (read.outcome != ReadOutcome::Loaded)
    {
        return nullptr;
    }
    read.settings->m_Location = location;
    return read.settings.release();
}

BaseSettings* BaseSettings::LoadFromFile(std::string name)
{
    return LoadFromFile(std::move(name), SettingsLocation::Default());
}

BaseSettings* BaseSettings::LoadOrCreate(SettingsType type,
                                         std::string name,
                                         const SettingsLocation& location,
                                         const SettingsFileReader& reader)
{
    return LoadOrCreateFile(type, std::move(name), location, reader, OtherKind::LeaveFile);
}

BaseSettings* BaseSettings::LoadOrCreateOwnKind(SettingsType type, const SettingsLocation& location)
{
    return LoadOrCreateFile(type, location.GetSettingsFileName(type) + s_FileExtension, location,
                            SettingsFileReader(), OtherKind::KeepAside);
}

BaseSettings* BaseSettings::LoadOrCreateFile(SettingsType type,
                                             std::string name,
                                             const SettingsLocation& location,
                                             const SettingsFileReader& reader,
                                             OtherKind otherKind)
{
    if (!IsValidType(type))
    {
        Log::Error(s_TagCreate, "Not a valid settings type");
        return nullptr;
    }

    const std::string path = location.GetFilePath(name);
    ReadResult read = ReadSettingsFile(path, reader, false);
    std::unique_ptr<BaseSettings> settings;
    bool bindToFile = true;
    std::string keptPath;
    std::string error;

    switch (read.outcome)
    {
    case ReadOutcome::Loaded:
        if (read.settings->GetSettingsType() != type)
        {
            if (otherKind == OtherKind::LeaveFile)
            {
                // The file holds the other kind of settings: leave it alone.
                return nullptr;
            }
            settings.reset(Create(type));
            if (KeepSettingsFileAside(path, s_OtherKindFileSuffix, keptPath, error))
            {
                Log::Error(s_TagLoadOrCreate,
                           "Settings file {} holds {} settings, not {}; kept it as {} and started with empty settings",
                           path, SettingsTypeToString(read.settings->GetSettingsType()), SettingsTypeToString(type),
                           keptPath);
            }
            else
            {
                Log::Error(s_TagLoadOrCreate,
                           "Settings file {} holds {} settings, not {}, and could not be kept as {} ({}); it is left "
                           "as it is and these settings are not saved",
                           path, SettingsTypeToString(read.settings->GetSettingsType()), SettingsTypeToString(type),
                           keptPath, error);
                bindToFile = false;
            }
            break;
        }
        settings = std::move(read.settings);
        if (read.version > Version(s_MajorVersion, s_MinorVersion, s_PatchVersion))
        {
            // Rewriting it in this version's layout would drop what only the
            // newer version knows: the save keeps the file as it was.
            settings->m_KeepBeforeRewrite = KeepBeforeRewrite::NewerVersion;
            settings->m_NewerVersion = read.version.GetString();
        }
        else if (!settings->GetUnreadValues().empty())
        {
            // The save writes the defaults in place of what was not read: it
            // keeps the file as it was (each value was said when read).
            settings->m_KeepBeforeRewrite = KeepBeforeRewrite::UnreadValues;
        }
        break;
    case ReadOutcome::Missing:
    case ReadOutcome::Empty:
        settings.reset(Create(type));
        break;
    case ReadOutcome::Unreadable:
        settings.reset(Create(type));
        if (KeepSettingsFileAside(path, s_CorruptFileSuffix, keptPath, error))
        {
            Log::Error(s_TagLoadOrCreate,
                       "Could not read settings file {}; kept it as {} and started with default settings ({})", path,
                       keptPath, read.reason);
        }
        else
        {
            Log::Error(s_TagLoadOrCreate,
                       "Could not read settings file {} and could not keep it as {} ({}); it is left as it is and "
                       "these settings are not saved ({})",
                       path, keptPath, error, read.reason);
            bindToFile = false;
        }
        break;
    }

    if (bindToFile)
    {
        settings->SetFile(location, std::move(name));
        settings->Save();
    }
    else
    {
        settings->m_Location = location;
        settings->m_PathLeftAsItIs = path;
        // Said above, once: the saves stay quiet about it.
        settings->m_ReportedSaveFailure = LeftAsItIsFailure(path);
    }
    return settings.release();
}

BaseSettings* BaseSettings::LoadOrCreate(SettingsType type, const SettingsLocation& location)
{
    return LoadOrCreate(type, location.GetSettingsFileName(type) + s_FileExtension, location);
}

BaseSettings* BaseSettings::LoadOrCreate(SettingsType type, std::string name)
{
    return LoadOrCreate(type, std::move(name), SettingsLocation::Default());
}

BaseSettings* BaseSettings::LoadOrCreate(SettingsType type)
{
    return LoadOrCreate(type, SettingsLocation::Default());
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
