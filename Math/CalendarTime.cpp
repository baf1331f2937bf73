#include "Math/Math.h"

#include "linux/Clock.h"

// On its own in this file: it is the one function of the math library that
// reads the platform clocks, so only programs that call it need them linked.
namespace Math
{
std::time_t steady_clock_to_time_t(std::chrono::steady_clock::time_point timePoint)
{
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    const auto steadyNow = KalvoSDK::PlatformSpecific::Clock::SteadyNow();
    const auto systemNow = KalvoSDK::PlatformSpecific::Clock::SystemNow();
    const nanoseconds offset = duration_cast<nanoseconds>(systemNow.time_since_epoch()) -
                               duration_cast<nanoseconds>(steadyNow.time_since_epoch());
    const nanoseconds calendar = duration_cast<nanoseconds>(timePoint.time_since_epoch()) + offset;
    return static_cast<std::time_t>(calendar.count() / 1000000000);
}
} // namespace Math
