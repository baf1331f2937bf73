#include "HubraLite/Devices/Command/InitGloveTiming.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace HubraLite
{
namespace Devices
{
namespace Command
{
namespace
{
// Guards s_Timing.
std::mutex s_TimingMutex;
InitGloveTiming s_Timing;
} // namespace

InitGloveTiming GetInitGloveTiming()
{
    std::lock_guard<std::mutex> lock(s_TimingMutex);
    return s_Timing;
}

void SetInitGloveTiming(const InitGloveTiming& timing)
{
    InitGloveTiming checked = timing;
    if (!std::isfinite(checked.retryDelaySeconds) || checked.retryDelaySeconds < 0.0)
    {
        checked.retryDelaySeconds = 0.0;
    }
    checked.maxAttempts = std::max<int32_t>(1, checked.maxAttempts);
    std::lock_guard<std::mutex> lock(s_TimingMutex);
    s_Timing = checked;
}
} // namespace Command
} // namespace Devices
} // namespace HubraLite
