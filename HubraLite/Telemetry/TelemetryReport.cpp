#include "HubraLite/Telemetry/TelemetryReport.h"

#include <cstdio>
#include <memory>

#include <json/reader.h>
#include <openssl/evp.h>

#include "HubraLite/Definitions/DeviceTypeNames.h"

namespace HubraLite
{
namespace Telemetry
{
namespace
{
constexpr size_t s_MaxSessionIDLength = 128;
// Keeps the digest from being looked up in tables of plain address hashes.
constexpr const char* s_MacSalt = "KalvoSDK.Telemetry.HardwareStatistics.v1:";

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
} // namespace

std::string KalvoIDToString(const uint32_t& id)
{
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
    char text[40] = {};
    std::snprintf(text, sizeof(text), "%u.%u.%u", version.GetMajor(), version.GetMinor(), version.GetPatch());
    return text;
}

Json::Value DongleUsageToJson(const std::vector<DongleUsage>& usage)
{
    Json::Value json(Json::arrayValue);
    for (const DongleUsage& bin : usage)
    {
        Json::Value entry(Json::objectValue);
        entry["deviceCount"] = bin.deviceCount;
        entry["usage"] = static_cast<double>(bin.usage);
        json.append(std::move(entry));
    }
    return json;
}

Json::Value GloveUsageToJson(const std::vector<GloveUsage>& usage)
{
    Json::Value json(Json::arrayValue);
    for (const GloveUsage& bin : usage)
    {
        Json::Value entry(Json::objectValue);
        entry["deviceCount"] = bin.deviceCount;
        entry["usage"] = static_cast<double>(bin.usage);
        json.append(std::move(entry));
    }
    return json;
}

Json::Value SessionUsageToJson(const std::vector<SessionUsage>& usage)
{
    Json::Value json(Json::arrayValue);
    for (const SessionUsage& session : usage)
    {
        Json::Value entry(Json::objectValue);
        entry["sessionType"] = session.sessionType;
        entry["usage"] = static_cast<double>(session.usage);
        json.append(std::move(entry));
    }
    return json;
}

Json::Value DonglesUsedToJson(const std::vector<DonglesUsed>& dongles)
{
    Json::Value json(Json::arrayValue);
    for (const DonglesUsed& dongle : dongles)
    {
        Json::Value entry(Json::objectValue);
        entry["deviceID"] = KalvoIDToString(dongle.deviceID);
        entry["deviceType"] = DeviceTypeToString(dongle.deviceType);
        entry["firmwareVersion"] = VersionToString(dongle.firmwareVersion);
        entry["haptic"] = dongle.haptic;
        json.append(std::move(entry));
    }
    return json;
}

Json::Value GlovesUsedToJson(const std::vector<GlovesUsed>& gloves)
{
    Json::Value json(Json::arrayValue);
    for (const GlovesUsed& glove : gloves)
    {
        Json::Value entry(Json::objectValue);
        entry["deviceID"] = KalvoIDToString(glove.deviceID);
        entry["deviceType"] = DeviceTypeToString(glove.deviceType);
        entry["firmwareVersion"] = VersionToString(glove.firmwareVersion);
        entry["boardRevision"] = VersionToString(glove.boardRevision);
        entry["haptic"] = glove.haptic;
        entry["usage"] = static_cast<double>(glove.usage);
        json.append(std::move(entry));
    }
    return json;
}

Json::Value HardwareStatisticsToJson(const HardwareStatistics& statistics)
{
    Json::Value json(Json::objectValue);
    json["hubraVersion"] = statistics.hubraVersion;
    json["cpuInfo"] = statistics.cpuInfo;
    json["language"] = statistics.language;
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
    if (type == Json::stringValue || type == Json::intValue || type == Json::uintValue || type == Json::realValue)
    {
        text = id->asString();
    }
    if (text.size() > s_MaxSessionIDLength || !IsPrintableAscii(text))
    {
        return std::string();
    }
    return text;
}

std::string HashMacAddress(const std::string& macAddress)
{
    if (macAddress.empty() || macAddress == "00:00:00:00:00:00")
    {
        return std::string();
    }
    const std::string salted = std::string(s_MacSalt) + macAddress;
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    if (EVP_Digest(salted.data(), salted.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    {
        return std::string();
    }
    static constexpr char s_Hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int index = 0; index < length; ++index)
    {
        text.push_back(s_Hex[digest[index] >> 4]);
        text.push_back(s_Hex[digest[index] & 0x0F]);
    }
    return text;
}
} // namespace Telemetry
} // namespace HubraLite
