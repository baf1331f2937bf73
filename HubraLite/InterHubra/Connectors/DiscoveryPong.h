#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "HubraLite/Brotocol/BrotocolNegotiation.h"

namespace HubraLite
{
namespace InterHubra
{
// A net device's answer to a discovery ping as the transport hands it over:
// the packet id (unconnected pong), the 32-bit time the ping was sent
// (big-endian) and the net device's discovery answer.
//
// Plain value: no shared state, no lock.
struct DiscoveryPong
{
    uint32_t pingTime = 0;
    std::unique_ptr<Brotocol::MatchmakingInfo> answer;
};

// Reads a received pong packet; false when it is not a pong, is cut short or
// carries no readable discovery answer. Never reads past the end.
bool ReadDiscoveryPong(const uint8_t* data, size_t size, DiscoveryPong& pong);
} // namespace InterHubra
} // namespace HubraLite
