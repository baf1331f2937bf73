/*
 * Turns glove profiles into file bytes and back. A file is a magic text, a short header tail with
 * version and compression flag, and a JSON body that may be compressed. The s_ProfileFiles table
 * drives both directions: writing picks its row by the profile's type, reading by the magic found
 * in the bytes. The header must be decoded before the body, because its flag says how to unpack
 * the body and its version how to convert it. Output arguments for bytes and profile are set on
 * success alone, and failures are reported through Fail.
 */
#include "HubraLite/FileLoader/GloveProfileLoader.h"

#include <exception>
#include <memory>

#include <fmt/format.h>
#include <json/value.h>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/GloveProfileConversions.h"
#include "HubraLite/FileDefinitions/FileContainer.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace FileLoader
{
namespace
{
using Definitions::Version;
using Definitions::Calibration::GloveProfile;
using Definitions::Calibration::GloveProfileType;
using FileDefinitions::GloveProfileConversion;

// The version and compression flag bytes and the newline behind the magic.
constexpr unsigned int s_HeaderTailLength = 5;

// How one kind of profile is stored; its document is the object the glove
// line's conversion writes (GloveProfileConversion::WriteOfKind).
struct ProfileFile
{
    GloveProfileType type;
    const char* magic;
    // Used for writing only; a read follows the flag stored in the file, so changing this keeps
    // older files readable.
    bool compress;
    const char* writeError;
    const char* readError;
};

// Identification tries the kinds in this order.
constexpr ProfileFile s_ProfileFiles[] = {
    {GloveProfileType::Veldra, GloveProfileLoader::s_VeldraProfileFileHeader,
     GloveProfileLoader::s_CompressVeldraProfileFile, GloveProfileLoader::s_ErrorVeldraToJSON,
     GloveProfileLoader::s_ErrorJSONToVeldra},
    {GloveProfileType::VeldraPro, GloveProfileLoader::s_VeldraProProfileFileHeader,
     GloveProfileLoader::s_CompressVeldraProProfileFile, GloveProfileLoader::s_ErrorVeldraProToJSON,
     GloveProfileLoader::s_ErrorJSONToVeldraPro},
};

// The result points into the static table, so it stays valid and must not be freed. Null means the
// type has no row, as with Invalid.
const ProfileFile* FindProfileFile(GloveProfileType type)
{
    for (const ProfileFile& file : s_ProfileFiles)
    {
        if (file.type == type)
        {
            return &file;
        }
    }
    return nullptr;
}

// Sets the error, logs it and gives false.
bool Fail(std::string& error, std::string message)
{
    // The message is moved away here, so the log line below has to use error.
    error = std::move(message);
    KalvoSDK::Log::Warn(GloveProfileLoader::s_LogTag, error);
    return false;
}
} // namespace

bool GloveProfileLoader::ToFile(const GloveProfile* profile, std::vector<unsigned char>& bytes, std::string& error)
{
    // A null profile and a type without a row end in the same error.
    const ProfileFile* file = profile != nullptr ? FindProfileFile(profile->GetProfileType()) : nullptr;
    if (file == nullptr)
    {
        return Fail(error, s_ErrorNoFileHeader);
    }

    const Version version(s_FileMajor, s_FileMinor, s_FilePatch);
    // Filled in place of bytes, so a failure halfway leaves the caller's buffer as it was.
    std::vector<unsigned char> written;
    try
    {
        const std::string header = FileDefinitions::CombineHeader(file->magic, version, file->compress);
        Json::Value document;
        if (!GloveProfileConversion::WriteOfKind(file->type, document, version, profile))
        {
            return Fail(error, file->writeError);
        }
        // The flag must be the one put into the header above, or a reader would unpack the body
        // the wrong way.
        FileDefinitions::WriteToBytes(document, header, file->compress, false, written);
    }
    catch (const std::exception& e)
    {
        return Fail(error, std::string(s_ErrorWrite) + e.what());
    }
    bytes.swap(written);
    return true;
}

bool GloveProfileLoader::ToFile(const GloveProfile* profile, std::vector<unsigned char>& bytes)
{
    // The text is dropped, but Fail has already logged it.
    std::string error;
    return ToFile(profile, bytes, error);
}

GloveProfileType GloveProfileLoader::IdentifyGloveProfileType(const std::vector<unsigned char>& bytes)
{
    for (const ProfileFile& file : s_ProfileFiles)
    {
        if (FileDefinitions::HasMatchingHeader(bytes, file.magic))
        {
            return file.type;
        }
    }
    return GloveProfileType::Invalid;
}

// On success the caller owns the new profile. The pointer must not be null, and an object it
// already refers to is not freed.
bool GloveProfileLoader::FromFile(const std::vector<unsigned char>& bytes, GloveProfile** profile, std::string& error)
{
    const ProfileFile* file = FindProfileFile(IdentifyGloveProfileType(bytes));
    if (file == nullptr)
    {
        return Fail(error, s_ErrorNotGloveProfile);
    }

    const std::string magic(file->magic);
    Version fileVersion;
    if (!FileDefinitions::GetFileVersion(bytes, magic, fileVersion))
    {
        return Fail(error, s_ErrorFileVersion);
    }
    bool compressed = false;
    if (!FileDefinitions::GetFileCompressed(bytes, magic, compressed))
    {
        return Fail(error, s_ErrorFileCompression);
    }

    // With a magic of 8 characters, for example, the body starts at offset 13.
    const unsigned int bodyOffset = static_cast<unsigned int>(magic.size()) + s_HeaderTailLength;
    // The sizes are unsigned, so the second test must precede the subtraction: 10 bytes with an
    // offset of 13 would wrap to a huge number and be reported as too large. For a compressed body
    // the cap applies to the inflated text, inside FromBytes.
    if (!compressed && bytes.size() > bodyOffset && bytes.size() - bodyOffset > s_MaxDocumentSize)
    {
        return Fail(error, s_ErrorParseJSON + fmt::format(s_ErrorDocumentTooLarge, s_MaxDocumentSize));
    }
    Json::Value document;
    try
    {
        // A header without a body, an empty compressed body and text that is
        // no JSON come back as false; damaged compressed data and text that
        // inflates past the cap raise.
        std::string parseError;
        if (!FileDefinitions::FromBytes(bytes, bodyOffset, compressed, false, document, parseError, s_MaxDocumentSize))
        {
            return Fail(error, s_ErrorParseJSON + parseError);
        }
    }
    catch (const std::exception& e)
    {
        return Fail(error, std::string(s_ErrorParseJSON) + e.what());
    }

    GloveProfile* read = nullptr;
    bool converted = false;
    try
    {
        converted = GloveProfileConversion::ReadOfKind(file->type, document, fileVersion, &read);
    }
    catch (const std::exception&)
    {
        // Only running out of memory gets here: the conversions check the
        // kinds of the members they read.
        converted = false;
    }
    // A conversion that reports success without giving a profile counts as failed too. The delete
    // frees an object left by a failed conversion and does nothing on null.
    if (!converted || read == nullptr)
    {
        delete read;
        return Fail(error, file->readError);
    }
    *profile = read;
    return true;
}

bool GloveProfileLoader::FromFile(const std::vector<unsigned char>& bytes, GloveProfile** profile)
{
    std::string error;
    return FromFile(bytes, profile, error);
}
} // namespace FileLoader
} // namespace HubraLite
