#include "HubraLite/Components/ComponentSlot.h"

#include <cstdint>
#include <functional>
#include <string_view>

#include "HubraLite/Service.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "SDKBase/Components/ComponentEngine.h"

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

namespace KalvoSDK
{
namespace Components
{
namespace
{
HubraLite::Transport::PeerLogLimiter& RefusalLines()
{
    // Made once and never deleted: a callback may run until the process ends.
    static HubraLite::Transport::PeerLogLimiter* const s_Lines = new HubraLite::Transport::PeerLogLimiter();
    return *s_Lines;
}

// One kind of line per function.
uint32_t RefusalKind(std::string_view function)
{
    return static_cast<uint32_t>(std::hash<std::string_view>()(function));
}
} // namespace

void LogRefusedInCallback(std::string_view function, std::string_view text)
{
    RefusalLines().Error(0, RefusalKind(function), function, "{}", text);
}

bool IsCallRefusedHere(std::string_view function, bool insideItself) noexcept
{
    using KalvoSDK::PlatformSpecific::CallPlace;
    const CallPlace place = KalvoSDK::PlatformSpecific::WhereIsThisCall(insideItself);
    if (place == CallPlace::Free)
    {
        return false;
    }
    try
    {
        RefusalLines().Error(0, RefusalKind(function), function,
                             "Refused: called {}. A call that starts or stops a part of the library, or waits for "
                             "one of its threads, runs only on an application thread outside every callback and "
                             "every other call of the library.",
                             KalvoSDK::PlatformSpecific::DescribeCallPlace(place));
    }
    catch (...)
    {
        // Refused all the same; the line is lost.
    }
    return true;
}
bool IsWaitRefusedHere(std::string_view function,
                       KalvoSDK::PlatformSpecific::ServiceThread awaited,
                       bool insideItsStartOrStop) noexcept
{
    using KalvoSDK::PlatformSpecific::WaitPlace;
    const WaitPlace place = KalvoSDK::PlatformSpecific::WhereIsThisWait(awaited, insideItsStartOrStop);
    if (place == WaitPlace::Free)
    {
        return false;
    }
    try
    {
        RefusalLines().Error(0, RefusalKind(function), function,
                             "Refused: called {}. A request that waits for one of the library's threads is refused "
                             "only where its wait could not end.",
                             KalvoSDK::PlatformSpecific::DescribeWaitPlace(place));
    }
    catch (...)
    {
        // Refused all the same; the line is lost.
    }
    return true;
}
} // namespace Components
} // namespace KalvoSDK
