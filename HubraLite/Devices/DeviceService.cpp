#include "HubraLite/Devices/DeviceService.h"

#include <utility>

#include "SDKBase/Log.h"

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

    if (m_DeviceSettings != nullptr && m_DeviceSettings->IsModifiedSinceLastSave())
    {
        m_DeviceSettings->Save();
    }
}
} // namespace Devices
} // namespace HubraLite
