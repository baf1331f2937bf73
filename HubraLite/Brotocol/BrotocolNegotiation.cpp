#include "HubraLite/Brotocol/BrotocolNegotiation.h"

namespace HubraLite
{
namespace Brotocol
{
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
    if (!m_Version.IsValid())
    {
        return false;
    }
    stream.Write(s_NegotiationPacketID);
    return WriteData(stream);
}

std::unique_ptr<BrotocolNegotiationMessage> BrotocolNegotiationMessage::ReadData(BitStream& stream)
{
    uint8_t format = 0;
    if (!stream.Read(format) || format != s_Format)
    {
        return nullptr;
    }
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint8_t build = 0;
    if (!stream.Read(major) || !stream.Read(minor) || !stream.Read(patch) || !stream.Read(build))
    {
        return nullptr;
    }
    return std::make_unique<BrotocolNegotiationMessage>(major, minor, patch, build);
}

std::unique_ptr<BrotocolNegotiationMessage> BrotocolNegotiationMessage::ReadPacket(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 1 || data[0] != s_NegotiationPacketID)
    {
        return nullptr;
    }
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
    uint8_t format = 0;
    if (!stream.Read(format) || format != s_Format)
    {
        return nullptr;
    }
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    if (!stream.Read(major) || !stream.Read(minor) || !stream.Read(patch))
    {
        return nullptr;
    }
    std::string hostName;
    if (!stream.Read(hostName))
    {
        return nullptr;
    }
    return std::make_unique<MatchmakingInfo>(major, minor, patch, std::move(hostName));
}
} // namespace Brotocol
} // namespace HubraLite
