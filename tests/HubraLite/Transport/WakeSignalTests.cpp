#include "HubraLite/Transport/WakeSignal.h"

#include <poll.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::Transport::WakeSignal;

bool Readable(const WakeSignal& signal, int timeoutMs)
{
    pollfd descriptor{signal.Descriptor(), POLLIN, 0};
    return poll(&descriptor, 1, timeoutMs) == 1 && (descriptor.revents & POLLIN) != 0;
}

TEST(WakeSignal, AWakeUpStaysUntilTakenAndOneGivenWhileTheSleeperWorksIsKept)
{
    WakeSignal signal;
    ASSERT_TRUE(signal.IsValid());
    EXPECT_FALSE(Readable(signal, 0));

    // A burst before the sleeper looks: one wake-up, taken once.
    signal.Wake();
    signal.Wake();
    EXPECT_TRUE(Readable(signal, 0));
    signal.Take();
    EXPECT_FALSE(Readable(signal, 0));

    // Given after the take (the sleeper at work): kept for its next sleep.
    signal.Wake();
    EXPECT_TRUE(Readable(signal, 0));
    signal.Take(true);

    // A take that was told the descriptor is not readable leaves a wake-up
    // that lands meanwhile readable, and the next one writes it again.
    signal.Take(false);
    signal.Wake();
    EXPECT_TRUE(Readable(signal, 0));
}

TEST(WakeSignal, AnotherThreadEndsASleepWithoutLimit)
{
    WakeSignal signal;
    ASSERT_TRUE(signal.IsValid());
    std::future<bool> slept = std::async(std::launch::async, [&signal] { return Readable(signal, -1); });
    signal.Wake();
    ASSERT_EQ(slept.wait_for(KalvoTest::s_WaitTimeout), std::future_status::ready);
    EXPECT_TRUE(slept.get());
}
} // namespace
