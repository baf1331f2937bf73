#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Settings/ModifiedSettingsSaver.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Devices/LibraryData/BaseLibraryData.h"
#include "HubraLite/Service.h"

namespace HubraLite
{
namespace Coordinator
{
class CoordinatorService;
}
namespace Calibration
{
class CalibrationService;
}

namespace Devices
{
// The device service, named "Devices", ticking every 500 microseconds: it owns
// the devices found, runs the device commands and hands glove data and the
// device landscape to the coordinator, the calibration service and the
// registered handlers. Also used on its own by the device component API,
// without coordinator and calibration service.
//
// Threads: the wiring (Set*) happens before the thread starts; the handlers
// are registered under m_HandlersMutex from any thread and called on the
// service's thread. The command queue takes commands from any thread. The
// device settings belong to the service's thread once it runs. Bridge threads
// append library data records to the inbox under m_IncomingMutex, which guards
// the inbox alone and is held only to append or to swap the inbox out.
class DeviceService : public Service
{
public:
    static constexpr const char* s_Name = "Devices";
    static constexpr uint32_t s_UpdateIntervalMicroseconds = 500;

    using DeviceDataHandler = std::function<void(Definitions::Glove*)>;
    using LandscapeDataHandler = std::function<void(Definitions::DeviceLandscape*)>;

    // Loads its device settings from the location's devices file, or creates
    // them there.
    explicit DeviceService(const Definitions::Settings::SettingsLocation& location);
    ~DeviceService() override;

    void SetCoordinator(Coordinator::CoordinatorService* coordinator) { m_Coordinator = coordinator; }
    void SetCalibrationService(Calibration::CalibrationService* calibration) { m_CalibrationService = calibration; }
    Coordinator::CoordinatorService* GetCoordinator() const { return m_Coordinator; }
    Calibration::CalibrationService* GetCalibrationService() const { return m_CalibrationService; }

    // Replace an earlier handler; an empty function unregisters.
    void RegisterOnDeviceDataStream(DeviceDataHandler handler);
    void RegisterOnLandscapeDataStream(LandscapeDataHandler handler);

    // Queues the command and returns at once; the service routes it on a later
    // tick.
    void EnqueueCommand(std::shared_ptr<ICommand> command);
    // Queues the command and waits until it has finished; the caller reads the
    // command's result. While the service does not run, the command finishes
    // Failed at once.
    void EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command);

    // Any thread (the bridges' threads). While the service runs, appends the
    // record to the inbox and takes ownership of it: true. Otherwise, or for
    // null, false: the caller keeps the record (and deletes it).
    virtual bool AddIncomingLibraryData(LibraryData::BaseLibraryData* data);

    // The settings the service loaded; null when the file held another kind of
    // settings.
    Definitions::Settings::DeviceSettings* GetDeviceSettings() const { return m_DeviceSettings.get(); }

protected:
    void Update(double deltaSeconds) override;

private:
    std::unique_ptr<Definitions::Settings::DeviceSettings> m_DeviceSettings;
    Coordinator::CoordinatorService* m_Coordinator = nullptr;
    Calibration::CalibrationService* m_CalibrationService = nullptr;

    std::mutex m_HandlersMutex;
    DeviceDataHandler m_OnDeviceData;
    LandscapeDataHandler m_OnLandscapeData;

    Definitions::Settings::ModifiedSettingsSaver m_SettingsSaver;

    std::mutex m_IncomingMutex;
    std::vector<std::unique_ptr<LibraryData::BaseLibraryData>> m_IncomingLibraryData;

    CommandQueue m_Commands{s_Name};
    CommandHandlers<DeviceService> m_CommandHandlers;
};
} // namespace Devices
} // namespace HubraLite
