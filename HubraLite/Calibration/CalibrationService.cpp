#include "HubraLite/Calibration/CalibrationService.h"

#include <utility>

#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Calibration
{
namespace SettingsFiles = Definitions::Settings;

CalibrationService::CalibrationService(const SettingsFiles::SettingsLocation& location)
    : Service(s_Name)
    , m_CalibrationSettings(dynamic_cast<SettingsFiles::CalibrationSettings*>(
          SettingsFiles::BaseSettings::LoadOrCreate(SettingsFiles::SettingsType::Calibrations, location)))
{
    AttachCommandQueue(m_Commands);
}

CalibrationService::~CalibrationService()
{
    StopBeforeDestruction();
}

void CalibrationService::RegisterOnUserProfileUpdated(UserProfileHandler handler)
{
    m_OnUserProfileUpdated = std::move(handler);
}

void CalibrationService::CloneAndAddGloveData(const Definitions::Glove* glove)
{
    if (glove == nullptr || !IsRunning())
    {
        return;
    }
    auto copy = std::make_unique<Definitions::Glove>(*glove);
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    m_PendingGloveData.push_back(std::move(copy));
}

void CalibrationService::CloneAndAddLandscape(const Definitions::GenericLandscape* piece)
{
    if (piece == nullptr || !IsRunning())
    {
        return;
    }
    std::unique_ptr<Definitions::GenericLandscape> clone(piece->Clone());
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    m_PendingLandscapes.push_back(std::move(clone));
}

void CalibrationService::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    m_Commands.EnqueueAndWaitForCommand(command);
}

void CalibrationService::Update(double /*deltaSeconds*/)
{
    // Everything pending is taken every tick, so the lists never grow while no
    // calibrator uses them.
    std::vector<std::unique_ptr<Definitions::Glove>> gloveData;
    std::vector<std::unique_ptr<Definitions::GenericLandscape>> landscapes;
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        gloveData.swap(m_PendingGloveData);
        landscapes.swap(m_PendingLandscapes);
    }

    m_CommandHandlers.Process(m_Commands, this, [](ICommand& command) {
        KalvoSDK::Log::Error("CalibrationService", "Command type ID {} is not supported in the calibration service!",
                             command.GetTypeID());
    });

    m_SettingsSaver.SaveIfModified(m_CalibrationSettings.get(), KalvoSDK::PlatformSpecific::Clock::SteadyNow());
}
} // namespace Calibration
} // namespace HubraLite
