// What the skeleton setup functions refuse, carry and say, through the
// exported functions as an application meets it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraSdk.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/HandSetupParts.h"
#include "tests/support/LogCapture.h"

namespace SkeletonSetupLinesThroughCApiTests
{
namespace
{
using KalvoApiTest::IsFiniteTransform;
using KalvoApiTest::NodeNamed;
using KalvoApiTest::ReadBuiltInLeftHand;
using KalvoApiTest::SendSetup;
using KalvoApiTest::SetupParts;
using KalvoTest::LogCapture;

constexpr int s_Warn = 2;
constexpr int s_Error = 3;

class SkeletonSetupLinesTest : public KalvoApiTest::InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        // The built-in hand files hold local transforms.
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(false), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
    }
};

using KalvoApiTest::ChainsOf;
using KalvoApiTest::NodesOf;

// Every float of a chain record's settings, with the settings type that
// selects its part.
struct ChainFloat
{
    const char* name;
    ChainType type;
    std::function<float&(ChainSettings&)> field;
};

std::vector<ChainFloat> EveryChainFloat()
{
    using S = ChainSettings;
    return {
        {"pelvis.hipHeight", ChainType_Pelvis, [](S& s) -> float& { return s.pelvis.hipHeight; }},
        {"pelvis.hipBendOffset", ChainType_Pelvis, [](S& s) -> float& { return s.pelvis.hipBendOffset; }},
        {"pelvis.thicknessMultiplier", ChainType_Pelvis,
         [](S& s) -> float& { return s.pelvis.thicknessMultiplier; }},
        {"leg.kneeRotationOffset", ChainType_Leg, [](S& s) -> float& { return s.leg.kneeRotationOffset; }},
        {"leg.footForwardOffset", ChainType_Leg, [](S& s) -> float& { return s.leg.footForwardOffset; }},
        {"leg.footSideOffset", ChainType_Leg, [](S& s) -> float& { return s.leg.footSideOffset; }},
        {"spine.spineBendOffset", ChainType_Spine, [](S& s) -> float& { return s.spine.spineBendOffset; }},
        {"neck.neckBendOffset", ChainType_Neck, [](S& s) -> float& { return s.neck.neckBendOffset; }},
        {"head.headPitchOffset", ChainType_Head, [](S& s) -> float& { return s.head.headPitchOffset; }},
        {"head.headYawOffset", ChainType_Head, [](S& s) -> float& { return s.head.headYawOffset; }},
        {"head.headTiltOffset", ChainType_Head, [](S& s) -> float& { return s.head.headTiltOffset; }},
        {"arm.armLengthMultiplier", ChainType_Arm, [](S& s) -> float& { return s.arm.armLengthMultiplier; }},
        {"arm.elbowRotationOffset", ChainType_Arm, [](S& s) -> float& { return s.arm.elbowRotationOffset; }},
        {"arm.armRotationOffset.x", ChainType_Arm, [](S& s) -> float& { return s.arm.armRotationOffset.x; }},
        {"arm.armRotationOffset.y", ChainType_Arm, [](S& s) -> float& { return s.arm.armRotationOffset.y; }},
        {"arm.armRotationOffset.z", ChainType_Arm, [](S& s) -> float& { return s.arm.armRotationOffset.z; }},
        {"arm.positionMultiplier.x", ChainType_Arm,
         [](S& s) -> float& { return s.arm.positionMultiplier.x; }},
        {"arm.positionMultiplier.y", ChainType_Arm,
         [](S& s) -> float& { return s.arm.positionMultiplier.y; }},
        {"arm.positionMultiplier.z", ChainType_Arm,
         [](S& s) -> float& { return s.arm.positionMultiplier.z; }},
        {"arm.positionOffset.x", ChainType_Arm, [](S& s) -> float& { return s.arm.positionOffset.x; }},
        {"arm.positionOffset.y", ChainType_Arm, [](S& s) -> float& { return s.arm.positionOffset.y; }},
        {"arm.positionOffset.z", ChainType_Arm, [](S& s) -> float& { return s.arm.positionOffset.z; }},
        {"shoulder.forwardOffset", ChainType_Shoulder,
         [](S& s) -> float& { return s.shoulder.forwardOffset; }},
        {"shoulder.shrugOffset", ChainType_Shoulder, [](S& s) -> float& { return s.shoulder.shrugOffset; }},
        {"shoulder.forwardMultiplier", ChainType_Shoulder,
         [](S& s) -> float& { return s.shoulder.forwardMultiplier; }},
        {"shoulder.shrugMultiplier", ChainType_Shoulder,
         [](S& s) -> float& { return s.shoulder.shrugMultiplier; }},
        {"finger.fingerWidth", ChainType_FingerMiddle, [](S& s) -> float& { return s.finger.fingerWidth; }},
    };
}

ChainSetup ChainOf(ChainType type)
{
    ChainSetup chain;
    ChainSetup_Init(&chain);
    chain.id = 7;
    chain.type = type;
    chain.dataType = type;
    chain.side = Side_Left;
    chain.settings.chainType = type;
    return chain;
}

// Chain records refuse what node records refuse: a float of the settings
// part the skeleton reads that is not finite is answered with 2 and one
// error line, by Add and by Overwrite, and the setup keeps what it had.
TEST_F(SkeletonSetupLinesTest, ChainSettingsThatAreNotFiniteAreRefusedAsNodeNumbersAre)
{
    const std::vector<ChainFloat> floats = EveryChainFloat();
    ASSERT_EQ(floats.size(), 27u);
    uint32_t index = 0;
    SkeletonSetupInfo info;
    SkeletonSetupInfo_Init(&info);
    ASSERT_EQ(HubraSdk_CreateSkeletonSetup(info, &index), SdkResult_Success);
    for (const ChainFloat& each : floats)
    {
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()})
        {
            SCOPED_TRACE(std::string(each.name) + " = " + std::to_string(bad));
            ASSERT_EQ(HubraSdk_ClearTemporarySkeleton(index, 0), SdkResult_Success);
            ASSERT_EQ(HubraSdk_CreateSkeletonSetup(info, &index), SdkResult_Success);
            ChainSetup good = ChainOf(each.type);
            each.field(good.settings) = 0.25f;
            ChainSetup spoilt = good;
            each.field(spoilt.settings) = bad;
            const std::string line = "Chain 7 has settings of type " + std::to_string(each.type) +
                                     " that are not made of finite numbers.";

            LogCapture log;
            EXPECT_EQ(HubraSdk_AddChainToSkeletonSetup(index, spoilt), SdkResult_InvalidArgument);
            EXPECT_EQ(log.Count("AddChainToSkeletonSetup - " + line, s_Error), 1u);
            EXPECT_TRUE(ChainsOf(index).empty());

            ASSERT_EQ(HubraSdk_AddChainToSkeletonSetup(index, good), SdkResult_Success);
            EXPECT_EQ(HubraSdk_OverwriteChainToSkeletonSetup(index, spoilt), SdkResult_InvalidArgument);
            EXPECT_EQ(log.Count("OverwriteChainToSkeletonSetup - " + line, s_Error), 1u);
            EXPECT_EQ(log.Count("", s_Error), 2u);
            std::vector<ChainSetup> held = ChainsOf(index);
            ASSERT_EQ(held.size(), 1u);
            EXPECT_EQ(each.field(held[0].settings), 0.25f);
        }
    }
    // A part that the settings type does not select is not read, as for the
    // settings parts a node does not use.
    ChainSetup hand = ChainOf(ChainType_Hand);
    for (const ChainFloat& each : floats)
    {
        each.field(hand.settings) = std::numeric_limits<float>::quiet_NaN();
    }
    EXPECT_EQ(HubraSdk_AddChainToSkeletonSetup(index, hand), SdkResult_Success);
}

// A zero, negative-zero or denormal scale on one axis of a node is carried
// down the tree as given: hand finding, preparation and loading take the
// setup, and the prepared setup holds finite numbers only.
TEST_F(SkeletonSetupLinesTest, AZeroOrDenormalScaleOnOneAxisOfANodeIsCarried)
{
    const SetupParts hand = ReadBuiltInLeftHand();
    for (int axis = 0; axis < 3; ++axis)
    {
        for (const float value : {0.0f, -0.0f, 1e-40f})
        {
            SCOPED_TRACE("axis " + std::to_string(axis) + " scale " + std::to_string(value) +
                         (std::signbit(value) ? " (negative)" : ""));
            SetupParts parts = hand;
            float* scale = &NodeNamed(parts, "index_metacarpal_l").transform.scale.x;
            scale[axis] = value;
            LogCapture log;

            uint32_t index = SendSetup(parts, false);
            EXPECT_EQ(HubraSdk_AllocateChainsForSkeletonSetup(index), SdkResult_Success);
            EXPECT_EQ(HubraSdk_PrepareSkeletonSetup(index), SdkResult_Success);
            for (const NodeSetup& node : NodesOf(index))
            {
                EXPECT_TRUE(IsFiniteTransform(node.transform)) << node.name;
            }
            EXPECT_EQ(HubraSdk_ClearTemporarySkeleton(index, 0), SdkResult_Success);

            index = SendSetup(parts, true);
            uint32_t id = 0;
            EXPECT_EQ(HubraSdk_LoadSkeleton(index, &id), SdkResult_Success);
            EXPECT_NE(id, 0u);
            EXPECT_EQ(HubraSdk_UnloadSkeleton(id), SdkResult_Success);
            EXPECT_EQ(log.Count("", s_Error), 0u);
            EXPECT_EQ(log.Count("not finite"), 0u);
        }
    }
}

// Nodes given children first: the line names the first node before its
// parent, not the root that names itself as its parent (as roots do). The
// setup that hand finding writes back keeps the parent ids as given, so that
// the preparation of the same setup names the same cause.
TEST_F(SkeletonSetupLinesTest, NodesGivenChildrenFirstAreSaidToComeBeforeTheirParents)
{
    SetupParts parts = ReadBuiltInLeftHand();
    parts.chains.clear();
    SetupParts reversed = parts;
    reversed.nodes.assign(parts.nodes.rbegin(), parts.nodes.rend());
    ASSERT_EQ(reversed.nodes.front().id, 24u);
    ASSERT_EQ(reversed.nodes.front().parentID, 23u);
    ASSERT_EQ(reversed.nodes.back().id, reversed.nodes.back().parentID);

    LogCapture log;
    const uint32_t index = SendSetup(reversed, false);
    EXPECT_EQ(HubraSdk_AllocateChainsForSkeletonSetup(index), SdkResult_Success);
    const std::string why = " is not retargeted and never appears in the skeleton stream: after ";
    const std::string cause = " it has no hand chain (node 24 comes before its parent 23 in the node list).";
    const std::string setupName = "The skeleton '" + std::string(parts.info.name) + "' of setup " +
                                  std::to_string(index);
    EXPECT_EQ(log.Count("AllocateChains - " + setupName + why + "hand finding" + cause, s_Warn), 1u);

    std::vector<uint32_t> given;
    std::vector<uint32_t> written;
    for (const NodeSetup& node : reversed.nodes)
    {
        given.push_back(node.parentID);
    }
    for (const NodeSetup& node : NodesOf(index))
    {
        written.push_back(node.parentID);
    }
    EXPECT_EQ(written, given);

    EXPECT_EQ(HubraSdk_PrepareSkeletonSetup(index), SdkResult_Success);
    EXPECT_EQ(log.Count("PrepareSkeleton - " + setupName + why + "preparation" + cause, s_Warn), 1u);
    EXPECT_EQ(log.Count("", s_Warn), 2u);
    EXPECT_EQ(log.Count("names itself"), 0u);
}

// Ring and pinky hanging from one base node: hand finding takes them for one
// finger and keeps the hand without a pinky chain. The nodes of no chain
// stay out of the skeleton stream, as every node that no chain animates;
// AllocateChains says once which finger it did not find and which nodes
// that leaves out. The hand as it is says nothing of the kind.
TEST_F(SkeletonSetupLinesTest, HandFindingSaysOnceWhichFingerItDidNotFind)
{
    const SetupParts hand = ReadBuiltInLeftHand();
    for (const bool oneBase : {false, true})
    {
        SCOPED_TRACE(oneBase ? "ring and pinky on one base node" : "the hand as it is");
        SetupParts parts = hand;
        parts.chains.clear();
        if (oneBase)
        {
            NodeNamed(parts, "pinky_01_l").parentID = NodeNamed(parts, "ring_metacarpal_l").id;
        }
        LogCapture log;
        const uint32_t index = SendSetup(parts, false);
        EXPECT_EQ(HubraSdk_AllocateChainsForSkeletonSetup(index), SdkResult_Success);
        std::vector<ChainType> types;
        for (const ChainSetup& chain : ChainsOf(index))
        {
            types.push_back(chain.type);
        }
        std::vector<ChainType> expected = {ChainType_Hand, ChainType_FingerThumb, ChainType_FingerIndex,
                                           ChainType_FingerMiddle, ChainType_FingerRing};
        if (!oneBase)
        {
            expected.push_back(ChainType_FingerPinky);
        }
        std::sort(types.begin(), types.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(types, expected);

        const std::string line = "AllocateChains - The skeleton '" + std::string(hand.info.name) + "' of setup " +
                                 std::to_string(index) +
                                 " is retargeted without some of its fingers: after hand finding its hand at node 0 "
                                 "'hand_l' (chain 1) has no pinky chain, so the glove's pinky drives nothing, and "
                                 "nodes 20, 21, 22, 23, 24 below that hand are in no chain and never appear in the "
                                 "skeleton stream.";
        EXPECT_EQ(log.Count(line, s_Warn), oneBase ? 1u : 0u);
        EXPECT_EQ(log.Count("", s_Warn), oneBase ? 1u : 0u);
        EXPECT_EQ(HubraSdk_ClearTemporarySkeleton(index, 0), SdkResult_Success);
    }
}

// One thumb joint hung under the index metacarpal: hand finding takes the
// left hand for a right one, which the left glove of the setup's side never
// drives. AllocateChains says so once; the setup as given says nothing.
TEST_F(SkeletonSetupLinesTest, HandFindingThatGivesTheOtherSideThanTheSetupSaysSoOnce)
{
    const SetupParts hand = ReadBuiltInLeftHand();
    SetupParts bent = hand;
    NodeSetup& thumb = NodeNamed(bent, "thumb_02_l");
    thumb.parentID = NodeNamed(bent, "index_metacarpal_l").id;

    for (const bool spoil : {false, true})
    {
        SCOPED_TRACE(spoil ? "thumb joint under the index metacarpal" : "the hand as it is");
        LogCapture log;
        const uint32_t index = SendSetup(spoil ? bent : hand, true);
        EXPECT_EQ(HubraSdk_AllocateChainsForSkeletonSetup(index), SdkResult_Success);
        std::vector<Side> sides;
        for (const ChainSetup& chain : ChainsOf(index))
        {
            if (chain.type == ChainType_Hand)
            {
                sides.push_back(chain.side);
            }
        }
        EXPECT_EQ(sides, std::vector<Side>{spoil ? Side_Right : Side_Left});
        const std::string line = "AllocateChains - The skeleton '" + std::string(hand.info.name) + "' of setup " +
                                 std::to_string(index) +
                                 " is never driven by a glove of the side its setup named: hand finding took its "
                                 "hand for a right hand, where the setup's hand chain named a left one.";
        EXPECT_EQ(log.Count(line, s_Warn), spoil ? 1u : 0u);
        EXPECT_EQ(log.Count("never driven"), spoil ? 1u : 0u);
        EXPECT_EQ(HubraSdk_ClearTemporarySkeleton(index, 0), SdkResult_Success);
    }
}

// A skeleton that comes out beyond the bound is refused with a line that
// gives the node's values in the application's units and axes: here Z up,
// X forward, right-handed, in units of half a metre (which keep the numbers
// of the line exact).
TEST_F(SkeletonSetupLinesTest, TheRefusalLineGivesTheApplicationsUnitsAndAxes)
{
    CoordinateSystemVUH halfMetresZUp;
    CoordinateSystemVUH_Init(&halfMetresZUp);
    halfMetresZUp.view = AxisView_NegativeX;
    halfMetresZUp.up = AxisPolarity_PositiveZ;
    halfMetresZUp.handedness = Side_Right;
    halfMetresZUp.unitScale = 0.5f;
    // A connection takes the coordinate system it starts with.
    ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    ASSERT_EQ(HubraSdk_InitializeCoordinateSystemWithVUH(halfMetresZUp, false), SdkResult_Success);
    ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);

    // A root at (1, 2, 3) scaled by 9e5 and a child at (1, 2, 1000) below
    // it: at (900001, 1800002, 900000003) units, 4.5e8 m up, beyond the
    // bound of 1e6 m.
    SkeletonSetupInfo info;
    SkeletonSetupInfo_Init(&info);
    std::strncpy(info.name, "tall", sizeof(info.name) - 1);
    uint32_t index = 0;
    ASSERT_EQ(HubraSdk_CreateSkeletonSetup(info, &index), SdkResult_Success);
    NodeSetup root;
    NodeSetup_Init(&root);
    root.id = 1;
    root.parentID = 1;
    root.transform.position = {1.0f, 2.0f, 3.0f};
    root.transform.scale = {9e5f, 9e5f, 9e5f};
    NodeSetup child = root;
    child.id = 2;
    child.parentID = 1;
    child.transform.position = {1.0f, 2.0f, 1000.0f};
    child.transform.scale = {1.0f, 1.0f, 1.0f};
    ASSERT_EQ(HubraSdk_AddNodeToSkeletonSetup(index, root), SdkResult_Success);
    ASSERT_EQ(HubraSdk_AddNodeToSkeletonSetup(index, child), SdkResult_Success);

    LogCapture log;
    uint32_t id = 0;
    EXPECT_EQ(HubraSdk_LoadSkeleton(index, &id), SdkResult_InvalidArgument);
    std::vector<LogCapture::Line> lines = log.Lines();
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const LogCapture::Line& line) { return line.severity != s_Error; }),
                lines.end());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text,
              "LoadSkeleton - The skeleton 'tall' is refused: node 2 comes out at world position (900001, 1800002, "
              "900000000) with scale (900000, 900000, 900000) and rotation (1, 0, 0, 0) in the application's units "
              "and axes, and no world position of a skeleton may have a component beyond 2000000 in these units "
              "(1000000 metres), no world scale one beyond 1000000, and every one must be finite.");
}
} // namespace
} // namespace SkeletonSetupLinesThroughCApiTests
