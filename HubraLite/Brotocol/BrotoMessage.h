// The host-to-host message protocol, between the transport below (Transport/)
// and the peers above (InterHubra/). This folder holds its versions and their
// negotiation (BrotocolVersion, BrotocolNegotiation), the message types, their
// layouts and the base of every message (this file, BrotoPacket), the messages
// (BrotoMessages), the named calls (BrotoNamedCalls) and the serialisers of
// the records per protocol version (Broto*Conversions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/Transport/BitStream.h"

namespace HubraLite
{
namespace Brotocol
{
using Transport::BitStream;

// The 16-bit message types; the peers key their message callbacks by them.
enum class BrotoMessageType : uint16_t
{
    None = 0,
    InterHubraStream = 69,
    RPCAcknowledgement = 70,
    RPCResponse = 71,
    RPCVoid = 1000,
    RPCError = 1001,
    RPCBool = 1002,
    RPCInt = 1003,
    RPCUInt = 1004,
    CommandResponse = 1010,
    ResultStartInterHubraRecording = 2000,
    ResultStopInterHubraRecording = 2001,
    GetInterHubraRecordedFrame = 2002,
    SetGloveHaptics = 2005,
    GloveCalibrationArgs = 2010,
    GloveCalibrationStepArgs = 2011,
    GloveCalibrationStepData = 2012,
    PairArgs = 2020,
    FirmwareUpdateArgs = 2041,
};

class BrotoMessage;

// One layout of a message body: the first version it applies to, the writer
// (true when the body was written) and the reader (a new message, or none).
struct BrotoVersionedFunctionPtrs
{
    BrotocolVersion version;
    bool (*write)(BitStream&, const BrotocolVersion&, const BrotoMessage&);
    std::unique_ptr<BrotoMessage> (*read)(BitStream&, const BrotocolVersion&);
};

// A class's layouts, in ascending version order.
struct BrotoLayoutList
{
    const BrotoVersionedFunctionPtrs* entries;
    size_t count;

    // The newest layout not newer than the negotiated version, or null. The
    // same version always gives the same entry.
    const BrotoVersionedFunctionPtrs* Choose(const BrotocolVersion& negotiated) const;
};

// The message types known to a process and the layouts of each. The process
// registry is built on first use, with every message class of the protocol,
// and never changes afterwards, so any thread may read it without a lock. A
// registry of one's own (tests) is used by one thread.
class BrotoMessageRegistry
{
public:
    // Maps the type to the class's layouts. A type already held keeps its
    // first class; the second is refused with an error line.
    bool Register(BrotoMessageType type, const BrotoLayoutList* layouts);
    // The layouts registered for the type, or null.
    const BrotoLayoutList* Find(uint16_t type) const;

    // The process registry.
    static const BrotoMessageRegistry& Instance();

private:
    std::map<uint16_t, const BrotoLayoutList*> m_Types;
};

// The layout the process registry chooses for the type at the version, or
// null when the type is unknown or has no layout that old.
const BrotoVersionedFunctionPtrs* GetMsgFuncPtrs(uint16_t type, const BrotocolVersion& negotiated);

// Base of every message of the protocol. On the wire a message is the packet
// id 135, the call id (from 3.1.0.0 on), the 16-bit type and the body in the
// layout of the negotiated version.
//
// Plain value: owned by one holder at a time (its creator, or the caller of
// Read); no lock.
class BrotoMessage
{
public:
    virtual ~BrotoMessage() = default;

    virtual BrotoMessageType GetType() const = 0;
    // A deep copy, call id included.
    virtual std::unique_ptr<BrotoMessage> Clone() const = 0;
    // The type the class holds in the process registry; None when its
    // registration was refused.
    virtual BrotoMessageType GetRegisteredType() const { return BrotoMessageType::None; }

    uint32_t GetRPCCallID() const { return m_RPCCallID; }
    void SetRPCCallID(uint32_t callID) { m_RPCCallID = callID; }

    // The header and the body. False when the type has no layout at the
    // version or the body could not be written; what was written stays in the
    // stream and is not to be sent.
    bool Write(BitStream& stream, const BrotocolVersion& negotiated) const;
    // The type and the body only (a message nested in a response).
    bool WriteData(BitStream& stream, const BrotocolVersion& negotiated) const;

    // A message from its header on; none when the first byte is not 135, the
    // header is short, the type is unknown or too new, or the body is refused.
    static std::unique_ptr<BrotoMessage> Read(BitStream& stream, const BrotocolVersion& negotiated);
    // The type and the body only; the call id stays 0.
    static std::unique_ptr<BrotoMessage> ReadData(BitStream& stream, const BrotocolVersion& negotiated);
    // Read over a received packet's bytes.
    static std::unique_ptr<BrotoMessage> ReadPacket(const uint8_t* data,
                                                    size_t size,
                                                    const BrotocolVersion& negotiated);

protected:
    BrotoMessage() = default;
    explicit BrotoMessage(uint32_t callID) : m_RPCCallID(callID) {}
    BrotoMessage(const BrotoMessage&) = default;
    BrotoMessage& operator=(const BrotoMessage&) = default;

private:
    uint32_t m_RPCCallID = 0;
};

// The part every message class shares: its type, its cloning, its registered
// type and the choice of its layout. T names its layouts in a static
// BrotoLayoutList s_Layouts.
template <typename T, BrotoMessageType Type>
class BrotoMessageVersioned : public BrotoMessage
{
public:
    static constexpr BrotoMessageType s_Type = Type;

    BrotoMessageType GetType() const override { return Type; }
    std::unique_ptr<BrotoMessage> Clone() const override
    {
        return std::make_unique<T>(static_cast<const T&>(*this));
    }
    BrotoMessageType GetRegisteredType() const override
    {
        // Registered when the registry maps the type to this class's layouts.
        const BrotoLayoutList* held = BrotoMessageRegistry::Instance().Find(static_cast<uint16_t>(Type));
        return held == &T::s_Layouts ? Type : BrotoMessageType::None;
    }
    static const BrotoVersionedFunctionPtrs* GetFunctionPtrs(const BrotocolVersion& negotiated)
    {
        return T::s_Layouts.Choose(negotiated);
    }

protected:
    using BrotoMessage::BrotoMessage;
};
} // namespace Brotocol
} // namespace HubraLite
