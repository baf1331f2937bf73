#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HubraLite
{
// A growable byte buffer with a read cursor: writers append at the end, readers
// take or peek bytes at the cursor. Used to take apart HID report descriptors,
// reports and BLE values, and to build outgoing reports.
//
// Plain value: no lock; one thread uses a stream at a time. Copies carry the
// bytes and the cursor.
class ByteStream
{
public:
    ByteStream() = default;
    // Empty, with room for that many bytes.
    explicit ByteStream(unsigned long capacity);
    // A copy of the bytes, cursor at the start.
    explicit ByteStream(const std::vector<uint8_t>& bytes);
    ByteStream(const ByteStream& other) = default;
    ByteStream& operator=(const ByteStream& other) = default;

    // Appends count bytes.
    void WriteBytes(const unsigned char* bytes, unsigned long count);

    // Makes room for count more bytes: when the bytes written plus count reach
    // the capacity, the capacity becomes that need plus the smaller of the need
    // and 128 KiB.
    void AllocateForNewBytes(unsigned long count);

    // Copies count bytes at the cursor into destination and moves the cursor
    // past them. False, with nothing copied and the cursor unchanged, when count
    // is 0 or fewer bytes remain.
    bool ReadBytes(unsigned char* destination, unsigned long count);
    // As ReadBytes, without moving the cursor.
    bool PeekBytes(unsigned char* destination, unsigned long count) const;

    // Every byte as "0x" and two lower-case hexadecimal digits followed by the
    // separator, with the last character of the text removed when the
    // separator is not empty: bytes 10, 255 and "," give "0x0a,0xff". An empty
    // stream gives "".
    std::string ToHexString(std::string separator) const;

    // Bytes written, and room reserved.
    unsigned long GetSize() const { return m_Bytes.size(); }
    unsigned long GetCapacity() const { return m_Bytes.capacity(); }
    // Bytes still unread after the cursor.
    unsigned long GetRemainingSize() const { return static_cast<unsigned long>(m_Bytes.size() - m_ReadPosition); }

private:
    // The checks and the copy shared by ReadBytes and PeekBytes; tag names the
    // caller in the log line.
    bool CopyAtCursor(unsigned char* destination, unsigned long count, const char* tag) const;

    std::vector<uint8_t> m_Bytes;
    uint64_t m_ReadPosition = 0;
};
} // namespace HubraLite
