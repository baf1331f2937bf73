#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace HubraLite
{
namespace Definitions
{
// Text forms of ids and serial numbers, and new random ids.
//
// Thread safety: everything is reentrant except the process-wide random source
// of GenerateRandomID, which is created once (thread-safe first call) and whose
// draws are serialised by a lock of its own (in Utils.cpp).
class Utils
{
public:
    Utils() = delete;

    static constexpr std::string_view s_HexStringPrefix = "0x";

    // Upper-case hexadecimal without leading zeros, behind "0x" when withPrefix
    // is true: 0xABC, 0x0.
    static std::string IDToHexString(uint32_t id, bool withPrefix = true);
    static std::string SerialNumberToHexString(uint64_t serialNumber, bool withPrefix = true);

    // The id written in hexadecimal in the text, read like a stream extraction:
    // an optional "0x"/"0X" at the start, leading white space skipped, digits up
    // to the first non-hexadecimal character. No digit gives 0; a value above
    // 32 bits gives 0xFFFFFFFF.
    static uint32_t HexStringToID(std::string_view text);

    // A new id of eight hexadecimal digits, each from 1 to F (so no nibble is 0).
    // Ids already in use are not checked.
    static uint32_t GenerateRandomID();

    // The id spelled by eight draws of the distribution, the first draw being
    // the most significant digit. GenerateRandomID draws through it under its
    // lock; callers give their own engine and distribution.
    static uint32_t DrawRandomID(std::mt19937& random, std::uniform_int_distribution<uint32_t>& distribution);
};
} // namespace Definitions
} // namespace HubraLite
