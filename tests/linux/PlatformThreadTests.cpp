#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "linux/PlatformThread.h"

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
    EXPECT_FALSE(StartThread(thread, [&] { ran.store(true); }, reason));
    SetThreadStartRefused(false);
    EXPECT_FALSE(thread.joinable());
    EXPECT_NE(reason.find("thread start refused"), std::string::npos) << reason;
    EXPECT_FALSE(ran.load());

    reason.clear();
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id runner;
    ASSERT_TRUE(StartThread(thread, [&] {
        runner = std::this_thread::get_id();
        ran.store(true);
    }, reason));
    thread.join();
    EXPECT_TRUE(ran.load());
    EXPECT_NE(runner, caller);
    EXPECT_TRUE(reason.empty());
}
} // namespace
