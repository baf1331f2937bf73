/*
 * Keeps one slot per component and moves it from Absent to Running to ShuttingDown and back to
 * Absent. Creating or stopping a component changes its state under the mutex, rebuilds the links
 * from the slots that are Running, and then publishes the linked services in the atomics that the
 * getters read. Ending has two halves: Stop unlinks the engine and joins its threads, and Remove
 * deletes it and frees the slot. The joins and the deletion happen outside the mutex, with the
 * ShuttingDown state keeping the slot taken meanwhile.
 */
#include "HubraLite/Components/ComponentHub.h"

#include <utility>

#include "HubraLite/InterHubra/InterHubraService.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/NeverDestroyed.h"

namespace HubraLite
{
namespace Components
{
namespace
{
// The part bits that make an EngineServices build just this component's service; a value outside
// the enum gives 0, which selects no part.
uint32_t PartOf(ComponentHub::Component component)
{
    switch (component)
    {
    case ComponentHub::Component::Devices:
        return static_cast<uint32_t>(EngineServices::Part::Devices);
    case ComponentHub::Component::Calibration:
        return static_cast<uint32_t>(EngineServices::Part::Calibration);
    case ComponentHub::Component::InterHubra:
        return static_cast<uint32_t>(EngineServices::Part::InterHubra);
    }
    return 0;
}
} // namespace

ComponentHub::ComponentHub() = default;

ComponentHub::~ComponentHub()
{
    // The consumers first, so that nothing is handed to a component about to
    // go; any order would do.
    for (const Component component : {Component::InterHubra, Component::Calibration, Component::Devices})
    {
        // Returns false for a component that is not running, which is ignored, so absent ones are
        // simply passed over.
        ShutDown(component);
    }
}

ComponentHub& ComponentHub::Instance()
{
    // Never destroyed: a component's shut-down reaches it at any moment of
    // the process's end.
    static KalvoSDK::NeverDestroyed<ComponentHub> s_Hub;
    return *s_Hub;
}

Devices::DeviceService* ComponentHub::CreateDevices(const Definitions::Settings::SettingsLocation& location)
{
    EngineServices* engine = Create(Component::Devices, [&] {
        return std::make_unique<EngineServices>(location, nullptr, nullptr, PartOf(Component::Devices));
    });
    return engine != nullptr ? engine->GetDeviceService() : nullptr;
}

Calibration::CalibrationService* ComponentHub::CreateCalibration(const Definitions::Settings::SettingsLocation& location)
{
    EngineServices* engine = Create(Component::Calibration, [&] {
        return std::make_unique<EngineServices>(location, nullptr, nullptr, PartOf(Component::Calibration));
    });
    return engine != nullptr ? engine->GetCalibrationService() : nullptr;
}

InterHubra::InterHubraService* ComponentHub::CreateInterHubra(const InterHubra::InterHubraPeerOptions& options)
{
    // Capturing options by reference is fine because Create calls the function before it returns.
    EngineServices* engine = Create(Component::InterHubra, [&] {
        return std::make_unique<EngineServices>(Definitions::Settings::SettingsLocation::Default(), nullptr, nullptr,
                                                PartOf(Component::InterHubra), &options);
    });
    return engine != nullptr ? engine->GetInterHubraService() : nullptr;
}

EngineServices* ComponentHub::Create(Component component,
                                     const std::function<std::unique_ptr<EngineServices>()>& make)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    Slot& slot = SlotOf(component);
    // ShuttingDown counts as taken too, so a component cannot be created again until Remove has
    // finished with the old one.
    if (slot.state != State::Absent)
    {
        return nullptr;
    }
    // Made under the lock, so two racing callers cannot both fill the slot. The state changes only
    // afterwards: if making the engine throws, the slot is still Absent and free for another try.
    slot.engine = make();
    slot.state = State::Running;
    Relink();
    Publish();
    return slot.engine.get();
}

bool ComponentHub::ShutDown(Component component)
{
    if (!Stop(component))
    {
        return false;
    }
    Remove(component);
    return true;
}

bool ComponentHub::Stop(Component component)
{
    EngineServices* engine = nullptr;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        Slot& slot = SlotOf(component);
        if (slot.state != State::Running)
        {
            return false;
        }
        // From here on no other component reaches it, and it reaches none.
        slot.state = State::ShuttingDown;
        Relink();
        Publish();
        // The slot keeps ownership; the plain pointer stays good outside the lock until Remove
        // takes the engine.
        engine = slot.engine.get();
    }
    // Outside the lock: its threads may be running code that creates or
    // shuts down another component. The slot stays taken meanwhile, so only
    // the thread shutting it down touches its engine. The requests waiting in
    // it end first, so that none holds up the join of a thread.
    engine->EndRequests();
    engine->StopThreads();
    return true;
}

void ComponentHub::Remove(Component component)
{
    // The result is ignored, since false can mean already stopped or never there; the state check
    // below tells these apart.
    Stop(component);
    Slot& slot = SlotOf(component);
    std::unique_ptr<EngineServices> deleted;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        if (slot.state != State::ShuttingDown)
        {
            return;
        }
        // Only the pointer moves under the lock; the engine's destructor runs after it is
        // released.
        deleted = std::move(slot.engine);
    }
    deleted.reset();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Set only once the engine is gone, so a new component never overlaps with the old one's
    // destruction.
    slot.state = State::Absent;
}

ServiceLinks::Members ComponentHub::GetLinked() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Links.GetLinked();
}

EngineServices* ComponentHub::RunningEngine(Component component) const
{
    const Slot& slot = m_Slots[static_cast<size_t>(component)];
    return slot.state == State::Running ? slot.engine.get() : nullptr;
}

void ComponentHub::Relink()
{
    // Built afresh each time from the running slots. With Devices running and Calibration shutting
    // down, only the device service is filled in, which is how a stopping component drops out of
    // the links.
    ServiceLinks::Members members;
    if (EngineServices* devices = RunningEngine(Component::Devices))
    {
        members.devices = devices->GetDeviceService();
    }
    if (EngineServices* calibration = RunningEngine(Component::Calibration))
    {
        members.calibration = calibration->GetCalibrationService();
    }
    if (EngineServices* interHubra = RunningEngine(Component::InterHubra))
    {
        members.interHubra = interHubra->GetInterHubraService();
    }
    m_Links.Link(members);
}

void ComponentHub::Publish()
{
    // Three separate stores, so a reader without the lock may briefly see one pointer updated and
    // another not yet.
    const ServiceLinks::Members& linked = m_Links.GetLinked();
    m_DeviceService.store(linked.devices);
    m_CalibrationService.store(linked.calibration);
    m_InterHubraService.store(linked.interHubra);
}
} // namespace Components
} // namespace HubraLite
