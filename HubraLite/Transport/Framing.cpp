/*
 * Turns the transport's frames and offline datagrams into bytes and back. The writers append
 * fields to a fresh vector; the readers take the same fields in the same order through a Reader
 * that checks what is left before each step. A reader parses into locals and assigns its output
 * only once the whole frame has passed, so a refused frame leaves the caller's value as it was.
 * Payloads and ping answers are handed out as pointers into the input, so that buffer has to
 * outlive them.
 */
#include "HubraLite/Transport/Framing.h"

#include <algorithm>
#include <cstring>

namespace HubraLite
{
namespace Transport
{
namespace Framing
{
namespace
{
constexpr std::array<uint8_t, 4> kHelloMagic = {'K', 'L', 'V', 'T'};

void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Highest byte first, whatever the machine's byte order: 0x01020304 goes out as 01 02 03 04.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void PutU64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Bounds-checked reading over a byte range; a failed read leaves the cursor.
class Reader
{
public:
    // Null data counts as length zero, so the first field read fails before the pointer is used.
    Reader(const uint8_t* data, size_t length)
        : m_Data(data)
        , m_Length(data != nullptr ? length : 0)
    {
    }

    bool U8(uint8_t& value)
    {
        if (Remaining() < 1)
        {
            return false;
        }
        value = m_Data[m_Position++];
        return true;
    }

    bool U16(uint16_t& value)
    {
        uint64_t wide = 0;
        if (!Number(2, wide))
        {
            return false;
        }
        value = static_cast<uint16_t>(wide);
        return true;
    }

    bool U32(uint32_t& value)
    {
        uint64_t wide = 0;
        if (!Number(4, wide))
        {
            return false;
        }
        value = static_cast<uint32_t>(wide);
        return true;
    }

    bool U64(uint64_t& value) { return Number(8, value); }

    // A text of an 8-bit length.
    bool ShortText(std::string& text)
    {
        uint8_t length = 0;
        // The length is compared with what is left after its own byte: a length of 5 with 4 bytes
        // remaining is refused before anything is copied.
        if (!U8(length) || Remaining() < length)
        {
            return false;
        }
        text.assign(reinterpret_cast<const char*>(m_Data + m_Position), length);
        m_Position += length;
        return true;
    }

    bool Magic(const uint8_t* magic, size_t length)
    {
        if (Remaining() < length || std::memcmp(m_Data + m_Position, magic, length) != 0)
        {
            return false;
        }
        m_Position += length;
        return true;
    }

    // Each advance of the cursor is checked against this first, so the position stays within the
    // length and the subtraction cannot wrap.
    size_t Remaining() const { return m_Length - m_Position; }
    const uint8_t* Here() const { return m_Data + m_Position; }

private:
    // Shifts bytes in from the highest down: 0x12 then 0x34 gives 0x1234. The count must be at
    // most 8, or the first bytes would be shifted out of the result.
    bool Number(size_t bytes, uint64_t& value)
    {
        if (Remaining() < bytes)
        {
            return false;
        }
        uint64_t result = 0;
        for (size_t i = 0; i < bytes; ++i)
        {
            result = (result << 8) | m_Data[m_Position + i];
        }
        m_Position += bytes;
        value = result;
        return true;
    }

    const uint8_t* m_Data;
    size_t m_Length;
    size_t m_Position = 0;
};

// Cuts the text to the limit, which must itself be at most 255: a larger length would wrap in its
// single byte and no longer match the bytes after it. A 300-byte name under a limit of 255 goes
// out as length 255 and its first 255 bytes.
void PutShortText(std::vector<uint8_t>& out, const std::string& text, size_t limit)
{
    const size_t length = std::min(text.size(), limit);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

// Data is a valid frame kind but not a call, so ReadCall refuses it.
bool IsCallKind(uint8_t kind)
{
    return kind == static_cast<uint8_t>(FrameKind::Call) || kind == static_cast<uint8_t>(FrameKind::Signal) ||
           kind == static_cast<uint8_t>(FrameKind::BlockingCall) ||
           kind == static_cast<uint8_t>(FrameKind::BlockingReply);
}
} // namespace

std::vector<uint8_t> WriteHello(const Hello& hello)
{
    std::vector<uint8_t> out;
    out.reserve(1 + kHelloMagic.size() + 2 + 8 + 1 + hello.password.size());
    out.push_back(static_cast<uint8_t>(FrameKind::Hello));
    out.insert(out.end(), kHelloMagic.begin(), kHelloMagic.end());
    PutU16(out, hello.layerVersion);
    PutU64(out, hello.peerId);
    PutShortText(out, hello.password, kMaxPasswordLength);
    return out;
}

std::vector<uint8_t> WriteWelcome(const Welcome& welcome)
{
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(FrameKind::Welcome));
    PutU16(out, welcome.layerVersion);
    PutU64(out, welcome.peerId);
    PutU32(out, welcome.seenHost);
    PutU16(out, welcome.seenPort);
    return out;
}

std::vector<uint8_t> WriteRefuse(uint8_t reason)
{
    return {static_cast<uint8_t>(FrameKind::Refuse), reason};
}

std::vector<uint8_t> WriteCallHeader(FrameKind kind, uint32_t token, const std::string& name)
{
    std::vector<uint8_t> out;
    out.reserve(1 + 4 + 1 + name.size());
    out.push_back(static_cast<uint8_t>(kind));
    // A token ties a blocking call to its reply; for the other kinds the argument is ignored and
    // takes no space. Replies get their header from WriteReplyHeader, which has a status in place
    // of the name.
    if (kind == FrameKind::BlockingCall)
    {
        PutU32(out, token);
    }
    PutShortText(out, name, kMaxNameLength);
    return out;
}

std::vector<uint8_t> WriteReplyHeader(uint32_t token, ReplyStatus status)
{
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(FrameKind::BlockingReply));
    PutU32(out, token);
    out.push_back(static_cast<uint8_t>(status));
    return out;
}

bool ReadHello(const uint8_t* data, size_t length, Hello& out)
{
    Reader reader(data, length);
    uint8_t kind = 0;
    Hello hello;
    // The conditions run left to right and so follow the wire order; moving one would read the
    // wrong bytes. Leftover bytes refuse the frame. The version is only read here, not compared,
    // so the caller has to judge it.
    if (!reader.U8(kind) || kind != static_cast<uint8_t>(FrameKind::Hello) ||
        !reader.Magic(kHelloMagic.data(), kHelloMagic.size()) || !reader.U16(hello.layerVersion) ||
        !reader.U64(hello.peerId) || !reader.ShortText(hello.password) || reader.Remaining() != 0)
    {
        return false;
    }
    out = std::move(hello);
    return true;
}

bool ReadWelcome(const uint8_t* data, size_t length, Welcome& out)
{
    Reader reader(data, length);
    uint8_t kind = 0;
    Welcome welcome;
    if (!reader.U8(kind) || kind != static_cast<uint8_t>(FrameKind::Welcome) || !reader.U16(welcome.layerVersion) ||
        !reader.U64(welcome.peerId) || !reader.U32(welcome.seenHost) || !reader.U16(welcome.seenPort) ||
        reader.Remaining() != 0)
    {
        return false;
    }
    out = welcome;
    return true;
}

bool ReadRefuse(const uint8_t* data, size_t length, uint8_t& reason)
{
    Reader reader(data, length);
    uint8_t kind = 0;
    uint8_t value = 0;
    // Exactly two bytes pass, the kind and the reason; any reason value is accepted.
    if (!reader.U8(kind) || kind != static_cast<uint8_t>(FrameKind::Refuse) || !reader.U8(value) ||
        reader.Remaining() != 0)
    {
        return false;
    }
    reason = value;
    return true;
}

// Example: 13 00 00 00 07 02 68 69 AA reads as a blocking call with token 7, name "hi" and a
// one-byte payload.
bool ReadCall(const uint8_t* data, size_t length, CallFrame& out)
{
    Reader reader(data, length);
    uint8_t kind = 0;
    if (!reader.U8(kind) || !IsCallKind(kind))
    {
        return false;
    }
    CallFrame frame;
    // The cast comes after the kind check, so the enum holds one of the four call kinds from here
    // on.
    frame.kind = static_cast<FrameKind>(kind);
    if (frame.kind == FrameKind::BlockingCall || frame.kind == FrameKind::BlockingReply)
    {
        if (!reader.U32(frame.token))
        {
            return false;
        }
    }
    if (frame.kind == FrameKind::BlockingReply)
    {
        uint8_t status = 0;
        if (!reader.U8(status) || status > static_cast<uint8_t>(ReplyStatus::NoSuchFunction))
        {
            return false;
        }
        frame.status = static_cast<ReplyStatus>(status);
    }
    else if (!reader.ShortText(frame.name) || frame.name.empty())
    {
        // An empty name is refused as well, so every accepted frame except a reply carries a name.
        return false;
    }
    // Whatever follows the header is the payload, with no length of its own; an empty one is valid
    // and gives a null pointer with length 0.
    frame.payload = reader.Remaining() > 0 ? reader.Here() : nullptr;
    frame.payloadLength = reader.Remaining();
    out = std::move(frame);
    return true;
}

// Looks at the prefix only, so ReadOffline can still refuse a datagram that passes here. The
// length is tested first to keep the comparison inside the data.
bool IsOfflineDatagram(const uint8_t* data, size_t length)
{
    return data != nullptr && length >= kOfflineMagic.size() &&
           std::memcmp(data, kOfflineMagic.data(), kOfflineMagic.size()) == 0;
}

std::vector<uint8_t> WriteOfflinePing(bool onlyWhenAccepting, uint32_t sendTime)
{
    std::vector<uint8_t> out(kOfflineMagic.begin(), kOfflineMagic.end());
    out.push_back(static_cast<uint8_t>(onlyWhenAccepting ? OfflineKind::PingOpenConnections : OfflineKind::Ping));
    PutU32(out, sendTime);
    return out;
}

std::vector<uint8_t> WriteOfflinePong(uint32_t sendTime, const uint8_t* response, size_t responseLength)
{
    // A null response counts as empty, and a longer one is cut to the limit, since ReadOffline
    // refuses a pong that exceeds it.
    responseLength = response != nullptr ? std::min(responseLength, kMaxOfflineResponseLength) : 0;
    std::vector<uint8_t> out;
    // The 5 is one kind byte plus four bytes of send time.
    out.reserve(kOfflineMagic.size() + 5 + responseLength);
    out.insert(out.end(), kOfflineMagic.begin(), kOfflineMagic.end());
    out.push_back(static_cast<uint8_t>(OfflineKind::Pong));
    PutU32(out, sendTime);
    if (responseLength > 0)
    {
        out.insert(out.end(), response, response + responseLength);
    }
    return out;
}

// The kind is checked as a range, which relies on the offline kinds being consecutive numbers from
// Ping to Pong; a new kind outside that range would be refused.
bool ReadOffline(const uint8_t* data, size_t length, OfflineMessage& out)
{
    Reader reader(data, length);
    uint8_t kind = 0;
    OfflineMessage message;
    if (!reader.Magic(kOfflineMagic.data(), kOfflineMagic.size()) || !reader.U8(kind) ||
        kind < static_cast<uint8_t>(OfflineKind::Ping) || kind > static_cast<uint8_t>(OfflineKind::Pong) ||
        !reader.U32(message.sendTime))
    {
        return false;
    }
    message.kind = static_cast<OfflineKind>(kind);
    if (message.kind == OfflineKind::Pong)
    {
        if (reader.Remaining() > kMaxOfflineResponseLength)
        {
            return false;
        }
        message.response = reader.Remaining() > 0 ? reader.Here() : nullptr;
        message.responseLength = reader.Remaining();
    }
    else if (reader.Remaining() != 0)
    {
        // Pings carry nothing after the send time, so they are exactly 13 bytes: 8 of prefix, 1 of
        // kind and 4 of time.
        return false;
    }
    out = message;
    return true;
}
} // namespace Framing
} // namespace Transport
} // namespace HubraLite
