// A thread start that meets a system with no memory left: the allocations the
// start makes (the new thread's state) fail for real, through this
// executable's operator new (FailingAllocator.h), one after the other.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "linux/PlatformThread.h"
#include "tests/AllocationFailure/FailingAllocator.h"

namespace ThreadStartWithoutMemoryTests
{
namespace
{
using KalvoSDK::PlatformSpecific::StartThread;
using KalvoTest::FailingAllocator::FailNthAllocationOnThisThread;
using KalvoTest::FailingAllocator::HasFailed;

// Starts a thread running `body` while the n-th allocation of this thread
// fails, for n = 1, 2, ... until a start makes no more allocations than that:
// each failed one is a result with the reason, no exception reaches the
// caller, no thread is left and the body never runs. The start that follows
// runs the body. Answers how many starts failed.
template <typename MakeBody>
int FailEachAllocationOfAStart(MakeBody makeBody)
{
    constexpr int s_MostAllocations = 64;
    {
        // What the first start of the process makes once is made before the
        // count: the count is that of a start alone, whatever ran before.
        std::thread thread;
        std::string reason;
        if (StartThread(thread, "Test thread", KalvoSDK::PlatformSpecific::ThreadRole::Worker, [] {}, reason))
        {
            thread.join();
        }
    }
    int failedStarts = 0;
    bool started = false;
    for (int n = 1; n <= s_MostAllocations && !started; ++n)
    {
        std::thread thread;
        std::string reason;
        std::atomic<bool> ran{false};
        bool escaped = false;
        auto body = makeBody(ran);
        FailNthAllocationOnThisThread(n);
        try
        {
            started = StartThread(thread, "Test thread", KalvoSDK::PlatformSpecific::ThreadRole::Worker, std::move(body), reason);
        }
        catch (...)
        {
            escaped = true;
        }
        const bool failed = HasFailed();
        FailNthAllocationOnThisThread(0);
        EXPECT_FALSE(escaped) << "allocation " << n << ": the failure left StartThread as an exception";
        if (escaped)
        {
            return failedStarts;
        }
        if (started)
        {
            EXPECT_FALSE(failed) << "allocation " << n << " failed, yet the start reports success";
            EXPECT_TRUE(thread.joinable());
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
    return failedStarts;
}

// A small body: the start allocates the thread's state at least, and the
// failure was met.
TEST(ThreadStartWithoutMemory, EachAllocationOfAStartThatFailsIsAResult)
{
    const int failed = FailEachAllocationOfAStart([](std::atomic<bool>& ran) { return [&ran] { ran.store(true); }; });
    EXPECT_GE(failed, 1);
}

// A body too large to be held in place: holding it allocates as well, inside
// the start, and that failure is a result like the others.
TEST(ThreadStartWithoutMemory, HoldingALargeBodyThatFindsNoMemoryIsAResult)
{
    const int small = FailEachAllocationOfAStart([](std::atomic<bool>& ran) { return [&ran] { ran.store(true); }; });
    const int large = FailEachAllocationOfAStart([](std::atomic<bool>& ran) {
        std::array<char, 256> payload{};
        payload[0] = 1;
        return [&ran, payload] { ran.store(payload[0] == 1); };
    });
    EXPECT_GT(large, small);
}
} // namespace
} // namespace ThreadStartWithoutMemoryTests
