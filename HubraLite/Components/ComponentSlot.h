#pragma once

#include <memory>

#include "HubraLite/Components/ComponentHub.h"
#include "HubraLite/ICommand.h"
#include "linux/Lock.h"

namespace HubraLite
{
class Service;

namespace Components
{
// One component's place in the process-wide hub, as its engine behind the
// component exports holds it: starts the component's service, ends it (unlinked
// and stopped, refusing any later start) and removes it from the hub when it
// goes.
//
// Threads: any application thread; m_Mutex guards m_Ended and is held while
// the service starts, so a start racing the end either happens before it (and
// is stopped by it) or not at all.
class ComponentSlot
{
public:
    // The component must be running in the hub, with service as its service.
    ComponentSlot(ComponentHub::Component component, Service& service);
    // Removes the component from the hub (ending it first).
    ~ComponentSlot();
    ComponentSlot(const ComponentSlot&) = delete;
    ComponentSlot& operator=(const ComponentSlot&) = delete;

    // The service's Start; true once ended (nothing to start).
    bool Start();
    void End();

private:
    const ComponentHub::Component m_Component;
    Service& m_Service;
    KalvoSDK::Mutex m_Mutex;
    bool m_Ended = false;
};

// The part of a component engine that is the same for every component: its
// start and end over its slot in the hub. Interface is the
// component's interface (a ComponentEngine).
template <typename Interface>
class HubComponentEngine : public Interface
{
public:
    bool Start() final { return m_Slot.Start(); }
    void EndRequests() final { m_Slot.End(); }

protected:
    HubComponentEngine(ComponentHub::Component component, Service& service) : m_Slot(component, service) {}

private:
    ComponentSlot m_Slot;
};
// Runs the command on the component's service and waits for it; true when it
// succeeded (a service that does not run fails it at once).
template <typename Owner>
bool RunCommand(Owner& owner, const std::shared_ptr<ICommand>& command)
{
    owner.EnqueueAndWaitForCommand(command);
    return command->GetResult() == CommandResult::Succeeded;
}
} // namespace Components
} // namespace HubraLite
