// Fuzzes the older dongle revision's frame parser: bytes in, callback events
// out. The first input byte says whether the dongle counts as announced (bit
// 0) and how long each frame is (bits 1 to 7: 0 gives 32 bytes, any other n
// gives n % 41 bytes, so short, empty and over-long frames all occur); the
// rest is cut into frames of that length, parsed in order with one state, as
// the receive thread does. Every pointer an event hands on is read as far as
// its receiver may read it, so a read past the frame shows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/protocol/LegacyFrames.h"

namespace
{

volatile uint32_t g_sum = 0;

void touch(const uint8_t* bytes, size_t size)
{
    uint32_t sum = 0;
    for (size_t k = 0; k < size; ++k)
        sum += bytes[k];
    g_sum = g_sum + sum;
}

void checkText(const uint8_t* text, size_t longest)
{
    if (text == nullptr || std::strlen(reinterpret_cast<const char*>(text)) > longest)
        std::abort();
}

// Threads: the fuzzer's thread only.
class ReadingSink : public ICallbacks
{
public:
    void onDataReceived(IDevice*, Hand hand, uint64_t length, const uint8_t* data) override
    {
        if (length != LEGACY_FRAME_SIZE || (hand != HAND_LEFT && hand != HAND_RIGHT))
            std::abort();
        touch(data, length);
    }
    void onDongleBandScanResult(IDevice*, BandScanType type, std::vector<uint8_t> result) override
    {
        if (result.size() != 45 || type != BAND_SCAN_LEGACY)
            std::abort();
        touch(result.data(), result.size());
    }
    void onDeviceBuild(IDevice*, board_type_t board, int64_t, uint8_t* text) override
    {
        if (board != 1 && board != 4 && board != 5)
            std::abort();
        checkText(text, 23);
    }
    void onGloveRssi(IDevice*, uint8_t glove, int8_t, int8_t) override
    {
        if (glove != 4 && glove != 5)
            std::abort();
    }
    void onGloveFlexData(IDevice*, uint8_t, uint32_t, uint16_t f0, uint16_t f1, uint16_t f2, uint16_t f3, uint16_t f4,
        uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9) override
    {
        for (uint16_t value : {f0, f1, f2, f3, f4, f5, f6, f7, f8, f9})
            if (value > 0x0FFF)
                std::abort();
    }
};

// Threads: the fuzzer's thread only.
class FuzzContext : public ILegacyFrameContext
{
public:
    ReadingSink sink;
    bool announced = false;

    IDevice* legacyDevice() override { return nullptr; }
    ICallbacks* legacyCallbacks() override { return &sink; }
    uint32_t legacySerial() override { return 0x12345678; }
    bool legacyDongleInfo(uint16_t firmware, uint8_t channel) override
    {
        if (channel > 127)
            std::abort();
        g_sum = g_sum + firmware;
        return announced;
    }
    void legacyDongleBuild(int64_t, const char* text) override
    {
        checkText(reinterpret_cast<const uint8_t*>(text), 23);
    }
    void legacyGloveFrame(uint8_t hand, bool) override
    {
        if (hand != HAND_LEFT && hand != HAND_RIGHT)
            std::abort();
    }
    void legacyRequestFlexChunk(uint8_t hand, uint16_t index) override
    {
        if ((hand != HAND_LEFT && hand != HAND_RIGHT) || index < 11 || index > 13)
            std::abort();
    }
    void legacyGloveText(const char* text) override
    {
        checkText(reinterpret_cast<const uint8_t*>(text), 28);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzContext context;
    LegacyFrameState state;
    context.announced = (data[0] & 1) != 0;
    const size_t chosen = static_cast<size_t>(data[0] >> 1);
    const size_t frameLength = chosen == 0 ? LEGACY_FRAME_SIZE : chosen % 41;
    size_t at = 1;
    do
    {
        const size_t length = size - at < frameLength ? size - at : frameLength;
        // Each frame in a heap block of exactly its size.
        std::vector<uint8_t> frame(data + at, data + at + length);
        parseLegacyFrame(context, state, length ? frame.data() : nullptr, length);
        at += length;
    } while (at < size && frameLength > 0);
    return 0;
}
