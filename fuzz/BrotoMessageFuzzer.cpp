// Fuzzes the protocol's message reader: a received packet read at a
// negotiated version, as a peer reads packet 135 and the blobs of named calls.
//
// A message that reads must write again at the same version (a response that
// wraps nothing excepted) and what it writes must read again. Anything else
// (a crash, a read out of bounds, unbounded memory or recursion) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "HubraLite/Brotocol/BrotoMessage.h"
#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "SDKBase/Log.h"

namespace
{
namespace B = HubraLite::Brotocol;

const B::BrotocolVersion s_Versions[] = {B::Versions::s_2_4_0, B::Versions::s_2_5_0, B::Versions::s_3_1_0,
                                         B::Versions::s_3_1_1, B::BrotocolVersion(9, 0, 0, 0),
                                         B::BrotocolVersion(2, 3, 0, 0), B::BrotocolVersion(3, 0, 9, 9),
                                         B::BrotocolVersion(3, 1, 0, 7)};

void Quiet(int, const char*, uint32_t) {}

bool Wraps(const B::BrotoMessage& message)
{
    return message.GetType() != B::BrotoMessageType::RPCResponse ||
           static_cast<const B::RPCResponse&>(message).m_Message != nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool s_Quiet = (KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&Quiet)), true);
    (void)s_Quiet;
    if (size < 1)
    {
        return 0;
    }
    const B::BrotocolVersion& version = s_Versions[data[0] % (sizeof s_Versions / sizeof s_Versions[0])];

    std::unique_ptr<B::BrotoMessage> message = B::BrotoMessage::ReadPacket(data + 1, size - 1, version);
    B::BitStream negotiation(data + 1, size - 1);
    B::BrotocolNegotiationMessage::ReadData(negotiation);
    B::BitStream answer(data + 1, size - 1);
    B::MatchmakingInfo::Read(answer);
    if (message == nullptr)
    {
        return 0;
    }

    B::BitStream written;
    if (!message->Write(written, version))
    {
        if (Wraps(*message))
        {
            std::abort();
        }
        return 0;
    }
    std::unique_ptr<B::BrotoMessage> again =
        B::BrotoMessage::ReadPacket(written.GetData(), written.GetNumberOfBytesUsed(), version);
    if (again == nullptr || again->GetType() != message->GetType() || again->GetRPCCallID() != message->GetRPCCallID())
    {
        std::abort();
    }
    std::unique_ptr<B::BrotoMessage> clone = again->Clone();
    B::BitStream rewritten;
    if (!clone->Write(rewritten, version))
    {
        std::abort();
    }
    return 0;
}
