#pragma once

#include <chrono>

#include "linux/Clock.h"

namespace HubraLite
{
namespace Transport
{
// The transport's clock for its time-outs, pass ends, ping answers and rate
// windows: the platform's real steady clock (Clock::DeadlineNow), whatever
// clock a test scripted. The transport thread sleeps toward these deadlines in
// enet's service call, so a scripted clock that stands still or leaps must not
// stall or hurry them. Shaped as a standard clock so that the transport's
// parts write `Clock::now()` and `Clock::time_point` as before.
//
// Threads: stateless; any thread.
struct DeadlineClock
{
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::steady_clock::time_point;
    static constexpr bool is_steady = true;

    static time_point now() { return KalvoSDK::PlatformSpecific::Clock::DeadlineNow(); }
};
} // namespace Transport
} // namespace HubraLite
