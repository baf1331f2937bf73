#pragma once

#include <chrono>
#include <cstdint>

namespace KalvoSDK
{
namespace PlatformSpecific
{
// The clocks of the engine. Frame and tick times come from the steady clock,
// wall times and timestamps from the system clock. Production code reads them
// through these functions so that tests can put scripted clocks in their place.
//
// Thread safety: the installed clock functions are atomics; any thread may read
// the clocks while a test swaps them.
namespace Clock
{
using SteadyNowFunction = std::chrono::steady_clock::time_point (*)();
using SystemNowFunction = std::chrono::system_clock::time_point (*)();

std::chrono::steady_clock::time_point SteadyNow();
std::chrono::system_clock::time_point SystemNow();

// The real steady clock, whatever clocks a test installed: for the deadlines a
// thread sleeps toward (a condition variable's wait_until, a poll time-out),
// which a scripted clock would stretch or stall.
std::chrono::steady_clock::time_point DeadlineNow();

// Replaces the clocks; a null function restores the real clock. Every call
// bumps the generation so that anything anchored on the old clocks (such as the
// precise system time) anchors again.
void SetClocks(SteadyNowFunction steadyNow, SystemNowFunction systemNow);
void RestoreRealClocks();
uint64_t GetGeneration();
} // namespace Clock
} // namespace PlatformSpecific
} // namespace KalvoSDK
