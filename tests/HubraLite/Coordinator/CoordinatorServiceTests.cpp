/*
 * Follows a CoordinatorService through start, stop and destruction, and checks what each stage
 * does to landscape pieces, its thread and the command queue of the user system. CountingPiece
 * keeps static counts of clones and living instances, which show whether a piece was copied and
 * whether each copy was destroyed again. A piece is copied only while the coordinator runs, and
 * the command queue is open only between Start and the end of the thread.
 */
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Users/UserSystem.h"
#include "tests/HubraLite/CountingLandscapePiece.h"
#include "tests/support/TestSupport.h"

namespace CoordinatorServiceTests
{
using HubraLite::Coordinator::CoordinatorService;
using HubraLite::Settings::UserSettings;
using HubraLite::Users::UserSystem;
using KalvoTest::CountingPiece;
using KalvoTest::HasThreadNamed;
using KalvoTest::NoThreadNamed;
using KalvoTest::WaitUntil;

namespace
{
// Has to match the name the coordinator gives its thread, or the wait for the running thread
// fails.
const std::string s_ThreadName = "Coordinator";

class CoordinatorServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counts are static, so they would otherwise carry over from the test before.
        CountingPiece::ResetCounts();
    }
};
} // namespace

TEST_F(CoordinatorServiceTest, IgnoresLandscapePiecesWhileStopped)
{
    CoordinatorService coordinator(nullptr, nullptr);
    EXPECT_EQ(coordinator.GetCurrentLandscape(), nullptr);
    {
        CountingPiece piece("before start");
        coordinator.CloneAndAddLandscapeData(&piece);
    }
    coordinator.Start();
    // A full cycle in between shows that a stopped coordinator refuses pieces just like one that
    // never ran.
    coordinator.Stop(true);
    {
        CountingPiece piece("after stop");
        coordinator.CloneAndAddLandscapeData(&piece);
    }
    // Counts clones, not only survivors: a stopped coordinator must not even make a copy that it
    // then drops.
    EXPECT_EQ(CountingPiece::s_Clones.load(), 0);
    EXPECT_EQ(CountingPiece::s_Alive.load(), 0);
}

TEST_F(CoordinatorServiceTest, QueuesACopyOfEachPieceWhileRunningAndTheCallerKeepsItsOwn)
{
    auto coordinator = std::make_unique<CoordinatorService>(nullptr, nullptr);
    coordinator->Start();

    // A null piece is ignored; it must not show up in the clone count below.
    coordinator->CloneAndAddLandscapeData(nullptr);
    {
        // The caller's piece is destroyed right after the hand-in.
        CountingPiece piece("device source");
        coordinator->CloneAndAddLandscapeData(&piece);
        coordinator->CloneAndAddLandscapeData(&piece);
        // Exact without waiting, because the copies are made inside the call. That is what lets
        // the caller destroy its piece right away.
        EXPECT_EQ(CountingPiece::s_Clones.load(), 2);
    }
    // The next landscape build keeps the later copy as the latest piece of
    // its id and drops the earlier one.
    EXPECT_TRUE(WaitUntil([] { return CountingPiece::s_Alive.load() == 1; }));
    coordinator->Stop(true);
    coordinator.reset();
    // The copy kept for later landscapes is destroyed with the coordinator.
    EXPECT_EQ(CountingPiece::s_Alive.load(), 0);
}

TEST_F(CoordinatorServiceTest, DestroyingARunningCoordinatorLeavesNoThreadAndNoQueuedPiece)
{
    auto coordinator = std::make_unique<CoordinatorService>(nullptr, nullptr);
    coordinator->Start();
    // Without first seeing the thread, the later check that it is gone could pass before it had
    // even started.
    ASSERT_TRUE(WaitUntil([] { return HasThreadNamed(s_ThreadName); }));
    CountingPiece piece("late");
    // Many pieces in quick succession, so that some may still be queued when the coordinator is
    // destroyed.
    for (int i = 0; i < 50; ++i)
    {
        coordinator->CloneAndAddLandscapeData(&piece);
    }
    // Destroyed without Stop on purpose: the destructor has to end the thread and free the queue
    // itself.
    coordinator.reset();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed(s_ThreadName); }));
    EXPECT_EQ(CountingPiece::s_Clones.load(), 50);
    // Only the caller's own piece is left.
    EXPECT_EQ(CountingPiece::s_Alive.load(), 1);
}

TEST_F(CoordinatorServiceTest, OpensTheUserSystemsCommandQueueExactlyWhileItsThreadRuns)
{
    // Settings and user system are declared before the coordinator, so they outlive it; it closes
    // the queue even while being destroyed.
    UserSettings settings;
    UserSystem users(&settings);
    auto coordinator = std::make_unique<CoordinatorService>(nullptr, nullptr);
    coordinator->SetUserSystemPtr(&users);
    EXPECT_EQ(coordinator->GetUserSystemPtr(), &users);
    EXPECT_FALSE(users.GetCommandQueue().IsOpen());

    // The second cycle shows that a closed queue opens again. Both states are read without
    // waiting, so they must hold when Start and Stop return.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        coordinator->Start();
        EXPECT_TRUE(users.GetCommandQueue().IsOpen()) << cycle;
        coordinator->Stop(true);
        EXPECT_FALSE(users.GetCommandQueue().IsOpen()) << cycle;
    }

    coordinator->Start();
    // Destruction while running has to close the queue too, or commands would wait for a thread
    // that is gone.
    coordinator.reset();
    EXPECT_FALSE(users.GetCommandQueue().IsOpen());
}

namespace
{
TEST(CoordinatorUserSystem, AReplacedUserSystemIsNoLongerOpenedWithTheThread)
{
    HubraLite::Settings::UserSettings firstSettings;
    HubraLite::Settings::UserSettings secondSettings;
    HubraLite::Users::UserSystem first(&firstSettings);
    HubraLite::Users::UserSystem second(&secondSettings);
    HubraLite::Coordinator::CoordinatorService coordinator(nullptr, nullptr);
    coordinator.SetUserSystemPtr(&first);
    // Only the last system set counts; the first must be dropped, not kept beside it.
    coordinator.SetUserSystemPtr(&second);

    coordinator.Start();
    EXPECT_TRUE(second.GetCommandQueue().IsOpen());
    // A command to the replaced system fails at once instead of waiting for
    // a tick that never runs it.
    EXPECT_FALSE(first.GetCommandQueue().IsOpen());
    coordinator.Stop(true);

    // The user system is wired while the coordinator's thread does not run:
    // one taken away is not opened by the next start.
    coordinator.SetUserSystemPtr(nullptr);
    // This start has no user system at all, so it must neither fail nor open one of the earlier
    // queues.
    coordinator.Start();
    EXPECT_FALSE(second.GetCommandQueue().IsOpen());
    EXPECT_FALSE(first.GetCommandQueue().IsOpen());
    coordinator.Stop(true);
}
} // namespace
} // namespace CoordinatorServiceTests
