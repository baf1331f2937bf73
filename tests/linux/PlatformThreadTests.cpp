#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "linux/PlatformThread.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoSDK::PlatformSpecific::IsCurrentThreadALibraryThread;
using KalvoSDK::PlatformSpecific::LibraryThreadScope;
using KalvoSDK::PlatformSpecific::SetProcessEndHook;

std::atomic<int> g_HookRuns{0};

void CountingHook()
{
    ++g_HookRuns;
    std::fprintf(stderr, "hook ran on %s\n", IsCurrentThreadALibraryThread() ? "a library thread" : "another thread");
}

// Made after the hook is set, so destroyed before anything registered
// earlier at the end of the process.
struct LateStatic
{
    ~LateStatic() { std::fprintf(stderr, "late static destroyed after %d hook run(s)\n", g_HookRuns.load()); }
};

TEST(ProcessEnd, ExitOnTheMainThreadRunsTheHookOnceBeforeStaticObjectsGo)
{
    EXPECT_EXIT(
        {
            SetProcessEndHook(&CountingHook);
            static LateStatic s_Late;
            (void)s_Late;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "hook ran on another thread\nlate static destroyed after 1 hook run");
}

TEST(ProcessEnd, ExitInACallbackOnALibraryThreadRunsTheHookThere)
{
    EXPECT_EXIT(
        {
            SetProcessEndHook(&CountingHook);
            static LateStatic s_Late;
            (void)s_Late;
            std::thread([] {
                const LibraryThreadScope scope;
                std::exit(0);
            }).join();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "hook ran on a library thread\nlate static destroyed after 1 hook run");
}

TEST(ProcessEnd, ALibraryThreadThatEndsNormallyRunsNoHook)
{
    SetProcessEndHook(nullptr);
    bool insideScope = false;
    std::thread([&] {
        const LibraryThreadScope scope;
        insideScope = IsCurrentThreadALibraryThread();
        SetProcessEndHook(&CountingHook);
    }).join();
    const int runs = g_HookRuns.load();
    SetProcessEndHook(nullptr);
    EXPECT_TRUE(insideScope);
    EXPECT_FALSE(IsCurrentThreadALibraryThread());
    EXPECT_EQ(runs, 0);
}
} // namespace

namespace
{
using KalvoSDK::PlatformSpecific::SetThreadStartRefused;
using KalvoSDK::PlatformSpecific::StartThread;

// A thread the system refuses is a result with the system's reason, not the
// end of the process; otherwise the body runs on the new thread.
TEST(ThreadStart, RefusedIsAResultAndStartedRunsTheBody)
{
    std::thread thread;
    std::string reason;
    std::atomic<bool> ran{false};
    SetThreadStartRefused(true);
    EXPECT_FALSE(StartThread(thread, "Test thread", [&] { ran.store(true); }, reason));
    SetThreadStartRefused(false);
    EXPECT_FALSE(thread.joinable());
    EXPECT_NE(reason.find("thread start refused"), std::string::npos) << reason;
    EXPECT_FALSE(ran.load());

    reason.clear();
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id runner;
    ASSERT_TRUE(StartThread(thread, "Test thread", [&] {
        runner = std::this_thread::get_id();
        ran.store(true);
    }, reason));
    thread.join();
    EXPECT_TRUE(ran.load());
    EXPECT_NE(runner, caller);
    EXPECT_TRUE(reason.empty());
}
} // namespace

namespace
{
using KalvoSDK::PlatformSpecific::SetThreadStartRefusal;
using KalvoSDK::PlatformSpecific::StartThread;
using KalvoSDK::PlatformSpecific::ThreadStartRefusal;

// Each kind of failure a thread start can meet, and the reason it gives.
const struct
{
    ThreadStartRefusal refusal;
    const char* reason;
} s_StartFailures[] = {
    {ThreadStartRefusal::SystemError, "thread start refused"},
    {ThreadStartRefusal::OutOfMemory, "bad_alloc"},
    {ThreadStartRefusal::Other, "unknown failure"},
};

// Whatever the start of a thread throws (the system's refusal, no memory for
// the thread's state, anything else) fails that start with a reason; nothing
// escapes to the caller.
TEST(ThreadStart, EveryKindOfFailureIsAResult)
{
    for (const auto& c : s_StartFailures)
    {
        std::thread thread;
        std::string reason;
        std::atomic<bool> ran{false};
        SetThreadStartRefusal(c.refusal);
        bool started = true;
        try
        {
            started = StartThread(thread, "Test thread", [&] { ran.store(true); }, reason);
        }
        catch (...)
        {
            ADD_FAILURE() << "StartThread let an exception out for case " << c.reason;
        }
        SetThreadStartRefusal(ThreadStartRefusal::None);
        EXPECT_FALSE(started) << c.reason;
        EXPECT_FALSE(thread.joinable()) << c.reason;
        EXPECT_FALSE(ran.load()) << c.reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// The system's own refusal, without any test switch: a child process that may
// have no further task (RLIMIT_NPROC 0, as an unprivileged user) asks for a
// thread. The start fails with the system's reason and the child goes on.
TEST(ThreadStart, TheSystemsRefusalIsAResult)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "needs root: the child drops to an unprivileged user so that its task limit applies";
    }
    int signalNumber = 0;
    const int code = KalvoTest::RunInChild(
        [] {
            if (!KalvoTest::LimitTasksAsUnprivilegedUser(0))
            {
                return 2;
            }
            std::thread thread;
            std::string reason;
            std::atomic<bool> ran{false};
            const bool started = StartThread(thread, "Test thread", [&] { ran.store(true); }, reason);
            if (started)
            {
                thread.join();
                return 3;
            }
            if (thread.joinable() || ran.load())
            {
                return 4;
            }
            // The system's text for EAGAIN.
            if (reason.find(std::strerror(EAGAIN)) == std::string::npos)
            {
                std::fprintf(stderr, "reason: %s\n", reason.c_str());
                return 5;
            }
            return 0;
        },
        signalNumber);
    ASSERT_GE(code, 0) << "the child ended by signal " << signalNumber;
    EXPECT_EQ(code, 0) << "2: no unprivileged user, 3: the thread started, 4: the thread was "
                                         "left started, 5: another reason";
}
} // namespace

namespace
{
using KalvoSDK::PlatformSpecific::CountThreadStarts;
using KalvoSDK::PlatformSpecific::LibraryThreadMark;
using KalvoSDK::PlatformSpecific::RefuseThreadStartsAfter;
using KalvoSDK::PlatformSpecific::SetThreadStartRefused;
using KalvoSDK::PlatformSpecific::StartThread;

// A countdown lets the given number of starts through and refuses every later
// one, until the refusal is lifted; every start is counted.
TEST(ThreadStart, ACountdownRefusesEveryStartAfterTheAllowedOnes)
{
    const uint64_t before = CountThreadStarts();
    RefuseThreadStartsAfter(2);
    bool started[4] = {};
    for (bool& result : started)
    {
        std::thread thread;
        std::string reason;
        result = StartThread(thread, "Test thread", [] {}, reason);
        if (thread.joinable())
        {
            thread.join();
        }
    }
    SetThreadStartRefused(false);
    EXPECT_TRUE(started[0]);
    EXPECT_TRUE(started[1]);
    EXPECT_FALSE(started[2]);
    EXPECT_FALSE(started[3]);
    EXPECT_EQ(CountThreadStarts() - before, 4u);

    std::thread thread;
    std::string reason;
    EXPECT_TRUE(StartThread(thread, "Test thread", [] {}, reason)) << reason;
    thread.join();
}

// The one start names the thread it starts and marks it as the library's own
// while the body runs; the caller stays as it was.
TEST(ThreadStart, TheStartedThreadHasItsNameAndIsTheLibrarysOwn)
{
    const struct
    {
        const char* name;
        const char* seen;
    } cases[] = {
        {"Devices", "Devices"},
        {"A name longer than fifteen", "A name longer t"},
    };
    for (const auto& c : cases)
    {
        std::thread thread;
        std::string reason;
        std::string name;
        bool library = false;
        ASSERT_TRUE(StartThread(thread, c.name, [&] {
            name = KalvoSDK::PlatformSpecific::GetCurrentThreadName();
            library = IsCurrentThreadALibraryThread();
        }, reason)) << reason;
        thread.join();
        EXPECT_EQ(name, c.seen);
        EXPECT_TRUE(library) << c.name;
    }
    EXPECT_FALSE(IsCurrentThreadALibraryThread());
}

// A thread object that still holds a thread is not overwritten (which would
// end the process): the start fails with a reason and the held thread stays.
TEST(ThreadStart, AHeldThreadIsNotReplaced)
{
    std::atomic<bool> release{false};
    std::thread thread;
    std::string reason;
    ASSERT_TRUE(StartThread(thread, "Held", [&] { KalvoTest::WaitUntil([&] { return release.load(); }); }, reason));
    const std::thread::id held = thread.get_id();
    std::atomic<bool> ran{false};
    EXPECT_FALSE(StartThread(thread, "Second", [&] { ran.store(true); }, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(thread.get_id(), held);
    release.store(true);
    thread.join();
    EXPECT_FALSE(ran.load());
}

// A countdown may end in any kind of failure: the allowed starts run, the
// next one fails with that kind's reason, nothing escapes.
TEST(ThreadStart, ACountdownEndsInTheFailureAskedFor)
{
    for (const auto& c : s_StartFailures)
    {
        RefuseThreadStartsAfter(1, c.refusal);
        std::string reasons[2];
        bool started[2] = {};
        for (int i = 0; i < 2; ++i)
        {
            std::thread thread;
            started[i] = StartThread(thread, "Counted", [] {}, reasons[i]);
            if (thread.joinable())
            {
                thread.join();
            }
        }
        SetThreadStartRefused(false);
        EXPECT_TRUE(started[0]) << reasons[0];
        EXPECT_FALSE(started[1]) << c.reason;
        EXPECT_NE(reasons[1].find(c.reason), std::string::npos) << reasons[1];
    }
}

// A marked thread counts as the library's own for as long as the mark lives;
// marks nest.
TEST(LibraryThread, AMarkCountsAsTheLibrarysOwnWhileItLives)
{
    bool inside = false;
    bool nestedEnd = false;
    bool after = true;
    std::thread([&] {
        {
            const LibraryThreadMark mark;
            {
                const LibraryThreadMark nested;
            }
            nestedEnd = IsCurrentThreadALibraryThread();
            inside = IsCurrentThreadALibraryThread();
        }
        after = IsCurrentThreadALibraryThread();
    }).join();
    EXPECT_TRUE(inside);
    EXPECT_TRUE(nestedEnd);
    EXPECT_FALSE(after);
}
} // namespace
