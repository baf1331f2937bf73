/*
 * Checks that the precise system time is a wall-clock reading taken once, the anchor, plus the
 * steady time elapsed since. Most of the tests replace both clocks with functions that return
 * scripted values, so time moves only when a test changes those values. Installing or restoring
 * clocks discards the anchor, and the next call takes a new one. Counting the wall-clock reads
 * reveals how often that happened.
 */
#include "HubraLite/Definitions/Time.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "linux/Clock.h"
#include "tests/support/TestSupport.h"

namespace TimeTests
{
namespace
{
using HubraLite::Definitions::Time;
using HubraLite::Definitions::TimecodeInterface;
namespace Clock = KalvoSDK::PlatformSpecific::Clock;
using namespace std::chrono_literals;

// The clock hooks are plain function pointers without any context, so their state has to be
// global. It is atomic because the concurrent test reads it from several threads.
std::atomic<int64_t> s_SteadyNanoseconds{0};
std::atomic<int64_t> s_SystemNanoseconds{0};
std::atomic<int> s_SystemReads{0};

std::chrono::steady_clock::time_point ScriptedSteadyNow()
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(s_SteadyNanoseconds.load()));
}

std::chrono::system_clock::time_point ScriptedSystemNow()
{
    // Each anchoring needs a wall-clock read, so this counter shows how many times the code under
    // test has anchored.
    s_SystemReads.fetch_add(1);
    return std::chrono::system_clock::time_point(std::chrono::nanoseconds(s_SystemNanoseconds.load()));
}

int64_t MicrosecondsSinceEpoch(std::chrono::system_clock::time_point moment)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count();
}

class PreciseSystemTimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script is set before the clocks are installed, so that no read through them can see
        // values left by the previous test. Installing them also drops the anchor that test left
        // behind.
        s_SteadyNanoseconds = 5'000'000'000;          // 5 s of steady time
        s_SystemNanoseconds = 1'715'953'530'000'000'000; // 2024-05-17 13:45:30 UTC
        s_SystemReads = 0;
        Clock::SetClocks(&ScriptedSteadyNow, &ScriptedSystemNow);
    }

    // Without this, later tests in the same process would run on clocks that stand still.
    void TearDown() override { Clock::RestoreRealClocks(); }
};

TEST_F(PreciseSystemTimeTest, WallClockChangeAfterTheAnchorDoesNotMoveTheTime)
{
    const auto first = Time::GetPreciseSystemTime();
    EXPECT_EQ(MicrosecondsSinceEpoch(first), 1'715'953'530'000'000);

    // One millisecond of steady time passes while the wall clock jumps an hour
    // forward, then two hours back.
    s_SteadyNanoseconds += 1'000'000;
    // The scripted wall clock goes from 13:45:30 to 14:45:30 and then to 12:45:30, yet the result
    // advances by 1 ms each time. The single system read at the end shows that the wall clock was
    // not consulted again.
    s_SystemNanoseconds += 3600'000'000'000;
    const auto second = Time::GetPreciseSystemTime();
    s_SteadyNanoseconds += 1'000'000;
    s_SystemNanoseconds -= 7200'000'000'000;
    const auto third = Time::GetPreciseSystemTime();

    EXPECT_EQ(second - first, 1000us);
    EXPECT_EQ(third - second, 1000us);
    EXPECT_EQ(s_SystemReads.load(), 1);
}

TEST_F(PreciseSystemTimeTest, ElapsedSteadyTimeIsTruncatedToWholeMicroseconds)
{
    const auto anchor = Time::GetPreciseSystemTime();
    // The total since the anchor is truncated, not each step: 1999 ns gives 1 us, 2000 gives 2 and
    // 2999 still gives 2. Summing truncated steps would lose the single nanosecond added second
    // and stay at 1.
    s_SteadyNanoseconds += 1'999;
    EXPECT_EQ(Time::GetPreciseSystemTime() - anchor, 1us);
    s_SteadyNanoseconds += 1;
    EXPECT_EQ(Time::GetPreciseSystemTime() - anchor, 2us);
    s_SteadyNanoseconds += 999;
    EXPECT_EQ(Time::GetPreciseSystemTime() - anchor, 2us);
}

TEST_F(PreciseSystemTimeTest, ReplacingTheClocksAnchorsAgain)
{
    const auto before = Time::GetPreciseSystemTime();
    s_SystemNanoseconds += 3600'000'000'000;
    // The 7 us of steady time must not appear in the result. A new anchor starts at zero elapsed
    // time, so the difference is exactly the hour; keeping the old anchor would give 7 us instead.
    s_SteadyNanoseconds += 7'000;

    Clock::SetClocks(&ScriptedSteadyNow, &ScriptedSystemNow);
    const auto after = Time::GetPreciseSystemTime();

    EXPECT_EQ(after - before, 1h);
    EXPECT_EQ(s_SystemReads.load(), 2);
}

TEST_F(PreciseSystemTimeTest, ConcurrentFirstCallsAnchorExactlyOnce)
{
    constexpr int s_Threads = 8;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::chrono::system_clock::time_point> results(s_Threads);
    std::vector<std::thread> threads;
    for (int index = 0; index < s_Threads; ++index)
    {
        threads.emplace_back([&, index] {
            ready.fetch_add(1);
            // Holding the threads here until all have started makes their first calls overlap as
            // closely as possible.
            while (!go.load())
            {
                std::this_thread::yield();
            }
            // The vector has its full size from the start and each thread writes only its own
            // element, so no lock is needed.
            results[index] = Time::GetPreciseSystemTime();
        });
    }
    // The outcome is only stored here and asserted after the joins. Returning from the test
    // earlier would destroy joinable threads, which terminates the process.
    const bool allReady = KalvoTest::WaitUntil([&] { return ready.load() == s_Threads; });
    // A new clock generation: the next calls all race to anchor.
    Clock::SetClocks(&ScriptedSteadyNow, &ScriptedSystemNow);
    go = true;
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    ASSERT_TRUE(allReady);

    EXPECT_EQ(s_SystemReads.load(), 1);
    for (const auto& result : results)
    {
        EXPECT_EQ(MicrosecondsSinceEpoch(result), 1'715'953'530'000'000);
    }
}

TEST(PreciseSystemTimeRealClockTest, FollowsTheSystemClockAndNeverGoesBackwards)
{
    // Drops any earlier anchor, so the one used here is taken by the first call below, after
    // systemBefore has been read.
    Clock::RestoreRealClocks();
    const auto systemBefore = std::chrono::system_clock::now();
    auto previous = Time::GetPreciseSystemTime();
    for (int call = 0; call < 10000; ++call)
    {
        const auto current = Time::GetPreciseSystemTime();
        ASSERT_GE(current, previous);
        previous = current;
    }
    const auto systemAfter = std::chrono::system_clock::now();
    // Anchored within this test, so it lies within the wall-clock readings
    // around it (give or take the microsecond truncation and clock skew).
    EXPECT_GE(previous, systemBefore - 1ms);
    EXPECT_LE(previous, systemAfter + 1ms);
}

TEST(TimecodeInterfaceTest, DefaultsAndGivenValues)
{
    const TimecodeInterface unset;
    EXPECT_EQ(unset.GetName(), "");
    EXPECT_EQ(unset.GetApi(), "");
    // The default index is -1, so an unset interface differs from one given index 0.
    EXPECT_EQ(unset.GetIndex(), -1);

    const TimecodeInterface given("LTC", "Audio", 2);
    EXPECT_EQ(given.GetName(), "LTC");
    EXPECT_EQ(given.GetApi(), "Audio");
    EXPECT_EQ(given.GetIndex(), 2);
}
} // namespace
} // namespace TimeTests
