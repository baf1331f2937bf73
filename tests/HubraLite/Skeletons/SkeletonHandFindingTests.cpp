/*
 * Builds small skeletons joint by joint, runs the hand search on them and compares the resulting
 * chains, settings and leaves with values worked out by hand. The usual path is to build the tree,
 * move a few joints into a special pose, call AllocateChains and then look chains up by id.
 * AllocateChains delivers one hand, so a body with two needs FindAndBuildHands afterwards.
 * PrepareSkeletonForRetargeting comes last because it reorders the chain list, appends leaf nodes
 * and adds rotation offsets. The later cases call single steps of the search directly on chains
 * that are too short or have bones of no length.
 */
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"
#include "tests/HubraLite/Skeletons/SkeletonTreeBuilder.h"
#include "tests/Math/GlmTestUtilities.h"

namespace SkeletonHandFindingTests
{
namespace
{
using HubraLite::Definitions::Chain;
using HubraLite::Definitions::ChainSettingsFinger;
using HubraLite::Definitions::ChainSettingsHand;
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::HandMotion;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::NodeSettingsLeaf;
using HubraLite::Definitions::NodeSettingsType;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Skeleton;
using KalvoTest::AddHand;
using KalvoTest::BuiltHand;
using KalvoTest::Digit;
using KalvoTest::HandFrame;
using KalvoTest::SkeletonTreeBuilder;
using KalvoTest::VecNear;

// Chain ids of a hand built by AddHand as the first hand of a skeleton: the
// hand chain, then the digits in the order they hang under the wrist.
constexpr uint32_t s_HandChain = 1;
// These numbers hold for a hand found first. A second hand on the same skeleton continues at 7 for
// the hand and 8 to 12 for its digits, in this same hanging order. The order is not anatomical, so
// a digit's type can't be read off its id.
constexpr uint32_t s_PinkyChain = 2;
constexpr uint32_t s_ThumbChain = 3;
constexpr uint32_t s_RingChain = 4;
constexpr uint32_t s_IndexChain = 5;
constexpr uint32_t s_MiddleChain = 6;

// The cast gives null both when the chain has no settings and when they are of another kind, so a
// null check on the result covers the two. The chain itself is dereferenced and must not be null.
const ChainSettingsFinger* FingerOf(const Chain* chain)
{
    return dynamic_cast<const ChainSettingsFinger*>(chain->GetChainSettings());
}

const ChainSettingsHand* HandOf(const Chain* chain)
{
    return dynamic_cast<const ChainSettingsHand*>(chain->GetChainSettings());
}

// A null result stands for a node without a leaf, and the tests use it that way to prove that no
// leaf was made or that one was taken back.
const NodeSettingsLeaf* LeafOf(const Node* node)
{
    return dynamic_cast<const NodeSettingsLeaf*>(node->GetSettings(NodeSettingsType::Leaf));
}

// Keeps the chain's own node order, from base to tip, so comparing the result with a list checks
// the order as well as the membership. Names also make a failed comparison readable, which node
// pointers would not.
std::vector<std::string> NamesOf(const Chain* chain)
{
    std::vector<std::string> names;
    for (const Node* node : chain->GetNodes())
    {
        names.push_back(node->GetName());
    }
    return names;
}

// Looks at both local and world transforms, because normalizing a bone of no length yields NaN,
// which may sit in one of them before it reaches the other. It stops at the first bad node and is
// true for a skeleton without nodes.
bool AllNodesFinite(const Skeleton& skeleton)
{
    for (const Node* node : skeleton.GetNodes())
    {
        if (!KalvoTest::IsFinite(node->GetLocalPosition()) || !KalvoTest::IsFinite(node->GetLocalRotation()) ||
            !KalvoTest::IsFinite(node->GetWorldPosition()) || !KalvoTest::IsFinite(node->GetWorldRotation()))
        {
            return false;
        }
    }
    return true;
}

// A forearm with a hand at its end.
struct ArmWithHand
{
    // Has to outlive the hand below, whose node pointers refer to joints that were added to this
    // skeleton.
    Skeleton skeleton;
    BuiltHand hand;

    explicit ArmWithHand(const HandFrame& frame, bool metacarpalsOnWrist = false)
    {
        // The builder lives just for the constructor. A test that wants more joints later has to
        // create the nodes itself and add them to the skeleton.
        SkeletonTreeBuilder builder(skeleton);
        // The forearm lies 25 cm behind the wrist and is added first, so it takes node id 1 and
        // the wrist id 2. The node ids expected further down count on this order.
        Node* forearm = builder.Add("forearm", nullptr, frame.wrist - frame.forward * 0.25f);
        hand = AddHand(builder, forearm, frame, "", metacarpalsOnWrist);
    }

    // The index counts from the base of the digit. For a finger 0 is the metacarpal, 1 the
    // proximal, 2 the intermediate and 3 the distal joint; the thumb has three joints, so its last
    // index is 2.
    Node* Joint(Digit digit, size_t index) const { return hand.digits[static_cast<size_t>(digit)][index]; }
};

// Runs the same checks on a right hand and its mirror image, so a side mixed up in the search
// shows as a wrong side, a wrong finger type or a thumb direction with the wrong sign.
TEST(SkeletonHandFinding, FindsHandThumbAndFingersOfARealisticHandForBothSides)
{
    struct Case
    {
        const char* name;
        HandFrame frame;
        Side side;
        // Unit direction of the fingers' last bones in world space.
        glm::vec3 thumbLeafDirection;
    };
    // The thumb's last bone runs 3 cm forward and 1.5 cm further to the thumb
    // side: (-1.5, 0, 3) / 3.354 for the right hand, mirrored for the left.
    const Case cases[] = {
        {"right", KalvoTest::RightHandFrame(), Side::Right, glm::vec3(-0.4472136f, 0.0f, 0.8944272f)},
        {"left", KalvoTest::LeftHandFrame(), Side::Left, glm::vec3(0.4472136f, 0.0f, 0.8944272f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArmWithHand arm(c.frame);
        Skeleton& skeleton = arm.skeleton;
        skeleton.AllocateChains();

        // One hand chain and five digit chains. This is an assertion that stops the test, since
        // the lookups by id below make sense only with this count.
        ASSERT_EQ(skeleton.GetChainSize(), 6u);
        // The thumb hangs 1 cm below the rest: 0.01 / 2 * 0.001.
        EXPECT_NEAR(skeleton.GetPositionTolerance(), 5e-6f, 1e-10f);
        EXPECT_EQ(skeleton.GetNextChainID(), 7u);

        const Chain* hand = skeleton.GetChain(s_HandChain);
        ASSERT_NE(hand, nullptr);
        EXPECT_EQ(hand->GetType(), ChainType::Hand);
        EXPECT_EQ(hand->GetSide(), c.side);
        // The hand chain holds the wrist alone; the digits are separate chains that the hand
        // settings refer to by id.
        EXPECT_EQ(NamesOf(hand), std::vector<std::string>{"wrist"});
        ASSERT_NE(HandOf(hand), nullptr);
        EXPECT_EQ(HandOf(hand)->GetHandMotion(), HandMotion::None);
        // The settings list the fingers from index to pinky and put the thumb last, whatever order
        // they hang in. With hanging ids pinky 2, thumb 3, ring 4, index 5 and middle 6 this gives
        // 5, 6, 4, 2, 3.
        const std::vector<uint32_t> fingerIDs = {s_IndexChain, s_MiddleChain, s_RingChain, s_PinkyChain, s_ThumbChain};
        EXPECT_EQ(HandOf(hand)->GetFingerChainIDs(), fingerIDs);

        struct Expected
        {
            uint32_t chainID;
            ChainType type;
            std::vector<std::string> nodes;
            // Node id of the joint that was moved from the chain into the finger settings, or -1
            // when the chain gave none away. The index, for example, hangs as nodes 14 to 17: 14
            // goes here and index1 to index3 stay in the chain.
            int32_t metacarpal;
            float leafLength;
        };
        // Node ids: forearm 1, wrist 2, pinky 3-6, thumb 7-9, ring 10-13,
        // index 14-17, middle 18-21. The four fingers lose their metacarpal
        // (2.1 to 2.3 cm from the wrist, 7.5 cm long) to the settings.
        const Expected expected[] = {
            {s_ThumbChain, ChainType::FingerThumb, {"thumb0", "thumb1", "thumb2"}, -1, 0.0335410f},
            {s_IndexChain, ChainType::FingerIndex, {"index1", "index2", "index3"}, 14, 0.025f},
            {s_MiddleChain, ChainType::FingerMiddle, {"middle1", "middle2", "middle3"}, 18, 0.025f},
            {s_RingChain, ChainType::FingerRing, {"ring1", "ring2", "ring3"}, 10, 0.025f},
            {s_PinkyChain, ChainType::FingerPinky, {"pinky1", "pinky2", "pinky3"}, 3, 0.025f},
        };
        // The table is looked up by id, so its order does not matter, and the trace names the
        // digit when a check fails.
        for (const Expected& e : expected)
        {
            SCOPED_TRACE(e.chainID);
            const Chain* chain = skeleton.GetChain(e.chainID);
            ASSERT_NE(chain, nullptr);
            EXPECT_EQ(chain->GetType(), e.type);
            EXPECT_EQ(chain->GetSide(), c.side);
            EXPECT_EQ(NamesOf(chain), e.nodes);
            const ChainSettingsFinger* finger = FingerOf(chain);
            ASSERT_NE(finger, nullptr);
            EXPECT_EQ(finger->GetMetacarpalBoneID(), e.metacarpal);
            EXPECT_EQ(finger->GetHandChainID(), 1);
            EXPECT_TRUE(finger->GetUseLeafBoneAtEnd());
            const NodeSettingsLeaf* leaf = LeafOf(chain->GetNodes().back());
            ASSERT_NE(leaf, nullptr);
            // A generated leaf is as long as the last bone before it: 2.5 cm for the fingers, and
            // for the thumb the root of 0.03 squared plus 0.015 squared, which is 0.033541.
            EXPECT_NEAR(leaf->GetLength(), e.leafLength, 1e-6f);
            // A leaf stores its direction in the frame of its node. Comparing it with a world
            // direction relies on the tip joints being unrotated here.
            const glm::vec3 direction =
                e.type == ChainType::FingerThumb ? c.thumbLeafDirection : glm::vec3(0.0f, 0.0f, 1.0f);
            EXPECT_TRUE(VecNear(leaf->GetDirection(), direction));
        }
        // Node 14 is the index metacarpal. It is no longer in the chain's node list, yet it still
        // counts as animated through the finger settings, while the forearm, node 1, belongs to no
        // chain.
        EXPECT_TRUE(skeleton.IsNodeAnimated(14));
        EXPECT_FALSE(skeleton.IsNodeAnimated(1));
    }
}

TEST(SkeletonHandFinding, PreparationAddsLeafNodesOrdersChainsFromTheHandAndFixesEveryChain)
{
    ArmWithHand arm(KalvoTest::RightHandFrame());
    Skeleton& skeleton = arm.skeleton;
    skeleton.AllocateChains();
    // Must follow AllocateChains, as it works on the chains and leaf settings found there: the
    // leaf settings become real nodes at the ends of the digits.
    skeleton.PrepareSkeletonForRetargeting(true);

    // Preparation changes the order of the list but not the ids, so the order is read from
    // GetChains while GetChain still finds a digit by its old id.
    std::vector<uint32_t> order;
    for (const Chain* chain : skeleton.GetChains())
    {
        order.push_back(chain->GetID());
    }
    // Chains that start nearer the root come first. The wrist leads, the thumb starts directly
    // under it, and the fingers start one level deeper because their metacarpals have left the
    // chains.
    const std::vector<uint32_t> expectedOrder = {s_HandChain,  s_ThumbChain, s_IndexChain,
                                                 s_MiddleChain, s_RingChain,  s_PinkyChain};
    EXPECT_EQ(order, expectedOrder);

    // 21 joints and one leaf per digit; leaf ids continue after the joints in
    // node-list order (pinky, thumb, ring, index, middle).
    EXPECT_EQ(skeleton.GetNodeCount(), 26u);
    const Chain* index = skeleton.GetChain(s_IndexChain);
    // Three joints and the new leaf node. The metacarpal stays in the settings and does not come
    // back into the chain.
    ASSERT_EQ(index->GetNodeSize(), 4u);
    const Node* leaf = index->GetNodes().back();
    EXPECT_EQ(leaf->GetName(), "index3_leaf");
    // The 21 joints are followed by the leaves of pinky 22, thumb 23, ring 24, index 25 and middle
    // 26.
    EXPECT_EQ(leaf->GetID(), 25u);
    EXPECT_EQ(leaf->GetNodeType(), HubraLite::Definitions::NodeType::Leaf);
    // The index tip at (-0.024, 1, 0.16) plus its 2.5 cm leaf along +Z.
    EXPECT_TRUE(VecNear(leaf->GetWorldPosition(), glm::vec3(-0.024f, 1.0f, 0.185f)));
    EXPECT_EQ(NamesOf(skeleton.GetChain(s_ThumbChain)),
              (std::vector<std::string>{"thumb0", "thumb1", "thumb2", "thumb2_leaf"}));

    for (const Chain* chain : skeleton.GetChains())
    {
        for (const Node* node : chain->GetNodes())
        {
            // The check includes the leaf nodes just added, not merely the joints that were there
            // before.
            EXPECT_TRUE(node->ContainsSettings(NodeSettingsType::RotationOffset)) << node->GetName();
        }
    }
    EXPECT_TRUE(AllNodesFinite(skeleton));
}

// A body has other places where three branches meet, the hips and the chest here, and neither may
// be taken for a hand. The test also shows how ids, sides and back references come out when a
// second hand joins the first.
TEST(SkeletonHandFinding, BodySkeletonGivesOneHandPerSearchFirstTheLeftThenTheRight)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* hips = builder.Add("hips", nullptr, {0.0f, 1.0f, 0.0f});
    Node* spine = builder.Add("spine", hips, {0.0f, 1.2f, 0.0f});
    Node* chest = builder.Add("chest", spine, {0.0f, 1.4f, 0.0f});
    builder.AddRun("head", chest, {{0.0f, 1.6f, 0.0f}, {0.0f, 1.75f, 0.0f}});
    // T-pose, palms down, thumbs forward (+Z).
    const std::vector<Node*> leftArm =
        builder.AddRun("leftArm", chest, {{-0.15f, 1.5f, 0.0f}, {-0.3f, 1.5f, 0.0f}, {-0.55f, 1.5f, 0.0f}});
    // The frame gives the wrist position, then the forward, sideways and up directions. The
    // sideways one points away from the thumb, so with thumbs towards +Z it is -Z for both arms,
    // and only the wrist and the forward direction are mirrored.
    const BuiltHand left = AddHand(builder, leftArm.back(),
                                   {glm::vec3(-0.8f, 1.5f, 0.0f), glm::vec3(-1.0f, 0.0f, 0.0f),
                                    glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.0f, 1.0f, 0.0f)},
                                   "left_");
    const std::vector<Node*> rightArm =
        builder.AddRun("rightArm", chest, {{0.15f, 1.5f, 0.0f}, {0.3f, 1.5f, 0.0f}, {0.55f, 1.5f, 0.0f}});
    const BuiltHand right = AddHand(builder, rightArm.back(),
                                    {glm::vec3(0.8f, 1.5f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f),
                                     glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.0f, 1.0f, 0.0f)},
                                    "right_");
    builder.AddRun("leftLeg", hips,
                   {{-0.1f, 0.9f, 0.0f}, {-0.1f, 0.5f, 0.0f}, {-0.1f, 0.1f, 0.0f}, {-0.1f, 0.0f, 0.15f}});
    builder.AddRun("rightLeg", hips,
                   {{0.1f, 0.9f, 0.0f}, {0.1f, 0.5f, 0.0f}, {0.1f, 0.1f, 0.0f}, {0.1f, 0.0f, 0.15f}});

    skeleton.AllocateChains();
    // Toes at 0 m, head at 1.75 m: 1.75 / 2 * 0.001.
    EXPECT_NEAR(skeleton.GetPositionTolerance(), 0.000875f, 1e-9f);
    // Six chains are one hand with its digits. The right hand is still untouched, and the legs,
    // spine and head have produced nothing.
    ASSERT_EQ(skeleton.GetChainSize(), 6u);
    EXPECT_EQ(skeleton.GetChain(1)->GetNode(0), left.wrist);
    EXPECT_EQ(skeleton.GetChain(1)->GetSide(), Side::Left);

    // The second search skips the wrist that already has a chain and goes on to the other hand,
    // with ids continuing after 6.
    skeleton.FindAndBuildHands();
    ASSERT_EQ(skeleton.GetChainSize(), 12u);
    const Chain* rightHand = skeleton.GetChain(7);
    ASSERT_NE(rightHand, nullptr);
    EXPECT_EQ(rightHand->GetType(), ChainType::Hand);
    EXPECT_EQ(rightHand->GetNode(0), right.wrist);
    EXPECT_EQ(rightHand->GetSide(), Side::Right);
    // Right digits hang in the order pinky 8, thumb 9, ring 10, index 11, middle 12.
    EXPECT_EQ(HandOf(rightHand)->GetFingerChainIDs(), (std::vector<uint32_t>{11, 12, 10, 8, 9}));
    for (uint32_t id = 8; id <= 12; ++id)
    {
        EXPECT_EQ(skeleton.GetChain(id)->GetSide(), Side::Right);
        // Fingers must point to their own hand, chain 7, and not to the hand that was found first.
        EXPECT_EQ(FingerOf(skeleton.GetChain(id))->GetHandChainID(), 7);
    }
    EXPECT_EQ(skeleton.GetChain(9)->GetType(), ChainType::FingerThumb);
    EXPECT_EQ(skeleton.GetChain(11)->GetType(), ChainType::FingerIndex);

    // Both hands are taken: a further search finds nothing.
    skeleton.FindAndBuildHands();
    EXPECT_EQ(skeleton.GetChainSize(), 12u);

    // Ordered by data type times side, then by depth: both hand chains
    // first, then the thumbs (metacarpal depth), then the fingers (proximal
    // depth).
    skeleton.PrepareSkeletonForRetargeting(true);
    std::vector<uint32_t> order;
    for (const Chain* chain : skeleton.GetChains())
    {
        order.push_back(chain->GetID());
    }
    // Both hands start at the same depth, so within a depth the left side precedes the right:
    // thumbs 3 and 9, then the left fingers 5, 6, 4, 2 and the right ones 11, 12, 10, 8, both
    // running from index to pinky.
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 7, 3, 9, 5, 6, 4, 2, 11, 12, 10, 8}));
    EXPECT_TRUE(AllNodesFinite(skeleton));
}

// A body whose left hand hangs one level deeper than its right (a longer
// left arm): the chains are sorted by data type times side (left thumb 5 to
// left pinky 9, right thumb 10, right index 12, left hand 13, right middle 14
// ..., right hand 26), then each goes before the first chain that starts
// deeper. The right hand's thumb (10) and index (12) sort before the left
// hand (13), so the right thumb comes before the left hand.
TEST(SkeletonHandFinding, TwoHandsAtDifferentDepthsAreOrderedByDataTypeTimesSideThenDepth)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* hips = builder.Add("hips", nullptr, {0.0f, 1.0f, 0.0f});
    Node* chest = builder.Add("chest", hips, {0.0f, 1.4f, 0.0f});
    builder.AddRun("head", chest, {{0.0f, 1.6f, 0.0f}, {0.0f, 1.75f, 0.0f}});
    // Four arm joints here against three on the right put the left wrist one level further from
    // the root, although both wrists are 0.8 m from the middle. Depth counts nodes, not distance.
    const std::vector<Node*> leftArm = builder.AddRun(
        "leftArm", chest, {{-0.15f, 1.5f, 0.0f}, {-0.3f, 1.5f, 0.0f}, {-0.45f, 1.5f, 0.0f}, {-0.6f, 1.5f, 0.0f}});
    AddHand(builder, leftArm.back(),
            {glm::vec3(-0.8f, 1.5f, 0.0f), glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f),
             glm::vec3(0.0f, 1.0f, 0.0f)},
            "left_");
    const std::vector<Node*> rightArm =
        builder.AddRun("rightArm", chest, {{0.15f, 1.5f, 0.0f}, {0.3f, 1.5f, 0.0f}, {0.55f, 1.5f, 0.0f}});
    AddHand(builder, rightArm.back(),
            {glm::vec3(0.8f, 1.5f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f),
             glm::vec3(0.0f, 1.0f, 0.0f)},
            "right_");
    builder.AddRun("leftLeg", hips, {{-0.1f, 0.9f, 0.0f}, {-0.1f, 0.5f, 0.0f}, {-0.1f, 0.0f, 0.15f}});

    skeleton.AllocateChains();
    // AllocateChains has built one hand; this call builds the other. Both must exist before the
    // preparation so that they are sorted together.
    skeleton.FindAndBuildHands();
    ASSERT_EQ(skeleton.GetChainSize(), 12u);
    skeleton.PrepareSkeletonForRetargeting(true);

    // Side and type name a chain without depending on which hand was found first, which ids would
    // do.
    std::vector<std::pair<Side, ChainType>> order;
    for (const Chain* chain : skeleton.GetChains())
    {
        order.emplace_back(chain->GetSide(), chain->GetType());
    }
    // Counting the hips as level 1, the right wrist is at 6, its thumb at 7 and its fingers at 8;
    // the left wrist is at 7, its thumb at 8 and its fingers at 9. At level 7 the right thumb (10)
    // beats the left hand (13), and at level 8 the left thumb (5) beats the right index (12).
    const std::vector<std::pair<Side, ChainType>> expected = {
        {Side::Right, ChainType::Hand},         {Side::Right, ChainType::FingerThumb},
        {Side::Left, ChainType::Hand},          {Side::Left, ChainType::FingerThumb},
        {Side::Right, ChainType::FingerIndex},  {Side::Right, ChainType::FingerMiddle},
        {Side::Right, ChainType::FingerRing},   {Side::Right, ChainType::FingerPinky},
        {Side::Left, ChainType::FingerIndex},   {Side::Left, ChainType::FingerMiddle},
        {Side::Left, ChainType::FingerRing},    {Side::Left, ChainType::FingerPinky},
    };
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(AllNodesFinite(skeleton));
}

// The wrist's up direction comes from the directions from the index's base
// to each other finger's base: a ring and a pinky sharing a base give two
// equal directions, and the hand is kept and its wrist oriented by them.
TEST(SkeletonHandFinding, RingAndPinkyOnOneBaseKeepTheHandAndOrientItsWrist)
{
    ArmWithHand arm(KalvoTest::RightHandFrame());
    // The pinky's joints onto the ring's, from the metacarpal out.
    for (size_t i = 0; i < 4; ++i)
    {
        // Going outwards, a later write in this loop touches only descendants of the joints
        // already placed, so it can't move one of them off its ring counterpart.
        arm.Joint(Digit::Pinky, i)->SetWorldPosition(arm.Joint(Digit::Ring, i)->GetWorldPosition());
    }
    Skeleton& skeleton = arm.skeleton;
    skeleton.AllocateChains();
    ASSERT_EQ(skeleton.GetChainSize(), 6u);
    // The fingers' bases: the thumb's first joint and the other knuckles.
    const glm::vec3 wrist = arm.hand.wrist->GetWorldPosition();
    const glm::vec3 thumb = arm.Joint(Digit::Thumb, 0)->GetWorldPosition();
    const glm::vec3 index = arm.Joint(Digit::Index, 1)->GetWorldPosition();
    const glm::vec3 middle = arm.Joint(Digit::Middle, 1)->GetWorldPosition();
    const glm::vec3 ring = arm.Joint(Digit::Ring, 1)->GetWorldPosition();
    // The forward direction runs from the wrist to the mean of the five digit bases. The ring is
    // added twice because the pinky sits on the same spot and still counts as a digit of its own.
    const glm::vec3 forward = glm::normalize((thumb + index + middle + ring + ring) / 5.0f - wrist);
    // Mean of the unit directions from the index to the other three knuckles, the ring again
    // standing in for the pinky. Dropping the duplicate and dividing by two would tilt the result
    // towards the middle finger.
    const glm::vec3 across =
        (glm::normalize(middle - index) + glm::normalize(ring - index) + glm::normalize(ring - index)) / 3.0f;
    // For this right hand forward is roughly +Z and across roughly +X, so the cross product points
    // to +Y, out of the back of the hand. Swapping the operands would turn the wrist upside down.
    const glm::vec3 up = glm::normalize(glm::cross(forward, glm::normalize(across)));

    skeleton.PrepareSkeletonForRetargeting(true);

    const Chain* hand = skeleton.GetChain(s_HandChain);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->GetType(), ChainType::Hand);
    EXPECT_EQ(skeleton.GetChainSize(), 6u);
    EXPECT_TRUE(arm.hand.wrist->ContainsSettings(NodeSettingsType::RotationOffset));
    EXPECT_TRUE(KalvoTest::SameRotation(arm.hand.wrist->GetWorldRotation(), glm::LookRotation(forward, up)));
    EXPECT_TRUE(AllNodesFinite(skeleton));
}

TEST(SkeletonHandFinding, FlatToyHandUsesTheDefaultToleranceAndTheShortestDigitAsThumb)
{
    // Five roots 2 cm in front of the hand, spread along Z, each with three
    // levels along +X; everything at height 0. The digit at z = -0.04 has
    // 1 cm bones instead of 3 cm.
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* hand = builder.Add("hand", nullptr, {0.0f, 0.0f, 0.0f});
    const float zs[] = {0.04f, -0.04f, 0.0f, -0.02f, 0.02f};
    std::vector<std::vector<Node*>> digits;
    for (float z : zs)
    {
        // Only the digit at z = -0.04 passes this test, the next one being at -0.02. Its two bones
        // make 2 cm against 6 cm for the others.
        const float bone = z < -0.03f ? 0.01f : 0.03f;
        digits.push_back(builder.AddRun("d" + std::to_string(digits.size()) + "_", hand,
                                        {{0.02f, 0.0f, z}, {0.02f + bone, 0.0f, z}, {0.02f + 2 * bone, 0.0f, z}}));
    }

    skeleton.AllocateChains();
    // With no difference in height, the rule of half the height times 0.001 would give a tolerance
    // of zero, so the default of 0.001 applies.
    EXPECT_FLOAT_EQ(skeleton.GetPositionTolerance(), 0.001f);
    ASSERT_EQ(skeleton.GetChainSize(), 6u);
    EXPECT_EQ(skeleton.GetChain(1)->GetType(), ChainType::Hand);
    // Chains 2..6 follow the roots' order; the thumb is the z = -0.04 digit
    // and the others are typed outward from it.
    const ChainType types[] = {ChainType::FingerPinky, ChainType::FingerThumb, ChainType::FingerMiddle,
                               ChainType::FingerIndex, ChainType::FingerRing};
    for (uint32_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        const Chain* chain = skeleton.GetChain(i + 2);
        // Distances from the thumb at z = -0.04 decide the types: -0.02 is 2 cm away and the
        // index, 0 the middle, 0.02 the ring, and 0.04, though first in the list, is 8 cm away and
        // the pinky.
        EXPECT_EQ(chain->GetType(), types[i]);
        // Digits of three joints keep them all, so there is no metacarpal to record, and the tip
        // gets a leaf to stand for the missing end.
        EXPECT_EQ(chain->GetNodes(), digits[i]);
        EXPECT_EQ(FingerOf(chain)->GetMetacarpalBoneID(), -1);
        EXPECT_NE(LeafOf(digits[i].back()), nullptr);
    }
}

TEST(SkeletonHandFinding, FiveJointFingersGiveTheirFirstJointToTheMetacarpalAndGetNoLeaf)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* hand = builder.Add("hand", nullptr, {0.0f, 1.0f, 0.0f});
    // Thumb of four joints, then four fingers of five (metacarpal, three
    // joints, tip), all along +Z.
    const std::vector<Node*> thumb = builder.AddRun(
        "thumb", hand, {{-0.03f, 0.99f, 0.02f}, {-0.04f, 0.99f, 0.05f}, {-0.05f, 0.99f, 0.08f}, {-0.06f, 0.99f, 0.1f}});
    std::vector<std::vector<Node*>> fingers;
    for (int k = 0; k < 4; ++k)
    {
        // Puts the fingers at x = -0.015, -0.005, 0.005 and 0.015. The thumb's base is at -0.03,
        // so k = 0 is nearest to it and becomes the index.
        const float x = -0.015f + 0.01f * static_cast<float>(k);
        fingers.push_back(builder.AddRun("f" + std::to_string(k) + "_", hand,
                                         {{x, 1.0f, 0.01f},
                                          {x, 1.0f, 0.09f},
                                          {x, 1.0f, 0.13f},
                                          {x, 1.0f, 0.155f},
                                          {x, 1.0f, 0.175f}}));
    }

    skeleton.AllocateChains();
    ASSERT_EQ(skeleton.GetChainSize(), 6u);
    const Chain* thumbChain = skeleton.GetChain(2);
    EXPECT_EQ(thumbChain->GetType(), ChainType::FingerThumb);
    // The thumb keeps its four joints, where a finger would give its first one to the settings.
    // The fourth joint already marks the tip, so no leaf is asked for.
    EXPECT_EQ(thumbChain->GetNodes(), thumb);
    EXPECT_FALSE(FingerOf(thumbChain)->GetUseLeafBoneAtEnd());
    const ChainType types[] = {ChainType::FingerIndex, ChainType::FingerMiddle, ChainType::FingerRing,
                               ChainType::FingerPinky};
    for (uint32_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        const Chain* chain = skeleton.GetChain(k + 3);
        EXPECT_EQ(chain->GetType(), types[k]);
        // One joint of five goes to the settings and four remain, the last being the tip. That is
        // why neither the flag nor a leaf on the node is set below.
        EXPECT_EQ(chain->GetNodes(), std::vector<Node*>(fingers[k].begin() + 1, fingers[k].end()));
        EXPECT_EQ(FingerOf(chain)->GetMetacarpalBoneID(), static_cast<int32_t>(fingers[k][0]->GetID()));
        EXPECT_FALSE(FingerOf(chain)->GetUseLeafBoneAtEnd());
        EXPECT_EQ(LeafOf(fingers[k].back()), nullptr);
    }
}

TEST(SkeletonHandFinding, DigitsStartingOnTheWristLeaveThatJointOut)
{
    // The second argument puts the first joint of the digits onto the wrist's position, where it
    // would form a bone of no length with it.
    ArmWithHand arm(KalvoTest::RightHandFrame(), true);
    Skeleton& skeleton = arm.skeleton;
    skeleton.AllocateChains();

    ASSERT_EQ(skeleton.GetChainSize(), 6u);
    // The thumb is left with two joints and must still be recognised as a thumb, so the choice
    // can't depend on it having three.
    EXPECT_EQ(NamesOf(skeleton.GetChain(s_ThumbChain)), (std::vector<std::string>{"thumb1", "thumb2"}));
    EXPECT_EQ(skeleton.GetChain(s_ThumbChain)->GetType(), ChainType::FingerThumb);
    EXPECT_EQ(NamesOf(skeleton.GetChain(s_IndexChain)), (std::vector<std::string>{"index1", "index2", "index3"}));
    EXPECT_EQ(skeleton.GetChain(s_IndexChain)->GetType(), ChainType::FingerIndex);
    // Dropped, not moved into the settings.
    EXPECT_EQ(FingerOf(skeleton.GetChain(s_IndexChain))->GetMetacarpalBoneID(), -1);
    EXPECT_EQ(skeleton.GetChain(s_HandChain)->GetSide(), Side::Right);
}

TEST(SkeletonHandFinding, LastFingerBoneIsDroppedWhenItBendsAwayOrPointsStraightUp)
{
    struct Case
    {
        const char* name;
        // Middle finger proximal, intermediate and distal joints (right hand,
        // fingers along +Z, up +Y; metacarpal at (-0.004, 1, 0.02)).
        glm::vec3 proximal;
        glm::vec3 intermediate;
        glm::vec3 distal;
        // What the chain should hold afterwards. If the last joint is dropped, three joints remain
        // with the metacarpal, which then stays in the chain, and the settings record -1 instead
        // of node 18.
        std::vector<std::string> nodes;
        int32_t metacarpal;
    };
    const glm::vec3 proximal(-0.008f, 1.0f, 0.095f);
    const glm::vec3 intermediate(-0.008f, 1.0f, 0.135f);
    // Splits the 2.5 cm last bone into a forward and a downward part: 2.17 and 1.25 cm at 30
    // degrees, 1.61 and 1.92 cm at 50 degrees. The bone keeps its length, so the angle alone
    // separates the kept case from the dropped one.
    const float c30 = std::cos(glm::radians(30.0f)) * 0.025f;
    const float s30 = std::sin(glm::radians(30.0f)) * 0.025f;
    const float c50 = std::cos(glm::radians(50.0f)) * 0.025f;
    const float s50 = std::sin(glm::radians(50.0f)) * 0.025f;
    const Case cases[] = {
        {"straight", proximal, intermediate, intermediate + glm::vec3(0.0f, 0.0f, 0.025f),
         {"middle1", "middle2", "middle3"}, 18},
        {"curled 30 degrees", proximal, intermediate, intermediate + glm::vec3(0.0f, -s30, c30),
         {"middle1", "middle2", "middle3"}, 18},
        {"curled 50 degrees", proximal, intermediate, intermediate + glm::vec3(0.0f, -s50, c50),
         {"middle0", "middle1", "middle2"}, -1},
        {"pointing up", glm::vec3(-0.008f, 1.075f, 0.03f), glm::vec3(-0.008f, 1.115f, 0.03f),
         glm::vec3(-0.008f, 1.14f, 0.03f), {"middle0", "middle1", "middle2"}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new hand for every case, since the search leaves chains and leaf settings behind on
        // the skeleton.
        ArmWithHand arm(KalvoTest::RightHandFrame());
        arm.Joint(Digit::Middle, 1)->SetWorldPosition(c.proximal);
        arm.Joint(Digit::Middle, 2)->SetWorldPosition(c.intermediate);
        arm.Joint(Digit::Middle, 3)->SetWorldPosition(c.distal);
        arm.skeleton.AllocateChains();

        ASSERT_EQ(arm.skeleton.GetChainSize(), 6u);
        const Chain* middle = arm.skeleton.GetChain(s_MiddleChain);
        EXPECT_EQ(middle->GetType(), ChainType::FingerMiddle);
        EXPECT_EQ(NamesOf(middle), c.nodes);
        EXPECT_EQ(FingerOf(middle)->GetMetacarpalBoneID(), c.metacarpal);
    }
}

TEST(SkeletonHandFinding, FingerNearestTheThumbIsTheIndexAndASixthFingerStartsOverAtIndex)
{
    ArmWithHand arm(KalvoTest::RightHandFrame());
    // A sixth digit beyond the pinky, hung under the wrist last (chain 7).
    const HandFrame frame = KalvoTest::RightHandFrame();
    Node* parent = arm.hand.wrist;
    const glm::vec3 positions[] = {frame.At(0.02f, 0.02f, 0.0f), frame.At(0.09f, 0.04f, 0.0f),
                                   frame.At(0.12f, 0.04f, 0.0f), frame.At(0.14f, 0.04f, 0.0f)};
    // Starts well above the 21 ids the arm and hand have used, so the new joints can't clash with
    // them.
    uint32_t id = 30;
    for (const glm::vec3& position : positions)
    {
        // Built by hand because the builder is gone by now. A joint has to be added to the
        // skeleton and also linked under its parent; the loop then moves the parent on, which
        // makes the four joints one digit.
        Node* node = new Node(id++, "sixth", HubraLite::Definitions::NodeType::Joint, {});
        node->SetWorldPosition(position);
        arm.skeleton.AddNode(node);
        parent->AddChild(node);
        parent = node;
    }

    arm.skeleton.AllocateChains();
    ASSERT_EQ(arm.skeleton.GetChainSize(), 7u);
    EXPECT_EQ(arm.skeleton.GetChain(s_IndexChain)->GetType(), ChainType::FingerIndex);
    EXPECT_EQ(arm.skeleton.GetChain(s_PinkyChain)->GetType(), ChainType::FingerPinky);
    const Chain* sixthChain = arm.skeleton.GetChain(7);
    // The fingers are typed by distance from the thumb, and after the pinky the sequence begins
    // again, so a hand may have two chains of type index.
    EXPECT_EQ(sixthChain->GetType(), ChainType::FingerIndex);
    // The extra finger takes its place by distance, after the pinky, and the thumb still closes
    // the list.
    EXPECT_EQ(HandOf(arm.skeleton.GetChain(s_HandChain))->GetFingerChainIDs(),
              (std::vector<uint32_t>{s_IndexChain, s_MiddleChain, s_RingChain, s_PinkyChain, 7, s_ThumbChain}));
}

TEST(SkeletonHandFinding, HandWithFingersOnBothSidesOfTheThumbIsRejectedWithoutTraces)
{
    ArmWithHand arm(KalvoTest::RightHandFrame());
    // The thumb's base in the middle of the palm: index and pinky lie in
    // opposite directions from it.
    arm.Joint(Digit::Thumb, 0)->SetWorldPosition(KalvoTest::RightHandFrame().At(0.02f, 0.0f, -0.01f));
    // The application's own leaf on the thumb tip stays; none is generated.
    Node* thumbTip = arm.Joint(Digit::Thumb, 2);
    // The length of 2 cm differs from the last thumb bone's 3.35 cm, so a leaf replaced by a
    // generated one would show in the length check at the end.
    thumbTip->AddSettings(new NodeSettingsLeaf(glm::vec3(0.0f, 0.0f, 1.0f), 0.02f));

    arm.skeleton.AllocateChains();

    // The rejection has to take back the hand chain as well as the digit chains built for the
    // attempt.
    EXPECT_EQ(arm.skeleton.GetChainSize(), 0u);
    for (const Node* node : arm.skeleton.GetNodes())
    {
        // The thumb tip is left out because its leaf was there before the search; a leaf anywhere
        // else would be a remnant of the rejected hand.
        if (node != thumbTip)
        {
            EXPECT_EQ(LeafOf(node), nullptr) << node->GetName();
        }
    }
    ASSERT_NE(LeafOf(thumbTip), nullptr);
    EXPECT_FLOAT_EQ(LeafOf(thumbTip)->GetLength(), 0.02f);
}

TEST(SkeletonHandFinding, TreeWithoutANodeOfThreeChildrenGetsNoChains)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* root = builder.Add("root", nullptr, {0.0f, 0.0f, 0.0f});
    builder.AddRun("a", root, {{0.1f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f}});
    builder.AddRun("b", root, {{0.0f, 0.1f, 0.0f}, {0.0f, 0.2f, 0.0f}, {0.0f, 0.3f, 0.0f}});
    // A chain added beforehand shows that AllocateChains discards the existing chains even when
    // its own search ends without a result. The root has two children, too few for a hand.
    skeleton.AddChain(99, ChainType::Arm, 0, Side::Left, {root}, nullptr);

    skeleton.AllocateChains();
    EXPECT_EQ(skeleton.GetChainSize(), 0u);
}

TEST(SkeletonHandFinding, GeneratedChainsKeepAtMostThirtyOneOfTooManyNodes)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    std::vector<Node*> nodes;
    for (int i = 0; i < 40; ++i)
    {
        nodes.push_back(builder.Add("n" + std::to_string(i), nodes.empty() ? nullptr : nodes.back(),
                                    {0.0f, 0.01f * static_cast<float>(i), 0.0f}));
    }
    // Lists of up to 32 nodes stay whole, and longer ones are cut to 31. The cases 32 and 33 sit
    // on either side of that limit.
    const struct
    {
        size_t given;
        size_t kept;
    } cases[] = {{31, 31}, {32, 32}, {33, 31}, {40, 31}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        const std::vector<Node*> given(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(c.given));
        // This overload takes no id and generates one. The chains pile up on the same skeleton
        // over the loop, which the id check at the end depends on.
        Chain* chain = skeleton.AddChain(ChainType::Spine, 0, Side::Centre, given, nullptr);
        EXPECT_EQ(chain->GetNodeSize(), c.kept);
        EXPECT_EQ(chain->GetNode(0), nodes[0]);
    }
    // Generated ids count up from 1.
    EXPECT_EQ(skeleton.GetChainAt(3)->GetID(), 4u);
}

TEST(SkeletonHandFinding, CoincidentJointsNeverGiveNonFiniteValues)
{
    // The index tip lies on its intermediate joint: a bone of no length. The
    // finger ends at the intermediate joint and gets a leaf along its last
    // real bone instead.
    ArmWithHand arm(KalvoTest::RightHandFrame());
    Node* intermediate = arm.Joint(Digit::Index, 2);
    // The metacarpal is no longer given away here: without the tip the finger has just three
    // joints left, so index0 stays in the chain.
    arm.Joint(Digit::Index, 3)->SetWorldPosition(intermediate->GetWorldPosition());

    arm.skeleton.AllocateChains();
    ASSERT_EQ(arm.skeleton.GetChainSize(), 6u);
    const Chain* index = arm.skeleton.GetChain(s_IndexChain);
    EXPECT_EQ(index->GetType(), ChainType::FingerIndex);
    EXPECT_EQ(NamesOf(index), (std::vector<std::string>{"index0", "index1", "index2"}));
    ASSERT_NE(LeafOf(intermediate), nullptr);
    // The length comes from index1 to index2, 4 cm, the last bone that has a direction, and not
    // from the empty bone behind it.
    EXPECT_NEAR(LeafOf(intermediate)->GetLength(), 0.04f, 1e-6f);

    arm.skeleton.PrepareSkeletonForRetargeting(true);
    EXPECT_EQ(arm.skeleton.GetChainSize(), 6u);
    EXPECT_TRUE(AllNodesFinite(arm.skeleton));
    // The dropped tip is outside the chain but still hangs under the intermediate joint, and the
    // preparation must not separate them.
    EXPECT_TRUE(VecNear(arm.Joint(Digit::Index, 3)->GetWorldPosition(), intermediate->GetWorldPosition()));
}

TEST(SkeletonHandFinding, StepsOnDigitsWithoutEnoughNodesDoNotFail)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* a = builder.Add("a", nullptr, {0.0f, 0.0f, 0.0f});
    Node* b = builder.Add("b", a, {0.0f, 0.0f, 0.05f});
    // A digit without nodes, the state a chain can't be measured in: it has no base position, no
    // bone and no last node.
    Chain* empty = skeleton.AddChain(ChainType::Invalid, 0, Side::Invalid, {},
                                     new ChainSettingsFinger(false, -1, 1, 0.0f));
    Chain* single = skeleton.AddChain(ChainType::Invalid, 0, Side::Invalid, {b},
                                      new ChainSettingsFinger(false, -1, 1, 0.0f));

    EXPECT_EQ(skeleton.FindThumbChain({}), nullptr);
    EXPECT_FALSE(skeleton.CheckIfHandIsValid(nullptr, {single}));
    EXPECT_FALSE(skeleton.CheckIfHandIsValid(empty, {single}));
    // A digit without nodes does not make the hand invalid, whereas a hand chain that is null or
    // has no nodes does, as the two checks above show.
    EXPECT_TRUE(skeleton.CheckIfHandIsValid(single, {empty, single}));

    // Without a thumb node to measure from, the list order is kept.
    std::vector<Chain*> ordered;
    // Types follow the place in the list, so the first chain becomes the index and the second the
    // middle finger even though it is empty. The chain with one node also keeps it; nothing is
    // moved into the settings.
    skeleton.AssignFingerChains({single, empty}, empty, ordered);
    EXPECT_EQ(ordered, (std::vector<Chain*>{single, empty}));
    EXPECT_EQ(single->GetType(), ChainType::FingerIndex);
    EXPECT_EQ(empty->GetType(), ChainType::FingerMiddle);
    EXPECT_EQ(single->GetNodeSize(), 1u);

    // Chains without nodes go last.
    Skeleton::OrderChains({empty, single}, glm::vec3(0.0f), ordered);
    EXPECT_EQ(ordered, (std::vector<Chain*>{single, empty}));
}

TEST(SkeletonHandFinding, LastBoneWithoutLengthGivesNoLeaf)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* a = builder.Add("a", nullptr, {0.0f, 0.0f, 0.0f});
    Node* b = builder.Add("b", a, {0.0f, 0.0f, 0.04f});
    // Lies on b, so the last bone has neither length nor direction for a leaf to follow, although
    // the bone before it is sound.
    Node* c = builder.Add("c", b, {0.0f, 0.0f, 0.04f});
    Chain* chain = skeleton.AddChain(ChainType::FingerIndex, 0, Side::Right, {a, b, c},
                                     new ChainSettingsFinger(false, -1, 1, 0.0f));

    skeleton.GenerateFingerLeaf(chain);
    EXPECT_FALSE(FingerOf(chain)->GetUseLeafBoneAtEnd());
    EXPECT_EQ(LeafOf(c), nullptr);

    // A usable leaf the node has already is kept as it is.
    c->AddSettings(new NodeSettingsLeaf(glm::vec3(0.0f, 1.0f, 0.0f), 0.03f));
    skeleton.GenerateFingerLeaf(chain);
    EXPECT_TRUE(FingerOf(chain)->GetUseLeafBoneAtEnd());
    EXPECT_TRUE(VecNear(LeafOf(c)->GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f)));
    // It is the application's, so taking back generated leaves leaves it.
    skeleton.RemoveFingerChainLeaf(chain);
    EXPECT_NE(LeafOf(c), nullptr);
}

TEST(SkeletonHandFinding, GeneratedLeafPointsAlongTheLastBoneInTheLastNodesFrame)
{
    Skeleton skeleton;
    SkeletonTreeBuilder builder(skeleton);
    Node* a = builder.Add("a", nullptr, {0.0f, 0.0f, 0.0f});
    Node* b = builder.Add("b", a, {0.0f, 0.0f, 0.04f});
    // The finger turns a corner at b: the last bone runs 3 cm along world +X, at right angles to
    // the first. A leaf taken from the wrong bone would have another length and direction.
    Node* c = builder.Add("c", b, {0.03f, 0.0f, 0.04f});
    // The last node is turned a quarter about +Y.
    c->SetWorldRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
    Chain* chain = skeleton.AddChain(ChainType::FingerIndex, 0, Side::Right, {a, b, c},
                                     new ChainSettingsFinger(false, -1, 1, 0.0f));

    skeleton.GenerateFingerLeaf(chain);
    ASSERT_NE(LeafOf(c), nullptr);
    EXPECT_NEAR(LeafOf(c)->GetLength(), 0.03f, 1e-6f);
    // The quarter turn takes the node's +Z onto world +X, the direction of
    // the last bone.
    EXPECT_TRUE(VecNear(LeafOf(c)->GetDirection(), glm::vec3(0.0f, 0.0f, 1.0f)));
    EXPECT_TRUE(FingerOf(chain)->GetUseLeafBoneAtEnd());

    // This leaf was generated, so it is removed, in contrast to one that the node had before.
    skeleton.RemoveFingerChainLeaf(chain);
    EXPECT_EQ(LeafOf(c), nullptr);
}
} // namespace
} // namespace SkeletonHandFindingTests
