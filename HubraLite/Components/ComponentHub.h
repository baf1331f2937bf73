// The engine side of the Devices_, Calibration_ and InterHubra_ families: the
// engines that implement SDKBase/Components/ and their factories
// (*ComponentEngine.cpp), the hub here that links the components running side
// by side, and the packing of the public timestamps by the engine's timestamp
// type (EngineTimestampPacking.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/EngineServices/EngineServices.h"
#include "HubraLite/EngineServices/ServiceLinks.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
class DeviceService;
}
namespace Calibration
{
class CalibrationService;
}
namespace InterHubra
{
class InterHubraService;
struct InterHubraPeerOptions;
} // namespace InterHubra

namespace Components
{
// Where the component APIs meet in one process. Each component (the device
// service of Devices_, the calibration service of Calibration_, the
// host-to-host service of InterHubra_) runs as an engine of its own part; the
// hub keeps them and links those that run side by side, with the links of the
// integrated engine: the device service hands its glove frames and device
// landscape to the host-to-host service (for a net device to stream) and then
// to the calibration service, and the host-to-host service's remote requests
// reach the local device and calibration services. Components come and go in
// any order: one that goes is unlinked first, so no thread of another
// component reaches it once it is stopped and deleted.
//
// The process-wide hub (Instance) is never destroyed: the components' own
// shut-downs reach it at any moment of the process's end, and the library's
// stop at the end of the process shuts down through them every component
// still running.
//
// Threads: any application thread creates and shuts down components;
// m_Mutex guards the engines, their states and the links, and is never held
// while a component's threads are joined or the component is deleted. The
// service pointers handed out are atomics, read without a lock; a service
// stays valid until its component is shut down, which the application does
// not do while it uses the service.
class ComponentHub
{
public:
    enum class Component : size_t
    {
        Devices = 0,
        Calibration = 1,
        InterHubra = 2,
    };
    static constexpr size_t s_ComponentCount = 3;

    ComponentHub();
    // Stops and deletes every component still there. Not from one of their
    // threads.
    ~ComponentHub();
    ComponentHub(const ComponentHub&) = delete;
    ComponentHub& operator=(const ComponentHub&) = delete;

    // The process-wide hub, made on first use and never destroyed.
    static ComponentHub& Instance();

    // Create the component's service (its thread not started) and link it to
    // the components there; null when the component exists already (or is
    // still being shut down).
    Devices::DeviceService* CreateDevices(const Definitions::Settings::SettingsLocation& location);
    Calibration::CalibrationService* CreateCalibration(const Definitions::Settings::SettingsLocation& location);
    InterHubra::InterHubraService* CreateInterHubra(const InterHubra::InterHubraPeerOptions& options);

    // Unlinks the component, stops its threads and deletes it; false when
    // there is none. Not from one of the component's own threads.
    bool ShutDown(Component component);
    // The same in two steps, for callers that wait in between for the calls
    // still using the stopped component: Stop unlinks it and stops its
    // threads (false when it is not running); Remove deletes it (stopping it
    // first when Stop was not called). Not from its own threads.
    bool Stop(Component component);
    void Remove(Component component);

    // The component's service; null while there is none.
    Devices::DeviceService* GetDeviceService() const { return m_DeviceService.load(); }
    Calibration::CalibrationService* GetCalibrationService() const { return m_CalibrationService.load(); }
    InterHubra::InterHubraService* GetInterHubraService() const { return m_InterHubraService.load(); }

    // A copy of the services linked now, for looking at the wiring.
    ServiceLinks::Members GetLinked() const;

private:
    enum class State
    {
        Absent,
        Running,
        ShuttingDown,
    };

    struct Slot
    {
        State state = State::Absent;
        std::unique_ptr<EngineServices> engine;
    };

    // Creates the engine of the part under the lock when the slot is free.
    EngineServices* Create(Component component, const std::function<std::unique_ptr<EngineServices>()>& make);
    // Under the lock: the engine of a running component, or null.
    EngineServices* RunningEngine(Component component) const;
    // Under the lock: links the running components, then hands out their
    // services (Publish, which reads the links).
    void Relink();
    void Publish();
    Slot& SlotOf(Component component) { return m_Slots[static_cast<size_t>(component)]; }

    mutable KalvoSDK::Mutex m_Mutex;
    std::array<Slot, s_ComponentCount> m_Slots;
    ServiceLinks m_Links;

    std::atomic<Devices::DeviceService*> m_DeviceService{nullptr};
    std::atomic<Calibration::CalibrationService*> m_CalibrationService{nullptr};
    std::atomic<InterHubra::InterHubraService*> m_InterHubraService{nullptr};
};
} // namespace Components
} // namespace HubraLite
