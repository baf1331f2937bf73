#include "HubraLite/Calibration/CalibrationService.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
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
    // The service is not woken for frames (nothing timed needs them at once):
    // the latest frame of each glove waits for the next tick, copied over the
    // pending one so that a streaming glove costs no allocation.
    const uint32_t id = glove->GetInfo().GetDeviceID();
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    for (const auto& pending : m_PendingGloveData)
    {
        if (pending->GetInfo().GetDeviceID() == id)
        {
            *pending = *glove;
            return;
        }
    }
    m_PendingGloveData.push_back(std::make_unique<Definitions::Glove>(*glove));
}

void CalibrationService::AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape)
{
    if (landscape == nullptr)
    {
        return;
    }
    CloneAndAddLandscape(landscape->GetGloveDevices());
    CloneAndAddLandscape(landscape->GetUsers());
}

void CalibrationService::CloneAndAddLandscape(const Definitions::GenericLandscape* piece)
{
    if (piece == nullptr || !IsRunning())
    {
        return;
    }
    std::unique_ptr<Definitions::GenericLandscape> clone(piece->Clone());
    std::unique_ptr<Definitions::GenericLandscape> replaced;
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    // The latest piece of each id waits for the next tick.
    for (auto& pending : m_PendingLandscapes)
    {
        if (pending->GetID() == clone->GetID())
        {
            replaced = std::exchange(pending, std::move(clone));
            return;
        }
    }
    m_PendingLandscapes.push_back(std::move(clone));
}

bool CalibrationService::EnqueueCommand(std::shared_ptr<ICommand> command)
{
    return m_Commands.Enqueue(std::move(command));
}

void CalibrationService::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    m_Commands.EnqueueAndWaitForCommand(command);
}

double CalibrationService::GetSecondsUntilNextDuty() const
{
    if (m_Commands.HasCommands())
    {
        return 0.0;
    }
    if (m_CalibrationSettings != nullptr && m_CalibrationSettings->IsModifiedSinceLastSave())
    {
        const auto wait = m_SettingsSaver.GetNextAttempt() - KalvoSDK::PlatformSpecific::Clock::SteadyNow();
        return std::max(std::chrono::duration<double>(wait).count(), 0.0);
    }
    return s_NoTimedDuty;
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
