/*
 * Serves the time through two swappable function pointers, each read being an atomic load and a
 * call; a counter tells callers that the pointers were set again.
 */
#include "linux/Clock.h"

#include <atomic>

namespace KalvoSDK
{
namespace PlatformSpecific
{
namespace Clock
{
namespace
{
std::chrono::steady_clock::time_point RealSteadyNow()
{
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point RealSystemNow()
{
    return std::chrono::system_clock::now();
}

// Never null: SetClocks stores the real function in place of a null one, so readers call without a
// check.
std::atomic<SteadyNowFunction> s_SteadyNow{&RealSteadyNow};
std::atomic<SystemNowFunction> s_SystemNow{&RealSystemNow};
std::atomic<uint64_t> s_Generation{0};
} // namespace

std::chrono::steady_clock::time_point SteadyNow()
{
    return s_SteadyNow.load(std::memory_order_acquire)();
}

std::chrono::system_clock::time_point SystemNow()
{
    return s_SystemNow.load(std::memory_order_acquire)();
}

std::chrono::steady_clock::time_point DeadlineNow()
{
    return RealSteadyNow();
}

void SetClocks(SteadyNowFunction steadyNow, SystemNowFunction systemNow)
{
    s_SteadyNow.store(steadyNow != nullptr ? steadyNow : &RealSteadyNow, std::memory_order_release);
    s_SystemNow.store(systemNow != nullptr ? systemNow : &RealSystemNow, std::memory_order_release);
    // Bumped last: a thread that reads the new count also sees the new clocks.
    s_Generation.fetch_add(1, std::memory_order_acq_rel);
}

void RestoreRealClocks()
{
    // Bumps the generation even when the real clocks were already in place.
    SetClocks(nullptr, nullptr);
}

uint64_t GetGeneration()
{
    return s_Generation.load(std::memory_order_acquire);
}
} // namespace Clock
} // namespace PlatformSpecific
} // namespace KalvoSDK
