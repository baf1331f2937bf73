#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Settings/SettingsType.h"
#include "HubraLite/Definitions/Version.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
class BaseSettings;
}
} // namespace Definitions

namespace FileLoader
{
// The calibration and device settings files as bytes and back. Nothing here
// opens or writes files: BaseSettings owns the paths and the disk access.
//
// File (the container of FileDefinitions/FileContainer.h, never compressed when written):
//   magic of the kind   s_CalibrationSettingsFileHeader (kind 1) or
//                       s_DeviceSettingsFileHeader (kind 2)
//   version bytes       03 01 01
//   compression flag    00
//   '\n' and the styled JSON text of the record (SettingsConversions.h)
//
// Failures are returned as false with the reason in `error`, which is also
// logged once as a warning with the tag s_LogTag. No exception leaves the
// loader: errors raised by the container step (damaged compressed data, size
// limits) and by the conversions are reported like any other failure.
//
// No mutable state: any thread may convert at any time, each with its own
// bytes and record.
class SettingsLoader
{
public:
    static constexpr const char* s_CalibrationSettingsFileHeader = "~43616C6962726174696F6E2053657474696E6773~";
    static constexpr const char* s_DeviceSettingsFileHeader = "~4465766963652053657474696E6773~";
    static constexpr bool s_CompressFile = false;
    static constexpr const char* s_LogTag = "SettingsLoader";

    // The version written into every settings file.
    static constexpr uint32_t s_FileMajorVersion = 3;
    static constexpr uint32_t s_FileMinorVersion = 1;
    static constexpr uint32_t s_FilePatchVersion = 1;

    // Reasons given in `error`.
    static constexpr const char* s_ErrorNoHeader = "No valid file header available for settings type";
    static constexpr const char* s_ErrorWriteCalibrationSettings =
        "Could not convert calibration settings data structure to json";
    static constexpr const char* s_ErrorWriteDeviceSettings =
        "Could not convert device settings data structure to json";
    static constexpr const char* s_ErrorWriteBytes = "Could not write settings file, error: ";
    static constexpr const char* s_ErrorNotSettingsFile = "File is not a settings file";
    static constexpr const char* s_ErrorFileVersion = "Could not get file version";
    static constexpr const char* s_ErrorFileCompression = "Could not get file compression";
    static constexpr const char* s_ErrorParseJSON = "Could not parse to JSON, error: ";
    static constexpr const char* s_ErrorReadCalibrationSettings =
        "Could not convert json to calibration settings data structure";
    static constexpr const char* s_ErrorReadDeviceSettings = "Could not convert json to device settings data structure";

    SettingsLoader() = delete;

    // Replaces `bytes` by the file of the record and returns true. False, with
    // `bytes` untouched, for a kind other than 1 and 2, a record whose class
    // does not match its kind, and a record that cannot be converted (a glove
    // profile that cannot be written, or a number that is not finite, which
    // no reader would accept).
    static bool ToFile(const Definitions::Settings::BaseSettings* settings,
                       std::vector<unsigned char>& bytes,
                       std::string& error);
    static bool ToFile(const Definitions::Settings::BaseSettings* settings, std::vector<unsigned char>& bytes);

    // Calibrations when the bytes begin with the calibration magic, else
    // Devices when they begin with the device magic, else Invalid.
    static Definitions::Settings::SettingsType IdentifySettingsType(const std::vector<unsigned char>& bytes);

    // The version of a settings file (either kind). False, with `version`
    // untouched, when the bytes are no settings file or too short.
    static bool GetSettingsFileVersion(const std::vector<unsigned char>& bytes, Definitions::Version& version);

    // Reads a settings file of either kind. On success `*settings` receives a
    // new CalibrationSettings or DeviceSettings (as its base) that the caller
    // owns. On failure `*settings` is untouched and nothing is left allocated.
    // Files older than 3.0.0 are refused; newer files are read with the newest
    // layout.
    static bool FromFile(const std::vector<unsigned char>& bytes,
                         Definitions::Settings::BaseSettings** settings,
                         std::string& error);
    static bool FromFile(const std::vector<unsigned char>& bytes, Definitions::Settings::BaseSettings** settings);
};
} // namespace FileLoader
} // namespace HubraLite
