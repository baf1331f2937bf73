// The calibration component's exports: the calibration service on its own,
// fed with the host program's landscapes and glove data, its calibration and
// profile requests as commands the caller waits for (refused inside the
// callback, which runs on the very thread that would carry them out), the
// user profiles it stores handed to the host's callback, and glove profiles
// to and from bytes.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "HubraSdkCalibration.h"
#include "SDKBase/Api/ComponentLifecycle.h"
#include "SDKBase/Components/CalibrationEngine.h"
#include "SDKBase/Components/ComponentCallbacks.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/NeverDestroyed.h"

namespace
{
using KalvoSDK::Api::Array;
using KalvoSDK::Api::ComponentLifecycle;
using KalvoSDK::Api::EngineLifecycle;
using KalvoSDK::Components::CalibrationEngine;
using KalvoSDK::Components::CalibrationStep;

// The component's process-wide state: its lifecycle, the host's callback and
// the prepared profile bytes.
//
// Threads: the callback is guarded by CalibrationCallbacks(), whose calls run on the
// service's thread outside every lock (a registration returns once the calls
// started before it have ended); the lifecycle guards itself.
// s_GloveProfileMutex guards the prepared bytes, which any thread may prepare
// and read.
CalibrationUserGloveProfileCallback m_RegisteredUserProfileCallback = nullptr;

KalvoSDK::Mutex s_GloveProfileMutex;

// Never destroyed, as every object an export reads: an exit handler of the
// application may call at any moment of the process's end.
std::vector<unsigned char>& RequestedGloveProfileBytes()
{
    static KalvoSDK::NeverDestroyed<std::vector<unsigned char>> s_Bytes;
    return *s_Bytes;
}

// As the bytes, never destroyed.
KalvoSDK::Components::ComponentCallbacks& CalibrationCallbacks()
{
    static KalvoSDK::NeverDestroyed<KalvoSDK::Components::ComponentCallbacks> s_Callbacks;
    return *s_Callbacks;
}

// Made once and never deleted: an engine still running at the end of the
// process is the library's stop there to shut down through it.
EngineLifecycle<CalibrationEngine>& CalibrationLifecycle()
{
    static EngineLifecycle<CalibrationEngine>* const s_Lifecycle = new EngineLifecycle<CalibrationEngine>(
        "The calibration component",
        {SdkResult_SdkNotInitialized, SdkResult_NullPointer, SdkResult_Error,
         "The calibration component is not initialized; call Calibration_Initialize first."},
        "The calibration component is initialized already; call Calibration_ShutDown first.",
        KalvoSDK::PlatformSpecific::ServiceThread::Calibration, SdkResult_Error);
    return *s_Lifecycle;
}

void Calibration_OnUserProfileCallback(uint32_t userId, const GloveProfile* profile)
{
    const ComponentLifecycle::CallbackScope scope(CalibrationLifecycle());
    CalibrationCallbacks().Call(m_RegisteredUserProfileCallback,
                     [&](const auto& callback) { callback(userId, profile); });
}

// Keeps the bytes for Calibration_GetGloveCalibrationBytes when result is
// Success; their count goes to size.
int KeepBytes(int result, std::vector<unsigned char>& bytes, uint32_t& size)
{
    if (result != SdkResult_Success)
    {
        return result;
    }
    size = static_cast<uint32_t>(bytes.size());
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_GloveProfileMutex);
    RequestedGloveProfileBytes() = std::move(bytes);
    return SdkResult_Success;
}

// Gets the bytes of a stored profile with get(engine, bytes) and keeps them.
template <typename Get>
int PrepareStoredBytes(const char* tag, uint32_t* size, Get&& get)
{
    if (size != nullptr)
    {
        *size = 0;
    }
    return CalibrationLifecycle().Request(
        tag,
        [&](CalibrationEngine& engine) {
            std::vector<unsigned char> bytes;
            const int result = get(engine, bytes);
            return KeepBytes(result, bytes, *size);
        },
        size);
}

// Loads profile bytes with load(engine, code) (for a glove or a user).
template <typename Load>
int LoadBytes(const char* tag, const unsigned char* bytes, uint32_t size, SetGloveCalibrationReturnCode* code,
              Load&& load)
{
    return CalibrationLifecycle().Request(
        tag, [&](CalibrationEngine& engine) { return load(engine, *code); }, Array(bytes, size), code);
}
} // namespace

// Lifecycle, callback and inputs ------------------------------------------------

HUBRASDK_API int Calibration_Initialize(void)
{
    return CalibrationLifecycle().Initialize(
        __func__, [] { return KalvoSDK::Components::CreateCalibrationEngine(&Calibration_OnUserProfileCallback); });
}

HUBRASDK_API int Calibration_Start(void)
{
    return CalibrationLifecycle().Start(__func__);
}

HUBRASDK_API int Calibration_ShutDown(void)
{
    return CalibrationLifecycle().ShutDown(__func__);
}

HUBRASDK_API int Calibration_RegisterCallbackForUserGloveProfile(CalibrationUserGloveProfileCallback p_Callback)
{
    return CalibrationLifecycle().Call(__func__, [&]() {
        CalibrationCallbacks().Replace(m_RegisteredUserProfileCallback, p_Callback);
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int Calibration_AddGloveData(const Glove* p_Glove)
{
    return CalibrationLifecycle().OnEngine(
        __func__, [&](CalibrationEngine& engine) { return engine.AddGloveData(*p_Glove); }, p_Glove);
}

HUBRASDK_API int Calibration_AddDeviceLandscape(const DeviceLandscape* p_Landscape)
{
    return CalibrationLifecycle().OnEngine(
        __func__, [&](CalibrationEngine& engine) { return engine.AddDeviceLandscape(*p_Landscape); }, p_Landscape);
}

HUBRASDK_API int Calibration_AddUserLandscape(const UserLandscape* p_Landscape)
{
    return CalibrationLifecycle().OnEngine(
        __func__, [&](CalibrationEngine& engine) { return engine.AddUserLandscape(*p_Landscape); }, p_Landscape);
}

// Calibration steps -------------------------------------------------------------

HUBRASDK_API int Calibration_GloveCalibrationStart(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return CalibrationLifecycle().FlagRequest(__func__, p_Success, [&](CalibrationEngine& engine) {
        return engine.Calibrate(CalibrationStep::Start, p_Args.gloveId);
    });
}

HUBRASDK_API int Calibration_GloveCalibrationStop(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return CalibrationLifecycle().FlagRequest(__func__, p_Success, [&](CalibrationEngine& engine) {
        return engine.Calibrate(CalibrationStep::Stop, p_Args.gloveId);
    });
}

HUBRASDK_API int Calibration_GloveCalibrationFinish(GloveCalibrationArgs p_Args, bool* p_Success)
{
    return CalibrationLifecycle().FlagRequest(__func__, p_Success, [&](CalibrationEngine& engine) {
        return engine.Calibrate(CalibrationStep::Finish, p_Args.gloveId);
    });
}

HUBRASDK_API int Calibration_GloveCalibrationGetNumberOfSteps(GloveCalibrationArgs p_Args, uint32_t* p_NumberOfSteps)
{
    if (p_NumberOfSteps != nullptr)
    {
        *p_NumberOfSteps = 0;
    }
    return CalibrationLifecycle().Request(
        __func__,
        [&](CalibrationEngine& engine) {
            return static_cast<int>(engine.GetNumberOfSteps(p_Args.gloveId, *p_NumberOfSteps) ? SdkResult_Success
                                                                                               : SdkResult_Error);
        },
        p_NumberOfSteps);
}

HUBRASDK_API int Calibration_GloveCalibrationGetStepData(GloveCalibrationStepArgs p_Args,
                                                         GloveCalibrationStepData* p_Data)
{
    if (p_Data != nullptr)
    {
        GloveCalibrationStepData_Init(p_Data);
    }
    return CalibrationLifecycle().Request(
        __func__,
        [&](CalibrationEngine& engine) {
            return static_cast<int>(engine.GetStepData(p_Args.gloveId, p_Args.stepIndex, *p_Data) ? SdkResult_Success
                                                                                                   : SdkResult_Error);
        },
        p_Data);
}

HUBRASDK_API int Calibration_GloveCalibrationStartStep(GloveCalibrationStepArgs p_Args, bool* p_Success)
{
    return CalibrationLifecycle().FlagRequest(__func__, p_Success, [&](CalibrationEngine& engine) {
        return engine.StartStep(p_Args.gloveId, p_Args.stepIndex);
    });
}

// Glove profiles and bytes ------------------------------------------------------

HUBRASDK_API int Calibration_GetGloveCalibrationSize(uint32_t p_GloveId, uint32_t* p_Size)
{
    return PrepareStoredBytes(__func__, p_Size, [&](CalibrationEngine& engine, std::vector<unsigned char>& bytes) {
        return engine.GetGloveProfileBytes(p_GloveId, bytes);
    });
}

HUBRASDK_API int Calibration_GetGloveCalibrationSizeForUser(uint32_t p_UserId,
                                                            Side p_Side,
                                                            GloveProfileType p_ProfileType,
                                                            uint32_t* p_Size)
{
    return PrepareStoredBytes(__func__, p_Size, [&](CalibrationEngine& engine, std::vector<unsigned char>& bytes) {
        return engine.GetGloveProfileBytesForUser(p_UserId, p_Side, p_ProfileType, bytes);
    });
}

HUBRASDK_API int Calibration_GloveCalibrationToBytesAndGetSize(const GloveProfile* p_Profile, uint32_t* p_Size)
{
    if (p_Size != nullptr)
    {
        *p_Size = 0;
    }
    return CalibrationLifecycle().Call(
        __func__,
        [&]() {
            std::vector<unsigned char> bytes;
            const int result =
                KalvoSDK::Components::GloveProfileToBytes("Calibration_GloveCalibrationToBytesAndGetSize", *p_Profile,
                                                          bytes);
            return KeepBytes(result, bytes, *p_Size);
        },
        p_Profile, p_Size);
}

HUBRASDK_API int Calibration_GetGloveCalibrationBytes(unsigned char* p_Bytes, uint32_t p_Size)
{
    return CalibrationLifecycle().Call(
        __func__,
        [&]() {
            size_t prepared = 0;
            {
                KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_GloveProfileMutex);
                prepared = RequestedGloveProfileBytes().size();
                if (p_Size == prepared && p_Size != 0)
                {
                    std::memcpy(p_Bytes, RequestedGloveProfileBytes().data(), p_Size);
                }
            }
            // Written without the lock: a request made from OnLog here
            // prepares bytes of its own under it.
            if (p_Size != prepared)
            {
                KalvoSDK::Log::Error("Calibration_GetGloveCalibrationBytes",
                                     "The prepared glove profile has {} bytes, {} were asked for.", prepared, p_Size);
                return static_cast<int>(SdkResult_Error);
            }
            return static_cast<int>(SdkResult_Success);
        },
        Array(p_Bytes, p_Size));
}

HUBRASDK_API int Calibration_SetGloveCalibration(uint32_t p_GloveId,
                                                 const unsigned char* p_Bytes,
                                                 uint32_t p_Size,
                                                 SetGloveCalibrationReturnCode* p_Code)
{
    return LoadBytes(__func__, p_Bytes, p_Size, p_Code,
                     [&](CalibrationEngine& engine, SetGloveCalibrationReturnCode& code) {
                         return engine.LoadGloveProfile(p_GloveId, p_Bytes, p_Size, code);
                     });
}

HUBRASDK_API int Calibration_SetGloveCalibrationForUser(uint32_t p_UserId,
                                                        const unsigned char* p_Bytes,
                                                        uint32_t p_Size,
                                                        SetGloveCalibrationReturnCode* p_Code)
{
    return LoadBytes(__func__, p_Bytes, p_Size, p_Code,
                     [&](CalibrationEngine& engine, SetGloveCalibrationReturnCode& code) {
                         return engine.LoadGloveProfileForUser(p_UserId, p_Bytes, p_Size, code);
                     });
}

HUBRASDK_API int Calibration_GetGloveCalibrationFromBytes(const unsigned char* p_Bytes,
                                                          uint32_t p_Size,
                                                          SetGloveCalibrationReturnCode* p_Code,
                                                          GloveProfile* p_Profile)
{
    return CalibrationLifecycle().Call(
        __func__,
        [&]() { return KalvoSDK::Components::GloveProfileFromBytes(p_Bytes, p_Size, *p_Code, *p_Profile); },
        Array(p_Bytes, p_Size), p_Code, p_Profile);
}
