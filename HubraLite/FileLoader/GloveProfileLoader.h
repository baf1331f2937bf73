#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Calibration/GloveProfileType.h"

// Glove profile files: a glove profile as bytes and back. Nothing here opens
// or writes files; the bytes are what the application saves and hands back.
//
// A glove profile file is a container of FileDefinitions/FileContainer.h whose document is
// the profile's own JSON object (VeldraProfileConversion.h for Veldra,
// VeldraProProfileConversion.h for VeldraPro). The magic alone tells the kind;
// the document has no "type" member.
//
// What ToFile writes:
//   Veldra     s_VeldraProfileFileHeader, 03 01 01, 01, 0A, compact JSON gzip-compressed
//   VeldraPro  s_VeldraProProfileFileHeader, 03 01 01, 00, 0A, styled JSON text
// FromFile takes the compression from the file's flag, not from the kind, and
// reads every layout from 3.0.0 on.
//
// Every failure sets `error` (when given) to its text, logs it once as a
// warning with the tag s_LogTag and returns false. A document larger than
// s_MaxDocumentSize is refused before it is parsed. Nothing raises out of these
// functions: decompression errors and damaged content end the call with false.
//
// No mutable state: any thread may convert at any time.
namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
class GloveProfile;
}
} // namespace Definitions

namespace FileLoader
{
class GloveProfileLoader
{
public:
    // Magic of the Veldra profile files ("Veldra Glove Profile").
    static constexpr const char* s_VeldraProfileFileHeader = "~56656C64726120476C6F76652050726F66696C65~";
    // Magic of the VeldraPro profile files ("VeldraPro Glove Profile").
    static constexpr const char* s_VeldraProProfileFileHeader = "~56656C64726150726F20476C6F76652050726F66696C65~";
    static constexpr bool s_CompressVeldraProfileFile = true;
    static constexpr bool s_CompressVeldraProProfileFile = false;
    static constexpr const char* s_LogTag = "GloveProfileLoader";

    // Failure texts.
    static constexpr const char* s_ErrorNoFileHeader = "No valid file header available for glove type";
    static constexpr const char* s_ErrorVeldraToJSON = "Could not convert veldra data structure to json";
    static constexpr const char* s_ErrorVeldraProToJSON = "Could not convert veldra pro data structure to json";
    // Followed by the reason (compression failed, out of memory).
    static constexpr const char* s_ErrorWrite = "Could not write glove profile, error: ";
    static constexpr const char* s_ErrorNotGloveProfile = "File is not a glove profile";
    static constexpr const char* s_ErrorFileVersion = "Could not get file version";
    static constexpr const char* s_ErrorFileCompression = "Could not get file compression";
    // Followed by the JSON reader's messages, or by the reason the body could
    // not be read at all (no body, empty or damaged compressed data, a
    // document larger than s_MaxDocumentSize).
    static constexpr const char* s_ErrorParseJSON = "Could not parse to JSON, error: ";
    static constexpr const char* s_ErrorDocumentTooLarge = "the document is larger than {} bytes";
    static constexpr const char* s_ErrorJSONToVeldra = "Could not convert json to veldra data structure";
    static constexpr const char* s_ErrorJSONToVeldraPro = "Could not convert json to veldra pro data structure";

    // Cap on the JSON text of a file (the plain body, or the inflated text of
    // a compressed one), so that the parsed document stays bounded whatever
    // the bytes hold. A profile with all its captures is a few MiB.
    static constexpr std::size_t s_MaxDocumentSize = 16u * 1024u * 1024u;

    // The version written into every file.
    static constexpr unsigned s_FileMajor = 3;
    static constexpr unsigned s_FileMinor = 1;
    static constexpr unsigned s_FilePatch = 1;

    // Replaces `bytes` by the file of the profile and returns true; on failure
    // `bytes` is left unchanged. A null profile or one of kind Invalid has no
    // file header.
    static bool ToFile(const Definitions::Calibration::GloveProfile* profile,
                       std::vector<unsigned char>& bytes,
                       std::string& error);
    static bool ToFile(const Definitions::Calibration::GloveProfile* profile, std::vector<unsigned char>& bytes);

    // Veldra when the bytes begin with its magic, else VeldraPro when they
    // begin with that magic, else Invalid.
    static Definitions::Calibration::GloveProfileType IdentifyGloveProfileType(const std::vector<unsigned char>& bytes);

    // Reads a profile file. On success `*profile` receives a new profile of the
    // kind the magic names, which the caller owns. On failure `*profile` is not
    // touched. `profile` must not be null.
    static bool FromFile(const std::vector<unsigned char>& bytes,
                         Definitions::Calibration::GloveProfile** profile,
                         std::string& error);
    static bool FromFile(const std::vector<unsigned char>& bytes, Definitions::Calibration::GloveProfile** profile);
};
} // namespace FileLoader
} // namespace HubraLite
