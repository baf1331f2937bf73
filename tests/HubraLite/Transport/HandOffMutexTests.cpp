#include "HubraLite/Transport/HandOffMutex.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::Transport::HandOffMutex;

// A holder that takes the mutex again at once would, more often than not,
// get it before the thread its release woke up; stepping aside first lets
// that thread in.
TEST(HandOffMutex, AThreadWaitingWhenTheHolderStepsAsideGetsItBeforeTheHolderTakesItAgain)
{
    for (int round = 0; round < 20; ++round)
    {
        HandOffMutex mutex;
        std::vector<int> order; // under the mutex
        mutex.lock();
        std::thread waiter([&] {
            std::lock_guard<HandOffMutex> lock(mutex);
            order.push_back(2);
        });
        ASSERT_TRUE(KalvoTest::WaitUntil([&] { return mutex.Waiting() == 1; }));
        order.push_back(1);
        mutex.unlock();
        mutex.LetWaitersIn(std::chrono::seconds(10));
        {
            std::lock_guard<HandOffMutex> lock(mutex);
            order.push_back(3);
        }
        waiter.join();
        ASSERT_EQ(order, (std::vector<int>{1, 2, 3})) << "round " << round;
    }
}

TEST(HandOffMutex, SteppingAsideWithNobodyWaitingReturnsAtOnce)
{
    HandOffMutex mutex;
    // Bounded by the test's own time-out: it would only hang if it waited
    // for nobody.
    mutex.LetWaitersIn(std::chrono::hours(1));
    EXPECT_TRUE(mutex.try_lock());
    EXPECT_EQ(mutex.Waiting(), 0);
    mutex.unlock();
}
} // namespace
