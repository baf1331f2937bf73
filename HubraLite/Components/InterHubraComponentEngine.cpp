// The host-to-host component's engine: the host-to-host service of the
// component hub, its requests as host-to-host commands, and the frames of net
// devices read as public records.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/Components/ComponentSlot.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "HubraLite/InterHubra/PeerInput.h"
#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/SkeletonConversion.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "SDKBase/Components/InterHubraEngine.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Components
{
namespace
{
namespace IH = InterHubra;
namespace IHCommand = InterHubra::Command;
using KalvoSDK::Components::CalibrationStep;
using KalvoSDK::Components::Completion;
using KalvoSDK::Components::InterHubraEngine;
using KalvoSDK::Components::InterHubraFrame;
using StreamMessage = Brotocol::InterHubraStreamMessage;

// The peer settings the next component starts from; guarded by
// s_PeerOptionsMutex (set by tests on their thread, read by the factory).
// Never destroyed: InterHubra_Initialize may run while the process ends.
KalvoSDK::Mutex s_PeerOptionsMutex;
// Holds the type's defaults until SetInterHubraPeerOptions replaces the whole structure.
IH::InterHubraPeerOptions& s_PeerOptions = *new IH::InterHubraPeerOptions();

// A frame of a net device over its message, which it may own (a recorded
// frame) or only see (a live frame, valid during the stream handler).
class StreamFrame final : public InterHubraFrame
{
public:
    // For a live frame m_Owned stays null and m_Frame refers to the caller's message, so this
    // object must not outlive the handler call it is made in.
    explicit StreamFrame(const StreamMessage& frame) : m_Frame(frame) {}
    // A recorded frame; recordingWasCut: its recording dropped frames at its limit.
    StreamFrame(std::unique_ptr<StreamMessage> owned, bool recordingWasCut)
        : m_Owned(std::move(owned)), m_Frame(*m_Owned), m_RecordingWasCut(recordingWasCut)
    {
    }

    // Gives the frame's general data and the number of gloves, but not the gloves: the reader
    // fetches those one at a time through CopyGlove.
    void FillInfo(InterHubraStreamInfo& info) const override
    {
        info.frameId = m_Frame.m_FrameID;
        SDKConversion::TimestampToWrapper(m_Frame.m_Timestamp, info.timestamp);
        info.gloveCount = GetGloveCount();
        info.hasDeviceLandscape = m_Frame.m_DeviceLandscape != nullptr;
        info.recordingWasCut = m_RecordingWasCut;
        // Initialised even when the frame has no landscape, so the record never carries old
        // contents; hasDeviceLandscape tells whether it was filled from the frame.
        DeviceLandscape_Init(&info.deviceLandscape);
        if (m_Frame.m_DeviceLandscape != nullptr)
        {
            SDKConversion::InterHubraDeviceLandscapeToWrapper(*m_Frame.m_DeviceLandscape, info.deviceLandscape);
        }
    }

    uint32_t GetGloveCount() const override { return static_cast<uint32_t>(m_Frame.m_Gloves.size()); }

    void CopyGlove(uint32_t index, ::Glove& glove) const override
    {
        // The index must be below GetGloveCount: with two gloves, 0 and 1 are the valid ones.
        SDKConversion::GloveToWrapper(*m_Frame.m_Gloves[index], glove);
    }

private:
    // Must stay declared before m_Frame. Members are initialised in the order of declaration, and
    // for a recorded frame m_Frame is bound to the message m_Owned points to.
    const std::unique_ptr<StreamMessage> m_Owned;
    const StreamMessage& m_Frame;
    const bool m_RecordingWasCut = false;
};

// Shared by connecting and disconnecting, so that both turn a public record into a peer in the
// same way.
Definitions::PeerInfo PeerFromWrapper(const InterHubraPeerInfo& wrapper)
{
    Definitions::PeerInfo peer;
    SDKConversion::PeerInfoFromWrapper(wrapper, peer);
    return peer;
}

// Threads: made and deleted by the component's lifecycle; the requests run on
// application threads while it holds the engine. It keeps no state of its
// own beyond the service.
class InterHubraComponentEngine final : public HubComponentEngine<InterHubraEngine>
{
public:
    explicit InterHubraComponentEngine(IH::InterHubraService& service)
        : HubComponentEngine(ComponentHub::Component::InterHubra, service)
        , m_Service(service)
    {
    }

    // The caller gets no result with either kind of completion; GetIsNetDevice shows the state the
    // service has reached.
    void SetIsNetDevice(bool isNetDevice, Completion completion) override
    {
        Carry(std::make_shared<IHCommand::SetIsNetDevice>(isNetDevice), completion);
    }
    // Reports what the service is doing and not what was last asked for, so after a merely queued
    // SetIsNetDevice it may still give the former state.
    bool GetIsNetDevice() const override { return m_Service.IsListeningAsNetDevice(); }
    // Set on the service directly and not through a command, so there is no completion to choose.
    void SetAutoFindNetDevices(bool autoFind) override { m_Service.SetAutoFindNetDevices(autoFind); }
    bool GetAutoFindNetDevices() const override { return m_Service.GetAutoFindNetDevices(); }
    void SetAutoConnectNetDevices(bool autoConnect) override { m_Service.SetAutoConnectNetDevices(autoConnect); }
    bool GetAutoConnectNetDevices() const override { return m_Service.GetAutoConnectNetDevices(); }

    std::vector<InterHubraPeerInfo> GetAvailableNetDevices() const override
    {
        const std::vector<Definitions::PeerInfo> peers = m_Service.GetAvailableNetDevices();
        // Sized in advance so that each record is filled in place at its peer's index; with no
        // peers the result is an empty vector.
        std::vector<InterHubraPeerInfo> records(peers.size());
        for (size_t index = 0; index < peers.size(); ++index)
        {
            SDKConversion::PeerInfoToWrapper(peers[index], records[index]);
        }
        return records;
    }

    int ConnectToNetDevice(const InterHubraPeerInfo& netDevice, Completion completion) override
    {
        // Converted before the check, so that what is checked is exactly what the command will
        // carry.
        Definitions::PeerInfo peer = PeerFromWrapper(netDevice);
        // Checked before a command exists, because Carry passes no result back: this is the one
        // place where the caller can be told that the address is unusable.
        if (!IH::IsNetDeviceAddress(peer.GetAddress(), peer.GetPort()))
        {
            // The address is text from the caller, so it goes through PrintablePeerText with a
            // length limit before it reaches the log.
            KalvoSDK::Log::Error("InterHubra_ConnectToNetDevice",
                                 "Cannot connect to '{}' port {}: a net device is reached at a dotted IPv4 address "
                                 "of one host and a port other than 0",
                                 IH::PrintablePeerText(peer.GetAddress(), s_MaxAddressTextLogged), peer.GetPort());
            return SdkResult_InvalidArgument;
        }
        // The peer is moved only here, after its last use in the check. Success below means that
        // the request was accepted, not that a connection exists, since Carry drops the command's
        // result.
        Carry(std::make_shared<IHCommand::ConnectToNetDevice>(std::move(peer)), completion);
        return SdkResult_Success;
    }

    void DisconnectFromNetDevice(const InterHubraPeerInfo& netDevice, Completion completion) override
    {
        Carry(std::make_shared<IHCommand::DisconnectFromNetDevice>(PeerFromWrapper(netDevice)), completion);
    }

    void GetNetDeviceLandscape(NetDevicesLandscape& record) const override
    {
        // Taken into a local first, so the conversion works on one fixed landscape.
        const Definitions::NetDevicesLandscape landscape = m_Service.GetNetDeviceLandscape();
        SDKConversion::NetDeviceLandscapeToWrapper(landscape, record);
    }

    bool PairGlove(uint32_t netId, uint32_t gloveId, uint32_t dongleId) override
    {
        return Run(std::make_shared<IHCommand::Pair>(netId, gloveId, dongleId));
    }

    bool UnpairGlove(uint32_t netId, uint32_t gloveId) override
    {
        return Run(std::make_shared<IHCommand::Unpair>(netId, gloveId));
    }

    void SendHaptics(uint32_t netId, uint32_t gloveId, const float* powers) override
    {
        // The five values are read now because the command runs later on the service's thread,
        // when the caller's array may be gone.
        const std::array<float, 5> strengths{powers[0], powers[1], powers[2], powers[3], powers[4]};
        // Queued and not waited for, so the caller is not held up by a haptics update and learns
        // no result; hence the void return, unlike the pairing requests.
        m_Service.EnqueueCommand(std::make_shared<IHCommand::SetHaptics>(netId, gloveId, strengths));
    }

    bool UpdateFirmware(uint32_t netId, uint32_t deviceId, bool force, std::string& response) override
    {
        auto command = std::make_shared<IHCommand::FirmwareUpdate>(netId, deviceId, force);
        const bool succeeded = Run(command);
        // Handed back for a failed run as well, since the command holds the text in both cases.
        response = command->GetMessageResponse();
        return succeeded;
    }

    bool Calibrate(CalibrationStep step, uint32_t netId, uint32_t gloveId) override
    {
        // A value outside the three steps runs nothing and gives false.
        switch (step)
        {
        case CalibrationStep::Start:
            return Run(std::make_shared<IHCommand::GloveCalibrationStart>(netId, gloveId));
        case CalibrationStep::Stop:
            return Run(std::make_shared<IHCommand::GloveCalibrationStop>(netId, gloveId));
        case CalibrationStep::Finish:
            return Run(std::make_shared<IHCommand::GloveCalibrationFinish>(netId, gloveId));
        }
        return false;
    }

    bool StartStep(uint32_t netId, uint32_t gloveId, uint32_t stepIndex) override
    {
        return Run(std::make_shared<IHCommand::GloveCalibrationStartStep>(netId, gloveId, stepIndex));
    }

    bool GetNumberOfSteps(uint32_t netId, uint32_t gloveId, uint32_t& count) override
    {
        auto command = std::make_shared<IHCommand::GloveCalibrationGetNumberOfSteps>(netId, gloveId);
        // On failure count keeps the caller's value, so it may be read only after a true result.
        if (!Run(command))
        {
            return false;
        }
        count = command->GetNumberOfSteps();
        return true;
    }

    bool GetStepData(uint32_t netId, uint32_t gloveId, uint32_t stepIndex, GloveCalibrationStepData& data) override
    {
        auto command = std::make_shared<IHCommand::GloveCalibrationGetStepData>(netId, gloveId, stepIndex);
        // As in GetNumberOfSteps, the caller's record stays untouched when the command fails.
        if (!Run(command))
        {
            return false;
        }
        SDKConversion::CopyGloveCalibrationStepDataToWrapper(command->GetStepData(), data);
        return true;
    }

    int StartRecording(const KalvoTimestamp& startTime, bool& success) override
    {
        Definitions::Timestamp timestamp;
        SDKConversion::TimestampFromWrapper(startTime, timestamp);
        // An unusable start time is refused before any command is made. In that case success is
        // not written, so the caller must look at the return code first.
        if (!IH::IsPlausibleCalendarTime(timestamp))
        {
            KalvoSDK::Log::Error("InterHubra_StartRecording",
                                 "The start time is unset or no calendar time of the years {} to {}; no recording "
                                 "is started",
                                 IH::s_FirstPlausibleYear, IH::s_LastPlausibleYear);
            return SdkResult_InvalidArgument;
        }
        // Two results on purpose: the return code says whether the start time was acceptable,
        // success whether the command itself succeeded.
        success = Run(std::make_shared<IHCommand::StartInterHubraRecording>(timestamp));
        return SdkResult_Success;
    }

    bool StopRecording() override
    {
        // This call has no time to give, so the command gets a default-constructed timestamp.
        return Run(std::make_shared<IHCommand::StopInterHubraRecording>(Definitions::Timestamp()));
    }

    std::unique_ptr<InterHubraFrame> GetNextRecordedFrame(uint32_t netId, bool& isLast) override
    {
        // Kept after the run because the frame, the last-frame flag and the cut flag are all read
        // from it.
        auto command = std::make_shared<IHCommand::GetNextInterHubraRecordingFrame>(netId);
        if (!Run(command))
        {
            return nullptr;
        }
        // Ownership of the message passes to this method and from there to the StreamFrame, so the
        // frame stays readable after the command is gone.
        std::unique_ptr<StreamMessage> frame = command->GetFrameData();
        // A command can succeed and still bring no frame. The caller sees null as with a failed
        // run, and isLast keeps its former value in both cases.
        if (frame == nullptr)
        {
            return nullptr;
        }
        isLast = command->GetIsLastFrame();
        return std::make_unique<StreamFrame>(std::move(frame), command->GetRecordingWasCut());
    }

private:
    // Most characters of a refused address that are logged.
    static constexpr size_t s_MaxAddressTextLogged = 64;

    bool Run(const std::shared_ptr<ICommand>& command) { return RunCommand(m_Service, command); }
    // Waited for, or only queued: the service's thread carries it out later.
    void Carry(const std::shared_ptr<ICommand>& command, Completion completion)
    {
        // The result of a waited-for command is dropped here; callers that need it use Run
        // directly.
        if (completion == Completion::Wait)
        {
            Run(command);
        }
        else
        {
            // The queue shares ownership of the command, which therefore outlives the request that
            // made it.
            m_Service.EnqueueCommand(command);
        }
    }

    IH::InterHubraService& m_Service;
};
} // namespace
} // namespace Components
} // namespace HubraLite

namespace KalvoSDK
{
namespace Components
{
// Starts the service from the peer options and the settings file, then connects its stream to the
// sink. Null means that the component already runs or that the hub made no service.
std::unique_ptr<InterHubraEngine> CreateInterHubraEngine(InterHubraFrameSink onFrame)
{
    namespace HC = HubraLite::Components;
    HubraLite::InterHubra::InterHubraPeerOptions defaults;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(HC::s_PeerOptionsMutex);
        // Copied so that the lock is released before the settings are loaded and the service is
        // created.
        defaults = HC::s_PeerOptions;
    }
    HC::ComponentHub& hub = HC::ComponentHub::Instance();
    // Tested before anything is loaded, so a second start leaves the running service and its
    // stream handler as they are.
    if (hub.GetInterHubraService() != nullptr)
    {
        return nullptr;
    }
    // The options copied above stand for the keys that the settings file does not give.
    const auto settings = HubraLite::InterHubra::InterHubraSettings::LoadFromDefaultDirectory(defaults);
    HubraLite::InterHubra::InterHubraService* service = hub.CreateInterHubra(settings.peerOptions);
    if (service == nullptr)
    {
        return nullptr;
    }
    // The hub takes just the peer options, so the remaining settings are applied to the finished
    // service.
    settings.ApplyFlags(*service);
    service->RegisterOnInterHubraStream([onFrame](uint32_t netId, const HC::StreamMessage* frame) {
        if (frame != nullptr)
        {
            // A temporary view of the service's message: the sink must copy what it needs before
            // it returns.
            onFrame(netId, HC::StreamFrame(*frame));
        }
    });
    return std::make_unique<HC::InterHubraComponentEngine>(*service);
}
} // namespace Components

namespace Api
{
HubraLite::InterHubra::InterHubraService* GetStandaloneInterHubraService()
{
    return HubraLite::Components::ComponentHub::Instance().GetInterHubraService();
}

void SetInterHubraPeerOptions(const HubraLite::InterHubra::InterHubraPeerOptions& options)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(HubraLite::Components::s_PeerOptionsMutex);
    // Replaces all options at once. The factory works on its own copy, so a service that is
    // already running is not changed.
    HubraLite::Components::s_PeerOptions = options;
}
} // namespace Api
} // namespace KalvoSDK
