#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "HubraLite/Definitions/Settings/SettingsFileReader.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"

namespace HubraLite
{
namespace InterHubra
{
class InterHubraService;

// The network settings of the host-to-host component, read from
// "KalvoHubra.InterHubra.json" in the settings directory (one JSON object;
// the application writes it, the library only reads it):
//   "netDevicePort"          port a net device listens on (1-65535)
//   "bindAddress"            IPv4 address a net device binds ("" = every one)
//   "password"               connection password (1-255 bytes)
//   "discoveryAddress"       IPv4 address discovery pings go to
//   "discoveryPort"          port discovery pings go to (1-65535)
//   "autoFindNetDevices"     search for net devices every 5 s (true/false)
//   "autoConnectNetDevices"  connect to every net device found (true/false)
//   "responseTimeoutSeconds" seconds a remote call waits for its answer once
//                            the net device acknowledged it (0.1-3600)
//   "pairingRequestTimeLimitSeconds", "calibrationRequestTimeLimitSeconds",
//   "firmwareUpdateRequestTimeLimitSeconds"  the most a pairing or
//                            unpairing, a calibration request, a firmware
//                            update may take in all, however often the net
//                            device acknowledges it again (1-86400; 300, 900
//                            and 3600 by default)
//   "maxCallsPerSecondPerClient"  remote calls a net device takes from one
//                            client per second (1-1000000); the calls beyond
//                            are refused
//   "netDeviceRecordingLimitMiB"  memory a net device's recording may take,
//                            in MiB (1-1048576)
//   "clientRecordingLimitMiB"     memory a client's recording of one net
//                            device may take, in MiB (1-1048576)
// A missing file or key keeps the default; a value out of range or of the
// wrong kind keeps its default with one warning naming the file, the key and
// the default, as every settings file says it (SettingsValues; a password is
// never logged, nor its default); a file that is no JSON object is said in
// one error line and left as it is: the library never writes this file, so
// there is nothing to keep it from (JsonSettingsFile).
//
// Plain value: no shared state, no lock.
struct InterHubraSettings
{
    static constexpr const char* s_FileName = "KalvoHubra.InterHubra.json";

    static constexpr const char* s_KeyNetDevicePort = "netDevicePort";
    static constexpr const char* s_KeyBindAddress = "bindAddress";
    static constexpr const char* s_KeyPassword = "password";
    static constexpr const char* s_KeyDiscoveryAddress = "discoveryAddress";
    static constexpr const char* s_KeyDiscoveryPort = "discoveryPort";
    static constexpr const char* s_KeyAutoFind = "autoFindNetDevices";
    static constexpr const char* s_KeyAutoConnect = "autoConnectNetDevices";
    static constexpr const char* s_KeyResponseTimeout = "responseTimeoutSeconds";
    static constexpr double s_MinResponseTimeout = 0.1;
    static constexpr double s_MaxResponseTimeout = 3600.0;
    // The keys of the requests' time limits are the peer options' own
    // (InterHubraPeerOptions::RequestTimeLimitSetting).
    static constexpr double s_MinRequestTimeLimit = 1.0;
    static constexpr double s_MaxRequestTimeLimit = 86400.0;
    static constexpr const char* s_KeyMaxCallsPerSecond = "maxCallsPerSecondPerClient";
    static constexpr uint32_t s_MaxCallsPerSecondLimit = 1000000;
    static constexpr const char* s_KeyNetDeviceRecordingLimit = "netDeviceRecordingLimitMiB";
    static constexpr const char* s_KeyClientRecordingLimit = "clientRecordingLimitMiB";
    static constexpr uint32_t s_MaxRecordingLimitMiB = 1048576;

    // Port, bind address, password, discovery target and port of the peers.
    InterHubraPeerOptions peerOptions;
    bool autoFindNetDevices = false;
    bool autoConnectNetDevices = false;

    // The settings of the file at the path, each key missing from it (or
    // unusable) keeping its value in `defaults`.
    static InterHubraSettings Load(const std::string& path, const InterHubraSettings& defaults,
                                   const Definitions::Settings::SettingsFileReader& reader =
                                       Definitions::Settings::SettingsFileReader());
    // The same for s_FileName in the default settings directory, beside the
    // other components' files; the defaults are these peer options with both
    // flags off.
    static InterHubraSettings LoadFromDefaultDirectory(const InterHubraPeerOptions& peerDefaults);

    // The settings of a file's JSON object (`source` names the file in the
    // warnings); what it does not set keeps its value in `defaults`.
    static InterHubraSettings FromJSON(const Json::Value& root, const InterHubraSettings& defaults,
                                       const std::string& source);
    // The settings of a JSON text (the fuzz target's road): the defaults when
    // it is no JSON object.
    static InterHubraSettings FromText(const std::string& text, const InterHubraSettings& defaults);

    // Gives the service the automatic search and connection flags.
    void ApplyFlags(InterHubraService& service) const;
};
} // namespace InterHubra
} // namespace HubraLite
