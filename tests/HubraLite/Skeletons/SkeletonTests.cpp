/*
 * Checks a skeleton and its settings from the outside: the values a fresh one starts with, who
 * owns targets and chains, how lookups answer hits and misses, and what cloning keeps, resets or
 * turns back. Most tests build their tree through SkeletonTreeBuilder, which numbers nodes from 1
 * in the order added, so ids written as literals depend on the order of the Add and AddHand calls.
 * Heap objects are compared by pointer to tell a copy from a shared object, and by value to show
 * that the copy is faithful.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Skeletons/SkeletonSettings.h"
#include "tests/HubraLite/Skeletons/SkeletonTreeBuilder.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::Chain;
using HubraLite::Definitions::ChainSettingsFinger;
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::NodeSettingsRotationOffset;
using HubraLite::Definitions::NodeSettingsType;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Skeleton;
using HubraLite::Definitions::SkeletonSettings;
using HubraLite::Definitions::SkeletonTarget;
using HubraLite::Definitions::SkeletonTargetGloveData;
using HubraLite::Definitions::SkeletonTargetType;
using HubraLite::Definitions::SkeletonTargetUserData;
using HubraLite::Definitions::SkeletonType;
using KalvoTest::SkeletonTreeBuilder;
using KalvoTest::VecNear;

// Counts its own destruction.
class TrackedTarget final : public SkeletonTarget
{
public:
    // The counter belongs to the test and must outlive every target that points at it, clones
    // included, because each destructor writes to it.
    explicit TrackedTarget(int* destroyed) : m_Destroyed(destroyed) {}
    ~TrackedTarget() override { ++*m_Destroyed; }
    // Differs from the GloveID passed to the settings in the ownership test, so that test can tell
    // a stored type from one asked of the target.
    SkeletonTargetType GetType() const override { return SkeletonTargetType::UserID; }
    // The clone shares the counter, so copies made inside the settings are counted together with
    // the original.
    SkeletonTarget* Clone() const override { return new TrackedTarget(m_Destroyed); }

private:
    int* m_Destroyed;
};

// Gives 0 both when there is no target and when the target is of another class, so tests use
// nonzero user ids to make a match mean something.
uint32_t UserOf(const SkeletonSettings& settings)
{
    const auto* user = dynamic_cast<const SkeletonTargetUserData*>(settings.GetSkeletonTarget());
    return user != nullptr ? user->GetUserID() : 0;
}

TEST(Skeleton, DefaultSkeletonFollowsTheUserAtAnIndexWithoutATarget)
{
    const Skeleton skeleton;
    EXPECT_EQ(skeleton.GetName(), "default");
    EXPECT_EQ(skeleton.GetIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(skeleton.GetType(), SkeletonType::Invalid);
    EXPECT_EQ(skeleton.GetID(), 0u);
    EXPECT_EQ(skeleton.GetSessionID(), 0u);
    EXPECT_FALSE(skeleton.GetIsModified());
    // The target type is set even though no target object exists, so code reading the settings
    // can't take the type as proof of a target.
    EXPECT_EQ(skeleton.GetSettings()->GetSkeletonTargetType(), SkeletonTargetType::UserIndex);
    EXPECT_EQ(skeleton.GetSettings()->GetSkeletonTarget(), nullptr);
    EXPECT_FALSE(skeleton.GetSettings()->GetScaleToTarget());
    EXPECT_FALSE(skeleton.GetSettings()->GetUseEndPointApprox());
    EXPECT_EQ(skeleton.GetRootNode(), nullptr);
    // Ids start at 1, so an empty skeleton offers 1 as its first free id.
    EXPECT_EQ(skeleton.GetFreeNodeID(), 1u);
    EXPECT_EQ(skeleton.GetChainSize(), 0u);
    EXPECT_FLOAT_EQ(skeleton.GetSkeletonScaleMultiplier(), 0.0f);
    // The hand-finding values.
    EXPECT_FLOAT_EQ(skeleton.GetReferenceHeight(), 2.0f);
    EXPECT_EQ(skeleton.GetMinFingerCount(), 3u);
    EXPECT_EQ(skeleton.GetMinFingerDepth(), 3u);
    EXPECT_EQ(skeleton.GetMaxFingerDepth(), 6u);
    EXPECT_EQ(skeleton.GetFingerNodeCount(), 4u);
    EXPECT_FLOAT_EQ(skeleton.GetToleranceFactor(), 0.001f);
    EXPECT_FLOAT_EQ(skeleton.GetPositionTolerance(), 0.001f);
    EXPECT_EQ(skeleton.GetMaxChainNodes(), 32);
}

TEST(SkeletonSettings, TargetsAreClonedOnCopyAndOwnedWhenSet)
{
    int destroyed = 0;
    {
        // Lives on the stack, so the settings must hold a clone; taking ownership of this address
        // would end in deleting a stack object.
        TrackedTarget original(&destroyed);
        SkeletonSettings settings(true, false, &original, SkeletonTargetType::GloveID);
        EXPECT_TRUE(settings.GetScaleToTarget());
        EXPECT_FALSE(settings.GetUseEndPointApprox());
        // Kept as given, not taken from the target.
        EXPECT_EQ(settings.GetSkeletonTargetType(), SkeletonTargetType::GloveID);
        ASSERT_NE(settings.GetSkeletonTarget(), nullptr);
        EXPECT_NE(settings.GetSkeletonTarget(), &original);

        SkeletonSettings copy(settings);
        EXPECT_NE(copy.GetSkeletonTarget(), settings.GetSkeletonTarget());
        EXPECT_TRUE(copy.GetScaleToTarget());
        EXPECT_EQ(copy.GetSkeletonTargetType(), SkeletonTargetType::GloveID);

        SkeletonSettings other(false, true, nullptr, SkeletonTargetType::None);
        other.CopyFrom(settings);
        EXPECT_TRUE(other.GetScaleToTarget());
        EXPECT_FALSE(other.GetUseEndPointApprox());
        EXPECT_NE(other.GetSkeletonTarget(), nullptr);
        // Copying onto itself must keep the held target. The count of 0 just below shows that it
        // was not destroyed on the way.
        other.CopyFrom(other);
        EXPECT_NE(other.GetSkeletonTarget(), nullptr);
        EXPECT_EQ(destroyed, 0);

        // The replaced target is destroyed; setting the held one again is not.
        auto* fresh = new TrackedTarget(&destroyed);
        // The settings take over this pointer without cloning it, unlike the constructor and
        // CopyFrom. The clone held since CopyFrom goes, which makes the count 1.
        other.SetSkeletonTarget(fresh);
        EXPECT_EQ(destroyed, 1);
        other.SetSkeletonTarget(fresh);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(other.GetSkeletonTarget(), fresh);
    }
    // original, the three held targets.
    EXPECT_EQ(destroyed, 5);
}

TEST(Skeleton, SessionTypeAndSettingsConstructorCopiesTheSettings)
{
    const SkeletonTargetUserData target(42);
    const SkeletonSettings settings(false, true, &target, SkeletonTargetType::UserID);
    const Skeleton skeleton(7, SkeletonType::Both, settings);
    EXPECT_EQ(skeleton.GetSessionID(), 7u);
    EXPECT_EQ(skeleton.GetType(), SkeletonType::Both);
    EXPECT_EQ(skeleton.GetID(), 0u);
    EXPECT_EQ(skeleton.GetIndex(), 0xFFFFFFFFu);
    EXPECT_TRUE(skeleton.GetSettings()->GetUseEndPointApprox());
    // The same user id behind a different pointer shows that the target was cloned along with the
    // settings, not shared with them.
    EXPECT_EQ(UserOf(*skeleton.GetSettings()), 42u);
    EXPECT_NE(skeleton.GetSettings()->GetSkeletonTarget(), settings.GetSkeletonTarget());
}

TEST(Skeleton, LookupsFindTheFirstMatchAndReportMisses)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* root = builder.Add("root", nullptr, {0.0f, 0.1f, 0.0f});
    Node* a = builder.Add("a", root, {0.0f, 1.9f, 0.0f});
    Node* b = builder.Add("b", root, {0.5f, 1.0f, 0.0f});
    // An orphan with id 4 is not under the root.
    Node* orphan = new Node(4, "orphan", HubraLite::Definitions::NodeType::Joint, {});
    orphan->SetWorldPosition({0.0f, 0.5f, 0.0f});
    skeleton.AddNode(orphan);
    // Adding the same node twice, or null, changes nothing: root, a, b and orphan make the count
    // of 4 below.
    skeleton.AddNode(orphan);
    skeleton.AddNode(nullptr);

    EXPECT_EQ(skeleton.GetNodeCount(), 4u);
    EXPECT_EQ(skeleton.GetNode(2), a);
    EXPECT_EQ(skeleton.GetNode(99), nullptr);
    // The ids under the root are 1, 2 and 3, so 4 counts as free although the orphan carries it.
    // Free ids are judged by the tree, not by the list of nodes.
    EXPECT_EQ(skeleton.GetFreeNodeID(), 4u);
    // 1.9 - 0.1 over the reference height of 2.
    EXPECT_NEAR(skeleton.GetSkeletonScaleMultiplier(), 0.9f, 1e-6f);

    Chain* arm = skeleton.AddChain(5, ChainType::Arm, 0, Side::Left, {root, a}, nullptr);
    Chain* first = skeleton.AddChain(6, ChainType::FingerIndex, 0, Side::Left, {b}, nullptr);
    // Repeats id 6 on purpose: a lookup by id gives the chain added first, while a lookup by
    // position still reaches this one at 2.
    Chain* second = skeleton.AddChain(6, ChainType::FingerIndex, 0, Side::Right, {}, nullptr);
    EXPECT_EQ(skeleton.GetChain(6), first);
    EXPECT_EQ(skeleton.GetChainAt(2), second);
    EXPECT_EQ(skeleton.GetChainAt(3), nullptr);
    // Starts as a real chain so that the miss below proves the output is overwritten with null,
    // not merely left alone.
    Chain* found = arm;
    EXPECT_FALSE(skeleton.TryGetChain(8, &found));
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(skeleton.TryGetChain(5, &found));
    EXPECT_EQ(found, arm);
    EXPECT_EQ(skeleton.GetAllChainsOfType(ChainType::FingerIndex), (std::vector<Chain*>{first, second}));

    // Removing hands the chain to the caller.
    EXPECT_TRUE(skeleton.RemoveChain(first));
    // The second removal only reports that the chain is no longer held. The chain itself still
    // exists, since the caller has to delete it, which the unique_ptr below does.
    EXPECT_FALSE(skeleton.RemoveChain(first));
    std::unique_ptr<Chain> owned(first);
    EXPECT_EQ(skeleton.GetChains(), (std::vector<Chain*>{arm, second}));
    // A removed chain keeps its node list. The node still belongs to the tree, so this read has to
    // come while the skeleton is alive.
    EXPECT_EQ(owned->GetNode(0), b);

    skeleton.ClearChains();
    EXPECT_EQ(skeleton.GetChainSize(), 0u);
}

TEST(Skeleton, MetacarpalNamedByAFingerChainCountsAsAnimated)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* hand = builder.Add("hand", nullptr, {0.0f, 0.0f, 0.0f});
    Node* metacarpal = builder.Add("metacarpal", hand, {0.0f, 0.0f, 0.02f});
    Node* proximal = builder.Add("proximal", metacarpal, {0.0f, 0.0f, 0.09f});
    Node* other = builder.Add("other", hand, {0.1f, 0.0f, 0.0f});
    // The chain lists only proximal; metacarpal is reachable solely through the id in the finger
    // settings. That id comes from the node, so it stays right if nodes are added earlier.
    skeleton.AddChain(1, ChainType::FingerMiddle, 0, Side::Left, {proximal},
                      new ChainSettingsFinger(false, static_cast<int32_t>(metacarpal->GetID()), -1, 0.0f));
    // Only finger chains name metacarpals.
    skeleton.AddChain(2, ChainType::Invalid, 0, Side::Left, {},
                      new ChainSettingsFinger(false, static_cast<int32_t>(other->GetID()), -1, 0.0f));

    EXPECT_TRUE(skeleton.IsNodeAnimated(proximal->GetID()));
    EXPECT_TRUE(skeleton.IsNodeAnimated(metacarpal->GetID()));
    EXPECT_FALSE(skeleton.IsNodeAnimated(other->GetID()));
    // Being the parent of animated nodes is not enough: no chain lists hand and no finger settings
    // name it.
    EXPECT_FALSE(skeleton.IsNodeAnimated(hand->GetID()));
}

TEST(Skeleton, DirectionFromParentIsAUnitVectorOrZero)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* root = builder.Add("root", nullptr, {1.0f, 1.0f, 1.0f});
    Node* child = builder.Add("child", root, {1.0f, 1.0f, 4.0f});
    Node* onParent = builder.Add("onParent", child, {1.0f, 1.0f, 4.0f});

    // The offset from root to child is (0, 0, 3), which scales to (0, 0, 1).
    EXPECT_TRUE(VecNear(Skeleton::GetNodeDirectionUsingParent(child), glm::vec3(0.0f, 0.0f, 1.0f)));
    EXPECT_TRUE(VecNear(Skeleton::GetNodeDirectionUsingParent(root), glm::vec3(0.0f), 0.0f));
    // A node lying exactly on its parent has an offset of length zero. Dividing by that length
    // would give NaN, so the answer has to be the zero vector, as it is for a root or null.
    EXPECT_TRUE(VecNear(Skeleton::GetNodeDirectionUsingParent(onParent), glm::vec3(0.0f), 0.0f));
    EXPECT_TRUE(VecNear(Skeleton::GetNodeDirectionUsingParent(nullptr), glm::vec3(0.0f), 0.0f));
}

TEST(Skeleton, RemoveRotationOffsetsLeavesOtherSettings)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* root = builder.Add("root", nullptr, {0.0f, 0.0f, 0.0f});
    Node* child = builder.Add("child", root, {0.0f, 0.1f, 0.0f});
    // The quaternion takes w first, so this is a half turn about X, an offset clearly different
    // from identity.
    root->AddSettings(new NodeSettingsRotationOffset(glm::quat(0.0f, 1.0f, 0.0f, 0.0f), true));
    child->AddSettings(new HubraLite::Definitions::NodeSettingsIK(0.5f));

    skeleton.RemoveRotationOffsets();
    EXPECT_FALSE(root->ContainsSettings(NodeSettingsType::RotationOffset));
    EXPECT_TRUE(child->ContainsSettings(NodeSettingsType::IK));
}

TEST(Skeleton, CloneCopiesIdentityTreeAndChainsButStartsHandFindingAfresh)
{
    Skeleton skeleton(3, SkeletonType::Hand, SkeletonSettings());
    skeleton.SetID(11);
    skeleton.SetIndex(2);
    skeleton.SetName("rig");
    skeleton.SetIsModified(true);
    const auto time = Skeleton::TimePoint(std::chrono::seconds(1234));
    skeleton.SetInitializedTime(time);
    {
        // The target dies at the end of this block, so the user id 9 read from the clone later can
        // only come from copies held by the settings.
        SkeletonTargetUserData target(9);
        skeleton.SetSettings(SkeletonSettings(true, true, &target, SkeletonTargetType::UserID));
    }
    SkeletonTreeBuilder builder(skeleton);
    Node* forearm = builder.Add("forearm", nullptr, {0.0f, 1.0f, -0.25f});
    KalvoTest::AddHand(builder, forearm, KalvoTest::RightHandFrame(), "");
    skeleton.AllocateChains();
    // The hand gives one hand chain and five finger chains with ids 1 to 6, so the next id is 7.
    // The clone is expected to restart this counter at 1 even though it carries the six chains.
    ASSERT_EQ(skeleton.GetNextChainID(), 7u);

    const std::unique_ptr<Skeleton> clone = skeleton.Clone();
    EXPECT_EQ(clone->GetSessionID(), 3u);
    EXPECT_EQ(clone->GetID(), 11u);
    EXPECT_EQ(clone->GetIndex(), 2u);
    EXPECT_EQ(clone->GetName(), "rig");
    EXPECT_EQ(clone->GetType(), SkeletonType::Hand);
    EXPECT_TRUE(clone->GetIsModified());
    EXPECT_EQ(clone->GetInitializedTime(), time);
    EXPECT_TRUE(clone->GetSettings()->GetScaleToTarget());
    EXPECT_EQ(UserOf(*clone->GetSettings()), 9u);
    EXPECT_NE(clone->GetSettings()->GetSkeletonTarget(), skeleton.GetSettings()->GetSkeletonTarget());
    EXPECT_EQ(clone->GetNextChainID(), 1u);
    EXPECT_FLOAT_EQ(clone->GetPositionTolerance(), 0.001f);

    ASSERT_EQ(clone->GetNodeCount(), skeleton.GetNodeCount());
    EXPECT_NE(clone->GetRootNode(), skeleton.GetRootNode());
    EXPECT_EQ(clone->GetRootNode()->GetID(), 1u);
    for (const Node* node : skeleton.GetNodes())
    {
        const Node* copy = clone->GetNode(node->GetID());
        // Stops the test before the copy is dereferenced, in case an id has no counterpart in the
        // clone.
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, node);
        EXPECT_EQ(copy->GetName(), node->GetName());
        EXPECT_TRUE(VecNear(copy->GetWorldPosition(), node->GetWorldPosition()));
    }
    ASSERT_EQ(clone->GetChainSize(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        const Chain* original = skeleton.GetChainAt(i);
        const Chain* copy = clone->GetChainAt(i);
        EXPECT_EQ(copy->GetID(), original->GetID());
        EXPECT_EQ(copy->GetType(), original->GetType());
        EXPECT_EQ(copy->GetNodeIds(), original->GetNodeIds());
        for (const Node* node : copy->GetNodes())
        {
            // Chain nodes must be the clone's own. A pointer left to the source tree would have
            // the right id but dangle once the source is destroyed.
            EXPECT_EQ(node, clone->GetNode(node->GetID()));
        }
    }
}

TEST(Skeleton, CloneAndApplyOffsetTurnsPreparedNodesBackToTheirRestRotations)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* forearm = builder.Add("forearm", nullptr, {0.0f, 1.0f, -0.25f});
    KalvoTest::AddHand(builder, forearm, KalvoTest::RightHandFrame(), "");
    skeleton.AllocateChains();
    skeleton.PrepareSkeletonForRetargeting(true);
    // The builder gave every node the identity rotation; preparation turned
    // the chain nodes, the thumb's base among them.
    const Node* thumbBase = skeleton.GetNode(7);
    ASSERT_TRUE(thumbBase->ContainsSettings(NodeSettingsType::RotationOffset));
    // Both assertions guard the loop below: if preparation had not turned this node, finding
    // identity rotations afterwards would prove nothing.
    ASSERT_FALSE(KalvoTest::SameRotation(thumbBase->GetWorldRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 1e-3f));

    const std::unique_ptr<Skeleton> original = skeleton.CloneAndApplyOffset();
    for (const Node* node : original->GetNodes())
    {
        if (node->GetNodeType() == HubraLite::Definitions::NodeType::Joint)
        {
            EXPECT_TRUE(KalvoTest::SameRotation(node->GetWorldRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 1e-4f))
                << node->GetName();
            // Undoing the offsets may change rotations only; each joint stays where the prepared
            // skeleton has it.
            EXPECT_TRUE(VecNear(node->GetWorldPosition(), skeleton.GetNode(node->GetID())->GetWorldPosition()));
        }
    }
}
} // namespace
