/*
 * Packs values into a byte vector bit by bit, highest bit first and numbers in big-endian order,
 * and reads them back. Writes append at m_BitCount while reads advance m_ReadPosition, so the two
 * do not disturb each other. Unused bits in the last byte stay zero, which the writers depend on
 * when they OR new bits in. The data carries no type marks, so a reader must repeat the writer's
 * sequence of calls. A read that fails leaves the position where it was.
 */
#include "HubraLite/Transport/BitStream.h"

#include <algorithm>
#include <cstring>

namespace HubraLite
{
namespace Transport
{
BitStream::BitStream(const uint8_t* data, size_t size)
{
    if (data != nullptr && size > 0)
    {
        m_Bytes.assign(data, data + size);
        // All bits of the given bytes count as data, so zero bits that padded the sender's last
        // byte are readable here too.
        m_BitCount = size * 8;
    }
}

BitStream::BitStream(const std::vector<uint8_t>& bytes) : m_Bytes(bytes), m_BitCount(bytes.size() * 8) {}

void BitStream::Write1()
{
    const size_t offset = m_BitCount & 7;
    if (offset == 0)
    {
        m_Bytes.push_back(0);
    }
    // With 10 bits written the offset is 2, and the mask 0x80 >> 2 = 0x20 sets the third bit from
    // the top.
    m_Bytes.back() = static_cast<uint8_t>(m_Bytes.back() | (0x80u >> offset));
    ++m_BitCount;
}

void BitStream::Write0()
{
    if ((m_BitCount & 7) == 0)
    {
        m_Bytes.push_back(0);
    }
    // Counting the bit is enough, because the unused bits of the last byte are already zero.
    ++m_BitCount;
}

void BitStream::WriteByte(uint8_t byte)
{
    const size_t offset = m_BitCount & 7;
    if (offset == 0)
    {
        m_Bytes.push_back(byte);
    }
    else
    {
        // The byte is split over two. At offset 3, 0xFF puts 0x1F into the last byte and 0xE0 into
        // a new one, whose low 3 bits stay zero for the next write.
        m_Bytes.back() = static_cast<uint8_t>(m_Bytes.back() | (byte >> offset));
        m_Bytes.push_back(static_cast<uint8_t>(byte << (8 - offset)));
    }
    m_BitCount += 8;
}

template <typename Unsigned>
void BitStream::WriteBigEndian(Unsigned value)
{
    // Starts at the highest byte: for 16 bits the shifts are 8 and 0, so 0x1234 is written as
    // 0x12, 0x34.
    for (int shift = static_cast<int>(sizeof(Unsigned) * 8) - 8; shift >= 0; shift -= 8)
    {
        WriteByte(static_cast<uint8_t>(value >> shift));
    }
}

void BitStream::Write(uint8_t value)
{
    WriteByte(value);
}

void BitStream::Write(uint16_t value)
{
    WriteBigEndian(value);
}

void BitStream::Write(uint32_t value)
{
    WriteBigEndian(value);
}

void BitStream::Write(uint64_t value)
{
    WriteBigEndian(value);
}

void BitStream::Write(float value)
{
    uint32_t bits = 0;
    // Copying the bytes keeps the exact bit pattern and avoids reading a float through an integer
    // pointer, which C++ does not allow.
    std::memcpy(&bits, &value, sizeof bits);
    WriteBigEndian(bits);
}

void BitStream::Write(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    WriteBigEndian(bits);
}

void BitStream::Write(std::string_view text)
{
    // Longer text is cut without telling the caller, and the length written is that of the cut
    // text.
    const size_t length = std::min(text.size(), s_MaxTextLength);
    Write(static_cast<uint16_t>(length));
    // The characters are appended as whole bytes, so they must start on a byte boundary. Text
    // begun at bit 3 has its length end at bit 19 and its characters start at bit 24.
    AlignWriteToByteBoundary();
    m_Bytes.insert(m_Bytes.end(), text.data(), text.data() + length);
    m_BitCount += length * 8;
}

void BitStream::WriteBits(uint64_t value, unsigned bitCount)
{
    // Takes the low bits of the value, highest first: 5 in 3 bits gives 1, 0, 1. A count above 64
    // is written as 64 bits, whereas ReadBits refuses it.
    bitCount = std::min(bitCount, 64u);
    for (unsigned bit = bitCount; bit > 0; --bit)
    {
        if (((value >> (bit - 1)) & 1u) != 0)
        {
            Write1();
        }
        else
        {
            Write0();
        }
    }
}

void BitStream::WriteBytes(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
    {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // On a byte boundary a plain append yields the same bits as the loop below.
    if ((m_BitCount & 7) == 0)
    {
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
        m_BitCount += size * 8;
        return;
    }
    for (size_t i = 0; i < size; ++i)
    {
        WriteByte(bytes[i]);
    }
}

void BitStream::WriteReversed(const void* data, size_t size)
{
    if (data == nullptr)
    {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = size; i > 0; --i)
    {
        WriteByte(bytes[i - 1]);
    }
}

// Ten bits occupy two bytes, so the count moves to 16; an aligned stream stays unchanged.
void BitStream::AlignWriteToByteBoundary()
{
    // The padding bits of the last byte are already zero.
    m_BitCount = m_Bytes.size() * 8;
}

// Does no range check: callers must first make sure that 8 bits remain from this position. At
// offset 3 the result joins the low 5 bits of one byte with the top 3 of the next.
uint8_t BitStream::PeekByte(size_t bitPosition) const
{
    const size_t index = bitPosition >> 3;
    const size_t offset = bitPosition & 7;
    if (offset == 0)
    {
        return m_Bytes[index];
    }
    // 8 bits remain, so a second byte holds the low part.
    return static_cast<uint8_t>((m_Bytes[index] << offset) | (m_Bytes[index + 1] >> (8 - offset)));
}

bool BitStream::ReadBit(bool& value)
{
    if (GetNumberOfUnreadBits() < 1)
    {
        return false;
    }
    value = (m_Bytes[m_ReadPosition >> 3] & (0x80u >> (m_ReadPosition & 7))) != 0;
    ++m_ReadPosition;
    return true;
}

template <typename Unsigned>
bool BitStream::ReadBigEndian(Unsigned& value)
{
    constexpr size_t bits = sizeof(Unsigned) * 8;
    // Checking the whole width up front means a short stream changes neither the value nor the
    // position.
    if (GetNumberOfUnreadBits() < bits)
    {
        return false;
    }
    Unsigned result = 0;
    for (size_t i = 0; i < sizeof(Unsigned); ++i)
    {
        result = static_cast<Unsigned>((static_cast<uint64_t>(result) << 8) | PeekByte(m_ReadPosition + i * 8));
    }
    m_ReadPosition += bits;
    value = result;
    return true;
}

bool BitStream::Read(uint8_t& value)
{
    return ReadBigEndian(value);
}

bool BitStream::Read(int8_t& value)
{
    uint8_t bits = 0;
    if (!ReadBigEndian(bits))
    {
        return false;
    }
    value = static_cast<int8_t>(bits);
    return true;
}

bool BitStream::Read(uint16_t& value)
{
    return ReadBigEndian(value);
}

bool BitStream::Read(int16_t& value)
{
    uint16_t bits = 0;
    if (!ReadBigEndian(bits))
    {
        return false;
    }
    value = static_cast<int16_t>(bits);
    return true;
}

bool BitStream::Read(uint32_t& value)
{
    return ReadBigEndian(value);
}

bool BitStream::Read(int32_t& value)
{
    uint32_t bits = 0;
    if (!ReadBigEndian(bits))
    {
        return false;
    }
    value = static_cast<int32_t>(bits);
    return true;
}

bool BitStream::Read(uint64_t& value)
{
    return ReadBigEndian(value);
}

bool BitStream::Read(int64_t& value)
{
    uint64_t bits = 0;
    if (!ReadBigEndian(bits))
    {
        return false;
    }
    value = static_cast<int64_t>(bits);
    return true;
}

bool BitStream::Read(float& value)
{
    uint32_t bits = 0;
    if (!ReadBigEndian(bits))
    {
        return false;
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool BitStream::Read(double& value)
{
    uint64_t bits = 0;
    if (!ReadBigEndian(bits))
    {
        return false;
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool BitStream::Read(std::string& text)
{
    const size_t start = m_ReadPosition;
    uint16_t length = 0;
    if (!Read(length))
    {
        return false;
    }
    // Skips the padding the writer added after the length: position 19 becomes 24, and 24 stays
    // 24.
    const size_t aligned = (m_ReadPosition + 7) & ~size_t{7};
    // The first comparison has to come first, since the unsigned subtraction would wrap if the
    // aligned position lay past the end.
    if (aligned > m_BitCount || m_BitCount - aligned < size_t{length} * 8)
    {
        // The length has already been consumed, so the position goes back to before it.
        m_ReadPosition = start;
        return false;
    }
    const auto* first = reinterpret_cast<const char*>(m_Bytes.data() + aligned / 8);
    const auto* zero = static_cast<const char*>(std::memchr(first, 0, length));
    // The text stops at the first zero byte, though the position then moves past the full length.
    // The characters are appended, so whatever the caller's string already held stays in front.
    text.append(first, zero != nullptr ? static_cast<size_t>(zero - first) : size_t{length});
    m_ReadPosition = aligned + size_t{length} * 8;
    return true;
}

bool BitStream::ReadBits(uint64_t& value, unsigned bitCount)
{
    // A count of 0 succeeds and gives 0.
    if (bitCount > 64 || GetNumberOfUnreadBits() < bitCount)
    {
        return false;
    }
    uint64_t result = 0;
    for (unsigned i = 0; i < bitCount; ++i)
    {
        const size_t position = m_ReadPosition + i;
        const uint64_t bit = (m_Bytes[position >> 3] >> (7 - (position & 7))) & 1u;
        result = (result << 1) | bit;
    }
    m_ReadPosition += bitCount;
    value = result;
    return true;
}

bool BitStream::ReadBytes(void* destination, size_t size)
{
    // Nothing to read counts as success, even with a null destination.
    if (size == 0)
    {
        return true;
    }
    // Dividing the unread bits avoids the overflow that multiplying a huge size by 8 could cause.
    if (destination == nullptr || GetNumberOfUnreadBits() / 8 < size)
    {
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(destination);
    if ((m_ReadPosition & 7) == 0)
    {
        std::memcpy(bytes, m_Bytes.data() + m_ReadPosition / 8, size);
    }
    else
    {
        for (size_t i = 0; i < size; ++i)
        {
            bytes[i] = PeekByte(m_ReadPosition + i * 8);
        }
    }
    m_ReadPosition += size * 8;
    return true;
}

bool BitStream::ReadReversed(void* destination, size_t size)
{
    if (!ReadBytes(destination, size))
    {
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(destination);
    // Reversing after the read undoes WriteReversed, which stores the last byte first.
    std::reverse(bytes, bytes + size);
    return true;
}

bool BitStream::AlignReadToByteBoundary()
{
    const size_t aligned = (m_ReadPosition + 7) & ~size_t{7};
    // Fails when the stream ends inside the current byte: with 10 bits in all and the position at
    // 9, the boundary would be 16.
    if (aligned > m_BitCount)
    {
        return false;
    }
    m_ReadPosition = aligned;
    return true;
}

bool BitStream::IgnoreBits(size_t bitCount)
{
    if (GetNumberOfUnreadBits() < bitCount)
    {
        return false;
    }
    m_ReadPosition += bitCount;
    return true;
}

bool BitStream::SetReadOffset(size_t bitOffset)
{
    // An offset equal to the bit count is accepted and leaves nothing to read. Moving backwards to
    // read again is allowed too.
    if (bitOffset > m_BitCount)
    {
        return false;
    }
    m_ReadPosition = bitOffset;
    return true;
}

void BitStream::Reset()
{
    m_Bytes.clear();
    // Both counters must be cleared with the bytes, because the reads use them to index into
    // m_Bytes.
    m_BitCount = 0;
    m_ReadPosition = 0;
}
} // namespace Transport
} // namespace HubraLite
