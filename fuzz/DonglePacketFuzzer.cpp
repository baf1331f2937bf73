// Fuzzes the sub-packet walk and the dongle and glove packet parsers: bytes
// in, callback events out. The first input byte picks the endpoint (dongle or
// glove, left or right hand), the second the board type the dongle has
// stored; the rest is one received buffer. Every pointer an event hands on is
// read as far as its receiver may read it, so a read past the buffer shows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/protocol/PacketContext.h"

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

void checkBuildText(const uint8_t* text)
{
    // A build text is at most 35 characters and always ends in a zero.
    if (text == nullptr || std::strlen(reinterpret_cast<const char*>(text)) > 35)
        std::abort();
}

// Threads: the fuzzer's thread only.
class ReadingSink : public ICallbacks
{
public:
    void onGloveBrennSensorMatrix(IDevice*, uint8_t, uint8_t, float, uint8_t, uint8_t* bytes) override { touch(bytes, 9); }
    void onGloveBrennSinewave(IDevice*, uint8_t, uint8_t, uint8_t, uint16_t* values) override
    {
        g_sum = g_sum + values[0];
    }
    void onBrennFingerscale(IDevice*, uint8_t, uint16_t, uint8_t* bytes) override { touch(bytes, 5); }
    void onDongleBandScanResult(IDevice*, BandScanType, std::vector<uint8_t> result) override
    {
        if (result.size() != 45)
            std::abort();
        touch(result.data(), result.size());
    }
    void onDeviceInfo(IDevice*, uint32_t, uint8_t, uint16_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, int64_t,
        uint8_t* text) override
    {
        checkBuildText(text);
    }
    void onRecordFrame(IDevice*, uint8_t hand, int64_t, const uint16_t (&values)[35]) override
    {
        g_sum = g_sum + hand + values[34];
    }
};

// Threads: the fuzzer's thread only.
class FuzzContext : public IPacketContext
{
public:
    ReadingSink sink;
    uint8_t boardType = 0;

    IDevice* packetDevice() override { return nullptr; }
    ICallbacks* packetCallbacks() override { return &sink; }
    uint32_t packetSerial() override { return 0x12345678; }
    void dongleInfoReceived(const uint8_t* record, size_t size) override
    {
        if (size != 71)
            std::abort();
        touch(record, size);
    }
    void gloveInfoReceived(uint8_t, const uint8_t* record, size_t size) override
    {
        if (size != 71)
            std::abort();
        touch(record, size);
    }
    uint8_t storedBoardType() override { return boardType; }
    void packetLog(const char* prefix, const char* line) override
    {
        g_sum = g_sum + static_cast<uint32_t>(std::strlen(prefix) + std::strlen(line));
    }
    void acknowledgementReceived(AckSlot slot, int requestType, int32_t status) override
    {
        if (status < -128 || status > 127 || requestType < -1 || requestType > 255)
            std::abort();
        g_sum = g_sum + static_cast<uint32_t>(slot);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    FuzzContext context;
    const uint8_t mode = data[0];
    context.boardType = data[1];
    // The buffer in a heap block of exactly its size.
    const size_t length = size - 2;
    std::vector<uint8_t> buffer(data + 2, data + size);
    const uint8_t* bytes = buffer.data();
    if ((mode & 1) == 0)
        parseDonglePackets(context, bytes, length);
    else
        parseGlovePackets(context, (mode & 2) ? HAND_RIGHT : HAND_LEFT, (mode & 2) ? 0x83 : 0x82, bytes, length);
    return 0;
}
