/*
 * Converts calibration and device settings records to file bytes and back, with no state kept
 * between calls. Writing takes the kind from the record, looks up its magic, builds a JSON
 * document through the conversion of that kind, and packs header and document into the byte
 * vector. Reading runs the other way: the magic gives the kind, the header gives version and
 * compression flag, and these decide how the body is unpacked and which conversion builds the
 * record. Both directions report failure through one helper, and the caller's output is assigned
 * only as the last step.
 */
#include "HubraLite/FileLoader/SettingsLoader.h"

#include <cstring>
#include <exception>

#include <json/value.h>

#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/FileDefinitions/SettingsConversions.h"
#include "HubraLite/FileDefinitions/FileContainer.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace FileLoader
{
namespace
{
using Definitions::Version;
using Definitions::Settings::BaseSettings;
using Definitions::Settings::CalibrationSettings;
using Definitions::Settings::DeviceSettings;
using Definitions::Settings::SettingsType;
using FileDefinitions::CalibrationSettingsConversion;
using FileDefinitions::DeviceSettingsConversion;

// Past the magic: three version bytes, the compression flag and a newline.
constexpr unsigned int s_HeaderBytesAfterMagic = 5;

// The magic of the kind; null for an invalid kind.
const char* MagicOf(SettingsType type)
{
    // The null result doubles as the validity test of a kind: ToFile, FromFile and
    // GetSettingsFileVersion all check it before they use the magic. A new kind needs a case here
    // and a branch in each two-way choice below, which treats whatever is not Calibrations as
    // Devices.
    switch (type)
    {
    case SettingsType::Calibrations:
        return SettingsLoader::s_CalibrationSettingsFileHeader;
    case SettingsType::Devices:
        return SettingsLoader::s_DeviceSettingsFileHeader;
    default:
        return nullptr;
    }
}

// Used for both the document layout and the header bytes, so the version a file states is the one
// its document was written with.
Version FileVersion()
{
    return Version(SettingsLoader::s_FileMajorVersion, SettingsLoader::s_FileMinorVersion,
                   SettingsLoader::s_FilePatchVersion);
}

// Sets the text, logs it once and returns false, so that a caller can fail with a single return
// statement.
bool Fail(std::string& error, std::string message)
{
    error = std::move(message);
    KalvoSDK::Log::Warn(SettingsLoader::s_LogTag, error);
    return false;
}

// The document of the record, by its kind; false when the record's class does
// not match its kind or it cannot be converted.
bool WriteDocument(const BaseSettings& settings, SettingsType type, Json::Value& document)
{
    const Version version = FileVersion();
    if (type == SettingsType::Calibrations)
    {
        // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so a
        // record whose class contradicts its reported kind ends as false.
        const auto* calibration = dynamic_cast<const CalibrationSettings*>(&settings);
        return calibration != nullptr && CalibrationSettingsConversion::Write(document, version, calibration);
    }
    const auto* devices = dynamic_cast<const DeviceSettings*>(&settings);
    return devices != nullptr && DeviceSettingsConversion::Write(document, version, devices);
}

// A new record of the kind read from the document; null when it cannot be read.
BaseSettings* ReadDocument(const Json::Value& document, const Version& version, SettingsType type)
{
    if (type == SettingsType::Calibrations)
    {
        CalibrationSettings* record = nullptr;
        return CalibrationSettingsConversion::Read(document, version, &record) ? record : nullptr;
    }
    DeviceSettings* record = nullptr;
    return DeviceSettingsConversion::Read(document, version, &record) ? record : nullptr;
}
} // namespace

bool SettingsLoader::ToFile(const BaseSettings* settings, std::vector<unsigned char>& bytes, std::string& error)
{
    // A null record is treated as Invalid, so the one magic check below covers both cases and
    // settings can be dereferenced after it.
    const SettingsType type = settings != nullptr ? settings->GetSettingsType() : SettingsType::Invalid;
    const char* magic = MagicOf(type);
    if (magic == nullptr)
    {
        return Fail(error, s_ErrorNoHeader);
    }

    const char* message =
        type == SettingsType::Calibrations ? s_ErrorWriteCalibrationSettings : s_ErrorWriteDeviceSettings;
    Json::Value document;
    try
    {
        if (!WriteDocument(*settings, type, document))
        {
            return Fail(error, message);
        }
    }
    catch (const std::exception&)
    {
        return Fail(error, message);
    }

    try
    {
        // Built in a local vector and swapped in last: an exception while packing leaves the
        // caller's bytes as they were.
        std::vector<unsigned char> written;
        FileDefinitions::WriteToBytes(document, FileDefinitions::CombineHeader(magic, FileVersion(), s_CompressFile),
                                      s_CompressFile, false, written);
        bytes.swap(written);
    }
    catch (const std::exception& e)
    {
        return Fail(error, std::string(s_ErrorWriteBytes) + e.what());
    }
    return true;
}

bool SettingsLoader::ToFile(const BaseSettings* settings, std::vector<unsigned char>& bytes)
{
    std::string error;
    return ToFile(settings, bytes, error);
}

SettingsType SettingsLoader::IdentifySettingsType(const std::vector<unsigned char>& bytes)
{
    // The two magics differ at their third character (~43 against ~44), so no file matches both
    // and the order of the tests does not affect the result.
    if (FileDefinitions::HasMatchingHeader(bytes, s_CalibrationSettingsFileHeader))
    {
        return SettingsType::Calibrations;
    }
    if (FileDefinitions::HasMatchingHeader(bytes, s_DeviceSettingsFileHeader))
    {
        return SettingsType::Devices;
    }
    return SettingsType::Invalid;
}

bool SettingsLoader::GetSettingsFileVersion(const std::vector<unsigned char>& bytes, Version& version)
{
    const char* magic = MagicOf(IdentifySettingsType(bytes));
    // The null test must come first, as it keeps a null magic from reaching GetFileVersion.
    return magic != nullptr && FileDefinitions::GetFileVersion(bytes, magic, version);
}

bool SettingsLoader::FromFile(const std::vector<unsigned char>& bytes, BaseSettings** settings, std::string& error)
{
    const SettingsType type = IdentifySettingsType(bytes);
    const char* magic = MagicOf(type);
    if (magic == nullptr)
    {
        return Fail(error, s_ErrorNotSettingsFile);
    }

    Version version;
    if (!FileDefinitions::GetFileVersion(bytes, magic, version))
    {
        return Fail(error, s_ErrorFileVersion);
    }
    bool compressed = false;
    // The body is unpacked by the file's own flag, not by s_CompressFile, so compressed files are
    // readable although none are written.
    if (!FileDefinitions::GetFileCompressed(bytes, magic, compressed))
    {
        return Fail(error, s_ErrorFileCompression);
    }

    Json::Value document;
    std::string parseError;
    try
    {
        // The body starts at 42 + 5 = 47 for calibration files and at 32 + 5 = 37 for device
        // files.
        const auto bodyOffset = static_cast<unsigned int>(std::strlen(magic) + s_HeaderBytesAfterMagic);
        if (!FileDefinitions::FromBytes(bytes, bodyOffset, compressed, false, document, parseError))
        {
            return Fail(error, s_ErrorParseJSON + parseError);
        }
    }
    catch (const std::exception& e)
    {
        // Damaged compressed data and the container's size limits.
        return Fail(error, s_ErrorParseJSON + std::string(e.what()));
    }

    const char* message =
        type == SettingsType::Calibrations ? s_ErrorReadCalibrationSettings : s_ErrorReadDeviceSettings;
    BaseSettings* record = nullptr;
    try
    {
        record = ReadDocument(document, version, type);
    }
    catch (const std::exception&)
    {
        record = nullptr;
    }
    // A refused conversion and a thrown one both arrive here as null.
    if (record == nullptr)
    {
        return Fail(error, message);
    }
    *settings = record;
    return true;
}

bool SettingsLoader::FromFile(const std::vector<unsigned char>& bytes, BaseSettings** settings)
{
    std::string error;
    return FromFile(bytes, settings, error);
}
} // namespace FileLoader
} // namespace HubraLite
