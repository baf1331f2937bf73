/*
 * Checks skeleton chains: their node lists and settings, how they are copied to another skeleton,
 * and how FixChainNodeRotations reorients fingers and wrists. The rotation tests build a small rig
 * in a FakeSkeleton, run the fix on one chain, and then compare world directions, positions and
 * the recorded rotation offset. Two rules run through them: turning a node must not move the nodes
 * below it, and a node whose offset is marked as applied is not turned again. The chain tests
 * before them cover ownership, since a chain destroys its settings but merely refers to its nodes.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "Math/Math.h"
#include "tests/HubraLite/Definitions/FakeSkeleton.h"
#include "tests/Math/GlmTestUtilities.h"
#include "tests/support/LogCapture.h"

namespace ChainTests
{
namespace
{
using namespace HubraLite::Definitions;
using KalvoTest::FakeSkeleton;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;

using KalvoTest::s_Identity;
using KalvoTest::s_X;
using KalvoTest::s_Y;
using KalvoTest::s_Z;
using KalvoTest::Turn;

// Gives null when the node has no rotation offset, since a dynamic_cast of null is null. The tests
// use that to show that a node was not touched.
NodeSettingsRotationOffset* OffsetOf(const Node* node)
{
    return dynamic_cast<NodeSettingsRotationOffset*>(node->GetSettings(NodeSettingsType::RotationOffset));
}

// Counts its own destruction.
class TrackedChainSettings final : public ChainSettings
{
public:
    explicit TrackedChainSettings(int* destroyed) : m_Destroyed(destroyed) {}
    ~TrackedChainSettings() override { ++*m_Destroyed; }
    ChainSettingsType GetType() const override { return ChainSettingsType::Spine; }
    // The clone shares the counter, so its destruction is counted too.
    ChainSettings* Clone() const override { return new TrackedChainSettings(m_Destroyed); }

private:
    // Not owned. The counter has to outlive the settings, because the destructor writes to it.
    int* m_Destroyed;
};

TEST(Chain, NewChainIsEmptyAndSetTypeSetsTheDataTypeToo)
{
    Chain chain(7);
    EXPECT_EQ(chain.GetID(), 7u);
    EXPECT_EQ(chain.GetType(), ChainType::Invalid);
    EXPECT_EQ(chain.GetDataType(), ChainType::Invalid);
    EXPECT_EQ(chain.GetDataIndex(), 0u);
    EXPECT_EQ(chain.GetSide(), Side::Invalid);
    EXPECT_EQ(chain.GetChainSettings(), nullptr);
    EXPECT_EQ(chain.GetNodeSize(), 0u);

    chain.SetType(ChainType::FingerIndex);
    // Compares the number and not the enumerator, so a reordering of the enum that moves
    // FingerIndex away from 6 fails here.
    EXPECT_EQ(static_cast<int>(chain.GetType()), 6);
    EXPECT_EQ(static_cast<int>(chain.GetDataType()), 6);
}

TEST(Chain, SettingsAreReplacedAndDestroyedButNeverByThemselves)
{
    // Declared outside the inner block so that it can still be read after the chain's destructor
    // has run.
    int destroyed = 0;
    {
        Chain chain(1);
        auto* first = new TrackedChainSettings(&destroyed);
        chain.SetChainSettings(first);
        // Setting the pointer that is already held must do nothing. Destroying the old settings
        // first would leave the chain with a dangling pointer to the same object.
        chain.SetChainSettings(first);
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(chain.GetChainSettings(), first);

        chain.SetChainSettings(new TrackedChainSettings(&destroyed));
        EXPECT_EQ(destroyed, 1);
        // Null is a valid argument: it destroys the current settings and leaves the chain without
        // any.
        chain.SetChainSettings(nullptr);
        EXPECT_EQ(destroyed, 2);
        // Left in place on purpose, so that the chain's own destructor brings the count to 3.
        chain.SetChainSettings(new TrackedChainSettings(&destroyed));
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(Chain, NodeListOperations)
{
    // The nodes are local variables and later sit in two chains at once, so a chain must not
    // delete them.
    Node a(1, "a", NodeType::Joint, {});
    Node b(2, "b", NodeType::Joint, {});
    Node c(3, "c", NodeType::Joint, {});
    Chain chain(1);
    chain.SetNodes({&a, &b});
    chain.AddNode(&c);
    EXPECT_EQ(chain.GetNodeIds(), (std::vector<uint32_t>{1, 2, 3}));
    // The argument is a zero-based position, not a node ID: position 2 holds the node with ID 3,
    // and position 3 is past the end and gives null.
    EXPECT_EQ(chain.GetNode(2), &c);
    EXPECT_EQ(chain.GetNode(3), nullptr);

    // RemoveNode counts positions as well. Position 3 does not exist, so the list stays as it is
    // even though a node with ID 3 is in it; position 1 then removes b, whose ID is 2.
    chain.RemoveNode(3);
    EXPECT_EQ(chain.GetNodes(), (std::vector<Node*>{&a, &b, &c}));
    chain.RemoveNode(1);
    EXPECT_EQ(chain.GetNodes(), (std::vector<Node*>{&a, &c}));

    Chain longer(2);
    longer.SetNodes({&a, &b, &c});
    EXPECT_TRUE(chain < longer);
    EXPECT_FALSE(longer < chain);
    // Two nodes satisfy a count of 2 but not of 3, and a null chain fails even for a count of 0.
    EXPECT_TRUE(Chain::CheckNodeCount(&chain, nullptr, 2));
    EXPECT_FALSE(Chain::CheckNodeCount(&chain, nullptr, 3));
    EXPECT_FALSE(Chain::CheckNodeCount(nullptr, nullptr, 0));
}

// A chain's nodes belong to a skeleton, so a copy for another skeleton has to look each one up
// there by ID. An ID that the target lacks is dropped and leaves no null entry behind.
TEST(Chain, CopyTakesTheNodesOfTheTargetSkeletonByID)
{
    FakeSkeleton source;
    Node* s1 = source.MakeNode(1, nullptr, glm::vec3(0.0f));
    Node* s2 = source.MakeNode(2, s1, glm::vec3(1.0f));
    // ID 4 has no counterpart in the target, and the target's node 3 is not in the chain, so the
    // copy must end up with nodes 1 and 2 alone.
    Node* s4 = source.MakeNode(4, s2, glm::vec3(2.0f));
    Chain chain(5);
    chain.SetType(ChainType::FingerMiddle);
    chain.SetSide(Side::Left);
    chain.SetDataIndex(3);
    chain.SetNodes({s1, s2, s4});
    chain.SetChainSettings(new ChainSettingsFinger(true, 9, 2, 0.015f));

    FakeSkeleton target;
    Node* t1 = target.MakeNode(1, nullptr, glm::vec3(0.0f));
    Node* t2 = target.MakeNode(2, t1, glm::vec3(1.0f));
    target.MakeNode(3, t2, glm::vec3(2.0f));

    std::unique_ptr<Chain> copy(chain.Clone(&target));
    EXPECT_EQ(copy->GetID(), 5u);
    EXPECT_EQ(copy->GetType(), ChainType::FingerMiddle);
    EXPECT_EQ(copy->GetDataType(), ChainType::FingerMiddle);
    EXPECT_EQ(copy->GetSide(), Side::Left);
    EXPECT_EQ(copy->GetDataIndex(), 3u);
    EXPECT_EQ(copy->GetNodes(), (std::vector<Node*>{t1, t2}));
    ASSERT_NE(copy->GetChainSettings(), nullptr);
    // Each chain destroys its own settings, so sharing one object between the two would delete it
    // twice.
    EXPECT_NE(copy->GetChainSettings(), chain.GetChainSettings());
    const auto* finger = dynamic_cast<const ChainSettingsFinger*>(copy->GetChainSettings());
    ASSERT_NE(finger, nullptr);
    EXPECT_TRUE(finger->GetUseLeafBoneAtEnd());
    EXPECT_EQ(finger->GetMetacarpalBoneID(), 9);
    EXPECT_EQ(finger->GetHandChainID(), 2);
    EXPECT_EQ(finger->GetFingerWidth(), 0.015f);

    // Without a skeleton there is nowhere to look nodes up, so the copy has none, but the settings
    // are still cloned.
    const Chain withoutSkeleton(chain, nullptr);
    EXPECT_EQ(withoutSkeleton.GetNodeSize(), 0u);
    EXPECT_NE(withoutSkeleton.GetChainSettings(), nullptr);

    Chain bare(6);
    bare.SetNodes({s1});
    const Chain bareCopy(bare, &target);
    EXPECT_EQ(bareCopy.GetChainSettings(), nullptr);
    EXPECT_EQ(bareCopy.GetNodes(), std::vector<Node*>{t1});
}

TEST(ChainSettings, EveryKindReportsItsCodeAndClonesItself)
{
    // The order matters: the loop below expects the type code of each entry to equal its index,
    // from 0 for the pelvis to 10 for the toe.
    std::vector<std::unique_ptr<ChainSettings>> kinds;
    kinds.emplace_back(new ChainSettingsPelvis(1.0f, 2.0f, 3.0f));
    kinds.emplace_back(new ChainSettingsLeg(true, 1.0f, 2.0f, 3.0f));
    kinds.emplace_back(new ChainSettingsSpine(1.0f));
    kinds.emplace_back(new ChainSettingsNeck(1.0f));
    kinds.emplace_back(new ChainSettingsHead(1.0f, 2.0f, 3.0f, true));
    kinds.emplace_back(new ChainSettingsShoulder(1.0f, 2.0f, 3.0f, 4.0f));
    kinds.emplace_back(new ChainSettingsArm(1.0f, 2.0f, s_X, s_Y, s_Z));
    kinds.emplace_back(new ChainSettingsHand(HandMotion::Tracker, {1, 2}));
    kinds.emplace_back(new ChainSettingsFinger(false, -1, 0, 0.02f));
    kinds.emplace_back(new ChainSettingsFoot({7}));
    kinds.emplace_back(new ChainSettingsToe(3, true));
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        EXPECT_EQ(static_cast<size_t>(kinds[i]->GetType()), i);
        std::unique_ptr<ChainSettings> clone(kinds[i]->Clone());
        EXPECT_EQ(clone->GetType(), kinds[i]->GetType());
        EXPECT_NE(clone.get(), kinds[i].get());
    }

    std::unique_ptr<ChainSettings> arm(kinds[6]->Clone());
    // The original goes first, so the checks below read values that the clone holds itself.
    kinds[6].reset();
    // An unchecked downcast; it holds because entry 6 was built as arm settings and its clone
    // reports the same type.
    const auto& armCopy = static_cast<const ChainSettingsArm&>(*arm);
    EXPECT_EQ(armCopy.GetArmLengthMultiplier(), 1.0f);
    EXPECT_EQ(armCopy.GetElbowRotationOffset(), 2.0f);
    EXPECT_EQ(armCopy.GetArmRotationOffset(), s_X);
    EXPECT_EQ(armCopy.GetPositionMultiplier(), s_Y);
    EXPECT_EQ(armCopy.GetPositionOffset(), s_Z);
}

TEST(ChainSettings, ChainIDListsKeepOrderAndDuplicates)
{
    ChainSettingsHand hand(HandMotion::Auto, {1, 2, 3, 4, 5});
    EXPECT_EQ(hand.GetFingerChainIDsSize(), 5u);
    EXPECT_EQ(hand.GetFingerChainID(4), 5u);
    // A position past the end gives 0. The rigs below use 0 as a real chain ID, so a caller has to
    // compare with the size to tell the two apart.
    EXPECT_EQ(hand.GetFingerChainID(5), 0u);

    // The list is now {1, 2, 3, 4, 5, 2}. Removal takes the first match only, which leaves the
    // added 2 at the end.
    hand.AddFingerChainID(2);
    EXPECT_TRUE(hand.RemoveFingerChainID(2));
    EXPECT_EQ(hand.GetFingerChainIDs(), (std::vector<uint32_t>{1, 3, 4, 5, 2}));
    EXPECT_FALSE(hand.RemoveFingerChainID(9));

    std::unique_ptr<ChainSettingsHand> copy(hand.Clone());
    // The copy was made before this, so it must still hold its five IDs afterwards.
    hand.RemoveAllFingerChainIDs();
    EXPECT_EQ(hand.GetFingerChainIDsSize(), 0u);
    EXPECT_EQ(copy->GetFingerChainIDs(), (std::vector<uint32_t>{1, 3, 4, 5, 2}));
    EXPECT_EQ(copy->GetHandMotion(), HandMotion::Auto);
    copy->SetChainIDs({8});
    EXPECT_EQ(copy->GetFingerChainIDs(), std::vector<uint32_t>{8});

    ChainSettingsFoot foot({});
    foot.AddToeChainID(4);
    foot.AddToeChainID(4);
    // Of two equal entries one goes and one stays.
    EXPECT_TRUE(foot.RemoveToeChainID(4));
    EXPECT_EQ(foot.GetToeChainIDs(), std::vector<uint32_t>{4});
    EXPECT_EQ(foot.GetToeChainID(1), 0u);
    foot.RemoveAllToeChainIDs();
    EXPECT_EQ(foot.GetToeChainIDsSize(), 0u);
}

TEST(Chain, SetNewNodeRotationTurnsOnlyTheNodeAndRecordsTheChange)
{
    FakeSkeleton skeleton;
    Node* root = skeleton.MakeNode(1, nullptr, glm::vec3(0.0f));
    root->SetLocalScale(glm::vec3(1, 2, 3));
    Node* child = skeleton.MakeNode(2, root, glm::vec3(0, 0, 1), Turn(s_X, 15.0f));
    // Recorded before the turn, because the child's world transform must come out the same even
    // though its parent rotates. Its local transform has to make up for the difference.
    const Transform childBefore = child->GetWorldTransform();

    // After a quarter turn about Z the node's local X axis lies along world Y, where the scale was
    // 2, so (1, 2, 3) has to become (2, 1, 3).
    const glm::quat target = Turn(s_Z, 90.0f);
    Chain::SetNewNodeRotation(root, target, true);
    EXPECT_TRUE(SameRotation(root->GetWorldRotation(), target));
    // The X and Y scales stay on the axes that now point the same way.
    EXPECT_TRUE(VecNear(root->GetWorldScale(), glm::vec3(2, 1, 3)));
    EXPECT_TRUE(VecNear(child->GetWorldPosition(), childBefore.GetPosition()));
    EXPECT_TRUE(SameRotation(child->GetWorldRotation(), childBefore.GetRotation()));
    EXPECT_TRUE(VecNear(child->GetWorldScale(), childBefore.GetScale()));
    const NodeSettingsRotationOffset* offset = OffsetOf(root);
    ASSERT_NE(offset, nullptr);
    EXPECT_TRUE(offset->GetIsApplied());
    // The offset records the change in rotation. The root started at identity, so here the change
    // equals the target itself.
    EXPECT_TRUE(SameRotation(offset->GetRotationOffset(), target));

    // A node whose offset is applied is left alone.
    Chain::SetNewNodeRotation(root, s_Identity, true);
    EXPECT_TRUE(SameRotation(root->GetWorldRotation(), target));
}

TEST(Chain, SetNewNodeRotationKeepsAPendingOffsetObject)
{
    // The false marks the offset as not yet applied. In that state the node may still be turned,
    // but the existing settings object must be kept, still pending.
    Node node(1, "node", NodeType::Joint, {new NodeSettingsRotationOffset(Turn(s_X, 10.0f), false)});
    NodeSettingsRotationOffset* pending = OffsetOf(&node);
    Chain::SetNewNodeRotation(&node, Turn(s_Y, 40.0f), true);
    EXPECT_EQ(OffsetOf(&node), pending);
    EXPECT_FALSE(pending->GetIsApplied());
    // The result is the requested rotation alone; the pending 10 degrees about X are not mixed in.
    EXPECT_TRUE(SameRotation(node.GetWorldRotation(), Turn(s_Y, 40.0f)));
}

// A wrist (id 1, chain 0) at the origin and one finger chain (id 1) whose
// nodes (ids 10, 11, ...) hang one under the other, the first under the wrist
// or, when given, under a metacarpal node (id 9).
struct FingerRig
{
    // The pointers below lead to objects made by this skeleton and are good only as long as it
    // lives.
    FakeSkeleton skeleton{"rig"};
    Node* wrist = nullptr;
    Node* metacarpal = nullptr;
    std::vector<Node*> nodes;
    Chain* hand = nullptr;
    Chain* finger = nullptr;

    FingerRig(ChainType type, Side side, glm::quat handRotation, const std::vector<glm::vec3>& positions,
              const glm::vec3* metacarpalPosition = nullptr)
    {
        wrist = skeleton.MakeNode(1, nullptr, glm::vec3(0.0f), handRotation);
        Node* parent = wrist;
        if (metacarpalPosition != nullptr)
        {
            metacarpal = skeleton.MakeNode(9, wrist, *metacarpalPosition);
            parent = metacarpal;
        }
        for (size_t i = 0; i < positions.size(); ++i)
        {
            // Each node becomes the parent of the next. The positions are in world space: the bent
            // finger's y of 0.5 reads back unchanged even under a hand turned about Z.
            parent = skeleton.MakeNode(10 + static_cast<uint32_t>(i), parent, positions[i]);
            nodes.push_back(parent);
        }
        // The two chains refer to each other by ID: the hand lists finger chain 1, and the finger
        // names hand chain 0. A metacarpal ID of -1 means there is none.
        hand = skeleton.MakeChain(0, ChainType::Hand, side, {wrist}, new ChainSettingsHand(HandMotion::None, {1}));
        finger = skeleton.MakeChain(1, type, side, nodes,
                                    new ChainSettingsFinger(false, metacarpal != nullptr ? 9 : -1, 0, 0.0f));
    }

    std::vector<glm::vec3> Positions() const
    {
        std::vector<glm::vec3> positions;
        for (const Node* node : nodes)
        {
            positions.push_back(node->GetWorldPosition());
        }
        return positions;
    }
};

// The straight finger defines no bending plane, so its up direction has to come from elsewhere.
// The bent one lifts its two middle nodes along +Y and so bends in the YZ plane.
const std::vector<glm::vec3> s_StraightFinger = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}};
const std::vector<glm::vec3> s_BentFinger = {{0, 0, 1}, {0, 0.5f, 2}, {0, 0.5f, 3}, {0, 0, 4}};

TEST(ChainFixRotations, StraightFingerTakesUpFromTheHand)
{
    // The quarter turn about Z takes the hand's up from +Y to -X. That is the value expected
    // below, and it could not be mistaken for world up.
    FingerRig rig(ChainType::FingerIndex, Side::Right, Turn(s_Z, 90.0f), s_StraightFinger);
    ASSERT_TRUE(rig.finger->FixChainNodeRotations(&rig.skeleton));
    for (size_t j = 0; j < rig.nodes.size(); ++j)
    {
        EXPECT_TRUE(VecNear(rig.nodes[j]->GetForward(), s_Z)) << j;
        EXPECT_TRUE(VecNear(rig.nodes[j]->GetUp(), -s_X)) << j;
        ASSERT_NE(OffsetOf(rig.nodes[j]), nullptr) << j;
        EXPECT_TRUE(OffsetOf(rig.nodes[j])->GetIsApplied()) << j;
    }
    // The nodes hang one under the other, so each turn would swing the rest of the finger if the
    // children were not held in place.
    const std::vector<glm::vec3> positions = rig.Positions();
    for (size_t j = 0; j < positions.size(); ++j)
    {
        EXPECT_TRUE(VecNear(positions[j], s_StraightFinger[j])) << j;
    }
}

TEST(ChainFixRotations, BentFingerTakesUpFromItsOwnBend)
{
    // The hand is turned as in the straight case, so an up direction taken from it would be -X.
    // The expected ones lie in the YZ plane and show that the bend wins.
    FingerRig rig(ChainType::FingerIndex, Side::Right, Turn(s_Z, 90.0f), s_BentFinger);
    ASSERT_TRUE(rig.finger->FixChainNodeRotations(&rig.skeleton));

    const glm::vec3 first = glm::normalize(glm::vec3(0, 0.5f, 1));
    const glm::vec3 last = glm::normalize(glm::vec3(0, -0.5f, 1));
    EXPECT_TRUE(VecNear(rig.nodes[0]->GetForward(), first));
    // Up is forward turned a quarter within the bending plane: forward (0, 0.447, 0.894) gives up
    // (0, 0.894, -0.447).
    EXPECT_TRUE(VecNear(rig.nodes[0]->GetUp(), glm::vec3(0, first.z, -first.y)));
    EXPECT_TRUE(VecNear(rig.nodes[1]->GetForward(), s_Z));
    EXPECT_TRUE(VecNear(rig.nodes[1]->GetUp(), s_Y));
    EXPECT_TRUE(VecNear(rig.nodes[2]->GetForward(), last));
    EXPECT_TRUE(VecNear(rig.nodes[2]->GetUp(), glm::vec3(0, last.z, -last.y)));
    // The tip takes the rotation of the node before it.
    EXPECT_TRUE(SameRotation(rig.nodes[3]->GetWorldRotation(), rig.nodes[2]->GetWorldRotation()));
    const std::vector<glm::vec3> positions = rig.Positions();
    for (size_t j = 0; j < positions.size(); ++j)
    {
        EXPECT_TRUE(VecNear(positions[j], s_BentFinger[j])) << j;
    }
}

TEST(ChainFixRotations, ThumbUpIsTheHandTurnedAQuarterTowardsItsSide)
{
    struct Case
    {
        Side side;
        glm::vec3 up;
    };
    const Case cases[] = {{Side::Right, -s_X}, {Side::Left, s_X}};
    for (const Case& c : cases)
    {
        // With a straight finger and an unturned hand, the starting up is +Y. A turn of +90
        // degrees about Z gives -X for the right hand, and -90 degrees gives +X for the left.
        FingerRig rig(ChainType::FingerThumb, c.side, s_Identity, s_StraightFinger);
        ASSERT_TRUE(rig.finger->FixChainNodeRotations(&rig.skeleton));
        EXPECT_TRUE(VecNear(rig.nodes[0]->GetForward(), s_Z)) << static_cast<int>(c.side);
        EXPECT_TRUE(VecNear(rig.nodes[0]->GetUp(), c.up)) << static_cast<int>(c.side);
    }
}

TEST(ChainFixRotations, MetacarpalPointsAtTheFingerBaseWithTheHandsUp)
{
    const glm::vec3 metacarpalPosition(0.5f, 0.0f, 0.2f);
    FingerRig rig(ChainType::FingerRing, Side::Right, Turn(s_Z, 90.0f), s_StraightFinger, &metacarpalPosition);
    ASSERT_TRUE(rig.finger->FixChainNodeRotations(&rig.skeleton));

    const glm::vec3 forward = glm::normalize(s_StraightFinger[0] - metacarpalPosition);
    // The hand's up, -X, is not at right angles to forward, so it is squared off with two cross
    // products. Forward is about (-0.530, 0, 0.848), right becomes +Y, and up comes out as about
    // (-0.848, 0, -0.530).
    const glm::vec3 right = glm::normalize(glm::cross(-s_X, forward));
    EXPECT_TRUE(VecNear(rig.metacarpal->GetForward(), forward));
    EXPECT_TRUE(VecNear(rig.metacarpal->GetUp(), glm::cross(forward, right)));
    EXPECT_TRUE(VecNear(rig.metacarpal->GetWorldPosition(), metacarpalPosition));
    ASSERT_NE(OffsetOf(rig.metacarpal), nullptr);
    EXPECT_TRUE(OffsetOf(rig.metacarpal)->GetIsApplied());
    const std::vector<glm::vec3> positions = rig.Positions();
    for (size_t j = 0; j < positions.size(); ++j)
    {
        EXPECT_TRUE(VecNear(positions[j], s_StraightFinger[j])) << j;
    }
}

TEST(ChainFixRotations, SecondRunTurnsNothing)
{
    const glm::vec3 metacarpalPosition(0.5f, 0.0f, 0.2f);
    FingerRig rig(ChainType::FingerIndex, Side::Left, Turn(s_Y, 30.0f), s_BentFinger, &metacarpalPosition);
    ASSERT_TRUE(rig.finger->FixChainNodeRotations(&rig.skeleton));
    ASSERT_TRUE(rig.hand->FixChainNodeRotations(&rig.skeleton));
    std::vector<Node*> all = rig.nodes;
    all.push_back(rig.metacarpal);
    all.push_back(rig.wrist);
    // Copies taken after the first run, so they hold the corrected state that the second run must
    // leave alone.
    std::vector<Transform> before;
    for (const Node* node : all)
    {
        before.push_back(node->GetWorldTransform());
    }

    // The second run still reports success although it finds nothing to turn.
    EXPECT_TRUE(rig.finger->FixChainNodeRotations(&rig.skeleton));
    EXPECT_TRUE(rig.hand->FixChainNodeRotations(&rig.skeleton));
    for (size_t i = 0; i < all.size(); ++i)
    {
        // Exact equality on purpose: a node that was turned again by a tiny amount, or rewritten
        // with rounding, would fail.
        EXPECT_EQ(all[i]->GetWorldRotation(), before[i].GetRotation()) << i;
        EXPECT_EQ(all[i]->GetWorldPosition(), before[i].GetPosition()) << i;
        EXPECT_EQ(all[i]->GetWorldScale(), before[i].GetScale()) << i;
    }
}

TEST(ChainFixRotations, TwoNodeFingerOnlyAppliesPendingOffsets)
{
    FingerRig rig(ChainType::FingerPinky, Side::Right, s_Identity, {{0, 0, 1}, {0, 0, 2}});
    rig.nodes[0]->AddSettings(new NodeSettingsRotationOffset(Turn(s_X, 30.0f), false));
    const Transform tipBefore = rig.nodes[1]->GetWorldTransform();

    // False means that the chain was not reoriented, not that nothing changed: the pending offset
    // on the first node is still applied.
    EXPECT_FALSE(rig.finger->FixChainNodeRotations(&rig.skeleton));
    EXPECT_TRUE(SameRotation(rig.nodes[0]->GetWorldRotation(), Turn(s_X, 30.0f)));
    EXPECT_TRUE(OffsetOf(rig.nodes[0])->GetIsApplied());
    EXPECT_EQ(OffsetOf(rig.nodes[1]), nullptr);
    EXPECT_TRUE(VecNear(rig.nodes[1]->GetWorldPosition(), tipBefore.GetPosition()));
    EXPECT_TRUE(SameRotation(rig.nodes[1]->GetWorldRotation(), tipBefore.GetRotation()));
}

TEST(ChainFixRotations, OtherChainTypesOnlyApplyPendingOffsets)
{
    FakeSkeleton skeleton;
    Node* shoulder = skeleton.MakeNode(1, nullptr, glm::vec3(0.0f));
    Node* elbow = skeleton.MakeNode(2, shoulder, glm::vec3(0, 0, 1));
    Node* wrist = skeleton.MakeNode(3, elbow, glm::vec3(0, 0, 2));
    // The one pending offset in this chain. The elbow alone should turn and the wrist should stay
    // at (0, 0, 2), while the other two nodes get no offset.
    elbow->AddSettings(new NodeSettingsRotationOffset(Turn(s_Y, -90.0f), false));
    Chain* arm = skeleton.MakeChain(1, ChainType::Arm, Side::Left, {shoulder, elbow, wrist}, nullptr);

    EXPECT_FALSE(arm->FixChainNodeRotations(&skeleton));
    EXPECT_TRUE(SameRotation(elbow->GetWorldRotation(), Turn(s_Y, -90.0f)));
    EXPECT_TRUE(VecNear(wrist->GetWorldPosition(), glm::vec3(0, 0, 2)));
    EXPECT_EQ(OffsetOf(shoulder), nullptr);
    EXPECT_EQ(OffsetOf(wrist), nullptr);

    // A chain with no nodes and no type is accepted and reports false.
    Chain empty(2);
    EXPECT_FALSE(empty.FixChainNodeRotations(&skeleton));
}

// A wrist (chain 0) and one single-node chain per finger, at the given base positions.
struct HandRig
{
    // HandWithoutUsableFingersWarnsAndFails looks for this name in a warning, so the two have to
    // change together.
    FakeSkeleton skeleton{"left rig"};
    Node* wrist = nullptr;
    Chain* hand = nullptr;

    HandRig(Side side, const std::vector<std::pair<ChainType, glm::vec3>>& fingers)
    {
        wrist = skeleton.MakeNode(1, nullptr, glm::vec3(0.0f));
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < fingers.size(); ++i)
        {
            // A finger's node and its chain share one ID, so with s_FullHand node 11 is the base
            // of the index finger.
            const uint32_t id = 10 + static_cast<uint32_t>(i);
            Node* base = skeleton.MakeNode(id, wrist, fingers[i].second);
            skeleton.MakeChain(id, fingers[i].first, side, {base}, new ChainSettingsFinger(false, -1, 0, 0.0f));
            ids.push_back(id);
        }
        hand = skeleton.MakeChain(0, ChainType::Hand, side, {wrist}, new ChainSettingsHand(HandMotion::None, ids));
    }
};

// The four finger bases lie on one line at z = 2, one unit apart, so the direction across the hand
// is plain. The thumb sits off that line and shows whether it is counted.
const std::vector<std::pair<ChainType, glm::vec3>> s_FullHand = {
    {ChainType::FingerThumb, {2.0f, 0.0f, 1.0f}},  {ChainType::FingerIndex, {1.5f, 0.0f, 2.0f}},
    {ChainType::FingerMiddle, {0.5f, 0.0f, 2.0f}}, {ChainType::FingerRing, {-0.5f, 0.0f, 2.0f}},
    {ChainType::FingerPinky, {-1.5f, 0.0f, 2.0f}},
};

TEST(ChainFixRotations, WristLooksAlongTheFingersWithUpAcrossThem)
{
    struct Case
    {
        Side side;
        glm::vec3 up;
    };
    // Forward is the mean finger base direction, thumb included: (0.4, 0, 1.8).
    // The fingers run along -X from the index, so forward x across is -Y.
    const Case cases[] = {{Side::Right, -s_Y}, {Side::Left, s_Y}};
    for (const Case& c : cases)
    {
        // Each side needs a new rig, since a wrist whose offset is already applied would not be
        // turned again.
        HandRig rig(c.side, s_FullHand);
        ASSERT_TRUE(rig.hand->FixChainNodeRotations(&rig.skeleton));
        EXPECT_TRUE(VecNear(rig.wrist->GetForward(), glm::normalize(glm::vec3(0.4f, 0.0f, 1.8f))));
        EXPECT_TRUE(VecNear(rig.wrist->GetUp(), c.up));
        ASSERT_NE(OffsetOf(rig.wrist), nullptr);
        EXPECT_TRUE(OffsetOf(rig.wrist)->GetIsApplied());
        // The finger bases stay where they were.
        EXPECT_TRUE(VecNear(rig.skeleton.GetNode(11)->GetWorldPosition(), glm::vec3(1.5f, 0.0f, 2.0f)));
    }
}

TEST(ChainFixRotations, WristUpIsWorldUpWhenOnlyTheReferenceFingerRemains)
{
    // With the thumb left out of the across direction, the middle finger alone spans no line, so
    // up falls back to +Y. It is not flipped for the side, although a full right hand gives -Y.
    // Forward still averages both bases: (2, 0, 1) and (0, 0, 2) give (1, 0, 1.5).
    HandRig rig(Side::Right, {{ChainType::FingerThumb, {2.0f, 0.0f, 1.0f}}, {ChainType::FingerMiddle, {0, 0, 2}}});
    ASSERT_TRUE(rig.hand->FixChainNodeRotations(&rig.skeleton));
    EXPECT_TRUE(VecNear(rig.wrist->GetUp(), s_Y));
    EXPECT_TRUE(VecNear(rig.wrist->GetForward(), glm::normalize(glm::vec3(1.0f, 0.0f, 1.5f))));
}

TEST(ChainFixRotations, HandWithoutUsableFingersWarnsAndFails)
{
    KalvoTest::LogCapture log;
    // The hand does have a finger chain here, but a thumb alone is not enough to orient a wrist.
    // The failure has to come before any change, so the wrist keeps its rotation and gets no
    // offset.
    HandRig thumbOnly(Side::Left, {{ChainType::FingerThumb, {2.0f, 0.0f, 1.0f}}});
    EXPECT_FALSE(thumbOnly.hand->FixChainNodeRotations(&thumbOnly.skeleton));
    EXPECT_TRUE(log.Contains("FixChainNodeRotations - No fingers found", 2));
    EXPECT_EQ(OffsetOf(thumbOnly.wrist), nullptr);
    EXPECT_EQ(thumbOnly.wrist->GetWorldRotation(), s_Identity);

    HandRig none(Side::Left, {});
    // No chain in the skeleton has ID 42, so the list is not empty but leads nowhere. This case
    // has its own message, which names the skeleton.
    none.hand->SetChainSettings(new ChainSettingsHand(HandMotion::None, {42}));
    EXPECT_FALSE(none.hand->FixChainNodeRotations(&none.skeleton));
    EXPECT_TRUE(log.Contains("FixChainNodeRotations - left rig - hand chain has no fingers", 2));
}

TEST(ChainFixRotations, WristWithAnOffsetIsLeftAlone)
{
    HandRig rig(Side::Right, s_FullHand);
    // The offset is marked as applied although the wrist is still at identity. The flag alone
    // decides, so the wrist is skipped and the call still reports success.
    rig.wrist->AddSettings(new NodeSettingsRotationOffset(Turn(s_Z, 20.0f), true));
    EXPECT_TRUE(rig.hand->FixChainNodeRotations(&rig.skeleton));
    EXPECT_EQ(rig.wrist->GetWorldRotation(), s_Identity);
}
} // namespace
} // namespace ChainTests
