// The dongle library's KalvoInit and KalvoStart on a system with no memory
// left: each allocation they make on the calling thread (the manager, the
// registry, the library's threads and their state) fails in turn, for real,
// through this executable's operator new (FailingAllocator.h). The library
// runs on the in-memory USB backend.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "tests/AllocationFailure/FailingAllocator.h"
#include "tests/Embedded/support/FakeUsbBackend.h"

namespace LibraryStartWithoutMemoryTests
{
namespace
{
using KalvoTest::FailingAllocator::FailNthAllocationOnThisThread;
using KalvoTest::FailingAllocator::HasFailed;

enum class Call
{
    Init,
    Start,
};

// Runs the call with its n-th allocation failing; false when something left
// the exported function as an exception.
bool CallWithFailure(Call call, int n, int& answer, bool& failed)
{
    bool escaped = false;
    FailNthAllocationOnThisThread(n);
    try
    {
        answer = call == Call::Init ? KalvoInit() : KalvoStart();
    }
    catch (...)
    {
        escaped = true;
    }
    failed = HasFailed();
    FailNthAllocationOnThisThread(0);
    return !escaped;
}

// Each allocation fails in turn until the call makes no more than that: an
// allocation that failed is KALVO_UNSPECIFIED_ERROR (never an exception), the
// call that follows works, and KalvoExit leaves no thread, handle or hot-plug
// registration of the library behind.
TEST(LibraryStartWithoutMemory, EachAllocationOfKalvoInitAndKalvoStartThatFailsIsAnError)
{
    constexpr int s_MostAllocations = 400;
    for (const Call call : {Call::Init, Call::Start})
    {
        const char* name = call == Call::Init ? "KalvoInit" : "KalvoStart";
        int failedCalls = 0;
        bool succeeded = false;
        for (int n = 1; n <= s_MostAllocations && !succeeded; ++n)
        {
            SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(n));
            KalvoExit();
            auto backend = std::make_shared<KalvoFake::FakeUsbBackend>();
            kalvoUseUsbBackend(backend);
            int answer = KALVO_OK;
            bool failed = false;
            ASSERT_TRUE(CallWithFailure(call, n, answer, failed)) << "the failure left the call as an exception";
            if (failed)
            {
                ++failedCalls;
                EXPECT_EQ(answer, KALVO_UNSPECIFIED_ERROR);
                // The library is usable as soon as memory is there again.
                EXPECT_EQ(call == Call::Init ? KalvoInit() : KalvoStart(), KALVO_OK);
            }
            else
            {
                EXPECT_EQ(answer, KALVO_OK);
                succeeded = true;
            }
            EXPECT_EQ(KalvoStart(), KALVO_OK);
            EXPECT_TRUE(kalvoUsbStarted());
            EXPECT_EQ(KalvoExit(), KALVO_OK);
            EXPECT_EQ(KalvoGetDeviceManager(), nullptr);
            EXPECT_EQ(backend->hotplugRegistrations(), 0u);
            EXPECT_EQ(backend->openHandles(), 0u);
            EXPECT_FALSE(backend->contextAlive());
        }
        std::printf("%s: %d allocations failed in turn\n", name, failedCalls);
        EXPECT_TRUE(succeeded) << name << " made more than " << s_MostAllocations << " allocations";
        EXPECT_GE(failedCalls, 1) << name;
    }
    kalvoResetLibrary();
}
} // namespace
} // namespace LibraryStartWithoutMemoryTests
