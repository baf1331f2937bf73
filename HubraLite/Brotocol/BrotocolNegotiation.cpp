/*
 * Turns version offers and discovery answers into bytes and back, and decides which version a
 * connection uses. Both bodies open with a format byte and version bytes, so one helper reads that
 * head for either. Readers build an object only once every field has arrived and otherwise return
 * null.
 */
#include "HubraLite/Brotocol/BrotocolNegotiation.h"

namespace HubraLite
{
namespace Brotocol
{
namespace
{
// The format byte, which must be the expected one, then the version bytes.
template <size_t Count>
bool ReadFormatAndVersion(BitStream& stream, uint8_t expectedFormat, uint8_t (&parts)[Count])
{
    // Count comes from the caller's array: 4 bytes for a negotiation, 3 for matchmaking. Parts may
    // be partly filled on failure, so callers drop them then.
    uint8_t format = 0;
    if (!stream.Read(format) || format != expectedFormat)
    {
        return false;
    }
    for (uint8_t& part : parts)
    {
        if (!stream.Read(part))
        {
            return false;
        }
    }
    return true;
}
} // namespace

bool BrotocolNegotiationMessage::WriteData(BitStream& stream) const
{
    if (!m_Version.IsValid())
    {
        return false;
    }
    stream.Write(s_Format);
    stream.Write(m_Version.GetMajor());
    stream.Write(m_Version.GetMinor());
    stream.Write(m_Version.GetPatch());
    stream.Write(m_Version.GetBuild());
    return true;
}

bool BrotocolNegotiationMessage::WritePacket(BitStream& stream) const
{
    // WriteData makes the same test, but by then the id would already be in the stream.
    if (!m_Version.IsValid())
    {
        return false;
    }
    stream.Write(s_NegotiationPacketID);
    return WriteData(stream);
}

std::unique_ptr<BrotocolNegotiationMessage> BrotocolNegotiationMessage::ReadData(BitStream& stream)
{
    uint8_t parts[4] = {0, 0, 0, 0};
    if (!ReadFormatAndVersion(stream, s_Format, parts))
    {
        return nullptr;
    }
    return std::make_unique<BrotocolNegotiationMessage>(parts[0], parts[1], parts[2], parts[3]);
}

std::unique_ptr<BrotocolNegotiationMessage> BrotocolNegotiationMessage::ReadPacket(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 1 || data[0] != s_NegotiationPacketID)
    {
        return nullptr;
    }
    // Skips the id. A packet of the id alone leaves an empty body, which ReadData refuses at the
    // format byte.
    BitStream stream(data + 1, size - 1);
    return ReadData(stream);
}

NegotiationResult NegotiateWithClient(const BrotocolVersion& own, const BrotocolVersion& client)
{
    NegotiationResult result;
    if (client < s_MinimumClientVersion)
    {
        return result;
    }
    result.outcome = NegotiationOutcome::Accepted;
    result.version = BrotocolVersion::GetMostCompatibleVersion(own, client);
    return result;
}

bool MatchmakingInfo::WriteData(BitStream& stream) const
{
    stream.Write(s_Format);
    stream.Write(m_Major);
    stream.Write(m_Minor);
    stream.Write(m_Patch);
    stream.Write(m_HostName);
    return true;
}

std::unique_ptr<MatchmakingInfo> MatchmakingInfo::Read(BitStream& stream)
{
    uint8_t parts[3] = {0, 0, 0};
    std::string hostName;
    if (!ReadFormatAndVersion(stream, s_Format, parts) || !stream.Read(hostName))
    {
        return nullptr;
    }
    return std::make_unique<MatchmakingInfo>(parts[0], parts[1], parts[2], std::move(hostName));
}
} // namespace Brotocol
} // namespace HubraLite
