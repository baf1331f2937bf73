#include "HubraLite/FileLoader/KSKLLoader.h"

#include <cmath>
#include <exception>
#include <memory>

#include <fmt/format.h>
#include <json/value.h>
#include <json/writer.h>

#include "HubraLite/Definitions/Version.h"
#include "HubraLite/FileDefinitions/KSKL_v220.h"
#include "HubraLite/FileDefinitions/FileContainer.h"
#include "Math/QuaternionHelpers.h"
#include "SDKBase/Log.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

namespace HubraLite
{
namespace FileLoader
{
namespace KSKL
{
namespace
{
using FileDefinitions::JSONSkeletonSetup;

constexpr std::size_t s_VersionByteCount = 3;
constexpr std::size_t s_NodeIDSlots = HUBRASDK_MAX_CHAIN_NODES;
constexpr std::size_t s_FingerChainSlots = HUBRASDK_MAX_SUB_CHAINS;

// One kind of skeleton file: how it is recognised and how its body is read.
struct Framing
{
    std::string_view magic;
    // Current files name their layout; legacy files carry three bytes that
    // are not examined.
    bool checkVersion;
    bool compressed;
    // Prefix of the refusal when the body fails before it is parsed
    // (decompression), and when it does not parse.
    const char* bodyErrorPrefix;
    const char* parseErrorPrefix;
    JSONSkeletonSetup* (*readModel)(const Json::Value&);
};

// Refuses documents listing more nodes or chains than a skeleton can have,
// before a model is built for them.
bool HasReadableSize(const Json::Value& document, std::string& message)
{
    if (!document.isObject())
    {
        return true;
    }
    const struct
    {
        const char* key;
        const char* what;
        std::size_t limit;
    } lists[] = {
        {JSONSkeletonSetup::s_KeyNodes, "nodes", s_MaxSkeletonNodes},
        {JSONSkeletonSetup::s_KeyChains, "chains", s_MaxSkeletonChains},
    };
    for (const auto& list : lists)
    {
        const Json::Value* member = document.find(list.key, list.key + std::char_traits<char>::length(list.key));
        if (member != nullptr && member->isArray() && member->size() > list.limit)
        {
            message = fmt::format(s_ErrorTooManyElements, member->size(), list.what, list.limit);
            return false;
        }
    }
    return true;
}

// The first framing whose magic matches reads the file.
constexpr Framing s_Framings[] = {
    {s_FileHeader, true, false, s_ErrorParseJSON, s_ErrorParseJSON, &JSONSkeletonSetup::FromJSON},
    {s_LegacyFileHeader, false, true, s_ErrorDecompress, s_ErrorParseProtoJSON, &JSONSkeletonSetup::FromProtoJSON},
};

// Layouts that current files may name. Each byte is compared on its own, as
// files have always been checked: 2.2.0, 2.7.3 and 3.2.0 pass, 3.0.0 and
// 3.1.0 do not. Every accepted file is read with the 2.2.0 layout.
struct AcceptedVersion
{
    uint32_t minMajor;
    uint32_t minMinor;
};
constexpr AcceptedVersion s_AcceptedVersion = {s_MajorVersion, s_MinorVersion};

bool IsVersionAccepted(const Definitions::Version& version)
{
    return version.GetMajor() >= s_AcceptedVersion.minMajor && version.GetMinor() >= s_AcceptedVersion.minMinor;
}

// The public records hold at most 32 node ids per chain and 10 finger chain
// ids per hand. A file that lists more is refused: cutting the lists would
// hand out a different skeleton than the file describes.
bool FitsPublicRecords(const JSONSkeletonSetup& model, std::string& message)
{
    for (const auto& chain : model.chains)
    {
        if (chain->nodeIDs.size() > s_NodeIDSlots)
        {
            message = fmt::format(s_ErrorTooManyNodeIDs, chain->id, chain->nodeIDs.size(), s_NodeIDSlots);
            return false;
        }
        const auto& hand = chain->settings.hand;
        if (hand && hand->fingerChainIDs.size() > s_FingerChainSlots)
        {
            message =
                fmt::format(s_ErrorTooManyFingerChainIDs, chain->id, hand->fingerChainIDs.size(), s_FingerChainSlots);
            return false;
        }
    }
    return true;
}

using ::Math::IsFinite;

// JSON has no text for infinite numbers and NaN: the writer would put out
// text that the reader refuses (or null, which reads as 0). Files whose
// numbers overflow a float would read as infinite. Both are refused.
bool HasFiniteNumbers(const JSONSkeletonSetup& model, std::string& message)
{
    for (const auto& node : model.nodes)
    {
        const auto& transform = node->transform;
        const auto& settings = node->nodeSettings;
        bool finite = IsFinite(transform.position) && IsFinite(transform.rotation) && IsFinite(transform.scale);
        finite = finite && (!settings.rotationOffset || IsFinite(settings.rotationOffset->value));
        finite = finite && (!settings.leaf || (IsFinite(settings.leaf->direction) && std::isfinite(settings.leaf->length)));
        if (!finite)
        {
            message = fmt::format(s_ErrorNotFinite, node->id);
            return false;
        }
    }
    return true;
}

bool StartsWith(const std::vector<unsigned char>& bytes, std::string_view magic)
{
    return FileDefinitions::HasMatchingHeader(bytes, std::string(magic));
}

// The read itself. Errors of zlib and of jsoncpp (wrong member kinds) come
// out as exceptions, which FromKSKL catches; `stage` then names the step.
bool Read(const std::vector<unsigned char>& bytes,
          std::unique_ptr<KalvoSDK::SkeletonSetup>& result,
          std::string& message,
          const char*& stage)
{
    if (bytes.size() <= s_FileHeader.size() + s_VersionByteCount)
    {
        message = s_ErrorNotValidFile;
        return false;
    }

    for (const Framing& framing : s_Framings)
    {
        if (!StartsWith(bytes, framing.magic))
        {
            continue;
        }
        const std::string magic(framing.magic);
        if (framing.checkVersion)
        {
            Definitions::Version version;
            if (!FileDefinitions::GetFileVersion(bytes, magic, version) || !IsVersionAccepted(version))
            {
                message = s_ErrorVersionNotSupported;
                return false;
            }
        }

        stage = framing.bodyErrorPrefix;
        const unsigned int bodyOffset = static_cast<unsigned int>(magic.size() + s_VersionByteCount);
        if (!framing.compressed && bytes.size() > bodyOffset && bytes.size() - bodyOffset > s_MaxSkeletonDocumentSize)
        {
            message = fmt::format(s_ErrorDocumentTooLarge, s_MaxSkeletonDocumentSize);
            return false;
        }
        std::unique_ptr<JSONSkeletonSetup> model;
        {
            Json::Value document;
            std::string parseError;
            if (!FileDefinitions::FromBytes(bytes, bodyOffset, framing.compressed, false, document, parseError,
                                            s_MaxSkeletonDocumentSize))
            {
                message = std::string(framing.parseErrorPrefix) + parseError;
                return false;
            }
            if (!HasReadableSize(document, message))
            {
                return false;
            }
            stage = s_ErrorReadSetup;
            model.reset(framing.readModel(document));
        }
        if (!FitsPublicRecords(*model, message) || !HasFiniteNumbers(*model, message))
        {
            return false;
        }
        std::unique_ptr<KalvoSDK::SkeletonSetup> read(model->ToData());
        message = KalvoSDK::DescribeSkeletonSetupLimitBreach(*read);
        if (!message.empty())
        {
            return false;
        }
        result = std::move(read);
        return true;
    }

    message = s_ErrorNotKSKLFile;
    return false;
}
} // namespace

bool ToKSKL(const KalvoSDK::SkeletonSetup& setup, std::vector<unsigned char>& bytes, std::string& error,
            WriteRefusal& refusal)
{
    refusal = WriteRefusal::Other;
    try
    {
        std::string message = KalvoSDK::DescribeSkeletonSetupLimitBreach(setup);
        if (!message.empty())
        {
            refusal = WriteRefusal::Limits;
            error = s_ErrorWrite + message;
            KalvoSDK::Log::Warn(s_LogTag, error);
            return false;
        }
        const std::unique_ptr<JSONSkeletonSetup> model(JSONSkeletonSetup::FromData(setup));
        if (!HasFiniteNumbers(*model, message))
        {
            error = s_ErrorWrite + message;
            KalvoSDK::Log::Warn(s_LogTag, error);
            return false;
        }
        Json::FastWriter writer;
        const std::string text = writer.write(model->ToJSON());
        // The reader's cap: a larger file would not read back.
        if (text.size() > s_MaxSkeletonDocumentSize)
        {
            refusal = WriteRefusal::TooLarge;
            error = s_ErrorWrite + fmt::format(s_ErrorFileTooLarge, s_FileHeader.size() + s_VersionByteCount + text.size(),
                                               KalvoSDK::s_MaxSkeletonFileSize);
            KalvoSDK::Log::Warn(s_LogTag, error);
            return false;
        }

        std::vector<unsigned char> written;
        written.reserve(s_FileHeader.size() + s_VersionByteCount + text.size());
        written.insert(written.end(), s_FileHeader.begin(), s_FileHeader.end());
        written.push_back(s_MajorVersion);
        written.push_back(s_MinorVersion);
        written.push_back(s_PatchVersion);
        written.insert(written.end(), text.begin(), text.end());
        bytes.swap(written);
        refusal = WriteRefusal::None;
        return true;
    }
    catch (const std::exception& e)
    {
        error = std::string(s_ErrorWrite) + e.what();
    }
    KalvoSDK::Log::Warn(s_LogTag, error);
    return false;
}

bool ToKSKL(const KalvoSDK::SkeletonSetup& setup, std::vector<unsigned char>& bytes, std::string& error)
{
    WriteRefusal refusal = WriteRefusal::None;
    return ToKSKL(setup, bytes, error, refusal);
}

bool ToKSKL(const KalvoSDK::SkeletonSetup& setup, std::vector<unsigned char>& bytes)
{
    std::string error;
    return ToKSKL(setup, bytes, error);
}

bool FromKSKL(const std::vector<unsigned char>& bytes, KalvoSDK::SkeletonSetup*& setup, std::string& error)
{
    std::unique_ptr<KalvoSDK::SkeletonSetup> result;
    std::string message;
    const char* stage = s_ErrorReadSetup;
    bool ok = false;
    try
    {
        ok = Read(bytes, result, message, stage);
    }
    catch (const std::exception& e)
    {
        ok = false;
        message = std::string(stage) + e.what();
    }

    if (!ok || !result)
    {
        error = message;
        KalvoSDK::Log::Warn(s_LogTag, message);
        return false;
    }
    setup = result.release();
    return true;
}

bool FromKSKL(const std::vector<unsigned char>& bytes, KalvoSDK::SkeletonSetup*& setup)
{
    std::string error;
    return FromKSKL(bytes, setup, error);
}
} // namespace KSKL
} // namespace FileLoader
} // namespace HubraLite
