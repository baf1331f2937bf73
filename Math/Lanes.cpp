#include "Math/Lanes.h"

#include <atomic>

namespace Math
{
namespace Lanes
{
namespace
{
bool ProcessorHasAvx() noexcept
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

// Read on every hot call, written only by tests: relaxed is enough, a
// thread that misses a change runs the other form, which gives the same bits.
std::atomic<bool> s_AvxInUse{ProcessorHasAvx()};
} // namespace

bool AvxInUse() noexcept
{
    return s_AvxInUse.load(std::memory_order_relaxed);
}

bool UseAvx(bool use) noexcept
{
    if (use && !ProcessorHasAvx())
    {
        return false;
    }
    s_AvxInUse.store(use, std::memory_order_relaxed);
    return true;
}
} // namespace Lanes
} // namespace Math
