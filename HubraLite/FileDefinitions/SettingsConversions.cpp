/*
 * Converts the calibration settings and the device settings to and from JSON. Write fills the
 * caller's JSON value, while Read goes through a version table to a layout reader, which builds
 * the record in a unique_ptr and releases it to the caller only at the end, so a layout read that
 * returns false leaves the caller a null pointer. The two kinds differ in strictness: one
 * unreadable profile fails the whole calibration settings, whereas a device value that is not
 * accepted does not stop the read. The profiles go through GloveProfileConversion with the same
 * version as the settings around them.
 */
#include "HubraLite/FileDefinitions/SettingsConversions.h"

#include <limits>
#include <memory>
#include <string>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/SettingsValues.h"
#include "HubraLite/Definitions/Settings/UserProfileCollection.h"
#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/FileDefinitions/GloveProfileConversions.h"

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
using Definitions::Utils;
using Definitions::Version;
using Definitions::Calibration::GloveProfile;
using Definitions::Settings::CalibrationSettings;
using Definitions::Settings::DeviceSettings;
using Definitions::Settings::SettingsKeyRead;
using Definitions::Settings::SettingsKeyReader;
using Definitions::Settings::SettingsMissing;
using Definitions::Settings::SettingsNull;
using Definitions::Settings::SettingsReadRules;
using Definitions::Settings::SettingsValues;
using Definitions::Settings::UnreadSettingsValues;
using Definitions::Settings::UserProfileCollection;

// Reader tables, newest layout first.
constexpr VersionedReader<CalibrationSettings**> s_CalibrationSettingsReaders[] = {
    {{3, 0, 0}, &CalibrationSettingsConversion::ReadData_3_0_0},
};
// The device layout is named after 3.1.0 but has been read from 3.0.0 on.
constexpr VersionedReader<DeviceSettings**> s_DeviceSettingsReaders[] = {
    {{3, 0, 0}, &DeviceSettingsConversion::ReadData_3_1_0},
};

// A null profile value, filled by the profile conversion. False when the
// profile cannot be written.
bool WriteProfile(const Version& version, const GloveProfile* profile, Json::Value& value)
{
    // Cleared before the null check, so a missing profile leaves null here and no earlier value.
    value = Json::Value();
    return profile != nullptr && GloveProfileConversion::Write(value, version, profile);
}

// A new profile read from the value, owned by the returned pointer; null when
// it cannot be read.
std::unique_ptr<GloveProfile> ReadProfile(const Json::Value& value, const Version& fileVersion)
{
    GloveProfile* profile = nullptr;
    if (!GloveProfileConversion::Read(value, fileVersion, &profile))
    {
        return nullptr;
    }
    // A read that succeeds without giving a profile also ends as null, so callers need to test
    // only the returned pointer.
    return std::unique_ptr<GloveProfile>(profile);
}
} // namespace

// Stops at the first profile that cannot be written. If that is a glove's profile, json is still
// untouched; if it is a user's, the glove member is already stored, so json is incomplete after
// false. json must be an object or null, since jsoncpp's operator[] refuses other kinds.
bool CalibrationSettingsConversion::Write(Json::Value& json,
                                          const Version& version,
                                          const CalibrationSettings* settings)
{
    if (settings == nullptr)
    {
        return false;
    }

    // Becomes an object with its first key, so settings without gloves store null here, which the
    // reader takes as no gloves.
    Json::Value gloves;
    for (const auto& [gloveId, profile] : settings->GetGloveProfilePtrs())
    {
        Json::Value value;
        if (!WriteProfile(version, profile, value))
        {
            return false;
        }
        gloves[Utils::IDToHexString(gloveId)] = std::move(value);
    }
    json[Keys::V3_0_0::s_GloveProfiles] = std::move(gloves);

    Json::Value users;
    for (const auto& [userId, collection] : settings->GetUserProfileCollectionsPtr())
    {
        // Turns into an array at the first append. A user without a collection and a user with an
        // empty one are both stored as null, and both read back as an empty collection.
        Json::Value profiles;
        if (collection != nullptr)
        {
            for (const GloveProfile* profile : collection->GetGloveProfilePtrs())
            {
                Json::Value value;
                if (!WriteProfile(version, profile, value))
                {
                    return false;
                }
                profiles.append(std::move(value));
            }
        }
        users[Utils::IDToHexString(userId)] = std::move(profiles);
    }
    json[Keys::V3_0_0::s_UserProfiles] = std::move(users);
    return true;
}

bool CalibrationSettingsConversion::Read(const Json::Value& json,
                                         const Version& fileVersion,
                                         CalibrationSettings** settings)
{
    return ReadByVersion(s_CalibrationSettingsReaders, json, fileVersion, settings);
}

// Expects settings to be non-null, as it is dereferenced at once. Every early return frees what
// was read so far through the unique_ptrs.
bool CalibrationSettingsConversion::ReadData_3_0_0(const Json::Value& json,
                                                   const Version& fileVersion,
                                                   CalibrationSettings** settings)
{
    *settings = nullptr;
    auto record = std::make_unique<CalibrationSettings>();

    const Json::Value* gloves = nullptr;
    // The kind is checked first because getMemberNames accepts only objects and null; null gives
    // no names, so the loop is skipped.
    if (!JSONMembers::GetMember(json, Keys::V3_0_0::s_GloveProfiles, gloves) || !JSONMembers::CanHoldMembers(*gloves))
    {
        return false;
    }
    for (const std::string& name : gloves->getMemberNames())
    {
        std::unique_ptr<GloveProfile> profile = ReadProfile((*gloves)[name], fileVersion);
        if (!profile)
        {
            return false;
        }
        // The name is the hex text that Write made from the id. release() ends the local
        // ownership, so the record has to take the profile over.
        record->AddGloveProfile(Utils::HexStringToID(name), profile.release());
    }

    const Json::Value* users = nullptr;
    if (!JSONMembers::GetMember(json, Keys::V3_0_0::s_UserProfiles, users) || !JSONMembers::CanHoldMembers(*users))
    {
        return false;
    }
    for (const std::string& name : users->getMemberNames())
    {
        const Json::Value& profiles = (*users)[name];
        // Null has to pass because Write stores it for a user without profiles. An object has to
        // be refused here, since the loop below would otherwise walk its member values as if they
        // were elements.
        if (!profiles.isArray() && !profiles.isNull())
        {
            return false;
        }
        auto collection = std::make_unique<UserProfileCollection>();
        for (const Json::Value& value : profiles)
        {
            std::unique_ptr<GloveProfile> profile = ReadProfile(value, fileVersion);
            if (!profile)
            {
                return false;
            }
            // Added in array order, so a user's profiles keep the order in which they were
            // written.
            collection->AddGloveProfile(profile.release());
        }
        record->SetUserProfileCollection(Utils::HexStringToID(name), collection.release());
    }

    *settings = record.release();
    return true;
}

bool DeviceSettingsConversion::Write(Json::Value& json, const Version& /*version*/, const DeviceSettings* settings)
{
    if (settings == nullptr)
    {
        return false;
    }
    json[Keys::V3_1_0::s_AutoPair] = settings->GetAutoPair();
    json[Keys::V3_1_0::s_MakerVendorID] = settings->GetMakerVendorID();
    json[Keys::V3_1_0::s_FirmwareUploadTimeLimitSeconds] = settings->GetFirmwareUploadTimeLimitSeconds();
    return true;
}

bool DeviceSettingsConversion::Read(const Json::Value& json, const Version& fileVersion, DeviceSettings** settings)
{
    return ReadByVersion(s_DeviceSettingsReaders, json, fileVersion, settings);
}

// Fails only when json cannot hold members; after that, each value is read on its own and the
// result is true.
bool DeviceSettingsConversion::ReadData_3_1_0(const Json::Value& json,
                                              const Version& /*fileVersion*/,
                                              DeviceSettings** settings)
{
    *settings = nullptr;
    if (!JSONMembers::CanHoldMembers(json))
    {
        return false;
    }
    auto record = std::make_unique<DeviceSettings>();
    // Shared by the three reads below through the key reader and handed to the record once they
    // are done.
    UnreadSettingsValues unread;
    const SettingsKeyReader keys(json, std::string(), unread);

    // Missing or null: false; what the JSON library converts is read.
    bool autoPair = false;
    keys.ReadFlag(Keys::V3_1_0::s_AutoPair, autoPair,
                  {SettingsValues::Converted, SettingsMissing::Emptied, SettingsNull::AsMissing});
    // Set whatever ReadFlag reported, unlike the two values below, which are set only after a
    // successful read.
    record->SetAutoPair(autoPair);

    // Missing or null: the default.
    constexpr SettingsReadRules rules{SettingsValues::Own, SettingsMissing::Kept, SettingsNull::AsMissing};
    uint16_t vendorID = record->GetMakerVendorID();
    // The lower limit 1 refuses 0, and the upper limit 0xFFFF (65535) is the largest value a
    // uint16_t holds. The text repeats both limits, so change them together.
    if (keys.ReadWholeNumber(Keys::V3_1_0::s_MakerVendorID, "a whole number from 1 to 65535", 1, 0xFFFF, vendorID,
                             rules) == SettingsKeyRead::Read)
    {
        record->SetMakerVendorID(vendorID);
    }

    // Checked here, so that the setter's own line does not repeat the
    // warning.
    double seconds = record->GetFirmwareUploadTimeLimitSeconds();
    // The upper limit comes from the constant but the text spells out 3600, so a new limit needs a
    // new text as well.
    if (keys.ReadNumber(Keys::V3_1_0::s_FirmwareUploadTimeLimitSeconds, "a number of seconds above 0 and at most 3600",
                        {0.0, DeviceSettings::s_MaxFirmwareUploadTimeLimitSeconds, true}, seconds,
                        rules) == SettingsKeyRead::Read)
    {
        record->SetFirmwareUploadTimeLimitSeconds(seconds);
    }

    // Must follow the last read, or values noted later would be missing from the record.
    record->AddUnreadValues(unread);
    *settings = record.release();
    return true;
}
} // namespace FileDefinitions
} // namespace HubraLite
