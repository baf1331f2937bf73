#pragma once

#include <cstddef>
#include <cstdint>

namespace HubraLite
{
namespace Brotocol
{
// The first byte of a transport packet that carries a time stamp ahead of its
// id: that byte, the 8-byte time, then the id.
inline constexpr uint8_t s_TimestampPrefix = 27;
inline constexpr size_t s_TimestampedIDOffset = 9;
// What a packet too short to hold an id gives.
inline constexpr uint8_t s_NoPacketIdentifier = 255;

// The id of a received packet: its first byte, or the byte after the time
// stamp of a time-stamped packet. 255 for no packet, an empty one, or a
// time-stamped one shorter than 10 bytes; nothing past the end is read.
constexpr uint8_t GetPacketIdentifier(const uint8_t* data, size_t size) noexcept
{
    if (data == nullptr || size == 0)
    {
        return s_NoPacketIdentifier;
    }
    if (data[0] == s_TimestampPrefix)
    {
        return size > s_TimestampedIDOffset ? data[s_TimestampedIDOffset] : s_NoPacketIdentifier;
    }
    return data[0];
}
} // namespace Brotocol
} // namespace HubraLite
