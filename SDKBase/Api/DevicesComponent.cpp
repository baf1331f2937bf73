// The device component's exports: the device service on its own, its glove
// data and device landscape handed to the application's callbacks, and its
// requests as device commands the caller waits for.
#include "SDKBase/Api/DevicesComponent.h"

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "HubraLite/Components/ComponentHub.h"
#include "HubraLite/Definitions/Settings/BaseSettings.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/Command/DeviceCommands.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "HubraSdkDevices.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/Log.h"
#include "linux/PlatformSpecific.h"

namespace
{
namespace Devices = HubraLite::Devices;
namespace DeviceCommand = HubraLite::Devices::Command;
using KalvoSDK::Api::DispatchOn;
using KalvoSDK::Api::DispatchResults;

// The component's process-wide state; the service itself is the component
// hub's, which links it to the other components running in the process.
//
// Threads: s_DevicesMootex (recursive) guards the two callbacks, the
// initialisation and every callback invocation, which runs on the service's
// thread. The request functions and Devices_Start read the service pointer
// without the lock: the application must not shut the component down while
// one of them runs.
std::recursive_mutex s_DevicesMootex;
DevicesGloveDataCallback m_RegisteredGloveDataCallback = nullptr;
DevicesDeviceLandscapeCallback m_RegisteredDeviceLandscapeCallback = nullptr;

constexpr size_t s_ResponseSize = 256;

constexpr DispatchResults<int> s_DevicesResults{
    SdkResult_SdkNotInitialized, SdkResult_NullPointer, SdkResult_Error,
    "The device component is not initialized; call Devices_Initialize first."};

HubraLite::Components::ComponentHub& Hub()
{
    return HubraLite::Components::ComponentHub::Instance();
}

Devices::DeviceService* ComponentService()
{
    return Hub().GetDeviceService();
}

void Devices_OnGloveData(HubraLite::Definitions::Glove* glove)
{
    if (glove == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(s_DevicesMootex);
    if (m_RegisteredGloveDataCallback == nullptr)
    {
        return;
    }
    ::Glove record{};
    if (HubraLite::SDKConversion::GloveToWrapper(*glove, record))
    {
        m_RegisteredGloveDataCallback(&record);
    }
}

void Devices_OnDeviceLandscape(HubraLite::Definitions::DeviceLandscape* landscape)
{
    if (landscape == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(s_DevicesMootex);
    if (m_RegisteredDeviceLandscapeCallback == nullptr)
    {
        return;
    }
    ::DeviceLandscape record;
    DeviceLandscape_Init(&record);
    if (HubraLite::SDKConversion::DeviceLandscapeToWrapper(*landscape, record))
    {
        m_RegisteredDeviceLandscapeCallback(&record);
    }
}

// Runs the command on the service and waits for it; true when it succeeded.
bool RunCommand(Devices::DeviceService& service, const std::shared_ptr<HubraLite::ICommand>& command)
{
    service.EnqueueAndWaitForCommand(command);
    return command->GetResult() == HubraLite::CommandResult::Succeeded;
}

// A request with an out flag: the flag is cleared first, then the usual road.
template <typename MakeCommand>
int FlagRequest(const char* tag, bool* success, MakeCommand&& make)
{
    if (success != nullptr)
    {
        *success = false;
    }
    return DispatchOn(
        tag, s_DevicesResults, ComponentService(),
        [&](Devices::DeviceService& service) {
            *success = RunCommand(service, make());
            return static_cast<int>(SdkResult_Success);
        },
        success);
}

std::array<bool, 10> SensorFlags(const bool* sensors)
{
    std::array<bool, 10> flags{};
    for (size_t index = 0; index < flags.size(); ++index)
    {
        flags[index] = sensors[index];
    }
    return flags;
}
} // namespace

namespace KalvoSDK
{
namespace Api
{
HubraLite::Devices::DeviceService* GetStandaloneDeviceService()
{
    return ComponentService();
}
} // namespace Api
} // namespace KalvoSDK

// Lifecycle and callbacks -----------------------------------------------------

HUBRASDK_API int Devices_Initialize(void)
{
    return DispatchOn(__func__, s_DevicesResults, static_cast<Devices::DeviceService*>(nullptr), []() {
        std::lock_guard<std::recursive_mutex> lock(s_DevicesMootex);
        namespace Settings = HubraLite::Definitions::Settings;
        Settings::SettingsLocation location;
        location.SetToDefaultDirectory();
        location.SetSettingsFileName(Settings::SettingsType::Devices,
                                     Settings::BaseSettings::s_StandaloneDevicesFileName);
        Devices::DeviceService* service = Hub().CreateDevices(location);
        if (service == nullptr)
        {
            KalvoSDK::Log::Error("Devices_Initialize",
                                 "The device component is initialized already; call Devices_ShutDown first.");
            return static_cast<int>(SdkResult_FunctionCalledAtWrongTime);
        }
        service->RegisterOnDeviceDataStream(&Devices_OnGloveData);
        service->RegisterOnLandscapeDataStream(&Devices_OnDeviceLandscape);
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int Devices_Start(void)
{
    return DispatchOn(__func__, s_DevicesResults, ComponentService(), [](Devices::DeviceService& service) {
        service.Start();
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int Devices_ShutDown(void)
{
    return DispatchOn(__func__, s_DevicesResults, ComponentService(), [](Devices::DeviceService&) {
        // Without the lock: the thread may be inside a callback, which takes it.
        // Unlinked first, so the other components stop reaching it.
        const bool shutDown = Hub().ShutDown(HubraLite::Components::ComponentHub::Component::Devices);
        return static_cast<int>(shutDown ? SdkResult_Success : SdkResult_SdkNotInitialized);
    });
}

HUBRASDK_API int Devices_RegisterCallbackForGloveData(DevicesGloveDataCallback p_Callback)
{
    return DispatchOn(__func__, s_DevicesResults, static_cast<Devices::DeviceService*>(nullptr), [&]() {
        std::lock_guard<std::recursive_mutex> lock(s_DevicesMootex);
        m_RegisteredGloveDataCallback = p_Callback;
        return static_cast<int>(SdkResult_Success);
    });
}

HUBRASDK_API int Devices_RegisterCallbackForDeviceLandscapeData(DevicesDeviceLandscapeCallback p_Callback)
{
    return DispatchOn(__func__, s_DevicesResults, static_cast<Devices::DeviceService*>(nullptr), [&]() {
        std::lock_guard<std::recursive_mutex> lock(s_DevicesMootex);
        m_RegisteredDeviceLandscapeCallback = p_Callback;
        return static_cast<int>(SdkResult_Success);
    });
}

// Requests --------------------------------------------------------------------

HUBRASDK_API int Devices_PairGlove(uint32_t p_GloveId, bool* p_Success)
{
    return FlagRequest(__func__, p_Success, [&] { return std::make_shared<DeviceCommand::Pair>(p_GloveId); });
}

HUBRASDK_API int Devices_PairGloveToDongle(uint32_t p_GloveId, uint32_t p_DongleId, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<DeviceCommand::Pair>(p_GloveId, p_DongleId); });
}

HUBRASDK_API int Devices_UnpairGlove(uint32_t p_GloveId, bool* p_Success)
{
    return FlagRequest(__func__, p_Success, [&] { return std::make_shared<DeviceCommand::Unpair>(p_GloveId); });
}

HUBRASDK_API int Devices_UpdateFirmware(uint32_t p_DeviceId, bool* p_Success, char* p_Response)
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
        __func__, s_DevicesResults, ComponentService(),
        [&](Devices::DeviceService& service) {
            auto command = std::make_shared<DeviceCommand::FirmwareUpdate>(p_DeviceId, true);
            *p_Success = RunCommand(service, command);
            // The copy logs its own error when the text does not fit.
            KalvoSDK::PlatformSpecific::CopyString(p_Response, s_ResponseSize, command->GetMessageResponse());
            return static_cast<int>(SdkResult_Success);
        },
        p_Success);
}

HUBRASDK_API int Devices_SetHapticsForGlove(uint32_t p_GloveId, const float* p_Powers)
{
    return DispatchOn(
        __func__, s_DevicesResults, ComponentService(),
        [&](Devices::DeviceService& service) {
            const DeviceCommand::SetHaptics::Strengths strengths{p_Powers[0], p_Powers[1], p_Powers[2], p_Powers[3],
                                                                 p_Powers[4]};
            RunCommand(service, std::make_shared<DeviceCommand::SetHaptics>(p_GloveId, strengths));
            return static_cast<int>(SdkResult_Success);
        },
        p_Powers);
}

HUBRASDK_API int Devices_GloveCalibrationBegin(uint32_t p_GloveId, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<DeviceCommand::GloveCalibrationBegin>(p_GloveId); });
}

HUBRASDK_API int Devices_GloveCalibrationEnd(uint32_t p_GloveId, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<DeviceCommand::GloveCalibrationEnd>(p_GloveId); });
}

HUBRASDK_API int Devices_GloveCalibrationStore(uint32_t p_GloveId, bool* p_Success)
{
    return FlagRequest(__func__, p_Success,
                       [&] { return std::make_shared<DeviceCommand::GloveCalibrationStore>(p_GloveId); });
}

HUBRASDK_API int Devices_GloveCalibrationSetMin(uint32_t p_GloveId, const bool* p_Sensors, bool* p_Success)
{
    if (p_Success != nullptr)
    {
        *p_Success = false;
    }
    return DispatchOn(
        __func__, s_DevicesResults, ComponentService(),
        [&](Devices::DeviceService& service) {
            *p_Success = RunCommand(
                service, std::make_shared<DeviceCommand::GloveCalibrationSetMin>(p_GloveId, SensorFlags(p_Sensors)));
            return static_cast<int>(SdkResult_Success);
        },
        p_Sensors, p_Success);
}

HUBRASDK_API int Devices_GloveCalibrationSetMax(uint32_t p_GloveId, const bool* p_Sensors, bool* p_Success)
{
    if (p_Success != nullptr)
    {
        *p_Success = false;
    }
    return DispatchOn(
        __func__, s_DevicesResults, ComponentService(),
        [&](Devices::DeviceService& service) {
            *p_Success = RunCommand(
                service, std::make_shared<DeviceCommand::GloveCalibrationSetMax>(p_GloveId, SensorFlags(p_Sensors)));
            return static_cast<int>(SdkResult_Success);
        },
        p_Sensors, p_Success);
}
