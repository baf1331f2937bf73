#include <gtest/gtest.h>

#include <chrono>

#include "linux/Clock.h"

namespace
{
namespace Clock = KalvoSDK::PlatformSpecific::Clock;

std::chrono::steady_clock::time_point FrozenSteady()
{
    return std::chrono::steady_clock::time_point(std::chrono::seconds(7));
}

std::chrono::system_clock::time_point FrozenSystem()
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(9));
}

struct RestoreClocks
{
    ~RestoreClocks() { Clock::RestoreRealClocks(); }
};

// A scripted clock feeds SteadyNow and SystemNow; the deadlines a thread
// sleeps toward keep the real steady clock, or a frozen test clock would make
// every timed wait end at once or never.
TEST(PlatformClockTest, DeadlinesKeepTheRealSteadyClockWhileATestClockIsInstalled)
{
    const RestoreClocks restore;
    Clock::SetClocks(&FrozenSteady, &FrozenSystem);

    const auto before = std::chrono::steady_clock::now();
    const auto deadline = Clock::DeadlineNow();
    const auto after = std::chrono::steady_clock::now();

    EXPECT_EQ(Clock::SteadyNow(), FrozenSteady());
    EXPECT_EQ(Clock::SystemNow(), FrozenSystem());
    EXPECT_LE(before, deadline);
    EXPECT_LE(deadline, after);
}
} // namespace
