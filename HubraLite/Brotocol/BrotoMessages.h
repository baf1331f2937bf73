#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessage.h"
#include "HubraLite/Definitions/Calibration/CalibrationStepData.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Timestamp.h"

// The messages of the protocol. Fields are public data; each class has one
// body layout, valid from the version its type appeared in (see
// BrotoMessages.cpp). Every message is a plain value owned by one holder at a
// time; none has a lock.
namespace HubraLite
{
namespace Brotocol
{
// Sent by a net device as soon as it takes a call (3.1.0.0 on). Body empty.
class RPCAcknowledgement final : public BrotoMessageVersioned<RPCAcknowledgement, BrotoMessageType::RPCAcknowledgement>
{
public:
    static const BrotoLayoutList s_Layouts;

    RPCAcknowledgement() = default;
    explicit RPCAcknowledgement(uint32_t callID) : BrotoMessageVersioned(callID) {}
};

// A call without a value, or a result without one. Body empty.
class RPCVoid final : public BrotoMessageVersioned<RPCVoid, BrotoMessageType::RPCVoid>
{
public:
    static const BrotoLayoutList s_Layouts;
};

// A call that failed, with why. Body: the text.
class RPCError final : public BrotoMessageVersioned<RPCError, BrotoMessageType::RPCError>
{
public:
    static const BrotoLayoutList s_Layouts;

    RPCError() = default;
    explicit RPCError(std::string text) : m_Error(std::move(text)) {}

    std::string m_Error;
};

// Body: one bit.
class RPCBool final : public BrotoMessageVersioned<RPCBool, BrotoMessageType::RPCBool>
{
public:
    static const BrotoLayoutList s_Layouts;

    RPCBool() = default;
    explicit RPCBool(bool value) : m_Value(value) {}

    bool m_Value = false;
};

// Body: 32 bits, signed.
class RPCInt final : public BrotoMessageVersioned<RPCInt, BrotoMessageType::RPCInt>
{
public:
    static const BrotoLayoutList s_Layouts;

    RPCInt() = default;
    explicit RPCInt(int32_t value) : m_Value(value) {}

    int32_t m_Value = 0;
};

// Body: 32 bits, unsigned.
class RPCUInt final : public BrotoMessageVersioned<RPCUInt, BrotoMessageType::RPCUInt>
{
public:
    static const BrotoLayoutList s_Layouts;

    RPCUInt() = default;
    explicit RPCUInt(uint32_t value) : m_Value(value) {}

    uint32_t m_Value = 0;
};

// The outcome of a command run for a remote caller (3.1.0.0 on). Body: the
// success bit, then the text.
class CommandResponse final : public BrotoMessageVersioned<CommandResponse, BrotoMessageType::CommandResponse>
{
public:
    static const BrotoLayoutList s_Layouts;

    CommandResponse() = default;
    CommandResponse(bool success, std::string response) : m_Success(success), m_Response(std::move(response)) {}

    bool m_Success = false;
    std::string m_Response;
};

// A call's result, sent apart from its acknowledgement (3.1.0.0 on). Owns the
// wrapped message, which may be absent. Body: the wrapped message's type and
// body; the call id travels only in the response's header.
class RPCResponse final : public BrotoMessageVersioned<RPCResponse, BrotoMessageType::RPCResponse>
{
public:
    static const BrotoLayoutList s_Layouts;

    RPCResponse() = default;
    explicit RPCResponse(std::unique_ptr<BrotoMessage> message) : m_Message(std::move(message)) {}
    RPCResponse(uint32_t callID, std::unique_ptr<BrotoMessage> message)
        : BrotoMessageVersioned(callID), m_Message(std::move(message))
    {
    }
    RPCResponse(const RPCResponse& other);
    RPCResponse& operator=(const RPCResponse& other);
    RPCResponse(RPCResponse&&) noexcept = default;
    RPCResponse& operator=(RPCResponse&&) noexcept = default;
    ~RPCResponse() override = default;

    std::unique_ptr<BrotoMessage> m_Message;
};

// When the net device started recording. Body: the timestamp record.
class ResultStartInterHubraRecording final
    : public BrotoMessageVersioned<ResultStartInterHubraRecording, BrotoMessageType::ResultStartInterHubraRecording>
{
public:
    static const BrotoLayoutList s_Layouts;

    ResultStartInterHubraRecording() = default;
    explicit ResultStartInterHubraRecording(Definitions::Timestamp timestamp) : m_Timestamp(timestamp) {}

    Definitions::Timestamp m_Timestamp;
};

// When the net device stopped recording. Body: the timestamp record.
class ResultStopInterHubraRecording final
    : public BrotoMessageVersioned<ResultStopInterHubraRecording, BrotoMessageType::ResultStopInterHubraRecording>
{
public:
    static const BrotoLayoutList s_Layouts;

    ResultStopInterHubraRecording() = default;
    explicit ResultStopInterHubraRecording(Definitions::Timestamp timestamp) : m_Timestamp(timestamp) {}

    Definitions::Timestamp m_Timestamp;
};

// Asks for one recorded frame. Body: the frame id (32 bits).
class GetInterHubraRecordedFrame final
    : public BrotoMessageVersioned<GetInterHubraRecordedFrame, BrotoMessageType::GetInterHubraRecordedFrame>
{
public:
    static const BrotoLayoutList s_Layouts;

    GetInterHubraRecordedFrame() = default;
    explicit GetInterHubraRecordedFrame(uint32_t frameID) : m_FrameID(frameID) {}

    uint32_t m_FrameID = 0;
};

// Vibration powers of a glove's five fingers. Body: glove id, five floats.
class SetGloveHaptics final : public BrotoMessageVersioned<SetGloveHaptics, BrotoMessageType::SetGloveHaptics>
{
public:
    static const BrotoLayoutList s_Layouts;

    SetGloveHaptics() = default;
    SetGloveHaptics(uint32_t gloveID, const std::array<float, 5>& powers) : m_GloveID(gloveID), m_Powers(powers) {}

    uint32_t m_GloveID = 0;
    std::array<float, 5> m_Powers{};
};

// Body: the glove id (32 bits).
class GloveCalibrationArgs final
    : public BrotoMessageVersioned<GloveCalibrationArgs, BrotoMessageType::GloveCalibrationArgs>
{
public:
    static const BrotoLayoutList s_Layouts;

    GloveCalibrationArgs() = default;
    explicit GloveCalibrationArgs(uint32_t gloveID) : m_GloveID(gloveID) {}

    uint32_t m_GloveID = 0;
};

// Body: the glove id and the step index (32 bits each).
class GloveCalibrationStepArgs final
    : public BrotoMessageVersioned<GloveCalibrationStepArgs, BrotoMessageType::GloveCalibrationStepArgs>
{
public:
    static const BrotoLayoutList s_Layouts;

    GloveCalibrationStepArgs() = default;
    GloveCalibrationStepArgs(uint32_t gloveID, uint32_t stepIndex) : m_GloveID(gloveID), m_StepIndex(stepIndex) {}

    uint32_t m_GloveID = 0;
    uint32_t m_StepIndex = 0;
};

// One calibration step. Body: index (32 bits), title, description, duration
// (float seconds).
class GloveCalibrationStepData final
    : public BrotoMessageVersioned<GloveCalibrationStepData, BrotoMessageType::GloveCalibrationStepData>
{
public:
    static const BrotoLayoutList s_Layouts;

    GloveCalibrationStepData() = default;
    GloveCalibrationStepData(uint32_t index, std::string title, std::string description, float duration)
        : m_Index(index), m_Title(std::move(title)), m_Description(std::move(description)), m_Duration(duration)
    {
    }
    explicit GloveCalibrationStepData(const Definitions::Calibration::CalibrationStepData& step)
        : GloveCalibrationStepData(step.GetIndex(), step.GetTitle(), step.GetDescription(), step.GetDuration())
    {
    }

    Definitions::Calibration::CalibrationStepData ToStepData() const
    {
        return Definitions::Calibration::CalibrationStepData(m_Index, m_Title, m_Description, m_Duration);
    }

    uint32_t m_Index = 0;
    std::string m_Title;
    std::string m_Description;
    float m_Duration = 0.0f;
};

// Pairs a glove with a dongle (2.5.0.0 on). Body: the two ids.
class PairArgs final : public BrotoMessageVersioned<PairArgs, BrotoMessageType::PairArgs>
{
public:
    static const BrotoLayoutList s_Layouts;

    PairArgs() = default;
    PairArgs(uint32_t gloveID, uint32_t dongleID) : m_GloveID(gloveID), m_DongleID(dongleID) {}

    uint32_t m_GloveID = 0;
    uint32_t m_DongleID = 0;
};

// Updates a device's firmware (3.1.0.0 on). Body: the device id, the force bit.
class FirmwareUpdateArgs final
    : public BrotoMessageVersioned<FirmwareUpdateArgs, BrotoMessageType::FirmwareUpdateArgs>
{
public:
    static const BrotoLayoutList s_Layouts;

    FirmwareUpdateArgs() = default;
    FirmwareUpdateArgs(uint32_t deviceID, bool force) : m_DeviceID(deviceID), m_Force(force) {}

    uint32_t m_DeviceID = 0;
    bool m_Force = false;
};

// One frame of a net device's stream: its id, when it was made, the gloves
// queued since the previous frame and the latest device landscape, if any.
// Owns the gloves and the landscape; copies are deep.
//
// Body: frame id (32 bits), timestamp record, glove count (8 bits), the glove
// records, the landscape bit, the landscape record when the bit is 1. At most
// 255 gloves go into one frame: the newest 255 of a longer list (the count
// always matches the records that follow), and a glove without a sample of a
// kind the protocol carries is left out.
class InterHubraStreamMessage final
    : public BrotoMessageVersioned<InterHubraStreamMessage, BrotoMessageType::InterHubraStream>
{
public:
    static const BrotoLayoutList s_Layouts;
    static constexpr size_t s_MaxGloves = 255;

    InterHubraStreamMessage() = default;
    InterHubraStreamMessage(uint32_t frameID, Definitions::Timestamp timestamp)
        : m_FrameID(frameID), m_Timestamp(timestamp)
    {
    }
    InterHubraStreamMessage(const InterHubraStreamMessage& other);
    InterHubraStreamMessage& operator=(const InterHubraStreamMessage& other);
    InterHubraStreamMessage(InterHubraStreamMessage&&) noexcept = default;
    InterHubraStreamMessage& operator=(InterHubraStreamMessage&&) noexcept = default;
    ~InterHubraStreamMessage() override = default;

    uint32_t m_FrameID = 0;
    Definitions::Timestamp m_Timestamp;
    std::vector<std::unique_ptr<Definitions::Glove>> m_Gloves;
    std::unique_ptr<Definitions::DeviceLandscape> m_DeviceLandscape;
};

// Registers the eighteen message classes of the protocol with the registry.
void RegisterProtocolMessages(BrotoMessageRegistry& registry);
} // namespace Brotocol
} // namespace HubraLite
