// The host-to-host component's exports: the host-to-host service on its own,
// the frames of connected net devices handed to the application's callback,
// and its requests as host-to-host commands the caller waits for.
#include "SDKBase/Api/InterHubraComponent.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "HubraLite/Components/ComponentHub.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "HubraLite/InterHubra/PeerInput.h"
#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/SkeletonConversion.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "HubraSdkInterHubra.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/Log.h"
#include "linux/PlatformSpecific.h"

namespace
{
namespace IH = HubraLite::InterHubra;
namespace IHCommand = HubraLite::InterHubra::Command;
using HubraLite::CommandResult;
using KalvoSDK::Api::DispatchOn;
using KalvoSDK::Api::DispatchResults;
using StreamMessage = HubraLite::Brotocol::InterHubraStreamMessage;

// The component's process-wide state; the service itself is the component
// hub's, which links it to the other components running in the process.
//
// Threads: s_InterHubraMootex (recursive) guards the callback, the
// initialisation, every callback invocation (on a network thread) and the
// frame being delivered. The other functions read the service pointer
// without the lock: the application must not shut the component down while
// one of them runs. The peer snapshot and the current recorded frame are used
// by one application thread at a time.
std::recursive_mutex s_InterHubraMootex;
InterHubraStreamCallback m_RegisteredInterHubraStreamCallback = nullptr;
const StreamMessage* s_CurrentInterhubraStreamMessage = nullptr;
std::unique_ptr<StreamMessage> s_CurrentRecordedFrameStreamMessage;
std::vector<HubraLite::Definitions::PeerInfo> s_PeerInfo;
// Read under the lock by InterHubra_Initialize.
IH::InterHubraPeerOptions s_PeerOptions;

constexpr size_t s_ResponseSize = 256;

constexpr DispatchResults<int> s_InterHubraResults{
    SdkResult_SdkNotInitialized, SdkResult_NullPointer, SdkResult_Error,
    "The host-to-host component is not initialized; call InterHubra_Initialize first."};

HubraLite::Components::ComponentHub& Hub()
{
    return HubraLite::Components::ComponentHub::Instance();
}

IH::InterHubraService* ComponentService()
{
    return Hub().GetInterHubraService();
}

// Fills the public record from a frame: the device landscape at its defaults
// unless the frame carries one.
void FillStreamInfo(const StreamMessage& frame, InterHubraStreamInfo& info)
{
    info.frameId = frame.m_FrameID;
    HubraLite::SDKConversion::TimestampToWrapper(frame.m_Timestamp, info.timestamp);
    info.gloveCount = static_cast<uint32_t>(frame.m_Gloves.size());
    info.hasDeviceLandscape = frame.m_DeviceLandscape != nullptr;
    DeviceLandscape_Init(&info.deviceLandscape);
    if (frame.m_DeviceLandscape != nullptr)
    {
        HubraLite::SDKConversion::InterHubraDeviceLandscapeToWrapper(*frame.m_DeviceLandscape, info.deviceLandscape);
    }
}

// The gloves of a frame into the caller's array of exactly their number.
int CopyFrameGloves(const StreamMessage* frame, Glove* gloves, uint32_t count)
{
    if (frame == nullptr)
    {
        return SdkResult_DataNotAvailable;
    }
    if (gloves == nullptr)
    {
        KalvoSDK::Log::Error("CopyFrameGloves", "The glove array is null");
        return SdkResult_NullPointer;
    }
    if (count != frame->m_Gloves.size())
    {
        KalvoSDK::Log::Error("CopyFrameGloves", "Asked for {} gloves, the frame holds {}", count,
                             frame->m_Gloves.size());
        return SdkResult_InvalidArgument;
    }
    for (uint32_t index = 0; index < count; ++index)
    {
        HubraLite::SDKConversion::GloveToWrapper(*frame->m_Gloves[index], gloves[index]);
    }
    return SdkResult_Success;
}

void InterHubra_OnInterHubraStream(unsigned int netID, const StreamMessage* frame)
{
    if (frame == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(s_InterHubraMootex);
    if (m_RegisteredInterHubraStreamCallback == nullptr)
    {
        return;
    }
    s_CurrentInterhubraStreamMessage = frame;
    // Large (a whole device landscape): kept off the network thread's stack.
    static InterHubraStreamInfo s_Info;
    s_Info = InterHubraStreamInfo{};
    FillStreamInfo(*frame, s_Info);
    m_RegisteredInterHubraStreamCallback(netID, &s_Info);
    s_CurrentInterhubraStreamMessage = nullptr;
}

// Runs the command on the service and waits; true when it succeeded.
bool RunCommand(IH::InterHubraService& service, const std::shared_ptr<HubraLite::ICommand>& command)
{
    service.EnqueueAndWaitForCommand(command);
    return command->GetResult() == CommandResult::Succeeded;
}

// A request with an out flag: the flag is cleared first.
template <typename MakeCommand>
int FlagRequest(const char* tag, bool* success, MakeCommand&& make)
{
    if (success != nullptr)
    {
        *success = false;
    }
    return DispatchOn(
        tag, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            *success = RunCommand(service, make());
            return static_cast<int>(SdkResult_Success);
        },
        success);
}

// Reads or writes a flag of the service.
template <typename Body>
int OnService(const char* tag, Body&& body)
{
    return DispatchOn(tag, s_InterHubraResults, ComponentService(), [&](IH::InterHubraService& service) {
        body(service);
        return static_cast<int>(SdkResult_Success);
    });
}

template <typename Get>
int GetFlag(const char* tag, bool* value, Get&& get)
{
    if (value != nullptr)
    {
        *value = false;
    }
    return DispatchOn(
        tag, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            *value = get(service);
            return static_cast<int>(SdkResult_Success);
        },
        value);
}

HubraLite::Definitions::PeerInfo PeerFromWrapper(const InterHubraPeerInfo& wrapper)
{
    HubraLite::Definitions::PeerInfo peer;
    HubraLite::SDKConversion::PeerInfoFromWrapper(wrapper, peer);
    return peer;
}
} // namespace

namespace KalvoSDK
{
namespace Api
{
HubraLite::InterHubra::InterHubraService* GetStandaloneInterHubraService()
{
    return ComponentService();
}

void SetInterHubraPeerOptions(const HubraLite::InterHubra::InterHubraPeerOptions& options)
{
    std::lock_guard<std::recursive_mutex> lock(s_InterHubraMootex);
    s_PeerOptions = options;
}
} // namespace Api
} // namespace KalvoSDK

// Lifecycle and callback -------------------------------------------------------

HUBRASDK_API int InterHubra_Initialize(void)
{
    return DispatchOn(__func__, s_InterHubraResults, static_cast<IH::InterHubraService*>(nullptr), []() {
        std::lock_guard<std::recursive_mutex> lock(s_InterHubraMootex);
        if (Hub().GetInterHubraService() != nullptr)
        {
            KalvoSDK::Log::Error("InterHubra_Initialize",
                                 "The host-to-host component is initialized already; call InterHubra_ShutDown first.");
            return static_cast<int>(SdkResult_FunctionCalledAtWrongTime);
        }
        const IH::InterHubraSettings settings = IH::InterHubraSettings::LoadFromDefaultDirectory(s_PeerOptions);
        IH::InterHubraService* service = Hub().CreateInterHubra(settings.peerOptions);
        if (service == nullptr)
        {
            KalvoSDK::Log::Error("InterHubra_Initialize",
                                 "The host-to-host component is initialized already; call InterHubra_ShutDown first.");
            return static_cast<int>(SdkResult_FunctionCalledAtWrongTime);
        }
        settings.ApplyFlags(*service);
        service->RegisterOnInterHubraStream(&InterHubra_OnInterHubraStream);
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int InterHubra_Start(void)
{
    return OnService(__func__, [](IH::InterHubraService& service) { service.Start(); });
}

HUBRASDK_API int InterHubra_ShutDown(void)
{
    return DispatchOn(__func__, s_InterHubraResults, ComponentService(), [](IH::InterHubraService&) {
        // Without the lock: a network thread may be inside a callback. The
        // device service stops handing it frames first.
        const bool shutDown = Hub().ShutDown(HubraLite::Components::ComponentHub::Component::InterHubra);
        return static_cast<int>(shutDown ? SdkResult_Success : SdkResult_SdkNotInitialized);
    });
}

HUBRASDK_API int InterHubra_RegisterCallbackForInterHubraStream(InterHubraStreamCallback p_Callback)
{
    return DispatchOn(__func__, s_InterHubraResults, static_cast<IH::InterHubraService*>(nullptr), [&]() {
        std::lock_guard<std::recursive_mutex> lock(s_InterHubraMootex);
        m_RegisteredInterHubraStreamCallback = p_Callback;
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int InterHubra_GetInterHubraStreamGloveData(Glove* p_Gloves, uint32_t p_Count)
{
    return DispatchOn(__func__, s_InterHubraResults, static_cast<IH::InterHubraService*>(nullptr), [&]() {
        std::lock_guard<std::recursive_mutex> lock(s_InterHubraMootex);
        return CopyFrameGloves(s_CurrentInterhubraStreamMessage, p_Gloves, p_Count);
    });
}

// Mode and discovery -------------------------------------------------------------

HUBRASDK_API int InterHubra_SetIsNetDevice(bool p_IsNetDevice)
{
    return OnService(__func__, [&](IH::InterHubraService& service) {
        RunCommand(service, std::make_shared<IHCommand::SetIsNetDevice>(p_IsNetDevice));
    });
}

HUBRASDK_API int InterHubra_GetIsNetDevice(bool* p_IsNetDevice)
{
    return GetFlag(__func__, p_IsNetDevice, [](IH::InterHubraService& service) { return service.GetIsNetDevice(); });
}

HUBRASDK_API int InterHubra_SetAutoFindNetDevices(bool p_AutoFind)
{
    return OnService(__func__, [&](IH::InterHubraService& service) { service.SetAutoFindNetDevices(p_AutoFind); });
}

HUBRASDK_API int InterHubra_GetAutoFindNetDevices(bool* p_AutoFind)
{
    return GetFlag(__func__, p_AutoFind,
                   [](IH::InterHubraService& service) { return service.GetAutoFindNetDevices(); });
}

HUBRASDK_API int InterHubra_SetAutoConnectNetDevices(bool p_AutoConnect)
{
    return OnService(__func__,
                     [&](IH::InterHubraService& service) { service.SetAutoConnectNetDevices(p_AutoConnect); });
}

HUBRASDK_API int InterHubra_GetAutoConnectNetDevices(bool* p_AutoConnect)
{
    return GetFlag(__func__, p_AutoConnect,
                   [](IH::InterHubraService& service) { return service.GetAutoConnectNetDevices(); });
}

HUBRASDK_API int InterHubra_GetNumberOfAvailableNetDevices(uint32_t* p_Count)
{
    if (p_Count != nullptr)
    {
        *p_Count = 0;
    }
    return DispatchOn(
        __func__, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            s_PeerInfo = service.GetAvailableNetDevices();
            *p_Count = static_cast<uint32_t>(s_PeerInfo.size());
            return static_cast<int>(SdkResult_Success);
        },
        p_Count);
}

HUBRASDK_API int InterHubra_GetAvailableNetDevices(InterHubraPeerInfo* p_NetDevices, uint32_t p_Count)
{
    return DispatchOn(
        __func__, s_InterHubraResults, static_cast<IH::InterHubraService*>(nullptr),
        [&]() {
            if (p_Count != s_PeerInfo.size())
            {
                KalvoSDK::Log::Error("InterHubra_GetAvailableNetDevices",
                                     "Asked for {} net devices, the snapshot holds {}", p_Count, s_PeerInfo.size());
                return static_cast<int>(SdkResult_InvalidArgument);
            }
            for (uint32_t index = 0; index < p_Count; ++index)
            {
                if (!HubraLite::SDKConversion::PeerInfoToWrapper(s_PeerInfo[index], p_NetDevices[index]))
                {
                    return static_cast<int>(SdkResult_Error);
                }
            }
            return static_cast<int>(SdkResult_Success);
        },
        KalvoSDK::Api::Array(p_NetDevices, p_Count));
}

HUBRASDK_API int InterHubra_ConnectToNetDevice(InterHubraPeerInfo p_NetDevice)
{
    return OnService(__func__, [&](IH::InterHubraService& service) {
        RunCommand(service, std::make_shared<IHCommand::ConnectToNetDevice>(PeerFromWrapper(p_NetDevice)));
    });
}

HUBRASDK_API int InterHubra_DisconnectFromNetDevice(InterHubraPeerInfo p_NetDevice)
{
    return OnService(__func__, [&](IH::InterHubraService& service) {
        RunCommand(service, std::make_shared<IHCommand::DisconnectFromNetDevice>(PeerFromWrapper(p_NetDevice)));
    });
}

HUBRASDK_API int InterHubra_GetNetDeviceLandscapeData(NetDevicesLandscape* p_Landscape)
{
    return DispatchOn(
        __func__, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            const HubraLite::Definitions::NetDevicesLandscape landscape = service.GetNetDeviceLandscape();
            HubraLite::SDKConversion::NetDeviceLandscapeToWrapper(landscape, *p_Landscape);
            return static_cast<int>(SdkResult_Success);
        },
        p_Landscape);
}

// Remote requests ------------------------------------------------------------------

HUBRASDK_API int InterHubra_PairGlove(uint32_t p_NetId, uint32_t p_GloveId, bool* p_Success)
{
    return FlagRequest(__func__, p_Success, [&] { return std::make_shared<IHCommand::Pair>(p_NetId, p_GloveId, 0); });
}

HUBRASDK_API int InterHubra_PairGloveToDongle(uint32_t p_NetId, uint32_t p_GloveId, uint32_t p_DongleId,
                                              bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<IHCommand::Pair>(p_NetId, p_GloveId, p_DongleId); });
}

HUBRASDK_API int InterHubra_UnpairGlove(uint32_t p_NetId, uint32_t p_GloveId, bool* p_Success)
{
    return FlagRequest(__func__, p_Success, [&] { return std::make_shared<IHCommand::Unpair>(p_NetId, p_GloveId); });
}

HUBRASDK_API int InterHubra_SendHaptics(uint32_t p_NetId, uint32_t p_GloveId, const float* p_Powers)
{
    return DispatchOn(
        __func__, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            const std::array<float, 5> powers{p_Powers[0], p_Powers[1], p_Powers[2], p_Powers[3], p_Powers[4]};
            service.EnqueueCommand(std::make_shared<IHCommand::SetHaptics>(p_NetId, p_GloveId, powers));
            return static_cast<int>(SdkResult_Success);
        },
        p_Powers);
}

HUBRASDK_API int InterHubra_UpdateFirmware(uint32_t p_NetId, uint32_t p_DeviceId, bool p_Force, bool* p_Success,
                                           char* p_Response)
{
    if (p_Success != nullptr)
    {
        *p_Success = false;
    }
    if (p_Response != nullptr)
    {
        p_Response[0] = '\0';
    }
    return DispatchOn(
        __func__, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            auto command = std::make_shared<IHCommand::FirmwareUpdate>(p_NetId, p_DeviceId, p_Force);
            *p_Success = RunCommand(service, command);
            KalvoSDK::PlatformSpecific::CopyString(p_Response, s_ResponseSize, command->GetMessageResponse());
            return static_cast<int>(SdkResult_Success);
        },
        p_Success, p_Response);
}

HUBRASDK_API int InterHubra_GloveCalibrationStart(uint32_t p_NetId, GloveCalibrationArgs p_Args, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<IHCommand::GloveCalibrationStart>(p_NetId, p_Args.gloveId); });
}

HUBRASDK_API int InterHubra_GloveCalibrationStop(uint32_t p_NetId, GloveCalibrationArgs p_Args, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<IHCommand::GloveCalibrationStop>(p_NetId, p_Args.gloveId); });
}

HUBRASDK_API int InterHubra_GloveCalibrationFinish(uint32_t p_NetId, GloveCalibrationArgs p_Args, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<IHCommand::GloveCalibrationFinish>(p_NetId, p_Args.gloveId); });
}

HUBRASDK_API int InterHubra_GloveCalibrationStartStep(uint32_t p_NetId, GloveCalibrationStepArgs p_Args,
                                                      bool* p_Success)
{
    return FlagRequest(__func__, p_Success, [&] {
        return std::make_shared<IHCommand::GloveCalibrationStartStep>(p_NetId, p_Args.gloveId, p_Args.stepIndex);
    });
}

HUBRASDK_API int InterHubra_GloveCalibrationGetNumberOfSteps(uint32_t p_NetId, GloveCalibrationArgs p_Args,
                                                             uint32_t* p_NumberOfSteps)
{
    if (p_NumberOfSteps != nullptr)
    {
        *p_NumberOfSteps = 0;
    }
    return DispatchOn(
        __func__, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            auto command = std::make_shared<IHCommand::GloveCalibrationGetNumberOfSteps>(p_NetId, p_Args.gloveId);
            if (!RunCommand(service, command))
            {
                return static_cast<int>(SdkResult_Error);
            }
            *p_NumberOfSteps = command->GetNumberOfSteps();
            return static_cast<int>(SdkResult_Success);
        },
        p_NumberOfSteps);
}

HUBRASDK_API int InterHubra_GloveCalibrationGetStepData(uint32_t p_NetId, GloveCalibrationStepArgs p_Args,
                                                        GloveCalibrationStepData* p_Data)
{
    if (p_Data != nullptr)
    {
        GloveCalibrationStepData_Init(p_Data);
    }
    return DispatchOn(
        __func__, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            auto command = std::make_shared<IHCommand::GloveCalibrationGetStepData>(p_NetId, p_Args.gloveId,
                                                                                   p_Args.stepIndex);
            if (!RunCommand(service, command))
            {
                return static_cast<int>(SdkResult_Error);
            }
            HubraLite::SDKConversion::CopyGloveCalibrationStepDataToWrapper(command->GetStepData(), *p_Data);
            return static_cast<int>(SdkResult_Success);
        },
        p_Data);
}

// Recording ---------------------------------------------------------------------------

HUBRASDK_API int InterHubra_StartRecording(KalvoTimestamp p_Timestamp, bool* p_Success)
{
    if (p_Success != nullptr)
    {
        *p_Success = false;
    }
    return DispatchOn(
        __func__, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            HubraLite::Definitions::Timestamp timestamp;
            HubraLite::SDKConversion::TimestampFromWrapper(p_Timestamp, timestamp);
            if (!IH::IsPlausibleCalendarTime(timestamp))
            {
                KalvoSDK::Log::Error("InterHubra_StartRecording",
                                     "The start time is unset or no calendar time of the years {} to {}; no recording "
                                     "is started",
                                     IH::s_FirstPlausibleYear, IH::s_LastPlausibleYear);
                return static_cast<int>(SdkResult_InvalidArgument);
            }
            *p_Success = RunCommand(service, std::make_shared<IHCommand::StartInterHubraRecording>(timestamp));
            return static_cast<int>(SdkResult_Success);
        },
        p_Success);
}

HUBRASDK_API int InterHubra_StopRecording(bool* p_Success)
{
    if (p_Success != nullptr)
    {
        *p_Success = false;
    }
    return DispatchOn(
        __func__, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            *p_Success = RunCommand(
                service, std::make_shared<IHCommand::StopInterHubraRecording>(HubraLite::Definitions::Timestamp()));
            return static_cast<int>(*p_Success ? SdkResult_Success : SdkResult_Error);
        },
        p_Success);
}

HUBRASDK_API int InterHubra_GetNextRecordedFrame(uint32_t p_NetId, InterHubraStreamInfo* p_Frame, bool* p_IsLast)
{
    if (p_Frame != nullptr)
    {
        std::memset(p_Frame, 0, sizeof(*p_Frame));
    }
    if (p_IsLast != nullptr)
    {
        *p_IsLast = false;
    }
    return DispatchOn(
        __func__, s_InterHubraResults, ComponentService(),
        [&](IH::InterHubraService& service) {
            auto command = std::make_shared<IHCommand::GetNextInterHubraRecordingFrame>(p_NetId);
            if (!RunCommand(service, command))
            {
                return static_cast<int>(SdkResult_Error);
            }
            std::unique_ptr<StreamMessage> frame = command->GetFrameData();
            if (frame == nullptr)
            {
                return static_cast<int>(SdkResult_Error);
            }
            s_CurrentRecordedFrameStreamMessage = std::move(frame);
            *p_IsLast = command->GetIsLastFrame();
            FillStreamInfo(*s_CurrentRecordedFrameStreamMessage, *p_Frame);
            return static_cast<int>(SdkResult_Success);
        },
        p_Frame, p_IsLast);
}

HUBRASDK_API int InterHubra_GetNextRecordedFrameGloveData(Glove* p_Gloves, uint32_t p_Count)
{
    return DispatchOn(__func__, s_InterHubraResults, static_cast<IH::InterHubraService*>(nullptr), [&]() {
        return CopyFrameGloves(s_CurrentRecordedFrameStreamMessage.get(), p_Gloves, p_Count);
    });
}
