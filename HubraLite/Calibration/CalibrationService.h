#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/IGloveDataSink.h"
#include "HubraLite/Definitions/Landscape/ILandscapeSubscriber.h"
#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Settings/CalibrationSettings.h"
#include "HubraLite/Definitions/Settings/ModifiedSettingsSaver.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Service.h"

namespace HubraLite
{
namespace Coordinator
{
class ICoordinatorInputs;
}
namespace Devices
{
class DeviceService;
}

namespace Calibration
{
// The calibration service, named "Calibration": it keeps one calibrator per
// paired glove, runs the calibration and glove profile commands and stores the
// profiles in its calibration settings.
//
// Threads: the wiring (Set*, Register*) happens before the thread starts. The
// pending glove data and landscape pieces (the latest per glove and per id)
// are added by other services' threads under m_PendingMutex without waking
// the service, and taken by the service's thread on its next tick;
// the command queue takes commands from any thread. The calibration settings
// belong to the service's thread once it runs.
class CalibrationService : public Service,
                           public Definitions::IGloveDataSink,
                           public Definitions::ILandscapeSubscriber
{
public:
    static constexpr const char* s_Name = "Calibration";

    using UserProfileHandler = std::function<void(unsigned int, const Definitions::Calibration::GloveProfile*)>;

    // Loads its calibration settings from the location's calibrations file,
    // or creates them there.
    explicit CalibrationService(const Definitions::Settings::SettingsLocation& location);
    ~CalibrationService() override;

    void SetDeviceServicePtr(Devices::DeviceService* deviceService) { m_DeviceService = deviceService; }
    void SetCoordinatorServicePtr(Coordinator::ICoordinatorInputs* coordinator) { m_Coordinator = coordinator; }
    Devices::DeviceService* GetDeviceServicePtr() const { return m_DeviceService; }
    Coordinator::ICoordinatorInputs* GetCoordinatorServicePtr() const { return m_Coordinator; }

    // Called on the service's thread with a user id and a profile the service
    // keeps.
    void RegisterOnUserProfileUpdated(UserProfileHandler handler);

    // While the service runs, keep a copy for the next tick (replacing the
    // pending one of the same glove or piece id); the caller keeps its
    // record. Otherwise nothing happens.
    void CloneAndAddGloveData(const Definitions::Glove* glove) override;
    void CloneAndAddLandscape(const Definitions::GenericLandscape* piece);
    // A delivered landscape: copies of its glove-device and user pieces, as
    // CloneAndAddLandscape takes them.
    void AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape) override;

    // Queues the command and returns at once; false when it was refused (the
    // service does not run), in which case the command finishes Failed.
    bool EnqueueCommand(std::shared_ptr<ICommand> command);

    // Queues the command and waits until it has finished; the caller reads the
    // command's result. While the service does not run, the command finishes
    // Failed at once.
    void EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command);

    // The settings the service loaded; null when the file held another kind of
    // settings.
    Definitions::Settings::CalibrationSettings* GetCalibrationSettings() const { return m_CalibrationSettings.get(); }

protected:
    void Update(double deltaSeconds) override;
    // Commands running: every interval; a modified settings record: its save;
    // otherwise nothing timed.
    double GetSecondsUntilNextDuty() const override;

private:
    std::unique_ptr<Definitions::Settings::CalibrationSettings> m_CalibrationSettings;
    Devices::DeviceService* m_DeviceService = nullptr;
    Coordinator::ICoordinatorInputs* m_Coordinator = nullptr;
    UserProfileHandler m_OnUserProfileUpdated;

    std::mutex m_PendingMutex;
    std::vector<std::unique_ptr<Definitions::Glove>> m_PendingGloveData;
    std::vector<std::unique_ptr<Definitions::GenericLandscape>> m_PendingLandscapes;

    Definitions::Settings::ModifiedSettingsSaver m_SettingsSaver;

    CommandQueue m_Commands{s_Name};
    CommandHandlers<CalibrationService> m_CommandHandlers;
};
} // namespace Calibration
} // namespace HubraLite
