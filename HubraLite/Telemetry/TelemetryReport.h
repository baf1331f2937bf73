#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Version.h"

namespace HubraLite
{
namespace Telemetry
{
// The usage record the telemetry service keeps and reports, and its JSON
// form. Plain data without locks: the record belongs to the telemetry thread.

// One histogram bin: the share of the session time during which exactly
// deviceCount devices were connected.
struct DongleUsage
{
    int32_t deviceCount = 0;
    float usage = 0.0f;
};
struct GloveUsage
{
    int32_t deviceCount = 0;
    float usage = 0.0f;
};

// A dongle seen during the session, as first seen.
struct DonglesUsed
{
    uint32_t deviceID = 0;
    Definitions::DeviceFamilyType deviceType = Definitions::DeviceFamilyType::Unknown;
    Definitions::Version firmwareVersion;
    bool haptic = false;
};

// A glove seen during the session, as first seen, with the share of the
// session time it was connected.
struct GlovesUsed
{
    uint32_t deviceID = 0;
    Definitions::DeviceFamilyType deviceType = Definitions::DeviceFamilyType::Unknown;
    Definitions::Version firmwareVersion;
    Definitions::Version boardRevision;
    bool haptic = false;
    float usage = 0.0f;
};

struct SessionUsage
{
    std::string sessionType;
    float usage = 0.0f;
};

// Facts about the host, gathered once. macAddress holds a salted SHA-256
// digest of the interface address (hex; see HashMacAddress), never the
// address itself.
struct HardwareStatistics
{
    std::string hubraVersion;
    std::string cpuInfo;
    std::string language;
    std::string macAddress;
    bool kalvoEmployee = false;
    std::string operatingSystem;
    int32_t ramGB = 0;
};

struct SessionStruct
{
    // Assigned by the telemetry endpoint's first answer that carries one.
    std::string id;
    std::vector<DongleUsage> dongleUsage;
    std::vector<DonglesUsed> donglesUsed;
    std::vector<GloveUsage> gloveUsage;
    std::vector<GlovesUsed> glovesUsed;
    float handUsage = 0.0f;
    HardwareStatistics hardwareStatistics;
    // Seconds counted so far, 20 per counted interval.
    float sessionTime = 0.0f;
    std::vector<SessionUsage> sessionUsage;
};

// Text forms: "0x" and upper-case hex without leading zeros; the family name
// ("Unknown" for a value without one); major.minor.patch.
std::string KalvoIDToString(const uint32_t& id);
std::string DeviceTypeToString(const Definitions::DeviceFamilyType& type);
std::string VersionToString(const Definitions::Version& version);

// One member each; an empty list gives an empty array.
Json::Value DongleUsageToJson(const std::vector<DongleUsage>& usage);
Json::Value GloveUsageToJson(const std::vector<GloveUsage>& usage);
Json::Value SessionUsageToJson(const std::vector<SessionUsage>& usage);
Json::Value DonglesUsedToJson(const std::vector<DonglesUsed>& dongles);
Json::Value GlovesUsedToJson(const std::vector<GlovesUsed>& gloves);
Json::Value HardwareStatisticsToJson(const HardwareStatistics& statistics);

// The report: "id" only when the record has one; the four device lists only
// when not empty; "handUsage", "hardwareStatistics", "sessionTime" and
// "sessionUsage" always.
Json::Value SessionStructToJson(const SessionStruct& session);

// The session id an answer carries: the answer must be a JSON object whose
// member "id" is a string, or a number (its JSON text), of 1 to 128 printable
// ASCII characters. Empty for anything else (not JSON, another root, a
// missing, null, boolean, array or object id, an id too long or holding
// control or non-ASCII characters). `parsed` tells whether the text was JSON
// at all.
std::string ReadSessionID(const std::string& answer, bool& parsed);

// A new salt for HashMacAddress: 32 random bytes (from the system's
// cryptographic generator) as 64 lower-case hex digits; empty when no random
// bytes could be had.
std::string MakeMacAddressSalt();
// Whether the text is a salt as MakeMacAddressSalt makes them.
bool IsMacAddressSalt(const std::string& salt);

// The hex SHA-256 digest of the salt followed by the address. Empty for an
// empty or all-zero address (no interface reported one), and for a salt that
// IsMacAddressSalt refuses: without a secret salt the digest of a MAC
// address can be reversed by trying the few addresses of a vendor.
std::string HashMacAddress(const std::string& macAddress, const std::string& salt);
} // namespace Telemetry
} // namespace HubraLite
