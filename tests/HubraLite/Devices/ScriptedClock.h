#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "linux/Clock.h"

namespace KalvoTest
{
// A steady clock that stands still until the test advances it; installed for
// the object's lifetime (the system clock stays real).
//
// Threads: the time is an atomic; any thread may read it.
class ScriptedClock
{
public:
    ScriptedClock()
    {
        Now().store(0);
        KalvoSDK::PlatformSpecific::Clock::SetClocks(&SteadyNow, nullptr);
    }
    ~ScriptedClock() { KalvoSDK::PlatformSpecific::Clock::RestoreRealClocks(); }

    ScriptedClock(const ScriptedClock&) = delete;
    ScriptedClock& operator=(const ScriptedClock&) = delete;

    void Advance(std::chrono::nanoseconds step) { Now().fetch_add(step.count()); }

private:
    static std::atomic<int64_t>& Now()
    {
        static std::atomic<int64_t> s_Now{0};
        return s_Now;
    }
    static std::chrono::steady_clock::time_point SteadyNow()
    {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(Now().load() + s_Origin));
    }
    // Well past the clock's epoch, so that default (epoch) times lie in the past.
    static constexpr int64_t s_Origin = int64_t{1000} * 1000 * 1000 * 1000;
};
} // namespace KalvoTest
