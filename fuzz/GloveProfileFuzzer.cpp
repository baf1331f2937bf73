// Fuzzes the glove profile reader: the input as a whole file, as the plain
// body of a file of each kind (current layout, and the VeldraPro 3.0.0
// layout), and as the inflated text of the packed captures of a VeldraPro
// profile.
//
// FromFile must never let an exception out, never crash or read out of
// bounds, give true only with a new profile of the kind the magic names and no
// log line, and false only with the output untouched, a text and exactly one
// warning. What it reads must write and read back to the same file bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>
#include <json/writer.h>
#include <zlib.h>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/FileDefinitions/FileContainer.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "SDKBase/Log.h"

namespace
{
using HubraLite::Definitions::Calibration::GloveProfile;
using HubraLite::Definitions::Calibration::GloveProfileType;
using HubraLite::FileLoader::GloveProfileLoader;
using Bytes = std::vector<unsigned char>;

std::size_t s_LoaderWarnings = 0;
std::size_t s_OtherLines = 0;

void CountLines(int severity, const char* text, uint32_t length)
{
    const std::string_view line(text, length);
    const std::string prefix = std::string(GloveProfileLoader::s_LogTag) + " - ";
    if (severity == 2 && line.substr(0, prefix.size()) == prefix)
    {
        ++s_LoaderWarnings;
    }
    else
    {
        ++s_OtherLines;
    }
}

const bool s_Quiet = [] {
    KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&CountLines));
    return true;
}();

Bytes Framed(const char* magic, uint8_t major, uint8_t minor, uint8_t patch, const uint8_t* data, std::size_t size)
{
    const std::string_view text(magic);
    Bytes bytes(text.begin(), text.end());
    bytes.insert(bytes.end(), {major, minor, patch, 0x00, 0x0A});
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

// gzip of the data, as the captures are packed.
std::string Gzip(const uint8_t* data, std::size_t size)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        std::abort();
    }
    std::string output(deflateBound(&stream, static_cast<uLong>(size)) + 64, '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
    {
        std::abort();
    }
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// A VeldraPro profile file whose captures inflate to the data.
Bytes WithPackedCaptures(const uint8_t* data, std::size_t size)
{
    Json::Value document(Json::objectValue);
    document["side"] = "left";
    document["calibrationProfile"] = HubraLite::FileDefinitions::EncodeBase64(Gzip(data, size));
    const std::string text = Json::StyledWriter().write(document);
    return Framed(GloveProfileLoader::s_VeldraProProfileFileHeader, 3, 1, 1,
                  reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::unique_ptr<GloveProfile> Read(const Bytes& bytes)
{
    GloveProfile* const sentinel = reinterpret_cast<GloveProfile*>(0x10);
    GloveProfile* profile = sentinel;
    std::string error;
    s_LoaderWarnings = 0;
    s_OtherLines = 0;
    bool ok = false;
    try
    {
        ok = GloveProfileLoader::FromFile(bytes, &profile, error);
    }
    catch (...)
    {
        std::abort();
    }
    if (!ok)
    {
        if (profile != sentinel || error.empty() || s_LoaderWarnings != 1 || s_OtherLines != 0)
        {
            std::abort();
        }
        return nullptr;
    }
    if (profile == sentinel || profile == nullptr || s_LoaderWarnings != 0 || s_OtherLines != 0 ||
        profile->GetProfileType() != GloveProfileLoader::IdentifyGloveProfileType(bytes))
    {
        std::abort();
    }
    return std::unique_ptr<GloveProfile>(profile);
}

Bytes Write(const GloveProfile& profile)
{
    Bytes bytes;
    std::string error;
    if (!GloveProfileLoader::ToFile(&profile, bytes, error))
    {
        std::abort();
    }
    return bytes;
}

void Check(const Bytes& bytes)
{
    const std::unique_ptr<GloveProfile> profile = Read(bytes);
    if (!profile)
    {
        return;
    }
    // What was read writes, and reads back to a profile that writes the same bytes.
    const Bytes written = Write(*profile);
    const std::unique_ptr<GloveProfile> again = Read(written);
    if (!again || again->GetProfileType() != profile->GetProfileType() || Write(*again) != written)
    {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    (void)s_Quiet;
    Check(Bytes(data, data + size));
    Check(Framed(GloveProfileLoader::s_VeldraProfileFileHeader, 3, 1, 1, data, size));
    Check(Framed(GloveProfileLoader::s_VeldraProProfileFileHeader, 3, 1, 1, data, size));
    Check(Framed(GloveProfileLoader::s_VeldraProProfileFileHeader, 3, 0, 0, data, size));
    Check(WithPackedCaptures(data, size));
    return 0;
}
