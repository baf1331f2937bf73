#pragma once

#include <json/value.h>

#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/ConversionSupport.h"

// JSON layouts of the calibration and device settings records, following the
// convention of ConversionSupport.h (records owned through pointers: `const
// X*` in Write, `X**` in Read).
//
// Calibration settings (layout 3.0.0):
//   "gloveProfiles": {"0x<glove id>": profile, ...}, or null without profiles
//   "users":         {"0x<user id>": [profile, ...] or null, ...}, or null
//                    without users
// ids in upper-case hexadecimal without leading zeros; each profile is the
// object of GloveProfileConversion (with its "type").
//
// Device settings (layout 3.1.0, read from files of version 3.0.0 on):
//   "autoPair": boolean
//   "makerVendorID": the maker's USB vendor id, an integer from 1 to 65535
//                    (missing: the default)
//   "firmwareUploadTimeLimitSeconds": how long one run of the firmware upload
//                    tool may take, seconds above 0 and at most 3600
//                    (missing: the default, 300)
//
// Files older than 3.0.0 are refused. In calibration settings, members of the
// wrong JSON kind fail the read; a failed read leaves nothing allocated. In
// device settings, a value a key cannot take (of the wrong kind or out of
// range) leaves that key at its default and is noted on the record
// (BaseSettings::GetUnreadValues), which the file's loader says and keeps the
// file for. Conversions never log.
//
// No mutable state: any thread may convert at any time, each with its own
// document and record.
namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
class CalibrationSettings;
class DeviceSettings;
} // namespace Settings
} // namespace Definitions

namespace FileDefinitions
{
class CalibrationSettingsConversion
{
public:
    struct Keys
    {
        struct V3_0_0
        {
            static constexpr const char* s_GloveProfiles = "gloveProfiles";
            static constexpr const char* s_UserProfiles = "users";
        };
    };

    // Sets "gloveProfiles" and "users" of `json`. False at the first profile
    // that cannot be written (a null record too); "gloveProfiles" may then be
    // set already.
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Settings::CalibrationSettings* settings);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Settings::CalibrationSettings** settings);
    // `*settings` is set to null first; on success it receives a new record.
    // A profile that cannot be read fails the whole read.
    static bool ReadData_3_0_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Settings::CalibrationSettings** settings);
};

class DeviceSettingsConversion
{
public:
    struct Keys
    {
        struct V3_1_0
        {
            static constexpr const char* s_AutoPair = "autoPair";
            static constexpr const char* s_MakerVendorID = "makerVendorID";
            static constexpr const char* s_FirmwareUploadTimeLimitSeconds = "firmwareUploadTimeLimitSeconds";
        };
    };

    // Sets "autoPair", "makerVendorID" and "firmwareUploadTimeLimitSeconds".
    // False only for a null record.
    static bool Write(Json::Value& json,
                      const Definitions::Version& version,
                      const Definitions::Settings::DeviceSettings* settings);
    static bool Read(const Json::Value& json,
                     const Definitions::Version& fileVersion,
                     Definitions::Settings::DeviceSettings** settings);
    // `*settings` is set to null first; on success it receives a new record
    // whose flag is set through SetAutoPair (so it is marked modified). A
    // missing or null "autoPair" reads as false, and so does (noted as
    // unread) a text, array or object. A missing or null "makerVendorID" keeps
    // the default, and so does (noted) anything but an integer from 1 to
    // 65535. A missing or null "firmwareUploadTimeLimitSeconds" keeps the
    // default, and so does (noted) anything but a number of seconds above 0
    // and at most the maximum. False only for a document that is neither an
    // object nor null.
    static bool ReadData_3_1_0(const Json::Value& json,
                               const Definitions::Version& fileVersion,
                               Definitions::Settings::DeviceSettings** settings);
};
} // namespace FileDefinitions
} // namespace HubraLite
