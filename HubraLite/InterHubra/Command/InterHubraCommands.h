#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Definitions/Calibration/CalibrationStepData.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/InterHubra/Command/BaseInterHubraCommand.h"
#include "linux/Lock.h"

// The host-to-host commands. Client forms are built by the exported calls and
// carried out by the service or a connector; server forms are built on a net
// device from a decoded remote call and carry the caller's peer id and call
// id. Threads as BaseInterHubraCommand: results are written by the running
// thread before Finish and read after it.
namespace HubraLite
{
namespace InterHubra
{
namespace Command
{
using Kind = InterHubraCommandKind;

// Switches the service between client and net-device mode.
class SetIsNetDevice final : public InterHubraCommandType<SetIsNetDevice, Kind::SetIsNetDevice>
{
public:
    explicit SetIsNetDevice(bool isNetDevice)
        : InterHubraCommandType(0, InterHubraCommandTarget::Service), m_IsNetDevice(isNetDevice)
    {
    }
    std::string GetTypeName() const override { return "SetIsNetDevice"; }
    bool GetIsNetDevice() const { return m_IsNetDevice; }

private:
    const bool m_IsNetDevice;
};

// Connects to a net device found on the network. Owns its copy of the record.
class ConnectToNetDevice final : public InterHubraCommandType<ConnectToNetDevice, Kind::ConnectToNetDevice>
{
public:
    explicit ConnectToNetDevice(Definitions::PeerInfo peer)
        : InterHubraCommandType(0, InterHubraCommandTarget::Service), m_PeerInfo(std::move(peer))
    {
    }
    std::string GetTypeName() const override { return "ConnectToNetDevice"; }
    const Definitions::PeerInfo* GetPeerInfo() const { return &m_PeerInfo; }

private:
    const Definitions::PeerInfo m_PeerInfo;
};

// Disconnects from a connected net device. Owns its copy of the record.
class DisconnectFromNetDevice final
    : public InterHubraCommandType<DisconnectFromNetDevice, Kind::DisconnectFromNetDevice>
{
public:
    explicit DisconnectFromNetDevice(Definitions::PeerInfo peer)
        : InterHubraCommandType(0, InterHubraCommandTarget::Service), m_PeerInfo(std::move(peer))
    {
    }
    std::string GetTypeName() const override { return "DisconnectFromNetDevice"; }
    const Definitions::PeerInfo* GetPeerInfo() const { return &m_PeerInfo; }

private:
    const Definitions::PeerInfo m_PeerInfo;
};

// Pairs a glove of the net device with one of its dongles (dongle 0: any).
class Pair final : public InterHubraCommandType<Pair, Kind::Pair>
{
public:
    Pair(uint32_t netID, uint32_t gloveID, uint32_t dongleID)
        : InterHubraCommandType(netID, InterHubraCommandTarget::RemoteNetDevice), m_GloveID(gloveID),
          m_DongleID(dongleID)
    {
    }
    Pair(Transport::PeerGuid client, const Brotocol::PairArgs& message)
        : InterHubraCommandType(client, message.GetRPCCallID()), m_GloveID(message.m_GloveID),
          m_DongleID(message.m_DongleID)
    {
    }
    std::string GetTypeName() const override { return "InterHubraPair"; }
    uint32_t GetGloveID() const { return m_GloveID; }
    uint32_t GetDongleID() const { return m_DongleID; }

private:
    const uint32_t m_GloveID;
    const uint32_t m_DongleID;
};

// Unpairs a glove of the net device.
class Unpair final : public InterHubraCommandType<Unpair, Kind::Unpair>
{
public:
    Unpair(uint32_t netID, uint32_t gloveID)
        : InterHubraCommandType(netID, InterHubraCommandTarget::RemoteNetDevice), m_GloveID(gloveID)
    {
    }
    Unpair(Transport::PeerGuid client, const Brotocol::RPCUInt& message)
        : InterHubraCommandType(client, message.GetRPCCallID()), m_GloveID(message.m_Value)
    {
    }
    std::string GetTypeName() const override { return "InterHubraUnpair"; }
    uint32_t GetGloveID() const { return m_GloveID; }

private:
    const uint32_t m_GloveID;
};

// Vibration powers of a glove's five fingers. The server form comes from a
// signal: no caller peer id, no call id.
class SetHaptics final : public InterHubraCommandType<SetHaptics, Kind::SetHaptics>
{
public:
    SetHaptics(uint32_t netID, uint32_t gloveID, const std::array<float, 5>& powers)
        : InterHubraCommandType(netID, InterHubraCommandTarget::RemoteNetDevice), m_GloveID(gloveID), m_Powers(powers)
    {
    }
    SetHaptics(uint32_t gloveID, const std::array<float, 5>& powers)
        : InterHubraCommandType(Transport::kUnassignedPeerGuid, 0), m_GloveID(gloveID), m_Powers(powers)
    {
    }
    std::string GetTypeName() const override { return "InterHubraSetHaptics"; }
    uint32_t GetGloveID() const { return m_GloveID; }
    const std::array<float, 5>& GetPowers() const { return m_Powers; }

private:
    const uint32_t m_GloveID;
    const std::array<float, 5> m_Powers;
};

// Updates a device's firmware; the response text carries the net device's
// answer.
class FirmwareUpdate final : public InterHubraCommandType<FirmwareUpdate, Kind::FirmwareUpdate>
{
public:
    FirmwareUpdate(uint32_t netID, uint32_t deviceID, bool force)
        : InterHubraCommandType(netID, InterHubraCommandTarget::RemoteNetDevice), m_DeviceID(deviceID),
          m_ForceUpdate(force)
    {
    }
    FirmwareUpdate(Transport::PeerGuid client, const Brotocol::FirmwareUpdateArgs& message)
        : InterHubraCommandType(client, message.GetRPCCallID()), m_DeviceID(message.m_DeviceID),
          m_ForceUpdate(message.m_Force)
    {
    }
    std::string GetTypeName() const override { return "InterHubraFirmwareUpdate"; }
    uint32_t GetDeviceID() const { return m_DeviceID; }
    bool GetForceUpdate() const { return m_ForceUpdate; }

private:
    const uint32_t m_DeviceID;
    const bool m_ForceUpdate;
};

// The part the calibration commands of one glove share.
template <typename Derived, InterHubraCommandKind K>
class GloveCalibrationCommand : public InterHubraCommandType<Derived, K>
{
public:
    uint32_t GetGloveID() const { return m_GloveID; }

protected:
    GloveCalibrationCommand(uint32_t netID, uint32_t gloveID)
        : InterHubraCommandType<Derived, K>(netID, InterHubraCommandTarget::RemoteNetDevice), m_GloveID(gloveID)
    {
    }
    GloveCalibrationCommand(Transport::PeerGuid client, uint32_t callID, uint32_t gloveID)
        : InterHubraCommandType<Derived, K>(client, callID), m_GloveID(gloveID)
    {
    }

private:
    const uint32_t m_GloveID;
};

// The calibration commands that name a glove only.
#define KALVO_INTERHUBRA_GLOVE_CALIBRATION_COMMAND(ClassName)                                                      \
    class ClassName final : public GloveCalibrationCommand<ClassName, Kind::ClassName>                             \
    {                                                                                                              \
    public:                                                                                                        \
        ClassName(uint32_t netID, uint32_t gloveID) : GloveCalibrationCommand(netID, gloveID) {}                   \
        ClassName(Transport::PeerGuid client, const Brotocol::GloveCalibrationArgs& message)                      \
            : GloveCalibrationCommand(client, message.GetRPCCallID(), message.m_GloveID)                           \
        {                                                                                                          \
        }                                                                                                          \
        std::string GetTypeName() const override { return "InterHubra" #ClassName; }                               \
    }

KALVO_INTERHUBRA_GLOVE_CALIBRATION_COMMAND(GloveCalibrationStart);
KALVO_INTERHUBRA_GLOVE_CALIBRATION_COMMAND(GloveCalibrationStop);
KALVO_INTERHUBRA_GLOVE_CALIBRATION_COMMAND(GloveCalibrationFinish);
#undef KALVO_INTERHUBRA_GLOVE_CALIBRATION_COMMAND

// Asks for the number of calibration steps of a glove (0 until answered).
class GloveCalibrationGetNumberOfSteps final
    : public GloveCalibrationCommand<GloveCalibrationGetNumberOfSteps, Kind::GloveCalibrationGetNumberOfSteps>
{
public:
    GloveCalibrationGetNumberOfSteps(uint32_t netID, uint32_t gloveID) : GloveCalibrationCommand(netID, gloveID) {}
    GloveCalibrationGetNumberOfSteps(Transport::PeerGuid client, const Brotocol::GloveCalibrationArgs& message)
        : GloveCalibrationCommand(client, message.GetRPCCallID(), message.m_GloveID)
    {
    }
    std::string GetTypeName() const override { return "InterHubraGloveCalibrationGetNumberOfSteps"; }
    void SetNumberOfSteps(uint32_t steps) { m_NumberOfSteps = steps; }
    uint32_t GetNumberOfSteps() const { return m_NumberOfSteps; }

private:
    uint32_t m_NumberOfSteps = 0;
};

// Asks for one calibration step of a glove (an empty step until answered).
class GloveCalibrationGetStepData final
    : public GloveCalibrationCommand<GloveCalibrationGetStepData, Kind::GloveCalibrationGetStepData>
{
public:
    GloveCalibrationGetStepData(uint32_t netID, uint32_t gloveID, uint32_t stepIndex)
        : GloveCalibrationCommand(netID, gloveID), m_StepIndex(stepIndex)
    {
    }
    GloveCalibrationGetStepData(Transport::PeerGuid client, const Brotocol::GloveCalibrationStepArgs& message)
        : GloveCalibrationCommand(client, message.GetRPCCallID(), message.m_GloveID), m_StepIndex(message.m_StepIndex)
    {
    }
    std::string GetTypeName() const override { return "InterHubraGloveCalibrationGetStepData"; }
    uint32_t GetStepIndex() const { return m_StepIndex; }
    void SetStepData(const Definitions::Calibration::CalibrationStepData& step) { m_StepData = step; }
    // A copy.
    Definitions::Calibration::CalibrationStepData GetStepData() const { return m_StepData; }

private:
    const uint32_t m_StepIndex;
    // The default step record (index 0, "Invalid", no description, 0 s) until answered.
    Definitions::Calibration::CalibrationStepData m_StepData{0, "Invalid", "", 0.0f};
};

// Starts one calibration step of a glove.
class GloveCalibrationStartStep final
    : public GloveCalibrationCommand<GloveCalibrationStartStep, Kind::GloveCalibrationStartStep>
{
public:
    GloveCalibrationStartStep(uint32_t netID, uint32_t gloveID, uint32_t stepIndex)
        : GloveCalibrationCommand(netID, gloveID), m_StepIndex(stepIndex)
    {
    }
    GloveCalibrationStartStep(Transport::PeerGuid client, const Brotocol::GloveCalibrationStepArgs& message)
        : GloveCalibrationCommand(client, message.GetRPCCallID(), message.m_GloveID), m_StepIndex(message.m_StepIndex)
    {
    }
    std::string GetTypeName() const override { return "InterHubraGloveCalibrationStartStep"; }
    uint32_t GetStepIndex() const { return m_StepIndex; }

private:
    const uint32_t m_StepIndex;
};

// Starts a remote recording: on the client with the application's time, on
// the net device with the time the request arrived.
class StartInterHubraRecording final
    : public InterHubraCommandType<StartInterHubraRecording, Kind::StartInterHubraRecording>
{
public:
    explicit StartInterHubraRecording(Definitions::Timestamp timestamp)
        : InterHubraCommandType(0, InterHubraCommandTarget::Service), m_Timestamp(timestamp)
    {
    }
    StartInterHubraRecording(Transport::PeerGuid client, const Brotocol::RPCVoid& message,
                             Definitions::Timestamp received)
        : InterHubraCommandType(client, message.GetRPCCallID()), m_Timestamp(received)
    {
    }
    std::string GetTypeName() const override { return "StartInterHubraRecording"; }
    Definitions::Timestamp GetTimestamp() const { return m_Timestamp; }

private:
    const Definitions::Timestamp m_Timestamp;
};

// Stops a remote recording; the same two forms as the start.
class StopInterHubraRecording final
    : public InterHubraCommandType<StopInterHubraRecording, Kind::StopInterHubraRecording>
{
public:
    explicit StopInterHubraRecording(Definitions::Timestamp timestamp)
        : InterHubraCommandType(0, InterHubraCommandTarget::Service), m_Timestamp(timestamp)
    {
    }
    StopInterHubraRecording(Transport::PeerGuid client, const Brotocol::RPCVoid& message,
                            Definitions::Timestamp received)
        : InterHubraCommandType(client, message.GetRPCCallID()), m_Timestamp(received)
    {
    }
    std::string GetTypeName() const override { return "StopInterHubraRecording"; }
    Definitions::Timestamp GetTimestamp() const { return m_Timestamp; }

private:
    const Definitions::Timestamp m_Timestamp;
};

// Takes the next recorded frame of a connection. Owns the frame set last.
class GetNextInterHubraRecordingFrame final
    : public InterHubraCommandType<GetNextInterHubraRecordingFrame, Kind::GetNextInterHubraRecordingFrame>
{
public:
    explicit GetNextInterHubraRecordingFrame(uint32_t netID)
        : InterHubraCommandType(netID, InterHubraCommandTarget::RemoteNetDevice)
    {
    }
    std::string GetTypeName() const override { return "GetNextInterHubraRecordingFrame"; }

    // Takes the frame, deleting the one held before.
    void SetFrameData(std::unique_ptr<Brotocol::InterHubraStreamMessage> frame);
    // A new copy of the held frame (the caller owns it), or null.
    std::unique_ptr<Brotocol::InterHubraStreamMessage> GetFrameData() const;
    void SetIsLastFrame(bool isLast) { m_IsLastFrame = isLast; }
    bool GetIsLastFrame() const { return m_IsLastFrame; }
    // Whether the frame's recording dropped frames at its memory limit.
    void SetRecordingWasCut(bool cut) { m_RecordingWasCut = cut; }
    bool GetRecordingWasCut() const { return m_RecordingWasCut; }

private:
    mutable KalvoSDK::Mutex m_FrameMutex;
    std::unique_ptr<Brotocol::InterHubraStreamMessage> m_Frame;
    bool m_IsLastFrame = false;
    bool m_RecordingWasCut = false;
};

// A remote client asks the net device for one recorded frame.
class GetInterHubraRecordingFrame final
    : public InterHubraCommandType<GetInterHubraRecordingFrame, Kind::GetInterHubraRecordingFrame>
{
public:
    GetInterHubraRecordingFrame(Transport::PeerGuid client, const Brotocol::GetInterHubraRecordedFrame& message)
        : InterHubraCommandType(client, message.GetRPCCallID()), m_FrameID(message.m_FrameID)
    {
    }
    std::string GetTypeName() const override { return "GetInterHubraRecordingFrame"; }
    uint32_t GetFrameID() const { return m_FrameID; }

private:
    const uint32_t m_FrameID;
};
} // namespace Command
} // namespace InterHubra
} // namespace HubraLite
