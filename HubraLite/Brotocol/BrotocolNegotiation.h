#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/Transport/BitStream.h"

namespace HubraLite
{
namespace Brotocol
{
using Transport::BitStream;

// Packet ids of the protocol's own packets: the first byte of the packet.
inline constexpr uint8_t s_MessagePacketID = 135;
inline constexpr uint8_t s_NegotiationPacketID = 136;

// The version a peer offers (client) or settles on (net device) right after a
// connection is made. Body: format byte 1, then major, minor, patch, build.
//
// Plain value: no shared state, no lock.
class BrotocolNegotiationMessage
{
public:
    static constexpr uint8_t s_Format = 1;

    BrotocolNegotiationMessage(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build)
        : m_Version(major, minor, patch, build)
    {
    }
    explicit BrotocolNegotiationMessage(const BrotocolVersion& version) : m_Version(version) {}

    BrotocolVersion GetVersion() const { return m_Version; }

    // Writes the body (without the packet id). Writes nothing and returns
    // false for the invalid all-zero version.
    bool WriteData(BitStream& stream) const;
    // The whole packet: the id 136, then the body. False as WriteData.
    bool WritePacket(BitStream& stream) const;

    // Reads a body; none when the format byte is not 1 or a byte is missing.
    // An all-zero version is returned as it is.
    static std::unique_ptr<BrotocolNegotiationMessage> ReadData(BitStream& stream);
    // Reads a whole packet: none unless its first byte is 136 and a full body
    // follows.
    static std::unique_ptr<BrotocolNegotiationMessage> ReadPacket(const uint8_t* data, size_t size);

private:
    BrotocolVersion m_Version;
};

// The outcome of a client's offer at the net device.
enum class NegotiationOutcome
{
    // The offer was below the oldest version a net device serves.
    Refused,
    // The negotiated version is the lower of the two.
    Accepted,
};

struct NegotiationResult
{
    NegotiationOutcome outcome = NegotiationOutcome::Refused;
    BrotocolVersion version;
};

// The net device's rule: a client below 3.1.0.0 is refused; otherwise the lower
// of the two versions wins.
NegotiationResult NegotiateWithClient(const BrotocolVersion& own, const BrotocolVersion& client);

// What a net device answers to discovery pings: format byte 1, the protocol's
// major, minor and patch, and the host name as a protocol text.
//
// Plain value: no shared state, no lock.
class MatchmakingInfo
{
public:
    static constexpr uint8_t s_Format = 1;

    MatchmakingInfo(uint8_t major, uint8_t minor, uint8_t patch, std::string hostName)
        : m_Major(major), m_Minor(minor), m_Patch(patch), m_HostName(std::move(hostName))
    {
    }

    uint8_t GetMajor() const { return m_Major; }
    uint8_t GetMinor() const { return m_Minor; }
    uint8_t GetPatch() const { return m_Patch; }
    const std::string& GetHostName() const { return m_HostName; }

    // Always true. A host name longer than a protocol text holds is cut.
    bool WriteData(BitStream& stream) const;
    // None when the format byte is not 1 or anything is cut short; the host
    // name keeps the text up to its first zero byte.
    static std::unique_ptr<MatchmakingInfo> Read(BitStream& stream);

private:
    uint8_t m_Major = 0;
    uint8_t m_Minor = 0;
    uint8_t m_Patch = 0;
    std::string m_HostName;
};
} // namespace Brotocol
} // namespace HubraLite
