// Fuzzes the file container: the header queries, reading a body in every form
// the header can ask for, and the base64 decoder.
//
// The only errors that may leave the container functions are the documented
// std::runtime_error ones (damaged compressed data, size limits); anything
// else (another exception, a crash, a read out of bounds, unbounded memory)
// is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "HubraLite/FileDefinitions/FileContainer.h"

namespace
{
namespace FL = HubraLite::FileDefinitions;

const std::string s_Magic = "~4465766963652053657474696E6773~";

bool ReadBody(const std::vector<unsigned char>& bytes, unsigned int offset, bool compressed, bool base64, Json::Value& document)
{
    std::string error;
    try
    {
        const bool ok = FL::FromBytes(bytes, offset, compressed, base64, document, error);
        if (!ok && error.empty())
        {
            std::abort();  // every refusal carries a text
        }
        return ok;
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
}

bool ReadText(const std::string& body, bool compressed, bool base64)
{
    Json::Value document;
    std::string error;
    try
    {
        return FL::FromBytes(body, compressed, base64, document, error);
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> bytes(data, data + size);
    const unsigned int bodyOffset = static_cast<unsigned int>(s_Magic.size() + 5);

    FL::HasMatchingHeader(bytes, s_Magic);
    HubraLite::Definitions::Version version;
    FL::GetFileVersion(bytes, s_Magic, version);

    // The flag byte as the loaders read it; its second bit picks the base64
    // option so that the decoder path is reached too. Short input still goes
    // through FromBytes, which must refuse the missing body.
    bool compressed = false;
    const bool haveFlag = FL::GetFileCompressed(bytes, s_Magic, compressed);
    const bool base64 = haveFlag && (bytes[s_Magic.size() + 3] & 0x02) != 0;
    Json::Value document;
    if (ReadBody(bytes, bodyOffset, compressed, base64, document))
    {
        // What was read can be written again in the same form and read back.
        std::vector<unsigned char> written;
        try
        {
            FL::WriteToBytes(document, FL::CombineHeader(s_Magic, version, compressed), compressed, base64, written);
        }
        catch (const std::runtime_error&)
        {
            std::abort();  // compressing a document that was just read must not fail
        }
        Json::Value again;
        if (!ReadBody(written, bodyOffset, compressed, base64, again))
        {
            std::abort();
        }
    }

    // The whole input as a body without header, straight into the inflater.
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadText(text, true, false);

    // The decoder accepts anything; what it gives encodes and decodes back.
    const std::string decoded = FL::DecodeBase64(text);
    if (FL::DecodeBase64(FL::EncodeBase64(decoded)) != decoded)
    {
        std::abort();
    }
    return 0;
}
