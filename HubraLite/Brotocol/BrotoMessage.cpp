/*
 * Frames protocol messages and finds the code that writes or reads their bodies. Both directions
 * look up the 16-bit type in the process registry, let its layout list choose by the negotiated
 * version, and call that layout's function. Write and Read add the packet id and call id around
 * WriteData and ReadData, which handle the type and body alone. Both sides must use the same
 * negotiated version, since it decides the header as well as the body.
 */
#include "HubraLite/Brotocol/BrotoMessage.h"

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Brotocol
{
const BrotoVersionedFunctionPtrs* BrotoLayoutList::Choose(const BrotocolVersion& negotiated) const
{
    // Entries ascend by version: the last one not newer than negotiated.
    for (size_t i = count; i > 0; --i)
    {
        if (entries[i - 1].version <= negotiated)
        {
            return &entries[i - 1];
        }
    }
    return nullptr;
}

bool BrotoMessageRegistry::Register(BrotoMessageType type, const BrotoLayoutList* layouts)
{
    const auto key = static_cast<uint16_t>(type);
    // The null test comes first, so a null list never occupies a type. emplace leaves an existing
    // entry untouched, which is what keeps the first class.
    if (layouts == nullptr || !m_Types.emplace(key, layouts).second)
    {
        KalvoSDK::Log::Error("BrotoMessage", "Why are you registering a BrotoMessage Type with the same ID as another?!");
        return false;
    }
    return true;
}

const BrotoLayoutList* BrotoMessageRegistry::Find(uint16_t type) const
{
    const auto found = m_Types.find(type);
    return found != m_Types.end() ? found->second : nullptr;
}

const BrotoMessageRegistry& BrotoMessageRegistry::Instance()
{
    // Built once, on the first use from any thread, before any message is
    // written or read; read-only afterwards, and never destroyed: a network
    // thread may still read a message while the process ends.
    static const BrotoMessageRegistry* const s_Registry = [] {
        auto* registry = new BrotoMessageRegistry();
        // This runs while the static is being initialised, so nothing called from it may use
        // Instance(), GetRegisteredType included; it has to work on the registry passed in.
        RegisterProtocolMessages(*registry);
        return registry;
    }();
    return *s_Registry;
}

const BrotoVersionedFunctionPtrs* GetMsgFuncPtrs(uint16_t type, const BrotocolVersion& negotiated)
{
    const BrotoLayoutList* layouts = BrotoMessageRegistry::Instance().Find(type);
    return layouts != nullptr ? layouts->Choose(negotiated) : nullptr;
}

bool BrotoMessage::Write(BitStream& stream, const BrotocolVersion& negotiated) const
{
    stream.Write(s_MessagePacketID);
    // Read makes the same version test. If the two differed, the four bytes of the call id would
    // be taken for the type and body.
    if (negotiated >= Versions::s_3_1_0)
    {
        stream.Write(m_RPCCallID);
    }
    return WriteData(stream, negotiated);
}

bool BrotoMessage::WriteData(BitStream& stream, const BrotocolVersion& negotiated) const
{
    // A class whose registration was refused yields type 0 here, so its body is not written under
    // the layout of the class that holds its type.
    const auto type = static_cast<uint16_t>(GetRegisteredType());
    stream.Write(type);
    const BrotoVersionedFunctionPtrs* layout = GetMsgFuncPtrs(type, negotiated);
    return layout != nullptr && layout->write(stream, negotiated, *this);
}

std::unique_ptr<BrotoMessage> BrotoMessage::Read(BitStream& stream, const BrotocolVersion& negotiated)
{
    uint8_t packetID = 0;
    if (!stream.Read(packetID) || packetID != s_MessagePacketID)
    {
        return nullptr;
    }
    uint32_t callID = 0;
    if (negotiated >= Versions::s_3_1_0 && !stream.Read(callID))
    {
        return nullptr;
    }
    std::unique_ptr<BrotoMessage> message = ReadData(stream, negotiated);
    if (message != nullptr)
    {
        message->SetRPCCallID(callID);
    }
    return message;
}

std::unique_ptr<BrotoMessage> BrotoMessage::ReadData(BitStream& stream, const BrotocolVersion& negotiated)
{
    uint16_t type = 0;
    if (!stream.Read(type))
    {
        return nullptr;
    }
    // The type is looked up as the raw number received, so a value outside the enumeration just
    // finds no layout.
    const BrotoVersionedFunctionPtrs* layout = GetMsgFuncPtrs(type, negotiated);
    if (layout == nullptr)
    {
        return nullptr;
    }
    return layout->read(stream, negotiated);
}

std::unique_ptr<BrotoMessage> BrotoMessage::ReadPacket(const uint8_t* data,
                                                       size_t size,
                                                       const BrotocolVersion& negotiated)
{
    if (data == nullptr || size == 0)
    {
        return nullptr;
    }
    BitStream stream(data, size);
    return Read(stream, negotiated);
}
} // namespace Brotocol
} // namespace HubraLite
