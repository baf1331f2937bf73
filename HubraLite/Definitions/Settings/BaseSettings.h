#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Definitions/Settings/SettingsType.h"
#include "HubraLite/Definitions/Settings/SettingsValues.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// The common base of the settings records that are kept in settings files of
// their own: their kind, the file they belong to, whether they changed since
// they were last written, and the reading and writing of those files.
//
// Files: "<directory><name>.json", where the directory and the name come from
// a SettingsLocation (see there: there is no process-wide directory). The
// byte form is made and read by FileLoader::SettingsLoader.
//
// Loading never loses a stored file. Whatever stands at the file's path but
// cannot be read (a file that cannot be opened, truncated, damaged, refused by
// the reader, larger than SettingsFileReader allows, or no regular file at
// all: a directory, a FIFO, a device) stays under its name until the save of
// the defaults, made at once, has kept it beside it as
// "<name>.json.corrupt-<UTC time>" and put the new file in its place (and, for
// LoadOrCreateOwnKind of the calibrations, a file of the other kind as
// "<name>.json.otherkind-<UTC time>" before empty settings replace it); one
// error line (tag "LoadOrCreate") says what was found and what became of it.
// Any other file of the other kind is left untouched (one error line).
// When that save fails (a full disk, a folder that takes no changes, a file
// the user made read-only) nothing is moved and the record's later saves try
// again. A symbolic link that loops or leads to a directory is left as it is
// and the record never writes through it (said once when loading; its saves
// then fail without a line). Each load first removes the temporary files of
// saves that were killed before they finished (one warning), and puts the
// complete copy a save in place left when it did not finish in the file's
// place (one warning; read from the copy when that fails, one error line).
//
// A file that is read but would be rewritten with less than it held stays
// under its name until a save has replaced it, and that save keeps it beside
// the new file first (a hard link, or a copy), with one warning naming both:
// a file written by a newer version as "<name>.json.newer-<UTC time>", and a
// file holding values its reader cannot use (a key of the wrong kind or out of
// range, each said in one warning naming the file, the key and the default
// used) as "<name>.json.unread-<UTC time>". A save that fails (a full disk)
// leaves the folder as it was, with one error line; the next save tries
// again. When the copy cannot be made, the file is left as it is and the save
// fails. Files are opened without blocking (SettingsFileReader), so a FIFO in
// place of a file never holds the caller. Saving replaces the file as a whole
// (SettingsFileWriter), so a failed save leaves the previous file; a file that
// is a symbolic link stays one, and the file it leads to is replaced; a file
// the user made read-only is not replaced (SettingsFileWriter).
//
// Thread ownership: a record has no lock. It belongs to the service that owns
// it and is used on that service's thread only (it is created on the thread
// that creates the service). The static operations touch no shared state and
// may run on any thread.
class BaseSettings
{
public:
    // The version of the settings files: 3.1.1.
    static constexpr uint32_t s_MajorVersion = 3;
    static constexpr uint32_t s_MinorVersion = 1;
    static constexpr uint32_t s_PatchVersion = 1;
    static constexpr const char* s_VersionString = "3.1.1";
    static constexpr const char* s_DefaultKalvoFolder = SettingsLocation::s_DefaultKalvoFolder;

    // File names: the default name is s_FileNamePrefix, the version, a dot and
    // the kind's text; files carry s_FileExtension.
    static constexpr const char* s_FileNamePrefix = "HubraLite.Settings.";
    static constexpr const char* s_FileExtension = ".json";

    // The names the standalone component APIs record in their location.
    static constexpr const char* s_StandaloneCalibrationsFileName = "KalvoHubra.GloveCalibrations";
    static constexpr const char* s_StandaloneDevicesFileName = "KalvoHubra.Devices";

    // Suffixes of the kept copies of files that were not rewritten as they were.
    static constexpr const char* s_CorruptFileSuffix = ".corrupt-";
    static constexpr const char* s_NewerFileSuffix = ".newer-";
    static constexpr const char* s_OtherKindFileSuffix = ".otherkind-";
    // A file holding values that were not read (of the wrong kind, out of
    // range) is kept as "<name>.json.unread-<UTC time>" before it is
    // rewritten with the defaults in their place.
    static constexpr const char* s_UnreadValuesFileSuffix = ".unread-";

    explicit BaseSettings(SettingsType type);
    virtual ~BaseSettings();

    BaseSettings(const BaseSettings&) = delete;
    BaseSettings& operator=(const BaseSettings&) = delete;

    SettingsType GetSettingsType() const { return m_SettingsType; }
    bool IsModifiedSinceLastSave() const { return m_ModifiedSinceLastSave; }

    // The file name (with extension) the record was loaded or created under;
    // empty for a record that belongs to no file.
    const std::string& GetFileName() const { return m_FileName; }
    const SettingsLocation& GetLocation() const { return m_Location; }

    // Replaces the way `Save` writes its file.
    void SetFileWriter(SettingsFileWriter writer);

    // The values of the file the record was read from that the reader could
    // not use (it took their defaults); empty for a record made afresh. The
    // file's reader notes them, and loading says them and keeps the file.
    const UnreadSettingsValues& GetUnreadValues() const { return m_UnreadValues; }
    void AddUnreadValues(const UnreadSettingsValues& values);

    // The default name of the kind (see s_FileNamePrefix), without extension.
    // Names recorded for the standalone component APIs live in their
    // SettingsLocation (SettingsLocation::GetSettingsFileName).
    static std::string GetSettingsFileName(SettingsType type);

    // A new, empty record of the kind, owned by the caller: CalibrationSettings
    // for 1, DeviceSettings for 2. Any other kind logs "Not a valid settings
    // type" (tag "Create") and gives null.
    static BaseSettings* Create(SettingsType type);

    // Writes the record to its file, creating the directory with its missing
    // ancestors, and clears the modified flag. False, with the flag kept,
    // when the record has no file or no directory, the directory cannot be
    // created, the record cannot be turned into bytes (a number that is not
    // finite, for instance) or the file cannot be written; the previous file
    // is then untouched. A failure is logged in one error line (tag "Save")
    // that names the file and the system's reason, once: saves that fail
    // again in the same way stay quiet until a save succeeds or fails in
    // another way. False without a line for a record whose file could not be
    // read nor kept aside when it was loaded (LoadOrCreate said so then).
    bool Save();
    // Save without the log line: on failure `failure` holds the line Save
    // would log (never empty), and the caller reports it. Save then stays
    // quiet about the same failure, as if it had logged it.
    bool Save(std::string& failure);

    // Reads "<location's directory><name>" as a new record owned by the caller
    // (of the kind the file names), bound to no file. Null, with one error line
    // (tag "LoadFromFile"), when the file cannot be opened, is empty, cannot be
    // read completely or is no readable settings file. The file is not
    // changed. Without a location, the default location is used.
    static BaseSettings* LoadFromFile(std::string name,
                                      const SettingsLocation& location,
                                      const SettingsFileReader& reader = SettingsFileReader());
    static BaseSettings* LoadFromFile(std::string name);

    // Reads the record of the kind from "<location's directory><name>", or
    // makes an empty one when there is no file (or it is empty or cannot be
    // read; such a file is kept under another name first, see above). The
    // record is bound to the file and saved at once, so the file exists in
    // this version's layout after every start, and returned, owned by the
    // caller. Null when the kind is invalid ("Create", "Not a valid settings
    // type") or the file holds the other kind of settings (the file is left
    // untouched; one error line, tag "LoadOrCreate").
    //
    // Without a name, the location's name for the kind followed by ".json";
    // without a location, the default location. `reader` reads the file (tests
    // replace its read step).
    static BaseSettings* LoadOrCreate(SettingsType type,
                                      std::string name,
                                      const SettingsLocation& location,
                                      const SettingsFileReader& reader = SettingsFileReader());
    static BaseSettings* LoadOrCreate(SettingsType type, const SettingsLocation& location);
    static BaseSettings* LoadOrCreate(SettingsType type, std::string name);
    static BaseSettings* LoadOrCreate(SettingsType type);

    // As LoadOrCreate with the location's file of the kind, for the service
    // that owns the file. A device settings file that holds the other kind of
    // settings is left untouched, as by LoadOrCreate: null, with one error
    // line, and the device service runs on the default device settings
    // without saving them. A calibrations file that holds the other kind is
    // kept as "<name>.json.otherkind-<UTC time>" beside it by the save that
    // puts empty calibration settings in its place, since the calibration
    // service cannot do without them (one error line, tag "LoadOrCreate");
    // until that save succeeds it stays as it is. Null otherwise only for an
    // invalid kind.
    static BaseSettings* LoadOrCreateOwnKind(SettingsType type, const SettingsLocation& location);

protected:
    // Every changing operation of a subclass calls this.
    void SetModified() { m_ModifiedSinceLastSave = true; }

private:
    // Writes the file; on failure `failure` says which file and why. A copy
    // kept of the file it replaced is said in one warning, or, when
    // `keptPathOut` is not null, named there for the caller to say.
    bool WriteToFile(std::string& failure, std::string* keptPathOut);
    // The steps of WriteToFile. The path of the record's file into `path`,
    // its directory made with its missing ancestors; false, with why in
    // `failure`, when the record writes no file or the directory cannot be
    // made.
    bool PrepareFilePath(std::string& path, std::string& failure) const;
    // The suffix of the copy the write keeps of the file it replaces; null
    // when it keeps none.
    const char* KeepSuffix() const;
    // Says the copy kept of the file at `path` (none when keptPath is
    // empty): in one warning, or named in keptPathOut for the caller to say.
    void SayKeptCopy(const std::string& path, const std::string& keptPath, std::string* keptPathOut) const;
    // What the file to be kept before its rewrite is ("could not be read",
    // ...), for the lines; empty when nothing is to be kept.
    std::string WhyKept() const;
    // Whether the failure is not the one reported last (and records it as
    // reported).
    bool IsNewFailure(const std::string& failure);

    // What loading does with a file that holds the other kind of settings.
    enum class OtherKind
    {
        LeaveFile,
        KeepAside,
    };
    static BaseSettings* LoadOrCreateFile(SettingsType type,
                                          std::string name,
                                          const SettingsLocation& location,
                                          const SettingsFileReader& reader,
                                          OtherKind otherKind);

    // What reading a settings file gave (BaseSettings.cpp).
    struct FileRead;
    // Reads the file at `path` into a new record. A missing or empty file is
    // logged with the tag "LoadFromFile"; so is an unreadable one when
    // `logUnreadable` is set (otherwise the caller reports the reason in its
    // own line).
    static FileRead ReadFile(const std::string& path, const SettingsFileReader& reader, bool logUnreadable);
    // The record of the kind for what reading its file gave: the file's own
    // record (marked to keep the file before a rewrite drops what it held),
    // or an empty one (marked to keep a file of the other kind). Null for a
    // file of the other kind that is left alone.
    static std::unique_ptr<BaseSettings> RecordForFile(SettingsType type, FileRead& read, OtherKind otherKind);
    // For a file that could not be read and is a link that leads to no file:
    // one error line, and the record never writes it.
    void LeaveFileAsItIs(const SettingsLocation& location,
                         const std::string& path,
                         const std::string& readReason,
                         const std::string& why);
    // The first save of a record whose file could not be read or holds the
    // other kind of settings: it keeps the file beside the new one, and one
    // error line says what was found and what became of it.
    void SaveInPlaceOfUnusableFile(const std::string& path, const std::string& readReason);

    // Binds the record to a file: `Save` writes "<location's directory><name>".
    void SetFile(const SettingsLocation& location, std::string fileName);

    // What the first save keeps of the file it replaces, for a file that was
    // read but is rewritten with less than it held.
    enum class KeepBeforeRewrite
    {
        None,
        // Values that were not read: kept as "<name>.json.unread-<time>".
        UnreadValues,
        // Written by a newer version: kept as "<name>.json.newer-<time>".
        NewerVersion,
        // Could not be read: kept as "<name>.json.corrupt-<time>".
        Unreadable,
        // Holds the other kind of settings: kept as
        // "<name>.json.otherkind-<time>".
        OtherKind,
    };

    bool m_ModifiedSinceLastSave = false;
    KeepBeforeRewrite m_KeepBeforeRewrite = KeepBeforeRewrite::None;
    // The version of a file written by a newer version, for the lines.
    std::string m_NewerVersion;
    // The kind of settings a file of the other kind holds, for the lines.
    std::string m_OtherKind;
    // The path of the record's file when that could not be read nor kept
    // aside: it is never written. Empty otherwise.
    std::string m_PathLeftAsItIs;
    // The failure of the last save when it was reported; empty after a
    // successful save.
    std::string m_ReportedSaveFailure;
    UnreadSettingsValues m_UnreadValues;
    std::string m_FileName;
    SettingsType m_SettingsType;
    SettingsLocation m_Location;
    SettingsFileWriter m_FileWriter;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
