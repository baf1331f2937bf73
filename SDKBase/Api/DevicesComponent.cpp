// The device component's exports: the device service on its own, its glove
// data and device landscape handed to the application's callbacks, and its
// requests as device commands the caller waits for (refused where the wait
// could not end: inside the callbacks, which run on the very thread that
// would carry them out, among other places).
#include <string>
#include <utility>

#include "HubraSdkDevices.h"
#include "SDKBase/Api/ComponentLifecycle.h"
#include "SDKBase/Components/ComponentCallbacks.h"
#include "SDKBase/Components/DevicesEngine.h"
#include "linux/NeverDestroyed.h"
#include "linux/PlatformSpecific.h"

namespace
{
using KalvoSDK::Api::ComponentLifecycle;
using KalvoSDK::Api::EngineLifecycle;
using KalvoSDK::Components::DevicesEngine;
using KalvoSDK::Components::DevicesRecordSource;
using Step = DevicesEngine::GloveCalibrationStep;

// The component's process-wide state: its lifecycle and the application's
// callbacks.
//
// Threads: the two callbacks are guarded by DevicesCallbacks(), whose calls run on
// the service's thread outside every lock (a registration returns once the
// calls started before it have ended); the lifecycle guards itself.
DevicesGloveDataCallback m_RegisteredGloveDataCallback = nullptr;
DevicesDeviceLandscapeCallback m_RegisteredDeviceLandscapeCallback = nullptr;

// Never destroyed, as every object an export reads: an exit handler of the
// application may call at any moment of the process's end.
KalvoSDK::Components::ComponentCallbacks& DevicesCallbacks()
{
    static KalvoSDK::NeverDestroyed<KalvoSDK::Components::ComponentCallbacks> s_Callbacks;
    return *s_Callbacks;
}

// Made once and never deleted: an engine still running at the end of the
// process is the library's stop there to shut down through it.
EngineLifecycle<DevicesEngine>& DevicesLifecycle()
{
    static EngineLifecycle<DevicesEngine>* const s_Lifecycle = new EngineLifecycle<DevicesEngine>(
        "The device component",
        {SdkResult_SdkNotInitialized, SdkResult_NullPointer, SdkResult_Error,
         "The device component is not initialized; call Devices_Initialize first."},
        "The device component is initialized already; call Devices_ShutDown first.",
        KalvoSDK::PlatformSpecific::ServiceThread::Devices);
    return *s_Lifecycle;
}

// Converts the source into its public record on the stack and hands that to
// the application's callback, if one is registered; without one nothing is
// converted, and a source that cannot be converted is not handed on.
template <typename Callback, typename Record>
void Deliver(const Callback& registered, const DevicesRecordSource<Record>& source)
{
    const ComponentLifecycle::CallbackScope scope(DevicesLifecycle());
    DevicesCallbacks().Call(registered, [&source](const auto& callback) {
        Record record{};
        if (source.ConvertTo(record))
        {
            callback(&record);
        }
    });
}

void Devices_OnGloveData(const DevicesRecordSource<Glove>& glove)
{
    Deliver(m_RegisteredGloveDataCallback, glove);
}

void Devices_OnDeviceLandscape(const DevicesRecordSource<DeviceLandscape>& landscape)
{
    Deliver(m_RegisteredDeviceLandscapeCallback, landscape);
}

// Registers a callback: returns once the calls of the one it replaces have
// ended (but for the call it is made in).
template <typename Callback>
int Register(const char* tag, Callback& registered, Callback callback)
{
    return DevicesLifecycle().Call(tag, [&]() {
        DevicesCallbacks().Replace(registered, callback);
        return static_cast<int>(SdkResult_Success);
    });
}

// A calibration limit of the glove's sensors.
int SetLimit(const char* tag, uint32_t gloveId, const bool* sensors, bool* success, bool max)
{
    if (success != nullptr)
    {
        *success = false;
    }
    return DevicesLifecycle().Request(
        tag,
        [&](DevicesEngine& engine) {
            *success = engine.GloveCalibrationSetLimit(gloveId, sensors, max);
            return static_cast<int>(SdkResult_Success);
        },
        sensors, success);
}
} // namespace

// Lifecycle and callbacks -----------------------------------------------------

HUBRASDK_API int Devices_Initialize(void)
{
    return DevicesLifecycle().Initialize(__func__, [] {
        return KalvoSDK::Components::CreateDevicesEngine(&Devices_OnGloveData, &Devices_OnDeviceLandscape);
    });
}

HUBRASDK_API int Devices_Start(void)
{
    return DevicesLifecycle().Start(__func__);
}

HUBRASDK_API int Devices_ShutDown(void)
{
    return DevicesLifecycle().ShutDown(__func__);
}

HUBRASDK_API int Devices_RegisterCallbackForGloveData(DevicesGloveDataCallback p_Callback)
{
    return Register(__func__, m_RegisteredGloveDataCallback, p_Callback);
}

HUBRASDK_API int Devices_RegisterCallbackForDeviceLandscapeData(DevicesDeviceLandscapeCallback p_Callback)
{
    return Register(__func__, m_RegisteredDeviceLandscapeCallback, p_Callback);
}

// Requests --------------------------------------------------------------------

HUBRASDK_API int Devices_PairGlove(uint32_t p_GloveId, bool* p_Success)
{
    return DevicesLifecycle().FlagRequest(__func__, p_Success,
                                          [&](DevicesEngine& engine) { return engine.PairGlove(p_GloveId); });
}

HUBRASDK_API int Devices_PairGloveToDongle(uint32_t p_GloveId, uint32_t p_DongleId, bool* p_Success)
{
    return DevicesLifecycle().FlagRequest(__func__, p_Success, [&](DevicesEngine& engine) {
        return engine.PairGloveToDongle(p_GloveId, p_DongleId);
    });
}

HUBRASDK_API int Devices_UnpairGlove(uint32_t p_GloveId, bool* p_Success)
{
    return DevicesLifecycle().FlagRequest(__func__, p_Success,
                                          [&](DevicesEngine& engine) { return engine.UnpairGlove(p_GloveId); });
}

HUBRASDK_API int Devices_UpdateFirmware(uint32_t p_DeviceId, bool* p_Success, char* p_Response)
{
    if (p_Response != nullptr)
    {
        p_Response[0] = '\0';
    }
    return DevicesLifecycle().FlagRequest(__func__, p_Success, [&](DevicesEngine& engine) {
        std::string response;
        const bool succeeded = engine.UpdateFirmware(p_DeviceId, response);
        // The copy logs its own error when the text does not fit.
        KalvoSDK::PlatformSpecific::CopyString(p_Response, HUBRASDK_MAX_RESPONSE_TEXT_SIZE, response);
        return succeeded;
    });
}

HUBRASDK_API int Devices_SetHapticsForGlove(uint32_t p_GloveId, const float* p_Powers)
{
    return DevicesLifecycle().Request(
        __func__,
        [&](DevicesEngine& engine) {
            engine.SetHaptics(p_GloveId, p_Powers);
            return static_cast<int>(SdkResult_Success);
        },
        p_Powers);
}

HUBRASDK_API int Devices_GloveCalibrationBegin(uint32_t p_GloveId, bool* p_Success)
{
    return DevicesLifecycle().FlagRequest(__func__, p_Success, [&](DevicesEngine& engine) {
        return engine.GloveCalibration(Step::Begin, p_GloveId);
    });
}

HUBRASDK_API int Devices_GloveCalibrationEnd(uint32_t p_GloveId, bool* p_Success)
{
    return DevicesLifecycle().FlagRequest(__func__, p_Success, [&](DevicesEngine& engine) {
        return engine.GloveCalibration(Step::End, p_GloveId);
    });
}

HUBRASDK_API int Devices_GloveCalibrationStore(uint32_t p_GloveId, bool* p_Success)
{
    return DevicesLifecycle().FlagRequest(__func__, p_Success, [&](DevicesEngine& engine) {
        return engine.GloveCalibration(Step::Store, p_GloveId);
    });
}

HUBRASDK_API int Devices_GloveCalibrationSetMin(uint32_t p_GloveId, const bool* p_Sensors, bool* p_Success)
{
    return SetLimit(__func__, p_GloveId, p_Sensors, p_Success, false);
}

HUBRASDK_API int Devices_GloveCalibrationSetMax(uint32_t p_GloveId, const bool* p_Sensors, bool* p_Success)
{
    return SetLimit(__func__, p_GloveId, p_Sensors, p_Success, true);
}
