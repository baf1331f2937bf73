#include "HubraLite/Transport/HandOffMutex.h"

#include <thread>

#include "HubraLite/Transport/DeadlineClock.h"

namespace HubraLite
{
namespace Transport
{
void HandOffMutex::LetWaitersIn(std::chrono::microseconds most)
{
    if (m_Waiting.load(std::memory_order_relaxed) == 0)
    {
        return;
    }
    // The transport's deadline clock: a scripted clock that stands still must
    // not hold the transport thread here.
    const auto until = DeadlineClock::now() + most;
    while (m_Waiting.load(std::memory_order_relaxed) > 0 && DeadlineClock::now() < until)
    {
        std::this_thread::yield();
    }
}
} // namespace Transport
} // namespace HubraLite
