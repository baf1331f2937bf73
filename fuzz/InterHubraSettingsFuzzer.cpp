// Fuzzes the reading of the host-to-host component's settings file, which the
// application (or anyone who can write the settings directory) writes.
//
// Whatever the text, every setting read must be one the component can use: a
// port from 1 to 65535, a bind address that is empty or IPv4, a discovery
// address that is IPv4, a password of 1 to 255 bytes, requests' time limits
// from 1 to 86400 seconds. Anything else (a
// crash, an exception, an unusable value) is a finding.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "SDKBase/Log.h"

namespace
{
namespace IH = HubraLite::InterHubra;

void Quiet(int, const char*, uint32_t) {}

bool IsIPv4(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool s_Quiet = (KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&Quiet)), true);
    (void)s_Quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const IH::InterHubraSettings settings = IH::InterHubraSettings::FromText(text, IH::InterHubraSettings());
    const auto& transport = settings.peerOptions.transport;
    if (transport.port == 0 || transport.discoveryPort == 0 ||
        !(transport.bindAddress.empty() || IsIPv4(transport.bindAddress)) || !IsIPv4(transport.discoveryTarget) ||
        transport.password.empty() || transport.password.size() > 255)
    {
        std::abort();
    }
    const auto& peer = settings.peerOptions;
    for (const double limit :
         {peer.pairingTimeLimitSeconds, peer.calibrationTimeLimitSeconds, peer.firmwareUpdateTimeLimitSeconds})
    {
        if (!(limit >= 1.0 && limit <= 86400.0))
        {
            std::abort();
        }
    }
    return 0;
}
