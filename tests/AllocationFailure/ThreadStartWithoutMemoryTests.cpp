// A thread start that meets a system with no memory left: the allocations the
// start makes (the new thread's state) fail for real, through this
// executable's operator new (FailingAllocator.h), one after the other.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "linux/PlatformThread.h"
#include "tests/AllocationFailure/FailingAllocator.h"

namespace ThreadStartWithoutMemoryTests
{
namespace
{
using KalvoSDK::PlatformSpecific::StartThread;
using KalvoTest::FailingAllocator::FailNthAllocationOnThisThread;
using KalvoTest::FailingAllocator::HasFailed;

// Every allocation of a start fails in turn (the first, then the second, ...)
// until a start makes no more allocations than that: each failed one is a
// result with the reason, no exception reaches the caller, no thread is left
// and the body never runs. The start that follows runs the body.
TEST(ThreadStartWithoutMemory, EachAllocationOfAStartThatFailsIsAResult)
{
    constexpr int s_MostAllocations = 64;
    int failedStarts = 0;
    bool started = false;
    for (int n = 1; n <= s_MostAllocations && !started; ++n)
    {
        std::thread thread;
        std::string reason;
        std::atomic<bool> ran{false};
        bool escaped = false;
        FailNthAllocationOnThisThread(n);
        try
        {
            started = StartThread(thread, [&ran] { ran.store(true); }, reason);
        }
        catch (...)
        {
            escaped = true;
        }
        const bool failed = HasFailed();
        FailNthAllocationOnThisThread(0);
        ASSERT_FALSE(escaped) << "allocation " << n << ": the failure left StartThread as an exception";
        if (started)
        {
            EXPECT_FALSE(failed) << "allocation " << n << " failed, yet the start reports success";
            ASSERT_TRUE(thread.joinable());
            thread.join();
            EXPECT_TRUE(ran.load());
            break;
        }
        ++failedStarts;
        EXPECT_TRUE(failed) << "allocation " << n << ": the start failed without the allocation failing";
        EXPECT_FALSE(thread.joinable()) << n;
        EXPECT_FALSE(ran.load()) << n;
        EXPECT_NE(reason.find("bad_alloc"), std::string::npos) << n << ": " << reason;
    }
    EXPECT_TRUE(started) << "no start succeeded within " << s_MostAllocations << " allocations";
    // A start allocates the thread's state at least: the failure was met.
    EXPECT_GE(failedStarts, 1);
}
} // namespace
} // namespace ThreadStartWithoutMemoryTests
