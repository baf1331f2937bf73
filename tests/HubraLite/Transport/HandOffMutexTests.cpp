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

TEST(HandOffMutex, SteppingAsideLastsWhileAThreadWaitsAndEndsWhenItsTimeIsUp)
{
    HandOffMutex mutex;
    mutex.lock();
    std::thread waiter([&] { std::lock_guard<HandOffMutex> lock(mutex); });
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return mutex.Waiting() == 1; }));
    // Still held: the waiter cannot get in, and the holder gives up on it
    // once the time asked is up.
    const auto start = std::chrono::steady_clock::now();
    mutex.LetWaitersIn(std::chrono::milliseconds(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(mutex.Waiting(), 1);
    mutex.unlock();
    waiter.join();
    EXPECT_EQ(mutex.Waiting(), 0);
}
} // namespace
