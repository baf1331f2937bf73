// A service tick that meets a system with no memory left: allocations of
// the tick fail for real (std::bad_alloc from this executable's operator new,
// FailingAllocator.h). The tick's work is dropped with one line (once memory
// is there for it) and the service goes on ticking; the process does not end.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Service.h"
#include "tests/AllocationFailure/FailingAllocator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace ServiceTickWithoutMemoryTests
{
namespace
{
using KalvoTest::FailingAllocator::FailAllocationsOfThreadsNamed;
using KalvoTest::FailingAllocator::FailNthAllocationOnThisThread;
using KalvoTest::FailingAllocator::StopFailingNamedThreads;

constexpr int s_Error = 3;

// A service whose first `failing` ticks each meet an allocation that fails;
// counts its ticks, and the work its ticks finished.
class TickingService : public HubraLite::Service
{
public:
    TickingService(const char* name, int failing) : Service(name, 1000), m_Failing(failing) {}
    ~TickingService() override { StopBeforeDestruction(); }

    int Ticks() const { return m_Ticks.load(); }
    int Finished() const { return m_Finished.load(); }

protected:
    void Update(double) override
    {
        const int tick = ++m_Ticks;
        if (tick <= m_Failing)
        {
            FailNthAllocationOnThisThread(1);
        }
        std::vector<int> work(64, tick);
        FailNthAllocationOnThisThread(0);
        m_Finished += work.empty() ? 0 : 1;
    }

private:
    const int m_Failing;
    std::atomic<int> m_Ticks{0};
    std::atomic<int> m_Finished{0};
};

// Each of the engine's services that tick ("Callbacks", "Coordinator",
// "Devices", "Gestures") runs through the same loop: a tick whose allocation
// fails loses its work, one error line names the service, and the next ticks
// run and finish their work.
TEST(ServiceTickWithoutMemory, ATickThatRunsOutOfMemoryIsDroppedWithOneLineAndTheServiceGoesOn)
{
    for (const char* name : {"Callbacks", "Coordinator", "Devices", "Gestures"})
    {
        SCOPED_TRACE(name);
        KalvoTest::LogCapture log;
        TickingService service(name, 1);
        ASSERT_TRUE(service.Start());
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return service.Finished() >= 3; }));
        EXPECT_TRUE(service.IsRunning());
        service.Stop();
        EXPECT_EQ(service.Ticks(), service.Finished() + 1);
        EXPECT_EQ(log.Count("a tick ran out of memory", s_Error), 1u);
        EXPECT_EQ(log.Count(std::string("Service ") + name + ": a tick ran out of memory; its work was dropped",
                            s_Error),
                  1u);
    }
}

// A service whose first ticks each find no memory at all, not even for the
// line that would say so; from the next tick on memory is back. Counts the
// work its ticks finished.
//
// Threads: its ticks run on the service thread; the counters are atomics the
// test's thread reads.
class StarvedService : public HubraLite::Service
{
public:
    static constexpr const char* s_Name = "Starved";
    static constexpr int s_StarvedTicks = 5;

    StarvedService() : Service(s_Name, 1000) {}
    ~StarvedService() override
    {
        StopBeforeDestruction();
        StopFailingNamedThreads();
    }

    int Finished() const { return m_Finished.load(); }

protected:
    void Update(double) override
    {
        const int tick = ++m_Ticks;
        if (tick <= s_StarvedTicks)
        {
            FailAllocationsOfThreadsNamed(s_Name);
        }
        else
        {
            StopFailingNamedThreads();
        }
        std::vector<int> work(64, tick);
        m_Finished += work.empty() ? 0 : 1;
    }

private:
    std::atomic<int> m_Ticks{0};
    std::atomic<int> m_Finished{0};
};

// Five ticks in a row lose their work while their lines find no memory
// either: none of them is counted as said. Once memory is back one line
// says it, counting the four held back.
TEST(ServiceTickWithoutMemory, TicksWhoseLinesFoundNoMemoryAreSaidOnceMemoryIsBack)
{
    KalvoTest::LogCapture log;
    StarvedService service;
    ASSERT_TRUE(service.Start());
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return service.Finished() >= 3; }));
    service.Stop();
    EXPECT_EQ(log.Count("a tick ran out of memory", s_Error), 1u);
    EXPECT_EQ(log.Count("Service Starved: a tick ran out of memory; its work was dropped (4 similar lines suppressed)",
                        s_Error),
              1u);
}
} // namespace
} // namespace ServiceTickWithoutMemoryTests
