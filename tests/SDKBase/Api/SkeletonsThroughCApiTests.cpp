// Skeleton setups and skeletons through the exported functions.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/CoordinateSystem.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/HubraLite/Skeletons/SkeletonTreeBuilder.h"
#include "HubraSdk.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/HandSetupParts.h"
#include "tests/support/LogCapture.h"

namespace
{
using KalvoApiTest::InitializedApiTest;
using KalvoApiTest::ReadBuiltInLeftHand;
using KalvoApiTest::SendSetup;
using KalvoApiTest::SetupParts;
using KalvoTest::SkeletonTreeBuilder;
using KalvoTest::LogCapture;

SkeletonSetupInfo HandSetupInfo(const char* name)
{
    SkeletonSetupInfo info;
    SkeletonSetupInfo_Init(&info);
    info.type = SkeletonType_Hand;
    std::strncpy(info.name, name, sizeof(info.name) - 1);
    return info;
}

// Builds a joint whose name follows from its id, so id 2 gives "node2". Only the position of the
// transform is set; its other parts keep what NodeSetup_Init gave them.
NodeSetup MakeNode(uint32_t id, uint32_t parent, float x, float y, float z)
{
    NodeSetup node;
    NodeSetup_Init(&node);
    node.id = id;
    node.parentID = parent;
    node.type = NodeType_Joint;
    node.transform.position.x = x;
    node.transform.position.y = y;
    node.transform.position.z = z;
    std::snprintf(node.name, sizeof(node.name), "node%u", id);
    return node;
}

// Reads the chain types of the setup at the index.
std::vector<ChainType> ChainTypesOf(uint32_t setupIndex)
{
    const std::vector<ChainSetup> chains = KalvoApiTest::ChainsOf(setupIndex);
    std::vector<ChainType> types;
    for (const auto& chain : chains)
    {
        types.push_back(chain.type);
    }
    // Sorting by enum value makes the result independent of the order in which the chains were
    // stored, so expected lists have to be written in ascending enum order. Duplicates are kept: a
    // finger found twice makes the comparison fail.
    std::sort(types.begin(), types.end());
    return types;
}

// Puts skeleton file bytes into a setup slot.
SdkResult PutFile(uint32_t setupIndex, std::vector<unsigned char> bytes)
{
    // The vector is taken by value, so the call works on a copy and a test can send the same file
    // bytes again and again, as the loading loops do.
    return HubraSdk_GetTemporarySkeletonFromCompressedData(setupIndex, 0, bytes.data(),
                                                            static_cast<uint32_t>(bytes.size()));
}

// The fixture stops short of connecting: each test calls Connect itself, because the first one
// needs an initialised library without a running engine.
class SkeletonsThroughCApiTest : public InitializedApiTest
{
protected:
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        // The built-in hand files hold local transforms.
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(false), SdkResult_Success);
    }

    // A failed ASSERT leaves only this helper, not the test that called it. The test is then
    // marked as failed but its body still goes on.
    void Connect() { ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success); }
};

TEST_F(SkeletonsThroughCApiTest, SetupsNeedTheRunningEngine)
{
    // No slot has the index 99, as slots run from 0 to 31. When index reads 0 after the successful
    // create, the call must have written it.
    uint32_t index = 99;
    uint32_t id = 99;
    LogCapture log;
    EXPECT_EQ(HubraSdk_CreateSkeletonSetup(HandSetupInfo("hand"), &index), SdkResult_NoSession);
    EXPECT_EQ(HubraSdk_LoadSkeleton(0, &id), SdkResult_NoSession);
    EXPECT_EQ(HubraSdk_AllocateChainsForSkeletonSetup(0), SdkResult_NoSession);
    EXPECT_EQ(HubraSdk_ClearAllTemporarySkeletons(), SdkResult_NoSession);
    // The second argument of Count picks the severity, 3 being an error. The prefix keeps the
    // lines of the other three refused calls out of this count.
    EXPECT_EQ(log.Count("CreateSkeletonSetup - ", 3), 1u);

    Connect();
    EXPECT_EQ(HubraSdk_CreateSkeletonSetup(HandSetupInfo("hand"), &index), SdkResult_Success);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
    // The setups went with the engine.
    EXPECT_EQ(HubraSdk_GetTemporarySkeleton(0, 0), SdkResult_NoSession);
}

TEST_F(SkeletonsThroughCApiTest, ThirtyTwoSetupsFitAndAClearedSlotIsReused)
{
    Connect();
    // Slots are handed out from 0 upwards, so the 32 creates return 0 to 31 in order and leave
    // none free for the next one.
    for (uint32_t expected = 0; expected < 32; ++expected)
    {
        uint32_t index = 99;
        ASSERT_EQ(HubraSdk_CreateSkeletonSetup(HandSetupInfo("hand"), &index), SdkResult_Success);
        EXPECT_EQ(index, expected);
    }
    LogCapture log;
    uint32_t index = 99;
    EXPECT_EQ(HubraSdk_CreateSkeletonSetup(HandSetupInfo("hand"), &index), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(log.Count("CreateSkeletonSetup - The max number of temporary skeletons per session has been reached, "
                        "either load or clear a temporary skeleton.",
                        2),
              1u);

    // Slot 5 lies in the middle of a full buffer, so after clearing it the next create has one
    // place to go. Getting 5 back shows that a freed slot is reused and that the others keep their
    // indices.
    ASSERT_EQ(HubraSdk_ClearTemporarySkeleton(5, 0), SdkResult_Success);
    // GetTemporarySkeleton serves these tests as a probe for a slot: Success when it is filled,
    // InvalidId when it is empty, and NoSession when no engine runs.
    EXPECT_EQ(HubraSdk_GetTemporarySkeleton(5, 0), SdkResult_InvalidId);
    ASSERT_EQ(HubraSdk_CreateSkeletonSetup(HandSetupInfo("again"), &index), SdkResult_Success);
    EXPECT_EQ(index, 5u);
}

TEST_F(SkeletonsThroughCApiTest, NodeAndChainCallsReportBadInput)
{
    Connect();
    uint32_t index = 0;
    ASSERT_EQ(HubraSdk_CreateSkeletonSetup(HandSetupInfo("hand"), &index), SdkResult_Success);
    EXPECT_EQ(HubraSdk_AddNodeToSkeletonSetup(index, MakeNode(1, 1, 0, 0, 0)), SdkResult_Success);
    // Only slot 0 was created, so slot 7 is empty. The node count of 1 read below shows that this
    // node was not stored elsewhere.
    EXPECT_EQ(HubraSdk_AddNodeToSkeletonSetup(index + 7, MakeNode(2, 1, 0, 0, 0)), SdkResult_InvalidId);

    ChainSetup chain;
    ChainSetup_Init(&chain);
    chain.id = 1;
    chain.type = ChainType_Hand;
    // A count of 33 node ids is refused outright. The same chain with one id is accepted
    // afterwards, and a chain count of 1 then shows that the refused attempt left nothing behind.
    chain.nodeIdsUsed = 33;
    EXPECT_EQ(HubraSdk_AddChainToSkeletonSetup(index, chain), SdkResult_ArgumentSizeMismatch);
    chain.nodeIdsUsed = 1;
    chain.nodeIDs[0] = 1;
    EXPECT_EQ(HubraSdk_AddChainToSkeletonSetup(index, chain), SdkResult_Success);

    SkeletonSetupArraySizes sizes;
    ASSERT_EQ(HubraSdk_GetSkeletonSetupArraySizes(index, &sizes), SdkResult_Success);
    EXPECT_EQ(sizes.nodesCount, 1u);
    EXPECT_EQ(sizes.chainsCount, 1u);
    NodeSetup nodes[2];
    // The size passed has to equal the stored node count: room for 2 is refused although the
    // single node would fit, and 1 is accepted. Callers therefore ask for the array sizes first.
    EXPECT_EQ(HubraSdk_GetSkeletonSetupNodesArray(index, nodes, 2), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(HubraSdk_GetSkeletonSetupNodes(index, nullptr), SdkResult_NullPointer);
    EXPECT_EQ(HubraSdk_GetSkeletonSetupNodesArray(index, nodes, 1), SdkResult_Success);
    EXPECT_EQ(nodes[0].id, 1u);
}

TEST_F(SkeletonsThroughCApiTest, ChainsAreFoundForTheBuiltInHands)
{
    Connect();
    const std::vector<ChainType> handAndFingers = {ChainType_FingerThumb, ChainType_FingerIndex,
                                                   ChainType_FingerMiddle, ChainType_FingerRing,
                                                   ChainType_FingerPinky, ChainType_Hand};
    const std::vector<std::vector<unsigned char>> files = {
        HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile(),
        HubraLite::EstimationSystem::Files::TarviHandModel::GetRightHandFile()};
    // Each hand gets a slot of its own, the left one 0 and the right one 1, and both have to give
    // the same six chain types.
    for (uint32_t i = 0; i < files.size(); ++i)
    {
        ASSERT_EQ(PutFile(i, files[i]), SdkResult_Success) << i;
        ASSERT_EQ(HubraSdk_AllocateChainsForSkeletonSetup(i), SdkResult_Success) << i;
        EXPECT_EQ(ChainTypesOf(i), handAndFingers) << i;
    }
}

TEST_F(SkeletonsThroughCApiTest, ChainsAreFoundForAHandInsideASmallBody)
{
    // A body in T-pose with one arm ending in a hand, described node by node
    // the way an application would send it.
    HubraLite::Definitions::Skeleton body;
    // The positions share one space and are not offsets from the parent: hips at height 1.0, chest
    // at 1.4, head from 1.6, and the leg running from 0.9 down to 0.
    SkeletonTreeBuilder builder(body);
    auto* hips = builder.Add("hips", nullptr, {0.0f, 1.0f, 0.0f});
    auto* chest = builder.Add("chest", hips, {0.0f, 1.4f, 0.0f});
    builder.AddRun("head", chest, {{0.0f, 1.6f, 0.0f}, {0.0f, 1.75f, 0.0f}});
    const auto arm = builder.AddRun("rightArm", chest, {{0.15f, 1.5f, 0.0f}, {0.3f, 1.5f, 0.0f}, {0.55f, 1.5f, 0.0f}});
    AddHand(builder, arm.back(),
            {glm::vec3(0.8f, 1.5f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f),
             glm::vec3(0.0f, 1.0f, 0.0f)},
            "right_");
    builder.AddRun("leftLeg", hips, {{-0.1f, 0.9f, 0.0f}, {-0.1f, 0.5f, 0.0f}, {-0.1f, 0.0f, 0.15f}});
    // Converting from a coordinate system to itself changes nothing, so the setup keeps the
    // coordinates written above.
    const ::Math::CoordinateSystem::Converter same(::Math::CoordinateSystem::s_Hubra,
                                                   ::Math::CoordinateSystem::s_Hubra);
    const std::unique_ptr<KalvoSDK::SkeletonSetup> setup = body.ToSetup(&same, false);

    Connect();
    SkeletonSetupInfo info = HandSetupInfo("body");
    info.type = SkeletonType_Body;
    uint32_t index = 99;
    ASSERT_EQ(HubraSdk_CreateSkeletonSetup(info, &index), SdkResult_Success);
    for (const auto& node : setup->nodes)
    {
        ASSERT_EQ(HubraSdk_AddNodeToSkeletonSetup(index, *node), SdkResult_Success);
    }
    ASSERT_EQ(HubraSdk_AllocateChainsForSkeletonSetup(index), SdkResult_Success);
    // The comparison is exact, so a chain for the spine, the head, the arm or the leg would fail
    // it: in this body, only the hand and its fingers are to be found.
    EXPECT_EQ(ChainTypesOf(index),
              (std::vector<ChainType>{ChainType_FingerThumb, ChainType_FingerIndex, ChainType_FingerMiddle,
                                      ChainType_FingerRing, ChainType_FingerPinky, ChainType_Hand}));
}

TEST_F(SkeletonsThroughCApiTest, LoadedSkeletonsGetIdsThatAreNeverReused)
{
    Connect();
    std::vector<unsigned char> hand = HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile();
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Slot 0 can be filled anew in each round because the load before it emptied the slot.
        ASSERT_EQ(PutFile(0, hand), SdkResult_Success);
        uint32_t id = 0;
        ASSERT_EQ(HubraSdk_LoadSkeleton(0, &id), SdkResult_Success);
        ids.push_back(id);
        // A loaded setup leaves the buffer.
        EXPECT_EQ(HubraSdk_GetTemporarySkeleton(0, 0), SdkResult_InvalidId);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));

    EXPECT_EQ(HubraSdk_UnloadSkeleton(2), SdkResult_Success);
    EXPECT_EQ(HubraSdk_UnloadSkeleton(2), SdkResult_InvalidId);
    ASSERT_EQ(PutFile(0, hand), SdkResult_Success);
    uint32_t id = 0;
    ASSERT_EQ(HubraSdk_LoadSkeleton(0, &id), SdkResult_Success);
    // Skeleton 2 is gone by now, yet the new one gets 4 rather than the freed 2, so an old id
    // cannot come to mean another skeleton.
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(HubraSdk_LoadSkeleton(9, &id), SdkResult_InvalidId);
}

TEST_F(SkeletonsThroughCApiTest, SeventeenthSkeletonOfTheSessionIsRefusedAndItsSetupStays)
{
    Connect();
    std::vector<unsigned char> hand = HubraLite::EstimationSystem::Files::TarviHandModel::GetRightHandFile();
    // None of the 16 skeletons is unloaded, so all of them count when the next load is tried.
    for (uint32_t i = 0; i < 16; ++i)
    {
        ASSERT_EQ(PutFile(0, hand), SdkResult_Success);
        uint32_t id = 0;
        ASSERT_EQ(HubraSdk_LoadSkeleton(0, &id), SdkResult_Success) << i;
    }
    ASSERT_EQ(PutFile(0, hand), SdkResult_Success);
    uint32_t id = 99;
    EXPECT_EQ(HubraSdk_LoadSkeleton(0, &id), SdkResult_Error);
    // The variable held 99 before the call, so the 0 shows that a refused load overwrites the id
    // as well as returning an error.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(HubraSdk_GetTemporarySkeleton(0, 0), SdkResult_Success);
}

// A setup that the retargeting system can never drive is still allocated,
// prepared and loaded (0, as before: there is no answer for it), and each of
// the three says so in one warning naming the skeleton and why.
TEST_F(SkeletonsThroughCApiTest, EachOperationSaysOnceWhenASkeletonIsNotRetargeted)
{
    Connect();
    const SetupParts hand = ReadBuiltInLeftHand();
    ASSERT_FALSE(hand.nodes.empty());
    struct Case
    {
        const char* name;
        // Damages a fresh copy of the hand in place; the empty lambda of the first case leaves it
        // intact as the control.
        std::function<void(SetupParts&)> spoil;
        const char* why; // null: the skeleton is retargeted
    };
    const std::vector<Case> cases = {
        {"the hand as it is", [](SetupParts&) {}, nullptr},
        {"every finger's parents form a cycle",
         [](SetupParts& parts) {
             for (const ChainSetup& chain : parts.chains)
             {
                 // The range test relies on the finger types lying next to each other in the enum,
                 // from thumb to pinky. Other chains, such as the hand's, are left alone.
                 if (chain.type < ChainType_FingerThumb || chain.type > ChainType_FingerPinky)
                 {
                     continue;
                 }
                 for (NodeSetup& node : parts.nodes)
                 {
                     if (node.id == chain.nodeIDs[0])
                     {
                         // The finger's first node now hangs from its last. With the nodes 1, 2, 3
                         // and 4, node 1 gets parent 4, so walking up the parents circles for ever
                         // and never reaches the rest of the hand. All five fingers are treated
                         // so, but the expected line names one cycle.
                         node.parentID = chain.nodeIDs[chain.nodeIdsUsed - 1];
                     }
                 }
             }
         },
         "it has no hand chain (the parents of nodes 1, 2, 3, 4 form a cycle)"},
        {"parent ids name no node",
         [](SetupParts& parts) {
             for (NodeSetup& node : parts.nodes)
             {
                 // All nodes get the same unknown parent. The expected line gives their number,
                 // 24, and quotes only node 1 as an example.
                 node.parentID = 5000;
             }
         },
         "it has no hand chain (the parent ids of 24 nodes name no node (node 1 names 5000))"},
        {"every scale zero",
         [](SetupParts& parts) {
             for (NodeSetup& node : parts.nodes)
             {
                 node.transform.scale = {0.0f, 0.0f, 0.0f};
             }
         },
         "it has no hand chain (every node's scale is zero)"},
        {"every node on the root",
         [](SetupParts& parts) {
             for (NodeSetup& node : parts.nodes)
             {
                 node.transform.position = {0.0f, 0.0f, 0.0f};
             }
             // Transforms are local, so a zero offset puts a node onto its parent. Moving the
             // front node carries the others along to (0.25, 1, 0): they share one point that is
             // not the origin.
             parts.nodes.front().transform.position = {0.25f, 1.0f, 0.0f};
         },
         "it has no hand chain (all its nodes lie at one point)"},
    };
    // This middle part is common to the lines of all three operations. It builds each expected
    // line and, counted alone, gives their total.
    const std::string notRetargeted = " is not retargeted and never appears in the skeleton stream: after ";
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        SetupParts parts = hand;
        each.spoil(parts);
        const size_t expected = each.why != nullptr ? 1u : 0u;
        const std::string why = each.why != nullptr ? each.why : "";

        // Hand finding looks at the nodes alone.
        KalvoTest::LogCapture log;
        uint32_t index = SendSetup(parts, false);
        EXPECT_EQ(HubraSdk_AllocateChainsForSkeletonSetup(index), SdkResult_Success);
        const std::string setupName = "The skeleton '" + std::string(hand.info.name) + "' of setup " +
                                      std::to_string(index);
        EXPECT_EQ(log.Count("AllocateChains - " + setupName + notRetargeted + "hand finding " + why + ".", 2),
                  expected);
        // Clearing frees the slot for the next SendSetup. The preparation check reuses setupName,
        // which holds the index of this first setup, so both setups have to land in the same slot.
        EXPECT_EQ(HubraSdk_ClearTemporarySkeleton(index, 0), SdkResult_Success);

        index = SendSetup(parts, true);
        EXPECT_EQ(HubraSdk_PrepareSkeletonSetup(index), SdkResult_Success);
        EXPECT_EQ(log.Count("PrepareSkeleton - " + setupName + notRetargeted + "preparation " + why + ".", 2),
                  expected);
        EXPECT_EQ(HubraSdk_ClearTemporarySkeleton(index, 0), SdkResult_Success);

        index = SendSetup(parts, true);
        uint32_t id = 0;
        EXPECT_EQ(HubraSdk_LoadSkeleton(index, &id), SdkResult_Success);
        EXPECT_NE(id, 0u);
        // A loaded skeleton has left its slot, so this line identifies it by its new id where the
        // two earlier ones name the setup.
        const std::string loadedName = "The skeleton " + std::to_string(id) + " '" + hand.info.name + "'";
        EXPECT_EQ(log.Count("LoadSkeleton - " + loadedName + notRetargeted + "preparation " + why + ".", 2),
                  expected);
        // No severity is given here, so a repeated warning or one at another level is counted too.
        // A spoiled hand must give 3 lines in all, the intact one 0.
        EXPECT_EQ(log.Count(notRetargeted), 3 * expected) << "one line for each operation";
        EXPECT_EQ(HubraSdk_UnloadSkeleton(id), SdkResult_Success);
    }
}

TEST_F(SkeletonsThroughCApiTest, CompressedSkeletonsRoundTrip)
{
    Connect();
    uint32_t size = 0;
    EXPECT_EQ(HubraSdk_CompressTemporarySkeletonAndGetSize(0, 0, &size), SdkResult_InvalidId);

    ASSERT_EQ(PutFile(0, HubraLite::EstimationSystem::Files::TarviHandModel::GetLeftHandFile()), SdkResult_Success);
    ASSERT_EQ(HubraSdk_CompressTemporarySkeletonAndGetSize(0, 0, &size), SdkResult_Success);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> bytes(size);
    // Compressing and fetching are two steps: the first call reports the size, the second copies
    // the bytes. A buffer one byte short is refused, and the compressed data is still there for
    // the correct call that follows.
    EXPECT_EQ(HubraSdk_GetCompressedTemporarySkeletonData(bytes.data(), size - 1), SdkResult_ArgumentSizeMismatch);
    ASSERT_EQ(HubraSdk_GetCompressedTemporarySkeletonData(bytes.data(), size), SdkResult_Success);

    // The copy goes to slot 3 so that the original stays in slot 0 and both can be read side by
    // side.
    ASSERT_EQ(HubraSdk_GetTemporarySkeletonFromCompressedData(3, 0, bytes.data(), size), SdkResult_Success);
    SkeletonSetupArraySizes original;
    SkeletonSetupArraySizes copy;
    ASSERT_EQ(HubraSdk_GetSkeletonSetupArraySizes(0, &original), SdkResult_Success);
    ASSERT_EQ(HubraSdk_GetSkeletonSetupArraySizes(3, &copy), SdkResult_Success);
    EXPECT_EQ(copy.nodesCount, original.nodesCount);
    EXPECT_EQ(copy.chainsCount, original.chainsCount);
    // Two empty skeletons would also have equal counts, so this keeps the comparison from passing
    // on nothing.
    EXPECT_GT(copy.nodesCount, 0u);

    std::vector<NodeSetup> originalNodes(original.nodesCount);
    std::vector<NodeSetup> copiedNodes(copy.nodesCount);
    ASSERT_EQ(HubraSdk_GetSkeletonSetupNodesArray(0, originalNodes.data(), original.nodesCount), SdkResult_Success);
    ASSERT_EQ(HubraSdk_GetSkeletonSetupNodesArray(3, copiedNodes.data(), copy.nodesCount), SdkResult_Success);
    for (size_t n = 0; n < originalNodes.size(); ++n)
    {
        EXPECT_EQ(copiedNodes[n].id, originalNodes[n].id);
        EXPECT_EQ(copiedNodes[n].parentID, originalNodes[n].parentID);
        EXPECT_STREQ(copiedNodes[n].name, originalNodes[n].name);
        // Ids, parents and names must match exactly and in the same order, while the position is
        // allowed a small rounding difference.
        EXPECT_NEAR(copiedNodes[n].transform.position.x, originalNodes[n].transform.position.x, 1e-5f);
    }

    // Bytes that are no skeleton file are refused and leave the slot alone.
    std::vector<uint8_t> garbage(64, 0x42);
    EXPECT_EQ(HubraSdk_GetTemporarySkeletonFromCompressedData(3, 0, garbage.data(), 64), SdkResult_Error);
    // Slot 3 still holds the copy from the round trip, so Success here means that the failed read
    // did not empty it.
    EXPECT_EQ(HubraSdk_GetTemporarySkeleton(3, 0), SdkResult_Success);
}
} // namespace
