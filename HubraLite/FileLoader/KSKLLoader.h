#pragma once

#include <cstddef>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SDKBase/SkeletonSetup/SkeletonLimits.h"

// Skeleton files: a public skeleton setup as bytes and back. Nothing here
// opens or writes files.
//
// Current file (written and read):
//   [0, 30)  magic s_FileHeader
//   30..32   version major, minor, patch (2, 2, 0)
//   33..     the skeleton document (KSKL_v220.h) as compact JSON text with
//            sorted keys, ending with one line feed
// There is no compression flag and no newline between the version bytes and
// the text, unlike the settings and profile container.
//
// Legacy file (read only):
//   [0, 26)  magic s_LegacyFileHeader
//   26..28   three bytes, not examined
//   29..     the legacy document, deflated in a gzip or zlib wrapper
//
// No mutable state: any thread may convert at any time, each with its own
// bytes and setup.
namespace HubraLite
{
namespace FileLoader
{
namespace KSKL
{
inline constexpr std::string_view s_FileHeader = "~4B616C766F20536B656C65746F6E~";
inline constexpr std::string_view s_LegacyFileHeader = "~53697220536B656C65746F72~";
inline constexpr uint8_t s_MajorVersion = 2;
inline constexpr uint8_t s_MinorVersion = 2;
inline constexpr uint8_t s_PatchVersion = 0;
inline constexpr const char* s_LogTag = "KSKLLoader";

// Texts of the refusals of FromKSKL. The parse texts are followed by the JSON
// reader's messages, the others by the error met.
inline constexpr const char* s_ErrorNotValidFile = "Not a valid file";
inline constexpr const char* s_ErrorVersionNotSupported = "Version not supported";
inline constexpr const char* s_ErrorParseJSON = "Could not parse JSON, error: ";
inline constexpr const char* s_ErrorParseProtoJSON = "Could not parse proto JSON, error: ";
inline constexpr const char* s_ErrorNotKSKLFile = "File is not a KSKL file";
inline constexpr const char* s_ErrorDecompress = "Could not decompress legacy skeleton file, error: ";
inline constexpr const char* s_ErrorReadSetup = "Could not read skeleton setup, error: ";
inline constexpr const char* s_ErrorTooManyNodeIDs = "Chain {} lists {} node ids, a chain holds at most {}";
inline constexpr const char* s_ErrorTooManyFingerChainIDs =
    "Hand chain {} lists {} finger chain ids, a hand holds at most {}";
inline constexpr const char* s_ErrorNotFinite = "Node {} holds a number that is not finite";
inline constexpr const char* s_ErrorWrite = "Could not write skeleton file, error: ";
// Skeleton documents are small (a full body with both hands is well under
// 100 KiB). The reader and the writer keep the same bounds, those of every
// skeleton setup (SDKBase/SkeletonSetup/SkeletonLimits.h): a file is at most
// s_MaxSkeletonFileSize bytes, so its document at most that less the magic
// and version bytes, and a hostile file never costs gigabytes once parsed.
inline constexpr std::size_t s_MaxSkeletonDocumentSize =
    KalvoSDK::s_MaxSkeletonFileSize - s_FileHeader.size() - 3u;
inline constexpr std::size_t s_MaxSkeletonNodes = KalvoSDK::s_MaxSkeletonNodes;
inline constexpr std::size_t s_MaxSkeletonChains = KalvoSDK::s_MaxSkeletonChains;
inline constexpr const char* s_ErrorDocumentTooLarge = "Skeleton document is larger than {} bytes";
inline constexpr const char* s_ErrorTooManyElements = "Skeleton file lists {} {}, at most {} are read";
inline constexpr const char* s_ErrorFileTooLarge = "The skeleton file would be {} bytes, at most {} are allowed";

// Why ToKSKL refused a setup.
enum class WriteRefusal
{
    None,
    // The setup breaks the node, chain or depth limit.
    Limits,
    // The file would be larger than s_MaxSkeletonFileSize (names full of
    // characters that JSON escapes).
    TooLarge,
    // A number that is not finite, or no memory.
    Other,
};

// Replaces the bytes by the skeleton file of the setup (its info, nodes and
// chains) and returns true. Refused, with the bytes unchanged, the text in
// `error` and one warning, is anything FromKSKL would refuse: a setup beyond
// the node, chain or depth limit, a file larger than s_MaxSkeletonFileSize, a
// node whose transform, rotation offset or leaf holds an infinite number or
// NaN (JSON has no text for them); and running out of memory. `refusal` says
// which.
bool ToKSKL(const KalvoSDK::SkeletonSetup& setup, std::vector<unsigned char>& bytes, std::string& error,
            WriteRefusal& refusal);
bool ToKSKL(const KalvoSDK::SkeletonSetup& setup, std::vector<unsigned char>& bytes, std::string& error);
bool ToKSKL(const KalvoSDK::SkeletonSetup& setup, std::vector<unsigned char>& bytes);

// Reads a current or legacy skeleton file. On success `setup` is set to a new
// setup that the caller owns (whatever it held is overwritten, not deleted)
// and the result is true. On failure the result is false, `setup` is left as
// it was, `error` holds the reason and one warning (tag s_LogTag) logs it.
//
// Refused: 33 bytes or fewer (for both kinds); a current file whose major or
// minor version byte is below 2 (each byte on its own: 3.2.0 is read, 3.1.0
// is not); text that is not JSON; a legacy body that is not deflated data or
// inflates past the container's limit; members of the wrong JSON kind; a
// chain with more than 32 node ids or a hand with more than 10 finger chain
// ids (the public records have no room for them); a node number beyond the
// float range (it would read as infinite); a current file larger than
// s_MaxSkeletonFileSize; a setup beyond the node, chain or depth limit; bytes
// with neither magic.
bool FromKSKL(const std::vector<unsigned char>& bytes, KalvoSDK::SkeletonSetup*& setup, std::string& error);
bool FromKSKL(const std::vector<unsigned char>& bytes, KalvoSDK::SkeletonSetup*& setup);
} // namespace KSKL
} // namespace FileLoader
} // namespace HubraLite
