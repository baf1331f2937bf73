#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Devices
{
namespace Command
{
// The waits of the InitGlove sequence of the magnetic-sensor gloves. The
// defaults are the values the engine ships with; tests may set short ones.
struct InitGloveTiming
{
    // Pause before a refused request is tried again.
    double retryDelaySeconds = 0.1;
    // Tries per request before the command ends Failed.
    int32_t maxAttempts = 10;
};

// The timing in force, read when an InitGlove step starts. Any thread.
InitGloveTiming GetInitGloveTiming();
// Replaces the timing: a negative or non-finite pause counts as 0 s, fewer
// than 1 try as 1. Any thread; steps already running keep the timing they
// read.
void SetInitGloveTiming(const InitGloveTiming& timing);
} // namespace Command
} // namespace Devices
} // namespace HubraLite
