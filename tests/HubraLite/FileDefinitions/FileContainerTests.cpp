/*
 * Exercises the byte container around a JSON document: a header of magic text, three version
 * bytes, a compression flag and a newline, then a body that is styled JSON or a compressed stream,
 * optionally as base64 text. The helpers convert between text and bytes and build test streams.
 * Body tests join a header with a written or hand-made body and pass the result to FromBytes
 * together with the offset of the body. Refusals come in two forms, a false return with an error
 * text or a std::runtime_error, and the table of malformed bodies says which one each input must
 * give.
 */
#include "HubraLite/FileDefinitions/FileContainer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <zlib.h>

#include "tests/support/Compression.h"

namespace FileContainerTests
{
using KalvoTest::Deflate;

namespace
{
using HubraLite::Definitions::Version;
namespace FL = HubraLite::FileDefinitions;

using Bytes = std::vector<unsigned char>;

// The tildes and digits are literal characters of the header, so they count in the magic's length,
// and a body starts at that length plus 5.
const std::string s_DeviceSettingsMagic = "~4465766963652053657474696E6773~";

Bytes ToBytes(const std::string& text)
{
    // Copies by length, not up to a terminator, so zero bytes inside the text survive, and bytes
    // from 0x80 up keep their bit pattern as unsigned values.
    return Bytes(text.begin(), text.end());
}

std::string ToText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// What jsoncpp's reader reports for a text that does not parse.
std::string ReaderMessages(const std::string& text)
{
    Json::Reader reader;
    Json::Value ignored;
    // A text that parses would yield no message and make a table row meaningless, so that is
    // reported here. Asking jsoncpp itself keeps the expected wording in step with the library
    // that the tests are linked against.
    EXPECT_FALSE(reader.parse(text, ignored, true));
    return reader.getFormattedErrorMessages();
}

// Deflates `size` bytes of `fill` (produced in chunks, never held whole) with
// the given window bits: 31 gzip, 15 zlib.
std::string DeflateRepeated(char fill, std::size_t size, int windowBits, const std::string& prefix = std::string())
{
    // Zeroing matters: deflateInit2 reads the allocator fields, and null ones select zlib's own
    // allocation functions.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Input goes in by pieces of 1 MiB. For 100,000,000 bytes that makes 95 full pieces and a last
    // one of 385,280 bytes.
    std::string chunk(1 << 20, fill);
    std::string output;
    std::vector<unsigned char> buffer(1 << 16);
    std::size_t left = size;
    bool first = true;
    for (;;)
    {
        std::string input;
        if (first && !prefix.empty())
        {
            // The prefix counts towards size, so "0" with size N gives one "0" and N - 1 fill
            // bytes. It must not be longer than size, because left is unsigned and would wrap
            // around.
            input = prefix;
            left -= prefix.size();
        }
        else
        {
            input = chunk.substr(0, std::min(left, chunk.size()));
            left -= input.size();
        }
        first = false;
        // Z_FINISH goes with the piece that brings left to zero. It makes deflate write the last
        // block and the trailer; given earlier it would close the stream too soon. With size 0 the
        // first, empty piece already finishes the stream.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // zlib keeps just this pointer, so input has to stay alive and unchanged until the inner
        // loop has consumed it.
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        int result = Z_OK;
        // A buffer filled to the brim may mean that more output is waiting, so deflate is called
        // again with an emptied buffer. Space left over means that this piece has been taken in
        // completely.
        do
        {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream, flush);
            // avail_out is the unused part of the buffer, so with 65,000 of 65,536 bytes still
            // free, 536 bytes are appended.
            output.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH)
        {
            EXPECT_EQ(result, Z_STREAM_END);
            break;
        }
    }
    deflateEnd(&stream);
    return output;
}


// Holds values that a writer or reader could easily distort: an escaped quote, a two-byte UTF-8
// character, a fraction, a negative number and a nested object. The missing members start as null
// and become an array or object on first use.
Json::Value SampleDocument()
{
    Json::Value document(Json::objectValue);
    document["autoPair"] = true;
    document["name"] = "Glove \"left\" \xC3\xA9";
    document["values"].append(1.5);
    document["values"].append(-2);
    // 4294967295 does not fit a signed 32-bit integer, so the value has to be stored as unsigned
    // and come back with the same number.
    document["nested"]["id"] = Json::UInt(0xFFFFFFFFu);
    return document;
}

// ---------------------------------------------------------------------------
// Header

TEST(FileContainerTest, CombineHeaderWritesMagicVersionBytesFlagAndNewline)
{
    struct Row
    {
        Version version;
        bool compressed;
        std::vector<unsigned char> tail;
    };
    // Each version part is reduced to its low byte: 256 is 0x100 and gives 0x00, 257 gives 0x01
    // and 511 gives 0xFF. Label, sha and tag leave no trace in the header.
    const std::vector<Row> rows = {
        {Version(3, 1, 1), false, {0x03, 0x01, 0x01, 0x00, 0x0A}},
        {Version(3, 1, 1), true, {0x03, 0x01, 0x01, 0x01, 0x0A}},
        {Version(256, 257, 511), false, {0x00, 0x01, 0xFF, 0x00, 0x0A}},
        {Version(2, 2, 0, "label", "sha", "tag"), true, {0x02, 0x02, 0x00, 0x01, 0x0A}},
    };
    for (const Row& row : rows)
    {
        const std::string header = FL::CombineHeader(s_DeviceSettingsMagic, row.version, row.compressed);
        std::string expected = s_DeviceSettingsMagic;
        expected.append(row.tail.begin(), row.tail.end());
        EXPECT_EQ(header, expected) << row.version.GetString();
    }
    // The explicit length 5 is needed because the flag byte is zero, and a plain literal would end
    // there.
    EXPECT_EQ(FL::CombineHeader("", Version(1, 2, 3), false), std::string("\x01\x02\x03\x00\n", 5));
}

// Runs the three header queries on the same bytes. With M as the magic's length, the version needs
// at least M + 3 bytes and the flag M + 4, so 9 and 10 here. Neither query needs the newline, and
// only HasMatchingHeader compares the magic, so a caller has to ask it first to know what kind of
// file it holds.
TEST(FileContainerTest, HeaderQueriesByTable)
{
    const std::string magic = "~4142~";                  // M = 6
    const std::string otherMagicBytes = "XXXXXX";         // queries behind the magic do not compare it
    struct Row
    {
        const char* name;
        std::string bytes;
        std::string magic;
        bool matches;
        std::optional<Version> version;  // nullopt: GetFileVersion refuses
        std::optional<bool> compressed;  // nullopt: GetFileCompressed refuses
    };
    // A flag byte other than zero means compressed, which is why 1, 2 and 255 give true. Version
    // bytes are read as unsigned, so 0xFF is 255 and not -1.
    const std::vector<Row> rows = {
        {"empty magic, no bytes", "", "", true, std::nullopt, std::nullopt},
        {"empty magic, some bytes", std::string("\x07\x08\x09\x02", 4), "", true, Version(7, 8, 9), true},
        {"shorter than the magic", "~41", magic, false, std::nullopt, std::nullopt},
        {"other magic", otherMagicBytes + std::string("\x03\x01\x01\x00\n", 5), magic, false, Version(3, 1, 1), false},
        {"magic only", magic, magic, true, std::nullopt, std::nullopt},
        {"M + 2 bytes", magic + std::string("\x03\x01", 2), magic, true, std::nullopt, std::nullopt},
        {"M + 3 bytes", magic + std::string("\x03\x01\x01", 3), magic, true, Version(3, 1, 1), std::nullopt},
        {"M + 4 bytes, flag 0", magic + std::string("\x03\x01\x01\x00", 4), magic, true, Version(3, 1, 1), false},
        {"flag 1", magic + std::string("\x03\x01\x01\x01\n", 5), magic, true, Version(3, 1, 1), true},
        {"flag 2", magic + std::string("\x03\x01\x01\x02\n", 5), magic, true, Version(3, 1, 1), true},
        {"flag 255, version 255.0.7", magic + std::string("\xFF\x00\x07\xFF\n", 5), magic, true, Version(255, 0, 7), true},
        {"magic differs in last byte", "~4143~" + std::string("\x03\x01\x01\x00\n", 5), magic, false, Version(3, 1, 1), false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Bytes bytes = ToBytes(row.bytes);
        EXPECT_EQ(FL::HasMatchingHeader(bytes, row.magic), row.matches);

        // Starts from a recognisable version with a label, so a refused query that still wrote
        // something would show. A successful one replaces the label with an empty one.
        Version version(9, 9, 9, "kept", "", "");
        EXPECT_EQ(FL::GetFileVersion(bytes, row.magic, version), row.version.has_value());
        // The fallback carries no label although the untouched version does, so this comparison
        // relies on equality leaving labels out. That is why the label gets its own check below.
        const Version expectedVersion = row.version.value_or(Version(9, 9, 9));
        EXPECT_EQ(version, expectedVersion);
        EXPECT_TRUE(version.GetIsValid());
        EXPECT_EQ(version.GetLabel(), row.version ? "" : "kept");

        // Both start values are needed: a refusal must leave the flag as it was, and with false
        // alone a stray write of false would go unnoticed.
        for (const bool initial : {false, true})
        {
            bool compressed = initial;
            EXPECT_EQ(FL::GetFileCompressed(bytes, row.magic, compressed), row.compressed.has_value());
            EXPECT_EQ(compressed, row.compressed.value_or(initial));
        }
    }
}

// ---------------------------------------------------------------------------
// Base64

TEST(FileContainerTest, Base64KnownVectors)
{
    // A character's position in this string is its 6-bit value: Z is 25, + is 62 and / is 63.
    EXPECT_EQ(FL::s_Base64Chars, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    struct Row
    {
        std::string data;
        std::string text;
    };
    // Worked through for "f": 0x66 is 01100110, the first six bits 011001 are 25, which is Z, and
    // the remaining 10 padded to 100000 is 32, which is g, followed by two padding signs. The
    // bytes FB FF BF split into 62, 63, 62, 63 and give "+/+/".
    const std::vector<Row> rows = {
        // RFC 4648, section 10.
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        // Bytes that use the last alphabet characters and the high bit.
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
        {std::string("\x00\x00\x00", 3), "AAAA"},
        {std::string("\xFF", 1), "/w=="},
        {std::string("\x1F\x8B\x08\x00", 4), "H4sIAA=="},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(FL::EncodeBase64(row.data), row.text);
        EXPECT_EQ(FL::DecodeBase64(row.text), row.data) << row.text;
    }

    // 256 bytes are 85 groups of three and one byte over, so this also passes through the padded
    // ending.
    std::string every;
    for (int i = 0; i < 256; ++i)
    {
        every.push_back(static_cast<char>(i));
    }
    EXPECT_EQ(FL::DecodeBase64(FL::EncodeBase64(every)), every);
}

// Decoding reports no error; it returns the whole bytes gathered before the first character
// outside the alphabet. Each digit adds 6 bits and a byte comes out per full 8, so the six digits
// "Zm9vYg" hold 36 bits and give 4 bytes. The padding sign is outside the alphabet too, which is
// why "Zg==Zm9v" stops after "f".
TEST(FileContainerTest, Base64DecodeStopsAtFirstNonAlphabetByte)
{
    struct Row
    {
        std::string text;
        std::string data;
    };
    const std::vector<Row> rows = {
        {"Zm9v\nYmFy", "foo"},
        {"Zm9v\r\nYmFy", "foo"},
        {"Zm9v YmFy", "foo"},
        {"Zg==Zm9v", "f"},
        {"=Zm9v", ""},
        {"Zm9v-_", "foo"},          // URL-safe digits are not in the alphabet
        {std::string("Zm\0v", 4), "f"}, // a zero byte ends it too ("Zm" is 12 bits: one byte)
        {"\xC3\xA9Zm9v", ""},
        {"Z", ""},                  // 6 bits: no whole byte
        {"Zm9", "fo"},              // 18 bits: two bytes, 2 bits dropped
        {"Zm9vYg", "foob"},         // padding left out
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(FL::DecodeBase64(row.text), row.data);
    }
}

// ---------------------------------------------------------------------------
// Writing and reading bodies

TEST(FileContainerTest, RoundTripOfEveryBodyForm)
{
    const Json::Value document = SampleDocument();
    const Version version(3, 1, 1);
    // Five bytes follow the magic: three for the version, one flag and the newline.
    const std::size_t bodyOffset = s_DeviceSettingsMagic.size() + 5;
    const std::string styled = Json::StyledWriter().write(document);
    // Used as a common text form for comparing two documents. It is no statement about the bytes
    // inside the compressed body, which are parsed before the comparison.
    const std::string compact = Json::FastWriter().write(document);

    for (const bool compressed : {false, true})
    {
        for (const bool base64 : {false, true})
        {
            SCOPED_TRACE(std::string(compressed ? "compressed" : "plain") + (base64 ? ", base64" : ""));
            const std::string header = FL::CombineHeader(s_DeviceSettingsMagic, version, compressed);
            // Filled beforehand so that a writer that appended to the vector, rather than
            // replacing its content, would fail the header check.
            Bytes bytes = ToBytes("old content that is replaced");
            FL::WriteToBytes(document, header, compressed, base64, bytes);

            ASSERT_GT(bytes.size(), header.size());
            EXPECT_EQ(ToText(Bytes(bytes.begin(), bytes.begin() + header.size())), header);
            const std::string body(bytes.begin() + static_cast<std::ptrdiff_t>(header.size()), bytes.end());

            // Starts as the opposite of the expected value, so a query that returns true without
            // setting the flag is caught.
            bool flag = !compressed;
            ASSERT_TRUE(FL::GetFileCompressed(bytes, s_DeviceSettingsMagic, flag));
            EXPECT_EQ(flag, compressed);

            if (!compressed)
            {
                // The base64 option only applies to compressed bodies.
                EXPECT_EQ(body, styled);
            }
            else
            {
                const std::string gzip = base64 ? FL::DecodeBase64(body) : body;
                if (base64)
                {
                    // DecodeBase64 stops silently at a foreign byte, so decoding alone would hide
                    // a line break. Getting the same text back proves the body is one unbroken run
                    // of base64.
                    EXPECT_EQ(FL::EncodeBase64(gzip), body);
                }
                // A gzip header takes 10 bytes; the check also guards the two index accesses to
                // its identification bytes.
                ASSERT_GE(gzip.size(), 10u);
                EXPECT_EQ(static_cast<unsigned char>(gzip[0]), 0x1F);
                EXPECT_EQ(static_cast<unsigned char>(gzip[1]), 0x8B);
                Json::Value fromBody;
                std::string error;
                ASSERT_TRUE(FL::FromBytes(gzip, true, false, fromBody, error)) << error;
                EXPECT_EQ(Json::FastWriter().write(fromBody), compact);
            }

            Json::Value read;
            // A successful read must not write to the error text, not even to clear it.
            std::string error = "untouched";
            ASSERT_TRUE(FL::FromBytes(bytes, static_cast<unsigned int>(bodyOffset), flag, base64, read, error));
            EXPECT_EQ(read, document);
            EXPECT_EQ(error, "untouched");
        }
    }

    // An empty header gives the body alone.
    Bytes bodyOnly;
    FL::WriteToBytes(document, "", false, false, bodyOnly);
    EXPECT_EQ(ToText(bodyOnly), styled);
}

TEST(FileContainerTest, ReadsGzipAndZlibWrappersAndIgnoresDataBehindTheStream)
{
    // The comment at the end is accepted because jsoncpp's reader allows comments by default.
    const std::string text = "{\"a\": [1, 2, 3], \"b\": \"x\"} // comment\n";
    Json::Value expected;
    ASSERT_TRUE(Json::Reader().parse(text, expected, true));

    const std::vector<std::string> bodies = {
        Deflate(text, 31),                       // gzip
        Deflate(text, 15),                       // zlib
        Deflate(text, 31) + "trailing garbage",  // data behind a complete stream
    };
    for (const std::string& body : bodies)
    {
        for (const bool base64 : {false, true})
        {
            Json::Value document;
            std::string error;
            // In the base64 round the trailing garbage is encoded along with the stream, so it
            // passes the decoder and reaches the inflating step as well.
            ASSERT_TRUE(FL::FromBytes(base64 ? FL::EncodeBase64(body) : body, true, base64, document, error)) << error;
            EXPECT_EQ(document, expected);
        }
    }

    // Plain text read with the base64 option on is parsed as it is.
    Json::Value plain;
    std::string error;
    ASSERT_TRUE(FL::FromBytes(text, false, true, plain, error)) << error;
    EXPECT_EQ(plain, expected);
}

// Every refusal of FromBytes: false with a text, or a raised runtime error.
TEST(FileContainerTest, MalformedBodiesByTable)
{
    // False stands for a return of false with an error text, Raises for a std::runtime_error.
    // Bodies without content and JSON that does not parse belong to the first group, data that the
    // inflater rejects to the second. A stream that just ends early is in the first.
    enum class Outcome
    {
        False,
        Raises,
    };
    const std::string magic = s_DeviceSettingsMagic;
    const unsigned int bodyOffset = static_cast<unsigned int>(magic.size() + 5);
    const std::string plainHeader = FL::CombineHeader(magic, Version(3, 1, 1), false);
    const std::string gzipHeader = FL::CombineHeader(magic, Version(3, 1, 1), true);
    // Passed off as compressed data, this text fails at once: its first two bytes, 0x7B22 or
    // 31522, are no multiple of 31, as a zlib header must be, nor are they the gzip
    // identification.
    const std::string validJSON = "{\"key\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], \"other\": \"some text to compress\"}";
    // Rows below cut this stream along the gzip layout: 10 header bytes in front, 4 checksum and 4
    // length bytes at the end. The header followed by 0xFF bytes announces block type 3, which
    // deflate does not define. Zeroing only the checksum leaves good data that fails the final
    // comparison.
    const std::string gzip = Deflate(validJSON, 31);
    // A zlib header that asks for a preset dictionary (FDICT), dictionary id 1.
    const std::string presetDictionary("\x78\x20\x00\x00\x00\x01\x03\x00", 8);
    // The brackets are never closed, but jsoncpp's nesting limit is hit long before the text ends.
    // jsoncpp raises an exception there, and the rows expect it to come back as false with the
    // exception's message.
    const std::string deepArray(100000, '[');
    const std::string deepObject = [] {
        std::string text;
        for (int i = 0; i < 50000; ++i)
        {
            text += "{\"a\":";
        }
        return text;
    }();

    struct Row
    {
        const char* name;
        std::string bytes;
        unsigned int offset;
        bool compressed;
        bool base64;
        Outcome outcome;
        std::optional<std::string> error;  // nullopt: any nonempty text
    };
    // A body without bytes and a body that decodes to no bytes have different errors: "====" is
    // four bytes long but starts with a character outside the alphabet, so it counts as an empty
    // compressed body. The offset 0xFFFFFFFF has to be refused as past the end, without wrapping.
    const std::vector<Row> rows = {
        {"plain, empty body", plainHeader, bodyOffset, false, false, Outcome::False, std::string(FL::s_ErrorNoBody)},
        {"header without newline", plainHeader.substr(0, plainHeader.size() - 1), bodyOffset, false, false,
         Outcome::False, std::string(FL::s_ErrorNoBody)},
        {"offset far past the end", plainHeader + "{}", 0xFFFFFFFFu, false, false, Outcome::False,
         std::string(FL::s_ErrorNoBody)},
        {"no bytes at all", "", 0, true, false, Outcome::False, std::string(FL::s_ErrorNoBody)},
        {"compressed, empty body", gzipHeader, bodyOffset, true, false, Outcome::False,
         std::string(FL::s_ErrorNoBody)},
        {"compressed, base64 of nothing", gzipHeader + "====", bodyOffset, true, true, Outcome::False,
         std::string(FL::s_ErrorEmptyCompressedBody)},
        {"compressed, base64 starting with a line break", gzipHeader + "\nH4sI", bodyOffset, true, true,
         Outcome::False, std::string(FL::s_ErrorEmptyCompressedBody)},
        {"plain, malformed JSON", plainHeader + "{\"a\": ", bodyOffset, false, false, Outcome::False,
         ReaderMessages("{\"a\": ")},
        {"plain, not JSON", plainHeader + "hello", bodyOffset, false, false, Outcome::False, ReaderMessages("hello")},
        {"plain, whitespace only", plainHeader + " \n", bodyOffset, false, false, Outcome::False,
         ReaderMessages(" \n")},
        {"plain, 100000 nested arrays", plainHeader + deepArray, bodyOffset, false, false, Outcome::False,
         std::string("Exceeded stackLimit in readValue().")},
        {"plain, 50000 nested objects", plainHeader + deepObject, bodyOffset, false, false, Outcome::False,
         std::string("Exceeded stackLimit in readValue().")},
        {"compressed, 100000 nested arrays", gzipHeader + Deflate(deepArray, 31), bodyOffset, true, false,
         Outcome::False, std::string("Exceeded stackLimit in readValue().")},
        {"compressed, not compressed data", gzipHeader + validJSON, bodyOffset, true, false, Outcome::Raises,
         std::string("incorrect header check")},
        {"compressed, damaged deflate data", gzipHeader + gzip.substr(0, 10) + std::string(16, '\xFF'), bodyOffset,
         true, false, Outcome::Raises, std::string("invalid block type")},
        {"compressed, gzip with a wrong checksum",
         gzipHeader + gzip.substr(0, gzip.size() - 8) + std::string("\0\0\0\0", 4) + gzip.substr(gzip.size() - 4),
         bodyOffset, true, false, Outcome::Raises, std::string("incorrect data check")},
        {"compressed, preset dictionary", gzipHeader + presetDictionary, bodyOffset, true, false, Outcome::Raises,
         std::string(FL::s_ErrorInflateFailed) + " (zlib code 2)"},
        {"compressed, stream ends early", gzipHeader + gzip.substr(0, gzip.size() / 2), bodyOffset, true, false,
         Outcome::False, std::nullopt},
        {"compressed, base64 of plain text", gzipHeader + FL::EncodeBase64(validJSON), bodyOffset, true, true,
         Outcome::Raises, std::string("incorrect header check")},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Bytes bytes = ToBytes(row.bytes);
        Json::Value document;
        std::string error;
        if (row.outcome == Outcome::False)
        {
            // Starts as true so that a call that raises, and therefore assigns nothing, also fails
            // the check for false.
            bool result = true;
            EXPECT_NO_THROW(result = FL::FromBytes(bytes, row.offset, row.compressed, row.base64, document, error));
            EXPECT_FALSE(result);
            EXPECT_FALSE(error.empty());
            if (row.error)
            {
                EXPECT_EQ(error, *row.error);
            }
        }
        else
        {
            try
            {
                // The return value does not matter here: coming back at all, with true or false,
                // is already a failure.
                FL::FromBytes(bytes, row.offset, row.compressed, row.base64, document, error);
                ADD_FAILURE() << "no error raised";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_NE(std::string(e.what()), "");
                if (row.error)
                {
                    EXPECT_EQ(std::string(e.what()), *row.error);
                }
            }
        }
    }
}

// The limit concerns the inflated size, which the input size does not reveal: fewer than 200,000
// bytes stand for 100,000,000 here, a ratio above 500 to 1. The test needs the cap to lie below
// that size.
TEST(FileContainerTest, InflatedOutputIsCappedSoThatABombIsRefused)
{
    // 100 MB of zeros compress to about 100 KB.
    const std::string bomb = DeflateRepeated('\0', 100u * 1000u * 1000u, 31);
    ASSERT_LT(bomb.size(), 200u * 1000u);
    Json::Value document;
    std::string error;
    try
    {
        FL::FromBytes(bomb, true, false, document, error);
        ADD_FAILURE() << "the bomb was inflated";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), FL::s_ErrorOutputTooLarge);
    }

    // Exactly the cap is still read; one byte more is refused. The document
    // "0" followed by blanks keeps the parse cheap.
    const std::string atCap = DeflateRepeated(' ', FL::s_MaxDecompressedSize, 15, "0");
    // The prefix is part of the requested size, so the text is "0" and cap - 1 blanks, exactly the
    // cap.
    ASSERT_TRUE(FL::FromBytes(atCap, true, false, document, error)) << error;
    EXPECT_EQ(document, Json::Value(0));

    const std::string overCap = DeflateRepeated(' ', FL::s_MaxDecompressedSize + 1, 15, "0");
    EXPECT_THROW(FL::FromBytes(overCap, true, false, document, error), std::runtime_error);
}
} // namespace
} // namespace FileContainerTests
