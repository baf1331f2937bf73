// Fuzzes the skeleton file reader: the input as a whole file, as the text of
// a current file, as the inflated body of a legacy file, and as a legacy body
// that goes to the inflater as it is.
//
// FromKSKL must never let an exception out, never crash or read out of
// bounds, give true only with a new setup and false only with a text and
// exactly one warning. What it reads must write and read back to the same
// setup. Names are compared only when they are ASCII: the JSON writer turns
// bytes that are no valid UTF-8 into U+FFFD, and a name cut to its 255 bytes
// may end inside a sequence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "HubraLite/FileDefinitions/KSKL_v220.h"
#include "HubraLite/FileLoader/KSKLLoader.h"
#include "SDKBase/Log.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace
{
namespace KSKL = HubraLite::FileLoader::KSKL;
using HubraLite::FileDefinitions::JSONSkeletonSetup;
using Bytes = std::vector<unsigned char>;

// Loader warnings of the current input; every other line is dropped.
std::size_t s_LoaderWarnings = 0;

void CountLoaderWarnings(int severity, const char* text, uint32_t length)
{
    const std::string_view line(text, length);
    const std::string prefix = std::string(KSKL::s_LogTag) + " - ";
    if (severity == 2 && line.substr(0, prefix.size()) == prefix)
    {
        ++s_LoaderWarnings;
    }
}

const bool s_Quiet = [] {
    KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&CountLoaderWarnings));
    return true;
}();

Bytes Framed(std::string_view magic, const uint8_t* data, std::size_t size, bool current)
{
    Bytes bytes(magic.begin(), magic.end());
    if (current)
    {
        bytes.insert(bytes.end(), {KSKL::s_MajorVersion, KSKL::s_MinorVersion, KSKL::s_PatchVersion});
    }
    else
    {
        bytes.insert(bytes.end(), {0, 0, 0});
    }
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

// gzip of the data, so that the legacy reader sees the input as its text.
Bytes Gzip(const uint8_t* data, std::size_t size)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        std::abort();
    }
    Bytes output(deflateBound(&stream, static_cast<uLong>(size)) + 64);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
    {
        std::abort();
    }
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

std::unique_ptr<KalvoSDK::SkeletonSetup> Read(const Bytes& bytes)
{
    KalvoSDK::SkeletonSetup sentinel;
    KalvoSDK::SkeletonSetup* setup = &sentinel;
    std::string error;
    s_LoaderWarnings = 0;
    const bool ok = KSKL::FromKSKL(bytes, setup, error);
    if (!ok)
    {
        if (setup != &sentinel || error.empty() || s_LoaderWarnings != 1)
        {
            std::abort();
        }
        return nullptr;
    }
    if (setup == &sentinel || setup == nullptr || s_LoaderWarnings != 0)
    {
        std::abort();
    }
    return std::unique_ptr<KalvoSDK::SkeletonSetup>(setup);
}

Bytes Write(const KalvoSDK::SkeletonSetup& setup)
{
    Bytes bytes;
    if (!KSKL::ToKSKL(setup, bytes))
    {
        std::abort();
    }
    return bytes;
}

bool IsASCII(const std::string& text)
{
    for (const char c : text)
    {
        if (static_cast<unsigned char>(c) >= 0x80)
        {
            return false;
        }
    }
    return true;
}

// Compares two names when the first is ASCII, and blanks both, so that the
// models can then be compared field for field.
bool NamesMatch(std::string& a, std::string& b)
{
    const bool match = !IsASCII(a) || a == b;
    a.clear();
    b.clear();
    return match;
}

bool SameSetup(const KalvoSDK::SkeletonSetup& first, const KalvoSDK::SkeletonSetup& second)
{
    const std::unique_ptr<JSONSkeletonSetup> a(JSONSkeletonSetup::FromData(first));
    const std::unique_ptr<JSONSkeletonSetup> b(JSONSkeletonSetup::FromData(second));
    if (a->nodes.size() != b->nodes.size() || a->chains.size() != b->chains.size())
    {
        return false;
    }
    bool names = NamesMatch(a->setupInfo.name, b->setupInfo.name);
    for (std::size_t i = 0; i < a->nodes.size(); ++i)
    {
        names = NamesMatch(a->nodes[i]->name, b->nodes[i]->name) && names;
    }
    return names && *a == *b;
}

void Check(const Bytes& bytes)
{
    const std::unique_ptr<KalvoSDK::SkeletonSetup> setup = Read(bytes);
    if (!setup)
    {
        return;
    }
    // What was read writes and reads back to the same setup.
    const Bytes written = Write(*setup);
    const std::unique_ptr<KalvoSDK::SkeletonSetup> again = Read(written);
    if (!again || !SameSetup(*setup, *again))
    {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    (void)s_Quiet;
    Check(Bytes(data, data + size));
    Check(Framed(KSKL::s_FileHeader, data, size, true));
    Check(Framed(KSKL::s_LegacyFileHeader, data, size, false));
    const Bytes compressed = Gzip(data, size);
    Check(Framed(KSKL::s_LegacyFileHeader, compressed.data(), compressed.size(), false));
    return 0;
}
