/*
 * Holds one process-wide timing that is copied in and out under a mutex, so a reader gets both
 * values from the same update.
 */
#include "HubraLite/Devices/Command/InitGloveTiming.h"

#include <algorithm>
#include <cmath>

#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
namespace
{
// Guards s_Timing.
KalvoSDK::Mutex s_TimingMutex;
InitGloveTiming s_Timing;
} // namespace

InitGloveTiming GetInitGloveTiming()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_TimingMutex);
    return s_Timing;
}

void SetInitGloveTiming(const InitGloveTiming& timing)
{
    InitGloveTiming checked = timing;
    // The finite test is needed because NaN compares false with 0.0 and would otherwise pass.
    if (!std::isfinite(checked.retryDelaySeconds) || checked.retryDelaySeconds < 0.0)
    {
        checked.retryDelaySeconds = 0.0;
    }
    checked.maxAttempts = std::max<int32_t>(1, checked.maxAttempts);
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(s_TimingMutex);
    s_Timing = checked;
}
} // namespace Command
} // namespace Devices
} // namespace HubraLite
