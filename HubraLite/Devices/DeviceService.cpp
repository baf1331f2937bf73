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
    // Records accepted after the last tick.
    std::lock_guard<std::mutex> lock(m_IncomingMutex);
    m_IncomingLibraryData.clear();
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

bool DeviceService::AddIncomingLibraryData(LibraryData::BaseLibraryData* data)
{
    if (data == nullptr)
    {
        KalvoSDK::Log::Error("AddIncomingLibraryData", "Library data to add is null!");
        return false;
    }
    if (!IsRunning())
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_IncomingMutex);
    m_IncomingLibraryData.emplace_back(data);
    return true;
}

void DeviceService::Update(double /*deltaSeconds*/)
{
    std::vector<std::unique_ptr<LibraryData::BaseLibraryData>> incoming;
    {
        std::lock_guard<std::mutex> lock(m_IncomingMutex);
        incoming.swap(m_IncomingLibraryData);
    }
    // The records are released here until the devices they are meant for
    // exist in this service.
    incoming.clear();

    m_CommandHandlers.Process(m_Commands, this, [](ICommand& command) {
        KalvoSDK::Log::Error("DeviceService", "Commmand type ID {} is not supported in the device service!",
                             command.GetTypeID());
    });

    m_SettingsSaver.SaveIfModified(m_DeviceSettings.get(), KalvoSDK::PlatformSpecific::Clock::SteadyNow());
}
} // namespace Devices
} // namespace HubraLite
