#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace HubraLite
{
namespace Transport
{
// A stream of bits for the wire: writes append at the end, reads take bits at a
// read cursor. Bits fill each byte from its most significant bit down; numbers
// go big-endian at whatever bit position the stream is at; a boolean is one
// bit; floats go as their IEEE-754 bit patterns. A text is its byte length (16
// bits), zero bits up to the next byte boundary, then its bytes without a
// terminator.
//
// Every read is checked: when fewer bits remain than the read needs, it
// returns false and neither the cursor nor the output moves. The written bytes
// always hold the written bits rounded up to whole bytes, the unused low bits
// of the last byte zero.
//
// Plain value: no lock; one thread uses a stream at a time. Copies carry the
// bits and the read cursor.
class BitStream
{
public:
    // Longest text the 16-bit length can describe; longer texts are cut to it.
    static constexpr size_t s_MaxTextLength = 0xFFFF;

    BitStream() = default;
    // A copy of received bytes, every bit readable, cursor at the start.
    BitStream(const uint8_t* data, size_t size);
    explicit BitStream(const std::vector<uint8_t>& bytes);
    BitStream(const BitStream&) = default;
    BitStream(BitStream&&) noexcept = default;
    BitStream& operator=(const BitStream&) = default;
    BitStream& operator=(BitStream&&) noexcept = default;
    ~BitStream() = default;

    // Writing.
    void Write1();
    void Write0();
    void Write(bool value) { value ? Write1() : Write0(); }
    void Write(uint8_t value);
    void Write(int8_t value) { Write(static_cast<uint8_t>(value)); }
    void Write(uint16_t value);
    void Write(int16_t value) { Write(static_cast<uint16_t>(value)); }
    void Write(uint32_t value);
    void Write(int32_t value) { Write(static_cast<uint32_t>(value)); }
    void Write(uint64_t value);
    void Write(int64_t value) { Write(static_cast<uint64_t>(value)); }
    void Write(float value);
    void Write(double value);
    // The text form; a text longer than s_MaxTextLength is cut to that length.
    void Write(std::string_view text);
    void Write(const std::string& text) { Write(std::string_view(text)); }
    void Write(const char* text) { Write(std::string_view(text != nullptr ? text : "")); }
    // No other pointer converts silently to a boolean.
    template <typename T>
    void Write(T*) = delete;

    // The low bitCount bits of value (at most 64), most significant first.
    void WriteBits(uint64_t value, unsigned bitCount);
    // size bytes as they are, at the current bit position.
    void WriteBytes(const void* data, size_t size);
    // size bytes from the last to the first, at the current bit position.
    void WriteReversed(const void* data, size_t size);
    // Zero bits up to the next byte boundary (none when already on one).
    void AlignWriteToByteBoundary();

    // Reading: false, with nothing moved, when too few bits remain.
    bool ReadBit(bool& value);
    bool Read(bool& value) { return ReadBit(value); }
    bool Read(uint8_t& value);
    bool Read(int8_t& value);
    bool Read(uint16_t& value);
    bool Read(int16_t& value);
    bool Read(uint32_t& value);
    bool Read(int32_t& value);
    bool Read(uint64_t& value);
    bool Read(int64_t& value);
    bool Read(float& value);
    bool Read(double& value);
    // The text form: appends the bytes read, up to the first zero byte among
    // them, to text. False when the length or its bytes are not all there.
    bool Read(std::string& text);

    // bitCount bits (at most 64) into the low bits of value.
    bool ReadBits(uint64_t& value, unsigned bitCount);
    bool ReadBytes(void* destination, size_t size);
    // size bytes, stored from the last to the first.
    bool ReadReversed(void* destination, size_t size);
    // Moves the cursor to the next byte boundary; false when that lies past the
    // written bits.
    bool AlignReadToByteBoundary();
    bool IgnoreBits(size_t bitCount);
    bool IgnoreBytes(size_t byteCount) { return IgnoreBits(byteCount * 8); }

    // The written bytes: the bit count rounded up to whole bytes.
    const uint8_t* GetData() const { return m_Bytes.data(); }
    const std::vector<uint8_t>& GetBytes() const { return m_Bytes; }
    size_t GetNumberOfBytesUsed() const { return m_Bytes.size(); }
    size_t GetNumberOfBitsUsed() const { return m_BitCount; }
    size_t GetReadOffset() const { return m_ReadPosition; }
    // Sets the cursor (in bits); false, with nothing moved, past the written bits.
    bool SetReadOffset(size_t bitOffset);
    size_t GetNumberOfUnreadBits() const { return m_BitCount - m_ReadPosition; }
    // Drops every bit and moves the cursor to the start; keeps the memory.
    void Reset();
    void Reserve(size_t byteCount) { m_Bytes.reserve(byteCount); }

private:
    void WriteByte(uint8_t byte);
    // The byte at the cursor; the caller checked that 8 bits remain.
    uint8_t PeekByte(size_t bitPosition) const;
    template <typename Unsigned>
    void WriteBigEndian(Unsigned value);
    template <typename Unsigned>
    bool ReadBigEndian(Unsigned& value);

    std::vector<uint8_t> m_Bytes;
    size_t m_BitCount = 0;
    size_t m_ReadPosition = 0;
};
} // namespace Transport
} // namespace HubraLite
