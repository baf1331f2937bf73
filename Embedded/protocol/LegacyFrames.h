#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class IDevice;
class ICallbacks;

// Frames of the older dongle revision: 32 bytes in both directions,
// multi-byte fields little-endian.
constexpr size_t LEGACY_FRAME_SIZE = 32;
using LegacyFrame = std::array<uint8_t, LEGACY_FRAME_SIZE>;

// What the frame parser needs of the dongle that received a frame. The dongle
// implements it; the parser calls it on the dongle's receive thread.
class ILegacyFrameContext
{
public:
    virtual ~ILegacyFrameContext() = default;

    // The device argument of every event, and the sink the events go to
    // (null: nothing is raised).
    virtual IDevice* legacyDevice() = 0;
    virtual ICallbacks* legacyCallbacks() = 0;
    virtual uint32_t legacySerial() = 0;

    // A dongle-info answer: the dongle stores the firmware version and the
    // channel, sets its dongle-info flag and wakes the waiter. Returns whether
    // the dongle has been announced (only then are the info events raised).
    virtual bool legacyDongleInfo(uint16_t firmware, uint8_t channel) = 0;
    // A dongle build answer: stored, flag set, waiter woken; the parser raises
    // onDeviceBuild afterwards. `text` ends with a zero byte.
    virtual void legacyDongleBuild(int64_t buildTime, const char* text) = 0;
    // Every glove frame of a hand (2 or 3), before anything else is done with
    // it: an acknowledgement or an ordinary frame.
    virtual void legacyGloveFrame(uint8_t hand, bool acknowledgement) = 0;
    // A flex-calibration chunk below the last has arrived: after a short
    // pause, ask the glove for chunk `index`.
    virtual void legacyRequestFlexChunk(uint8_t hand, uint16_t index) = 0;
    // A text line a glove sent (zero-ended).
    virtual void legacyGloveText(const char* text) = 0;
};

// What the parser keeps between frames: the band-scan result and the flex
// calibration, each arriving in parts. Owned by the receive thread.
struct LegacyFrameState
{
    std::array<uint8_t, 60> bandScan{};
    // Per hand (left, right) twenty values, in four chunks of five.
    std::array<std::array<uint32_t, 20>, 2> flexCalibration{};
};

// The glove kind bits and the kinds of a glove frame.
constexpr uint8_t LEGACY_GLOVE_KIND_MASK = 0x0C;
enum LegacyGloveKind : uint8_t
{
    LEGACY_GLOVE_FLEX_IMU = 0x00,
    LEGACY_GLOVE_BATTERY = 0x04,
    LEGACY_GLOVE_OTHER = 0x08,
    LEGACY_GLOVE_ANSWER = 0x0C,
};

// Ten 12-bit flex values of a flex-and-IMU glove frame.
std::array<uint16_t, 10> legacyFlexValues(const LegacyFrame& frame);

// Handles one received frame: `length` bytes (a shorter frame is padded with
// zero bytes, bytes past the 32nd are ignored). Raises the frame's events on
// the context's sink. Never reads outside [data, data + length).
void parseLegacyFrame(ILegacyFrameContext& context, LegacyFrameState& state, const uint8_t* data, size_t length);
