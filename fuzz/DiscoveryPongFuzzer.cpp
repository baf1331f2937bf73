// Fuzzes the reading of a net device's answer to a discovery ping, as a
// connector reads every pong that reaches its socket (from any host).
//
// A pong that reads must carry a host name that writes and reads again the
// same. Anything else (a crash, a read out of bounds, unbounded memory) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "HubraLite/InterHubra/Connectors/DiscoveryPong.h"
#include "HubraLite/Transport/BitStream.h"
#include "SDKBase/Log.h"

namespace
{
namespace IH = HubraLite::InterHubra;

void Quiet(int, const char*, uint32_t) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool s_Quiet = (KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&Quiet)), true);
    (void)s_Quiet;
    IH::DiscoveryPong pong;
    if (!IH::ReadDiscoveryPong(data, size, pong))
    {
        return 0;
    }
    if (!pong.answer)
    {
        std::abort();
    }
    HubraLite::Transport::BitStream again;
    pong.answer->WriteData(again);
    auto reread = HubraLite::Brotocol::MatchmakingInfo::Read(again);
    if (!reread || reread->GetHostName() != pong.answer->GetHostName() ||
        reread->GetMajor() != pong.answer->GetMajor() || reread->GetPatch() != pong.answer->GetPatch())
    {
        std::abort();
    }
    return 0;
}
