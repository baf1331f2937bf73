/*
 * Loads settings records from their files and writes them back, keeping a copy of an old file when
 * a rewrite would drop what it held. Loading first classifies the file, then picks the file's own
 * record or an empty one and marks in m_KeepBeforeRewrite why the old file matters; the record is
 * then bound to its path and saved at once. The save turns that mark into the suffix of the kept
 * copy and clears it after success, so a failed save can be repeated unchanged. The text of the
 * last failure is held as well, so that Save does not log a repeating one again.
 */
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
#include "HubraLite/Definitions/Settings/JsonSettingsFile.h"
#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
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

// LoadOrCreateFile relies on this to rule out a null result from Create, because RecordForFile
// uses the new record without a check. The kinds accepted here therefore have to be ones that
// Create can build.
bool IsValidType(SettingsType type)
{
    return type == SettingsType::Calibrations || type == SettingsType::Devices;
}
} // namespace

BaseSettings::BaseSettings(SettingsType type) : m_SettingsType(type) {}

// What reading a settings file gave: a plain record of one load, on its
// caller's thread.
struct BaseSettings::FileRead
{
    enum class Outcome
    {
        Loaded,
        // No file (or no directory to look in): there is nothing to lose.
        Missing,
        // A file of 0 bytes: it holds nothing to lose either.
        Empty,
        // A file that is there but could not be read or understood.
        Unreadable,
    };

    // Starts as unreadable, so a result that leaves before an outcome was chosen is not taken for
    // a loaded file.
    Outcome outcome = Outcome::Unreadable;
    std::unique_ptr<BaseSettings> settings;
    // Read from the bytes separately from the record; RecordForFile compares it with 3.1.1 to
    // detect a newer file.
    Version version;
    // Why the file was not read, for an unreadable one.
    std::string reason;
};

// The checks run in order (path, reader, conversion) and the first one that fails decides the
// outcome. logUnreadable silences only the unreadable cases; the lines for a missing directory, a
// missing file and an empty file are logged either way.
BaseSettings::FileRead BaseSettings::ReadFile(const std::string& path,
                                              const SettingsFileReader& reader,
                                              bool logUnreadable)
{
    FileRead result;
    const auto unreadable = [&](const char* line, std::string reason) {
        result.reason = std::move(reason);
        if (logUnreadable)
        {
            Log::Error(s_TagLoadFromFile, "{} {}: {}", line, path, result.reason);
        }
        // A record can exist here already when an exception arrives after the conversion; dropping
        // it means that an unreadable outcome comes without a record.
        result.settings.reset();
        result.outcome = FileRead::Outcome::Unreadable;
        // The move is required: result is captured by reference, so a plain return would copy it,
        // and its unique_ptr member cannot be copied. The caller has to return at once, since
        // result is emptied here.
        return std::move(result);
    };
    try
    {
        if (path.empty())
        {
            Log::Error(s_TagLoadFromFile, "No settings directory: neither XDG_CONFIG_HOME nor HOME names one");
            // Counted as missing, not unreadable, so LoadOrCreateFile goes on with an empty record
            // and looks for no file to keep.
            result.outcome = FileRead::Outcome::Missing;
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
            result.outcome = FileRead::Outcome::Missing;
            return result;
        case SettingsFileReader::Result::Empty:
            // Logged even when logUnreadable is false, because LoadOrCreateFile has no line of its
            // own for an empty file.
            Log::Error(s_TagLoadFromFile, "File size is invalid {}: {}", path, error);
            result.outcome = FileRead::Outcome::Empty;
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
        // Ownership is taken before the calls below, so an exception in one of them cannot leak
        // the record. The raw pointer stays usable for reading its unread values.
        result.settings.reset(settings);
        FileLoader::SettingsLoader::GetSettingsFileVersion(bytes, result.version);
        result.outcome = FileRead::Outcome::Loaded;
        WarnUnreadSettingsValues(s_TagLoadFromFile, path, settings->GetUnreadValues());
    }
    catch (const std::exception&)
    {
        // Running out of memory for the file's bytes.
        return unreadable("Failed to read full file", "out of memory");
    }
    return result;
}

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

// Appends to what was noted before, so a reader may report in several steps. RecordForFile later
// asks only whether the list is empty.
void BaseSettings::AddUnreadValues(const UnreadSettingsValues& values)
{
    m_UnreadValues.insert(m_UnreadValues.end(), values.begin(), values.end());
}

// The version is part of the name, as in "HubraLite.Settings.3.1.1." followed by the kind's text,
// so a change of s_VersionString makes the default name point to a different file.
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
    if (WriteToFile(failure, nullptr))
    {
        return true;
    }
    // Three saves in a row that fail with the same text give one line, not three.
    if (IsNewFailure(failure))
    {
        Log::Error(s_TagSave, failure);
    }
    return false;
}

bool BaseSettings::Save(std::string& failure)
{
    if (WriteToFile(failure, nullptr))
    {
        return true;
    }
    // Called only to record the text; the answer does not matter, as the caller reports the
    // failure in any case.
    IsNewFailure(failure);
    return false;
}

// Compares whole messages and remembers only the last one: failures A, B, A count as new three
// times, while A, A counts once. WriteToFile empties the memory after a success, so the same
// failure is new again after a good save.
bool BaseSettings::IsNewFailure(const std::string& failure)
{
    if (failure == m_ReportedSaveFailure)
    {
        return false;
    }
    m_ReportedSaveFailure = failure;
    return true;
}

// The text continues a sentence that starts with "Settings file" and the path, so its wording has
// to fit there. The version and kind it names were stored by RecordForFile together with the mark.
std::string BaseSettings::WhyKept() const
{
    switch (m_KeepBeforeRewrite)
    {
    case KeepBeforeRewrite::NewerVersion:
        return "was written by settings version " + m_NewerVersion;
    case KeepBeforeRewrite::UnreadValues:
        return "held values that were not read";
    case KeepBeforeRewrite::Unreadable:
        return "could not be read";
    case KeepBeforeRewrite::OtherKind:
        return "holds " + m_OtherKind + " settings, not " + SettingsTypeToString(m_SettingsType);
    case KeepBeforeRewrite::None:
        break;
    }
    return std::string();
}

// The path is prepared and the bytes are made before the writer touches the file, so a record that
// cannot be converted leaves the old file alone. The record's own state changes only after the
// writer has succeeded.
bool BaseSettings::WriteToFile(std::string& failure, std::string* keptPathOut)
{
    std::string path;
    try
    {
        if (!PrepareFilePath(path, failure))
        {
            return false;
        }
        std::vector<unsigned char> bytes;
        if (!FileLoader::SettingsLoader::ToFile(this, bytes))
        {
            failure = fmt::format("Could not convert settings to file {}", path);
            return false;
        }
        std::string keptPath;
        std::string reason;
        const SettingsFileWriter::Result result = m_FileWriter.WriteFile(path, bytes, KeepSuffix(), keptPath, reason);
        // Both results mean that the new content is in the file; the in-place one only adds a
        // warning further down.
        if (result != SettingsFileWriter::Result::Written && result != SettingsFileWriter::Result::WrittenInPlace)
        {
            failure = SettingsWriteFailure(result, path, WhyKept(), reason);
            return false;
        }
        // Has to come before the mark is cleared below, since the warning takes its wording from
        // m_KeepBeforeRewrite.
        SayKeptCopy(path, keptPath, keptPathOut);
        if (result == SettingsFileWriter::Result::WrittenInPlace)
        {
            Log::Warn(s_TagSave, SettingsWrittenInPlace(path, reason));
        }
        // The old file has been replaced, so later saves write over the new one without keeping a
        // copy. A failed write returns earlier and leaves the mark for the next try.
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

bool BaseSettings::PrepareFilePath(std::string& path, std::string& failure) const
{
    // Comes before the file name check because LeaveFileAsItIs binds no file name: in the other
    // order the failure would read "Settings belong to no file", differ from the text already
    // recorded as reported, and be logged by the next Save.
    if (!m_PathLeftAsItIs.empty())
    {
        // Loading said once why the file is not written (see
        // LoadOrCreateFile, which records this failure as reported).
        failure = SettingsLinkNotSaved(m_PathLeftAsItIs);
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
        failure =
            fmt::format("No settings directory for {}: neither XDG_CONFIG_HOME nor HOME names one", m_FileName);
        return false;
    }
    // Joined without a separator, so the directory has to end in a slash: "/a/b/" and "x.json"
    // give "/a/b/x.json", and parent_path below turns "/a/b/" into "/a/b".
    path = directory + m_FileName;
    std::error_code error;
    // Without the trailing slash, so that a file standing where the directory
    // belongs is reported as "Not a directory".
    std::filesystem::create_directories(std::filesystem::path(directory).parent_path(), error);
    // A directory that exists already sets no error, so repeated saves pass here.
    if (error)
    {
        failure = fmt::format("Could not create settings directory {} for {}: {}", directory, path, error.message());
        return false;
    }
    return true;
}

// Each mark has a suffix of its own, so the name of a copy tells why it was kept. A new mark needs
// a case here and in WhyKept.
const char* BaseSettings::KeepSuffix() const
{
    switch (m_KeepBeforeRewrite)
    {
    case KeepBeforeRewrite::NewerVersion:
        return s_NewerFileSuffix;
    case KeepBeforeRewrite::UnreadValues:
        return s_UnreadValuesFileSuffix;
    case KeepBeforeRewrite::Unreadable:
        return s_CorruptFileSuffix;
    case KeepBeforeRewrite::OtherKind:
        return s_OtherKindFileSuffix;
    case KeepBeforeRewrite::None:
        break;
    }
    return nullptr;
}

// An empty keptPath means that the write kept no copy, which is the normal case for a record
// without a mark.
void BaseSettings::SayKeptCopy(const std::string& path, const std::string& keptPath, std::string* keptPathOut) const
{
    if (keptPath.empty())
    {
        return;
    }
    if (keptPathOut != nullptr)
    {
        // The caller says it.
        *keptPathOut = keptPath;
    }
    else if (m_KeepBeforeRewrite == KeepBeforeRewrite::UnreadValues)
    {
        WarnSettingsFileKeptForUnreadValues(s_TagSave, path, keptPath);
    }
    else
    {
        Log::Warn(s_TagSave, "Settings file {} {}; kept it as {}", path, WhyKept(), keptPath);
    }
}

BaseSettings* BaseSettings::LoadFromFile(std::string name,
                                         const SettingsLocation& location,
                                         const SettingsFileReader& reader)
{
    // Logs an unreadable file itself, since this path has no later line that would give the
    // reason.
    FileRead read = ReadFile(location.GetFilePath(name), reader, true);
    if (read.outcome != FileRead::Outcome::Loaded)
    {
        return nullptr;
    }
    // Only the location is set, not the file name, so saving this record fails with "Settings
    // belong to no file" and cannot overwrite the file it came from.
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
    // The device service runs without device settings (on their defaults);
    // the calibration service needs settings of its own kind.
    return LoadOrCreateFile(type, location.GetSettingsFileName(type) + s_FileExtension, location,
                            SettingsFileReader(),
                            type == SettingsType::Calibrations ? OtherKind::KeepAside : OtherKind::LeaveFile);
}

// Cleans up after earlier saves, reads the file, chooses a record for what was found, binds it and
// saves it. A failed save does not make the load fail: the caller still gets a record that works
// in memory.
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
    std::string readPath = path;
    if (!path.empty())
    {
        RemoveUnfinishedSettingsSaves(path, s_TagLoadOrCreate);
        // The path returned may be that of a complete copy and not the file itself. Only the
        // reading uses it; the record is bound to the original name, so its save goes to path.
        readPath = RestoreUnfinishedSettingsSave(path, s_TagLoadOrCreate);
    }
    // Unreadable files are not logged here: the reason travels in read.reason and ends up in the
    // single line of LeaveFileAsItIs or SaveInPlaceOfUnusableFile.
    FileRead read = ReadFile(readPath, reader, false);
    std::unique_ptr<BaseSettings> settings = RecordForFile(type, read, otherKind);
    // With the kind checked above, null can only mean a file of the other kind that is to be left
    // alone. RecordForFile has not moved read.settings in that case, so the line below can still
    // ask it for its kind.
    if (settings == nullptr)
    {
        Log::Error(s_TagLoadOrCreate,
                   "Settings file {} holds {} settings, not {}; it is left as it is, and no {} settings are read "
                   "from it or saved to it",
                   path, SettingsTypeToString(read.settings->GetSettingsType()), SettingsTypeToString(type),
                   SettingsTypeToString(type));
        return nullptr;
    }
    if (read.outcome == FileRead::Outcome::Unreadable)
    {
        // A non-empty answer means a link with no file behind it. The record then leaves before
        // SetFile and before the first save, so nothing is written through the link.
        const std::string leftAsItIs = SettingsFileWriter::WhyNoFileBehindLink(path);
        if (!leftAsItIs.empty())
        {
            settings->LeaveFileAsItIs(location, path, read.reason, leftAsItIs);
            return settings.release();
        }
        // It stays under its name until the save of the defaults has kept
        // it beside it and put them in its place.
        settings->m_KeepBeforeRewrite = KeepBeforeRewrite::Unreadable;
    }

    // The name is moved away here, which is why path was built from it earlier.
    settings->SetFile(location, std::move(name));
    const KeepBeforeRewrite keep = settings->m_KeepBeforeRewrite;
    // These two cases get one combined error line about the find and its outcome. For the others
    // the usual lines of Save are enough.
    if (keep == KeepBeforeRewrite::Unreadable || keep == KeepBeforeRewrite::OtherKind)
    {
        settings->SaveInPlaceOfUnusableFile(path, read.reason);
    }
    else
    {
        // Runs even when nothing was modified, so that the file is brought to this version's
        // layout. The result is ignored because Save reports a failure itself and keeps the mark
        // for the next save.
        settings->Save();
    }
    return settings.release();
}

std::unique_ptr<BaseSettings> BaseSettings::RecordForFile(SettingsType type, FileRead& read, OtherKind otherKind)
{
    std::unique_ptr<BaseSettings> settings;
    switch (read.outcome)
    {
    case FileRead::Outcome::Loaded:
        // The kind is checked before the version, so a file of the other kind from a newer version
        // is kept as ".otherkind-" and not as ".newer-".
        if (read.settings->GetSettingsType() != type)
        {
            if (otherKind == OtherKind::LeaveFile)
            {
                return nullptr;
            }
            // Kept beside it by the save that puts empty settings in its
            // place.
            settings.reset(Create(type));
            settings->m_KeepBeforeRewrite = KeepBeforeRewrite::OtherKind;
            settings->m_OtherKind = SettingsTypeToString(read.settings->GetSettingsType());
            break;
        }
        settings = std::move(read.settings);
        // A file of version 3.2.0 is marked, one of 3.1.1 is not. A record carries one mark only,
        // so a newer file that also has unread values is kept once, as the newer one.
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
    case FileRead::Outcome::Missing:
    case FileRead::Outcome::Empty:
    case FileRead::Outcome::Unreadable:
        // An unreadable file gets no mark yet: LoadOrCreateFile sets it after it has ruled out a
        // link without a file, which must not be replaced.
        settings.reset(Create(type));
        break;
    }
    return settings;
}

void BaseSettings::LeaveFileAsItIs(const SettingsLocation& location,
                                   const std::string& path,
                                   const std::string& readReason,
                                   const std::string& why)
{
    Log::Error(s_TagLoadOrCreate, SettingsLinkLeftAsItIs(path, readReason, why));
    m_Location = location;
    // A path here makes PrepareFilePath refuse each save of this record. It is passed to
    // SettingsLinkNotSaved there as well as below, so both texts agree and IsNewFailure finds
    // nothing new.
    m_PathLeftAsItIs = path;
    // Said above, once: the saves stay quiet about it.
    m_ReportedSaveFailure = SettingsLinkNotSaved(path);
}

void BaseSettings::SaveInPlaceOfUnusableFile(const std::string& path, const std::string& readReason)
{
    // One line says what was found and what became of it.
    const bool unreadable = m_KeepBeforeRewrite == KeepBeforeRewrite::Unreadable;
    // Built before the write, because a successful write clears the mark and WhyKept would then
    // return an empty text.
    const std::string found = unreadable ? fmt::format("Could not read settings file {}", path)
                                         : fmt::format("Settings file {} {}", path, WhyKept());
    const char* const started = unreadable ? "started with default settings" : "started with empty settings";
    const std::string reason = unreadable ? " (" + readReason + ")" : std::string();
    std::string failure;
    std::string keptPath;
    // Passing keptPath stops SayKeptCopy from logging its own warning, which would repeat the line
    // below.
    if (WriteToFile(failure, &keptPath))
    {
        if (keptPath.empty())
        {
            // Gone meanwhile: nothing was there to keep.
            Log::Error(s_TagLoadOrCreate, "{}; {}{}", found, started, reason);
        }
        else
        {
            // For an unreadable file this reads: Could not read settings file P; kept it as K and
            // started with default settings (reason).
            Log::Error(s_TagLoadOrCreate, "{}; kept it as {} and {}{}", found, keptPath, started, reason);
        }
        return;
    }
    // Said here; the saves that fail the same way stay quiet.
    IsNewFailure(failure);
    Log::Error(s_TagLoadOrCreate, "{}{}; {}. {}", found, reason, started, failure);
}

// Adds the extension itself, whereas the overloads that take a name use it as given and need it
// complete with ".json".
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
