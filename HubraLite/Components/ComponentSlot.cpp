/*
 * Ties a component's place in the hub to one object, with a flag under the mutex that lets only
 * the first End stop the component and keeps later starts from the service.
 */
#include "HubraLite/Components/ComponentSlot.h"

#include <cstdint>
#include <functional>
#include <string_view>

#include "HubraLite/Service.h"
#include "SDKBase/Components/ComponentEngine.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Components
{
ComponentSlot::ComponentSlot(ComponentHub::Component component, Service& service)
    : m_Component(component)
    , m_Service(service)
{
}

ComponentSlot::~ComponentSlot()
{
    End();
    ComponentHub::Instance().Remove(m_Component);
}

bool ComponentSlot::Start()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Ended || m_Service.Start();
}

void ComponentSlot::End()
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        if (m_Ended)
        {
            return;
        }
        m_Ended = true;
    }
    // Called after the mutex is released, so a Start arriving during the join returns at once.
    ComponentHub::Instance().Stop(m_Component);
}
} // namespace Components
} // namespace HubraLite
