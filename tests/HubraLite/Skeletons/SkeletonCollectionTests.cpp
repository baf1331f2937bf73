/*
 * Exercises a skeleton collection: how it gives out ids, replaces a loaded skeleton, limits each
 * session, finds the glove a skeleton targets and holds removal back during use. Two helpers make
 * skeletons on the heap and the tests pass them to AddSkeleton as raw pointers. A non-zero result
 * is the skeleton's id and the tests then leave the object to the collection; zero means it was
 * refused and still belongs to the caller.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Skeletons/SkeletonCollection.h"
#include "HubraLite/Definitions/User.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace SkeletonCollectionTests
{
namespace
{
namespace Definitions = HubraLite::Definitions;
using Definitions::Side;
using Definitions::Skeleton;
using Definitions::SkeletonSettings;
using Definitions::SkeletonTargetType;
using HubraLite::Skeletons::SkeletonCollection;
using KalvoTest::LogCapture;

// With the default id of 0 the skeleton is added as new. Another id asks to replace the loaded
// skeleton that has it.
Skeleton* MakeSkeleton(uint32_t session, const std::string& name = "hand", uint32_t id = 0)
{
    auto* skeleton = new Skeleton(session, Definitions::SkeletonType::Hand, SkeletonSettings());
    skeleton->SetName(name);
    skeleton->SetID(id);
    return skeleton;
}

// The target may be null. It stays owned by the test parameter, which outlives the collection
// holding the skeleton.
Skeleton* MakeTargeting(const Definitions::SkeletonTarget* target, SkeletonTargetType type)
{
    return new Skeleton(1, Definitions::SkeletonType::Hand, SkeletonSettings(false, false, target, type));
}

TEST(SkeletonCollection, IdsCountUpFromOneAndAreNeverReused)
{
    SkeletonCollection collection;
    EXPECT_EQ(collection.AddSkeleton(MakeSkeleton(1)), 1u);
    EXPECT_EQ(collection.AddSkeleton(MakeSkeleton(1)), 2u);
    EXPECT_EQ(collection.AddSkeleton(MakeSkeleton(1)), 3u);
    EXPECT_TRUE(collection.TryRemoveSkeleton(2));
    EXPECT_FALSE(collection.TryRemoveSkeleton(2));
    // Id 2 is free again by now, but the counter goes on from 3 to 4 and the gap stays.
    EXPECT_EQ(collection.AddSkeleton(MakeSkeleton(1)), 4u);
    // An id that names no loaded skeleton is treated as new.
    EXPECT_EQ(collection.AddSkeleton(MakeSkeleton(1, "stale", 2)), 5u);

    std::vector<uint32_t> ids;
    for (Skeleton* skeleton : collection.GetAllSkeletonPtrs())
    {
        ids.push_back(skeleton->GetID());
    }
    // Compared as a vector, so the listing order counts as well as the ids.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3, 4, 5}));
    EXPECT_EQ(collection.GetSkeletonPtr(2), nullptr);
    ASSERT_NE(collection.GetSkeletonPtr(5), nullptr);
    // The skeleton came in with id 2 and is found under 5, so adding it rewrote its id.
    EXPECT_EQ(collection.GetSkeletonPtr(5)->GetName(), "stale");
}

TEST(SkeletonCollection, ASkeletonWithALoadedIdReplacesItAndKeepsTheId)
{
    SkeletonCollection collection;
    ASSERT_EQ(collection.AddSkeleton(MakeSkeleton(1, "first")), 1u);
    ASSERT_EQ(collection.AddSkeleton(MakeSkeleton(1, "second")), 2u);
    // Copied before the replacement, because the skeleton this pointer leads to is the one about
    // to be replaced.
    const auto before = collection.GetSkeletonPtr(2)->GetInitializedTime();

    LogCapture log;
    EXPECT_EQ(collection.AddSkeleton(MakeSkeleton(1, "replacement", 2)), 2u);
    EXPECT_EQ(log.Count("AddSkeleton - Replaced skeleton[2]['replacement']", 1), 1u);
    EXPECT_EQ(collection.GetAllSkeletonPtrs().size(), 2u);
    EXPECT_EQ(collection.GetSkeletonPtr(2)->GetName(), "replacement");
    // Equal times are accepted, since both skeletons can be set up within one clock tick.
    EXPECT_GE(collection.GetSkeletonPtr(2)->GetInitializedTime(), before);
    // The next new skeleton still gets a fresh id.
    EXPECT_EQ(collection.AddSkeleton(MakeSkeleton(1)), 3u);
}

TEST(SkeletonCollection, EachSessionHoldsAtMostSixteenSkeletons)
{
    SkeletonCollection collection;
    for (uint32_t i = 0; i < SkeletonCollection::s_MaxSkeletonsPerSession; ++i)
    {
        ASSERT_NE(collection.AddSkeleton(MakeSkeleton(1)), 0u);
    }
    LogCapture log;
    // Owned here because a refused skeleton is not taken over; without the pointer it would leak.
    std::unique_ptr<Skeleton> refused(MakeSkeleton(1, "seventeenth"));
    EXPECT_EQ(collection.AddSkeleton(refused.get()), 0u);
    EXPECT_EQ(log.Count("AddSkeleton - Could not Add skeleton [0]['seventeenth'], max skeleton limit reached.", 1),
              1u);
    // The loop above fills up to the constant and this expects the literal 16, so changing the
    // limit breaks the test.
    EXPECT_EQ(collection.SkeletonCountForSession(1), 16u);
    // Another session has its own sixteen; a replacement is not counted.
    EXPECT_EQ(collection.AddSkeleton(MakeSkeleton(2)), 17u);
    // Session 1 is still full here, and the replacement goes in because the count stays at 16. The
    // 17 above also shows that the refused skeleton used up no id.
    EXPECT_EQ(collection.AddSkeleton(MakeSkeleton(1, "replacement", 3)), 3u);

    collection.OnSessionRemoved(1);
    EXPECT_EQ(collection.SkeletonCountForSession(1), 0u);
    EXPECT_EQ(collection.SkeletonCountForSession(2), 1u);
    // One line for each of the session's sixteen skeletons. The capture began before the
    // replacement, so replacing must not log a removal too.
    EXPECT_EQ(log.Count("Removed skeleton ["), 16u);
}

struct GloveCase
{
    // Also the name of the generated test, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Shared because the test framework copies the cases, which a unique pointer would not allow.
    std::shared_ptr<Definitions::SkeletonTarget> target;
    SkeletonTargetType type;
    Side side;
    uint32_t glove;
};

class GloveFromSkeletonTest : public ::testing::TestWithParam<GloveCase>
{
};

TEST_P(GloveFromSkeletonTest, TheTargetNamesTheGlove)
{
    // Three users; user 20 sits at index 1.
    std::vector<HubraLite::Users::User> users(3);
    // Gives users 10, 20 and 30 the left gloves 100 to 102 and the right gloves 200 to 202. A
    // target of user index 1 on the left is thus 101, and user id 30 on the right is 202.
    for (uint32_t i = 0; i < users.size(); ++i)
    {
        users[i].SetUserID(10 * (i + 1));
        users[i].SetLeftGloveID(100 + i);
        users[i].SetRightGloveID(200 + i);
    }
    // These point into the vector above, which must not grow or shrink from here on.
    std::vector<const HubraLite::Users::User*> userPointers;
    for (const auto& user : users)
    {
        userPointers.push_back(&user);
    }

    const GloveCase& test = GetParam();
    SkeletonCollection collection;
    const uint32_t id = collection.AddSkeleton(MakeTargeting(test.target.get(), test.type));
    EXPECT_EQ(collection.GetGloveIDFromSkeleton(id, test.side, userPointers), test.glove);
    // No skeleton has the next id, so whatever the target, the answer is 0, meaning no glove.
    EXPECT_EQ(collection.GetGloveIDFromSkeleton(id + 1, test.side, userPointers), 0u);
}

// A glove target gives the same id for both sides; the side matters only when the glove is looked
// up through a user, and the centre has none.
INSTANTIATE_TEST_SUITE_P(
    Targets, GloveFromSkeletonTest,
    ::testing::Values(
        GloveCase{"GloveLeft", std::make_shared<Definitions::SkeletonTargetGloveData>(0x1234),
                  SkeletonTargetType::GloveID, Side::Left, 0x1234},
        GloveCase{"GloveRight", std::make_shared<Definitions::SkeletonTargetGloveData>(0x1234),
                  SkeletonTargetType::GloveID, Side::Right, 0x1234},
        GloveCase{"IndexLeft", std::make_shared<Definitions::SkeletonTargetUserIndexData>(1),
                  SkeletonTargetType::UserIndex, Side::Left, 101},
        GloveCase{"IndexRight", std::make_shared<Definitions::SkeletonTargetUserIndexData>(1),
                  SkeletonTargetType::UserIndex, Side::Right, 201},
        GloveCase{"IndexCentre", std::make_shared<Definitions::SkeletonTargetUserIndexData>(1),
                  SkeletonTargetType::UserIndex, Side::Centre, 0},
        GloveCase{"IndexBeyondTheUsers", std::make_shared<Definitions::SkeletonTargetUserIndexData>(5),
                  SkeletonTargetType::UserIndex, Side::Left, 0},
        GloveCase{"UserRight", std::make_shared<Definitions::SkeletonTargetUserData>(30), SkeletonTargetType::UserID,
                  Side::Right, 202},
        GloveCase{"UnknownUser", std::make_shared<Definitions::SkeletonTargetUserData>(31),
                  SkeletonTargetType::UserID, Side::Right, 0},
        GloveCase{"Animation", std::make_shared<Definitions::SkeletonTargetAnimationData>("wave"),
                  SkeletonTargetType::Animation, Side::Left, 0},
        GloveCase{"NoTarget", nullptr, SkeletonTargetType::None, Side::Left, 0},
        // The type says glove, the object is a user index: nothing is misread.
        GloveCase{"MismatchedKind", std::make_shared<Definitions::SkeletonTargetUserIndexData>(1),
                  SkeletonTargetType::GloveID, Side::Left, 0}),
    [](const ::testing::TestParamInfo<GloveCase>& info) { return std::string(info.param.name); });

TEST(SkeletonCollection, RemovalWaitsWhileTheSkeletonsAreInUse)
{
    SkeletonCollection collection;
    const uint32_t id = collection.AddSkeleton(MakeSkeleton(1));
    std::atomic<bool> removed{false};
    // Declared outside the block so that it can be joined after the lock is gone. Joining inside
    // would deadlock, with the remover waiting for the lock and this thread for the remover.
    std::thread remover;
    {
        SkeletonCollection::Locked locked = collection.Access();
        // Checked before the thread starts: a failed assertion returns at once, and destroying a
        // thread that was not joined ends the program.
        ASSERT_EQ(locked.Skeletons().size(), 1u);
        remover = std::thread([&] { removed = collection.TryRemoveSkeleton(id); });
        // Still in use: the removal cannot have happened.
        EXPECT_FALSE(KalvoTest::WaitUntil([&] { return removed.load(); }, std::chrono::milliseconds(50)));
        EXPECT_EQ(locked.Skeletons()[0]->GetID(), id);
    }
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_TRUE(collection.GetAllSkeletonPtrs().empty());
}
} // namespace
} // namespace SkeletonCollectionTests
