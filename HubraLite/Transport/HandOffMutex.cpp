#include "HubraLite/Transport/HandOffMutex.h"

#include <thread>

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
    // The network's real clock, as the transport's timers: a scripted clock
    // that stands still must not hold the transport thread here.
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + most;
    while (m_Waiting.load(std::memory_order_relaxed) > 0 && Clock::now() < until)
    {
        std::this_thread::yield();
    }
}
} // namespace Transport
} // namespace HubraLite
