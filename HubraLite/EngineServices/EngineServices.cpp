#include "HubraLite/EngineServices/EngineServices.h"

#include <algorithm>
#include <string>
#include <vector>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Gestures/GestureService.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/Service.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/SkeletonSystem/SkeletonService.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "HubraLite/Users/UserSystem.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace
{
constexpr uint32_t s_PartsUsingSettings = static_cast<uint32_t>(EngineServices::Part::Coordinator) |
                                          static_cast<uint32_t>(EngineServices::Part::Telemetry) |
                                          static_cast<uint32_t>(EngineServices::Part::Users);

// Every engine that exists, for the end of the process. Never destroyed, so
// that an engine deleted by a static object's destructor still finds it.
//
// Threads: any engine's owner adds and removes its engine; the thread that
// ends the process walks the list; the mutex guards it throughout.
struct LiveEngines
{
    KalvoSDK::Mutex mutex;
    std::vector<EngineServices*> engines;
};

LiveEngines& GetLiveEngines()
{
    static LiveEngines* const s_Live = new LiveEngines();
    return *s_Live;
}
} // namespace

EngineServices::EngineServices(const Definitions::Settings::SettingsLocation& location,
                               IStreamTarget* target,
                               const Definitions::Session* session,
                               uint32_t parts,
                               const InterHubra::InterHubraPeerOptions* peerOptions)
    : m_Parts(parts)
    , m_Location(location)
{
    if ((m_Parts & s_PartsUsingSettings) != 0)
    {
        m_Settings.reset(Settings::HubraLiteSettings::LoadFromFile(m_Location));
        ApplyLogLevel();
    }
    Create(target, session, peerOptions);
    Wire();
    LiveEngines& live = GetLiveEngines();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(live.mutex);
    live.engines.push_back(this);
    KalvoSDK::PlatformSpecific::SetProcessEndHook(&EngineServices::StopAllThreadsAtProcessEnd);
}

EngineServices::~EngineServices()
{
    {
        LiveEngines& live = GetLiveEngines();
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(live.mutex);
        live.engines.erase(std::remove(live.engines.begin(), live.engines.end(), this), live.engines.end());
    }
    if (!m_ThreadsJoined.load())
    {
        StopThreads();
    }
    // No service reaches another through the links any more; the host-to-host
    // service's network threads end with it.
    m_Links.Link(ServiceLinks::Members());
    // Each service first, the records they point into last.
    m_InterHubraService.reset();
    m_GestureService.reset();
    m_DeviceService.reset();
    m_SkeletonService.reset();
    m_Coordinator.reset();
    m_CalibrationService.reset();
    m_Callbacks.reset();
    m_TelemetryService.reset();
    m_UserSystem.reset();
    m_Settings.reset();
}

void EngineServices::ApplyLogLevel()
{
    if (m_Settings == nullptr)
    {
        return;
    }
    const std::string& name = m_Settings->GetCoordinatorSettingsPtr()->m_LogLevel;
    KalvoSDK::Log::Level level = KalvoSDK::Log::Level::Info;
    // A file without the key reads as an empty value: the default, silently.
    const bool known = name.empty() || KalvoSDK::Log::LevelFromName(name, level);
    KalvoSDK::Log::SetLevel(level);
    if (!known)
    {
        KalvoSDK::Log::Warn("Settings",
                            "coordinatorSettings.logLevel \"{}\" is none of \"debug\", \"info\", \"warning\" and "
                            "\"error\": the log keeps \"info\"",
                            name);
    }
}

void EngineServices::Create(IStreamTarget* target,
                            const Definitions::Session* session,
                            const InterHubra::InterHubraPeerOptions* peerOptions)
{
    if (Has(Part::Callbacks))
    {
        m_Callbacks = std::make_unique<HubraLiteCallbacks>(target);
    }
    if (Has(Part::Coordinator))
    {
        m_Coordinator =
            std::make_unique<Coordinator::CoordinatorService>(m_Callbacks.get(), m_Settings.get(), session);
    }
    if (Has(Part::Devices))
    {
        m_DeviceService = std::make_unique<Devices::DeviceService>(m_Location);
    }
    if (Has(Part::Skeletons))
    {
        m_SkeletonService = std::make_unique<SkeletonSystem::SkeletonService>();
    }
    if (Has(Part::Gestures))
    {
        m_GestureService = std::make_unique<Gestures::GestureService>();
    }
    if (Has(Part::Telemetry) && m_Settings != nullptr)
    {
        // The library is always an SDK client to telemetry, whatever session
        // type the application set.
        m_TelemetryService =
            std::make_unique<Telemetry::TelemetryService>(SessionType_SdkClient, m_Settings->GetTelemetrySettingsPtr());
        if (m_TelemetryService->HasNewMacAddressSalt())
        {
            // Written now rather than when the engine stops, which a crash
            // would skip: the salt must stay the same for this location.
            SaveSettings();
        }
    }
    if (Has(Part::Users) && m_Settings != nullptr)
    {
        m_UserSystem = std::make_unique<Users::UserSystem>(m_Settings->GetUserSettingsPtr());
    }
    if (Has(Part::Calibration))
    {
        m_CalibrationService = std::make_unique<Calibration::CalibrationService>(m_Location);
    }
    if (Has(Part::InterHubra))
    {
        m_InterHubraService = std::make_unique<InterHubra::InterHubraService>(
            false, peerOptions != nullptr ? *peerOptions : InterHubra::InterHubraPeerOptions());
    }
}

void EngineServices::Wire()
{
    Coordinator::CoordinatorService* coordinator = m_Coordinator.get();
    if (coordinator != nullptr)
    {
        coordinator->SetDeviceServicePtr(m_DeviceService.get());
        coordinator->SetUserSystemPtr(m_UserSystem.get());
    }
    if (m_SkeletonService != nullptr)
    {
        m_SkeletonService->SetCoordinator(coordinator);
    }
    if (m_GestureService != nullptr)
    {
        m_GestureService->SetCoordinator(coordinator);
    }
    if (m_TelemetryService != nullptr)
    {
        m_TelemetryService->SetCoordinator(coordinator);
    }
    if (m_CalibrationService != nullptr)
    {
        m_CalibrationService->SetDeviceServicePtr(m_DeviceService.get());
        m_CalibrationService->SetCoordinatorServicePtr(coordinator);
    }

    // The glove-data sinks of the device service and the host-to-host ports.
    ServiceLinks::Members linked;
    linked.coordinator = coordinator;
    linked.devices = m_DeviceService.get();
    linked.calibration = m_CalibrationService.get();
    linked.interHubra = m_InterHubraService.get();
    m_Links.Link(linked);

    // Every delivered landscape and ergonomics stream, in this order, before
    // the stream target.
    if (m_Callbacks != nullptr)
    {
        Definitions::ILandscapeSubscriber* const landscapeSubscribers[] = {
            m_GestureService.get(),
            m_TelemetryService.get(),
            m_UserSystem.get(),
            m_CalibrationService.get(),
        };
        for (Definitions::ILandscapeSubscriber* subscriber : landscapeSubscribers)
        {
            m_Callbacks->AddLandscapeSubscriber(subscriber);
        }
        Definitions::IErgonomicsSubscriber* const ergonomicsSubscribers[] = {
            m_GestureService.get(),
        };
        for (Definitions::IErgonomicsSubscriber* subscriber : ergonomicsSubscribers)
        {
            m_Callbacks->AddErgonomicsSubscriber(subscriber);
        }
    }
}

bool EngineServices::Start()
{
    m_ThreadsJoined.store(false);
    HubraLite::Service* const startOrder[] = {
        m_Callbacks.get(),      m_SkeletonService.get(),    m_Coordinator.get(),       m_DeviceService.get(),
        m_GestureService.get(), m_CalibrationService.get(), m_TelemetryService.get(), m_InterHubraService.get(),
    };
    // Every thread is started first, their OnStarts running side by side;
    // then their outcomes are taken in the same order, with the lines one
    // start after the other writes. A start that fails at once ends the
    // beginning: the ones begun before it are finished, it says why.
    constexpr size_t count = sizeof(startOrder) / sizeof(startOrder[0]);
    HubraLite::Service::PendingStart begun[count];
    size_t toFinish = count;
    for (size_t index = 0; index < count && toFinish == count; ++index)
    {
        if (startOrder[index] != nullptr)
        {
            begun[index] = startOrder[index]->BeginStart();
            if (!begun[index].MayStillStart())
            {
                toFinish = index + 1;
            }
        }
    }
    for (size_t index = 0; index < toFinish; ++index)
    {
        if (startOrder[index] != nullptr && !startOrder[index]->FinishStart(begun[index]))
        {
            // The service logged why; the ones started (or begun) stop again.
            StopThreads();
            return false;
        }
    }
    return true;
}

void EngineServices::EndRequests()
{
    HubraLite::Service* const services[] = {
        m_InterHubraService.get(), m_GestureService.get(), m_DeviceService.get(), m_SkeletonService.get(),
        m_Coordinator.get(),       m_Callbacks.get(),      m_TelemetryService.get(), m_CalibrationService.get(),
    };
    for (HubraLite::Service* service : services)
    {
        if (service != nullptr)
        {
            service->CloseCommandQueues();
        }
    }
}

void EngineServices::StopThreads()
{
    // A report being posted ends now rather than at its timeout.
    if (m_TelemetryService != nullptr)
    {
        m_TelemetryService->AbortReport();
    }
    HubraLite::Service* const stopOrder[] = {
        m_InterHubraService.get(), m_GestureService.get(), m_DeviceService.get(), m_SkeletonService.get(), m_Coordinator.get(),
        m_Callbacks.get(),      m_TelemetryService.get(), m_CalibrationService.get(),
    };
    for (HubraLite::Service* service : stopOrder)
    {
        if (service != nullptr)
        {
            service->Stop(true);
        }
    }
    // On a service's thread that thread is not joined: the destructor stops
    // it again.
    if (!HubraLite::Service::IsCurrentThreadAServiceThread())
    {
        m_ThreadsJoined.store(true);
    }
}

void EngineServices::StopAllThreadsAtProcessEnd()
{
    LiveEngines& live = GetLiveEngines();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(live.mutex);
    for (EngineServices* engine : live.engines)
    {
        engine->StopEveryThread();
    }
}

void EngineServices::StopEveryThread()
{
    StopThreads();
    if (m_DeviceService != nullptr)
    {
        m_DeviceService->StopBridges();
    }
    if (m_InterHubraService != nullptr)
    {
        m_InterHubraService->StopPeers();
    }
}

bool EngineServices::SaveSettings() const
{
    if (m_Settings == nullptr)
    {
        return false;
    }
    return Settings::HubraLiteSettings::SaveToFile(m_Settings.get(), m_Location);
}
} // namespace HubraLite
