#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "HubraLite/Definitions/Settings/SettingsFileWriter.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Definitions/Settings/SettingsValues.h"
#include "HubraLite/Definitions/Tracker.h"
#include "HubraLite/Definitions/User.h"

namespace HubraLite
{
namespace Settings
{
// The version of the engine settings file, which appears only in its name.
// Never destroyed.
extern const std::string& s_Major;
extern const std::string& s_Minor;
extern const std::string& s_Patch;
extern const std::string& s_Version;
// The sub-folder of the configuration directory, with backslashes: Kalvo\Hubra 3\.
extern const std::string& s_KalvoHubraAppdataDir;
// "HubraLite.Settings.3.1.1.json".
extern const std::string& s_SettingsFileName;

// Reading of every section: a member that is missing (or null) reads as false,
// 0 or the empty text; a member of the wrong JSON type, which the JSON library
// would refuse to convert (and a casingCompensation beyond a float's range, a
// null coordinatorSettings.logLevel), keeps the field's default instead and is
// added to `unread` under its key (as "estimationSystemSettings.ignoreThumbIMU");
// so is a section, "users", "trackerOffsets" or an element of them that is of
// the wrong kind. The forms without `unread` drop that list.

// The coordinator's section.
//
// Plain record without a lock: see HubraLiteSettings.
class CoordinatorSettings
{
public:
    static constexpr const char* s_KeyLogLevel = "logLevel";

    std::string m_LogLevel = "info";

    Json::Value ToJSON() const;
    // A new section owned by the caller; never null.
    static CoordinatorSettings* FromJSON(const Json::Value& json);
    static CoordinatorSettings* FromJSON(const Json::Value& json, Definitions::Settings::UnreadSettingsValues& unread);
};

// The estimation system's section.
//
// A record without a lock (see HubraLiteSettings), except the two
// compensation settings: the application's threads change them while the
// coordinator thread reads them every frame, so they are atomic.
class EstimationSystemSettings
{
public:
    static constexpr const char* s_KeyIgnoreThumbImu = "ignoreThumbIMU";
    static constexpr const char* s_KeyIgnoreFingerImu = "ignoreFingerIMU";
    static constexpr const char* s_KeyPinchCompensation = "pinchCompensation";
    static constexpr const char* s_KeyCasingCompensation = "casingCompensation";
    static constexpr const char* s_KeyLogLevel = "logLevel";

    bool m_IgnoreThumbIMU = false;
    bool m_IgnoreFingerIMU = false;
    std::atomic<bool> m_PinchCompensation{true};
    std::atomic<float> m_CasingCompensation{1.0f};
    std::string m_LogLevel = "info";

    Json::Value ToJSON() const;
    // A new section owned by the caller; never null.
    static EstimationSystemSettings* FromJSON(const Json::Value& json);
    static EstimationSystemSettings* FromJSON(const Json::Value& json, Definitions::Settings::UnreadSettingsValues& unread);
};

// The telemetry service's section.
//
// Plain record without a lock: see HubraLiteSettings.
class TelemetrySettings
{
public:
    static constexpr const char* s_KeyEnableTelemetry = "enableTelemetry";
    static constexpr const char* s_KeyEndpointHost = "endpointHost";
    static constexpr const char* s_KeyMacAddressSalt = "macAddressSalt";

    bool m_EnableTelemetry = true;
    // The host reports are posted to; empty: the usage is kept but not sent.
    std::string m_EndpointHost = "127.0.0.1";
    // The salt of the report's MAC address digest, random per installation:
    // empty until the telemetry service makes one (a file written before
    // there was a salt has none), then kept with the rest of the section.
    std::string m_MacAddressSalt;

    // "macAddressSalt" is written only when there is a salt.
    Json::Value ToJSON() const;
    // A new section owned by the caller; never null.
    static TelemetrySettings* FromJSON(const Json::Value& json);
    static TelemetrySettings* FromJSON(const Json::Value& json, Definitions::Settings::UnreadSettingsValues& unread);
};

// The user system's section: the stored users, in order, and whether gloves
// are assigned to users automatically.
//
// Plain record without a lock: see HubraLiteSettings. The section owns its
// users and deletes them with itself; whoever replaces an entry of m_Users
// deletes the user it replaces.
class UserSettings
{
public:
    static constexpr const char* s_KeyUsers = "users";
    static constexpr const char* s_KeyAutoAssignment = "autoAssignment";
    static constexpr const char* s_KeyID = "ID";
    static constexpr const char* s_KeyName = "name";
    static constexpr const char* s_KeyDongleID = "dongleID";
    static constexpr const char* s_KeyLeftGloveID = "leftGloveID";
    static constexpr const char* s_KeyRightGloveID = "rightGloveID";
    static constexpr const char* s_KeyTrackerOffsets = "trackerOffsets";
    static constexpr const char* s_KeyType = "trackerType";
    static constexpr const char* s_KeyTranslation = "translation";
    static constexpr const char* s_KeyRotation = "rotation";

    // The most users the engine holds (Users::UserList).
    static constexpr size_t s_MaxKeptUsers = 16;

    std::vector<Users::User*> m_Users;
    bool m_AutoAssignment = true;
    // Stored users of the file that the engine could never hold: once
    // s_MaxKeptUsers users of their own non-zero ids are stored, every further
    // user of another non-zero id is only counted, once (nothing else of it is
    // read or said; a later entry of its id counts as a user repeating an id),
    // so that a file of many users costs a start its parse and no more.
    // Their count and the id of the first of them, for the user system's one
    // line about them; the file is kept aside whole before it is rewritten
    // without them. A user there whose id is not read is said as
    // anywhere in the file; users with id 0 are read whole and stay in
    // m_Users, for the user system to say each.
    size_t m_UsersBeyondLimit = 0;
    uint32_t m_FirstUserBeyondLimit = 0;
    // Stored users of an id that an earlier stored user (kept or beyond the
    // limit) has: the engine holds one user per id, so each is only counted
    // (nothing else of it is read or said), for the user system's one line
    // about them, and the file is kept aside whole before it is rewritten
    // without them, as for those beyond the limit. The id of the first of
    // them.
    size_t m_DuplicateUsers = 0;
    uint32_t m_FirstDuplicateUser = 0;

    UserSettings() = default;
    ~UserSettings();
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    // Deletes every stored user and empties the list (those beyond the limit
    // included).
    void ClearUsers();

    // "users" is written only when there is at least one user.
    Json::Value ToJSON() const;
    // A new section owned by the caller; never null. Elements of "users" that
    // are not objects, and users whose "ID" is not read, are left out.
    static UserSettings* FromJSON(const Json::Value& json);
    static UserSettings* FromJSON(const Json::Value& json, Definitions::Settings::UnreadSettingsValues& unread);

    // "trackerOffsets" is written only when the user has at least one offset.
    Json::Value UserToJSON(const Users::User* user) const;
    // A new user owned by the caller; null when its "ID" is there but is no
    // whole number from 0 to 4294967295 (null too: a missing "ID" reads as
    // 0), since such a user cannot be told apart from the others. Each
    // element of "trackerOffsets" replaces the user's offset of its type;
    // elements that are not objects are skipped. `key` names the user in
    // `unread` (as "userSettings.users[2]").
    static Users::User* UserFromJSON(const Json::Value& json);
    static Users::User* UserFromJSON(const Json::Value& json, const std::string& key, Definitions::Settings::UnreadSettingsValues& unread);

    Json::Value TrackerOffsetToJSON(const Definitions::TrackerOffset* offset) const;
    // A new offset owned by the caller; never null.
    static Definitions::TrackerOffset* TrackerOffsetFromJSON(const Json::Value& json);
    static Definitions::TrackerOffset* TrackerOffsetFromJSON(const Json::Value& json, const std::string& key,
                                                             Definitions::Settings::UnreadSettingsValues& unread);
};

// The engine's own options, kept in the engine settings file
// s_SettingsFileName: one JSON object with a section for the coordinator, the
// estimation system, telemetry and the users.
//
// Files: a file that is missing gives the defaults. Whatever is there but is
// not read as a JSON object (it cannot be opened, e.g. permission denied; it
// is a directory, FIFO or device; reading fails part-way; it cannot be
// parsed, or its root is not an object) is said in one error line and the
// defaults are used; it stays under its name until the first save to it
// replaces it, and that save keeps it beside the new file as
// "<file>.corrupt-<UTC time>" first (one warning naming both), so that no
// save ever overwrites what it held. A symbolic link that loops or leads to a
// directory is left as it is and never saved to (loading said so). An empty
// file gives the defaults as well. A file that is read but holds values the
// sections cannot take has each of them said in one warning (tag "Load")
// naming the file, the key, what was found and the default used; it stays
// under its name until the first save to it replaces it, and that save keeps
// it beside the new file as "<file>.unread-<UTC time>" (a hard link or a copy;
// one warning naming both); so does a file whose stored users the engine does
// not carry on (beyond its limit, or repeating an id). A save that fails
// leaves the folder as it was (one error line), and one that cannot make the
// copy is refused, so a hand edit is never lost without a word. A file the
// user made read-only is not saved to (SettingsFileWriter; one error line).
// Loading first removes the temporary files of saves that were killed before
// they finished (one warning), and puts the complete copy a save in place
// left when it did not finish in the file's place (one warning; read from
// the copy when that fails, one error line). The file is opened without
// blocking (SettingsFileReader), so a FIFO in its place never holds the
// caller. A record holding a number that is not finite is not saved (one
// error line naming the member): its file would be refused by the next load.
// Saving replaces the file as a whole (SettingsFileWriter), so a failed save
// leaves the previous file, or, where the file is written in place, a
// complete copy beside it for the next load; a file that is a symbolic link
// stays one, and the file it leads to is replaced. No exception leaves the
// file operations.
//
// Thread ownership: no lock. The connection loads and saves the record on the
// thread that connects and disconnects, while no service thread runs; in
// between, each section is used by the component that was given it (the user
// section by the user system on the coordinator's thread), and the
// application's thread writes single estimation flags. The static file
// operations touch no shared state.
class HubraLiteSettings
{
public:
    static constexpr const char* s_KeyCoordinatorSettings = "coordinatorSettings";
    static constexpr const char* s_KeyEstimationSystemSettings = "estimationSystemSettings";
    static constexpr const char* s_KeyTelemetrySettings = "telemetrySettings";
    static constexpr const char* s_KeyUserSettings = "userSettings";

    // Four sections with their defaults.
    HubraLiteSettings();
    ~HubraLiteSettings();
    HubraLiteSettings(const HubraLiteSettings&) = delete;
    HubraLiteSettings& operator=(const HubraLiteSettings&) = delete;

    // The sections, owned by the record.
    CoordinatorSettings* GetCoordinatorSettingsPtr() const noexcept { return m_CoordinatorSettings.get(); }
    EstimationSystemSettings* GetEstimationSystemSettingsPtr() const noexcept { return m_EstimationSystemSettings.get(); }
    TelemetrySettings* GetTelemetrySettingsPtr() const noexcept { return m_TelemetrySettings.get(); }
    UserSettings* GetUserSettingsPtr() const noexcept { return m_UserSettings.get(); }

    Json::Value ToJSON() const;
    // A new record owned by the caller; never null. A section that is missing
    // reads every field as false, 0 or empty; a section that is not an object
    // keeps its defaults. Values that were not read are added to `unread`.
    static HubraLiteSettings* FromJSON(const Json::Value& json);
    static HubraLiteSettings* FromJSON(const Json::Value& json, Definitions::Settings::UnreadSettingsValues& unread);

    // Reads the file at the path into a new record owned by the caller; never
    // null (see the class comment for what a missing or damaged file gives).
    // `reader` reads the file (tests replace its read step).
    static HubraLiteSettings* Load(const std::string& path,
                                   const Definitions::Settings::SettingsFileReader& reader =
                                       Definitions::Settings::SettingsFileReader());
    // Load of the location's s_SettingsFileName.
    static HubraLiteSettings* LoadFromFile(const Definitions::Settings::SettingsLocation& location);
    // Load from the default location.
    static HubraLiteSettings* LoadFromFile();
    // Load from the directory (as SettingsLocation::SetDirectory takes it).
    static HubraLiteSettings* LoadFromFile(const std::string& directory);

    // Writes the record to the path, creating the parent directory with its
    // missing ancestors. False, with one error line (tag "Save") naming the
    // file and why, when there is no record or no path, the directory cannot
    // be created or the file cannot be written, when the record holds a
    // number that is not finite, when the path is the file it was loaded from,
    // that file held values that were not read or could not be read and it
    // cannot be kept aside (see the class comment), when the file is
    // read-only or a link that leads to no file, and (with a debug line only)
    // when the path is a link its load found leading to no file. A record says a
    // failure once: saves of it that fail again in the same way stay quiet
    // until one succeeds.
    static bool Save(const HubraLiteSettings* settings, const std::string& path,
                     const Definitions::Settings::SettingsFileWriter& writer = Definitions::Settings::SettingsFileWriter());
    // Save to the location's s_SettingsFileName.
    static bool SaveToFile(const HubraLiteSettings* settings, const Definitions::Settings::SettingsLocation& location,
                           const Definitions::Settings::SettingsFileWriter& writer = Definitions::Settings::SettingsFileWriter());
    // Save to the default location.
    static bool SaveToFile(const HubraLiteSettings* settings);
    // Save to the directory (as SettingsLocation::SetDirectory takes it).
    static bool SaveToFile(const HubraLiteSettings* settings, const std::string& directory);

private:
    // Writes the file; false with `failure` saying which file and why (empty
    // when that was said already).
    bool WriteToFile(const std::string& path, const Definitions::Settings::SettingsFileWriter& writer,
                     std::string& failure) const;

    std::unique_ptr<CoordinatorSettings> m_CoordinatorSettings;
    std::unique_ptr<EstimationSystemSettings> m_EstimationSystemSettings;
    std::unique_ptr<TelemetrySettings> m_TelemetrySettings;
    std::unique_ptr<UserSettings> m_UserSettings;
    // A symbolic link that loops or leads to a directory, found when loading:
    // saving to this path is refused, so the link is left as it is.
    std::string m_PathNotToOverwrite;
    // The file it was loaded from when that held values that were not read
    // or could not be read at all, until the first save to it has kept it
    // aside (as "<file>.unread-<time>", or "<file>.corrupt-<time>" when
    // m_KeepAsUnreadable). Saving a const record still clears it.
    mutable std::string m_PathToKeepAside;
    bool m_KeepAsUnreadable = false;
    // The failure of the last save when it was reported; empty after a
    // successful save. Saving a const record still keeps it.
    mutable std::string m_ReportedSaveFailure;
};
} // namespace Settings
} // namespace HubraLite
