/*
 * Checks the contract of ICommand through small test commands: type ids that also match base
 * classes, the defaults, and the single change from Pending to a final result. Finish and Abort
 * compete for that change, the first one wins and runs the callback, and the waiting methods
 * return once it has happened or their time-out has passed.
 */
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "HubraLite/ICommand.h"
#include "tests/HubraLite/TestCommands.h"

using HubraLite::CommandResult;
using HubraLite::ICommand;
using KalvoTest::FamilyCommand;
using KalvoTest::FamilyMemberCommand;
using KalvoTest::TestCommand;
using KalvoTest::UnknownCommand;

TEST(ICommandTest, TypeIdsAreNonZeroDistinctAndMatchTheirBaseClasses)
{
    const uint32_t test = TestCommand::s_UniqueID;
    const uint32_t family = FamilyCommand::s_UniqueID;
    const uint32_t member = FamilyMemberCommand::s_UniqueID;
    const uint32_t unknown = UnknownCommand::s_UniqueID;
    EXPECT_NE(test, 0u);
    EXPECT_NE(family, 0u);
    EXPECT_NE(member, 0u);
    EXPECT_NE(test, family);
    EXPECT_NE(family, member);
    EXPECT_NE(member, unknown);
    EXPECT_EQ(TestCommand::StaticTypeID(), test);

    FamilyMemberCommand command;
    EXPECT_EQ(command.GetTypeID(), member);
    EXPECT_TRUE(command.IsTypeID(member));
    // Matching follows the class hierarchy upwards only: a member answers to its family's id, but
    // the plain family command below does not answer to the member's.
    EXPECT_TRUE(command.IsTypeID(family));
    EXPECT_FALSE(command.IsTypeID(test));
    EXPECT_FALSE(command.IsTypeID(0));

    FamilyCommand base;
    EXPECT_FALSE(base.IsTypeID(member));
}

TEST(ICommandTest, GeneratedTypeIdsCountUp)
{
    const uint32_t first = ICommand::GenerateNewTypeID();
    const uint32_t second = ICommand::GenerateNewTypeID();
    EXPECT_GT(first, UnknownCommand::s_UniqueID);
    // Holds only while nothing else draws an id between the two calls.
    EXPECT_EQ(second, first + 1);
}

TEST(ICommandTest, DefaultsArePriorityOneParallelPending)
{
    TestCommand command;
    EXPECT_EQ(command.GetPriority(), 1);
    EXPECT_TRUE(command.AllowedAsParallelCommand());
    EXPECT_EQ(command.GetResult(), CommandResult::Pending);
    EXPECT_FALSE(command.IsFinished());
}

TEST(ICommandTest, FirstTerminalResultWinsAndTheCallbackRunsOnce)
{
    int calls = 0;
    CommandResult seen = CommandResult::Pending;
    TestCommand command(1, true, [&](ICommand* finished) {
        ++calls;
        seen = finished->GetResult();
    });

    // Pending is no final result, so this must neither close the command nor run the callback; the
    // Abort below can still win.
    EXPECT_FALSE(command.Finish(CommandResult::Pending));
    EXPECT_EQ(command.GetResult(), CommandResult::Pending);
    EXPECT_EQ(calls, 0);

    EXPECT_TRUE(command.Abort());
    EXPECT_FALSE(command.Finish(CommandResult::Succeeded));
    EXPECT_FALSE(command.Finish(CommandResult::Failed));
    EXPECT_EQ(command.GetResult(), CommandResult::Aborted);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, CommandResult::Aborted);
}

TEST(ICommandTest, ConcurrentFinishesLeaveExactlyOneWinner)
{
    // Repeated because a single round may let one thread finish before the other has started.
    for (int round = 0; round < 50; ++round)
    {
        std::atomic<int> callbacks{0};
        TestCommand command(1, true, [&](ICommand*) { ++callbacks; });
        std::atomic<int> winners{0};
        std::thread aborter([&] { winners += command.Abort() ? 1 : 0; });
        std::thread finisher([&] { winners += command.Finish(CommandResult::Succeeded) ? 1 : 0; });
        // Both threads have to be joined before the counters are read, and before the command they
        // refer to goes out of scope.
        aborter.join();
        finisher.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_EQ(callbacks.load(), 1);
        EXPECT_NE(command.GetResult(), CommandResult::Pending);
    }
}

TEST(ICommandTest, WaitForFinishReturnsWhenAnotherThreadFinishes)
{
    auto command = std::make_shared<TestCommand>();
    // The lambda holds its own shared_ptr, which keeps the command alive until the worker is done
    // with it.
    std::thread worker([command] { command->Finish(CommandResult::Succeeded); });
    command->WaitForFinish();
    worker.join();
    EXPECT_EQ(command->GetResult(), CommandResult::Succeeded);
}

TEST(ICommandTest, WaitWithTimeoutLeavesAPendingCommandPending)
{
    TestCommand command;
    command.WaitForFinishOrTimeout(0.0);
    EXPECT_EQ(command.GetResult(), CommandResult::Pending);
    command.WaitForFinishOrTimeout(0.005);
    EXPECT_EQ(command.GetResult(), CommandResult::Pending);
    // A negative time-out must return like zero and not wait without end.
    command.WaitForFinishOrTimeout(-1.0);
    EXPECT_EQ(command.GetResult(), CommandResult::Pending);

    command.Finish(CommandResult::Failed);
    // Would practically never return if the wait ignored that the command is already finished.
    command.WaitForFinishOrTimeout(1.0e12);
    EXPECT_EQ(command.GetResult(), CommandResult::Failed);
}
