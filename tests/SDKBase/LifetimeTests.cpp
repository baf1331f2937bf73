// The one lifetime machine of the engine and the components: each
// transition, the failures and throws of its steps, the holds, and which
// threads are inside it.
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "SDKBase/Lifetime.h"
#include "linux/CallPlace.h"
#include "linux/PlatformThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace LifetimeTests
{
namespace
{
using KalvoSDK::Lifetime;
using Outcome = Lifetime::Outcome;
using State = Lifetime::State;

// A lifetime as the engine's.
struct TestLifetime : Lifetime
{
    TestLifetime() : Lifetime("The part", "The part is not running; connect first.") {}
};

Outcome StartWith(Lifetime& lifetime, const std::function<bool()>& start, int& undos)
{
    return lifetime.Start("StartTest", start, [&] { ++undos; });
}

Outcome StopWith(Lifetime& lifetime, const std::function<void()>& stop)
{
    return lifetime.Stop("StopTest", [] {}, [&] {
        stop();
        return true;
    });
}

// A start that succeeds runs; one that fails, by its answer or by what it
// throws, undoes what it did and leaves the lifetime stopped, with one line
// for a throw (and one more when the undo throws too); the next start works.
TEST(Lifetime, AStartThatFailsUndoesItselfAndTheNextStartWorks)
{
    const struct
    {
        const char* name;
        std::function<bool()> start;
        bool undoThrows;
        Outcome outcome;
        const char* line;
        const char* undoLine;
    } cases[] = {
        {"succeeds", [] { return true; }, false, Outcome::Done, nullptr, nullptr},
        {"answers false", [] { return false; }, false, Outcome::Failed, nullptr, nullptr},
        {"throws a std::exception", []() -> bool { throw std::runtime_error("no threads left"); }, false,
         Outcome::Threw, "StartTest - The part could not start: no threads left", nullptr},
        {"throws something else", []() -> bool { throw 7; }, false, Outcome::Threw,
         "StartTest - The part could not start: unknown failure", nullptr},
        {"answers false, and the undo throws", [] { return false; }, true, Outcome::Failed, nullptr,
         "StartTest - The part could not undo its start: undo failed"},
        {"throws, and the undo throws", []() -> bool { throw std::runtime_error("no memory"); }, true,
         Outcome::Threw, "StartTest - The part could not start: no memory",
         "StartTest - The part could not undo its start: undo failed"},
    };
    for (const auto& c : cases)
    {
        TestLifetime lifetime;
        KalvoTest::LogCapture log;
        int undos = 0;
        const Outcome outcome = lifetime.Start("StartTest", c.start, [&] {
            ++undos;
            if (c.undoThrows)
            {
                throw std::runtime_error("undo failed");
            }
        });
        const bool started = c.outcome == Outcome::Done;
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(undos, started ? 0 : 1) << c.name;
        EXPECT_EQ(lifetime.GetState(), started ? State::Running : State::Stopped) << c.name;
        EXPECT_EQ(lifetime.IsRunning(), started) << c.name;
        EXPECT_EQ(static_cast<bool>(lifetime.Acquire()), started) << c.name;
        EXPECT_FALSE(lifetime.IsInsideStartStopOrHold()) << c.name;
        for (const char* line : {c.line, c.undoLine})
        {
            if (line != nullptr)
            {
                EXPECT_EQ(log.Count(line, 3), 1u) << c.name;
            }
        }
        if (!started)
        {
            EXPECT_EQ(StartWith(lifetime, [] { return true; }, undos), Outcome::Done) << c.name;
            EXPECT_EQ(lifetime.GetState(), State::Running) << c.name;
        }
        EXPECT_EQ(StopWith(lifetime, [] {}), Outcome::Done) << c.name;
    }
}

// A stop whose steps fail or throw still ends in Stopped, with one line for
// each throw, and says so; the holds are waited for all the same, and the
// next start works.
TEST(Lifetime, AStopWhoseStepsFailOrThrowEndsStopped)
{
    const struct
    {
        const char* name;
        std::function<void()> beforeWait;
        std::function<bool()> stop;
        Outcome outcome;
        const char* line;
    } cases[] = {
        {"succeeds", [] {}, [] { return true; }, Outcome::Done, nullptr},
        {"the stop answers false", [] {}, [] { return false; }, Outcome::Failed, nullptr},
        {"the stop throws", [] {}, []() -> bool { throw std::runtime_error("disk full"); }, Outcome::Threw,
         "StopTest - The part could not stop: disk full"},
        {"the stop throws something else", [] {}, []() -> bool { throw 3; }, Outcome::Threw,
         "StopTest - The part could not stop: unknown failure"},
        {"the step before the wait throws", [] { throw std::runtime_error("queue gone"); }, [] { return true; },
         Outcome::Threw, "StopTest - The part could not stop: queue gone"},
    };
    for (const auto& c : cases)
    {
        TestLifetime lifetime;
        int undos = 0;
        ASSERT_EQ(StartWith(lifetime, [] { return true; }, undos), Outcome::Done) << c.name;
        KalvoTest::LogCapture log;
        bool stopRan = false;
        EXPECT_EQ(lifetime.Stop("StopTest", c.beforeWait, [&] {
            stopRan = true;
            return c.stop();
        }), c.outcome) << c.name;
        EXPECT_TRUE(stopRan) << c.name;
        EXPECT_EQ(lifetime.GetState(), State::Stopped) << c.name;
        EXPECT_FALSE(lifetime.IsRunning()) << c.name;
        EXPECT_FALSE(lifetime.IsInsideStartStopOrHold()) << c.name;
        if (c.line != nullptr)
        {
            EXPECT_EQ(log.Count(c.line, 3), 1u) << c.name;
        }
        EXPECT_EQ(StartWith(lifetime, [] { return true; }, undos), Outcome::Done) << c.name;
        EXPECT_EQ(StopWith(lifetime, [] {}), Outcome::Done) << c.name;
    }
}

// Start and Stop outside their states run nothing and say why: Start while
// running, starting or stopping; Stop while stopped, starting or stopping.
TEST(Lifetime, StartAndStopOutsideTheirStatesDoNothing)
{
    TestLifetime lifetime;
    int stops = 0;
    EXPECT_EQ(StopWith(lifetime, [&] { ++stops; }), Outcome::NotRunning);
    EXPECT_EQ(stops, 0);

    int undos = 0;
    int starts = 0;
    Outcome startWhileStarting = Outcome::Done;
    Outcome stopWhileStarting = Outcome::Done;
    ASSERT_EQ(StartWith(lifetime, [&] {
        ++starts;
        startWhileStarting = StartWith(lifetime, [&] { return ++starts > 0; }, undos);
        stopWhileStarting = StopWith(lifetime, [&] { ++stops; });
        return true;
    }, undos), Outcome::Done);
    EXPECT_EQ(startWhileStarting, Outcome::Busy);
    EXPECT_EQ(stopWhileStarting, Outcome::NotRunning);
    EXPECT_EQ(StartWith(lifetime, [&] { return ++starts > 0; }, undos), Outcome::AlreadyRunning);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(undos, 0);

    Outcome startWhileStopping = Outcome::Done;
    Outcome stopWhileStopping = Outcome::Done;
    EXPECT_EQ(StopWith(lifetime, [&] {
        ++stops;
        startWhileStopping = StartWith(lifetime, [&] { return ++starts > 0; }, undos);
        stopWhileStopping = StopWith(lifetime, [&] { ++stops; });
    }), Outcome::Done);
    EXPECT_EQ(startWhileStopping, Outcome::Busy);
    EXPECT_EQ(stopWhileStopping, Outcome::Busy);
    EXPECT_EQ(StopWith(lifetime, [&] { ++stops; }), Outcome::NotRunning);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(lifetime.GetState(), State::Stopped);
    EXPECT_FALSE(lifetime.IsRunning());
}

// Holds are granted only while running: not while starting (seen from the
// start step) nor stopping; a stop waits for the holds taken to end first.
TEST(Lifetime, HoldsAreGrantedOnlyWhileRunningAndAStopWaitsForThem)
{
    TestLifetime lifetime;
    int undos = 0;
    bool heldWhileStarting = true;
    ASSERT_EQ(StartWith(lifetime, [&] {
        heldWhileStarting = static_cast<bool>(lifetime.Acquire());
        return true;
    }, undos), Outcome::Done);
    EXPECT_FALSE(heldWhileStarting);

    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        const Lifetime::Hold hold = lifetime.Acquire();
        EXPECT_TRUE(static_cast<bool>(hold));
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();

    std::atomic<bool> stopRan{false};
    bool heldWhileStopping = true;
    std::thread stopper([&] {
        StopWith(lifetime, [&] {
            heldWhileStopping = static_cast<bool>(lifetime.Acquire());
            stopRan.store(true);
        });
    });
    // The stop refuses new holds at once, but runs only once the hold ends.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return lifetime.GetState() == State::Stopping; }));
    EXPECT_FALSE(static_cast<bool>(lifetime.Acquire()));
    EXPECT_FALSE(stopRan.load());
    release.set_value();
    holder.join();
    stopper.join();
    EXPECT_TRUE(stopRan.load());
    EXPECT_FALSE(heldWhileStopping);
    EXPECT_EQ(lifetime.GetState(), State::Stopped);
}

// An empty hold asked for with a tag says so once; without a tag it is
// silent.
TEST(Lifetime, ARefusedHoldWithATagLogsOneLine)
{
    TestLifetime lifetime;
    KalvoTest::LogCapture log;
    EXPECT_FALSE(static_cast<bool>(lifetime.Acquire()));
    EXPECT_FALSE(static_cast<bool>(lifetime.Acquire("Query")));
    EXPECT_EQ(log.Count("The part is not running", 3), 1u);
    EXPECT_EQ(log.Count("Query - The part is not running; connect first.", 3), 1u);
}

// Which threads are inside the lifetime: the thread inside Start or Stop,
// inside a hold, or inside one of its callbacks; not a plain thread, nor one
// inside another lifetime's hold. A callback scope of any lifetime counts as
// a callback for the library's one rule.
TEST(Lifetime, TheThreadsInsideItAreThoseInStartStopAHoldOrItsCallbacks)
{
    namespace Platform = KalvoSDK::PlatformSpecific;
    TestLifetime lifetime;
    TestLifetime other;
    int undos = 0;
    bool insideStart = false;
    ASSERT_EQ(StartWith(lifetime, [&] {
        insideStart = lifetime.IsCallingThreadInside() && !other.IsCallingThreadInside();
        return true;
    }, undos), Outcome::Done);
    EXPECT_TRUE(insideStart);
    ASSERT_EQ(StartWith(other, [] { return true; }, undos), Outcome::Done);

    EXPECT_FALSE(lifetime.IsCallingThreadInside());
    EXPECT_EQ(Platform::WhereIsThisCall(), Platform::CallPlace::Free);
    {
        const Lifetime::Hold hold = lifetime.Acquire();
        ASSERT_TRUE(static_cast<bool>(hold));
        EXPECT_TRUE(lifetime.IsCallingThreadInside());
        EXPECT_FALSE(other.IsCallingThreadInside());
        EXPECT_EQ(Platform::WhereIsThisCall(lifetime.IsCallingThreadInside()), Platform::CallPlace::InsideCall);
    }
    {
        const Lifetime::CallbackScope scope(lifetime);
        EXPECT_TRUE(lifetime.IsInsideCallback());
        EXPECT_TRUE(lifetime.IsCallingThreadInside());
        EXPECT_FALSE(other.IsInsideCallback());
        EXPECT_EQ(Platform::WhereIsThisCall(), Platform::CallPlace::Callback);
    }
    EXPECT_EQ(Platform::WhereIsThisCall(), Platform::CallPlace::Free);
    bool otherThreadInside = true;
    std::thread([&] { otherThreadInside = lifetime.IsCallingThreadInside(); }).join();
    EXPECT_FALSE(otherThreadInside);

    bool insideStop = false;
    EXPECT_EQ(StopWith(lifetime, [&] { insideStop = lifetime.IsCallingThreadInside(); }), Outcome::Done);
    EXPECT_TRUE(insideStop);
    EXPECT_FALSE(lifetime.IsCallingThreadInside());
    EXPECT_EQ(StopWith(other, [] {}), Outcome::Done);
}

// At the end of the process a running lifetime stops its threads for good
// without waiting for holds; while another thread owns the lifetime, or when
// it is not running, nothing is done.
TEST(Lifetime, StopAtProcessEndStopsOnlyARunningUnownedLifetime)
{
    TestLifetime lifetime;
    int stops = 0;
    lifetime.StopAtProcessEnd([&] { ++stops; });
    EXPECT_EQ(stops, 0);

    int undos = 0;
    ASSERT_EQ(StartWith(lifetime, [] { return true; }, undos), Outcome::Done);
    {
        const Lifetime::Hold hold = lifetime.Acquire();
        std::promise<void> owned;
        std::promise<void> release;
        std::thread owner([&] {
            const Lifetime::Owner own(lifetime);
            owned.set_value();
            release.get_future().wait();
        });
        owned.get_future().wait();
        lifetime.StopAtProcessEnd([&] { ++stops; });
        EXPECT_EQ(stops, 0);
        release.set_value();
        owner.join();

        // The hold still held is not waited for.
        lifetime.StopAtProcessEnd([&] { ++stops; });
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(lifetime.GetState(), State::Stopping);
        EXPECT_FALSE(lifetime.IsRunning());
    }
    lifetime.StopAtProcessEnd([&] { ++stops; });
    EXPECT_EQ(stops, 1);
    // Stopping for good: no start runs any more.
    EXPECT_EQ(StartWith(lifetime, [] { return true; }, undos), Outcome::Busy);
}

// An owner counts for its own lifetime only, and only on the thread that took
// it: a step that needs the owner can tell a stray one.
TEST(Lifetime, AnOwnerCountsForItsLifetimeOnTheThreadThatTookIt)
{
    TestLifetime lifetime;
    TestLifetime other;
    const Lifetime::Owner owner(lifetime);
    EXPECT_TRUE(lifetime.IsOwnedBy(owner));
    EXPECT_FALSE(other.IsOwnedBy(owner));
    bool ownedElsewhere = true;
    std::thread([&] { ownedElsewhere = lifetime.IsOwnedBy(owner); }).join();
    EXPECT_FALSE(ownedElsewhere);
}
} // namespace
} // namespace LifetimeTests
