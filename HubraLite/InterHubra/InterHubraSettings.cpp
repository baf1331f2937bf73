#include "HubraLite/InterHubra/InterHubraSettings.h"

#include <arpa/inet.h>

#include <exception>
#include <functional>

#include <json/reader.h>
#include <json/value.h>

#include "HubraLite/Definitions/Settings/JsonSettingsFile.h"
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

// One key of the file: when present, `take` reads and checks its value and
// stores it; a value it refuses keeps the default and is reported once with
// what the key expects.
void ReadKey(const Json::Value& root, const char* key, const std::string& source, const char* expected,
             const std::function<bool(const Json::Value&)>& take)
{
    const Json::Value* value = root.find(key, key + std::char_traits<char>::length(key));
    if (value == nullptr)
    {
        return;
    }
    if (!take(*value))
    {
        Log::Warn(s_Tag, "Setting \"{}\" in {} is not {}; its default is kept", key, source, expected);
    }
}

bool TakePort(const Json::Value& value, uint16_t& port)
{
    if (!value.isIntegral() || !value.isUInt() || value.asUInt() < 1 || value.asUInt() > 65535)
    {
        return false;
    }
    port = static_cast<uint16_t>(value.asUInt());
    return true;
}

bool IsIPv4Address(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool TakeAddress(const Json::Value& value, bool emptyAllowed, std::string& address)
{
    if (!value.isString())
    {
        return false;
    }
    std::string text = value.asString();
    if (!(emptyAllowed && text.empty()) && !IsIPv4Address(text))
    {
        return false;
    }
    address = std::move(text);
    return true;
}

bool TakeMiB(const Json::Value& value, size_t& bytes)
{
    if (!value.isIntegral() || !value.isUInt() || value.asUInt() < 1 ||
        value.asUInt() > InterHubraSettings::s_MaxRecordingLimitMiB)
    {
        return false;
    }
    bytes = static_cast<size_t>(value.asUInt()) * RecordingBudget::s_BytesPerMiB;
    return true;
}

bool TakeFlag(const Json::Value& value, bool& flag)
{
    if (!value.isBool())
    {
        return false;
    }
    flag = value.asBool();
    return true;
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

InterHubraSettings InterHubraSettings::FromJSON(const Json::Value& root, const InterHubraSettings& defaults,
                                                const std::string& source)
{
    InterHubraSettings settings = defaults;
    if (!root.isObject())
    {
        return settings;
    }
    Transport::TransportOptions& transport = settings.peerOptions.transport;
    ReadKey(root, s_KeyNetDevicePort, source, "a port from 1 to 65535",
            [&](const Json::Value& value) { return TakePort(value, transport.port); });
    ReadKey(root, s_KeyBindAddress, source, "an IPv4 address or empty", [&](const Json::Value& value) {
        return TakeAddress(value, true, transport.bindAddress);
    });
    // The password's value never reaches a log line.
    ReadKey(root, s_KeyPassword, source, "a text of 1 to 255 bytes", [&](const Json::Value& value) {
        if (!value.isString() || value.asString().empty() ||
            value.asString().size() > Transport::Framing::kMaxPasswordLength)
        {
            return false;
        }
        transport.password = value.asString();
        return true;
    });
    ReadKey(root, s_KeyDiscoveryAddress, source, "an IPv4 address", [&](const Json::Value& value) {
        return TakeAddress(value, false, transport.discoveryTarget);
    });
    ReadKey(root, s_KeyDiscoveryPort, source, "a port from 1 to 65535",
            [&](const Json::Value& value) { return TakePort(value, transport.discoveryPort); });
    ReadKey(root, s_KeyAutoFind, source, "true or false",
            [&](const Json::Value& value) { return TakeFlag(value, settings.autoFindNetDevices); });
    ReadKey(root, s_KeyAutoConnect, source, "true or false",
            [&](const Json::Value& value) { return TakeFlag(value, settings.autoConnectNetDevices); });
    ReadKey(root, s_KeyResponseTimeout, source, "a number of seconds from 0.1 to 3600", [&](const Json::Value& value) {
        if (!value.isNumeric() || !(value.asDouble() >= s_MinResponseTimeout) ||
            !(value.asDouble() <= s_MaxResponseTimeout))
        {
            return false;
        }
        settings.peerOptions.responseTimeoutSeconds = value.asDouble();
        return true;
    });
    ReadKey(root, s_KeyMaxCallsPerSecond, source, "a whole number from 1 to 1000000", [&](const Json::Value& value) {
        if (!value.isIntegral() || !value.isUInt() || value.asUInt() < 1 || value.asUInt() > s_MaxCallsPerSecondLimit)
        {
            return false;
        }
        settings.peerOptions.maxCallsPerSecondPerClient = value.asUInt();
        return true;
    });
    ReadKey(root, s_KeyNetDeviceRecordingLimit, source, "a whole number of MiB from 1 to 1048576",
            [&](const Json::Value& value) { return TakeMiB(value, settings.peerOptions.netDeviceRecordingLimitBytes); });
    ReadKey(root, s_KeyClientRecordingLimit, source, "a whole number of MiB from 1 to 1048576",
            [&](const Json::Value& value) { return TakeMiB(value, settings.peerOptions.clientRecordingLimitBytes); });
    return settings;
}

InterHubraSettings InterHubraSettings::FromText(const std::string& text, const InterHubraSettings& defaults)
{
    Json::Value root;
    try
    {
        Json::Reader reader;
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

void InterHubraSettings::ApplyFlags(InterHubraService& service) const
{
    service.SetAutoFindNetDevices(autoFindNetDevices);
    service.SetAutoConnectNetDevices(autoConnectNetDevices);
}
} // namespace InterHubra
} // namespace HubraLite
