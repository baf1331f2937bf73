/*
 * Checks the containers that carry skeleton poses out and skeleton descriptions in, above all who
 * owns the nodes and entries handed to them. Small builders make transforms and nodes from a
 * number, so a check can rebuild the expected value from an index alone. The output tests cover
 * order, stable node addresses, copies and moves; the stream and raw info tests cover taking over
 * heap objects and refusing null ones. Objects passed in by pointer belong to the container from
 * then on, so the tests never delete them. Tests of refused pointers start a log capture first and
 * count the errors logged.
 */
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/SkeletonOutput.h"
#include "tests/support/LogCapture.h"

namespace SkeletonOutputTests
{
namespace
{
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::FingerJointType;
using HubraLite::Definitions::NodeInfo;
using HubraLite::Definitions::OutputNode;
using HubraLite::Definitions::RawSkeletonInfo;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::SkeletonData;
using HubraLite::Definitions::SkeletonNode;
using HubraLite::Definitions::SkeletonOutput;
using HubraLite::Definitions::SkeletonStream;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Transform;
using KalvoTest::LogCapture;

constexpr int s_Error = 3;

// Each component depends on the seed, so a mix-up of nodes, or of world and local, shows up. Seed
// 1 gives position (1, 2, 3), quaternion arguments 1, 1.1, 1.2, 1.3 and scale (2, 3, 4). The
// quaternion is not of unit length, so this is test data and not a usable rotation.
Transform MakeTransform(float seed)
{
    return Transform(glm::vec3(seed, seed + 1, seed + 2), glm::quat(seed, seed + 0.1f, seed + 0.2f, seed + 0.3f),
                     glm::vec3(seed * 2, seed * 3, seed * 4));
}

// Compares exactly, without a tolerance. That works because both sides come from the same
// arithmetic and storing or copying must not change a value.
void ExpectTransform(const Transform& actual, const Transform& expected)
{
    EXPECT_EQ(actual.GetPosition(), expected.GetPosition());
    EXPECT_EQ(actual.GetRotation(), expected.GetRotation());
    EXPECT_EQ(actual.GetScale(), expected.GetScale());
}

// An output of skeleton 7 in session 3 whose node i has id 10 + i, world
// transform seed i + 1 and local transform seed i + 10.
SkeletonOutput MakeOutput(uint32_t nodeCount)
{
    SkeletonOutput output(7, 3);
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        EXPECT_TRUE(output.AddNode(new OutputNode(10 + i, MakeTransform(static_cast<float>(i + 1)),
                                                  MakeTransform(static_cast<float>(i + 10)))));
    }
    return output;
}

// The counterpart of MakeOutput: its id and seed formulas must stay the same as there. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void ExpectOutputNodes(const SkeletonOutput& output, uint32_t nodeCount)
{
    ASSERT_EQ(output.GetNumberOfNodes(), nodeCount);
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        const OutputNode* node = output.GetNode(i);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetNodeID(), 10 + i);
        ExpectTransform(node->GetWorldTransform(), MakeTransform(static_cast<float>(i + 1)));
        ExpectTransform(node->GetLocalTransform(), MakeTransform(static_cast<float>(i + 10)));
    }
}

// The id doubles as the transform seed, so node 5 is expected to hold MakeTransform(5).
SkeletonNode MakeNode(uint32_t id)
{
    SkeletonNode node;
    node.SetID(id);
    node.SetTransform(MakeTransform(static_cast<float>(id)));
    return node;
}

// A list of skeletons with ids 1..count and id + 1 nodes each.
std::vector<SkeletonData*>* MakeEntries(uint32_t count)
{
    // Allocated with new because SkeletonStream takes over both the list and the entries; a caller
    // must hand the result to a stream.
    auto* entries = new std::vector<SkeletonData*>();
    for (uint32_t id = 1; id <= count; ++id)
    {
        std::vector<SkeletonNode> nodes;
        // The bound is inclusive: skeleton 3 gets four nodes with ids 0 to 3. The differing node
        // counts let a test tell the entries apart.
        for (uint32_t node = 0; node <= id; ++node)
        {
            nodes.push_back(MakeNode(node));
        }
        entries->push_back(new SkeletonData(id, nodes));
    }
    return entries;
}

TEST(OutputNodeAndSkeletonNode, DefaultsAreIdZeroAndIdentityTransforms)
{
    const OutputNode output;
    EXPECT_EQ(output.GetNodeID(), 0u);
    ExpectTransform(output.GetWorldTransform(), Transform::Default());
    ExpectTransform(output.GetLocalTransform(), Transform::Default());

    const SkeletonNode node;
    EXPECT_EQ(node.GetID(), 0u);
    ExpectTransform(node.GetTransform(), Transform::Default());
}

TEST(SkeletonOutput, KeepsIdsAndNodesInOrder)
{
    const SkeletonOutput output = MakeOutput(3);
    EXPECT_EQ(output.GetSkeletonID(), 7u);
    EXPECT_EQ(output.GetSessionID(), 3u);
    ExpectOutputNodes(output, 3);

    const SkeletonOutput empty;
    EXPECT_EQ(empty.GetSkeletonID(), 0u);
    EXPECT_EQ(empty.GetSessionID(), 0u);
    EXPECT_EQ(empty.GetNumberOfNodes(), 0u);
}

// An index past the end gives null and does not throw, unlike SkeletonStream::GetSkeletonData. The
// largest index would catch a bounds check that adds to the index and wraps round to 0.
TEST(SkeletonOutput, GetNodeAtOrPastTheCountIsNull)
{
    const SkeletonOutput output = MakeOutput(2);
    EXPECT_EQ(output.GetNode(2), nullptr);
    EXPECT_EQ(output.GetNode(UINT32_MAX), nullptr);
    EXPECT_EQ(SkeletonOutput().GetNode(0), nullptr);
}

TEST(SkeletonOutput, SetNodeOverwritesInPlaceWithinTheCount)
{
    SkeletonOutput output = MakeOutput(2);
    // Taken before the overwrite, to show that a pointer a caller already holds stays valid and
    // sees the new values.
    const OutputNode* second = output.GetNode(1);
    Transform moved = Transform::Default();
    moved.SetPosition(glm::vec3(9.0f, 8.0f, 7.0f));
    EXPECT_TRUE(output.SetNode(1, OutputNode(42, moved, Transform::Default())));
    // The same node object now holds the new pose.
    ASSERT_EQ(output.GetNode(1), second);
    EXPECT_EQ(second->GetNodeID(), 42u);
    ExpectTransform(second->GetWorldTransform(), moved);
    // Index 2 is one past the last node: SetNode refuses it and does not append.
    EXPECT_FALSE(output.SetNode(2, OutputNode()));
    EXPECT_EQ(output.GetNumberOfNodes(), 2u);
}

TEST(SkeletonOutput, RefusesAMissingNode)
{
    LogCapture log;
    SkeletonOutput output = MakeOutput(1);
    EXPECT_FALSE(output.AddNode(nullptr));
    EXPECT_EQ(output.GetNumberOfNodes(), 1u);
    EXPECT_EQ(output.GetNode(1), nullptr);
    EXPECT_EQ(log.Count("", s_Error), 1u);
}

TEST(SkeletonOutput, CopiesOwnTheirNodesAndOutliveEachOther)
{
    const SkeletonOutput source = MakeOutput(3);
    {
        // Held by pointer so that the copy is destroyed at the end of the block, before the source
        // is checked again.
        auto copy = std::make_unique<SkeletonOutput>(source);
        EXPECT_EQ(copy->GetSkeletonID(), 7u);
        EXPECT_EQ(copy->GetSessionID(), 3u);
        ExpectOutputNodes(*copy, 3);
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Different addresses mean the nodes themselves were copied. Shared nodes would be
            // gone from the source once the copy is destroyed.
            EXPECT_NE(copy->GetNode(i), source.GetNode(i));
        }
    }
    // The copy is gone; the source's nodes must still be its own.
    ExpectOutputNodes(source, 3);

    // Assignment replaces the target's nodes with copies of the source's.
    auto assigned = std::make_unique<SkeletonOutput>(MakeOutput(5));
    *assigned = source;
    // The target had five nodes, so a count of three shows that the old ones were dropped and not
    // just overwritten from the front.
    ExpectOutputNodes(*assigned, 3);
    EXPECT_NE(assigned->GetNode(0), source.GetNode(0));
    // Destroys the target first; the next check would then read freed nodes if the assignment had
    // shared them.
    assigned.reset();
    ExpectOutputNodes(source, 3);
}

TEST(SkeletonOutput, ManyNodesKeepTheirOrderAndPlaceWhileMoreAreAppended)
{
    // Enough nodes for several storage blocks, appended both ways.
    constexpr uint32_t count = 29;
    SkeletonOutput output(7, 3);
    // Reserving makes room but adds no nodes, so the count stays 0 and GetNode has nothing to
    // return yet.
    output.ReserveNodes(count);
    EXPECT_EQ(output.GetNumberOfNodes(), 0u);
    std::vector<const OutputNode*> seen;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform world = MakeTransform(static_cast<float>(i + 1));
        const Transform local = MakeTransform(static_cast<float>(i + 10));
        // Even indices are built in place and odd ones handed over as heap objects: 15 and 14
        // nodes of the 29. Both ways must feed one common order.
        if (i % 2 == 0)
        {
            output.EmplaceNode(10 + i, world, local);
        }
        else
        {
            ASSERT_TRUE(output.AddNode(new OutputNode(10 + i, world, local)));
        }
        // The address is noted right after the append, while later appends can still make the
        // storage grow.
        seen.push_back(output.GetNode(i));
    }
    ExpectOutputNodes(output, count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Callers may hold node pointers while more nodes are added, so growth must not relocate
        // the earlier ones.
        EXPECT_EQ(output.GetNode(i), seen[i]) << "node " << i << " moved";
    }
    EXPECT_EQ(output.GetNode(count), nullptr);

    EXPECT_TRUE(output.SetNode(count - 1, OutputNode(99, Transform::Default(), Transform::Default())));
    EXPECT_EQ(output.GetNode(count - 1)->GetNodeID(), 99u);

    const SkeletonOutput copy(output);
    ASSERT_EQ(copy.GetNumberOfNodes(), count);
    EXPECT_EQ(copy.GetNode(count - 1)->GetNodeID(), 99u);
    // Node 27 still has its first id, 10 + 29 - 2 = 37, so setting the last node did not touch its
    // neighbour.
    EXPECT_EQ(copy.GetNode(count - 2)->GetNodeID(), 10 + count - 2);
}

TEST(SkeletonOutput, MovedOutputsTakeTheNodesAndLeaveNone)
{
    SkeletonOutput source = MakeOutput(11);
    const OutputNode* first = source.GetNode(0);
    SkeletonOutput moved(std::move(source));
    ExpectOutputNodes(moved, 11);
    // The same address shows that the move passed on the storage and did not copy nodes; pointers
    // taken before the move now refer to nodes of the new owner.
    EXPECT_EQ(moved.GetNode(0), first);
    // The moved-from output is empty and usable.
    EXPECT_EQ(source.GetNumberOfNodes(), 0u); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.GetNode(0), nullptr);
    source.EmplaceNode(5, Transform::Default(), Transform::Default());
    EXPECT_EQ(source.GetNumberOfNodes(), 1u);

    // Starts with two nodes of its own, which the move assignment must replace: 11 are expected
    // afterwards, not 13.
    SkeletonOutput assigned = MakeOutput(2);
    assigned = std::move(moved);
    ExpectOutputNodes(assigned, 11);
    EXPECT_EQ(moved.GetNumberOfNodes(), 0u); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.GetNode(0), nullptr);
}

TEST(SkeletonData, KeepsItsOwnCopyOfTheNodes)
{
    std::vector<SkeletonNode> nodes{MakeNode(4), MakeNode(5)};
    const SkeletonData data(9, nodes);
    // Changes the caller's list after construction; the data must still report id 4 for its first
    // node.
    nodes[0].SetID(99);

    EXPECT_EQ(data.GetID(), 9u);
    EXPECT_EQ(data.GetNumberOfNodes(), 2u);
    std::vector<SkeletonNode> copy = data.CopySkeletonNodes();
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0].GetID(), 4u);
    EXPECT_EQ(copy[1].GetID(), 5u);
    ExpectTransform(copy[1].GetTransform(), MakeTransform(5.0f));
    // Editing the returned copy must not reach the stored nodes, which the next line reads through
    // GetSkeletonNodes.
    copy[1].SetID(77);
    EXPECT_EQ(data.GetSkeletonNodes()[1].GetID(), 5u);

    const SkeletonData empty;
    EXPECT_EQ(empty.GetID(), 0u);
    EXPECT_EQ(empty.GetNumberOfNodes(), 0u);
}

TEST(SkeletonStream, TakesTheListAndKeepsEntriesInOrder)
{
    SkeletonStream stream(MakeEntries(3), Timestamp(uint64_t{12345}));
    EXPECT_EQ(stream.GetTimestamp(), Timestamp(uint64_t{12345}));
    // One node, where MakeEntries would have given skeleton 4 five, so the count of 1 below
    // identifies this entry as the appended one.
    EXPECT_TRUE(stream.AddSkeletonData(new SkeletonData(4, {MakeNode(1)})));
    ASSERT_EQ(stream.GetSkeletonCollectionSize(), 4u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(stream.GetSkeletonData(i)->GetID(), i + 1);
        // Entry i holds skeleton i + 1, and that has one node more than its id: entry 0 has two
        // nodes, entry 2 has four.
        EXPECT_EQ(stream.GetSkeletonData(i)->GetNumberOfNodes(), i + 2);
    }
    EXPECT_EQ(stream.GetSkeletonData(3)->GetNumberOfNodes(), 1u);
}

TEST(SkeletonStream, IndexAtTheSizeIsOutOfRange)
{
    const SkeletonStream stream(MakeEntries(2));
    // The size itself is the first bad index. The call throws and returns no null, so callers must
    // check the index against the size first.
    EXPECT_THROW(stream.GetSkeletonData(stream.GetSkeletonCollectionSize()), std::out_of_range);
    EXPECT_THROW(SkeletonStream(new std::vector<SkeletonData*>()).GetSkeletonData(0), std::out_of_range);
}

// A stream built from a list alone reports an invalid timestamp until SetTimestamp is called, so a
// reader should ask IsValid before using the time.
TEST(SkeletonStream, OneArgumentStreamHasNoTimeUntilSet)
{
    SkeletonStream stream(MakeEntries(1));
    EXPECT_FALSE(stream.GetTimestamp().IsValid());
    stream.SetTimestamp(Timestamp::DateTimeUTCNow());
    EXPECT_TRUE(stream.GetTimestamp().IsValid());
}

TEST(SkeletonStream, MissingListsAndEntriesAreRefused)
{
    LogCapture log;
    SkeletonStream fromNull(nullptr);
    EXPECT_EQ(fromNull.GetSkeletonCollectionSize(), 0u);
    // A null list counts as an empty one and logs nothing, whereas a null entry inside a list is
    // logged as an error.
    EXPECT_EQ(log.Count("", s_Error), 0u);

    // Entries around the missing one are still taken (and later deleted).
    auto* entries = MakeEntries(2);
    // The list is now skeleton 1, null, skeleton 2. The stream drops the gap, so skeleton 2 moves
    // from index 2 to index 1.
    entries->insert(entries->begin() + 1, nullptr);
    SkeletonStream stream(entries);
    ASSERT_EQ(stream.GetSkeletonCollectionSize(), 2u);
    EXPECT_EQ(stream.GetSkeletonData(0)->GetID(), 1u);
    EXPECT_EQ(stream.GetSkeletonData(1)->GetID(), 2u);
    EXPECT_EQ(log.Count("", s_Error), 1u);

    EXPECT_FALSE(stream.AddSkeletonData(nullptr));
    EXPECT_EQ(stream.GetSkeletonCollectionSize(), 2u);
    // The count runs on from the capture's start: one error from the constructor and one from
    // AddSkeletonData.
    EXPECT_EQ(log.Count("", s_Error), 2u);
}

TEST(NodeInfo, DefaultIsAllZeroAndConstructorFillsFieldsInOrder)
{
    const NodeInfo empty;
    EXPECT_EQ(empty.GetNodeID(), 0u);
    EXPECT_EQ(empty.GetParentID(), 0u);
    EXPECT_EQ(empty.GetChainType(), ChainType::Invalid);
    EXPECT_EQ(empty.GetSide(), Side::Invalid);
    EXPECT_EQ(empty.GetFingerJointType(), FingerJointType::None);

    // The two ids differ on purpose, since both are plain numbers and a swap of the arguments
    // would compile unnoticed.
    const NodeInfo info(5, 4, ChainType::FingerRing, Side::Right, FingerJointType::Distal);
    EXPECT_EQ(info.GetNodeID(), 5u);
    EXPECT_EQ(info.GetParentID(), 4u);
    EXPECT_EQ(info.GetChainType(), ChainType::FingerRing);
    EXPECT_EQ(info.GetSide(), Side::Right);
    EXPECT_EQ(info.GetFingerJointType(), FingerJointType::Distal);
}

TEST(RawSkeletonInfo, AddedCopyIsIndependentOfItsArgument)
{
    RawSkeletonInfo raw;
    NodeInfo info(1, 1, ChainType::Hand, Side::Left, FingerJointType::None);
    // Passing the object itself stores a copy, while passing a pointer hands over that very
    // object, as the next test shows.
    raw.AddNodeInfo(info);
    info.SetNodeID(50);
    info.SetParentID(51);
    info.SetChainType(ChainType::Arm);
    info.SetSide(Side::Right);
    info.SetFingerJointType(FingerJointType::Tip);

    // The cast picks the const overload, which gives pointers to const entries; the plain call on
    // raw gives pointers through which entries can be changed.
    const std::vector<const NodeInfo*> stored = static_cast<const RawSkeletonInfo&>(raw).GetNodeInfo();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0], &info);
    EXPECT_EQ(stored[0]->GetNodeID(), 1u);
    EXPECT_EQ(stored[0]->GetParentID(), 1u);
    EXPECT_EQ(stored[0]->GetChainType(), ChainType::Hand);
    EXPECT_EQ(stored[0]->GetSide(), Side::Left);
    EXPECT_EQ(stored[0]->GetFingerJointType(), FingerJointType::None);
}

TEST(RawSkeletonInfo, OwnsAddedEntriesInOrderAndRefusesMissingOnes)
{
    LogCapture log;
    RawSkeletonInfo raw;
    EXPECT_EQ(raw.GetGloveID(), 0u);
    EXPECT_TRUE(raw.GetNodeInfo().empty());
    raw.SetGloveID(0xABCD);

    auto* first = new NodeInfo(1, 1, ChainType::Hand, Side::Left, FingerJointType::None);
    EXPECT_TRUE(raw.AddNodeInfo(first));
    raw.AddNodeInfo(NodeInfo(2, 1, ChainType::FingerThumb, Side::Left, FingerJointType::Metacarpal));
    // The cast gives the null the type that selects the overload taking ownership, which refuses
    // it, returns false and logs one error.
    EXPECT_FALSE(raw.AddNodeInfo(static_cast<NodeInfo*>(nullptr)));
    EXPECT_EQ(log.Count("", s_Error), 1u);

    EXPECT_EQ(raw.GetGloveID(), 0xABCDu);
    std::vector<NodeInfo*> entries = raw.GetNodeInfo();
    ASSERT_EQ(entries.size(), 2u);
    // The same address as the object passed in: the pointer overload takes it over without
    // copying, so raw deletes it and the test must not.
    EXPECT_EQ(entries[0], first);
    EXPECT_EQ(entries[1]->GetNodeID(), 2u);
    // The returned list is a copy; the entries are the info's own.
    entries[1]->SetSide(Side::Right);
    // Empties only the caller's list of pointers; the two entries stay in raw.
    entries.clear();
    EXPECT_EQ(raw.GetNodeInfo().size(), 2u);
    // The side set through the pointer above shows up in a fresh list, so both lists point at the
    // same entries.
    EXPECT_EQ(raw.GetNodeInfo()[1]->GetSide(), Side::Right);
}
} // namespace
} // namespace SkeletonOutputTests
