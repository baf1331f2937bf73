/*
 * Decodes a pong in wire order (id byte, ping time, answer) and gives up at the first part that
 * fails.
 */
#include "HubraLite/InterHubra/Connectors/DiscoveryPong.h"

#include "HubraLite/Transport/BitStream.h"
#include "HubraLite/Transport/TransportTypes.h"

namespace HubraLite
{
namespace InterHubra
{
bool ReadDiscoveryPong(const uint8_t* data, size_t size, DiscoveryPong& pong)
{
    // Reset first, so a failed read leaves time 0 and a null answer, not an earlier packet's
    // values.
    pong = DiscoveryPong();
    if (data == nullptr || size == 0 || data[0] != Transport::PacketId::UnconnectedPong)
    {
        return false;
    }
    Transport::BitStream stream(data, size);
    uint32_t pingTime = 0;
    if (!stream.IgnoreBytes(1) || !stream.Read(pingTime))
    {
        return false;
    }
    std::unique_ptr<Brotocol::MatchmakingInfo> answer = Brotocol::MatchmakingInfo::Read(stream);
    if (!answer)
    {
        return false;
    }
    // Filled only after every part was read.
    pong.pingTime = pingTime;
    pong.answer = std::move(answer);
    return true;
}
} // namespace InterHubra
} // namespace HubraLite
