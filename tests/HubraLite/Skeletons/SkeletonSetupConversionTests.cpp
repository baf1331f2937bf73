/*
 * Checks the conversion between the plain setup records of the SDK and the engine's Skeleton, in
 * both directions. Constructing a Skeleton from a SkeletonSetup reads the records, and ToSetup
 * writes them; most tests build a setup with the helpers, read it, inspect the engine objects and
 * often write it back for comparison. Record types and engine types share many names, so records
 * are written with a leading :: and engine types through the Engine alias. Both directions take an
 * optional coordinate converter and a flag that selects world instead of local transforms, and the
 * same flag has to be used for writing and reading.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdkSkeletonSetupTypes.h"

// Before the skeleton: its header must name the coordinate-system converter
// unambiguously next to the engine's own Math namespace.
#include "HubraLite/Definitions/Math/LocalSpace.h"

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/HubraLite/Skeletons/SkeletonTreeBuilder.h"
#include "tests/Math/GlmTestUtilities.h"

namespace SkeletonSetupConversionTests
{
namespace
{
namespace Engine = HubraLite::Definitions;
using Engine::Chain;
using Engine::Node;
using Engine::Skeleton;
using KalvoSDK::SkeletonSetup;
using KalvoTest::VecNear;

// A root is marked by giving its own id as parentID. The position is relative to the parent unless
// the setup is read with the world flag.
std::unique_ptr<::NodeSetup> MakeNodeSetup(uint32_t id, const std::string& name, uint32_t parentID,
                                           glm::vec3 position)
{
    auto node = std::make_unique<::NodeSetup>();
    NodeSetup_Init(node.get());
    node->id = id;
    // strncpy adds no terminating zero when it cuts a name. At most size - 1 characters are
    // copied, so the last byte keeps the zero it already had.
    std::strncpy(node->name, name.c_str(), sizeof(node->name) - 1);
    node->type = NodeType_Joint;
    node->parentID = parentID;
    node->transform.position = {position.x, position.y, position.z};
    return node;
}

// Only the chain's own type is set here. The settings carry a separate chainType, which selects
// the settings record that is read, so callers that need settings must set that too.
std::unique_ptr<::ChainSetup> MakeChainSetup(uint32_t id, ::ChainType type, const std::vector<uint32_t>& nodeIDs)
{
    auto chain = std::make_unique<::ChainSetup>();
    ChainSetup_Init(chain.get());
    chain->id = id;
    chain->type = type;
    chain->side = Side_Left;
    for (size_t i = 0; i < nodeIDs.size() && i < HUBRASDK_MAX_CHAIN_NODES; ++i)
    {
        chain->nodeIDs[i] = nodeIDs[i];
    }
    // The count is the full length of the list, while the loop above stops at the array's
    // capacity. Callers that want a consistent record must pass no more than
    // HUBRASDK_MAX_CHAIN_NODES ids.
    chain->nodeIdsUsed = static_cast<uint32_t>(nodeIDs.size());
    return chain;
}

// A setup of a straight run of nodes 1..count, each 1 cm above the last.
std::unique_ptr<SkeletonSetup> MakeRunSetup(uint32_t count)
{
    auto setup = std::make_unique<SkeletonSetup>();
    SkeletonSetupInfo_Init(&setup->info);
    for (uint32_t id = 1; id <= count; ++id)
    {
        // Positions are offsets from the parent, so every node but the first stores the same 0.01.
        // Node 3, for example, ends up at a world height of 0.01 + 0.01 = 0.02. Node 1 names
        // itself as parent and is the root.
        setup->nodes.push_back(MakeNodeSetup(id, "n" + std::to_string(id), id == 1 ? 1 : id - 1,
                                             {0.0f, id == 1 ? 0.0f : 0.01f, 0.0f}));
    }
    return setup;
}

// The order of the nodes is kept, so a comparison also catches nodes that are present but out of
// order along the chain.
std::vector<uint32_t> IDsOf(const std::vector<Node*>& nodes)
{
    std::vector<uint32_t> ids;
    for (const Node* node : nodes)
    {
        ids.push_back(node->GetID());
    }
    return ids;
}

// A stricter test than comparing fields: padding bytes count, and floats must match bit for bit,
// so 0.0 and -0.0 differ. It suits only plain records without pointers to owned data, and both
// sides must have been filled so that their padding is defined.
template <typename T>
bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(SkeletonSetupConversion, NodesTakeTheirParentOnlyFromEarlierNodes)
{
    auto setup = MakeRunSetup(2);
    // Node 4 names node 3, which only follows it.
    setup->nodes.push_back(MakeNodeSetup(4, "early child", 3, {0.0f, 0.0f, 0.1f}));
    // Node 3 names node 1, which has already been read, so it gets its parent even though it
    // stands last in the list. What counts is the position in the list, not the id.
    setup->nodes.push_back(MakeNodeSetup(3, "late parent", 1, {0.1f, 0.0f, 0.0f}));

    const Skeleton skeleton(*setup);
    ASSERT_EQ(skeleton.GetNodeCount(), 4u);
    // Node 4 ends up without a parent too, but the root must remain node 1, the first one read.
    EXPECT_EQ(skeleton.GetRootNode(), skeleton.GetNode(1));
    EXPECT_EQ(skeleton.GetNode(1)->GetParent(), nullptr);
    EXPECT_EQ(skeleton.GetNode(2)->GetParent(), skeleton.GetNode(1));
    EXPECT_EQ(skeleton.GetNode(3)->GetParent(), skeleton.GetNode(1));
    // The unresolved parent does not cost the node its place: it is kept, with its name, and
    // simply has no parent.
    EXPECT_EQ(skeleton.GetNode(4)->GetParent(), nullptr);
    EXPECT_EQ(skeleton.GetNode(4)->GetName(), "early child");
    // Local transforms: node 2 is 1 cm above node 1.
    EXPECT_TRUE(VecNear(skeleton.GetNode(2)->GetWorldPosition(), glm::vec3(0.0f, 0.01f, 0.0f)));
}

TEST(SkeletonSetupConversion, FingerChainsOfIndexToPinkyLeaveTheirMetacarpalOut)
{
    const struct
    {
        ::ChainType type;
        // The node ids expected in the engine's chain. Both cases read the same record and differ
        // only in the finger type.
        std::vector<uint32_t> nodes;
    } cases[] = {
        {ChainType_FingerMiddle, {2, 3, 4}},
        {ChainType_FingerThumb, {1, 2, 3, 4}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto setup = MakeRunSetup(4);
        // Node 1 is in the list and is also named as the metacarpal below. For the middle finger
        // it is taken out, leaving 2, 3, 4; for the thumb it stays, giving 1, 2, 3, 4.
        auto chain = MakeChainSetup(1, c.type, {1, 2, 99, 3, 4});
        chain->settings.chainType = c.type;
        chain->settings.finger.metacarpalBoneId = 1;
        setup->chains.push_back(std::move(chain));

        const Skeleton skeleton(*setup);
        ASSERT_EQ(skeleton.GetChainSize(), 1u);
        // Id 99 names no node and is skipped.
        EXPECT_EQ(IDsOf(skeleton.GetChainAt(0)->GetNodes()), c.nodes);
        // Holds for both cases: the metacarpal still counts as animated when it has been left out
        // of the middle finger's chain.
        EXPECT_TRUE(skeleton.IsNodeAnimated(1));
    }
}

TEST(SkeletonSetupConversion, TargetKindsAreReadAndWrittenByType)
{
    const struct
    {
        // A plain integer, so that a value outside the record's enum, such as 5, can be tested as
        // well.
        int32_t wrapperType;
        Engine::SkeletonTargetType engineType;
        // Differs from the target type in the last case: an unknown kind leaves the type at
        // UserIndex, but no target object is created.
        bool hasTarget;
    } cases[] = {
        {0, Engine::SkeletonTargetType::None, false},      {1, Engine::SkeletonTargetType::UserID, true},
        {2, Engine::SkeletonTargetType::UserIndex, true},  {3, Engine::SkeletonTargetType::Animation, true},
        {4, Engine::SkeletonTargetType::GloveID, true},
        // Unknown kinds keep what a new skeleton has.
        {5, Engine::SkeletonTargetType::UserIndex, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.wrapperType);
        auto setup = MakeRunSetup(1);
        setup->info.settings.targetType = static_cast<::SkeletonTargetType>(c.wrapperType);
        // All four kinds of target data are filled in every case, each with its own value. Only
        // the one chosen by targetType may reach the skeleton, so reading the wrong field shows up
        // below.
        setup->info.settings.skeletonTargetUserData.userID = 11;
        setup->info.settings.skeletonTargetUserIndexData.userIndex = 22;
        std::strcpy(setup->info.settings.skeletonTargetAnimationData.id, "wave");
        setup->info.settings.skeletonTargetGloveData.gloveID = 44;

        const Skeleton skeleton(*setup);
        const Engine::SkeletonSettings* settings = skeleton.GetSettings();
        EXPECT_EQ(settings->GetSkeletonTargetType(), c.engineType);
        const Engine::SkeletonTarget* target = settings->GetSkeletonTarget();
        // A fatal check in both directions: a missing target and an unexpected one both end the
        // test.
        ASSERT_EQ(target != nullptr, c.hasTarget);
        if (target != nullptr)
        {
            EXPECT_EQ(target->GetType(), c.engineType);
        }

        // No converter and local transforms, so the values are written in the engine's own space.
        const std::unique_ptr<SkeletonSetup> back = skeleton.ToSetup(nullptr, false);
        const ::SkeletonSettings& written = back->info.settings;
        // The unknown kind 5 is not preserved. The skeleton kept its default type, so 2 is
        // written, and because there is no target object the user index below is 0 and not 22.
        EXPECT_EQ(static_cast<int32_t>(written.targetType), c.wrapperType == 5 ? 2 : c.wrapperType);
        EXPECT_EQ(written.skeletonTargetUserData.userID, c.wrapperType == 1 ? 11u : 0u);
        EXPECT_EQ(written.skeletonTargetUserIndexData.userIndex, c.wrapperType == 2 ? 22u : 0u);
        // Fields of the kinds that were not chosen come back empty, although the original setup
        // had filled them.
        EXPECT_STREQ(written.skeletonTargetAnimationData.id, c.wrapperType == 3 ? "wave" : "");
        EXPECT_EQ(written.skeletonTargetGloveData.gloveID, c.wrapperType == 4 ? 44u : 0u);
    }
}

TEST(SkeletonSetupConversion, NodeSettingsFollowTheirUsageBits)
{
    auto setup = MakeRunSetup(1);
    ::NodeSettings& settings = setup->nodes[0]->settings;
    // A set of bits: 5 is 1 + 4, which stands for the IK settings and the rotation offset. The
    // foot settings use 2 and the leaf settings 8, and both bits are clear here.
    settings.usedSettings = 5;
    settings.ik.aimOffset = 0.25f;
    // The foot and leaf values are filled in without their bits, to show that the bits alone
    // decide what is read and that values which are not zero do not.
    settings.foot.heightFromGround = 0.5f;
    // The record lists w first, as the glm constructor does. This is w = 0, y = 1, a half turn
    // about Y, and the written record is checked for y = 1 at the end.
    settings.rotationOffset.value = {0.0f, 0.0f, 1.0f, 0.0f};
    settings.leaf.direction = {1.0f, 0.0f, 0.0f};
    settings.leaf.length = 0.02f;

    const Skeleton skeleton(*setup);
    const Node* node = skeleton.GetNode(1);
    // The cast gives null both when the setting is missing and when it is of another class, so the
    // assertion after it covers both.
    const auto* ik = dynamic_cast<const Engine::NodeSettingsIK*>(node->GetSettings(Engine::NodeSettingsType::IK));
    ASSERT_NE(ik, nullptr);
    EXPECT_FLOAT_EQ(ik->GetAimOffset(), 0.25f);
    const auto* offset = dynamic_cast<const Engine::NodeSettingsRotationOffset*>(
        node->GetSettings(Engine::NodeSettingsType::RotationOffset));
    ASSERT_NE(offset, nullptr);
    EXPECT_FALSE(offset->GetIsApplied());
    EXPECT_TRUE(KalvoTest::QuatNear(offset->GetRotationOffset(), glm::quat(0.0f, 0.0f, 1.0f, 0.0f)));
    EXPECT_FALSE(node->ContainsSettings(Engine::NodeSettingsType::Foot));
    EXPECT_FALSE(node->ContainsSettings(Engine::NodeSettingsType::Leaf));

    const std::unique_ptr<SkeletonSetup> back = skeleton.ToSetup(nullptr, false);
    EXPECT_EQ(back->nodes[0]->settings.usedSettings, 5u);
    EXPECT_FLOAT_EQ(back->nodes[0]->settings.ik.aimOffset, 0.25f);
    EXPECT_FLOAT_EQ(back->nodes[0]->settings.rotationOffset.value.y, 1.0f);
}

TEST(SkeletonSetupConversion, EveryChainSettingsKindSurvivesTheRoundTrip)
{
    using Fill = std::function<void(::ChainSettings&)>;
    const struct
    {
        ::ChainType kind;
        Engine::ChainSettingsType engineType;
        // Writes the fields of one settings kind. Within a kind, numbers of the same sort mostly
        // differ, so two fields swapped during conversion would change the bytes compared at the
        // end.
        Fill fill;
    } cases[] = {
        {ChainType_Arm, Engine::ChainSettingsType::Arm,
         [](::ChainSettings& s) {
             s.arm.armLengthMultiplier = 1.5f;
             s.arm.elbowRotationOffset = 10.0f;
             s.arm.armRotationOffset.y = 2.0f;
             s.arm.positionMultiplier.z = 6.0f;
             s.arm.positionOffset.x = 7.0f;
         }},
        {ChainType_Leg, Engine::ChainSettingsType::Leg,
         [](::ChainSettings& s) {
             s.leg.reverseKneeDirection = true;
             s.leg.kneeRotationOffset = 1.0f;
             s.leg.footForwardOffset = 2.0f;
             s.leg.footSideOffset = 3.0f;
         }},
        {ChainType_Neck, Engine::ChainSettingsType::Neck, [](::ChainSettings& s) { s.neck.neckBendOffset = 4.0f; }},
        {ChainType_Spine, Engine::ChainSettingsType::Spine,
         [](::ChainSettings& s) { s.spine.spineBendOffset = 5.0f; }},
        {ChainType_FingerRing, Engine::ChainSettingsType::Finger,
         [](::ChainSettings& s) {
             s.finger.useLeafAtEnd = true;
             // The setup has only nodes 1 and 2, so this id names no node. It must come back as 7
             // all the same: ids inside the settings are carried as plain numbers and are not
             // checked against the skeleton.
             s.finger.metacarpalBoneId = 7;
             s.finger.handChainId = 3;
             s.finger.fingerWidth = 0.015f;
         }},
        {ChainType_Pelvis, Engine::ChainSettingsType::Pelvis,
         [](::ChainSettings& s) {
             s.pelvis.hipHeight = 0.9f;
             s.pelvis.hipBendOffset = 2.0f;
             s.pelvis.thicknessMultiplier = 1.2f;
         }},
        {ChainType_Head, Engine::ChainSettingsType::Head,
         [](::ChainSettings& s) {
             s.head.headPitchOffset = 1.0f;
             s.head.headYawOffset = 2.0f;
             s.head.headTiltOffset = 3.0f;
             s.head.useLeafAtEnd = true;
         }},
        {ChainType_Shoulder, Engine::ChainSettingsType::Shoulder,
         [](::ChainSettings& s) {
             s.shoulder.forwardOffset = 1.0f;
             s.shoulder.shrugOffset = 2.0f;
             s.shoulder.forwardMultiplier = 3.0f;
             s.shoulder.shrugMultiplier = 4.0f;
         }},
        {ChainType_Hand, Engine::ChainSettingsType::Hand,
         [](::ChainSettings& s) {
             s.hand.fingerChainIds[0] = 4;
             s.hand.fingerChainIds[1] = 5;
             // The count has to match the entries set above it, because entries beyond the count
             // are not part of the list.
             s.hand.fingerChainIdsUsed = 2;
             s.hand.handMotion = HandMotion_Tracker;
         }},
        {ChainType_Foot, Engine::ChainSettingsType::Foot,
         [](::ChainSettings& s) {
             s.foot.toeChainIds[0] = 9;
             s.foot.toeChainIdsUsed = 1;
         }},
        {ChainType_Toe, Engine::ChainSettingsType::Toe,
         [](::ChainSettings& s) {
             s.toe.footChainId = 6;
             s.toe.useLeafAtEnd = true;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto setup = MakeRunSetup(2);
        auto chain = MakeChainSetup(3, c.kind, {1, 2});
        // Set in addition to the chain's own type, because the engine class expected below follows
        // from this field.
        chain->settings.chainType = c.kind;
        c.fill(chain->settings);
        setup->chains.push_back(std::move(chain));

        const Skeleton skeleton(*setup);
        ASSERT_EQ(skeleton.GetChainSize(), 1u);
        ASSERT_NE(skeleton.GetChainAt(0)->GetChainSettings(), nullptr);
        EXPECT_EQ(skeleton.GetChainAt(0)->GetChainSettings()->GetType(), c.engineType);

        const std::unique_ptr<SkeletonSetup> back = skeleton.ToSetup(nullptr, false);
        // A fatal check, since chain 0 is read next.
        ASSERT_EQ(back->chains.size(), 1u);
        // Every record was filled field by field, so padding is zero in both.
        EXPECT_TRUE(SameBytes(back->chains[0]->settings, setup->chains[0]->settings));
    }
}

TEST(SkeletonSetupConversion, RoundTripKeepsTheHandThatWasFound)
{
    Skeleton skeleton;
    skeleton.SetID(12);
    skeleton.SetName("glove hand");
    skeleton.SetType(Engine::SkeletonType::Hand);
    {
        // This target ends with the enclosing block, yet its id is expected in the setup written
        // later. The settings therefore must not rely on the pointer after the block has ended.
        const Engine::SkeletonTargetGloveData glove(0xBEEF);
        skeleton.SetSettings(Engine::SkeletonSettings(true, false, &glove, Engine::SkeletonTargetType::GloveID));
    }
    KalvoTest::SkeletonTreeBuilder builder(skeleton);
    Node* forearm = builder.Add("forearm", nullptr, {0.0f, 1.0f, -0.25f});
    // The forearm is node 1 and the hand node 2. Together with the finger nodes the tree has the
    // 21 nodes counted below.
    KalvoTest::AddHand(builder, forearm, KalvoTest::RightHandFrame(), "");
    // Puts one setting on a node outside the hand. It shows up as usage bit 2 on the first node
    // record.
    forearm->AddSettings(new Engine::NodeSettingsFoot(0.07f));
    // Has to run after the tree is complete, as it finds the chains from the nodes: one for the
    // hand and five for the fingers. The leaf setting checked on the index tip is not added by
    // this test either.
    skeleton.AllocateChains();
    ASSERT_EQ(skeleton.GetChainSize(), 6u);

    const std::unique_ptr<SkeletonSetup> setup = skeleton.ToSetup(nullptr, false);
    EXPECT_EQ(setup->info.id, 12u);
    EXPECT_STREQ(setup->info.name, "glove hand");
    EXPECT_EQ(setup->info.type, SkeletonType_Hand);
    EXPECT_TRUE(setup->info.settings.scaleToTarget);
    EXPECT_EQ(setup->info.settings.skeletonTargetGloveData.gloveID, 0xBEEFu);
    // Later lines index this list directly, so a wrong count must stop the test. The records are
    // in id order, which puts node n at index n - 1.
    ASSERT_EQ(setup->nodes.size(), 21u);
    // The root names itself as its parent.
    EXPECT_EQ(setup->nodes[0]->parentID, 1u);
    EXPECT_EQ(setup->nodes[0]->settings.usedSettings, 2u);
    // The index tip: node 17 under node 16, with the generated leaf.
    const ::NodeSetup& indexTip = *setup->nodes[16];
    EXPECT_EQ(indexTip.id, 17u);
    EXPECT_STREQ(indexTip.name, "index3");
    EXPECT_EQ(indexTip.parentID, 16u);
    EXPECT_EQ(indexTip.settings.usedSettings, 8u);
    // The generated leaf is as long as the tip's own offset from its parent, 0.025 in both checks.
    EXPECT_NEAR(indexTip.settings.leaf.length, 0.025f, 1e-6f);
    EXPECT_NEAR(indexTip.transform.position.z, 0.025f, 1e-6f);
    // The hand chain and the index chain.
    ASSERT_EQ(setup->chains.size(), 6u);
    const ::ChainSetup& hand = *setup->chains[0];
    EXPECT_EQ(hand.type, ChainType_Hand);
    EXPECT_EQ(hand.dataType, ChainType_Hand);
    EXPECT_EQ(hand.side, Side_Right);
    EXPECT_EQ(hand.nodeIdsUsed, 1u);
    EXPECT_EQ(hand.nodeIDs[0], 2u);
    EXPECT_EQ(hand.settings.chainType, ChainType_Hand);
    EXPECT_EQ(hand.settings.hand.fingerChainIdsUsed, 5);
    // These are chain ids and not positions in the list: the first entry, 5, is the index finger,
    // which is stored at chains[4]. The order is part of what is checked.
    const int32_t fingerIDs[] = {5, 6, 4, 2, 3};
    EXPECT_EQ(std::memcmp(hand.settings.hand.fingerChainIds, fingerIDs, sizeof(fingerIDs)), 0);
    const ::ChainSetup& index = *setup->chains[4];
    EXPECT_EQ(index.id, 5u);
    EXPECT_EQ(index.type, ChainType_FingerIndex);
    EXPECT_EQ(index.settings.chainType, ChainType_FingerIndex);
    EXPECT_EQ(index.nodeIdsUsed, 3u);
    EXPECT_EQ(index.nodeIDs[0], 15u);
    EXPECT_EQ(index.nodeIDs[2], 17u);
    // The metacarpal, node 14, is recorded only here. The chain's own list starts at node 15, so
    // reading the record back has nothing to take out and gives 15, 16, 17 again.
    EXPECT_EQ(index.settings.finger.metacarpalBoneId, 14);
    EXPECT_EQ(index.settings.finger.handChainId, 1);
    EXPECT_TRUE(index.settings.finger.useLeafAtEnd);

    // Read back and written again, every record is the same.
    const Skeleton rebuilt(*setup);
    EXPECT_EQ(rebuilt.GetName(), "glove hand");
    EXPECT_EQ(rebuilt.GetNode(17)->GetParent(), rebuilt.GetNode(16));
    EXPECT_EQ(IDsOf(rebuilt.GetChain(5)->GetNodes()), (std::vector<uint32_t>{15, 16, 17}));
    // The second writing is compared with the first, not with the hand-built skeleton, so anything
    // lost in reading the records appears as a difference in bytes.
    const std::unique_ptr<SkeletonSetup> again = rebuilt.ToSetup(nullptr, false);
    EXPECT_TRUE(SameBytes(again->info, setup->info));
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(again->nodes.size(), setup->nodes.size());
    for (size_t i = 0; i < setup->nodes.size(); ++i)
    {
        EXPECT_TRUE(SameBytes(*again->nodes[i], *setup->nodes[i])) << "node " << i;
    }
    ASSERT_EQ(again->chains.size(), setup->chains.size());
    for (size_t i = 0; i < setup->chains.size(); ++i)
    {
        EXPECT_TRUE(SameBytes(*again->chains[i], *setup->chains[i])) << "chain " << i;
    }
}

TEST(SkeletonSetupConversion, WorldTransformsPassThroughTheConverterBothWays)
{
    using Math::CoordinateSystem::Converter;
    Skeleton skeleton;
    KalvoTest::SkeletonTreeBuilder builder(skeleton);
    Node* root = builder.Add("root", nullptr, {0.0f, 1.0f, 0.0f});
    // The builder takes world positions, so the child's local offset is (0.2, 0.5, 0.3). The
    // difference matters here, as the setup is written and read with world transforms.
    Node* child = builder.Add("child", root, {0.2f, 1.5f, 0.3f});
    child->SetWorldRotation(glm::angleAxis(glm::radians(40.0f), glm::vec3(0.0f, 1.0f, 0.0f)));

    // The arguments are source and target, so the second converter undoes the first.
    const Converter toUnreal(Math::CoordinateSystem::s_Hubra, Math::CoordinateSystem::s_Unreal);
    const Converter fromUnreal(Math::CoordinateSystem::s_Unreal, Math::CoordinateSystem::s_Hubra);
    // True writes world transforms, so the child's record holds its place in the world and not its
    // offset from the root.
    const std::unique_ptr<SkeletonSetup> setup = skeleton.ToSetup(&toUnreal, true);
    // One metre up is 100 units along Unreal's up axis, +Z.
    const KalvoVec3& rootPosition = setup->nodes[0]->transform.position;
    EXPECT_FLOAT_EQ(rootPosition.x, 0.0f);
    EXPECT_FLOAT_EQ(rootPosition.y, 0.0f);
    EXPECT_FLOAT_EQ(rootPosition.z, 100.0f);

    // The flag must match the one used for writing. Read as local, the child's position would be
    // added to the root's and it would end up too high.
    const Skeleton back(*setup, &fromUnreal, true);
    // The tolerance leaves room for the rounding of two conversions that scale by 100 and back.
    EXPECT_TRUE(VecNear(back.GetNode(2)->GetWorldPosition(), glm::vec3(0.2f, 1.5f, 0.3f), 1e-5f));
    EXPECT_TRUE(KalvoTest::SameRotation(back.GetNode(2)->GetWorldRotation(), child->GetWorldRotation(), 1e-5f));
    EXPECT_EQ(back.GetNode(2)->GetParent(), back.GetNode(1));
}

TEST(SkeletonSetupConversion, LongNamesAreCutToTheRecordText)
{
    // Longer than the 256 bytes of a record's name, so both the skeleton's name and the node's
    // name have to be cut.
    const std::string longName(300, 'n');
    Skeleton skeleton;
    skeleton.SetName(longName);
    KalvoTest::SkeletonTreeBuilder builder(skeleton);
    builder.Add(longName, nullptr, {0.0f, 0.0f, 0.0f});

    const std::unique_ptr<SkeletonSetup> setup = skeleton.ToSetup(nullptr, false);
    EXPECT_EQ(std::string(setup->info.name), std::string(255, 'n'));
    // The cut leaves room for the terminator: 255 characters and a zero at the last index.
    EXPECT_EQ(setup->info.name[255], '\0');
    EXPECT_EQ(std::string(setup->nodes[0]->name), std::string(255, 'n'));

    // A record name without its terminating zero is read to the end of its
    // buffer and no further.
    std::memset(setup->info.name, 'm', sizeof(setup->info.name));
    const Skeleton read(*setup);
    // All 256 bytes count as text here, one more than writing ever produces.
    EXPECT_EQ(read.GetName(), std::string(256, 'm'));
}

TEST(SkeletonSetupConversion, CountsAreCheckedAgainstTheirArrays)
{
    // There are more nodes than a chain record can list, so ids above 32 and a stray 13 would all
    // name real nodes. An overrun therefore shows up as extra nodes instead of being skipped as
    // unknown ids.
    auto setup = MakeRunSetup(40);
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= 32; ++id)
    {
        ids.push_back(id);
    }
    // Exactly 32 ids, which fills the array without going past it.
    auto run = MakeChainSetup(1, ChainType_Spine, ids);
    // Claims more entries than the array holds; the record's settings, which
    // follow the array, start with the kind 13 and would read as node 13.
    run->nodeIdsUsed = 40;
    // The chain is a spine with hand settings. The settings object is chosen by this field and not
    // by the chain's type, which is why a hand object is expected from the spine below.
    run->settings.chainType = ChainType_Hand;
    // One more than the ten entries the array holds.
    run->settings.hand.fingerChainIdsUsed = 11;
    for (int32_t i = 0; i < HUBRASDK_MAX_SUB_CHAINS; ++i)
    {
        run->settings.hand.fingerChainIds[i] = 100 + i;
    }
    setup->chains.push_back(std::move(run));
    auto negative = MakeChainSetup(2, ChainType_Foot, {1});
    negative->settings.chainType = ChainType_Foot;
    // This count is signed. Turned into an unsigned number without a check, -3 would become a huge
    // length; the list is expected to be empty.
    negative->settings.foot.toeChainIdsUsed = -3;
    setup->chains.push_back(std::move(negative));

    const Skeleton skeleton(*setup);
    const Chain* spine = skeleton.GetChain(1);
    EXPECT_EQ(spine->GetNodeSize(), 32u);
    EXPECT_EQ(spine->GetNodes().back()->GetID(), 32u);
    const auto* hand = dynamic_cast<const Engine::ChainSettingsHand*>(spine->GetChainSettings());
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->GetFingerChainIDsSize(), 10u);
    // The last entry that fits: index 9 holds 100 + 9 = 109.
    EXPECT_EQ(hand->GetFingerChainID(9), 109u);
    const auto* foot = dynamic_cast<const Engine::ChainSettingsFoot*>(skeleton.GetChain(2)->GetChainSettings());
    ASSERT_NE(foot, nullptr);
    EXPECT_EQ(foot->GetToeChainIDsSize(), 0u);
}

TEST(SkeletonSetupConversion, WrittenListsStopAtTheRecordCapacity)
{
    // Forty nodes and, further down, twelve finger ids both exceed what a chain record can hold,
    // which is 32 and 10. The engine's own lists are not bound by those limits.
    auto setup = MakeRunSetup(40);
    Skeleton skeleton(*setup);
    std::vector<uint32_t> fingerIDs;
    for (uint32_t id = 1; id <= 12; ++id)
    {
        fingerIDs.push_back(id);
    }
    // Chain and settings are handed over as plain pointers, and the test does not delete them
    // itself.
    auto* chain = new Chain(1);
    chain->SetType(Engine::ChainType::Hand);
    chain->SetNodes(skeleton.GetNodes());
    chain->SetChainSettings(new Engine::ChainSettingsHand(Engine::HandMotion::Auto, fingerIDs));
    skeleton.AddChain(chain);

    const std::unique_ptr<SkeletonSetup> back = skeleton.ToSetup(nullptr, false);
    ASSERT_EQ(back->chains.size(), 1u);
    // The count is cut along with the list, to 32 and not 40, so a reader of the record never sees
    // a count beyond its array.
    EXPECT_EQ(back->chains[0]->nodeIdsUsed, 32u);
    EXPECT_EQ(back->chains[0]->nodeIDs[31], 32u);
    EXPECT_EQ(back->chains[0]->settings.hand.fingerChainIdsUsed, 10);
    // The first ten ids are kept in order, so the last slot holds 10, and ids 11 and 12 are left
    // out.
    EXPECT_EQ(back->chains[0]->settings.hand.fingerChainIds[9], 10);
    EXPECT_EQ(back->chains[0]->settings.hand.handMotion, HandMotion_Auto);
}
} // namespace
} // namespace SkeletonSetupConversionTests
