// The service loop between ticks: asleep until work is handed in (Wake, an
// enqueued command) or the next timed duty is due, with the interval as the
// shortest time between two timed ticks.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/CommandQueue.h"
#include "HubraLite/Service.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/EndsTheWait.h"
#include "tests/support/TestSupport.h"

using HubraLite::CommandHandlers;
using HubraLite::CommandQueue;
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Service;
using HubraLite::WaitForCalls;
using HubraLite::YieldInstruction;
using KalvoTest::TestCommand;
using KalvoTest::WaitUntil;
using StepResult = YieldInstruction::StepResult;

namespace
{
// Ticks only when woken, or every `duty` seconds when one is set; runs
// TestCommands (each finishes after two ticks) and keeps ticking while one runs.
class SleepyService : public Service
{
public:
    explicit SleepyService(double dutySeconds = s_NoTimedDuty, uint32_t intervalMicroseconds = 1000)
        : Service("SleepyService", intervalMicroseconds)
        , m_Duty(dutySeconds)
        , m_Queue("SleepyService")
    {
        AttachCommandQueue(m_Queue);
        m_Handlers.Add(TestCommand::s_UniqueID, &Handler::Create);
    }
    ~SleepyService() override { Stop(true); }

    CommandQueue& Queue() { return m_Queue; }
    int Ticks() const { return m_Ticks.load(); }
    std::vector<double> Deltas() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Deltas;
    }

protected:
    void Update(double deltaSeconds) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Deltas.push_back(deltaSeconds);
        }
        m_Handlers.Process(m_Queue, this, [](ICommand&) {});
        ++m_Ticks;
    }
    double GetSecondsUntilNextDuty() const override { return m_Queue.HasCommands() ? 0.0 : m_Duty; }

private:
    struct Handler : YieldInstruction
    {
        explicit Handler(std::shared_ptr<ICommand> command) : m_Command(std::move(command))
        {
            _SetNextStep(new WaitForCalls(2), [this] {
                m_Command->Finish(CommandResult::Succeeded);
                return StepResult::Done;
            });
        }
        static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, SleepyService*)
        {
            return new Handler(command);
        }
        std::shared_ptr<ICommand> m_Command;
    };

    const double m_Duty;
    mutable std::mutex m_Mutex;
    std::vector<double> m_Deltas;
    std::atomic<int> m_Ticks{0};
    CommandQueue m_Queue;
    CommandHandlers<SleepyService> m_Handlers;
};
} // namespace

TEST(ServiceWakeTest, AServiceWithoutTimedDutyTicksOnlyWhenWoken)
{
    SleepyService service;
    service.Start();
    // A service that ticked every interval would pass 50 ticks long before
    // the deadline; this one stays at the tick of its first sleep.
    EXPECT_FALSE(WaitUntil([&] { return service.Ticks() > 1; }, std::chrono::milliseconds(300)));
    const int before = service.Ticks();

    for (int wake = 1; wake <= 3; ++wake)
    {
        service.Wake();
        ASSERT_TRUE(WaitUntil([&] { return service.Ticks() >= before + wake; }));
    }
    // Each tick still gets the real time since the previous one.
    const std::vector<double> deltas = service.Deltas();
    ASSERT_GE(deltas.size(), 2u);
    EXPECT_GT(deltas[deltas.size() - 3], 0.0);
}

TEST(ServiceWakeTest, AnEnqueuedCommandWakesTheServiceAndRunsToTheEnd)
{
    SleepyService service;
    service.Start();
    // Several commands in a row, each needing more than one tick: the queue
    // wakes the service, which keeps ticking while a command runs.
    for (int i = 0; i < 5; ++i)
    {
        auto command = std::make_shared<TestCommand>();
        EXPECT_EQ(CommandResult::Succeeded, service.Queue().EnqueueAndWaitForCommand(command, 5.0));
    }
}

TEST(ServiceWakeTest, ATimedDutyTicksAtItsDueTimeAndNotBefore)
{
    constexpr double duty = 0.05;
    SleepyService service(duty);
    service.Start();
    ASSERT_TRUE(WaitUntil([&] { return service.Ticks() >= 5; }));
    service.Stop(true);
    const std::vector<double> deltas = service.Deltas();
    // The first tick follows the start after one interval; every later one
    // waits for the duty (a late tick on a loaded machine is allowed).
    for (size_t i = 1; i < deltas.size(); ++i)
    {
        EXPECT_GE(deltas[i], duty * 0.9) << "tick " << i;
    }
}

TEST(ServiceWakeTest, TheIntervalSpacesTicksDueEveryInterval)
{
    // Due "every interval" (0): the interval alone spaces the timed ticks.
    SleepyService service(0.0, 20000);
    service.Start();
    ASSERT_TRUE(WaitUntil([&] { return service.Ticks() >= 4; }));
    service.Stop(true);
    const std::vector<double> deltas = service.Deltas();
    for (size_t i = 1; i < deltas.size(); ++i)
    {
        EXPECT_GE(deltas[i], 0.019) << "tick " << i;
    }
}

TEST(ServiceWakeTest, ConcurrentWakesAreNeverLost)
{
    SleepyService service;
    service.Start();
    // Every producer waits for a tick after its own wake: a wake lost between
    // the thread's last check and its sleep would leave one waiting for ever.
    std::vector<std::thread> producers;
    std::atomic<int> done{0};
    for (int p = 0; p < 4; ++p)
    {
        producers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
            {
                const int seen = service.Ticks();
                service.Wake();
                if (!WaitUntil([&] { return service.Ticks() > seen; }))
                {
                    return;
                }
            }
            ++done;
        });
    }
    for (std::thread& producer : producers)
    {
        producer.join();
    }
    EXPECT_EQ(4, done.load());
}

TEST(ServiceWakeTest, StopEndsAnEndlessSleepAtOnce)
{
    SleepyService service;
    service.Start();
    ASSERT_TRUE(WaitUntil([&] { return service.IsRunning(); }));
    // The sleep has no end of its own: only the stop can end it.
    KalvoTest::ReturnsOrEnd("Stop", [&] { service.Stop(true); });
    EXPECT_FALSE(service.IsRunning());
}
