/*
 * Lets a test feed bytes to the packet parsers and compare the outcome as plain text. A test
 * builds sub-packets with the byte helpers, copies them into a heap block of exact size and hands
 * that to a parser together with a fake context. The context supplies the device, serial, board
 * type and sink; callbacks on the sink become lines in its event list, while info records,
 * acknowledgements and log lines go to separate lists in the context. Order is therefore kept
 * within a list but not between lists. The context does not own the sink, so the test must set it
 * first and keep it alive while parsing.
 */
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/protocol/PacketContext.h"

namespace KalvoPacketTest
{

// Formats one recorded event.
inline std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// The printf attribute sits on a separate declaration because GCC does not accept it in this place
// on a definition. It makes the compiler check the arguments against the pattern, so a wrong
// specifier in an event line shows up at build time.
inline std::string format(const char* pattern, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, pattern);
    // The write is bounded by the array and ends with a terminator, so a text over 1023 characters
    // is cut rather than overrun.
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    // The string copies the characters out before the local array goes away.
    return text;
}

// A sink that writes each event it gets as one line of text, so a test can
// compare the whole sequence. Pointer arguments are read (the number of bytes
// their receiver reads) so that ASan sees any read past a packet.
// Threads: the test thread only.
class RecordingSink : public ICallbacks
{
public:
    // Lines in the order the callbacks came. Nothing here clears the list, so a sink reused for a
    // second parse still holds the lines of the first.
    std::vector<std::string> events;
    // Device of the latest event, null before the first one. The event text leaves the device out,
    // so a test that cares about it has to check this field.
    IDevice* lastDevice = nullptr;

    void onAdvertisement(IDevice* device, uint32_t serial, uint32_t a, uint32_t b, uint16_t c, uint8_t hand, Edition edition,
        bool f31, bool f1, bool f2) override
    {
        // The three flags are printed as one run of digits: true, false, true ends the line with
        // "101".
        add(device, format("advertisement %08X %08X %08X %04X %u %d %d%d%d", serial, a, b, c, hand, edition, f31, f1, f2));
    }
    void onGloveBrennSensorMatrix(IDevice* device, uint8_t hand, uint8_t a, float value, uint8_t b, uint8_t* bytes) override
    {
        // Nine bytes are read through the pointer, so the caller must supply at least that many.
        // %g drops trailing zeros: 0.5 is written as "0.5" and 2.0 as "2".
        add(device, format("matrix %u %u %g %u %s", hand, a, static_cast<double>(value), b, hex(bytes, 9).c_str()));
    }
    void onGloveBrennSinewave(IDevice* device, uint8_t hand, uint8_t a, uint8_t b, uint16_t* values) override
    {
        // Only the first element is read, so the line says nothing about values that may follow
        // it.
        add(device, format("sinewave %u %u %u %04X", hand, a, b, values[0]));
    }
    void onBatteryTemperature(IDevice* device, uint8_t hand, uint32_t t, int16_t temperature) override
    {
        // The temperature is signed and printed with %d, so a value below zero keeps its minus
        // sign.
        add(device, format("temperature %u %u %d", hand, t, temperature));
    }
    void onDongleBoardType(IDevice* device, uint32_t boardType) override
    {
        // Padded to eight hex digits: a board type of 0x21 is written as "00000021".
        add(device, format("dongleBoardType %08X", boardType));
    }
    void onGloveBoardType(IDevice* device, uint8_t hand, uint32_t boardType) override
    {
        add(device, format("gloveBoardType %u %08X", hand, boardType));
    }
    void onDonglePoweronMinutes(IDevice* device, uint32_t minutes) override
    {
        add(device, format("donglePoweron %u", minutes));
    }
    void onGlovePoweronMinutes(IDevice* device, uint8_t hand, uint32_t minutes) override
    {
        add(device, format("glovePoweron %u %u", hand, minutes));
    }
    void onGloveHapticCapabilities(IDevice* device, uint8_t hand, uint8_t bits) override
    {
        add(device, format("haptic %u %02X", hand, bits));
    }
    void onGloveQuatData(IDevice* device, uint8_t hand, uint32_t t, uint8_t index, int16_t a, int16_t b, int16_t c,
        int16_t d) override
    {
        add(device, format("quat %u %u %u %d %d %d %d", hand, t, index, a, b, c, d));
    }
    void onGloveQuatCalibration(IDevice* device, uint8_t hand, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override
    {
        add(device, format("quatCalibration %u %d %d %d %d %d", hand, a, b, c, d, e));
    }
    void onGloveFlexData(IDevice* device, uint8_t hand, uint32_t t, uint16_t f0, uint16_t f1, uint16_t f2, uint16_t f3,
        uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9) override
    {
        // %03X sets a least width, not a limit: 0x5 becomes "005", while 0x1234 would still show
        // all four digits.
        add(device, format("flex %u %u %03X %03X %03X %03X %03X %03X %03X %03X %03X %03X", hand, t, f0, f1, f2, f3, f4, f5,
                        f6, f7, f8, f9));
    }
    void onGloveFlexData(IDevice* device, uint8_t hand, uint32_t t, uint16_t f0, uint16_t f1, uint16_t f2, uint16_t f3,
        uint16_t f4, uint16_t f5, uint16_t f6, uint16_t f7, uint16_t f8, uint16_t f9, uint8_t e0, uint8_t e1, uint8_t e2,
        uint8_t e3, uint8_t e4, uint8_t e5, uint8_t e6, uint8_t e7, uint8_t e8, uint8_t e9) override
    {
        // This overload has its own event name, so a test can tell which of the two flex callbacks
        // was raised. The slash separates the ten flex values from the ten extra ones.
        add(device, format("flexExtras %u %u %03X %03X %03X %03X %03X %03X %03X %03X %03X %03X / %u %u %u %u %u %u %u %u %u %u",
                        hand, t, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, e0, e1, e2, e3, e4, e5, e6, e7, e8, e9));
    }
    void onGloveFlexCalibrationData(IDevice* device, uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3,
        uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11,
        uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18,
        uint32_t v19) override
    {
        // The twenty values are printed in argument order and in decimal, so two swapped fields
        // change the line.
        add(device, format("flexCalibration %u %u %u %u %u %u %u %u %u %u %u %u %u %u %u %u %u %u %u %u %u", hand, v0, v1, v2,
                        v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18, v19));
    }
    void onDebugInfo(IDevice* device, uint8_t hand, uint32_t info) override
    {
        add(device, format("debugInfo %u %08X", hand, info));
    }
    void onGloveBatteryVoltage(IDevice* device, uint8_t hand, uint32_t t, uint16_t voltage) override
    {
        add(device, format("voltage %u %u %u", hand, t, voltage));
    }
    void onGloveImpactDetection(IDevice* device, uint8_t hand, uint32_t t, uint8_t impact) override
    {
        add(device, format("impact %u %u %u", hand, t, impact));
    }
    void onGloveAccelData(IDevice* device, uint8_t hand, uint32_t t, int16_t a, int16_t b, int16_t c) override
    {
        add(device, format("accel %u %u %d %d %d", hand, t, a, b, c));
    }
    void onGloveImpactDetectionSettings(IDevice* device, uint8_t hand, uint32_t settings) override
    {
        add(device, format("impactSettings %u %08X", hand, settings));
    }
    void onDongleBandScanResult(IDevice* device, BandScanType type, std::vector<uint8_t> result) override
    {
        // The byte count comes before the hex. An empty result gives a count of 0 and no hex
        // digits, but the space after the count stays, so an expected string must end with it.
        add(device, format("bandScan %u %zu %s", type, result.size(), hex(result.data(), result.size()).c_str()));
    }
    void onGloveImusStatusChange(IDevice* device, uint8_t hand, bool a, bool b) override
    {
        add(device, format("imusStatus %u %d %d", hand, a, b));
    }
    void onGloveImusStatusChangeEx(IDevice* device, uint8_t hand, bool a, uint8_t b) override
    {
        // The last argument is a number here, not a flag as in the callback without Ex; the
        // separate event name keeps the two apart.
        add(device, format("imusStatusEx %u %d %u", hand, a, b));
    }
    void onImusCalibrationInfo(IDevice* device, uint8_t hand, bool a) override
    {
        add(device, format("imusCalibrationInfo %u %d", hand, a));
    }
    void onDeviceInfo(IDevice* device, uint32_t id, uint8_t boardType, uint16_t revision, uint8_t charging,
        uint16_t bootloader, uint16_t a, uint16_t b, uint16_t firmware, int64_t buildTime, uint8_t* text) override
    {
        // The text is read up to its zero byte, so it must be terminated; a missing terminator
        // would make this read run on. The build time is cast because int64_t is plain long on
        // some platforms, while %lld needs long long.
        add(device, format("info %08X %02X %u %u %u %u %u %u %lld '%s'", id, boardType, revision, charging, bootloader, a, b,
                        firmware, static_cast<long long>(buildTime), reinterpret_cast<const char*>(text)));
    }
    void onDongleRssi(IDevice* device, uint32_t serial, int8_t a, int8_t b) override
    {
        // Both readings are signed bytes, so 0xD8 is written as -40, not 216.
        add(device, format("dongleRssi %08X %d %d", serial, a, b));
    }
    void onDongleDebugInfo(IDevice* device, uint32_t serial, uint32_t info) override
    {
        add(device, format("dongleDebugInfo %08X %08X", serial, info));
    }
    void onLraSequencesAvailable(IDevice* device, uint8_t hand, uint32_t n) override
    {
        add(device, format("lraSequences %u %u", hand, n));
    }
    // The parameter is a reference to an array of exactly 35 elements, so the size is part of the
    // type and the loop below needs no count.
    void onRecordFrame(IDevice* device, uint8_t hand, int64_t time, const uint16_t (&values)[35]) override
    {
        // Built in pieces: the start of the line first, then a space and a decimal number for each
        // value, so the whole line is not bound by the buffer in format.
        std::string text = format("recordFrame %u %lld", hand, static_cast<long long>(time));
        for (uint16_t value : values)
            text += format(" %u", value);
        add(device, text);
    }
    void onConnect(IDevice* device, uint32_t serial, uint32_t a, uint32_t b) override
    {
        add(device, format("connect %08X %08X %08X", serial, a, b));
    }
    void onReconnect(IDevice* device, uint32_t serial, uint32_t a, uint32_t b) override
    {
        add(device, format("reconnect %08X %08X %08X", serial, a, b));
    }
    void onDisconnect(IDevice* device, uint32_t serial, uint32_t a, uint32_t b) override
    {
        add(device, format("disconnect %08X %08X %08X", serial, a, b));
    }
    void onIgnore(IDevice* device, uint32_t serial, uint32_t a, uint32_t b) override
    {
        add(device, format("ignore %08X %08X %08X", serial, a, b));
    }
    void onDongleSanityCheck(IDevice* device, uint32_t serial, bool passed) override
    {
        add(device, format("dongleSanity %08X %d", serial, passed));
    }
    void onBrennSanityCheck(IDevice* device, uint32_t serial, uint8_t hand, bool passed) override
    {
        add(device, format("brennSanity %08X %u %d", serial, hand, passed));
    }
    void onGloveSanityCheck(IDevice* device, uint32_t serial, uint8_t hand, bool passed) override
    {
        add(device, format("gloveSanity %08X %u %d", serial, hand, passed));
    }
    void onLraSettingsFlagData(IDevice* device, uint32_t serial, uint8_t hand, int32_t flags) override
    {
        add(device, format("lraFlags %08X %u %d", serial, hand, flags));
    }
    void onDongleSanityCheckEx(IDevice* device, uint32_t serial, uint32_t value) override
    {
        // Carries a 32-bit value in hex where the callback without Ex carries a pass flag, and
        // uses another event name so that the two cannot be confused.
        add(device, format("dongleSanityEx %08X %08X", serial, value));
    }
    void onBrennSanityCheckEx(IDevice* device, uint32_t serial, uint8_t hand, uint32_t value) override
    {
        add(device, format("brennSanityEx %08X %u %08X", serial, hand, value));
    }
    void onBrennFingerscale(IDevice* device, uint8_t hand, uint16_t base, uint8_t* bytes) override
    {
        // Five bytes are read through the pointer; the base is printed in decimal before them.
        add(device, format("fingerscale %u %u %s", hand, base, hex(bytes, 5).c_str()));
    }
    void onGloveSanityCheckEx(IDevice* device, uint32_t serial, uint8_t hand, uint32_t value) override
    {
        add(device, format("gloveSanityEx %08X %u %08X", serial, hand, value));
    }
    void onGloveTxStats(IDevice* device, uint32_t serial, uint8_t hand, uint32_t a, uint32_t b, uint32_t c,
        uint32_t d) override
    {
        add(device, format("txStats %08X %u %u %u %u %u", serial, hand, a, b, c, d));
    }
    void onGloveTxSettings(IDevice* device, uint32_t serial, uint8_t hand, bool on) override
    {
        add(device, format("txSettings %08X %u %d", serial, hand, on));
    }
    // The endpoint is in hex, so a ping on endpoint 0x82 is recorded as "ping 82".
    void onPing(IDevice* device, uint8_t endpoint) override { add(device, format("ping %02X", endpoint)); }
    void onPair(IDevice* device, uint32_t value) override { add(device, format("pair %08X", value)); }
    void onDongleChannel(IDevice* device, uint8_t channel) override { add(device, format("channel %u", channel)); }
    void onGloveSensorTimeout(IDevice* device, uint8_t hand, uint8_t sensor) override
    {
        add(device, format("sensorTimeout %u %u", hand, sensor));
    }
    void onGloveSensorStalled(IDevice* device, uint8_t hand, uint8_t sensor) override
    {
        add(device, format("sensorStalled %u %u", hand, sensor));
    }
    void onGloveErrorResponse(IDevice* device, uint8_t hand, uint8_t type, int8_t status) override
    {
        // The type is in hex and the status is signed decimal, so type 0x0A with status -1 ends
        // the line with "0A -1".
        add(device, format("errorResponse %u %02X %d", hand, type, status));
    }

    // Two upper-case digits per byte without separators: bytes 0x0A and 0xFF give "0AFF". A size
    // of 0 gives an empty string and leaves the pointer unread. It is public and static because
    // the fake context uses it too, without a sink.
    static std::string hex(const uint8_t* bytes, size_t size)
    {
        std::string text;
        for (size_t k = 0; k < size; ++k)
            text += format("%02X", bytes[k]);
        return text;
    }

private:
    // The common end of the callbacks above: remembers the device and appends the finished line.
    // The text is taken by value, so it can be moved into the list.
    void add(IDevice* device, std::string text)
    {
        lastDevice = device;
        events.push_back(std::move(text));
    }
};

// The dongle as the parsers see it: records what the parsers hand it.
// Threads: the test thread only.
class FakePacketContext : public IPacketContext
{
public:
    // A made-up address that is not null and points to no object. It may be stored and compared,
    // as the sink does, but must not be dereferenced.
    IDevice* device = reinterpret_cast<IDevice*>(0x1000);
    // Not owned. It stays null until the test sets it, which has to happen before parsing.
    ICallbacks* sink = nullptr;
    uint32_t serial = 0x00C0FFEE;
    // What storedBoardType answers. A received info record does not change it, so a test sets it
    // directly.
    uint8_t boardType = 0;
    // Dongle and glove records share this list; the first word of an entry tells them apart.
    std::vector<std::string> infoRecords;
    std::vector<std::string> acks;
    std::vector<std::string> logLines;

    IDevice* packetDevice() override { return device; }
    ICallbacks* packetCallbacks() override { return sink; }
    uint32_t packetSerial() override { return serial; }
    void dongleInfoReceived(const uint8_t* record, size_t size) override
    {
        infoRecords.push_back("dongle " + RecordingSink::hex(record, size));
    }
    void gloveInfoReceived(uint8_t hand, const uint8_t* record, size_t size) override
    {
        // Only the short prefix goes through format. The hex is joined afterwards, so a long
        // record is not cut.
        infoRecords.push_back(format("glove %u ", hand) + RecordingSink::hex(record, size));
    }
    uint8_t storedBoardType() override { return boardType; }
    // The two parts are joined with nothing between them, so an expected line must contain the
    // prefix and also the newline if the parser passes one.
    void packetLog(const char* prefix, const char* line) override { logLines.push_back(std::string(prefix) + line); }
    void acknowledgementReceived(AckSlot slot, int requestType, int32_t status) override
    {
        // Any slot other than Left or Right is written as "dongle". Request type and status follow
        // in decimal, as in "left 5 0".
        const char* name = slot == AckSlot::Left ? "left" : slot == AckSlot::Right ? "right" : "dongle";
        acks.push_back(format("%s %d %d", name, requestType, status));
    }
};

// A received buffer in a heap block of exactly its size, so that ASan reports
// any read past its end. Threads: the test thread only.
class ExactBuffer
{
public:
    explicit ExactBuffer(const std::vector<uint8_t>& bytes) : m_size(bytes.size()), m_bytes(new uint8_t[bytes.size()])
    {
        // An empty vector may return a null data pointer, and memcpy must not be given one even
        // for 0 bytes. The zero-length block itself is still allocated.
        if (m_size != 0)
            std::memcpy(m_bytes.get(), bytes.data(), m_size);
    }
    // The pointer is valid only while this object lives, so the buffer must outlast the parse.
    const uint8_t* data() const { return m_bytes.get(); }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    // Sole owner of the block; this also makes the class non-copyable, so a block is not freed
    // twice.
    std::unique_ptr<uint8_t[]> m_bytes;
};

// A sub-packet: its length byte, its type and the payload.
inline std::vector<uint8_t> subPacket(uint8_t type, std::vector<uint8_t> payload)
{
    // The length counts itself and the type, so a payload of 3 bytes gives 5. One byte holds at
    // most 255, which limits the payload to 253 bytes; with 254 the length would wrap to 0.
    std::vector<uint8_t> packet{static_cast<uint8_t>(payload.size() + 2), type};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// Joins sub-packets in the given order into one received buffer. Empty parts add nothing, and
// lengths are not checked, so broken packets can be joined as well.
inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Little-endian field writers for building payloads.
inline void putU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    // Low byte first: 0x1234 is stored as 34 12. The writers overwrite and do not grow the vector,
    // so it must already reach past offset + 1.
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Byte k takes bits 8k to 8k + 7, so 0x11223344 is stored as 44 33 22 11. Four bytes from the
    // offset on must exist.
    for (size_t k = 0; k < 4; ++k)
        bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}
inline void putU64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value)
{
    // The value is 64 bits wide, so the largest shift, 56, is still in range. Eight bytes from the
    // offset on must exist.
    for (size_t k = 0; k < 8; ++k)
        bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

} // namespace KalvoPacketTest
