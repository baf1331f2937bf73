// The host-to-host component's exports: the host-to-host service on its own,
// the frames of connected net devices handed to the application's callback,
// and its requests as host-to-host commands the caller waits for.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HubraSdkInterHubra.h"
#include "SDKBase/Api/ComponentLifecycle.h"
#include "SDKBase/Components/InterHubraEngine.h"
#include "SDKBase/Log.h"
#include "linux/ApplicationCallback.h"
#include "linux/Lock.h"
#include "linux/NeverDestroyed.h"
#include "linux/PlatformSpecific.h"

namespace
{
using KalvoSDK::Api::ComponentLifecycle;
using KalvoSDK::Api::EngineLifecycle;
using KalvoSDK::Components::CalibrationStep;
using KalvoSDK::Components::Completion;
using KalvoSDK::Components::InterHubraEngine;
using KalvoSDK::Components::InterHubraFrame;

// The component's process-wide state: its lifecycle, the application's
// callback and what the application reads after a call.
//
// Threads: s_InterHubraMootex (recursive) guards the callback, every callback
// invocation (on a network thread, under a NoWaitMark) and the frame being
// delivered; the lifecycle guards itself. s_SnapshotMutex (recursive) guards
// the peer snapshot and the current recorded frame, which application threads
// replace and read.
//
// s_InterHubraMootex is held across the stream callback on purpose: a
// registration and a read of the frame being delivered wait for the callback
// in flight. Lines written under it go out at once; no request waits inside
// the callback (its NoWaitMark).
KalvoSDK::RecursiveMutexHeldAcrossCallbacks s_InterHubraMootex;
InterHubraStreamCallback m_RegisteredInterHubraStreamCallback = nullptr;
const InterHubraFrame* s_CurrentInterhubraStreamMessage = nullptr;
KalvoSDK::RecursiveMutex s_SnapshotMutex;

// Never destroyed, as every object an export reads: an exit handler of the
// application may call at any moment of the process's end.
std::unique_ptr<InterHubraFrame>& CurrentRecordedFrame()
{
    static KalvoSDK::NeverDestroyed<std::unique_ptr<InterHubraFrame>> s_Frame;
    return *s_Frame;
}

std::vector<InterHubraPeerInfo>& PeerInfo()
{
    static KalvoSDK::NeverDestroyed<std::vector<InterHubraPeerInfo>> s_PeerInfo;
    return *s_PeerInfo;
}

// Made once and never deleted: an engine still running at the end of the
// process is the library's stop there to shut down through it.
EngineLifecycle<InterHubraEngine>& InterHubraLifecycle()
{
    static EngineLifecycle<InterHubraEngine>* const s_Lifecycle = new EngineLifecycle<InterHubraEngine>(
        "The host-to-host component",
        {SdkResult_SdkNotInitialized, SdkResult_NullPointer, SdkResult_Error,
         "The host-to-host component is not initialized; call InterHubra_Initialize first."},
        "The host-to-host component is initialized already; call InterHubra_ShutDown first.",
        KalvoSDK::PlatformSpecific::ServiceThread::InterHubra);
    return *s_Lifecycle;
}

// The gloves of a frame into the caller's array of exactly their number.
int CopyFrameGloves(const InterHubraFrame* frame, Glove* gloves, uint32_t count)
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
    if (count != frame->GetGloveCount())
    {
        KalvoSDK::Log::Error("CopyFrameGloves", "Asked for {} gloves, the frame holds {}", count,
                             frame->GetGloveCount());
        return SdkResult_InvalidArgument;
    }
    for (uint32_t index = 0; index < count; ++index)
    {
        frame->CopyGlove(index, gloves[index]);
    }
    return SdkResult_Success;
}

void InterHubra_OnInterHubraStream(uint32_t netID, const InterHubraFrame& frame)
{
    const ComponentLifecycle::CallbackScope scope(InterHubraLifecycle());
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutexHeldAcrossCallbacks> lock(s_InterHubraMootex);
    // The callback runs under the lock on purpose, which keeps the frame it
    // reads whole (InterHubra_GetInterHubraStreamGloveData, which takes the
    // same recursive lock). It must not wait: the other network threads need
    // the lock it holds. The mark refuses waiting requests here and stands
    // for the lock in the check of locks held across callbacks.
    const KalvoSDK::PlatformSpecific::NoWaitMark noWait;
    if (m_RegisteredInterHubraStreamCallback == nullptr)
    {
        return;
    }
    s_CurrentInterhubraStreamMessage = &frame;
    // Large (a whole device landscape): kept off the network thread's stack.
    static InterHubraStreamInfo s_Info;
    s_Info = InterHubraStreamInfo{};
    frame.FillInfo(s_Info);
    KalvoSDK::PlatformSpecific::CallApplication(m_RegisteredInterHubraStreamCallback, netID, &s_Info);
    s_CurrentInterhubraStreamMessage = nullptr;
}


// A change of mode or connection: change(engine, completion) gives the
// result. Asked inside the stream callback it is carried out once the
// callback has returned (nothing waits); anywhere else it is a request that
// waits for the service.
template <typename Change>
int ModeOrConnection(const char* tag, Change&& change)
{
    if (InterHubraLifecycle().IsInsideCallback())
    {
        return InterHubraLifecycle().OnEngine(tag, [&](InterHubraEngine& engine) {
            return change(engine, Completion::AfterReturn);
        });
    }
    return InterHubraLifecycle().Request(tag,
                                         [&](InterHubraEngine& engine) { return change(engine, Completion::Wait); });
}

// Does something on the engine that gives nothing back.
template <typename Body>
int OnService(const char* tag, Body&& body)
{
    return InterHubraLifecycle().OnEngine(tag, [&](InterHubraEngine& engine) {
        body(engine);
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
    return InterHubraLifecycle().OnEngine(
        tag,
        [&](InterHubraEngine& engine) {
            *value = get(engine);
            return static_cast<int>(SdkResult_Success);
        },
        value);
}

// A calibration step on a net device.
int Calibrate(const char* tag, CalibrationStep step, uint32_t netId, uint32_t gloveId, bool* success)
{
    return InterHubraLifecycle().FlagRequest(tag, success, [&](InterHubraEngine& engine) {
        return engine.Calibrate(step, netId, gloveId);
    });
}
} // namespace

// Lifecycle and callback -------------------------------------------------------

HUBRASDK_API int InterHubra_Initialize(void)
{
    return InterHubraLifecycle().Initialize(
        __func__, [] { return KalvoSDK::Components::CreateInterHubraEngine(&InterHubra_OnInterHubraStream); });
}

HUBRASDK_API int InterHubra_Start(void)
{
    return InterHubraLifecycle().Start(__func__);
}

// The callback, the snapshot of net devices and the last fetched recorded
// frame belong to the process and stay.
HUBRASDK_API int InterHubra_ShutDown(void)
{
    return InterHubraLifecycle().ShutDown(__func__);
}

HUBRASDK_API int InterHubra_RegisterCallbackForInterHubraStream(InterHubraStreamCallback p_Callback)
{
    return InterHubraLifecycle().Call(__func__, [&]() {
        KalvoSDK::LockGuard<KalvoSDK::RecursiveMutexHeldAcrossCallbacks> lock(s_InterHubraMootex);
        m_RegisteredInterHubraStreamCallback = p_Callback;
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int InterHubra_GetInterHubraStreamGloveData(Glove* p_Gloves, uint32_t p_Count)
{
    return InterHubraLifecycle().Call(__func__, [&]() {
        KalvoSDK::LockGuard<KalvoSDK::RecursiveMutexHeldAcrossCallbacks> lock(s_InterHubraMootex);
        return CopyFrameGloves(s_CurrentInterhubraStreamMessage, p_Gloves, p_Count);
    });
}

// Mode and discovery -------------------------------------------------------------

HUBRASDK_API int InterHubra_SetIsNetDevice(bool p_IsNetDevice)
{
    return ModeOrConnection(__func__, [&](InterHubraEngine& engine, Completion completion) {
        engine.SetIsNetDevice(p_IsNetDevice, completion);
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int InterHubra_GetIsNetDevice(bool* p_IsNetDevice)
{
    return GetFlag(__func__, p_IsNetDevice, [](InterHubraEngine& engine) { return engine.GetIsNetDevice(); });
}

HUBRASDK_API int InterHubra_SetAutoFindNetDevices(bool p_AutoFind)
{
    return OnService(__func__, [&](InterHubraEngine& engine) { engine.SetAutoFindNetDevices(p_AutoFind); });
}

HUBRASDK_API int InterHubra_GetAutoFindNetDevices(bool* p_AutoFind)
{
    return GetFlag(__func__, p_AutoFind, [](InterHubraEngine& engine) { return engine.GetAutoFindNetDevices(); });
}

HUBRASDK_API int InterHubra_SetAutoConnectNetDevices(bool p_AutoConnect)
{
    return OnService(__func__, [&](InterHubraEngine& engine) { engine.SetAutoConnectNetDevices(p_AutoConnect); });
}

HUBRASDK_API int InterHubra_GetAutoConnectNetDevices(bool* p_AutoConnect)
{
    return GetFlag(__func__, p_AutoConnect,
                   [](InterHubraEngine& engine) { return engine.GetAutoConnectNetDevices(); });
}

HUBRASDK_API int InterHubra_GetNumberOfAvailableNetDevices(uint32_t* p_Count)
{
    if (p_Count != nullptr)
    {
        *p_Count = 0;
    }
    return InterHubraLifecycle().OnEngine(
        __func__,
        [&](InterHubraEngine& engine) {
            std::vector<InterHubraPeerInfo> netDevices = engine.GetAvailableNetDevices();
            KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_SnapshotMutex);
            PeerInfo() = std::move(netDevices);
            *p_Count = static_cast<uint32_t>(PeerInfo().size());
            return static_cast<int>(SdkResult_Success);
        },
        p_Count);
}

HUBRASDK_API int InterHubra_GetAvailableNetDevices(InterHubraPeerInfo* p_NetDevices, uint32_t p_Count)
{
    return InterHubraLifecycle().Call(
        __func__,
        [&]() {
            size_t held = 0;
            {
                KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_SnapshotMutex);
                held = PeerInfo().size();
                if (p_Count == held)
                {
                    if (p_Count != 0)
                    {
                        std::memcpy(p_NetDevices, PeerInfo().data(), p_Count * sizeof(InterHubraPeerInfo));
                    }
                    return static_cast<int>(SdkResult_Success);
                }
            }
            KalvoSDK::Log::Error("InterHubra_GetAvailableNetDevices", "Asked for {} net devices, the snapshot holds {}",
                                 p_Count, held);
            return static_cast<int>(SdkResult_InvalidArgument);
        },
        KalvoSDK::Api::Array(p_NetDevices, p_Count));
}

HUBRASDK_API int InterHubra_ConnectToNetDevice(InterHubraPeerInfo p_NetDevice)
{
    return ModeOrConnection(__func__, [&](InterHubraEngine& engine, Completion completion) {
        return engine.ConnectToNetDevice(p_NetDevice, completion);
    });
}

HUBRASDK_API int InterHubra_DisconnectFromNetDevice(InterHubraPeerInfo p_NetDevice)
{
    return ModeOrConnection(__func__, [&](InterHubraEngine& engine, Completion completion) {
        engine.DisconnectFromNetDevice(p_NetDevice, completion);
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int InterHubra_GetNetDeviceLandscapeData(NetDevicesLandscape* p_Landscape)
{
    return InterHubraLifecycle().OnEngine(
        __func__,
        [&](InterHubraEngine& engine) {
            engine.GetNetDeviceLandscape(*p_Landscape);
            return static_cast<int>(SdkResult_Success);
        },
        p_Landscape);
}

// Remote requests ------------------------------------------------------------------

HUBRASDK_API int InterHubra_PairGlove(uint32_t p_NetId, uint32_t p_GloveId, bool* p_Success)
{
    return InterHubraLifecycle().FlagRequest(__func__, p_Success, [&](InterHubraEngine& engine) {
        return engine.PairGlove(p_NetId, p_GloveId, 0);
    });
}

HUBRASDK_API int InterHubra_PairGloveToDongle(uint32_t p_NetId, uint32_t p_GloveId, uint32_t p_DongleId,
                                              bool* p_Success)
{
    return InterHubraLifecycle().FlagRequest(__func__, p_Success, [&](InterHubraEngine& engine) {
        return engine.PairGlove(p_NetId, p_GloveId, p_DongleId);
    });
}

HUBRASDK_API int InterHubra_UnpairGlove(uint32_t p_NetId, uint32_t p_GloveId, bool* p_Success)
{
    return InterHubraLifecycle().FlagRequest(__func__, p_Success, [&](InterHubraEngine& engine) {
        return engine.UnpairGlove(p_NetId, p_GloveId);
    });
}

HUBRASDK_API int InterHubra_SendHaptics(uint32_t p_NetId, uint32_t p_GloveId, const float* p_Powers)
{
    return InterHubraLifecycle().OnEngine(
        __func__,
        [&](InterHubraEngine& engine) {
            engine.SendHaptics(p_NetId, p_GloveId, p_Powers);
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
    return InterHubraLifecycle().Request(
        __func__,
        [&](InterHubraEngine& engine) {
            std::string response;
            *p_Success = engine.UpdateFirmware(p_NetId, p_DeviceId, p_Force, response);
            KalvoSDK::PlatformSpecific::CopyString(p_Response, HUBRASDK_MAX_RESPONSE_TEXT_SIZE, response);
            return static_cast<int>(SdkResult_Success);
        },
        p_Success, p_Response);
}

HUBRASDK_API int InterHubra_GloveCalibrationStart(uint32_t p_NetId, GloveCalibrationArgs p_Args, bool* p_Success)
{
    return Calibrate(__func__, CalibrationStep::Start, p_NetId, p_Args.gloveId, p_Success);
}

HUBRASDK_API int InterHubra_GloveCalibrationStop(uint32_t p_NetId, GloveCalibrationArgs p_Args, bool* p_Success)
{
    return Calibrate(__func__, CalibrationStep::Stop, p_NetId, p_Args.gloveId, p_Success);
}

HUBRASDK_API int InterHubra_GloveCalibrationFinish(uint32_t p_NetId, GloveCalibrationArgs p_Args, bool* p_Success)
{
    return Calibrate(__func__, CalibrationStep::Finish, p_NetId, p_Args.gloveId, p_Success);
}

HUBRASDK_API int InterHubra_GloveCalibrationStartStep(uint32_t p_NetId, GloveCalibrationStepArgs p_Args,
                                                      bool* p_Success)
{
    return InterHubraLifecycle().FlagRequest(__func__, p_Success, [&](InterHubraEngine& engine) {
        return engine.StartStep(p_NetId, p_Args.gloveId, p_Args.stepIndex);
    });
}

HUBRASDK_API int InterHubra_GloveCalibrationGetNumberOfSteps(uint32_t p_NetId, GloveCalibrationArgs p_Args,
                                                             uint32_t* p_NumberOfSteps)
{
    if (p_NumberOfSteps != nullptr)
    {
        *p_NumberOfSteps = 0;
    }
    return InterHubraLifecycle().Request(
        __func__,
        [&](InterHubraEngine& engine) {
            return static_cast<int>(engine.GetNumberOfSteps(p_NetId, p_Args.gloveId, *p_NumberOfSteps)
                                        ? SdkResult_Success
                                        : SdkResult_Error);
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
    return InterHubraLifecycle().Request(
        __func__,
        [&](InterHubraEngine& engine) {
            return static_cast<int>(engine.GetStepData(p_NetId, p_Args.gloveId, p_Args.stepIndex, *p_Data)
                                        ? SdkResult_Success
                                        : SdkResult_Error);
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
    return InterHubraLifecycle().Request(
        __func__, [&](InterHubraEngine& engine) { return engine.StartRecording(p_Timestamp, *p_Success); },
        p_Success);
}

HUBRASDK_API int InterHubra_StopRecording(bool* p_Success)
{
    return InterHubraLifecycle().FlagRequest(
        __func__, p_Success, [](InterHubraEngine& engine) { return engine.StopRecording(); }, SdkResult_Error);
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
    return InterHubraLifecycle().Request(
        __func__,
        [&](InterHubraEngine& engine) {
            bool isLast = false;
            std::unique_ptr<InterHubraFrame> frame = engine.GetNextRecordedFrame(p_NetId, isLast);
            if (frame == nullptr)
            {
                return static_cast<int>(SdkResult_Error);
            }
            KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_SnapshotMutex);
            CurrentRecordedFrame() = std::move(frame);
            *p_IsLast = isLast;
            CurrentRecordedFrame()->FillInfo(*p_Frame);
            return static_cast<int>(SdkResult_Success);
        },
        p_Frame, p_IsLast);
}

HUBRASDK_API int InterHubra_GetNextRecordedFrameGloveData(Glove* p_Gloves, uint32_t p_Count)
{
    return InterHubraLifecycle().Call(__func__, [&]() {
        KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_SnapshotMutex);
        return CopyFrameGloves(CurrentRecordedFrame().get(), p_Gloves, p_Count);
    });
}
