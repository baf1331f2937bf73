// The dongle protocol as bytes, between base/ below and the dongles of
// LibraryCode/ above: the sub-packet layout (this file), the parsers of the
// dongle and glove packets (DonglePackets.cpp, GlovePackets.cpp) and what they
// need of the receiving dongle (PacketContext), the request encoders
// (DongleRequests, GloveRequests, RequestWriter), the older revision's frames
// (LegacyFrames), the parsers' log lines (PacketLog) and packed quaternions
// (quat).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Layout of the sub-packets that a dongle of the current revision sends on
// its IN endpoints: a length byte (counting itself), a type byte and the
// payload, little-endian, one after the other with no gap. Offsets below count
// from the sub-packet's length byte.
namespace KalvoPacket
{

// Smallest sub-packet that has a type byte.
constexpr size_t kHeaderSize = 2;

// The info record of dongle packet 4 and glove packet 16: bytes 2 to 72.
constexpr size_t kInfoRecordOffset = 2;
constexpr size_t kInfoRecordSize = 71;
// Its build text: bytes 38 to 72, ended early by a zero byte.
constexpr size_t kBuildTextOffset = 38;
constexpr size_t kBuildTextSize = 35;

// A band-scan result: 45 bytes from offset 2.
constexpr size_t kBandScanResultSize = 45;

// The flex record of glove packets 4, 10 and 11 (20 bytes).
constexpr size_t kFlexRecordSize = 20;
struct reve_flex_t
{
    uint8_t bytes[kFlexRecordSize];
};

// Dongle packet types.
enum DongleType : uint8_t
{
    DONGLE_INFO = 4,
    DONGLE_CONNECT = 16,
    DONGLE_ADVERTISEMENT = 17,
    DONGLE_IGNORE = 19,
    DONGLE_PAIR = 20,
    DONGLE_DISCONNECT = 21,
    DONGLE_RECONNECT = 22,
    DONGLE_BOARD_TYPE = 24,
    DONGLE_POWERON_MINUTES = 25,
    DONGLE_BAND_SCAN_TYPE_2 = 34,
    DONGLE_BAND_SCAN_TYPE_1 = 35,
    DONGLE_CHANNEL = 36,
    DONGLE_RSSI = 50,
    DONGLE_ACK = 80,
    DONGLE_DEBUG_INFO = 81,
    DONGLE_RELAYED_ACK = 82,
    DONGLE_SANITY_CHECK = 242,
};

// Glove packet types.
enum GloveType : uint8_t
{
    GLOVE_QUAT = 0,
    GLOVE_ACCEL = 1,
    GLOVE_FLEX = 4,
    GLOVE_IMU_CALIBRATION_STATE = 6,
    GLOVE_BATTERY = 7,
    GLOVE_FLEX_WITH_EXTRAS = 8,
    GLOVE_SIX_QUATS_AND_FLEX = 10,
    GLOVE_PACKED_QUATS_AND_FLEX = 11,
    GLOVE_INFO = 16,
    GLOVE_LRA_SEQUENCES = 28,
    GLOVE_LRA_SETTINGS_FLAGS = 29,
    GLOVE_BOARD_TYPE = 33,
    GLOVE_IMPACT = 34,
    GLOVE_IMPACT_SETTINGS = 35,
    GLOVE_POWERON_MINUTES = 37,
    GLOVE_HAPTIC_CAPABILITIES = 38,
    GLOVE_FINGERSCALE = 64,
    GLOVE_RECORD_FRAME = 179,
    GLOVE_SENSOR_MATRIX = 209,
    GLOVE_SINEWAVE = 210,
    GLOVE_BRENN_SANITY = 212,
    GLOVE_EXTENDED_ANSWER = 240,
    GLOVE_TX_STATISTICS = 241,
    GLOVE_SANITY = 242,
    GLOVE_SENSOR_TIMEOUT = 243,
    GLOVE_SENSOR_STALLED = 244,
    GLOVE_DEBUG_INFO = 253,
    GLOVE_PING = 254,
    GLOVE_ACK = 255,
};

// Sub-types of glove packet 240 with their own meaning; any other carries
// flex calibration data.
enum ExtendedAnswer : uint8_t
{
    EXTENDED_IMUS_STATUS = 0x34,
    EXTENDED_IMUS_STATUS_EX = 0x35,
    EXTENDED_IMUS_CALIBRATION_INFO = 0x38,
};

// Glove acknowledgement status meaning "still busy": the wait goes on.
constexpr uint8_t kAckPending = 0xF4;

// Relayed acknowledgement roles naming a hand's slot.
constexpr uint8_t kRoleHapticLeft = 6;
constexpr uint8_t kRoleHapticRight = 7;

// Little-endian field readers; the caller has checked the sub-packet's length.
inline uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t readS16(const uint8_t* p)
{
    return static_cast<int16_t>(readU16(p));
}
inline uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t readS32(const uint8_t* p)
{
    return static_cast<int32_t>(readU32(p));
}
inline int64_t readI64(const uint8_t* p)
{
    return static_cast<int64_t>(static_cast<uint64_t>(readU32(p)) | (static_cast<uint64_t>(readU32(p + 4)) << 32));
}
inline float readF32(const uint8_t* p)
{
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Smallest length of a sub-packet of a known type: every field its handling
// reads lies inside it. 0 for a type the handler does not know.
size_t dongleMinimumLength(uint8_t type);
size_t gloveMinimumLength(uint8_t type);

// Calls handle(subPacket, L) for each sub-packet of [data, data + length), in
// order. The walk ends at the end of the buffer or at the first length byte
// that is 0 or reaches past the end; nothing outside the buffer is read.
template <typename Handler>
void walkSubPackets(const uint8_t* data, size_t length, Handler&& handle)
{
    if (data == nullptr)
        return;
    size_t position = 0;
    while (position < length)
    {
        const size_t subLength = data[position];
        if (subLength == 0 || subLength > length - position)
            return;
        handle(data + position, subLength);
        position += subLength;
    }
}

} // namespace KalvoPacket
