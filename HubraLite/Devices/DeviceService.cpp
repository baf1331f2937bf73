#include "HubraLite/Devices/DeviceService.h"

#include <utility>

#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Devices
{
namespace SettingsFiles = Definitions::Settings;

DeviceService::DeviceService(const SettingsFiles::SettingsLocation& location)
    : Service(s_Name, s_UpdateIntervalMicroseconds)
    , m_DeviceSettings(dynamic_cast<SettingsFiles::DeviceSettings*>(
          SettingsFiles::BaseSettings::LoadOrCreate(SettingsFiles::SettingsType::Devices, location)))
{
    AttachCommandQueue(m_Commands);
}

DeviceService::~DeviceService()
{
    StopBeforeDestruction();
}

void DeviceService::RegisterOnDeviceDataStream(DeviceDataHandler handler)
{
    std::lock_guard<std::mutex> lock(m_HandlersMutex);
    m_OnDeviceData = std::move(handler);
}

void DeviceService::RegisterOnLandscapeDataStream(LandscapeDataHandler handler)
{
    std::lock_guard<std::mutex> lock(m_HandlersMutex);
    m_OnLandscapeData = std::move(handler);
}

void DeviceService::EnqueueCommand(std::shared_ptr<ICommand> command)
{
    m_Commands.Enqueue(std::move(command));
}

void DeviceService::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    m_Commands.EnqueueAndWaitForCommand(command);
}

void DeviceService::Update(double /*deltaSeconds*/)
{
    m_CommandHandlers.Process(m_Commands, this, [](ICommand& command) {
        KalvoSDK::Log::Error("DeviceService", "Commmand type ID {} is not supported in the device service!",
                             command.GetTypeID());
    });

    m_SettingsSaver.SaveIfModified(m_DeviceSettings.get(), KalvoSDK::PlatformSpecific::Clock::SteadyNow());
}
} // namespace Devices
} // namespace HubraLite
