// The engine's lifetime as a state machine: each transition, the failures of
// a start, the holds and which callers are refused.
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "HubraLite/HubraLiteConnectionLifetime.h"
#include "linux/PlatformThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::ConnectionLifetime;
using State = ConnectionLifetime::State;

bool StartWith(ConnectionLifetime& lifetime, const std::function<bool()>& start, int& undos)
{
    const ConnectionLifetime::Owner owner(lifetime);
    return lifetime.Start(owner, "StartTest", start, [&] { ++undos; });
}

bool StopWith(ConnectionLifetime& lifetime, const std::function<void()>& stop)
{
    const ConnectionLifetime::Owner owner(lifetime);
    return lifetime.Stop(owner, stop);
}

// A start that succeeds runs; one that fails, by its answer or by what it
// throws, undoes what it did and leaves the lifetime stopped, with one line
// for a throw; the next start works.
TEST(ConnectionLifetime, AStartThatFailsUndoesItselfAndTheNextStartWorks)
{
    const struct
    {
        const char* name;
        std::function<bool()> start;
        bool started;
        const char* line;
    } cases[] = {
        {"succeeds", [] { return true; }, true, nullptr},
        {"answers false", [] { return false; }, false, nullptr},
        {"throws a std::exception", []() -> bool { throw std::runtime_error("no threads left"); }, false,
         "StartTest - The engine could not start: no threads left"},
        {"throws something else", []() -> bool { throw 7; }, false,
         "StartTest - The engine could not start: unknown failure"},
    };
    for (const auto& c : cases)
    {
        ConnectionLifetime lifetime;
        KalvoTest::LogCapture log;
        int undos = 0;
        EXPECT_EQ(StartWith(lifetime, c.start, undos), c.started) << c.name;
        EXPECT_EQ(undos, c.started ? 0 : 1) << c.name;
        EXPECT_EQ(lifetime.GetState(), c.started ? State::Running : State::Stopped) << c.name;
        EXPECT_EQ(lifetime.IsRunning(), c.started) << c.name;
        EXPECT_EQ(static_cast<bool>(lifetime.Acquire()), c.started) << c.name;
        if (c.line != nullptr)
        {
            EXPECT_EQ(log.Count(c.line, 3), 1u) << c.name;
        }
        if (!c.started)
        {
            EXPECT_TRUE(StartWith(lifetime, [] { return true; }, undos)) << c.name;
            EXPECT_EQ(lifetime.GetState(), State::Running) << c.name;
        }
        EXPECT_TRUE(StopWith(lifetime, [] {})) << c.name;
    }
}

// Start while running and Stop while stopped do nothing; Stop ends in
// Stopped, and the stop step runs once.
TEST(ConnectionLifetime, StartAndStopOutsideTheirStatesDoNothing)
{
    ConnectionLifetime lifetime;
    int stops = 0;
    EXPECT_FALSE(StopWith(lifetime, [&] { ++stops; }));
    EXPECT_EQ(stops, 0);

    int undos = 0;
    int starts = 0;
    ASSERT_TRUE(StartWith(lifetime, [&] { return ++starts > 0; }, undos));
    EXPECT_TRUE(StartWith(lifetime, [&] { return ++starts > 0; }, undos));
    EXPECT_EQ(starts, 1);

    EXPECT_TRUE(StopWith(lifetime, [&] { ++stops; }));
    EXPECT_FALSE(StopWith(lifetime, [&] { ++stops; }));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(lifetime.GetState(), State::Stopped);
    EXPECT_FALSE(lifetime.IsRunning());
}

// Holds are granted only while running: not while starting (seen from the
// start step) nor stopping; a stop waits for the holds taken to end first.
TEST(ConnectionLifetime, HoldsAreGrantedOnlyWhileRunningAndAStopWaitsForThem)
{
    ConnectionLifetime lifetime;
    int undos = 0;
    bool heldWhileStarting = true;
    ASSERT_TRUE(StartWith(lifetime, [&] {
        heldWhileStarting = static_cast<bool>(lifetime.Acquire());
        return true;
    }, undos));
    EXPECT_FALSE(heldWhileStarting);

    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        const ConnectionLifetime::Hold hold = lifetime.Acquire();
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
TEST(ConnectionLifetime, ARefusedHoldWithATagLogsOneLine)
{
    ConnectionLifetime lifetime;
    KalvoTest::LogCapture log;
    EXPECT_FALSE(static_cast<bool>(lifetime.Acquire()));
    EXPECT_FALSE(static_cast<bool>(lifetime.Acquire("Query")));
    EXPECT_EQ(log.Count("The engine is not running", 3), 1u);
    EXPECT_EQ(log.Count("Query - The engine is not running; connect first.", 3), 1u);
}

// Who may start or stop the engine: an application thread may; a thread the
// library started, the thread inside Start or Stop, a thread inside a hold
// and a thread inside OnConnect or OnDisconnect may not (one line each).
TEST(ConnectionLifetime, CallersThatWouldWaitForThemselvesAreRefused)
{
    ConnectionLifetime lifetime;
    int undos = 0;
    ASSERT_TRUE(StartWith(lifetime, [] { return true; }, undos));
    KalvoTest::LogCapture log;

    EXPECT_FALSE(lifetime.IsCallRefused("Plain"));

    bool onLibraryThread = false;
    std::thread([&] {
        const KalvoSDK::PlatformSpecific::LibraryThreadScope scope;
        onLibraryThread = lifetime.IsCallRefused("LibraryThread");
    }).join();
    EXPECT_TRUE(onLibraryThread);

    bool onMarkedThread = false;
    std::thread([&] {
        const KalvoSDK::PlatformSpecific::LibraryThreadMark mark;
        onMarkedThread = lifetime.IsCallRefused("MarkedThread");
    }).join();
    EXPECT_TRUE(onMarkedThread);

    {
        const ConnectionLifetime::Hold hold = lifetime.Acquire();
        ASSERT_TRUE(static_cast<bool>(hold));
        EXPECT_TRUE(lifetime.IsCallRefused("InsideHold"));
    }
    {
        const ConnectionLifetime::CallbackScope scope(lifetime);
        EXPECT_TRUE(lifetime.IsCallRefused("InsideCallback"));
        // Another lifetime's callback does not count.
        ConnectionLifetime other;
        EXPECT_FALSE(other.IsCallRefused("OtherLifetime"));
    }
    bool insideStop = false;
    EXPECT_TRUE(StopWith(lifetime, [&] { insideStop = lifetime.IsCallRefused("InsideStop"); }));
    EXPECT_TRUE(insideStop);
    bool insideStart = false;
    ASSERT_TRUE(StartWith(lifetime, [&] {
        insideStart = lifetime.IsCallRefused("InsideStart");
        return true;
    }, undos));
    EXPECT_TRUE(insideStart);

    EXPECT_FALSE(lifetime.IsCallRefused("PlainAgain"));
    EXPECT_EQ(log.Count("Plain", 3), 0u);
    for (const char* tag : {"LibraryThread", "MarkedThread", "InsideHold", "InsideCallback", "InsideStop", "InsideStart"})
    {
        EXPECT_EQ(log.Count(std::string(tag) + " - ", 3), 1u) << tag;
    }
    EXPECT_EQ(log.Count("inside OnConnect or OnDisconnect", 3), 1u);
    EXPECT_TRUE(StopWith(lifetime, [] {}));
}

// At the end of the process a running lifetime stops its threads for good
// without waiting for holds; while another thread owns the lifetime, or when
// it is not running, nothing is done.
TEST(ConnectionLifetime, StopAtProcessEndStopsOnlyARunningUnownedLifetime)
{
    ConnectionLifetime lifetime;
    int stops = 0;
    lifetime.StopAtProcessEnd([&] { ++stops; });
    EXPECT_EQ(stops, 0);

    int undos = 0;
    ASSERT_TRUE(StartWith(lifetime, [] { return true; }, undos));
    {
        const ConnectionLifetime::Hold hold = lifetime.Acquire();
        std::promise<void> owned;
        std::promise<void> release;
        std::thread owner([&] {
            const ConnectionLifetime::Owner own(lifetime);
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
}
} // namespace
