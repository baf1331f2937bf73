/*
 * Converts the session record to its JSON report, reads the session id out of an answer, and makes
 * the salted digest that stands in for a MAC address. SessionStructToJson assembles the report
 * from the smaller converters, whose lists all go through ToJsonArray with a function that fills
 * one entry. The salt and digest functions share ToHex, and HashMacAddress accepts only salts in
 * the form MakeMacAddressSalt produces. Failures in reading, salting or hashing come back as an
 * empty string, not as an exception of their own.
 */
#include "HubraLite/Telemetry/TelemetryReport.h"

#include <cstdio>
#include <memory>

#include <json/reader.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "HubraLite/Definitions/DeviceTypeNames.h"
#include "HubraLite/Telemetry/SharedLibraries.h"

namespace HubraLite
{
namespace Telemetry
{
namespace
{
constexpr size_t s_MaxSessionIDLength = 128;
// Counted in raw bytes; the text form has twice as many characters, 64.
constexpr size_t s_MacSaltBytes = 32;

// Lower-case hex digits, two per byte.
std::string ToHex(const unsigned char* bytes, size_t count)
{
    static constexpr char s_Hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t index = 0; index < count; ++index)
    {
        // The high four bits come first: 0xA7 gives 'a', then '7'.
        text.push_back(s_Hex[bytes[index] >> 4]);
        text.push_back(s_Hex[bytes[index] & 0x0F]);
    }
    return text;
}

// Accepts space (0x20) to tilde (0x7E). An empty text passes, so callers that need content must
// check for it themselves.
bool IsPrintableAscii(const std::string& text)
{
    for (const char character : text)
    {
        const auto code = static_cast<unsigned char>(character);
        if (code < 0x20 || code > 0x7E)
        {
            return false;
        }
    }
    return true;
}

// A JSON array of one object per record, each filled in by `fill`.
template <typename Record, typename Fill>
Json::Value ToJsonArray(const std::vector<Record>& records, Fill fill)
{
    // Typed as an array from the start, so that no records give [] and not null.
    Json::Value json(Json::arrayValue);
    for (const Record& record : records)
    {
        Json::Value entry(Json::objectValue);
        fill(record, entry);
        json.append(std::move(entry));
    }
    return json;
}

// One bin of a connected-device histogram.
template <typename Bin>
void FillUsageBin(const Bin& bin, Json::Value& entry)
{
    entry["deviceCount"] = bin.deviceCount;
    // Widening keeps the float's exact value, so 0.1f is stored as about 0.10000000149.
    entry["usage"] = static_cast<double>(bin.usage);
}

// The members that name a device seen during the session, in report order.
template <typename Device>
void FillDeviceIdentity(const Device& device, Json::Value& entry)
{
    entry["deviceID"] = KalvoIDToString(device.deviceID);
    entry["deviceType"] = DeviceTypeToString(device.deviceType);
    entry["firmwareVersion"] = VersionToString(device.firmwareVersion);
}
} // namespace

std::string KalvoIDToString(const uint32_t& id)
{
    // The longest text, "0xFFFFFFFF", takes 11 characters with its terminator. An id of 255 gives
    // "0xFF" and 0 gives "0x0".
    char text[16] = {};
    std::snprintf(text, sizeof(text), "0x%X", id);
    return text;
}

std::string DeviceTypeToString(const Definitions::DeviceFamilyType& type)
{
    const std::string_view name = Definitions::DeviceFamilyTypeName(type);
    return name.empty() ? std::string("Unknown") : std::string(name);
}

std::string VersionToString(const Definitions::Version& version)
{
    // Three numbers of up to ten digits, two dots and the terminator need at most 33 characters.
    char text[40] = {};
    std::snprintf(text, sizeof(text), "%u.%u.%u", version.GetMajor(), version.GetMinor(), version.GetPatch());
    return text;
}

Json::Value DongleUsageToJson(const std::vector<DongleUsage>& usage)
{
    // DongleUsage and GloveUsage are unrelated types with the same member names, which is all the
    // shared template needs.
    return ToJsonArray(usage, FillUsageBin<DongleUsage>);
}

Json::Value GloveUsageToJson(const std::vector<GloveUsage>& usage)
{
    return ToJsonArray(usage, FillUsageBin<GloveUsage>);
}

Json::Value SessionUsageToJson(const std::vector<SessionUsage>& usage)
{
    return ToJsonArray(usage, [](const SessionUsage& session, Json::Value& entry) {
        entry["sessionType"] = session.sessionType;
        entry["usage"] = static_cast<double>(session.usage);
    });
}

Json::Value DonglesUsedToJson(const std::vector<DonglesUsed>& dongles)
{
    return ToJsonArray(dongles, [](const DonglesUsed& dongle, Json::Value& entry) {
        FillDeviceIdentity(dongle, entry);
        entry["haptic"] = dongle.haptic;
    });
}

Json::Value GlovesUsedToJson(const std::vector<GlovesUsed>& gloves)
{
    return ToJsonArray(gloves, [](const GlovesUsed& glove, Json::Value& entry) {
        FillDeviceIdentity(glove, entry);
        entry["boardRevision"] = VersionToString(glove.boardRevision);
        entry["haptic"] = glove.haptic;
        entry["usage"] = static_cast<double>(glove.usage);
    });
}

Json::Value HardwareStatisticsToJson(const HardwareStatistics& statistics)
{
    Json::Value json(Json::objectValue);
    json["hubraVersion"] = statistics.hubraVersion;
    json["cpuInfo"] = statistics.cpuInfo;
    json["language"] = statistics.language;
    // Copied as stored. Nothing is hashed here, so the record must already hold the result of
    // HashMacAddress.
    json["macAddress"] = statistics.macAddress;
    json["kalvoEmployee"] = statistics.kalvoEmployee;
    json["operatingSystem"] = statistics.operatingSystem;
    json["ramGB"] = statistics.ramGB;
    return json;
}

Json::Value SessionStructToJson(const SessionStruct& session)
{
    Json::Value json(Json::objectValue);
    if (!session.id.empty())
    {
        json["id"] = session.id;
    }
    // Without any bins the member is left out altogether, whereas an empty sessionUsage below
    // still goes out as [].
    if (!session.dongleUsage.empty())
    {
        json["dongleUsage"] = DongleUsageToJson(session.dongleUsage);
    }
    if (!session.donglesUsed.empty())
    {
        json["donglesUsed"] = DonglesUsedToJson(session.donglesUsed);
    }
    if (!session.gloveUsage.empty())
    {
        json["gloveUsage"] = GloveUsageToJson(session.gloveUsage);
    }
    if (!session.glovesUsed.empty())
    {
        json["glovesUsed"] = GlovesUsedToJson(session.glovesUsed);
    }
    json["handUsage"] = static_cast<double>(session.handUsage);
    json["hardwareStatistics"] = HardwareStatisticsToJson(session.hardwareStatistics);
    json["sessionTime"] = static_cast<double>(session.sessionTime);
    json["sessionUsage"] = SessionUsageToJson(session.sessionUsage);
    return json;
}

// An empty result with parsed true means the answer was JSON but held no usable id; with parsed
// false it was not JSON.
std::string ReadSessionID(const std::string& answer, bool& parsed)
{
    parsed = false;
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(answer, root, true))
    {
        return std::string();
    }
    parsed = true;
    // The reader also accepts other roots, such as [1], but looking up a member needs an object.
    // parsed is already true at this point.
    if (!root.isObject())
    {
        return std::string();
    }
    const Json::Value* id = root.find("id", "id" + 2);
    if (id == nullptr)
    {
        return std::string();
    }
    std::string text;
    // A number in the JSON library's text form (42 gives "42").
    const Json::ValueType type = id->type();
    // Other types leave text empty and so give no id; asString would throw for an array or object.
    if (type == Json::stringValue || type == Json::intValue || type == Json::uintValue || type == Json::realValue)
    {
        text = id->asString();
    }
    // An id of 128 characters passes and one of 129 is refused whole, never shortened, as a cut id
    // would be a different one.
    if (text.size() > s_MaxSessionIDLength || !IsPrintableAscii(text))
    {
        return std::string();
    }
    return text;
}

std::string MakeMacAddressSalt()
{
    unsigned char bytes[s_MacSaltBytes] = {};
    // Has to precede the first use of libcrypto. The result only tells whether libcurl is ready,
    // which does not matter here.
    SetUpSharedLibrariesOnce();
    if (RAND_bytes(bytes, static_cast<int>(sizeof(bytes))) != 1)
    {
        return std::string();
    }
    return ToHex(bytes, sizeof(bytes));
}

bool IsMacAddressSalt(const std::string& salt)
{
    // Together with the digit check this matches what ToHex writes for 32 bytes; upper-case digits
    // are refused.
    if (salt.size() != s_MacSaltBytes * 2)
    {
        return false;
    }
    for (const char character : salt)
    {
        if (!((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f')))
        {
            return false;
        }
    }
    return true;
}

std::string HashMacAddress(const std::string& macAddress, const std::string& salt)
{
    if (macAddress.empty() || macAddress == "00:00:00:00:00:00" || !IsMacAddressSalt(salt))
    {
        return std::string();
    }
    // The salt goes in as its hex text, not as raw bytes: 64 digits, a colon and a 17-character
    // address make 82 bytes. The address is hashed as spelled, so a change of letter case gives
    // another digest.
    const std::string salted = salt + ":" + macAddress;
    // Sized for the largest digest OpenSSL offers. SHA-256 sets length to 32, so the result has 64
    // hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    SetUpSharedLibrariesOnce();
    if (EVP_Digest(salted.data(), salted.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    {
        // Looks the same to the caller as a refused address or salt.
        return std::string();
    }
    return ToHex(digest, length);
}
} // namespace Telemetry
} // namespace HubraLite
