/*
 * Turns the host-to-host component's JSON settings into a settings value that starts as a copy of
 * the caller's defaults and changes only where a key supplies a usable value.
 * LoadFromDefaultDirectory chooses the path and calls Load, which reads the file and hands its
 * root to FromJSON; FromText reaches the same FromJSON from a string. A file or text that cannot
 * be parsed yields the defaults rather than an error for the caller. Loading touches no service:
 * the two automatic flags reach one only through ApplyFlags.
 */
#include "HubraLite/InterHubra/InterHubraSettings.h"

#include <arpa/inet.h>

#include <exception>
#include <utility>

#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/Definitions/Settings/JsonSettingsFile.h"
#include "HubraLite/Definitions/Settings/SettingsValues.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "HubraLite/Transport/Framing.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace InterHubra
{
namespace
{
namespace Log = KalvoSDK::Log;
namespace SettingsFiles = Definitions::Settings;

constexpr const char* s_Tag = "Load";

// Every key takes values of its own kind only; null is no value, and a
// missing member keeps its default.
constexpr SettingsFiles::SettingsReadRules s_Rules{SettingsFiles::SettingsValues::Own,
                                                   SettingsFiles::SettingsMissing::Kept,
                                                   SettingsFiles::SettingsNull::NotRead};

bool IsIPv4Address(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Only the bind address uses this looser check, since an empty text is a real choice there; a
// discovery ping needs a concrete target.
bool IsIPv4AddressOrEmpty(const std::string& text)
{
    return text.empty() || IsIPv4Address(text);
}

// The length counts bytes, not characters: 128 two-byte UTF-8 characters make 256 bytes and exceed
// the 255 named in s_PasswordRule. That text has to change together with the transport's constant.
bool IsPassword(const std::string& text)
{
    return !text.empty() && text.size() <= Transport::Framing::kMaxPasswordLength;
}

constexpr SettingsFiles::SettingsTextRule s_BindAddressRule{"an IPv4 address or empty", &IsIPv4AddressOrEmpty};
constexpr SettingsFiles::SettingsTextRule s_DiscoveryAddressRule{"an IPv4 address", &IsIPv4Address};
// The password's value never reaches a log line, its default's neither.
constexpr SettingsFiles::SettingsTextRule s_PasswordRule{"a text of 1 to 255 bytes", &IsPassword, "password"};

constexpr const char* s_PortExpected = "a port from 1 to 65535";

// A limit in bytes, written in whole MiB.
void ReadMiB(const SettingsFiles::SettingsKeyReader& keys, const char* member, size_t& bytes)
{
    // The division rounds down, so the result goes back into bytes only after a successful read. A
    // default of 1.5 MiB gives 1 here; writing it back for a missing key would shrink the limit to
    // 1 MiB.
    size_t mib = bytes / RecordingBudget::s_BytesPerMiB;
    if (keys.ReadWholeNumber(member, "a whole number of MiB from 1 to 1048576", 1,
                             InterHubraSettings::s_MaxRecordingLimitMiB, mib,
                             s_Rules) == SettingsFiles::SettingsKeyRead::Read)
    {
        // The largest accepted value, 1048576 MiB, makes 2^40 bytes, which takes a 64-bit size_t.
        bytes = mib * RecordingBudget::s_BytesPerMiB;
    }
}
} // namespace

InterHubraSettings InterHubraSettings::Load(const std::string& path, const InterHubraSettings& defaults,
                                            const SettingsFiles::SettingsFileReader& reader)
{
    if (path.empty())
    {
        Log::Warn(s_Tag, "No settings directory: the host-to-host component starts with its default settings");
        return defaults;
    }
    // A std::exception from reading the file or from FromJSON ends in one error line and the
    // defaults. FromJSON fills its own copy, so a throw halfway leaves nothing half applied.
    try
    {
        Json::Value root;
        if (SettingsFiles::ReadJsonSettingsFile(path, reader, root, s_Tag) !=
            SettingsFiles::JsonSettingsFileResult::Read)
        {
            return defaults;
        }
        return FromJSON(root, defaults, path);
    }
    catch (const std::exception& exception)
    {
        Log::Error(s_Tag, "Could not load settings from {}: {}; started with default settings", path,
                   exception.what());
    }
    return defaults;
}

// Each key writes to its own field, so a bad value costs only that key. Unusable values are
// gathered in unread along the way and reported together at the end.
InterHubraSettings InterHubraSettings::FromJSON(const Json::Value& root, const InterHubraSettings& defaults,
                                                const std::string& source)
{
    InterHubraSettings settings = defaults;
    // An array, a number or a null root sets nothing and is not logged here.
    if (!root.isObject())
    {
        return settings;
    }
    // Both references point into the copy that is returned, so reading a key through them fills
    // settings itself.
    Transport::TransportOptions& transport = settings.peerOptions.transport;
    InterHubraPeerOptions& peer = settings.peerOptions;
    SettingsFiles::UnreadSettingsValues unread;
    const SettingsFiles::SettingsKeyReader keys(root, std::string(), unread);
    // Each value a key cannot take keeps its default, which the warning
    // names.
    keys.ReadWholeNumber(s_KeyNetDevicePort, s_PortExpected, 1, 65535, transport.port, s_Rules);
    keys.ReadText(s_KeyBindAddress, transport.bindAddress, s_Rules, &s_BindAddressRule);
    keys.ReadText(s_KeyPassword, transport.password, s_Rules, &s_PasswordRule);
    keys.ReadText(s_KeyDiscoveryAddress, transport.discoveryTarget, s_Rules, &s_DiscoveryAddressRule);
    keys.ReadWholeNumber(s_KeyDiscoveryPort, s_PortExpected, 1, 65535, transport.discoveryPort, s_Rules);
    keys.ReadFlag(s_KeyAutoFind, settings.autoFindNetDevices, s_Rules);
    keys.ReadFlag(s_KeyAutoConnect, settings.autoConnectNetDevices, s_Rules);
    keys.ReadNumber(s_KeyResponseTimeout, "a number of seconds from 0.1 to 3600",
                    {s_MinResponseTimeout, s_MaxResponseTimeout}, peer.responseTimeoutSeconds, s_Rules);
    // Each pair ties a request kind to the field holding its limit, and the kind also supplies the
    // key. A further kind with a configurable limit needs a pair here, or its key in the file is
    // not read.
    for (const auto& limit : {std::make_pair(RequestKind::Pairing, &peer.pairingTimeLimitSeconds),
                              std::make_pair(RequestKind::Calibration, &peer.calibrationTimeLimitSeconds),
                              std::make_pair(RequestKind::FirmwareUpdate, &peer.firmwareUpdateTimeLimitSeconds)})
    {
        keys.ReadNumber(InterHubraPeerOptions::RequestTimeLimitSetting(limit.first),
                        "a number of seconds from 1 to 86400", {s_MinRequestTimeLimit, s_MaxRequestTimeLimit},
                        *limit.second, s_Rules);
    }
    keys.ReadWholeNumber(s_KeyMaxCallsPerSecond, "a whole number from 1 to 1000000", 1, s_MaxCallsPerSecondLimit,
                         peer.maxCallsPerSecondPerClient, s_Rules);
    ReadMiB(keys, s_KeyNetDeviceRecordingLimit, peer.netDeviceRecordingLimitBytes);
    ReadMiB(keys, s_KeyClientRecordingLimit, peer.clientRecordingLimitBytes);
    // Has to follow the last read: a value that a later key could not take would be missing from
    // the warnings.
    SettingsFiles::WarnUnreadSettingsValues(s_Tag, source, unread);
    return settings;
}

InterHubraSettings InterHubraSettings::FromText(const std::string& text, const InterHubraSettings& defaults)
{
    Json::Value root;
    // JsonCpp reports most syntax errors by returning false but throws for some input, such as
    // nesting beyond its stack limit, so both ways out lead to the defaults.
    try
    {
        Json::Reader reader;
        // The false keeps the parser from collecting comments, which nothing here reads.
        if (!reader.parse(text, root, false))
        {
            return defaults;
        }
    }
    catch (const Json::Exception&)
    {
        return defaults;
    }
    return FromJSON(root, defaults, "the text");
}

InterHubraSettings InterHubraSettings::LoadFromDefaultDirectory(const InterHubraPeerOptions& peerDefaults)
{
    InterHubraSettings defaults;
    defaults.peerOptions = peerDefaults;
    return Load(SettingsFiles::SettingsLocation::Default().GetFilePath(s_FileName), defaults);
}

// Both flags are written whatever their value, so a false one also switches off what the service
// had on. The peer options are not handed over here.
void InterHubraSettings::ApplyFlags(InterHubraService& service) const
{
    service.SetAutoFindNetDevices(autoFindNetDevices);
    service.SetAutoConnectNetDevices(autoConnectNetDevices);
}
} // namespace InterHubra
} // namespace HubraLite
