/*
 * Turns protocol messages into the bits of a BitStream and back. A writer casts the base message
 * to its concrete class and puts the fields down in a fixed order; the matching reader takes them
 * in that same order and returns a new message, or null when a field is missing. The pairs are
 * collected in constant tables keyed by the version a layout starts at, and the classes' s_Layouts
 * point at those tables. RegisterProtocolMessages then hands the lists to the registry under the
 * message types. The deep copying of the two classes that own other objects is also defined here.
 */
#include "HubraLite/Brotocol/BrotoMessages.h"

#include <algorithm>

#include "HubraLite/Brotocol/BrotoConversions.h"

namespace HubraLite
{
namespace Brotocol
{
using Definitions::DeviceLandscape;
using Definitions::Glove;
using Definitions::Timestamp;

namespace
{
// The reader of a message whose fields are read one after the other by
// ReadFields; none when any of them is missing.
template <typename T, typename ReadFields>
std::unique_ptr<BrotoMessage> ReadWith(ReadFields readFields)
{
    // Fields start at their defaults and are filled in place. On failure the half-filled message
    // is destroyed here, so a caller gets a complete message or null. The stream is not rewound.
    auto message = std::make_unique<T>();
    if (!readFields(*message))
    {
        return nullptr;
    }
    return message;
}

// An empty body needs no bits: the message type alone says it all, so writing succeeds without
// touching the stream.
bool WriteNothing(BitStream&, const BrotocolVersion&, const BrotoMessage&)
{
    return true;
}

// Unlike its writing counterpart this is a template, because the reader has to create the concrete
// class even though there is nothing to read.
template <typename T>
std::unique_ptr<BrotoMessage> ReadNothing(BitStream&, const BrotocolVersion&)
{
    return std::make_unique<T>();
}

// ---------------------------------------------------------------------------
// Plain values and arguments.

bool WriteError_2_4_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    // The cast is unchecked here, as in the writers below. It relies on the layout list of
    // RPCError being the one that leads to this function. The version parameter is unused because
    // the layout is the same from its first version on.
    stream.Write(static_cast<const RPCError&>(message).m_Error);
    return true;
}

std::unique_ptr<BrotoMessage> ReadError_2_4_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<RPCError>([&](RPCError& m) { return stream.Read(m.m_Error); });
}

bool WriteBool_2_4_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    // A bool goes out as one bit, so the reader has to use ReadBit to stay in step with it.
    stream.Write(static_cast<const RPCBool&>(message).m_Value);
    return true;
}

std::unique_ptr<BrotoMessage> ReadBool_2_4_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<RPCBool>([&](RPCBool& m) { return stream.ReadBit(m.m_Value); });
}

bool WriteInt_2_4_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    // The field's type picks the overload and so the width in the stream: changing int32_t in the
    // class would change the layout for peers too.
    stream.Write(static_cast<const RPCInt&>(message).m_Value);
    return true;
}

std::unique_ptr<BrotoMessage> ReadInt_2_4_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<RPCInt>([&](RPCInt& m) { return stream.Read(m.m_Value); });
}

bool WriteUInt_2_4_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    stream.Write(static_cast<const RPCUInt&>(message).m_Value);
    return true;
}

// The body has the same 32-bit width as that of RPCInt; what tells signed from unsigned is the
// message type, not the bits.
std::unique_ptr<BrotoMessage> ReadUInt_2_4_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<RPCUInt>([&](RPCUInt& m) { return stream.Read(m.m_Value); });
}

bool WriteCommandResponse_3_1_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    const auto& response = static_cast<const CommandResponse&>(message);
    stream.Write(response.m_Success);
    stream.Write(response.m_Response);
    return true;
}

std::unique_ptr<BrotoMessage> ReadCommandResponse_3_1_0(BitStream& stream, const BrotocolVersion&)
{
    // The && keeps the reads in the order of the writes and stops at the first that fails, so the
    // text is not attempted when the success bit is missing.
    return ReadWith<CommandResponse>(
        [&](CommandResponse& m) { return stream.ReadBit(m.m_Success) && stream.Read(m.m_Response); });
}

// A response never wraps another response, so reading one nests at most once.
bool WriteResponse_3_1_0(BitStream& stream, const BrotocolVersion& negotiated, const BrotoMessage& message)
{
    const auto& response = static_cast<const RPCResponse&>(message);
    // An absent message or a nested response is refused before WriteData runs, so in those two
    // cases nothing has been put into the stream when false is returned.
    return response.m_Message != nullptr && response.m_Message->GetType() != BrotoMessageType::RPCResponse &&
           response.m_Message->WriteData(stream, negotiated);
}

// Unlike the other readers, this one does not return null on bad content: the result is a response
// whose m_Message may be null, and whoever takes it has to check that.
std::unique_ptr<BrotoMessage> ReadResponse_3_1_0(BitStream& stream, const BrotocolVersion& negotiated)
{
    // A wrapped message that cannot be read leaves the response empty.
    auto response = std::make_unique<RPCResponse>();
    // Remembered because the type is only peeked at: ReadData below expects to find the type
    // itself at this position.
    const size_t start = stream.GetReadOffset();
    uint16_t type = 0;
    // The type is tested before ReadData is called. Without the test, a response inside a response
    // would lead back into this function, one level deeper for each wrapper found in the stream.
    if (stream.Read(type) && type != static_cast<uint16_t>(BrotoMessageType::RPCResponse) &&
        stream.SetReadOffset(start))
    {
        response->m_Message = BrotoMessage::ReadData(stream, negotiated);
    }
    return response;
}

// The start and stop results share one body, a timestamp record, so one template serves both. The
// conversion also gets the negotiated version, and its failure becomes the failure of the whole
// message.
template <typename T>
bool WriteRecordingResult_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, const BrotoMessage& message)
{
    return TimestampConversion::Write(stream, negotiated, static_cast<const T&>(message).m_Timestamp);
}

template <typename T>
std::unique_ptr<BrotoMessage> ReadRecordingResult_2_4_0(BitStream& stream, const BrotocolVersion& negotiated)
{
    return ReadWith<T>([&](T& m) { return TimestampConversion::Read(stream, negotiated, m.m_Timestamp); });
}

bool WriteRecordedFrame_2_4_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    stream.Write(static_cast<const GetInterHubraRecordedFrame&>(message).m_FrameID);
    return true;
}

std::unique_ptr<BrotoMessage> ReadRecordedFrame_2_4_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<GetInterHubraRecordedFrame>(
        [&](GetInterHubraRecordedFrame& m) { return stream.Read(m.m_FrameID); });
}

bool WriteHaptics_2_4_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    const auto& haptics = static_cast<const SetGloveHaptics&>(message);
    stream.Write(haptics.m_GloveID);
    // No count is written: both sides take the number of floats from the size of m_Powers, so
    // resizing that array would break the layout.
    for (float power : haptics.m_Powers)
    {
        stream.Write(power);
    }
    return true;
}

std::unique_ptr<BrotoMessage> ReadHaptics_2_4_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<SetGloveHaptics>([&](SetGloveHaptics& m) {
        // Leaving the lambda with false makes ReadWith drop the message, so powers read before the
        // failure do not reach a caller.
        if (!stream.Read(m.m_GloveID))
        {
            return false;
        }
        for (float& power : m.m_Powers)
        {
            if (!stream.Read(power))
            {
                return false;
            }
        }
        return true;
    });
}

bool WriteCalibrationArgs_2_4_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    stream.Write(static_cast<const GloveCalibrationArgs&>(message).m_GloveID);
    return true;
}

std::unique_ptr<BrotoMessage> ReadCalibrationArgs_2_4_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<GloveCalibrationArgs>([&](GloveCalibrationArgs& m) { return stream.Read(m.m_GloveID); });
}

bool WriteStepArgs_2_4_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    const auto& args = static_cast<const GloveCalibrationStepArgs&>(message);
    // Both fields are 32-bit integers, so swapping the order on one side would not make a read
    // fail; it would silently exchange glove id and step index.
    stream.Write(args.m_GloveID);
    stream.Write(args.m_StepIndex);
    return true;
}

std::unique_ptr<BrotoMessage> ReadStepArgs_2_4_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<GloveCalibrationStepArgs>(
        [&](GloveCalibrationStepArgs& m) { return stream.Read(m.m_GloveID) && stream.Read(m.m_StepIndex); });
}

bool WriteStepData_2_4_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    const auto& step = static_cast<const GloveCalibrationStepData&>(message);
    // Title and description are neighbours of the same type, so their order has to match the
    // reader exactly; a mix-up would go unnoticed.
    stream.Write(step.m_Index);
    stream.Write(step.m_Title);
    stream.Write(step.m_Description);
    stream.Write(step.m_Duration);
    return true;
}

std::unique_ptr<BrotoMessage> ReadStepData_2_4_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<GloveCalibrationStepData>([&](GloveCalibrationStepData& m) {
        return stream.Read(m.m_Index) && stream.Read(m.m_Title) && stream.Read(m.m_Description) &&
               stream.Read(m.m_Duration);
    });
}

bool WritePair_2_5_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    const auto& pair = static_cast<const PairArgs&>(message);
    // Glove first, then dongle, as in the reader. The two ids look alike in the stream, so nothing
    // but their position tells them apart.
    stream.Write(pair.m_GloveID);
    stream.Write(pair.m_DongleID);
    return true;
}

std::unique_ptr<BrotoMessage> ReadPair_2_5_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<PairArgs>([&](PairArgs& m) { return stream.Read(m.m_GloveID) && stream.Read(m.m_DongleID); });
}

bool WriteFirmwareUpdate_3_1_0(BitStream& stream, const BrotocolVersion&, const BrotoMessage& message)
{
    const auto& update = static_cast<const FirmwareUpdateArgs&>(message);
    stream.Write(update.m_DeviceID);
    // Takes a single bit, which the reader fetches with ReadBit.
    stream.Write(update.m_Force);
    return true;
}

std::unique_ptr<BrotoMessage> ReadFirmwareUpdate_3_1_0(BitStream& stream, const BrotocolVersion&)
{
    return ReadWith<FirmwareUpdateArgs>(
        [&](FirmwareUpdateArgs& m) { return stream.Read(m.m_DeviceID) && stream.ReadBit(m.m_Force); });
}

// ---------------------------------------------------------------------------
// The stream frame.

bool WriteStream_2_4_0(BitStream& stream, const BrotocolVersion& negotiated, const BrotoMessage& message)
{
    const auto& frame = static_cast<const InterHubraStreamMessage&>(message);
    stream.Write(frame.m_FrameID);
    // By now the frame id is already in the stream, so false leaves an incomplete body behind that
    // must not be used as a message.
    if (!TimestampConversion::Write(stream, negotiated, frame.m_Timestamp))
    {
        return false;
    }

    // The count byte must match the records: count the gloves that can be
    // written, and send the newest 255 of them.
    size_t writable = 0;
    // A first pass is needed because the count goes out ahead of the records, while unwritable
    // gloves are left out of both.
    for (const auto& glove : frame.m_Gloves)
    {
        writable += GloveConversion::CanWrite(negotiated, glove.get()) ? 1 : 0;
    }
    // The cap keeps the cast to uint8_t below from wrapping: a count of 256 would be sent as 0,
    // and the reader would take the first glove record for the landscape bit.
    const size_t count = std::min(writable, InterHubraStreamMessage::s_MaxGloves);
    // The surplus is dropped from the front, where the oldest gloves are. With 300 writable
    // gloves, count is 255 and skip is 45, so the first 45 writable ones are passed over and the
    // last 255 are sent.
    size_t skip = writable - count;
    stream.Write(static_cast<uint8_t>(count));
    for (const auto& glove : frame.m_Gloves)
    {
        // This has to be the same test as in the counting pass. It comes before the skip check so
        // that an unwritable glove does not use up a skip, which would let more records through
        // than the count says.
        if (!GloveConversion::CanWrite(negotiated, glove.get()))
        {
            continue;
        }
        if (skip > 0)
        {
            --skip;
            continue;
        }
        GloveConversion::Write(stream, negotiated, glove.get());
    }

    // The presence bit is written in both cases, since the reader expects it right after the last
    // glove.
    stream.Write(frame.m_DeviceLandscape != nullptr);
    if (frame.m_DeviceLandscape != nullptr)
    {
        DeviceLandscapeConversion::Write(stream, negotiated, frame.m_DeviceLandscape.get());
    }
    return true;
}

std::unique_ptr<BrotoMessage> ReadStream_2_4_0(BitStream& stream, const BrotocolVersion& negotiated)
{
    auto frame = std::make_unique<InterHubraStreamMessage>();
    uint8_t count = 0;
    if (!stream.Read(frame->m_FrameID) || !TimestampConversion::Read(stream, negotiated, frame->m_Timestamp) ||
        !stream.Read(count))
    {
        return nullptr;
    }
    frame->m_Gloves.reserve(count);
    // The 8-bit index is wide enough even for a count of 255: it reaches 255 and the loop ends
    // before it could wrap to 0.
    for (uint8_t i = 0; i < count; ++i)
    {
        std::unique_ptr<Glove> glove;
        // One unreadable glove fails the entire frame, because the loop has no way to find where
        // the next record or the landscape bit begins.
        if (!GloveConversion::Read(stream, negotiated, glove))
        {
            return nullptr;
        }
        frame->m_Gloves.push_back(std::move(glove));
    }
    bool hasLandscape = false;
    if (!stream.ReadBit(hasLandscape))
    {
        return nullptr;
    }
    // The landscape is the last part of the body, so no later field depends on where its reading
    // stopped; id, timestamp and gloves remain usable without it.
    if (hasLandscape)
    {
        // A landscape that cannot be read leaves the frame without one.
        DeviceLandscapeConversion::Read(stream, negotiated, frame->m_DeviceLandscape);
    }
    return frame;
}

// The layout tables, one entry per class.
constexpr BrotoVersionedFunctionPtrs s_AcknowledgementLayouts[] = {
    {Versions::s_3_1_0, &WriteNothing, &ReadNothing<RPCAcknowledgement>}};
// The version in an entry is the first one the layout is valid for, and it matches the suffix of
// the two functions beside it.
constexpr BrotoVersionedFunctionPtrs s_ResponseLayouts[] = {
    {Versions::s_3_1_0, &WriteResponse_3_1_0, &ReadResponse_3_1_0}};
constexpr BrotoVersionedFunctionPtrs s_VoidLayouts[] = {{Versions::s_2_4_0, &WriteNothing, &ReadNothing<RPCVoid>}};
constexpr BrotoVersionedFunctionPtrs s_ErrorLayouts[] = {{Versions::s_2_4_0, &WriteError_2_4_0, &ReadError_2_4_0}};
constexpr BrotoVersionedFunctionPtrs s_BoolLayouts[] = {{Versions::s_2_4_0, &WriteBool_2_4_0, &ReadBool_2_4_0}};
constexpr BrotoVersionedFunctionPtrs s_IntLayouts[] = {{Versions::s_2_4_0, &WriteInt_2_4_0, &ReadInt_2_4_0}};
constexpr BrotoVersionedFunctionPtrs s_UIntLayouts[] = {{Versions::s_2_4_0, &WriteUInt_2_4_0, &ReadUInt_2_4_0}};
constexpr BrotoVersionedFunctionPtrs s_CommandResponseLayouts[] = {
    {Versions::s_3_1_0, &WriteCommandResponse_3_1_0, &ReadCommandResponse_3_1_0}};
// Both functions must be instantiated for the class that owns the table. This table and the next
// differ in nothing but that class.
constexpr BrotoVersionedFunctionPtrs s_StartRecordingLayouts[] = {
    {Versions::s_2_4_0,
     &WriteRecordingResult_2_4_0<ResultStartInterHubraRecording>,
     &ReadRecordingResult_2_4_0<ResultStartInterHubraRecording>}};
constexpr BrotoVersionedFunctionPtrs s_StopRecordingLayouts[] = {
    {Versions::s_2_4_0,
     &WriteRecordingResult_2_4_0<ResultStopInterHubraRecording>,
     &ReadRecordingResult_2_4_0<ResultStopInterHubraRecording>}};
constexpr BrotoVersionedFunctionPtrs s_RecordedFrameLayouts[] = {
    {Versions::s_2_4_0, &WriteRecordedFrame_2_4_0, &ReadRecordedFrame_2_4_0}};
constexpr BrotoVersionedFunctionPtrs s_HapticsLayouts[] = {
    {Versions::s_2_4_0, &WriteHaptics_2_4_0, &ReadHaptics_2_4_0}};
constexpr BrotoVersionedFunctionPtrs s_CalibrationArgsLayouts[] = {
    {Versions::s_2_4_0, &WriteCalibrationArgs_2_4_0, &ReadCalibrationArgs_2_4_0}};
constexpr BrotoVersionedFunctionPtrs s_StepArgsLayouts[] = {
    {Versions::s_2_4_0, &WriteStepArgs_2_4_0, &ReadStepArgs_2_4_0}};
constexpr BrotoVersionedFunctionPtrs s_StepDataLayouts[] = {
    {Versions::s_2_4_0, &WriteStepData_2_4_0, &ReadStepData_2_4_0}};
constexpr BrotoVersionedFunctionPtrs s_PairLayouts[] = {{Versions::s_2_5_0, &WritePair_2_5_0, &ReadPair_2_5_0}};
constexpr BrotoVersionedFunctionPtrs s_FirmwareUpdateLayouts[] = {
    {Versions::s_3_1_0, &WriteFirmwareUpdate_3_1_0, &ReadFirmwareUpdate_3_1_0}};
constexpr BrotoVersionedFunctionPtrs s_StreamLayouts[] = {{Versions::s_2_4_0, &WriteStream_2_4_0, &ReadStream_2_4_0}};

// Taking the array by reference lets the compiler deduce its length, so a table that gains an
// entry needs no change here. The list refers to the table itself, which works because the tables
// live as long as the program.
template <size_t Count>
constexpr BrotoLayoutList List(const BrotoVersionedFunctionPtrs (&entries)[Count])
{
    return BrotoLayoutList{entries, Count};
}
} // namespace

// These definitions tie a class to its own table. Since the writers cast without a check, a list
// given to the wrong class would make them treat a message as a type it is not.
const BrotoLayoutList RPCAcknowledgement::s_Layouts = List(s_AcknowledgementLayouts);
const BrotoLayoutList RPCResponse::s_Layouts = List(s_ResponseLayouts);
const BrotoLayoutList RPCVoid::s_Layouts = List(s_VoidLayouts);
const BrotoLayoutList RPCError::s_Layouts = List(s_ErrorLayouts);
const BrotoLayoutList RPCBool::s_Layouts = List(s_BoolLayouts);
const BrotoLayoutList RPCInt::s_Layouts = List(s_IntLayouts);
const BrotoLayoutList RPCUInt::s_Layouts = List(s_UIntLayouts);
const BrotoLayoutList CommandResponse::s_Layouts = List(s_CommandResponseLayouts);
const BrotoLayoutList ResultStartInterHubraRecording::s_Layouts = List(s_StartRecordingLayouts);
const BrotoLayoutList ResultStopInterHubraRecording::s_Layouts = List(s_StopRecordingLayouts);
const BrotoLayoutList GetInterHubraRecordedFrame::s_Layouts = List(s_RecordedFrameLayouts);
const BrotoLayoutList SetGloveHaptics::s_Layouts = List(s_HapticsLayouts);
const BrotoLayoutList GloveCalibrationArgs::s_Layouts = List(s_CalibrationArgsLayouts);
const BrotoLayoutList GloveCalibrationStepArgs::s_Layouts = List(s_StepArgsLayouts);
const BrotoLayoutList GloveCalibrationStepData::s_Layouts = List(s_StepDataLayouts);
const BrotoLayoutList PairArgs::s_Layouts = List(s_PairLayouts);
const BrotoLayoutList FirmwareUpdateArgs::s_Layouts = List(s_FirmwareUpdateLayouts);
const BrotoLayoutList InterHubraStreamMessage::s_Layouts = List(s_StreamLayouts);

// The wrapped message is held by a unique_ptr, which cannot be copied, so it is cloned through its
// virtual type; an empty response gives an empty copy.
RPCResponse::RPCResponse(const RPCResponse& other)
    : BrotoMessageVersioned(other), m_Message(other.m_Message != nullptr ? other.m_Message->Clone() : nullptr)
{
}

RPCResponse& RPCResponse::operator=(const RPCResponse& other)
{
    if (this != &other)
    {
        BrotoMessageVersioned::operator=(other);
        // The clone is made before the assignment releases the old message, and a null source
        // clears the one held so far.
        m_Message = other.m_Message != nullptr ? other.m_Message->Clone() : nullptr;
    }
    return *this;
}

InterHubraStreamMessage::InterHubraStreamMessage(const InterHubraStreamMessage& other)
    : BrotoMessageVersioned(other), m_FrameID(other.m_FrameID), m_Timestamp(other.m_Timestamp)
{
    // Glove's Clone yields a raw pointer that the vector element takes over. With the room
    // reserved up front, emplace_back does not have to reallocate, so no allocation can fail while
    // a clone is still without an owner.
    m_Gloves.reserve(other.m_Gloves.size());
    for (const auto& glove : other.m_Gloves)
    {
        // A null entry is copied as null, so both lists keep the same length and positions.
        m_Gloves.emplace_back(glove != nullptr ? glove->Clone() : nullptr);
    }
    if (other.m_DeviceLandscape != nullptr)
    {
        m_DeviceLandscape.reset(other.m_DeviceLandscape->Clone());
    }
}

InterHubraStreamMessage& InterHubraStreamMessage::operator=(const InterHubraStreamMessage& other)
{
    if (this != &other)
    {
        // The cloning happens in a local copy, so if it throws, this frame is unchanged. The
        // std::move then selects the defaulted move assignment; without it the line would call
        // this same operator again without end.
        InterHubraStreamMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// A new message class needs a layout table, an s_Layouts definition and a line here. The lists are
// passed by address, which stays valid because they are static members.
void RegisterProtocolMessages(BrotoMessageRegistry& registry)
{
    registry.Register(InterHubraStreamMessage::s_Type, &InterHubraStreamMessage::s_Layouts);
    registry.Register(RPCAcknowledgement::s_Type, &RPCAcknowledgement::s_Layouts);
    registry.Register(RPCResponse::s_Type, &RPCResponse::s_Layouts);
    registry.Register(RPCVoid::s_Type, &RPCVoid::s_Layouts);
    registry.Register(RPCError::s_Type, &RPCError::s_Layouts);
    registry.Register(RPCBool::s_Type, &RPCBool::s_Layouts);
    registry.Register(RPCInt::s_Type, &RPCInt::s_Layouts);
    registry.Register(RPCUInt::s_Type, &RPCUInt::s_Layouts);
    registry.Register(CommandResponse::s_Type, &CommandResponse::s_Layouts);
    registry.Register(ResultStartInterHubraRecording::s_Type, &ResultStartInterHubraRecording::s_Layouts);
    registry.Register(ResultStopInterHubraRecording::s_Type, &ResultStopInterHubraRecording::s_Layouts);
    registry.Register(GetInterHubraRecordedFrame::s_Type, &GetInterHubraRecordedFrame::s_Layouts);
    registry.Register(SetGloveHaptics::s_Type, &SetGloveHaptics::s_Layouts);
    registry.Register(GloveCalibrationArgs::s_Type, &GloveCalibrationArgs::s_Layouts);
    registry.Register(GloveCalibrationStepArgs::s_Type, &GloveCalibrationStepArgs::s_Layouts);
    registry.Register(GloveCalibrationStepData::s_Type, &GloveCalibrationStepData::s_Layouts);
    registry.Register(PairArgs::s_Type, &PairArgs::s_Layouts);
    registry.Register(FirmwareUpdateArgs::s_Type, &FirmwareUpdateArgs::s_Layouts);
}
} // namespace Brotocol
} // namespace HubraLite
