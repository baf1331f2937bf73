/*
 * Decodes fixed-size frames from the older dongle and its gloves and turns them into callbacks.
 * `parseLegacyFrame` copies the input into a local frame and routes it by its first byte to the
 * dongle or glove handler; glove answers are split further by their second byte. The context is
 * told of certain events even when no callback sink is set, whereas the sink is tested before each
 * use. `LegacyFrameState` must outlive single calls, because band scans and flex calibration
 * arrive spread over several frames.
 */
#include "Embedded/protocol/LegacyFrames.h"

#include <cstring>
#include <vector>

#include "Embedded/base/ICallbacks.h"

namespace
{
// Dongle frame types.
constexpr uint8_t s_DongleInfo = 0x10;
constexpr uint8_t s_DongleBuild = 0x12;
constexpr uint8_t s_BandScanPart = 0x20;
constexpr uint8_t s_Advertisement = 0x40;

// Answer sub-types of glove frames.
constexpr uint8_t s_AnswerGloveInfo = 0;
constexpr uint8_t s_AnswerImuCalibration = 3;
constexpr uint8_t s_AnswerFlexChunk = 4;
constexpr uint8_t s_AnswerText = 13;
constexpr uint8_t s_AnswerBuild = 20;

// Flex calibration arrives as chunks 10 to 13 with five values each, which makes the twenty values
// reported at the end.
constexpr uint8_t s_FirstFlexChunk = 10;
constexpr uint8_t s_LastFlexChunk = 13;
// The two band scan parts store 60 bytes, but only the first 45 are reported: all 30 of the first
// part and 15 of the second.
constexpr size_t s_BandScanReported = 45;

// Low byte first: bytes 0x34, 0x12 give 0x1234. The caller must keep `at + 1` inside the frame,
// and the wider readers below need their whole width inside it in the same way.
uint16_t u16At(const LegacyFrame& f, size_t at)
{
    return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}
int16_t s16At(const LegacyFrame& f, size_t at)
{
    return static_cast<int16_t>(u16At(f, at));
}
uint32_t u32At(const LegacyFrame& f, size_t at)
{
    // Each byte is widened before shifting, because a promoted byte of 128 or more shifted left by
    // 24 would not fit a signed int.
    return static_cast<uint32_t>(f[at]) | (static_cast<uint32_t>(f[at + 1]) << 8) |
           (static_cast<uint32_t>(f[at + 2]) << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}
int64_t i64At(const LegacyFrame& f, size_t at)
{
    uint64_t value = 0;
    // Runs from the highest byte, i = 7, down to 0, so the first byte in the frame ends up lowest.
    // Testing before the decrement lets the unsigned index stop after 0.
    for (size_t i = 8; i-- > 0;)
        value = (value << 8) | f[at + i];
    return static_cast<int64_t>(value);
}

void handleDongleFrame(ILegacyFrameContext& context, LegacyFrameState& state, const LegacyFrame& frame)
{
    ICallbacks* sink = context.legacyCallbacks();
    IDevice* device = context.legacyDevice();
    // The top bit is masked off, so 0x90 is handled like 0x10.
    switch (frame[0] & 0x7F)
    {
    case s_DongleInfo: {
        const uint16_t firmware = u16At(frame, 11);
        const uint8_t channel = static_cast<uint8_t>(frame[13] >> 1);
        // The context call stands first so that it runs even without a sink; its result then
        // decides whether the callbacks are made.
        if (context.legacyDongleInfo(firmware, channel) && sink)
        {
            sink->onDeviceInfo(device, u32At(frame, 5), 1, 0xFFFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, firmware, -1, nullptr);
            sink->onDongleChannel(device, channel);
        }
        break;
    }
    case s_DongleBuild: {
        // Bytes 9 to 31: at most 23 characters, ended by a zero byte.
        char text[LEGACY_FRAME_SIZE - 9 + 1] = {};
        std::memcpy(text, &frame[9], LEGACY_FRAME_SIZE - 9);
        const int64_t buildTime = i64At(frame, 1);
        context.legacyDongleBuild(buildTime, text);
        if (sink)
            sink->onDeviceBuild(device, 1, buildTime, reinterpret_cast<uint8_t*>(text));
        break;
    }
    // Part 0 is only stored. Any other part number fills the second half and triggers the report,
    // which uses whatever first half `state` holds at that point.
    case s_BandScanPart:
        if (frame[1] == 0)
            std::memcpy(&state.bandScan[0], &frame[2], 30);
        else
        {
            std::memcpy(&state.bandScan[30], &frame[2], 30);
            if (sink)
                sink->onDongleBandScanResult(device, BAND_SCAN_LEGACY,
                    std::vector<uint8_t>(state.bandScan.begin(), state.bandScan.begin() + s_BandScanReported));
        }
        break;
    case s_Advertisement:
        // Byte 17 is reduced to a class: values up to 10 are reported as 1, larger ones as 2.
        if (sink)
            sink->onAdvertisement(device, context.legacySerial(), u32At(frame, 1), u32At(frame, 5), u16At(frame, 11),
                frame[9], frame[17] <= 10 ? 1 : 2, frame[22] == 0, frame[22] == 0, false);
        break;
    default:
        break;
    }
}

// Takes the frame by non-const reference because the text answers write a terminating zero into
// it.
void handleAnswer(ILegacyFrameContext& context, LegacyFrameState& state, LegacyFrame& frame, uint8_t hand)
{
    ICallbacks* sink = context.legacyCallbacks();
    IDevice* device = context.legacyDevice();
    const uint8_t gloveBoard = hand == HAND_LEFT ? 4 : 5;
    switch (frame[1])
    {
    case s_AnswerGloveInfo:
        // Byte 10 is reported with 2 added, so 2 becomes 4, the number used for the left glove
        // elsewhere here. Byte 17 becomes the high byte of a 16-bit value: 3 gives 768.
        if (sink)
            sink->onDeviceInfo(device, u32At(frame, 2), static_cast<uint8_t>(frame[10] + 2), frame[18], frame[23],
                0xFFFF, 132, static_cast<uint16_t>(frame[17] * 256), u16At(frame, 12), 0, nullptr);
        break;
    case s_AnswerImuCalibration:
        if (sink)
        {
            // Sensor 0 uses bytes 3 to 5 and sensor 1 bytes 6 to 8; in both, the first two bytes
            // are passed in swapped order.
            sink->onGloveQuatCalibration(device, hand, 0, frame[4], frame[3], frame[5], 0);
            sink->onGloveQuatCalibration(device, hand, 1, frame[7], frame[6], frame[8], 0);
        }
        break;
    case s_AnswerFlexChunk: {
        const uint8_t index = frame[2];
        // The index comes from the frame and selects where to store, so anything outside 10 to 13
        // must be dropped before the array is touched.
        if (index < s_FirstFlexChunk || index > s_LastFlexChunk)
            break;
        auto& values = state.flexCalibration[hand == HAND_LEFT ? 0 : 1];
        // Chunk 11, for example, fills values 5 to 9 from frame bytes 3 to 22.
        for (size_t k = 0; k < 5; ++k)
            values[(index - s_FirstFlexChunk) * 5 + k] = u32At(frame, 3 + 4 * k);
        // Every chunk but the last asks for its successor, so the transfer is driven from here,
        // with or without a sink. Chunk 13 ends it and reports all twenty values for that hand.
        if (index < s_LastFlexChunk)
        {
            context.legacyRequestFlexChunk(hand, static_cast<uint16_t>(index + 1));
            break;
        }
        if (sink)
            sink->onGloveFlexCalibrationData(device, hand, values[0], values[1], values[2], values[3], values[4],
                values[5], values[6], values[7], values[8], values[9], values[10], values[11], values[12], values[13],
                values[14], values[15], values[16], values[17], values[18], values[19]);
        break;
    }
    case s_AnswerText:
        // Ends the text at byte 30, so at most 28 characters from byte 2 are passed on. The build
        // answer below does the same for its text at byte 10, leaving at most 20.
        frame[30] = 0;
        context.legacyGloveText(reinterpret_cast<const char*>(&frame[2]));
        break;
    case s_AnswerBuild:
        frame[30] = 0;
        if (sink)
            sink->onDeviceBuild(device, gloveBoard, i64At(frame, 2), &frame[10]);
        break;
    default:
        break;
    }
}

void handleGloveFrame(ILegacyFrameContext& context, LegacyFrameState& state, LegacyFrame& frame)
{
    const uint8_t p = frame[0];
    // Bit 0 of the first byte selects the hand, set meaning right. Bit 7 is passed to the context
    // as a separate flag.
    const uint8_t hand = (p & 0x01) ? HAND_RIGHT : HAND_LEFT;
    context.legacyGloveFrame(hand, (p & 0x80) != 0);
    ICallbacks* sink = context.legacyCallbacks();
    IDevice* device = context.legacyDevice();
    // The raw frame is delivered before decoding, so the sink sees it before an answer handler
    // writes its terminator. The size is always the full frame size, even if the input was
    // shorter.
    if (sink)
        sink->onDataReceived(device, static_cast<Hand>(hand), LEGACY_FRAME_SIZE, frame.data());

    switch (p & LEGACY_GLOVE_KIND_MASK)
    {
    case LEGACY_GLOVE_FLEX_IMU:
        if (sink)
        {
            // Bytes 1 to 16 hold two sets of four signed 16-bit values, one per sensor; the packed
            // flex values occupy the remaining bytes, 17 to 31.
            const std::array<uint16_t, 10> flex = legacyFlexValues(frame);
            sink->onGloveFlexData(device, hand, 0xFFFFFFFF, flex[0], flex[1], flex[2], flex[3], flex[4], flex[5],
                flex[6], flex[7], flex[8], flex[9]);
            sink->onGloveQuatData(device, hand, 0xFFFFFFFF, 0, s16At(frame, 1), s16At(frame, 3), s16At(frame, 5),
                s16At(frame, 7));
            sink->onGloveQuatData(device, hand, 0xFFFFFFFF, 1, s16At(frame, 9), s16At(frame, 11), s16At(frame, 13),
                s16At(frame, 15));
        }
        break;
    case LEGACY_GLOVE_BATTERY:
        if (sink)
        {
            sink->onGloveBatteryVoltage(device, hand, 0xFFFFFFFF, u16At(frame, 2));
            // Signal strengths arrive as magnitudes and are negated: a byte of 60 is reported as
            // -60.
            sink->onGloveRssi(device, hand == HAND_LEFT ? 4 : 5, static_cast<int8_t>(-static_cast<int8_t>(frame[1])),
                static_cast<int8_t>(-static_cast<int8_t>(frame[31])));
        }
        break;
    case LEGACY_GLOVE_ANSWER:
        handleAnswer(context, state, frame, hand);
        break;
    default:
        break;
    }
}
} // namespace

std::array<uint16_t, 10> legacyFlexValues(const LegacyFrame& frame)
{
    // Value i: byte 26 - i shifted left by four, with the high nibble (even
    // i) or the low nibble (odd i) of byte 31 - i / 2.
    std::array<uint16_t, 10> values{};
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Two neighbouring values share one nibble byte. For i = 3 that is byte 30, and the upper
        // bits come from byte 23: 0xAB with a low nibble of 0xC gives 0xABC. Results lie between 0
        // and 4095.
        const uint8_t shared = frame[31 - i / 2];
        const uint8_t nibble = (i % 2 == 0) ? static_cast<uint8_t>(shared >> 4) : static_cast<uint8_t>(shared & 0x0F);
        values[i] = static_cast<uint16_t>((frame[26 - i] << 4) | nibble);
    }
    return values;
}

void parseLegacyFrame(ILegacyFrameContext& context, LegacyFrameState& state, const uint8_t* data, size_t length)
{
    // The zeroed copy lets the handlers read at fixed offsets whatever the input length: short
    // input is padded with zeros and long input is cut. Null or empty input becomes an all-zero
    // frame, which takes the glove path as the left hand.
    LegacyFrame frame{};
    if (data && length)
        std::memcpy(frame.data(), data, length < LEGACY_FRAME_SIZE ? length : LEGACY_FRAME_SIZE);
    // Every dongle type has one of bits 4 to 6 set, as in 0x12, 0x20 and 0x40. Frames with all
    // three clear are glove frames.
    if (frame[0] & 0x70)
        handleDongleFrame(context, state, frame);
    else
        handleGloveFrame(context, state, frame);
}
