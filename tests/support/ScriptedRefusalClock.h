#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "linux/CallPlace.h"

namespace KalvoTest
{
// The clock of the limiter of refusal lines (linux/CallPlace.h), scripted for
// as long as it lives: it starts the limiter afresh (no line an earlier test
// wrote holds one back), stands still until the test moves it, and gives the
// real clock back at the end. One at a time per process.
//
// Threads: any thread reads it; the test's thread moves it.
class ScriptedRefusalClock
{
public:
    ScriptedRefusalClock()
    {
        s_Milliseconds.store(0);
        KalvoSDK::PlatformSpecific::SetRefusalLineClock(&Now);
    }
    ~ScriptedRefusalClock() { KalvoSDK::PlatformSpecific::SetRefusalLineClock(nullptr); }
    ScriptedRefusalClock(const ScriptedRefusalClock&) = delete;
    ScriptedRefusalClock& operator=(const ScriptedRefusalClock&) = delete;

    void Set(std::chrono::milliseconds since) { s_Milliseconds.store(since.count()); }

private:
    static std::chrono::steady_clock::time_point Now()
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(s_Milliseconds.load()));
    }
    static inline std::atomic<int64_t> s_Milliseconds{0};
};
} // namespace KalvoTest
