#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Fills one request buffer (length byte, type byte, payload): every byte
// starts at 0, multi-byte fields are written little-endian. Used by the glove
// and dongle request encoders only. Plain value type, no shared state.
template <typename Request>
class RequestWriter
{
public:
    static constexpr size_t s_Capacity = sizeof(Request::bytes);

    // A request of `length` bytes and `type`, with up to three fixed leading
    // payload bytes (offsets 2, 3, 4; a 0 there is the same as unset).
    RequestWriter(uint8_t length, uint8_t type, const uint8_t (&head)[3]) : m_request{}
    {
        m_request.bytes[0] = length;
        m_request.bytes[1] = type;
        for (size_t i = 0; i < 3; ++i)
            if (head[i])
                m_request.bytes[2 + i] = head[i];
    }

    RequestWriter& u8(size_t offset, uint8_t value)
    {
        m_request.bytes[offset] = value;
        return *this;
    }
    RequestWriter& u16(size_t offset, uint16_t value) { return little(offset, value, 2); }
    RequestWriter& u32(size_t offset, uint32_t value) { return little(offset, value, 4); }
    RequestWriter& i64(size_t offset, int64_t value) { return little(offset, static_cast<uint64_t>(value), 8); }
    RequestWriter& bytes(size_t offset, const uint8_t* data, size_t count)
    {
        if (count)
            std::memcpy(&m_request.bytes[offset], data, count);
        return *this;
    }

    const Request& request() const { return m_request; }

private:
    RequestWriter& little(size_t offset, uint64_t value, size_t width)
    {
        for (size_t i = 0; i < width; ++i)
            m_request.bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }

    Request m_request;
};
