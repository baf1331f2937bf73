#include "HubraLite/InterHubra/InterHubraSettings.h"

#include <arpa/inet.h>

#include <exception>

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
    InterHubraPeerOptions& peer = settings.peerOptions;
    SettingsFiles::UnreadSettingsValues unread;
    const SettingsFiles::SettingsKeyReader keys(root, std::string(), unread);
    // Each value a key cannot take keeps its default, which the warning
    // names.
    using SettingsFiles::DefaultText;
    using SettingsFiles::DefaultUsed;
    keys.Read(s_KeyNetDevicePort, "a port from 1 to 65535", DefaultUsed(std::to_string(transport.port)),
              [&](const Json::Value& value) { return TakePort(value, transport.port); });
    keys.Read(s_KeyBindAddress, "an IPv4 address or empty", DefaultUsed(DefaultText(transport.bindAddress)),
              [&](const Json::Value& value) { return TakeAddress(value, true, transport.bindAddress); });
    // The password's value never reaches a log line, its default's neither.
    keys.Read(s_KeyPassword, "a text of 1 to 255 bytes", DefaultUsed("password"), [&](const Json::Value& value) {
        if (!value.isString() || value.asString().empty() ||
            value.asString().size() > Transport::Framing::kMaxPasswordLength)
        {
            return false;
        }
        transport.password = value.asString();
        return true;
    });
    keys.Read(s_KeyDiscoveryAddress, "an IPv4 address", DefaultUsed(DefaultText(transport.discoveryTarget)),
              [&](const Json::Value& value) { return TakeAddress(value, false, transport.discoveryTarget); });
    keys.Read(s_KeyDiscoveryPort, "a port from 1 to 65535", DefaultUsed(std::to_string(transport.discoveryPort)),
              [&](const Json::Value& value) { return TakePort(value, transport.discoveryPort); });
    keys.Read(s_KeyAutoFind, "true or false", DefaultUsed(DefaultText(settings.autoFindNetDevices)),
              [&](const Json::Value& value) { return TakeFlag(value, settings.autoFindNetDevices); });
    keys.Read(s_KeyAutoConnect, "true or false", DefaultUsed(DefaultText(settings.autoConnectNetDevices)),
              [&](const Json::Value& value) { return TakeFlag(value, settings.autoConnectNetDevices); });
    keys.Read(s_KeyResponseTimeout, "a number of seconds from 0.1 to 3600",
              DefaultUsed(DefaultText(peer.responseTimeoutSeconds)), [&](const Json::Value& value) {
                  if (!value.isNumeric() || !(value.asDouble() >= s_MinResponseTimeout) ||
                      !(value.asDouble() <= s_MaxResponseTimeout))
                  {
                      return false;
                  }
                  peer.responseTimeoutSeconds = value.asDouble();
                  return true;
              });
    keys.Read(s_KeyMaxCallsPerSecond, "a whole number from 1 to 1000000",
              DefaultUsed(std::to_string(peer.maxCallsPerSecondPerClient)), [&](const Json::Value& value) {
                  if (!value.isIntegral() || !value.isUInt() || value.asUInt() < 1 ||
                      value.asUInt() > s_MaxCallsPerSecondLimit)
                  {
                      return false;
                  }
                  peer.maxCallsPerSecondPerClient = value.asUInt();
                  return true;
              });
    keys.Read(s_KeyNetDeviceRecordingLimit, "a whole number of MiB from 1 to 1048576",
              DefaultUsed(std::to_string(peer.netDeviceRecordingLimitBytes / RecordingBudget::s_BytesPerMiB)),
              [&](const Json::Value& value) { return TakeMiB(value, peer.netDeviceRecordingLimitBytes); });
    keys.Read(s_KeyClientRecordingLimit, "a whole number of MiB from 1 to 1048576",
              DefaultUsed(std::to_string(peer.clientRecordingLimitBytes / RecordingBudget::s_BytesPerMiB)),
              [&](const Json::Value& value) { return TakeMiB(value, peer.clientRecordingLimitBytes); });
    SettingsFiles::WarnUnreadSettingsValues(s_Tag, source, unread);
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
