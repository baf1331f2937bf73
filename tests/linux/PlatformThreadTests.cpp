#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "linux/PlatformThread.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoSDK::PlatformSpecific::IsCurrentThreadALibraryThread;
using KalvoSDK::PlatformSpecific::SetProcessEndHook;
using KalvoSDK::PlatformSpecific::StartThread;
using KalvoSDK::PlatformSpecific::ThreadRole;

// Starts a thread of the role that runs `body`, and joins it; false when it
// could not be started.
template <typename Body>
bool RunOnALibraryThread(ThreadRole role, Body&& body)
{
    std::thread thread;
    std::string reason;
    if (!StartThread(thread, "Test thread", role, std::forward<Body>(body), reason))
    {
        return false;
    }
    thread.join();
    return true;
}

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

// The role a thread is started with decides what exit() on it does: a
// thread that ends the process on exit runs the hook there, a worker runs
// none (the static objects still go, after no hook run).
TEST(ProcessEnd, ExitInACallbackOnALibraryThreadRunsTheHookThereWhenItsRoleSaysSo)
{
    const struct
    {
        ThreadRole role;
        const char* output;
    } cases[] = {
        {ThreadRole::EndsTheProcessOnExit, "hook ran on a library thread\nlate static destroyed after 1 hook run"},
        {ThreadRole::Worker, "late static destroyed after 0 hook run"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EXIT(
            {
                SetProcessEndHook(&CountingHook);
                static LateStatic s_Late;
                (void)s_Late;
                RunOnALibraryThread(c.role, [] { std::exit(0); });
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(0), c.output);
    }
}

// A thread of either role that ends normally runs no hook; while its body
// runs it is one of the library's own, afterwards the caller is as before.
TEST(ProcessEnd, ALibraryThreadThatEndsNormallyRunsNoHook)
{
    for (const ThreadRole role : {ThreadRole::EndsTheProcessOnExit, ThreadRole::Worker})
    {
        SetProcessEndHook(nullptr);
        bool inside = false;
        ASSERT_TRUE(RunOnALibraryThread(role, [&] {
            inside = IsCurrentThreadALibraryThread();
            SetProcessEndHook(&CountingHook);
        }));
        const int runs = g_HookRuns.load();
        SetProcessEndHook(nullptr);
        EXPECT_TRUE(inside);
        EXPECT_FALSE(IsCurrentThreadALibraryThread());
        EXPECT_EQ(runs, 0);
    }
}
} // namespace

namespace
{
using KalvoSDK::PlatformSpecific::StartThread;
using KalvoSDK::PlatformSpecific::ThreadRole;

// A thread the system refuses is a result with the system's reason, not the
// end of the process; otherwise the body runs on the new thread.
TEST(ThreadStart, RefusedIsAResultAndStartedRunsTheBody)
{
    std::thread thread;
    std::string reason;
    std::atomic<bool> ran{false};
    KalvoTest::RefuseThreadStarts();
    EXPECT_FALSE(StartThread(thread, "Test thread", ThreadRole::Worker, [&] { ran.store(true); }, reason));
    KalvoTest::AllowThreadStarts();
    EXPECT_FALSE(thread.joinable());
    EXPECT_NE(reason.find("thread start refused"), std::string::npos) << reason;
    EXPECT_FALSE(ran.load());

    reason.clear();
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id runner;
    ASSERT_TRUE(StartThread(thread, "Test thread", ThreadRole::Worker, [&] {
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
using KalvoSDK::PlatformSpecific::StartThread;
using KalvoSDK::PlatformSpecific::ThreadRole;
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
        KalvoTest::RefuseThreadStarts(c.refusal);
        bool started = true;
        try
        {
            started = StartThread(thread, "Test thread", ThreadRole::Worker, [&] { ran.store(true); }, reason);
        }
        catch (...)
        {
            ADD_FAILURE() << "StartThread let an exception out for case " << c.reason;
        }
        KalvoTest::AllowThreadStarts();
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
            const bool started = StartThread(thread, "Test thread", ThreadRole::Worker, [&] { ran.store(true); }, reason);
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
using KalvoSDK::PlatformSpecific::SetThreadStartRule;
using KalvoSDK::PlatformSpecific::StartThread;
using KalvoSDK::PlatformSpecific::ThreadRole;

// A countdown lets the given number of starts through and refuses every later
// one, until the refusal is lifted; every start is counted.
TEST(ThreadStart, ACountdownRefusesEveryStartAfterTheAllowedOnes)
{
    const uint64_t before = CountThreadStarts();
    KalvoTest::RefuseThreadStartsAfter(2);
    bool started[4] = {};
    for (bool& result : started)
    {
        std::thread thread;
        std::string reason;
        result = StartThread(thread, "Test thread", ThreadRole::Worker, [] {}, reason);
        if (thread.joinable())
        {
            thread.join();
        }
    }
    KalvoTest::AllowThreadStarts();
    EXPECT_TRUE(started[0]);
    EXPECT_TRUE(started[1]);
    EXPECT_FALSE(started[2]);
    EXPECT_FALSE(started[3]);
    EXPECT_EQ(CountThreadStarts() - before, 4u);

    std::thread thread;
    std::string reason;
    EXPECT_TRUE(StartThread(thread, "Test thread", ThreadRole::Worker, [] {}, reason)) << reason;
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
        ASSERT_TRUE(StartThread(thread, c.name, ThreadRole::Worker, [&] {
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
    ASSERT_TRUE(StartThread(thread, "Held", ThreadRole::Worker, [&] { KalvoTest::WaitUntil([&] { return release.load(); }); }, reason));
    const std::thread::id held = thread.get_id();
    std::atomic<bool> ran{false};
    EXPECT_FALSE(StartThread(thread, "Second", ThreadRole::Worker, [&] { ran.store(true); }, reason));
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
        KalvoTest::RefuseThreadStartsAfter(1, c.refusal);
        std::string reasons[2];
        bool started[2] = {};
        for (int i = 0; i < 2; ++i)
        {
            std::thread thread;
            started[i] = StartThread(thread, "Counted", ThreadRole::Worker, [] {}, reasons[i]);
            if (thread.joinable())
            {
                thread.join();
            }
        }
        KalvoTest::AllowThreadStarts();
        EXPECT_TRUE(started[0]) << reasons[0];
        EXPECT_FALSE(started[1]) << c.reason;
        EXPECT_NE(reasons[1].find(c.reason), std::string::npos) << reasons[1];
    }
}

// The one seam is asked at every start with the new thread's name, on the
// starting thread; only what it refuses fails, and an empty rule refuses
// nothing.
TEST(ThreadStart, TheRuleIsAskedWithEachStartsNameAndRefusesOnlyWhatItAnswers)
{
    const KalvoTest::ThreadStartsAllowedAtEnd allowed;
    std::vector<std::string> asked;
    const std::thread::id caller = std::this_thread::get_id();
    bool askedOnTheCaller = true;
    SetThreadStartRule([&](const char* name) {
        asked.emplace_back(name);
        askedOnTheCaller = askedOnTheCaller && std::this_thread::get_id() == caller;
        return std::string(name) == "Refused" ? ThreadStartRefusal::OutOfMemory : ThreadStartRefusal::None;
    });
    bool started[3] = {};
    std::string reasons[3];
    const char* names[3] = {"Allowed", "Refused", "Also allowed"};
    for (int i = 0; i < 3; ++i)
    {
        std::thread thread;
        started[i] = StartThread(thread, names[i], ThreadRole::Worker, [] {}, reasons[i]);
        if (thread.joinable())
        {
            thread.join();
        }
    }
    SetThreadStartRule(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"Allowed", "Refused", "Also allowed"}));
    EXPECT_TRUE(askedOnTheCaller);
    EXPECT_TRUE(started[0]) << reasons[0];
    EXPECT_FALSE(started[1]);
    EXPECT_NE(reasons[1].find("bad_alloc"), std::string::npos) << reasons[1];
    EXPECT_TRUE(started[2]) << reasons[2];

    std::thread thread;
    std::string reason;
    EXPECT_TRUE(StartThread(thread, "Refused", ThreadRole::Worker, [] {}, reason)) << reason;
    thread.join();
}
} // namespace
