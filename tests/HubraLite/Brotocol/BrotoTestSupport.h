/*
 * Shorthand shared by the Brotocol tests: a byte vector type, a few fixed versions and a stream
 * built over given bytes.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/Transport/BitStream.h"

namespace BrotoTest
{
using Bytes = std::vector<uint8_t>;
using HubraLite::Brotocol::BrotocolVersion;
using HubraLite::Transport::BitStream;

inline const BrotocolVersion v2_4{2, 4, 0, 0};
inline const BrotocolVersion v2_5{2, 5, 0, 0};
// Sorts just below 3.1.0, the lowest version that the negotiation tests expect to be accepted.
inline const BrotocolVersion v3_0_9_9{3, 0, 9, 9};
inline const BrotocolVersion v3_1_0{3, 1, 0, 0};
inline const BrotocolVersion v3_1_1{3, 1, 1, 0};
inline const BrotocolVersion v2_3_9{2, 3, 9, 9};

inline BitStream Over(const Bytes& bytes)
{
    return BitStream(bytes);
}
} // namespace BrotoTest
