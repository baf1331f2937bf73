#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/CommandQueue.h"
#include "HubraLite/Service.h"
#include "linux/PlatformThread.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using HubraLite::CommandHandlers;
using HubraLite::CommandQueue;
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::Service;
using HubraLite::WaitForCalls;
using HubraLite::YieldInstruction;
using KalvoTest::TestCommand;
using KalvoTest::UnknownCommand;
using KalvoTest::WaitUntil;
using StepResult = YieldInstruction::StepResult;

namespace
{
// Records its ticks: the thread name, the deltas and whether OnStart ran first.
class RecordingService : public Service
{
public:
    using Service::Service;
    ~RecordingService() override { Stop(true); }

    int Ticks() const { return m_Ticks.load(); }
    std::vector<double> Deltas() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Deltas;
    }
    std::string TickThreadName() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ThreadName;
    }
    int StartsBeforeFirstTick() const { return m_StartsBeforeFirstTick.load(); }
    std::atomic<int> starts{0};

protected:
    void OnStart() override { ++starts; }
    void Update(double deltaSeconds) override
    {
        if (m_Ticks.load() == 0)
        {
            m_StartsBeforeFirstTick = starts.load();
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Deltas.push_back(deltaSeconds);
            m_ThreadName = KalvoSDK::PlatformSpecific::GetCurrentThreadName();
        }
        ++m_Ticks;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<double> m_Deltas;
    std::string m_ThreadName;
    std::atomic<int> m_Ticks{0};
    std::atomic<int> m_StartsBeforeFirstTick{-1};
};

// A service that runs TestCommands: each succeeds two ticks after it starts.
class CommandService : public Service
{
public:
    CommandService()
        : Service("CommandService")
        , m_Queue("CommandService")
    {
        AttachCommandQueue(m_Queue);
        m_Handlers.Add(TestCommand::s_UniqueID, &Handler::Create);
    }
    ~CommandService() override { Stop(true); }

    CommandQueue& Queue() { return m_Queue; }
    std::atomic<int> unsupported{0};
    std::atomic<bool> holdCommands{false};

protected:
    void Update(double) override
    {
        m_Handlers.Process(m_Queue, this, [this](ICommand&) { ++unsupported; });
    }

private:
    struct Handler : YieldInstruction
    {
        Handler(std::shared_ptr<ICommand> command, CommandService* owner)
            : m_Command(std::move(command))
            , m_Owner(owner)
        {
            _SetNextStep(nullptr, [this] { return Begin(); });
        }
        static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, CommandService* owner)
        {
            return command->IsTypeID(TestCommand::s_UniqueID) ? new Handler(command, owner) : nullptr;
        }
        StepResult Begin()
        {
            if (m_Owner->holdCommands.load())
            {
                return StepResult::Repeat;
            }
            _SetNextStep(new WaitForCalls(2), [this] { return End(); });
            return StepResult::Yield;
        }
        StepResult End()
        {
            m_Command->Finish(CommandResult::Succeeded);
            return StepResult::Done;
        }
        std::shared_ptr<ICommand> m_Command;
        CommandService* m_Owner;
    };

    CommandQueue m_Queue;
    CommandHandlers<CommandService> m_Handlers;
};
} // namespace

TEST(ServiceTest, SleepIsTheIntervalMinusTheLastUpdateButAtLeastOneMicrosecond)
{
    struct Case
    {
        uint32_t interval;
        int64_t lastUpdate;
        int64_t sleep;
    };
    const Case cases[] = {
        {1000, 0, 1'000'000},
        {1000, 250'000, 750'000},
        {500, 100'000, 400'000},
        {1000, 999'999, 1},
        {1000, 1'000'000, 1000},
        {1000, 5'000'000, 1000},
        {0, 0, 1000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Service::ComputeSleepNanoseconds(c.interval, c.lastUpdate), c.sleep)
            << c.interval << " us interval, last update " << c.lastUpdate << " ns";
    }
}

TEST(ServiceTest, ConstructionLeavesTheServiceStopped)
{
    RecordingService service("Gestures");
    EXPECT_FALSE(service.IsRunning());
    EXPECT_EQ(service.GetName(), "Gestures");
    EXPECT_EQ(service.GetUpdateInterval(), 1000u);
    EXPECT_EQ(service.Ticks(), 0);
}

class ServiceIntervalTest : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(ServiceIntervalTest, TicksOnAThreadNamedAfterTheServiceNoFasterThanItsInterval)
{
    const uint32_t interval = GetParam();
    RecordingService service("SkeletonService", interval);
    service.Start();
    EXPECT_TRUE(service.IsRunning());
    ASSERT_TRUE(WaitUntil([&] { return service.Ticks() >= 40; }));
    service.Stop(true);
    EXPECT_FALSE(service.IsRunning());

    EXPECT_EQ(service.TickThreadName(), "SkeletonService");
    EXPECT_EQ(service.starts.load(), 1);
    EXPECT_EQ(service.StartsBeforeFirstTick(), 1);

    // A tick starts one interval after the previous one started, or later.
    const std::vector<double> deltas = service.Deltas();
    ASSERT_GE(deltas.size(), 40u);
    const double shortest = *std::min_element(deltas.begin() + 1, deltas.end());
    EXPECT_GE(shortest, interval * 1e-6 * 0.95);
}

INSTANTIATE_TEST_SUITE_P(Intervals, ServiceIntervalTest, ::testing::Values(1000u, 500u));

TEST(ServiceTest, StopJoinsAndNoTickFollows)
{
    RecordingService service("Coordinator");
    service.Start();
    ASSERT_TRUE(WaitUntil([&] { return service.Ticks() >= 3; }));
    service.Stop(true);
    const int ticks = service.Ticks();
    // The thread is gone: starting and stopping again works and counts on.
    service.Start();
    ASSERT_TRUE(WaitUntil([&] { return service.Ticks() > ticks; }));
    service.Stop(true);
    EXPECT_EQ(service.starts.load(), 2);
}

TEST(ServiceTest, StopWithoutJoinIsJoinedByTheNextStart)
{
    KalvoTest::LogCapture log;
    RecordingService service("Devices", 500);
    service.Start();
    ASSERT_TRUE(WaitUntil([&] { return service.Ticks() >= 1; }));
    service.Stop(false);
    EXPECT_FALSE(service.IsRunning());
    service.Start();
    EXPECT_EQ(log.Count("Start - Stopped Service: Devices", 1), 1u);
    EXPECT_EQ(log.Count("Start - Started Service: Devices", 1), 2u);
    service.Stop(true);
    EXPECT_EQ(log.Count("Stop - Stopped Service: Devices", 1), 1u);
    EXPECT_EQ(log.Count("Run - Running Service: Devices"), 2u);
    EXPECT_EQ(log.Count("Run - Finished Running Service: Devices"), 2u);
}

namespace
{
// Its OnStarted waits until the test lets it go (up to the usual deadline)
// and notes whether it was let go, on which thread it ran and how many ticks
// came before it.
//
// Threads: OnStarted and Update run on the service thread; the test's thread
// reads the atomics, and the thread name once the service is stopped.
class HandingOnService : public Service
{
public:
    HandingOnService() : Service("Calibration") {}
    ~HandingOnService() override { Stop(true); }

    std::atomic<bool> handingOn{false};
    std::atomic<bool> letGo{false};
    std::atomic<bool> wasLetGo{false};
    std::atomic<int> ticksBefore{-1};
    std::atomic<int> ticks{0};
    std::string thread;

protected:
    void OnStarted() override
    {
        ticksBefore = ticks.load();
        thread = KalvoSDK::PlatformSpecific::GetCurrentThreadName();
        handingOn = true;
        wasLetGo = WaitUntil([this] { return letGo.load(); });
    }
    void Update(double) override { ++ticks; }
};
} // namespace

// What a start hands on (to the application's callbacks) runs on the service
// thread after the Start has returned and before the first tick: the Start
// waits for OnStart only.
TEST(ServiceTest, StartReturnsWithoutWaitingForWhatItsStartHandsOn)
{
    HandingOnService service;
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(WaitUntil([&] { return service.handingOn.load(); }));
    EXPECT_EQ(service.ticks.load(), 0);
    service.letGo = true;
    ASSERT_TRUE(WaitUntil([&] { return service.ticks.load() >= 1; }));
    service.Stop(true);
    EXPECT_TRUE(service.wasLetGo.load()) << "the Start waited for OnStarted";
    EXPECT_EQ(service.ticksBefore.load(), 0);
    EXPECT_EQ(service.thread, "Calibration");
}

namespace
{
// Its OnStart waits (bounded) for its partner's OnStart to have begun, and
// fails when it never does; or it throws at once.
class MeetingService : public Service
{
public:
    MeetingService(std::string name, bool throwsInStart = false)
        : Service(std::move(name))
        , m_ThrowsInStart(throwsInStart)
    {
    }
    ~MeetingService() override { Stop(true); }

    MeetingService* partner = nullptr;
    std::atomic<bool> inStart{false};
    std::atomic<int> ticks{0};

protected:
    void OnStart() override
    {
        inStart = true;
        if (m_ThrowsInStart)
        {
            throw std::runtime_error("no records");
        }
        if (!WaitUntil([this] { return partner->inStart.load(); }))
        {
            throw std::runtime_error("started alone");
        }
    }
    void Update(double) override { ++ticks; }

private:
    const bool m_ThrowsInStart;
};
} // namespace

// Two starts begun one after the other run their OnStarts side by side; each
// finish then takes its own outcome and writes its line, in the order of the
// finishes, as two Starts one after the other would.
TEST(ServiceTest, BegunStartsRunTheirStartsSideBySideAndFinishInOrder)
{
    KalvoTest::LogCapture log;
    MeetingService first("Gestures");
    MeetingService second("Telemetry");
    first.partner = &second;
    second.partner = &first;
    const Service::PendingStart firstBegun = first.BeginStart();
    const Service::PendingStart secondBegun = second.BeginStart();
    EXPECT_TRUE(firstBegun.MayStillStart());
    EXPECT_TRUE(first.FinishStart(firstBegun));
    EXPECT_TRUE(second.FinishStart(secondBegun));
    ASSERT_TRUE(WaitUntil([&] { return first.ticks.load() >= 1 && second.ticks.load() >= 1; }));
    EXPECT_EQ(log.Count("", 3), 0u);
    EXPECT_EQ(log.Count("Started Service: Gestures"), 1u);
    EXPECT_EQ(log.Count("Started Service: Telemetry"), 1u);
    EXPECT_LT(log.IndexOf("Started Service: Gestures"), log.IndexOf("Started Service: Telemetry"));

    // Begun on a running service, the start answers as Start: true, no line.
    EXPECT_TRUE(first.FinishStart(first.BeginStart()));
    EXPECT_EQ(log.Count("Started Service: Gestures"), 1u);
}

// A finish that finds its OnStart failed answers false with the one line of
// Start; a start begun beside it and never finished is ended by a stop, which
// joins its thread, and the service starts again.
TEST(ServiceTest, AFailedFinishLeavesTheOtherBegunStartToAStop)
{
    KalvoTest::LogCapture log;
    MeetingService failing("Gestures", true);
    MeetingService other("Telemetry");
    failing.partner = &other;
    other.partner = &failing;
    const Service::PendingStart failingBegun = failing.BeginStart();
    other.BeginStart();
    EXPECT_FALSE(failing.FinishStart(failingBegun));
    EXPECT_EQ(log.Count("Start - Service Gestures could not start: no records", 3), 1u);
    other.Stop(true);
    EXPECT_FALSE(other.IsRunning());
    EXPECT_TRUE(WaitUntil([] { return KalvoTest::NoThreadNamed("Telemetry"); }));
    EXPECT_TRUE(WaitUntil([] { return KalvoTest::NoThreadNamed("Gestures"); }));
    EXPECT_EQ(log.Count("Started Service"), 0u);

    // Nothing of the begun start is in the way of the next one.
    other.partner = &other;
    EXPECT_TRUE(other.Start());
    EXPECT_EQ(log.Count("Started Service: Telemetry"), 1u);
}

TEST(ServiceTest, DestructorStopsARunningService)
{
    auto service = std::make_unique<RecordingService>("Telemetry");
    service->Start();
    ASSERT_TRUE(WaitUntil([&] { return service->Ticks() >= 1; }));
    service.reset();
    SUCCEED();
}

TEST(ServiceTest, CommandRunsOnTheServiceThreadAndTheCallerSeesSuccess)
{
    CommandService service;
    service.Start();
    auto command = std::make_shared<TestCommand>();
    EXPECT_EQ(service.Queue().EnqueueAndWaitForCommand(command), CommandResult::Succeeded);

    auto unknown = std::make_shared<UnknownCommand>();
    EXPECT_EQ(service.Queue().EnqueueAndWaitForCommand(unknown), CommandResult::Failed);
    EXPECT_EQ(service.unsupported.load(), 1);
}

TEST(ServiceTest, CommandForAServiceThatNeverStartedFailsAtOnce)
{
    KalvoTest::LogCapture log;
    CommandService service;
    auto command = std::make_shared<TestCommand>();
    EXPECT_EQ(service.Queue().EnqueueAndWaitForCommand(command), CommandResult::Failed);
    EXPECT_EQ(log.Count("Command 'TestCommand' cannot run: CommandService is not running.", 3), 1u);
}

TEST(ServiceTest, StoppingTheServiceReleasesWaitingCallers)
{
    CommandService service;
    service.holdCommands = true;
    service.Start();

    auto running = std::make_shared<TestCommand>();
    auto queued = std::make_shared<TestCommand>(1, false);
    std::vector<CommandResult> results(2, CommandResult::Pending);
    std::thread first([&] { results[0] = service.Queue().EnqueueAndWaitForCommand(running); });
    ASSERT_TRUE(WaitUntil([&] { return !service.Queue().GetCurrentCommandBatch().empty(); }));
    std::thread second([&] { results[1] = service.Queue().EnqueueAndWaitForCommand(queued); });
    ASSERT_TRUE(WaitUntil([&] { return service.Queue().GetPendingCount() == 1; }));

    service.Stop(true);
    first.join();
    second.join();
    EXPECT_EQ(results[0], CommandResult::Aborted);
    EXPECT_EQ(results[1], CommandResult::Aborted);

    // After the stop new commands fail at once instead of waiting.
    EXPECT_EQ(service.Queue().EnqueueAndWaitForCommand(std::make_shared<TestCommand>()), CommandResult::Failed);

    // A restart opens the queue again.
    service.holdCommands = false;
    service.Start();
    EXPECT_EQ(service.Queue().EnqueueAndWaitForCommand(std::make_shared<TestCommand>()), CommandResult::Succeeded);
}

namespace
{
// Where a ThrowingService throws, once: its first OnStart, its first
// OnStarted, its first tick or its first OnStop.
enum class ThrowsIn
{
    Start,
    Started,
    Tick,
    Stop,
};

// Throws once where it is told to, a std::runtime_error or something that is
// no std::exception; counts its ticks. Its queue is attached to its thread.
//
// Threads: its parts run on the service thread; the tick count and the flag
// are atomics the test's thread reads; the rest is fixed at construction.
class ThrowingService : public Service
{
public:
    ThrowingService(ThrowsIn where, bool standard)
        : Service("Gestures")
        , m_Queue("Gestures")
        , m_Where(where)
        , m_Standard(standard)
    {
        AttachCommandQueue(m_Queue);
    }
    ~ThrowingService() override { Stop(true); }

    CommandQueue& Queue() { return m_Queue; }
    int Ticks() const { return m_Ticks.load(); }

protected:
    void OnStart() override { ThrowOnceIn(ThrowsIn::Start); }
    void OnStarted() override { ThrowOnceIn(ThrowsIn::Started); }
    void Update(double) override
    {
        ++m_Ticks;
        ThrowOnceIn(ThrowsIn::Tick);
    }
    void OnStop() override { ThrowOnceIn(ThrowsIn::Stop); }

private:
    void ThrowOnceIn(ThrowsIn where)
    {
        if (where != m_Where || m_Thrown.exchange(true))
        {
            return;
        }
        if (m_Standard)
        {
            throw std::runtime_error("the part's records are unreadable");
        }
        throw 7;
    }

    CommandQueue m_Queue;
    const ThrowsIn m_Where;
    const bool m_Standard;
    std::atomic<bool> m_Thrown{false};
    std::atomic<int> m_Ticks{0};
};

struct ThrowCase
{
    ThrowsIn where;
    bool standard;
    // The one error line it gives.
    const char* line;
};

const char* WhereName(ThrowsIn where)
{
    switch (where)
    {
    case ThrowsIn::Start: return "Start";
    case ThrowsIn::Started: return "Started";
    case ThrowsIn::Tick: return "Tick";
    default: return "Stop";
    }
}

class ServiceThrowTest : public ::testing::TestWithParam<ThrowCase>
{
};
} // namespace

// Whatever a service's start, tick or stop throws stays on its thread, with
// one line: a start that throws fails Start (its thread ends, its queue
// refuses work) and the next Start runs; what a start hands on after it
// (OnStarted) and a tick that throws are dropped and the ticks go on; a stop that throws still closes the queue and ends the
// thread, and Stop returns.
TEST_P(ServiceThrowTest, WhatAServiceThrowsIsSaidInOneLineAndTheServiceGoesOn)
{
    const ThrowCase& c = GetParam();
    KalvoTest::LogCapture log;
    ThrowingService service(c.where, c.standard);
    const bool started = service.Start();
    if (c.where == ThrowsIn::Start)
    {
        EXPECT_FALSE(started);
        EXPECT_FALSE(service.IsRunning());
        EXPECT_EQ(service.Ticks(), 0);
        EXPECT_EQ(service.Queue().EnqueueAndWaitForCommand(std::make_shared<TestCommand>()), CommandResult::Failed);
        EXPECT_TRUE(WaitUntil([] { return KalvoTest::NoThreadNamed("Gestures"); }));
        EXPECT_EQ(log.Count("Started Service: Gestures"), 0u);
        ASSERT_TRUE(service.Start());
    }
    ASSERT_TRUE(started || c.where == ThrowsIn::Start);
    ASSERT_TRUE(WaitUntil([&] { return service.Ticks() >= 3; }));
    service.Stop(true);
    EXPECT_FALSE(service.IsRunning());
    EXPECT_TRUE(WaitUntil([] { return KalvoTest::NoThreadNamed("Gestures"); }));
    EXPECT_EQ(service.Queue().EnqueueAndWaitForCommand(std::make_shared<TestCommand>()), CommandResult::Failed);
    EXPECT_EQ(log.Count(c.line, 3), 1u);
    // That line and the queue's refusals only.
    EXPECT_EQ(log.Count("", 3) - log.Count("cannot run: Gestures is not running", 3), 1u);

    // A stop that threw leaves nothing in the way of the next start.
    ASSERT_TRUE(service.Start());
    EXPECT_TRUE(WaitUntil([&] { return service.Ticks() >= 4; }));
}

INSTANTIATE_TEST_SUITE_P(
    ServiceThrows, ServiceThrowTest,
    ::testing::Values(ThrowCase{ThrowsIn::Start, true, "Start - Service Gestures could not start: the part's records are unreadable"},
                      ThrowCase{ThrowsIn::Start, false, "Start - Service Gestures could not start: unknown exception"},
                      ThrowCase{ThrowsIn::Started, true,
                                "Run - Service Gestures: what its start hands on failed (the part's records are "
                                "unreadable); the service goes on"},
                      ThrowCase{ThrowsIn::Started, false,
                                "Run - Service Gestures: what its start hands on failed (unknown exception); the service "
                                "goes on"},
                      ThrowCase{ThrowsIn::Tick, true,
                                "Run - Service Gestures: a tick failed (the part's records are unreadable); its work was "
                                "dropped"},
                      ThrowCase{ThrowsIn::Tick, false, "Run - Service Gestures: a tick failed (unknown exception); its work was dropped"},
                      ThrowCase{ThrowsIn::Stop, true,
                                "Stop - Service Gestures: its stop failed (the part's records are unreadable); its queues "
                                "close all the same"},
                      ThrowCase{ThrowsIn::Stop, false,
                                "Stop - Service Gestures: its stop failed (unknown exception); its queues close all the same"}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) {
        const char* where = WhereName(info.param.where);
        return std::string(where) + (info.param.standard ? "StandardException" : "OtherException");
    });
