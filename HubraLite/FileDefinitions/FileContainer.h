#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <json/value.h>

#include "HubraLite/Definitions/Version.h"

// The file container of the settings, glove profile and skeleton files, and
// the compression and base64 steps that also serve for JSON text stored inside
// another document (the packed captures of a VeldraPro profile). The loaders
// of FileLoader/ frame their files with it; the conversions of this folder
// use its codec for the text they pack.
//
// Container layout (M = length of the magic text):
//   [0, M)   magic: "~", the upper-case hex ASCII codes of the kind's name, "~"
//   M..M+2   version major, minor, patch (one byte each)
//   M+3      compression flag (written 1 or 0; any nonzero byte reads as compressed)
//   M+4      '\n'
//   M+5..    body: styled JSON text, or gzip-compressed compact JSON text
//            (optionally base64-encoded)
//
// Nothing here opens or writes files, and nothing here logs: callers hand in
// and receive bytes, and the loaders log their failures under their own tag.
//
// How failures travel:
//   - The header queries return false on short input.
//   - FromBytes returns false with a text in `error` when the body cannot be
//     parsed as JSON (also when it nests deeper than the JSON reader allows),
//     when the body offset leaves no body, and when a compressed body is empty.
//   - Compression and decompression failures and the size limits are raised as
//     std::runtime_error (texts below); allocation failures as std::bad_alloc.
//     Callers wrap WriteToBytes and FromBytes in
//     `try { ... } catch (const std::exception& e) { ... }` and report e.what().
//     The JSON conversions that run on a parsed document may raise
//     Json::LogicError (a std::exception too), so one such handler around the
//     whole load covers every error that can come out of zlib and jsoncpp.
//
// No shared mutable state: any thread may call any function at any time.
namespace HubraLite
{
namespace FileDefinitions
{
// The standard base64 alphabet.
extern const std::string& s_Base64Chars;

// Upper bound of the inflated output. A body that inflates to more is refused
// with s_ErrorOutputTooLarge, so that a small hostile input cannot make the
// engine allocate without bound. Profiles and settings are a few kilobytes.
constexpr std::size_t s_MaxDecompressedSize = 64u * 1024u * 1024u;

// Bounds of the compressed input and of the text before compression.
constexpr std::size_t s_MaxCompressedInputSize = 1000000000u;
constexpr std::size_t s_MaxUncompressedTextSize = 2000000000u;

// Texts of the runtime errors raised by WriteToBytes and FromBytes. Besides
// these, a damaged stream raises zlib's own message for it.
constexpr const char* s_ErrorInputTooLarge = "size may use more memory than intended when decompressing";
constexpr const char* s_ErrorOutputTooLarge =
    "size of output string will use more memory then intended when decompressing";
constexpr const char* s_ErrorDeflateInit = "deflate init failed";
constexpr const char* s_ErrorInflateInit = "inflate init failed";
// A failing stream for which zlib has no message of its own.
constexpr const char* s_ErrorDeflateFailed = "deflate failed";
constexpr const char* s_ErrorInflateFailed = "inflate failed";

// Text of the runtime error raised by WriteToBytes for a document that holds
// a number that is not finite, followed by where it is (FindNonFiniteNumber).
constexpr const char* s_ErrorNonFiniteNumber = "a number that is not finite cannot be written, at ";

// Texts that FromBytes returns in `error` (with false) for a missing body.
constexpr const char* s_ErrorNoBody = "no body behind the header";
constexpr const char* s_ErrorEmptyCompressedBody = "compressed body is empty";

// The header: magic, the low 8 bits of major, minor and patch, the compression
// flag (1 or 0) and "\n".
std::string CombineHeader(std::string magic, const Definitions::Version& version, bool compressed);

// True when the bytes begin with the magic; an empty magic matches anything.
bool HasMatchingHeader(const std::vector<unsigned char>& bytes, std::string magic);

// The three version bytes behind the magic (the magic itself is not compared).
// False, with `version` unchanged, when the bytes are shorter than M + 3.
bool GetFileVersion(const std::vector<unsigned char>& bytes, std::string magic, Definitions::Version& version);

// The compression flag behind the version bytes (nonzero means compressed).
// False, with `compressed` unchanged, when the bytes are shorter than M + 4.
bool GetFileCompressed(const std::vector<unsigned char>& bytes, std::string magic, bool& compressed);

// True when the document holds a number that is not finite (NaN or an
// infinity). JSON text has no form for one that the readers accept: the JSON
// writer puts "1e+9999" for an infinity, which the reader refuses with the
// whole document, and "null" for NaN, which reads back as 0. `where` then
// receives the first such member as a path, e.g. "users[0].translation.x"
// ("(root)" for a bare number). The walk is iterative, so any nesting depth is
// safe.
bool FindNonFiniteNumber(const Json::Value& document, std::string& where);

// Replaces `bytes` by the header followed by the body: styled JSON text when
// not compressed (the base64 option is then ignored), else the compact JSON
// text gzip-compressed, base64-encoded when asked. Raises std::runtime_error
// when the document holds a number that is not finite (s_ErrorNonFiniteNumber
// and where: a file its reader refuses is never made), when compression fails
// or the text is longer than s_MaxUncompressedTextSize; `bytes` is then
// untouched.
void WriteToBytes(const Json::Value& document,
                  std::string header,
                  bool compressed,
                  bool base64,
                  std::vector<unsigned char>& bytes);

// Reads the bytes from `bodyOffset` to the end as a body (as the text form
// below). An offset at or past the end gives false with s_ErrorNoBody.
bool FromBytes(const std::vector<unsigned char>& bytes,
               unsigned int bodyOffset,
               bool compressed,
               bool base64,
               Json::Value& document,
               std::string& error,
               std::size_t maxDecompressedSize = s_MaxDecompressedSize);

// Parses a body: as it is when not compressed (the base64 option is then
// ignored); else base64-decoded first when asked, then inflated (gzip or zlib
// wrapper) and parsed. True when the text parsed; otherwise false with the
// reader's messages in `error`. An empty compressed body gives false with
// s_ErrorEmptyCompressedBody. Raises std::runtime_error for damaged compressed
// data and for the size limits. A compressed stream that ends early is not an
// error here: what was inflated is parsed.
// maxDecompressedSize lowers the cap on the inflated text for callers whose
// documents are known to be small; it never raises it above
// s_MaxDecompressedSize.
bool FromBytes(const std::string& body,
               bool compressed,
               bool base64,
               Json::Value& document,
               std::string& error,
               std::size_t maxDecompressedSize = s_MaxDecompressedSize);

// Standard base64 with "=" padding.
std::string EncodeBase64(const std::string& data);

// Decodes up to the first byte outside the alphabet ("=", a line break or
// anything else) and ignores the rest; trailing bits that do not make a whole
// byte are dropped.
std::string DecodeBase64(const std::string& text);
} // namespace FileDefinitions
} // namespace HubraLite
