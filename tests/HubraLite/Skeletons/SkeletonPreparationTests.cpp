/*
 * Builds small node trees and chains and checks what preparing a skeleton for retargeting does to
 * them, along with the two free functions that order chains. Most tests fill a skeleton through
 * SkeletonTreeBuilder, attach settings or chains, call PrepareSkeletonForRetargeting, and then
 * read the result through node and chain pointers taken beforehand. Its bool argument decides
 * whether chains that could not be fixed are removed. The ordering tests call SortByFingerChain
 * and OrderChainsByHierarchy directly on chains from MakeChain, which belong to no skeleton.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "tests/HubraLite/Skeletons/SkeletonTreeBuilder.h"
#include "tests/Math/GlmTestUtilities.h"
#include "tests/support/LogCapture.h"

namespace SkeletonPreparationTests
{
namespace
{
using HubraLite::Definitions::Chain;
using HubraLite::Definitions::ChainSettingsFinger;
using HubraLite::Definitions::ChainSettingsHead;
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::NodeSettingsLeaf;
using HubraLite::Definitions::NodeSettingsType;
using HubraLite::Definitions::NodeType;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Skeleton;
using HubraLite::Definitions::Transform;
using KalvoTest::SkeletonTreeBuilder;
using KalvoTest::VecNear;

// Ids come back in the order the skeleton holds its chains, so comparing the result checks both
// which chains remain and how they are ordered.
std::vector<uint32_t> ChainIDs(const Skeleton& skeleton)
{
    std::vector<uint32_t> ids;
    for (const Chain* chain : skeleton.GetChains())
    {
        ids.push_back(chain->GetID());
    }
    return ids;
}

// The caller owns the chain, but the nodes are plain pointers and have to outlive it. An empty
// node list is allowed: the comparator cases need no nodes, and the hierarchy test uses one to get
// a chain dropped.
std::unique_ptr<Chain> MakeChain(uint32_t id, ChainType type, Side side, const std::vector<Node*>& nodes)
{
    auto chain = std::make_unique<Chain>(id);
    chain->SetType(type);
    chain->SetSide(side);
    chain->SetNodes(nodes);
    return chain;
}

TEST(SkeletonPreparation, LeafSettingBecomesALeafNodeUnderItsNode)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* root = builder.Add("root", nullptr, {0.0f, 1.0f, 0.0f});
    Node* tip = builder.Add("tip", root, {0.1f, 1.0f, 0.0f});
    // The tip is turned so that its own axes differ from the world's. The leaf is still expected
    // on the tip's local X axis with no rotation of its own, so the setting's direction counts in
    // the node's local space.
    tip->SetWorldRotation(glm::angleAxis(glm::radians(30.0f), glm::vec3(0.0f, 0.0f, 1.0f)));
    // The direction has length 2 on purpose. The leaf is expected at 0.05 along X, not 2 * 0.05 =
    // 0.1, so the direction is normalised before the length is applied.
    tip->AddSettings(new NodeSettingsLeaf(glm::vec3(2.0f, 0.0f, 0.0f), 0.05f));

    skeleton.PrepareSkeletonForRetargeting(true);

    // A fatal assertion, because the next line reads child 0 and would have nothing to read if no
    // leaf was made.
    ASSERT_EQ(tip->GetChildCount(), 1u);
    const Node* leaf = tip->GetChildAt(0);
    EXPECT_EQ(leaf->GetName(), "tip_leaf");
    // Root and tip are the two nodes already present, so the new node gets the next id, 3, and
    // must be found under it in the skeleton below.
    EXPECT_EQ(leaf->GetID(), 3u);
    EXPECT_EQ(leaf->GetNodeType(), NodeType::Leaf);
    EXPECT_TRUE(VecNear(leaf->GetLocalPosition(), glm::vec3(0.05f, 0.0f, 0.0f)));
    // glm's quaternion constructor takes w first, so this is the identity rotation.
    EXPECT_TRUE(KalvoTest::SameRotation(leaf->GetLocalRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(skeleton.GetNode(3), leaf);
    // The setting stays on the tip. A leaf that carried it too would itself ask for a leaf.
    EXPECT_FALSE(leaf->ContainsSettings(NodeSettingsType::Leaf));
}

TEST(SkeletonPreparation, LeafSettingWithoutDirectionOrLengthMakesNoNode)
{
    // Each case spoils just one of the two inputs, so a check on the direction alone or on the
    // length alone is not enough. A zero direction cannot be normalised, and a zero length would
    // put the leaf on its parent.
    const struct
    {
        const char* name;
        glm::vec3 direction;
        float length;
    } cases[] = {
        {"zero direction", glm::vec3(0.0f), 0.05f},
        {"zero length", glm::vec3(1.0f, 0.0f, 0.0f), 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Skeleton skeleton;
        SkeletonTreeBuilder builder(skeleton);
        Node* root = builder.Add("root", nullptr, {0.0f, 0.0f, 0.0f});
        root->AddSettings(new NodeSettingsLeaf(c.direction, c.length));
        skeleton.PrepareSkeletonForRetargeting(true);
        EXPECT_EQ(root->GetChildCount(), 0u);
        // The total is checked as well as the children, so a node that was created but never
        // attached would also fail the test.
        EXPECT_EQ(skeleton.GetNodeCount(), 1u);
    }
}

TEST(SkeletonPreparation, ChainsAskingForALeafAreExtendedByTheFirstLeafChild)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* a = builder.Add("a", nullptr, {0.0f, 0.0f, 0.0f});
    Node* b = builder.Add("b", a, {0.0f, 0.1f, 0.0f});
    // This ordinary child is added before preparation creates the leaf, so it is the first child
    // of b. The head chain must still pick b_leaf, which means the search goes by node type and
    // not by child position.
    builder.Add("other", b, {0.0f, 0.2f, 0.1f});
    b->AddSettings(new NodeSettingsLeaf(glm::vec3(0.0f, 1.0f, 0.0f), 0.1f));
    // The three chains share the same nodes and each of the other two differs from this one in a
    // single respect: the second has no valid type, the third does not ask for a leaf. Only this
    // one may grow from two nodes to three.
    Chain* head = skeleton.AddChain(1, ChainType::Head, 0, Side::Centre, {a, b},
                                    new ChainSettingsHead(0.0f, 0.0f, 0.0f, true));
    Chain* untyped = skeleton.AddChain(2, ChainType::Invalid, 0, Side::Centre, {a, b},
                                       new ChainSettingsHead(0.0f, 0.0f, 0.0f, true));
    Chain* noLeaf = skeleton.AddChain(3, ChainType::Head, 0, Side::Centre, {a, b},
                                      new ChainSettingsHead(0.0f, 0.0f, 0.0f, false));

    // Without removal the chains stay whether their rotations could be fixed
    // or not.
    skeleton.PrepareSkeletonForRetargeting(false);

    ASSERT_EQ(head->GetNodeSize(), 3u);
    EXPECT_EQ(head->GetNode(2)->GetName(), "b_leaf");
    EXPECT_EQ(untyped->GetNodeSize(), 2u);
    EXPECT_EQ(noLeaf->GetNodeSize(), 2u);
    EXPECT_EQ(skeleton.GetChainSize(), 3u);
}

// The key is the data type times the side (left 1, right 2): on a two-hand
// rig the right thumb (10) and index (12) come before the left hand (13).
TEST(SkeletonPreparation, FingerChainComparatorOrdersByDataTypeTimesSide)
{
    const struct
    {
        Side sideA;
        ChainType typeA;
        Side sideB;
        ChainType typeB;
        // The expected result of asking whether a goes before b. Equal keys expect false in both
        // directions, because the standard sorts need a strict weak ordering, in which no element
        // precedes itself or its equal.
        bool aFirst;
    } cases[] = {
        // Keys 10 and 13: the side alone would put the left hand first.
        {Side::Right, ChainType::FingerThumb, Side::Left, ChainType::Hand, true},
        {Side::Left, ChainType::Hand, Side::Right, ChainType::FingerThumb, false},
        {Side::Right, ChainType::FingerIndex, Side::Left, ChainType::Hand, true},
        // Keys 13 and 14.
        {Side::Left, ChainType::Hand, Side::Right, ChainType::FingerMiddle, true},
        // Keys 26 and 13.
        {Side::Right, ChainType::Hand, Side::Left, ChainType::Hand, false},
        {Side::Left, ChainType::Hand, Side::Right, ChainType::Hand, true},
        // Keys 5 and 6 on one side; 15 (a centre thumb) after 12.
        {Side::Left, ChainType::FingerThumb, Side::Left, ChainType::FingerIndex, true},
        {Side::Centre, ChainType::FingerThumb, Side::Right, ChainType::FingerIndex, false},
        // Keys 0: no side, or no type; 0 before every positive key.
        {Side::Invalid, ChainType::Hand, Side::Left, ChainType::FingerThumb, true},
        {Side::Left, ChainType::Invalid, Side::Left, ChainType::Arm, true},
        // Equal keys, neither first: 10 and 10, 0 and 0, a chain and itself.
        {Side::Right, ChainType::FingerThumb, Side::Left, ChainType::Pelvis, false},
        {Side::Left, ChainType::Pelvis, Side::Right, ChainType::FingerThumb, false},
        {Side::Invalid, ChainType::Arm, Side::Left, ChainType::Invalid, false},
        {Side::Left, ChainType::FingerIndex, Side::Left, ChainType::FingerIndex, false},
    };
    for (const auto& c : cases)
    {
        const std::unique_ptr<Chain> a = MakeChain(1, c.typeA, c.sideA, {});
        const std::unique_ptr<Chain> b = MakeChain(2, c.typeB, c.sideB, {});
        // The enums are cast to int to be printable; the message identifies the failing case,
        // since this loop sets no trace.
        EXPECT_EQ(HubraLite::Definitions::SortByFingerChain(a.get(), b.get()), c.aFirst)
            << static_cast<int>(c.sideA) << "/" << static_cast<int>(c.typeA) << " vs "
            << static_cast<int>(c.sideB) << "/" << static_cast<int>(c.typeB);
    }
}

TEST(SkeletonPreparation, HierarchyOrderPutsPelvisFirstAndShallowChainsBeforeDeeperOnes)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    // The nodes form a single line, so the number in each name is also the node's depth below the
    // root.
    Node* n0 = builder.Add("n0", nullptr, {0.0f, 0.0f, 0.0f});
    Node* n1 = builder.Add("n1", n0, {0.0f, 0.1f, 0.0f});
    Node* n2 = builder.Add("n2", n1, {0.0f, 0.2f, 0.0f});
    Node* n3 = builder.Add("n3", n2, {0.0f, 0.3f, 0.0f});

    std::vector<std::unique_ptr<Chain>> chains;
    // Taken one at a time, the chains build up the order 1; then 1, 2; then 3, 1, 2; then 5, 3, 1,
    // 2; and finally 5, 3, 1, 6, 2. Chains 1 and 6 have equal depth and keep their input order.
    chains.push_back(MakeChain(1, ChainType::Arm, Side::Left, {n2}));
    chains.push_back(MakeChain(2, ChainType::Spine, Side::Centre, {n3}));
    chains.push_back(MakeChain(3, ChainType::Neck, Side::Centre, {n1}));
    chains.push_back(MakeChain(4, ChainType::Head, Side::Centre, {}));
    chains.push_back(MakeChain(5, ChainType::Pelvis, Side::Centre, {n0}));
    chains.push_back(MakeChain(6, ChainType::Leg, Side::Left, {n2}));

    // Ownership moves into the function and comes back with the result, so the chains must be read
    // from the returned vector afterwards.
    const std::vector<std::unique_ptr<Chain>> ordered =
        HubraLite::Definitions::OrderChainsByHierarchy(std::move(chains));
    std::vector<uint32_t> ids;
    for (const std::unique_ptr<Chain>& chain : ordered)
    {
        ids.push_back(chain->GetID());
    }
    // 1 (depth 2) first; 2 (3) after it; 3 (1) before 1; 4 has no nodes and
    // is dropped; 5 is a pelvis; 6 (2) goes before 2, the first deeper one.
    EXPECT_EQ(ids, (std::vector<uint32_t>{5, 3, 1, 6, 2}));
}

TEST(SkeletonPreparation, DegenerateFingerChainKeepsItsRestPoseAndIsDropped)
{
    // Both cases have the three nodes a finger needs, so only the geometry can make them fail. In
    // the first, the tip returns to the root and the line between them has no length; in the
    // second, the first bone has none.
    const struct
    {
        const char* name;
        glm::vec3 positions[3];
    } cases[] = {
        {"tip on the root", {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.04f}, {0.0f, 1.0f, 0.0f}}},
        {"bone of no length", {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.04f}}},
    };
    for (const auto& c : cases)
    {
        for (const bool remove : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (remove ? ", removing" : ", keeping"));
            Skeleton skeleton;
            skeleton.SetName("glove rig");
            SkeletonTreeBuilder builder(skeleton);
            const std::vector<Node*> nodes =
                builder.AddRun("j", nullptr, {c.positions[0], c.positions[1], c.positions[2]});
            skeleton.AddChain(4, ChainType::FingerIndex, 0, Side::Right, nodes,
                              new ChainSettingsFinger(false, -1, -1, 0.0f));
            // Copies of the local transforms, taken before preparation can touch the nodes. They
            // are compared below with a tolerance of zero, so even a rounding error from changing
            // a pose and restoring it would fail.
            std::vector<Transform> before;
            for (const Node* node : nodes)
            {
                before.push_back(node->GetLocalTransform());
            }

            // The capture has to exist before the preparation runs. A new one is made on each
            // pass, so the expected count of one message holds for that pass alone.
            KalvoTest::LogCapture log;
            skeleton.PrepareSkeletonForRetargeting(remove);

            EXPECT_EQ(skeleton.GetChainSize(), remove ? 0u : 1u);
            EXPECT_EQ(log.Count("Chain 4 of skeleton 'glove rig' has degenerate geometry; its rest pose is kept", 2),
                      1u);
            for (size_t i = 0; i < nodes.size(); ++i)
            {
                EXPECT_TRUE(VecNear(nodes[i]->GetLocalPosition(), before[i].GetPosition(), 0.0f));
                EXPECT_TRUE(KalvoTest::QuatNear(nodes[i]->GetLocalRotation(), before[i].GetRotation(), 0.0f));
                EXPECT_TRUE(VecNear(nodes[i]->GetLocalScale(), before[i].GetScale(), 0.0f));
                // A chain that is given up must not leave a rotation offset behind on its nodes,
                // even when the chain itself is kept.
                EXPECT_FALSE(nodes[i]->ContainsSettings(NodeSettingsType::RotationOffset));
            }
        }
    }
}

TEST(SkeletonPreparation, ChainsThatCannotBeFixedAreDroppedOnlyWhenAsked)
{
    for (const bool remove : {true, false})
    {
        SCOPED_TRACE(remove);
        Skeleton skeleton;
        SkeletonTreeBuilder builder(skeleton);
        // A straight finger with bones of 4 cm and 3 cm. Its chain can be fixed and must survive
        // both passes, which shows that removal takes out only the chain that failed.
        const std::vector<Node*> nodes =
            builder.AddRun("j", nullptr, {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.04f}, {0.0f, 1.0f, 0.07f}});
        skeleton.AddChain(1, ChainType::FingerIndex, 0, Side::Right, nodes,
                          new ChainSettingsFinger(false, -1, -1, 0.0f));
        // Two nodes are too few for a finger.
        skeleton.AddChain(2, ChainType::FingerMiddle, 0, Side::Right, {nodes[1], nodes[2]},
                          new ChainSettingsFinger(false, -1, -1, 0.0f));

        skeleton.PrepareSkeletonForRetargeting(remove);

        // The second list is in parentheses because the preprocessor does not treat braces as
        // grouping: the comma in {1, 2} would otherwise split the macro's arguments.
        EXPECT_EQ(ChainIDs(skeleton), remove ? std::vector<uint32_t>{1} : (std::vector<uint32_t>{1, 2}));
    }
}
} // namespace
} // namespace SkeletonPreparationTests
