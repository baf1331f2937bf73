/*
 * Keeps bytes in a vector that grows at its end, while a separate cursor marks how far they have
 * been read. Writing makes room first and leaves the cursor alone, so bytes can be added between
 * reads. Reading and peeking share one checked copy, and only reading moves the cursor. Reading
 * removes nothing, so the size and the hexadecimal text cover bytes already read.
 */
#include "HubraLite/ByteStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace
{
constexpr unsigned long s_MaxGrowthStep = 131072;
constexpr char s_HexDigits[] = "0123456789abcdef";
} // namespace

ByteStream::ByteStream(unsigned long capacity)
{
    m_Bytes.reserve(capacity);
}

ByteStream::ByteStream(const std::vector<uint8_t>& bytes) : m_Bytes(bytes)
{
}

void ByteStream::WriteBytes(const unsigned char* bytes, unsigned long count)
{
    if (count == 0)
    {
        return;
    }
    if (bytes == nullptr)
    {
        KalvoSDK::Log::Error("WriteBytes", "No source given for {} bytes; nothing written.", count);
        return;
    }
    // May move the buffer, so bytes must not point into this stream's own storage.
    AllocateForNewBytes(count);
    m_Bytes.insert(m_Bytes.end(), bytes, bytes + count);
}

void ByteStream::AllocateForNewBytes(unsigned long count)
{
    const unsigned long maxSize = m_Bytes.max_size();
    // Compares by subtraction, since adding count to the size first could wrap around.
    if (count > maxSize - m_Bytes.size())
    {
        // As much as memory exhaustion: no buffer can hold it.
        throw std::length_error("ByteStream::AllocateForNewBytes");
    }
    const unsigned long needed = m_Bytes.size() + count;
    if (needed < m_Bytes.capacity())
    {
        return;
    }
    // A need of 100 reserves 200; a need of 200000 reserves 331072. The larger step spares small
    // appends a new allocation each time, and the cap limits the spare room of big buffers.
    const unsigned long step = std::min(needed, s_MaxGrowthStep);
    m_Bytes.reserve(needed <= maxSize - step ? needed + step : maxSize);
}

bool ByteStream::ReadBytes(unsigned char* destination, unsigned long count)
{
    if (!CopyAtCursor(destination, count, "ReadBytes"))
    {
        return false;
    }
    m_ReadPosition += count;
    return true;
}

bool ByteStream::PeekBytes(unsigned char* destination, unsigned long count) const
{
    return CopyAtCursor(destination, count, "PeekBytes");
}

bool ByteStream::CopyAtCursor(unsigned char* destination, unsigned long count, const char* tag) const
{
    // The cursor never passes the end, so the remaining count cannot wrap.
    const uint64_t remaining = m_Bytes.size() - m_ReadPosition;
    // Checked before the destination, so a null destination is logged only when the bytes are
    // there.
    if (count == 0 || count > remaining)
    {
        return false;
    }
    if (destination == nullptr)
    {
        KalvoSDK::Log::Error(tag, "No destination given for {} bytes.", count);
        return false;
    }
    std::memcpy(destination, m_Bytes.data() + m_ReadPosition, count);
    return true;
}

std::string ByteStream::ToHexString(std::string separator) const
{
    std::string text;
    if (m_Bytes.empty())
    {
        return text;
    }
    // Four characters for each byte, as in "0x0a", plus its separator.
    text.reserve(m_Bytes.size() * (4 + separator.size()));
    for (const uint8_t byte : m_Bytes)
    {
        text += '0';
        text += 'x';
        text += s_HexDigits[byte >> 4];
        text += s_HexDigits[byte & 0x0F];
        text += separator;
    }
    // Drops a one-character separator after the last byte; of a longer one only
    // its last character goes. Without a separator there is nothing to drop.
    if (!separator.empty())
    {
        text.pop_back();
    }
    return text;
}
} // namespace HubraLite
