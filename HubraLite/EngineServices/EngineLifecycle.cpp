#include "HubraLite/EngineServices/EngineLifecycle.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/Service.h"
#include "SDKBase/Log.h"
#include "linux/PlatformSpecific.h"

namespace HubraLite
{
EngineLifecycle::Uptime EngineLifecycle::Uptime::OfTheMachine()
{
    return Uptime{[] { return KalvoSDK::PlatformSpecific::GetSystemUptime(); },
                  [](uint64_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }};
}

EngineLifecycle::EngineLifecycle(IStreamTarget* target, Uptime uptime, std::function<void()> servicesStarted)
    : m_Target(target)
    , m_Uptime(std::move(uptime))
    , m_ServicesStarted(std::move(servicesStarted))
{
}

bool EngineLifecycle::IsCallRefused(const char* tag) const
{
    return KalvoSDK::PlatformSpecific::IsCallRefusedHere(tag, m_Lifetime.IsCallingThreadInside());
}

EngineLifecycle::~EngineLifecycle()
{
    Stop();
}

SdkResult EngineLifecycle::SetUpSession(const ::Math::CoordinateSystem::Settings& settings, bool worldCoordinates)
{
    if (m_Session != nullptr)
    {
        KalvoSDK::Log::Error("SetupSession", "A session exists already.");
        return SdkResult_FunctionCalledAtWrongTime;
    }
    m_SessionCoordinateSystem = std::make_unique<::Math::CoordinateSystem::Settings>(settings);
    m_Session = std::make_unique<Definitions::Session>(m_SessionCoordinateSystem.get(), worldCoordinates);
    return SdkResult_Success;
}

bool EngineLifecycle::Start()
{
    const Owner owner(m_Lifetime);
    return Start(owner);
}

bool EngineLifecycle::Start(const Owner& owner)
{
    // A start that fails leaves nothing behind: the services it started are
    // stopped, and the engine and the session are deleted, so that the next
    // connect starts afresh.
    //
    // The services publish from their start on (the first landscape at the
    // coordinator's first tick), while the lifetime is still starting and
    // refuses holds. So that a request made from a callback is served as
    // after the connect, the callbacks service holds every stream back from
    // its start (CreateAndStartEngine) and delivers them, none lost and in
    // order, once the lifetime runs. This rather than granting holds while
    // starting: the lifetime, shared with the components, keeps its one rule
    // (holds only while running), a start that fails has no holds to wait
    // for before it undoes everything, and the connect's own thread still
    // refuses waits inside the start.
    if (!m_Lifetime.IsOwnedBy(owner))
    {
        KalvoSDK::Log::Error("StartServices", "The engine's start was asked by a caller that does not own it.");
        return false;
    }
    if (IsStoppedForGood(owner))
    {
        return false;
    }
    const KalvoSDK::Lifetime::Outcome outcome = m_Lifetime.Start(
        "StartServices", [this] { return CreateAndStartEngine(); }, [this] { DeleteEngineAndSession(); });
    if (outcome == KalvoSDK::Lifetime::Outcome::Done)
    {
        // Running: the engine takes requests now, and the owner keeps it whole.
        if (HubraLiteCallbacks* callbacks = m_Engine->GetCallbacks())
        {
            callbacks->ReleaseDeliveries();
        }
    }
    return outcome == KalvoSDK::Lifetime::Outcome::Done || outcome == KalvoSDK::Lifetime::Outcome::AlreadyRunning;
}

bool EngineLifecycle::CreateAndStartEngine()
{
    KalvoSDK::Log::Info("StartServices", "Starting up Hubra Integrated...");
    KalvoSDK::Log::Warn("StartServices", "Make sure to shut down all other instances of Hubra Integrated or KALVO Hubra.");

    // Devices report nothing sensible right after the machine started.
    const uint64_t uptime = m_Uptime.readMilliseconds();
    if (uptime < s_MinimalUptimeMilliseconds)
    {
        const uint64_t remaining = s_MinimalUptimeMilliseconds - uptime;
        KalvoSDK::Log::Warn("StartServices", "Waiting for minimal uptime of {}ms, waiting for {}ms",
                            s_MinimalUptimeMilliseconds, remaining);
        m_Uptime.sleepMilliseconds(remaining);
    }
    // The session, made before the engine and deleted after it, goes to the
    // coordinator as it is.
    m_Engine = std::make_unique<EngineServices>(MakeSettingsLocation(), m_Target, m_Session.get());
    if (HubraLiteCallbacks* callbacks = m_Engine->GetCallbacks())
    {
        callbacks->HoldBackDeliveries();
    }
    if (!m_Engine->Start())
    {
        return false;
    }
    if (m_ServicesStarted)
    {
        m_ServicesStarted();
    }
    return true;
}

void EngineLifecycle::Stop()
{
    const Owner owner(m_Lifetime);
    Stop(owner);
}

void EngineLifecycle::Stop(const Owner& owner)
{
    if (!m_Lifetime.IsOwnedBy(owner))
    {
        KalvoSDK::Log::Error("StopServices", "The engine's stop was asked by a caller that does not own it.");
        return;
    }
    m_Lifetime.Stop(
        "StopServices",
        // The requests waiting in the engine end first; then the holds they
        // keep are waited for.
        [this] { m_Engine->EndRequests(); },
        [this] {
            // Whatever a step throws, the services are deleted and the
            // engine is stopped.
            struct DeleteAtEnd
            {
                EngineLifecycle& lifecycle;
                ~DeleteAtEnd() { lifecycle.DeleteEngineAndSession(); }
            } deleteAtEnd{*this};
            m_Engine->StopThreads();
            // Only now that every thread has ended: the settings hold what the
            // services wrote into them.
            SaveSettings();
            return true;
        });
}

void EngineLifecycle::StopForGood()
{
    const Owner owner(m_Lifetime);
    m_StoppedForGood = true;
    Stop(owner);
}

bool EngineLifecycle::IsStoppedForGood(const Owner& owner) const
{
    if (!m_StoppedForGood || !m_Lifetime.IsOwnedBy(owner))
    {
        return false;
    }
    KalvoSDK::Log::Error("StartServices", "The process is ending and the library has stopped: the engine does not "
                                          "start again.");
    return true;
}

void EngineLifecycle::SaveSettings()
{
    if (m_Engine)
    {
        m_Engine->SaveSettings();
    }
}

bool EngineLifecycle::StopAtProcessEnd()
{
    if (!Service::IsCurrentThreadAServiceThread())
    {
        // Inside connect, disconnect or a hold (exit() in a log callback) the
        // call below on the stack owns the engine: nothing is waited for.
        return m_Lifetime.IsInsideStartStopOrHold();
    }
    // Every other thread ends and is joined; the calling one is only told to
    // end (a service never joins its own thread). Holds that other threads
    // still keep are not waited for: the services are never deleted.
    m_Lifetime.StopAtProcessEnd([this] {
        m_Engine->StopThreads();
        SaveSettings();
    });
    return true;
}

void EngineLifecycle::DeleteEngineAndSession()
{
    m_Engine.reset();
    m_Session.reset();
    m_SessionCoordinateSystem.reset();
}

Definitions::Settings::SettingsLocation EngineLifecycle::MakeSettingsLocation() const
{
    Definitions::Settings::SettingsLocation location = Definitions::Settings::SettingsLocation::Default();
    if (m_SettingsLocationSet)
    {
        location.SetDirectory(m_SettingsLocation);
    }
    return location;
}

SdkResult EngineLifecycle::SetSettingsLocation(const char* tag, const char* directory)
{
    // The location is read by the start: it changes only between a stop and
    // the next start.
    const Owner owner(m_Lifetime);
    if (m_Lifetime.IsRunning())
    {
        KalvoSDK::Log::Error(tag, "The settings location cannot change while the services run.");
        return SdkResult_FunctionCalledAtWrongTime;
    }
    if (directory == nullptr)
    {
        KalvoSDK::Log::Error(tag, "No settings directory was given.");
        return SdkResult_NullPointer;
    }
    if (!KalvoSDK::PlatformSpecific::IsPathValid(directory))
    {
        KalvoSDK::Log::Error(tag, "The settings directory {} is not a valid directory string.", directory);
        return SdkResult_InvalidArgument;
    }
    const std::string resolved = KalvoSDK::PlatformSpecific::ResolveHomeDirectory(directory);
    if (resolved.empty())
    {
        KalvoSDK::Log::Error(tag, "The settings directory {} cannot be used: no home directory is known.", directory);
        return SdkResult_InvalidArgument;
    }
    m_SettingsLocation = resolved;
    m_SettingsLocationSet = true;
    return SdkResult_Success;
}

bool EngineLifecycle::TryGetSettingsLocation(std::string& location) const
{
    if (!m_SettingsLocationSet)
    {
        return false;
    }
    location = m_SettingsLocation;
    return true;
}
} // namespace HubraLite
