/*
 * Drives a command queue by hand and checks what each call leaves in its two lists. A command
 * enters the pending list through Enqueue, moves into the current batch on
 * UpdateCurrentCommandBatch, may get a broroutine through StartBroroutine, and leaves through
 * HandledCurrentCommandBatchCommand or an abort. The tests call these steps themselves in that
 * order, so the state between two steps can be checked without a running service. The
 * CommandHandlers tests at the end leave the steps after Enqueue to Process, one call per tick.
 * Threads appear where a caller has to block or a change must come from outside.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/CommandQueue.h"
#include "linux/CallPlace.h"
#include "tests/HubraLite/TestCommands.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using HubraLite::CommandHandlers;
using HubraLite::CommandQueue;
using HubraLite::CommandResult;
using HubraLite::ICommand;
using HubraLite::WaitForCalls;
using HubraLite::YieldInstruction;
using KalvoTest::FamilyCommand;
using KalvoTest::FamilyMemberCommand;
using KalvoTest::TestCommand;
using KalvoTest::UnknownCommand;
using StepResult = YieldInstruction::StepResult;

namespace
{
// The defaults give a parallel command of priority 1, so commands made without arguments are
// ordered by arrival alone. Passing false for parallel makes an exclusive one.
std::shared_ptr<TestCommand> Make(int32_t priority = 1, bool parallel = true)
{
    return std::make_shared<TestCommand>(priority, parallel);
}

// A broroutine that repeats until told to stop; counts its steps.
struct Counter : YieldInstruction
{
    int steps = 0;
    bool keepRunning = true;
    Counter()
    {
        // The null first argument means there is nothing to wait for before the step. The lambda
        // captures this, so a Counter must stay where it was created.
        _SetNextStep(nullptr, [this] {
            // While keepRunning is true the broroutine does not end by itself, so its entry in the
            // queue goes away only through the queue's own cleanup.
            ++steps;
            return keepRunning ? StepResult::Repeat : StepResult::Done;
        });
    }
};
} // namespace

TEST(CommandQueueTest, PendingOrderIsByPriorityThenArrival)
{
    CommandQueue queue;
    // Higher numbers go first and equal ones keep their arrival order: indexes 1 and 4 hold
    // priority 2, indexes 0 and 2 hold 1, and index 3 holds 0, which gives the order 1, 4, 0, 2, 3
    // checked below.
    const std::vector<int32_t> priorities = {1, 2, 1, 0, 2};
    std::vector<std::shared_ptr<TestCommand>> commands;
    for (int32_t priority : priorities)
    {
        commands.push_back(Make(priority));
        ASSERT_TRUE(queue.Enqueue(commands.back()));
    }

    // All are parallel: one update moves them into the batch in pending order.
    const auto batch = queue.UpdateCurrentCommandBatch();
    ASSERT_EQ(batch.size(), 5u);
    EXPECT_EQ(batch[0], commands[1]);
    EXPECT_EQ(batch[1], commands[4]);
    EXPECT_EQ(batch[2], commands[0]);
    EXPECT_EQ(batch[3], commands[2]);
    EXPECT_EQ(batch[4], commands[3]);
}

TEST(CommandQueueTest, ExclusiveCommandRunsAloneAndHoldsBackTheRest)
{
    CommandQueue queue;
    // All three commands have priority 1, so the exclusive one is at the front of the pending list
    // just because it came first.
    auto exclusive = Make(1, false);
    auto parallelA = Make();
    auto parallelB = Make();
    queue.Enqueue(exclusive);
    queue.Enqueue(parallelA);
    queue.Enqueue(parallelB);

    auto batch = queue.UpdateCurrentCommandBatch();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0], exclusive);

    // Nothing joins while the exclusive command runs.
    batch = queue.UpdateCurrentCommandBatch();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(queue.GetPendingCount(), 2u);

    // Handling the command empties the batch but pulls nothing in. The two parallel commands enter
    // with the next update, together and in arrival order.
    EXPECT_TRUE(queue.HandledCurrentCommandBatchCommand(exclusive));
    batch = queue.UpdateCurrentCommandBatch();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0], parallelA);
    EXPECT_EQ(batch[1], parallelB);
}

TEST(CommandQueueTest, ParallelCommandsJoinARunningBatchButAnExclusiveOneWaitsForItToEmpty)
{
    CommandQueue queue;
    auto first = Make();
    queue.Enqueue(first);
    // The batch must already be running before the others arrive, otherwise all of them would be
    // sorted out by one update.
    ASSERT_EQ(queue.UpdateCurrentCommandBatch().size(), 1u);

    auto second = Make();
    // It sits between two parallel commands of the same priority, so the pending order is second,
    // exclusive, behind.
    auto exclusive = Make(1, false);
    auto behind = Make();
    queue.Enqueue(second);
    queue.Enqueue(exclusive);
    queue.Enqueue(behind);

    // The update takes second and stops at the exclusive command. The command behind it is
    // parallel and could join the batch, but it may not overtake, so two stay pending.
    auto batch = queue.UpdateCurrentCommandBatch();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1], second);
    EXPECT_EQ(queue.GetPendingCount(), 2u);

    // This leaves second in the batch, and one running command is enough to keep the exclusive one
    // out.
    queue.HandledCurrentCommandBatchCommand(first);
    batch = queue.UpdateCurrentCommandBatch();
    EXPECT_EQ(batch.size(), 1u) << "the exclusive command must wait until the batch is empty";

    // Now the batch is empty and the exclusive command enters alone, with behind still pending.
    queue.HandledCurrentCommandBatchCommand(second);
    batch = queue.UpdateCurrentCommandBatch();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0], exclusive);
}

TEST(CommandQueueTest, HandlingACommandOutsideTheBatchChangesNothing)
{
    CommandQueue queue;
    auto running = Make();
    queue.Enqueue(running);
    queue.UpdateCurrentCommandBatch();
    // The test never deletes the counter. After StartBroroutine it uses the pointer just to
    // compare it with what GetBroroutine returns.
    auto* counter = new Counter();
    EXPECT_TRUE(queue.StartBroroutine(running, counter));

    // The command made here was never enqueued. The call must report false and leave the running
    // command's batch place and broroutine alone.
    EXPECT_FALSE(queue.HandledCurrentCommandBatchCommand(Make()));
    EXPECT_EQ(queue.GetBroroutine(running.get()), counter);
    EXPECT_EQ(queue.GetCurrentCommandBatch().size(), 1u);

    // The first call removes the command together with its broroutine, so the second one below
    // finds nothing and returns false.
    EXPECT_TRUE(queue.HandledCurrentCommandBatchCommand(running));
    EXPECT_EQ(queue.GetBroroutine(running.get()), nullptr);
    EXPECT_FALSE(queue.HandledCurrentCommandBatchCommand(running));
}

TEST(CommandQueueTest, StartBroroutineRunsTheFirstStepAtOnce)
{
    CommandQueue queue;
    auto command = Make();
    queue.Enqueue(command);
    queue.UpdateCurrentCommandBatch();
    auto* counter = new Counter();
    EXPECT_TRUE(queue.StartBroroutine(command, counter));
    // No update or tick comes after StartBroroutine, so the one counted step must have run inside
    // that call.
    EXPECT_EQ(counter->steps, 1);
}

TEST(CommandQueueTest, FindsCommandsByOwnAndFamilyTypeIds)
{
    CommandQueue queue;
    auto member = std::make_shared<FamilyMemberCommand>();
    auto plain = Make();
    queue.Enqueue(plain);
    queue.UpdateCurrentCommandBatch();
    // Enqueued after the update, so member stays pending while plain is in the batch. That is why
    // the batch lookup by the family id must return null.
    queue.Enqueue(member);

    EXPECT_EQ(queue.FindCommandInCurrentBatch(TestCommand::s_UniqueID), plain);
    EXPECT_EQ(queue.FindCommandInCurrentBatch(FamilyCommand::s_UniqueID), nullptr);
    // The command's own class is FamilyMemberCommand, yet the id of its family finds it as well.
    EXPECT_EQ(queue.FindCommandTypeInQueue(FamilyCommand::s_UniqueID), member);
    EXPECT_TRUE(queue.HasCommandTypeInQueue(FamilyMemberCommand::s_UniqueID));
    EXPECT_FALSE(queue.HasCommandTypeInQueue(UnknownCommand::s_UniqueID));
}

TEST(CommandQueueTest, AbortAllFinishesPendingThenBatchCommands)
{
    CommandQueue queue;
    std::vector<ICommand*> order;
    // The three commands share this callback, so order holds the sequence in which they were
    // finished.
    auto record = [&](ICommand* command) { order.push_back(command); };
    auto inBatch = std::make_shared<TestCommand>(1, true, record);
    queue.Enqueue(inBatch);
    queue.UpdateCurrentCommandBatch();
    // No update follows, so both stay pending. The first is exclusive, which must make no
    // difference to the order of the abort.
    auto pendingA = std::make_shared<TestCommand>(1, false, record);
    auto pendingB = std::make_shared<TestCommand>(1, true, record);
    queue.Enqueue(pendingA);
    queue.Enqueue(pendingB);

    queue.AbortAllCommands();

    ASSERT_EQ(order.size(), 3u);
    // The batch command was enqueued first but is finished last: pending commands go first, in
    // their arrival order.
    EXPECT_EQ(order[0], pendingA.get());
    EXPECT_EQ(order[1], pendingB.get());
    EXPECT_EQ(order[2], inBatch.get());
    for (const auto& command : {inBatch, pendingA, pendingB})
    {
        EXPECT_EQ(command->GetResult(), CommandResult::Aborted);
    }
    EXPECT_TRUE(queue.GetCurrentCommandBatch().empty());
    EXPECT_EQ(queue.GetPendingCount(), 0u);
    // The queue stays usable.
    EXPECT_TRUE(queue.Enqueue(Make()));
}

TEST(CommandQueueTest, BroroutinesOfAbortedCommandsAreDroppedOnTheNextUpdate)
{
    CommandQueue queue;
    auto aborted = Make();
    queue.Enqueue(aborted);
    queue.UpdateCurrentCommandBatch();
    queue.StartBroroutine(aborted, new Counter());
    // Watches the command's lifetime without extending it, so expired() tells whether the queue
    // still holds a reference.
    std::weak_ptr<TestCommand> watch = aborted;

    queue.AbortAllCommands();
    aborted.reset();
    // The recorded broroutine keeps its command alive, so no later command can
    // take over the address while the entry exists.
    EXPECT_FALSE(watch.expired());

    auto next = Make();
    queue.Enqueue(next);
    // One update does two things here: it drops the entry left by the abort, which releases the
    // old command, and it takes the new command into the batch.
    const auto batch = queue.UpdateCurrentCommandBatch();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_TRUE(watch.expired());
    // Broroutines are looked up by the command's address, so an entry left over at a reused
    // address would show up here as the new command's own.
    EXPECT_EQ(queue.GetBroroutine(next.get()), nullptr);
}

// An update of a queue with nothing pending and an empty batch takes no lock,
// yet drops the broroutines an abort left behind, and HasCommands follows
// every change of the lists, also one made from another thread.
TEST(CommandQueueTest, IdleUpdatesStillDropAbortedBroroutinesAndHasCommandsFollowsTheLists)
{
    CommandQueue queue;
    EXPECT_FALSE(queue.HasCommands());
    EXPECT_TRUE(queue.UpdateCurrentCommandBatch().empty());

    auto aborted = Make();
    queue.Enqueue(aborted);
    EXPECT_TRUE(queue.HasCommands());
    ASSERT_EQ(queue.UpdateCurrentCommandBatch().size(), 1u);
    // The pending list is empty by now, so HasCommands must count the batch too.
    EXPECT_TRUE(queue.HasCommands());
    queue.StartBroroutine(aborted, new Counter());
    std::weak_ptr<TestCommand> watch = aborted;
    queue.AbortAllCommands();
    aborted.reset();
    // The abort emptied both lists. The broroutine entry it left behind does not count as a
    // command, although it still holds one.
    EXPECT_FALSE(queue.HasCommands());
    EXPECT_FALSE(watch.expired());
    // Nothing queued, but the orphaned broroutine still goes on this update.
    EXPECT_TRUE(queue.UpdateCurrentCommandBatch().empty());
    EXPECT_TRUE(watch.expired());

    auto handled = Make();
    std::thread enqueuer([&] { queue.Enqueue(handled); });
    // Joining first makes the enqueue complete before HasCommands is read, so the check does not
    // depend on timing.
    enqueuer.join();
    EXPECT_TRUE(queue.HasCommands());
    const auto batch = queue.UpdateCurrentCommandBatch();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch.front(), handled);
    EXPECT_TRUE(queue.HandledCurrentCommandBatchCommand(handled));
    EXPECT_FALSE(queue.HasCommands());
    EXPECT_TRUE(queue.UpdateCurrentCommandBatch().empty());
}

TEST(CommandQueueTest, ClosedQueueRefusesCommandsWithOneLogLine)
{
    // Created before the queue, so the lines written from its construction on are captured.
    KalvoTest::LogCapture log;
    CommandQueue queue("Devices");
    queue.Close();
    EXPECT_FALSE(queue.IsOpen());

    auto command = Make();
    // No timeout is given and nobody runs this queue, so a command that was accepted here would
    // leave the test waiting without end.
    EXPECT_EQ(queue.EnqueueAndWaitForCommand(command), CommandResult::Failed);
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(queue.GetPendingCount(), 0u);
    EXPECT_EQ(log.Count("Command 'TestCommand' cannot run: Devices is not running.", 3), 1u);
    // The count above finds the expected line once, and this shows that no other line came with
    // it.
    EXPECT_EQ(log.Lines().size(), 1u);

    queue.Open();
    EXPECT_TRUE(queue.Enqueue(Make()));
}

// Whoever runs a queue is woken once per accepted command, and only then; a
// queue without a runner wakes nobody.
TEST(CommandQueueTest, EachAcceptedCommandWakesTheQueuesRunner)
{
    struct Runner : HubraLite::ICommandQueueRunner
    {
        int wakes = 0;
        void OnCommandEnqueued() override { ++wakes; }
        KalvoSDK::PlatformSpecific::ServiceThread GetThreadKind() const override
        {
            return KalvoSDK::PlatformSpecific::ServiceThread::None;
        }
    } runner;

    CommandQueue queue;
    EXPECT_TRUE(queue.Enqueue(Make()));
    // The command enqueued before this is still pending, but setting the target does not wake the
    // runner for it: three commands are accepted up to the check and two wakes are counted.
    queue.SetWakeTarget(&runner);
    EXPECT_TRUE(queue.Enqueue(Make()));
    EXPECT_TRUE(queue.Enqueue(Make(5)));
    // Read right after Enqueue returns, so the wake must have happened within the call.
    EXPECT_EQ(runner.wakes, 2);

    // A null command and a command for a closed queue are both refused, and a refusal must not
    // wake the runner.
    EXPECT_FALSE(queue.Enqueue(nullptr));
    queue.Close();
    EXPECT_FALSE(queue.Enqueue(Make()));
    EXPECT_EQ(runner.wakes, 2);

    queue.Open();
    queue.SetWakeTarget(nullptr);
    EXPECT_TRUE(queue.Enqueue(Make()));
    EXPECT_EQ(runner.wakes, 2);
}

// A wait refused where it could not end (here: where nothing may wait) fails
// its command at once, and its line goes through the limiter of the rule's
// refusal lines: a caller that asks again on every frame gets at most one line
// a second, the next one telling how many were held back.
TEST(CommandQueueTest, ARefusedWaitWritesItsLineThroughTheLimiterOfRefusalLines)
{
    struct Runner : HubraLite::ICommandQueueRunner
    {
        void OnCommandEnqueued() override {}
        KalvoSDK::PlatformSpecific::ServiceThread GetThreadKind() const override
        {
            return KalvoSDK::PlatformSpecific::ServiceThread::Devices;
        }
    } runner;
    CommandQueue queue("Devices");
    // The target is not cleared in this test. The runner is declared before the queue and so
    // outlives it.
    queue.SetWakeTarget(&runner);
    const std::string line = "EnqueueAndWaitForCommand - Command 'TestCommand' cannot wait for Devices: it was asked "
                             "inside a callback or lock where nothing may wait.";

    KalvoTest::LogCapture log;
    // The mark holds until the end of the test, so each wait asked for in the loop below is
    // refused.
    const KalvoSDK::PlatformSpecific::NoWaitMark noWait;
    size_t refused = 0;
    // The condition does the work itself: each poll makes a new command, since a refused one
    // already has its result, and asks for one more wait.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        auto command = Make();
        EXPECT_EQ(queue.EnqueueAndWaitForCommand(command), CommandResult::Failed);
        ++refused;
        // Stops at the first line that carries a suppressed count. That takes one refusal held
        // back and a later one let through.
        return log.Contains(line + " (", 3) && log.Contains(" similar lines suppressed)", 3);
    }));
    EXPECT_EQ(queue.GetPendingCount(), 0u);
    EXPECT_GE(log.Count(line, 3), 1u);
    // Fewer lines than refusals shows that some were held back, and the equality below shows that
    // the log has no lines of another kind.
    EXPECT_LT(log.Count(line, 3), refused);
    EXPECT_EQ(log.Count(line, 3), log.Lines().size());
}

TEST(CommandQueueTest, ClosingReleasesAWaitingCaller)
{
    CommandQueue queue;
    auto command = Make();
    CommandResult result = CommandResult::Pending;
    std::thread caller([&] { result = queue.EnqueueAndWaitForCommand(command); });
    // The command must be in the pending list before the queue closes. Had Close come first, the
    // queue would have refused the command with Failed instead of aborting it.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return queue.GetPendingCount() == 1; }));
    queue.Close();
    // The caller's thread writes result, so it may be read only after the join.
    caller.join();
    EXPECT_EQ(result, CommandResult::Aborted);
}

TEST(CommandQueueTest, DestroyingTheQueueAbortsItsCommands)
{
    auto pending = Make();
    auto running = Make();
    {
        // The inner block ends the queue's life while one command is in the batch with a
        // broroutine and the other is still pending.
        CommandQueue queue;
        queue.Enqueue(running);
        queue.UpdateCurrentCommandBatch();
        queue.StartBroroutine(running, new Counter());
        queue.Enqueue(pending);
    }
    EXPECT_EQ(pending->GetResult(), CommandResult::Aborted);
    EXPECT_EQ(running->GetResult(), CommandResult::Aborted);
    // Only the test's own reference is left, so neither the batch nor the broroutine entry still
    // holds the command.
    EXPECT_EQ(running.use_count(), 1);
}

TEST(CommandQueueTest, EnqueueAndWaitWithTimeoutReturnsPendingWhenNobodyRunsIt)
{
    CommandQueue queue;
    auto command = Make();
    // Running out of time ends the wait, not the command: it keeps its place in the queue and
    // could still be run later.
    EXPECT_EQ(queue.EnqueueAndWaitForCommand(command, 0.01), CommandResult::Pending);
    EXPECT_EQ(queue.GetPendingCount(), 1u);
}

// ---- the owner's command tick --------------------------------------------

namespace
{
// Handed by pointer to the factories and on to their broroutines, so it must outlive the ticks.
// SucceedLater reads ticksToRun and Tick raises unsupported.
struct Owner
{
    int unsupported = 0;
    int ticksToRun = 2;
};

// Succeeds after the owner's configured number of extra ticks.
struct SucceedLater : YieldInstruction
{
    SucceedLater(std::shared_ptr<ICommand> command, Owner* owner)
        : m_Command(std::move(command))
    {
        _SetNextStep(nullptr, [this, owner] {
            // The second step is put behind a WaitForCalls. ticksToRun is read when the first step
            // runs, not when the broroutine is built.
            _SetNextStep(new WaitForCalls(owner->ticksToRun), [this] {
                m_Command->Finish(CommandResult::Succeeded);
                return StepResult::Done;
            });
            // Yield keeps the broroutine alive for the second step. Done would end it here, with
            // the command still lacking a result.
            return StepResult::Yield;
        });
    }
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, Owner* owner)
    {
        if (!command->IsTypeID(TestCommand::s_UniqueID))
        {
            return nullptr;
        }
        return new SucceedLater(command, owner);
    }
    // Shared ownership keeps the command alive for as long as the broroutine may still finish it.
    std::shared_ptr<ICommand> m_Command;
};

// Ends without ever finishing its command.
struct ForgetfulHandler : YieldInstruction
{
    ForgetfulHandler()
    {
        _SetNextStep(nullptr, [] { return StepResult::Done; });
    }
};

void Tick(CommandHandlers<Owner>& handlers, CommandQueue& queue, Owner& owner)
{
    // One call is one tick. The callback is run for a command that has no factory, which is how
    // the owner gets to count it.
    handlers.Process(queue, &owner, [&](ICommand&) { ++owner.unsupported; });
}
} // namespace

TEST(CommandHandlersTest, RunsTheBroroutineTickByTickUntilItFinishes)
{
    CommandQueue queue;
    CommandHandlers<Owner> handlers;
    handlers.Add(TestCommand::s_UniqueID, &SucceedLater::Create);
    Owner owner;
    auto command = Make();
    queue.Enqueue(command);

    // Tick 1 starts it and waits; WaitForCalls(2) lets it continue 3 ticks later.
    for (int tick = 1; tick <= 3; ++tick)
    {
        Tick(handlers, queue, owner);
        EXPECT_EQ(command->GetResult(), CommandResult::Pending) << "tick " << tick;
    }
    // This is tick 4: tick 1 ran the first step, the wait held ticks 2 and 3, and now the second
    // step finishes the command. Its batch place and broroutine are gone within the same tick.
    Tick(handlers, queue, owner);
    EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
    EXPECT_TRUE(queue.GetCurrentCommandBatch().empty());
    EXPECT_EQ(queue.GetBroroutine(command.get()), nullptr);
}

TEST(CommandHandlersTest, CommandWithoutFactoryFailsAndIsReported)
{
    CommandQueue queue;
    CommandHandlers<Owner> handlers;
    handlers.Add(TestCommand::s_UniqueID, &SucceedLater::Create);
    Owner owner;
    auto command = std::make_shared<UnknownCommand>();
    queue.Enqueue(command);
    // The registered factory belongs to another type id. A single tick fails the command, reports
    // it and takes it out of the batch, so it cannot hold up commands behind it.
    Tick(handlers, queue, owner);
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(owner.unsupported, 1);
    EXPECT_TRUE(queue.GetCurrentCommandBatch().empty());
}

TEST(CommandHandlersTest, BroroutineEndingWithoutAResultFailsItsCommand)
{
    KalvoTest::LogCapture log;
    CommandQueue queue;
    CommandHandlers<Owner> handlers;
    // The return type is written out because the lambda would otherwise return ForgetfulHandler*
    // and not the base pointer that SucceedLater::Create returns.
    handlers.Add(TestCommand::s_UniqueID, [](const std::shared_ptr<ICommand>&, Owner*) -> YieldInstruction* {
        return new ForgetfulHandler();
    });
    Owner owner;
    auto command = Make();
    queue.Enqueue(command);
    Tick(handlers, queue, owner);
    // The handler returned Done without calling Finish, so the result must come from the tick
    // itself. Otherwise the command would stay Pending and a waiting caller would stay blocked.
    EXPECT_EQ(command->GetResult(), CommandResult::Failed);
    EXPECT_EQ(log.Count("Command 'TestCommand' ended without a result", 3), 1u);
    EXPECT_TRUE(queue.GetCurrentCommandBatch().empty());
}

TEST(CommandHandlersTest, ParallelCommandsAdvanceTogether)
{
    CommandQueue queue;
    CommandHandlers<Owner> handlers;
    handlers.Add(TestCommand::s_UniqueID, &SucceedLater::Create);
    Owner owner;
    // With 0 the wait is over on the next tick: tick 1 starts both commands and tick 2 finishes
    // both. Run one after the other, two ticks would be enough for the first alone.
    owner.ticksToRun = 0;
    auto first = Make();
    auto second = Make();
    queue.Enqueue(first);
    queue.Enqueue(second);
    Tick(handlers, queue, owner);
    Tick(handlers, queue, owner);
    EXPECT_EQ(first->GetResult(), CommandResult::Succeeded);
    EXPECT_EQ(second->GetResult(), CommandResult::Succeeded);
}
