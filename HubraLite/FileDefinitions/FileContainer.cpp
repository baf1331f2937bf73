/*
 * Packs a JSON document into the bytes of a file and unpacks it again. A file is a magic text,
 * three version bytes, a compression flag and a newline, followed by the body. The body is either
 * indented JSON or compact JSON that is gzipped and, if asked for, Base64 coded; reading undoes
 * these steps in reverse order. The header does not record Base64, so the reading side has to know
 * it, and the caller also passes the compression flag and the body offset. Bad JSON or a missing
 * body gives false with an error text, while compression, size and non-finite number failures
 * raise std::runtime_error.
 */
#include "HubraLite/FileDefinitions/FileContainer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <json/reader.h>
#include <json/writer.h>
#include <zlib.h>

namespace HubraLite
{
namespace FileDefinitions
{
namespace
{
// The alphabet as a constant array, so that coding works no matter in which
// order the library's statics are set up.
constexpr char s_Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies above 63, the highest digit, so it can't be mistaken for one.
constexpr uint8_t s_InvalidDigit = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable()
{
    std::array<uint8_t, 256> table{};
    for (auto& entry : table)
    {
        entry = s_InvalidDigit;
    }
    // Stops at 64 because the array's 65th element is the terminating zero, which must stay an
    // invalid digit.
    for (uint8_t i = 0; i < 64; ++i)
    {
        table[static_cast<unsigned char>(s_Alphabet[i])] = i;
    }
    return table;
}

constexpr std::array<uint8_t, 256> s_DecodeTable = MakeDecodeTable();

// zlib window bits: 15-bit window with a gzip wrapper (deflate), and with
// automatic detection of a gzip or zlib wrapper (inflate).
constexpr int s_DeflateWindowBits = 31;
// 15 window bits plus 32, which is how zlib is asked to detect the wrapper; the 31 above is 15
// plus 16 for gzip.
constexpr int s_InflateWindowBits = 47;
// zlib's own default, spelled out because deflateInit2 has no default argument for it.
constexpr int s_DeflateMemoryLevel = 8;

// Prefers zlib's message, which is null for some failures; the fallback then carries the numeric
// code.
std::string StreamError(const z_stream& stream, const char* fallback, int code)
{
    if (stream.msg != nullptr)
    {
        return std::string(stream.msg);
    }
    return std::string(fallback) + " (zlib code " + std::to_string(code) + ")";
}

// Ends the zlib stream on every way out of the compression functions.
class DeflateStream
{
public:
    DeflateStream()
    {
        if (deflateInit2(&m_Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, s_DeflateWindowBits, s_DeflateMemoryLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK)
        {
            throw std::runtime_error(s_ErrorDeflateInit);
        }
    }
    // Doesn't run when the constructor raises, so deflateEnd only sees a stream that was set up.
    ~DeflateStream() { deflateEnd(&m_Stream); }
    // A copy would end the same zlib state a second time.
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    z_stream& Get() { return m_Stream; }

private:
    // Zeroed before the constructor body runs: zlib reads the allocator fields during setup, and
    // null there selects its default allocators.
    z_stream m_Stream{};
};

class InflateStream
{
public:
    InflateStream()
    {
        if (inflateInit2(&m_Stream, s_InflateWindowBits) != Z_OK)
        {
            throw std::runtime_error(s_ErrorInflateInit);
        }
    }
    ~InflateStream() { inflateEnd(&m_Stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    z_stream& Get() { return m_Stream; }

private:
    z_stream m_Stream{};
};

// gzip (deflate, default level) of the whole text.
std::string Compress(const std::string& text)
{
    // Checked before the size is narrowed to zlib's uInt below.
    if (text.size() > s_MaxUncompressedTextSize)
    {
        throw std::runtime_error(s_ErrorInputTooLarge);
    }

    DeflateStream deflater;
    z_stream& stream = deflater.Get();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());

    // The constant keeps the step above zero even for an empty text. A text of 3000 bytes gets
    // 2524 bytes of room per round.
    const std::size_t step = text.size() / 2 + 1024;
    std::string output;
    std::size_t produced = 0;
    for (;;)
    {
        output.resize(produced + step);
        // Set again each round because resize may move the buffer. The input pointer is left
        // alone: zlib advances it itself.
        stream.next_out = reinterpret_cast<Bytef*>(&output[produced]);
        stream.avail_out = static_cast<uInt>(step);
        const int result = deflate(&stream, Z_FINISH);
        const std::size_t written = step - stream.avail_out;
        produced += written;
        if (result == Z_STREAM_END)
        {
            break;
        }
        // Z_OK and Z_BUF_ERROR with the output full only ask for more room;
        // anything else, or a round without progress, is a failure.
        const bool needsRoom = (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0;
        if (!needsRoom)
        {
            throw std::runtime_error(StreamError(stream, s_ErrorDeflateFailed, result));
        }
    }
    // Cuts off the unused room of the last round.
    output.resize(produced);
    return output;
}

// Inflates gzip or zlib data, producing at most maxOutputSize bytes.
std::string Decompress(const std::string& data, std::size_t maxOutputSize)
{
    InflateStream inflater;
    z_stream& stream = inflater.Get();

    const std::size_t inputSize = data.size();
    // The growth step below is twice the input, so the limit in effect is half of
    // s_MaxCompressedInputSize.
    if (inputSize > s_MaxCompressedInputSize || 2 * inputSize > s_MaxCompressedInputSize)
    {
        throw std::runtime_error(s_ErrorInputTooLarge);
    }

    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(inputSize);

    // The buffer grows by twice the input per round, but never beyond one
    // byte over the cap: that byte tells an output of exactly the cap from a
    // larger one.
    const std::size_t step = 2 * inputSize;
    std::string output;
    std::size_t produced = 0;
    for (;;)
    {
        // With 100 bytes of input and a cap of 300, the rounds offer 200 and then 101 bytes. If
        // byte 301 gets filled, the output is too large. The subtraction can't wrap, because a
        // larger produced has already raised below.
        const std::size_t offered = std::min(step, maxOutputSize + 1 - produced);
        output.resize(produced + offered);
        stream.next_out = reinterpret_cast<Bytef*>(&output[produced]);
        stream.avail_out = static_cast<uInt>(offered);
        const int result = inflate(&stream, Z_FINISH);
        // Z_BUF_ERROR is expected here: with Z_FINISH zlib returns it when the output fills up
        // before the stream ends.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        {
            throw std::runtime_error(StreamError(stream, s_ErrorInflateFailed, result));
        }
        produced += offered - stream.avail_out;
        if (produced > maxOutputSize)
        {
            throw std::runtime_error(s_ErrorOutputTooLarge);
        }
        // Done at the end of the stream, and when the input ran out before it
        // (room left over): a truncated stream yields what it held.
        if (result == Z_STREAM_END || stream.avail_out != 0)
        {
            break;
        }
    }
    output.resize(produced);
    return output;
}

// Turns both ways the reader can fail, a false result and an exception, into false with a text in
// error. On success error is left as it was.
bool Parse(const std::string& text, Json::Value& document, std::string& error)
{
    Json::Reader reader;
    try
    {
        if (reader.parse(text, document, true))
        {
            return true;
        }
        error = reader.getFormattedErrorMessages();
    }
    catch (const Json::Exception& e)
    {
        // The reader refuses nesting deeper than its stack limit by raising.
        error = e.what();
    }
    return false;
}
bool IsNonFiniteNumber(const Json::Value& value)
{
    return value.type() == Json::realValue && !std::isfinite(value.asDouble());
}

// One container on the way down: the member being looked at and the end.
struct WalkFrame
{
    Json::Value::const_iterator current;
    Json::Value::const_iterator end;
    bool isArray;
};

bool IsNonEmptyContainer(const Json::Value& value)
{
    return (value.isObject() || value.isArray()) && !value.empty();
}

// Joins the current member of each frame, outermost first. For {"a": [{"x": NaN}]} the frames give
// "a", "[0]" and ".x", so the path is "a[0].x". No frame may stand at its end.
std::string PathOf(const std::vector<WalkFrame>& frames)
{
    std::string path;
    for (const WalkFrame& frame : frames)
    {
        if (frame.isArray)
        {
            path += "[" + std::to_string(frame.current.index()) + "]";
        }
        else
        {
            if (!path.empty())
            {
                path += ".";
            }
            path += frame.current.name();
        }
    }
    return path;
}
} // namespace

// Never destroyed: files are read and written at any moment of the process's
// end.
const std::string& s_Base64Chars = *new const std::string(s_Alphabet);

// Walks the document depth first with its own stack of frames, so deep nesting doesn't use up the
// call stack. JSON has no notation for NaN or infinity, which is why WriteToBytes asks this before
// writing. Stops at the first hit; where is left untouched when there is none.
bool FindNonFiniteNumber(const Json::Value& document, std::string& where)
{
    if (IsNonFiniteNumber(document))
    {
        where = "(root)";
        return true;
    }
    std::vector<WalkFrame> frames;
    if (IsNonEmptyContainer(document))
    {
        frames.push_back({document.begin(), document.end(), document.isArray()});
    }
    while (!frames.empty())
    {
        WalkFrame& top = frames.back();
        if (top.current == top.end)
        {
            frames.pop_back();
            if (!frames.empty())
            {
                // The parent still points at the container just finished. It was held there so
                // that PathOf could name it.
                ++frames.back().current;
            }
            continue;
        }
        const Json::Value& value = *top.current;
        if (IsNonFiniteNumber(value))
        {
            where = PathOf(frames);
            return true;
        }
        if (IsNonEmptyContainer(value))
        {
            // Its parent moves on when this frame is done.
            frames.push_back({value.begin(), value.end(), value.isArray()});
            // Leaves at once, since push_back may have moved the frames and top may no longer be
            // valid.
            continue;
        }
        ++top.current;
    }
    return false;
}

std::string CombineHeader(std::string magic, const Definitions::Version& version, bool compressed)
{
    std::string header = std::move(magic);
    // One byte per number, so only values up to 255 survive: 3.1.0 is stored as the bytes 3, 1, 0,
    // and 256 would be stored as 0.
    header.push_back(static_cast<char>(version.GetMajor() & 0xFFu));
    header.push_back(static_cast<char>(version.GetMinor() & 0xFFu));
    header.push_back(static_cast<char>(version.GetPatch() & 0xFFu));
    header.push_back(compressed ? '\x01' : '\x00');
    header.push_back('\n');
    return header;
}

bool HasMatchingHeader(const std::vector<unsigned char>& bytes, std::string magic)
{
    if (bytes.size() < magic.size())
    {
        return false;
    }
    // Compares as unsigned char, because a plain char may be signed and a magic byte above 127
    // would then not match.
    return std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char m, unsigned char b) { return static_cast<unsigned char>(m) == b; });
}

bool GetFileVersion(const std::vector<unsigned char>& bytes, std::string magic, Definitions::Version& version)
{
    const std::size_t m = magic.size();
    // Needs the three version bytes after the magic but doesn't compare the magic itself; that is
    // left to HasMatchingHeader.
    if (bytes.size() < m + 3)
    {
        return false;
    }
    version = Definitions::Version(bytes[m], bytes[m + 1], bytes[m + 2]);
    return true;
}

bool GetFileCompressed(const std::vector<unsigned char>& bytes, std::string magic, bool& compressed)
{
    const std::size_t m = magic.size();
    if (bytes.size() < m + 4)
    {
        return false;
    }
    // The flag follows the three version bytes. Any value but zero counts as compressed.
    compressed = bytes[m + 3] != 0;
    return true;
}

void WriteToBytes(const Json::Value& document,
                  std::string header,
                  bool compressed,
                  bool base64,
                  std::vector<unsigned char>& bytes)
{
    std::string where;
    if (FindNonFiniteNumber(document, where))
    {
        throw std::runtime_error(s_ErrorNonFiniteNumber + where);
    }
    std::string body;
    // base64 has no effect on an uncompressed body, here or in FromBytes.
    if (!compressed)
    {
        Json::StyledWriter writer;
        body = writer.write(document);
    }
    else
    {
        Json::FastWriter writer;
        body = Compress(writer.write(document));
        if (base64)
        {
            body = EncodeBase64(body);
        }
    }
    // Touched only once the body is complete, so a failure above leaves the caller's bytes as they
    // were.
    bytes.resize(header.size() + body.size());
    std::copy(header.begin(), header.end(), bytes.begin());
    std::copy(body.begin(), body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header.size()));
}

bool FromBytes(const std::vector<unsigned char>& bytes,
               unsigned int bodyOffset,
               bool compressed,
               bool base64,
               Json::Value& document,
               std::string& error,
               std::size_t maxDecompressedSize)
{
    // An offset equal to the size is refused too, as it would leave an empty body.
    if (bodyOffset >= bytes.size())
    {
        error = s_ErrorNoBody;
        return false;
    }
    const std::string body(bytes.begin() + bodyOffset, bytes.end());
    return FromBytes(body, compressed, base64, document, error, maxDecompressedSize);
}

bool FromBytes(const std::string& body,
               bool compressed,
               bool base64,
               Json::Value& document,
               std::string& error,
               std::size_t maxDecompressedSize)
{
    if (!compressed)
    {
        return Parse(body, document, error);
    }
    const std::string data = base64 ? DecodeBase64(body) : body;
    // Also reached when Base64 decoding yields nothing, for example when the first character is
    // not a digit.
    if (data.empty())
    {
        error = s_ErrorEmptyCompressedBody;
        return false;
    }
    // The caller can lower the cap but not raise it above s_MaxDecompressedSize. Decompress raises
    // on failure, so error is filled only by the parser here.
    return Parse(Decompress(data, std::min(maxDecompressedSize, s_MaxDecompressedSize)), document, error);
}

// Collects bytes in bits and takes six at a time from the top. The byte 77 gives 77 >> 2 = 19
// ("T") and leaves the two bits 01; shifted up by four they are 16 ("Q"), and padding makes it
// "TQ==".
std::string EncodeBase64(const std::string& data)
{
    std::string text;
    text.reserve((data.size() + 2) / 3 * 4);
    uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : data)
    {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        bitCount += 8;
        while (bitCount >= 6)
        {
            bitCount -= 6;
            text.push_back(s_Alphabet[(bits >> bitCount) & 0x3Fu]);
        }
        // Keeps only the bits not yet written, so the accumulator doesn't fill with old ones.
        bits &= (1u << bitCount) - 1u;
    }
    if (bitCount > 0)
    {
        text.push_back(s_Alphabet[(bits << (6 - bitCount)) & 0x3Fu]);
    }
    while (text.size() % 4 != 0)
    {
        text.push_back('=');
    }
    return text;
}

// Reverses EncodeBase64: "TQ==" collects 19 and 16 into 1232, and 1232 >> 4 gives back 77.
// Leftover bits that don't fill a byte are dropped.
std::string DecodeBase64(const std::string& text)
{
    std::string data;
    data.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : text)
    {
        const uint8_t digit = s_DecodeTable[static_cast<unsigned char>(c)];
        if (digit == s_InvalidDigit)
        {
            // Padding ends the data this way, and so does any other character outside the
            // alphabet, such as a line break. What came before it is returned without an error.
            break;
        }
        bits = (bits << 6) | digit;
        bitCount += 6;
        if (bitCount >= 8)
        {
            bitCount -= 8;
            data.push_back(static_cast<char>((bits >> bitCount) & 0xFFu));
            bits &= (1u << bitCount) - 1u;
        }
    }
    return data;
}
} // namespace FileDefinitions
} // namespace HubraLite
