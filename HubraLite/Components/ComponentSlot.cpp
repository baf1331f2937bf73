#include "HubraLite/Components/ComponentSlot.h"

#include <cstdint>
#include <functional>
#include <string_view>

#include "HubraLite/Service.h"
#include "SDKBase/Components/ComponentEngine.h"
#include "SDKBase/Log.h"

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
    // The start's lines reach OnLog once the slot's lock is let go.
    const KalvoSDK::Log::LinesAfterUnlock lines;
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Ended || m_Service.Start();
}

void ComponentSlot::End()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Ended)
        {
            return;
        }
        m_Ended = true;
    }
    ComponentHub::Instance().Stop(m_Component);
}
} // namespace Components
} // namespace HubraLite
