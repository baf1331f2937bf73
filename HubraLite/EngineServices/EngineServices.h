#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/EngineServices/ServiceLinks.h"

namespace HubraLite
{
class HubraLiteCallbacks;
class IStreamTarget;
namespace Definitions
{
class Session;
}
namespace Settings
{
class HubraLiteSettings;
}
namespace Coordinator
{
class CoordinatorService;
}
namespace Devices
{
class DeviceService;
}
namespace SkeletonSystem
{
class SkeletonService;
}
namespace Gestures
{
class GestureService;
}
namespace Calibration
{
class CalibrationService;
}
namespace Telemetry
{
class TelemetryService;
}
namespace Users
{
class UserSystem;
}
namespace InterHubra
{
class InterHubraService;
struct InterHubraPeerOptions;
} // namespace InterHubra

// The engine's services and how they belong together: which are created, who
// feeds whom (the glove-data sinks of the device service and the host-to-host
// service's ports, through ServiceLinks; the landscape and ergonomics
// subscribers of the callbacks service, the coordinator's inputs), the order
// in which their threads start and stop, and the engine settings they share,
// loaded at creation and saved on request (and at creation when the telemetry
// service made the location's MAC address salt). The integrated connection runs the
// parts of the integrated edition; a component API runs only its own part,
// and the component hub links the parts of the components running side by
// side with the same links.
//
// Threads: everything here runs on the thread that owns the engine (the
// connection's connect and disconnect, under its lifecycle lock):
// construction, Start, StopThreads, SaveSettings and destruction. The getters
// only read pointers fixed at construction and may be called from any thread
// while the services exist.
class EngineServices
{
public:
    // The services an engine may run.
    enum class Part : uint32_t
    {
        Callbacks = 1u << 0,
        Coordinator = 1u << 1,
        Devices = 1u << 2,
        Skeletons = 1u << 3,
        Gestures = 1u << 4,
        Calibration = 1u << 5,
        Telemetry = 1u << 6,
        Users = 1u << 7,
        // Host-to-host networking, in client mode at creation; only the
        // host-to-host component runs it.
        InterHubra = 1u << 8,
    };
    // The parts of the integrated edition: all but host-to-host networking.
    static constexpr uint32_t s_IntegratedParts = 0xFFu;

    // Loads the engine settings from the location (when a part that uses them
    // is created), creates the parts named and wires them; starts nothing.
    // The target receives the streams, which the coordinator converts for the
    // session; neither is owned, both outlive the services, and either may be
    // null. The peer options are those of the host-to-host service (null: the
    // defaults).
    EngineServices(const Definitions::Settings::SettingsLocation& location,
                   IStreamTarget* target,
                   const Definitions::Session* session,
                   uint32_t parts = s_IntegratedParts,
                   const InterHubra::InterHubraPeerOptions* peerOptions = nullptr);
    // Stops every thread still running (with join; nothing again after a
    // StopThreads that joined them), unlinks the services and deletes them,
    // then the settings, without saving them.
    ~EngineServices();
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    // Starts the service threads in the engine's order; true when all run.
    // The threads are started one after the other and their OnStarts run
    // side by side; the outcomes are taken, and their lines written, in the
    // same order. False when one could not start (it logged the line naming
    // it and the system's reason): the ones started before it, and those
    // begun after it while its OnStart ran, are stopped again.
    bool Start();
    // Any thread, while the services exist: closes every service's command
    // queues, so that every request waiting in the engine ends (aborted) and
    // later ones are refused, while the threads run on. The first step of a
    // stop: the requests in flight end without waiting for the threads.
    void EndRequests();
    // Stops the service threads in the engine's order and joins each but the
    // calling thread's own (at the end of the process the call may come from
    // one of them).
    void StopThreads();
    // At the end of the process, before the process's static objects go:
    // stops every thread of every engine that exists (the services', the
    // device bridges' and the network peers'), joining each but the calling
    // thread's own, and deletes nothing. Idempotent; the engines' owners
    // delete them afterwards as usual.
    static void StopAllThreadsAtProcessEnd();
    // Writes the engine settings to the location's settings file; false when
    // there are none or the write failed (logged).
    bool SaveSettings() const;

    bool Has(Part part) const { return (m_Parts & static_cast<uint32_t>(part)) != 0; }

    Settings::HubraLiteSettings* GetSettings() const { return m_Settings.get(); }
    HubraLiteCallbacks* GetCallbacks() const { return m_Callbacks.get(); }
    Coordinator::CoordinatorService* GetCoordinator() const { return m_Coordinator.get(); }
    Devices::DeviceService* GetDeviceService() const { return m_DeviceService.get(); }
    SkeletonSystem::SkeletonService* GetSkeletonService() const { return m_SkeletonService.get(); }
    Gestures::GestureService* GetGestureService() const { return m_GestureService.get(); }
    Calibration::CalibrationService* GetCalibrationService() const { return m_CalibrationService.get(); }
    Telemetry::TelemetryService* GetTelemetryService() const { return m_TelemetryService.get(); }
    Users::UserSystem* GetUserSystem() const { return m_UserSystem.get(); }
    InterHubra::InterHubraService* GetInterHubraService() const { return m_InterHubraService.get(); }

private:
    // The console's and the log file's level from the coordinator settings'
    // "logLevel"; an unknown value keeps "info" with one warning.
    void ApplyLogLevel();
    void Create(IStreamTarget* target,
                const Definitions::Session* session,
                const InterHubra::InterHubraPeerOptions* peerOptions);
    void Wire();
    // The services' threads, then those of the bridges and peers.
    void StopEveryThread();

    const uint32_t m_Parts;
    const Definitions::Settings::SettingsLocation m_Location;

    std::unique_ptr<Settings::HubraLiteSettings> m_Settings;
    std::unique_ptr<HubraLiteCallbacks> m_Callbacks;
    std::unique_ptr<Coordinator::CoordinatorService> m_Coordinator;
    std::unique_ptr<Devices::DeviceService> m_DeviceService;
    std::unique_ptr<SkeletonSystem::SkeletonService> m_SkeletonService;
    std::unique_ptr<Gestures::GestureService> m_GestureService;
    std::unique_ptr<Calibration::CalibrationService> m_CalibrationService;
    std::unique_ptr<Telemetry::TelemetryService> m_TelemetryService;
    std::unique_ptr<Users::UserSystem> m_UserSystem;
    std::unique_ptr<InterHubra::InterHubraService> m_InterHubraService;
    // The links among the services created.
    ServiceLinks m_Links;
    // True from a StopThreads that joined every thread (one made on no
    // service's thread) to the next Start: the destructor then stops nothing
    // again, so that each service is told to stop once. Atomic: the stop at
    // the end of the process may set it on another thread (the destructor
    // waits for that stop to end before it reads the flag).
    std::atomic<bool> m_ThreadsJoined{false};
};
} // namespace HubraLite
