/*
 * Each test plays the owner of a broroutine: it calls MoveNext once per tick, where true means
 * still running, and checks in which tick a wait ends and when the step after it runs.
 * WaitThenMark puts a wait inside a broroutine and records that tick, while TicksUntilDone polls
 * an instruction directly. The tests of WaitForSeconds run on a scripted clock that stands still
 * until Advance is called, so they need no real waiting.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Broroutine.h"
#include "linux/Clock.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"

namespace BroroutineTests
{
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::WaitForCalls;
using HubraLite::WaitForCommand;
using HubraLite::WaitForCommandList;
using HubraLite::WaitForSeconds;
using HubraLite::YieldInstruction;
using KalvoTest::TestCommand;
using StepResult = YieldInstruction::StepResult;
namespace Clock = KalvoSDK::PlatformSpecific::Clock;

namespace
{
// Global because the clock hook takes a plain function, which has no object to read the time from.
std::atomic<int64_t> s_SteadyNanoseconds{0};

std::chrono::steady_clock::time_point ScriptedSteadyNow()
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(s_SteadyNanoseconds.load()));
}

class ScriptedClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts at 1 s, whatever time the test before it reached.
        s_SteadyNanoseconds = 1'000'000'000;
        Clock::SetClocks(&ScriptedSteadyNow, nullptr);
    }
    // Runs after a failed test too; otherwise later tests in this process would read the frozen
    // counter.
    void TearDown() override { Clock::RestoreRealClocks(); }
    static void Advance(double seconds) { s_SteadyNanoseconds += static_cast<int64_t>(seconds * 1e9); }
};

// Counts how many times MoveNext reports "still running" before it ends.
int TicksUntilDone(YieldInstruction& instruction, int limit = 100)
{
    // An instruction that does not end gives limit + 1 (101 by default) instead of hanging the
    // test.
    int running = 0;
    while (instruction.MoveNext())
    {
        if (++running > limit)
        {
            break;
        }
    }
    return running;
}

// A broroutine that waits on an instruction and then records the tick.
struct WaitThenMark : YieldInstruction
{
    int tick = 0;
    // Stays -1 until the step after the wait has run, so a wait that does not end cannot pass for
    // one that ended at tick 0.
    int markedAt = -1;
    explicit WaitThenMark(YieldInstruction* wait)
    {
        // Tick 0 goes to this first step, which installs the wait and yields; the wait is first
        // polled at tick 1. Both steps capture this, so the object must stay where it was built.
        _SetNextStep(nullptr, [this, wait] {
            _SetNextStep(wait, [this] {
                markedAt = tick;
                return StepResult::Done;
            });
            return StepResult::Yield;
        });
    }
    // Runs one owner tick at a time; returns the tick at which the step after
    // the wait ran.
    int Run(int limit = 100)
    {
        for (tick = 0; tick < limit; ++tick)
        {
            if (!MoveNext())
            {
                break;
            }
        }
        return markedAt;
    }
};
} // namespace

TEST(BroroutineTest, WaitForCallsCountsTicks)
{
    struct Case
    {
        int calls;
        int runningTicks;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{-3, 0}})
    {
        WaitForCalls wait(c.calls);
        // A count of 2 answers true twice and ends on the third call; a negative count ends at
        // once, like 0.
        EXPECT_EQ(TicksUntilDone(wait), c.runningTicks) << "WaitForCalls(" << c.calls << ")";
    }
}

TEST(BroroutineTest, StepAfterWaitForCallsRunsNPlusOneTicksLater)
{
    for (int n : {0, 1, 3})
    {
        WaitThenMark broroutine(new WaitForCalls(n));
        // For n = 3, tick 0 installs the wait, ticks 1 to 3 use up its calls, and at tick 4 it
        // ends and the step runs.
        EXPECT_EQ(broroutine.Run(), n + 1) << "n = " << n;
    }
}

TEST(BroroutineTest, EmptyBroroutineIsDone)
{
    YieldInstruction empty;
    EXPECT_FALSE(empty.MoveNext());
}

TEST(BroroutineTest, ContinueHandsOverWithinTheSameTick)
{
    std::vector<int> ran;
    YieldInstruction broroutine;
    std::function<StepResult()> steps[4];
    for (int i = 0; i < 4; ++i)
    {
        // Captures i by value, since the loop changes it, and steps by reference, since steps[i +
        // 1] is filled in later. Step 3 returns before it would index past the array.
        steps[i] = [&, i] {
            ran.push_back(i);
            if (i == 3)
            {
                return StepResult::Repeat;
            }
            broroutine._SetNextStep(nullptr, steps[i + 1]);
            return StepResult::Continue;
        };
    }
    broroutine._SetNextStep(nullptr, steps[0]);
    EXPECT_TRUE(broroutine.MoveNext());
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    // The last step repeats on the next tick.
    EXPECT_TRUE(broroutine.MoveNext());
    EXPECT_EQ(ran.size(), 5u);
    EXPECT_EQ(ran.back(), 3);
}

TEST(BroroutineTest, ContinueWithoutANextStepEndsWithALogLine)
{
    KalvoTest::LogCapture log;
    YieldInstruction broroutine;
    broroutine._SetNextStep(nullptr, [&] {
        broroutine._SetNextStep(nullptr, nullptr);
        return StepResult::Continue;
    });
    EXPECT_FALSE(broroutine.MoveNext());
    EXPECT_EQ(log.Count("no next step is set", 3), 1u);
    EXPECT_FALSE(broroutine.MoveNext());
}

TEST(BroroutineTest, UnknownStepResultEndsTheBroroutine)
{
    YieldInstruction broroutine;
    broroutine._SetNextStep(nullptr, [] { return static_cast<StepResult>(7); });
    EXPECT_FALSE(broroutine.MoveNext());
    EXPECT_FALSE(broroutine.MoveNext());
}

TEST(BroroutineTest, NextStepRunsInTheTickTheNestedWaitEnds)
{
    int stepRuns = 0;
    YieldInstruction broroutine;
    // Here the wait is set from outside before the first tick, so no tick is spent on installing
    // it.
    broroutine._SetNextStep(new WaitForCalls(1), [&] {
        ++stepRuns;
        return StepResult::Done;
    });
    EXPECT_TRUE(broroutine.MoveNext());
    EXPECT_EQ(stepRuns, 0);
    EXPECT_FALSE(broroutine.MoveNext());
    EXPECT_EQ(stepRuns, 1);
}

TEST_F(ScriptedClockTest, WaitForSecondsEndsOnceTheTimeHasPassed)
{
    WaitForSeconds zero(0.0);
    EXPECT_FALSE(zero.MoveNext());

    WaitThenMark broroutine(new WaitForSeconds(3.0));
    EXPECT_TRUE(broroutine.MoveNext()); // installs the wait
    // The clock goes from 1 s to 2 s, 3.999 s and 4 s. The wait ends at exactly 4 s, so it counts
    // from when it was made or installed, not from its first poll at 2 s.
    Advance(1.0);
    EXPECT_TRUE(broroutine.MoveNext());
    Advance(1.999);
    EXPECT_TRUE(broroutine.MoveNext());
    Advance(0.001);
    EXPECT_FALSE(broroutine.MoveNext());
    // MoveNext was called directly, so tick stayed 0; the mark only shows that the step ran.
    EXPECT_EQ(broroutine.markedAt, 0);
}

TEST(BroroutineTest, WaitForCommandEndsWhenTheCommandHasAResult)
{
    auto command = std::make_shared<TestCommand>();
    WaitForCommand wait(command);
    EXPECT_TRUE(wait.MoveNext());
    EXPECT_TRUE(wait.MoveNext());
    // Any result ends the wait, an abort included.
    command->Abort();
    EXPECT_FALSE(wait.MoveNext());
}

TEST(BroroutineTest, WaitForCommandKeepsTheCommandAlive)
{
    auto command = std::make_shared<TestCommand>();
    std::weak_ptr<TestCommand> watch = command;
    auto wait = std::make_unique<WaitForCommand>(command);
    command.reset();
    EXPECT_FALSE(watch.expired());
    wait.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(BroroutineTest, WaitForCommandListWaitsForEveryCommand)
{
    auto first = std::make_shared<TestCommand>();
    auto second = std::make_shared<TestCommand>();
    WaitForCommandList wait({first, second});
    EXPECT_TRUE(wait.MoveNext());
    second->Finish(CommandResult::Succeeded);
    EXPECT_TRUE(wait.MoveNext());
    first->Finish(CommandResult::Failed);
    EXPECT_FALSE(wait.MoveNext());

    // An empty list is done at its first poll, in tick 1, just as WaitForCalls(0) is.
    WaitThenMark empty(new WaitForCommandList({}));
    EXPECT_EQ(empty.Run(), 1);
}
} // namespace BroroutineTests
