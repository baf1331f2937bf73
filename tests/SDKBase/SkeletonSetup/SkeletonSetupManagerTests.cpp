/*
 * Exercises the manager that keeps temporary skeleton setups in a list of at most 32 slots,
 * addressed by index. Small helpers build zeroed records that can be compared byte by byte, and
 * wrap the calls that need the manager's mutex held. The tests follow a setup from creation
 * through adding, overwriting and reading its records to clearing, and check that a refused call
 * changes nothing and logs just what is expected. Creating, adding and reading are called without
 * the lock, while clearing and inserting are called with it held. The last tests cover waiting on
 * the mutex and several threads sharing one manager.
 */
#include "SDKBase/SkeletonSetup/SkeletonSetupManager.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace SkeletonSetupManagerTests
{
namespace
{
using KalvoSDK::SkeletonSetup;
using KalvoSDK::SkeletonSetupManager;

// Severity levels passed as the second argument of LogCapture::Count, so that a line is matched on
// its text and its level together.
constexpr int s_Warning = 2;
constexpr int s_Error = 3;
// A marker for output indices. Slots run from 0 to 31, so finding this value after a call means
// that the call did not write the index.
constexpr uint32_t s_Untouched = 0xDEADBEEF;
const char* const s_FullWarning =
    "The max number of temporary skeletons per session has been reached, either load or clear a temporary skeleton.";

// A record with every byte zero (padding too, so records compare bytewise)
// and then the record's initialiser run on it.
template <typename Record>
Record Initialized(void (*initialise)(Record*))
{
    Record record;
    std::memset(&record, 0, sizeof(record));
    // The initialiser has to come second, or the zeroing would wipe out the defaults it sets.
    initialise(&record);
    return record;
}

SkeletonSetupInfo MakeInfo(uint32_t id, const char* name)
{
    SkeletonSetupInfo info = Initialized(SkeletonSetupInfo_Init);
    info.id = id;
    info.type = SkeletonType_Hand;
    info.settings.scaleToTarget = true;
    info.settings.targetType = SkeletonTargetType_GloveData;
    info.settings.skeletonTargetGloveData.gloveID = 0xABCD;
    // The copy is unbounded, so a name passed in must fit the record's array together with its
    // terminating null.
    std::strcpy(info.name, name);
    return info;
}

NodeSetup MakeNode(uint32_t id, uint32_t parentID)
{
    NodeSetup node = Initialized(NodeSetup_Init);
    node.id = id;
    node.parentID = parentID;
    // Position and name both derive from the id, so records with different ids differ in several
    // fields: node 3 gets x = 3.0 and the name "node 3". The name is cut to its array by the size
    // argument.
    node.transform.position.x = static_cast<float>(id);
    std::snprintf(node.name, sizeof(node.name), "node %u", id);
    return node;
}

ChainSetup MakeChain(uint32_t id, ChainType type)
{
    ChainSetup chain = Initialized(ChainSetup_Init);
    chain.id = id;
    chain.type = type;
    // The kind is written twice because the record holds it twice: in the chain itself and in its
    // settings, where it selects which settings part the count checks read. A test that changes
    // the kind has to change both.
    chain.settings.chainType = type;
    chain.nodeIdsUsed = 2;
    // Ids are spread by tens so that chains do not share nodes: chain 1 gets 10 and 11, chain 2
    // gets 20 and 21. The used count of 2 matches the entries filled in.
    chain.nodeIDs[0] = id * 10;
    chain.nodeIDs[1] = id * 10 + 1;
    return chain;
}

ColliderSetup MakeCollider(uint32_t value)
{
    ColliderSetup collider = Initialized(ColliderSetup_Init);
    collider.value1 = value;
    collider.box.value.z = 2.5f;
    return collider;
}

Vertex MakeVertex(float x, uint32_t weightCount)
{
    Vertex vertex = Initialized(Vertex_Init);
    vertex.position.x = x;
    // Only the count is set and the weights keep their initial values, so a test can ask for a
    // count that does not fit without writing past the array.
    vertex.weightCount = weightCount;
    return vertex;
}

template <typename Record>
bool SameBytes(const Record& a, const Record& b)
{
    // Padding is compared as well, so this suits records that began zeroed, such as those from
    // Initialized, or byte copies of them. Two records with equal fields but different padding
    // would count as different.
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// Uses an expectation because the fatal assertions of GoogleTest return without a value and do not
// compile in a function that returns one. If creation fails, the caller gets the untouched marker
// back as its index.
uint32_t Create(SkeletonSetupManager& manager, uint32_t id = 1)
{
    uint32_t index = s_Untouched;
    EXPECT_EQ(manager.CreateSkeletonSetup(MakeInfo(id, "setup"), index), SdkResult_Success);
    return index;
}

// Takes the mutex itself, so a test that already holds it calls ClearSkeletonSetup directly
// instead.
void Clear(SkeletonSetupManager& manager, uint32_t index)
{
    // As the library's callers do: the lines after the lock.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(manager.GetSkeletonSetupMutex());
    manager.ClearSkeletonSetup(index);
}

// The result is the length of the slot list with empty slots included, not the number of setups:
// after two creations and a clear of slot 0 it is still 2.
uint32_t BufferSize(SkeletonSetupManager& manager)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(manager.GetSkeletonSetupMutex());
    return manager.GetSkeletonSetupBufferSize();
}

SkeletonSetupArraySizes Sizes(SkeletonSetupManager& manager, uint32_t index)
{
    SkeletonSetupArraySizes sizes;
    SkeletonSetupArraySizes_Init(&sizes);
    EXPECT_EQ(manager.GetSkeletonSetupArraySizes(index, sizes), SdkResult_Success);
    return sizes;
}

TEST(SkeletonSetupManagerTest, CreateReusesTheFirstEmptySlotAndStopsAtThirtyTwo)
{
    KalvoTest::LogCapture log;
    SkeletonSetupManager manager;
    for (uint32_t expected = 0; expected < SkeletonSetupManager::s_MaxSlots; ++expected)
    {
        // Each setup gets its slot number as its id, which lets the neighbour check further down
        // recognise slot 6 by id 6.
        ASSERT_EQ(Create(manager, expected), expected);
    }
    EXPECT_EQ(log.Lines().size(), 0u);

    uint32_t index = s_Untouched;
    // The 33rd creation fails with a warning rather than an error, and the caller's index must
    // keep its old value.
    EXPECT_EQ(manager.CreateSkeletonSetup(MakeInfo(99, "one too many"), index), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(index, s_Untouched);
    EXPECT_EQ(log.Count(s_FullWarning, s_Warning), 1u);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(BufferSize(manager), 32u);

    // The list is still 32 long after this clear. The next creation succeeds all the same, because
    // an empty slot is looked for before the length counts against it.
    Clear(manager, 5);
    EXPECT_EQ(Create(manager, 77), 5u);
    SkeletonSetupInfo info;
    ASSERT_EQ(manager.GetSkeletonSetupInfo(5, &info), SdkResult_Success);
    EXPECT_EQ(info.id, 77u);
    // The neighbours keep their own setups.
    ASSERT_EQ(manager.GetSkeletonSetupInfo(6, &info), SdkResult_Success);
    EXPECT_EQ(info.id, 6u);
}

TEST(SkeletonSetupManagerTest, ClearingTheLastSetupStartsTheIndicesAgain)
{
    KalvoTest::LogCapture log;
    SkeletonSetupManager manager;
    EXPECT_EQ(Create(manager), 0u);
    Clear(manager, 0);
    EXPECT_EQ(BufferSize(manager), 0u);
    // Clearing the only setup shrank the list to nothing, so numbering starts at 0 again.
    EXPECT_EQ(Create(manager), 0u);

    EXPECT_EQ(Create(manager), 1u);
    Clear(manager, 0);
    // Slot 1 still holds a setup, so the empty slot 0 stays.
    EXPECT_EQ(BufferSize(manager), 2u);
    // With slot 1 gone no setup is left, and the list drops from 2 to 0 in one step, taking the
    // empty slot 0 with it.
    Clear(manager, 1);
    EXPECT_EQ(BufferSize(manager), 0u);
    EXPECT_EQ(log.Lines().size(), 0u);

    // The list is empty by now, so index 0 names nothing. The clears before it succeeded without a
    // line, which is why a single line is expected in total.
    Clear(manager, 0);
    EXPECT_EQ(log.Count("tried to delete non existing skeleton setup.", s_Error), 1u);
    EXPECT_EQ(log.Count("ClearSkeletonSetup"), 1u);
}

TEST(SkeletonSetupManagerTest, StoresCopiesAndReturnsThemInOrder)
{
    SkeletonSetupManager manager;
    const SkeletonSetupInfo info = MakeInfo(42, "left hand");
    uint32_t index = s_Untouched;
    ASSERT_EQ(manager.CreateSkeletonSetup(info, index), SdkResult_Success);

    std::vector<NodeSetup> nodes = {MakeNode(1, 0), MakeNode(2, 1), MakeNode(3, 2)};
    for (const NodeSetup& node : nodes)
    {
        ASSERT_EQ(manager.AddNodeToSkeletonSetup(index, node), SdkResult_Success);
    }
    const std::vector<ChainSetup> chains = {MakeChain(1, ChainType_Hand), MakeChain(2, ChainType_FingerIndex)};
    for (const ChainSetup& chain : chains)
    {
        ASSERT_EQ(manager.AddChainToSkeletonSetup(index, chain), SdkResult_Success);
    }
    const ColliderSetup collider = MakeCollider(9);
    ASSERT_EQ(manager.AddColliderToSkeletonSetup(index, collider), SdkResult_Success);
    // The buffer holds copies: changing the caller's record afterwards changes nothing.
    const NodeSetup firstNode = nodes[0];
    // The original was saved just before, because the later comparison needs the bytes as they
    // were when the node was added.
    nodes[0].id = 500;

    const SkeletonSetupArraySizes sizes = Sizes(manager, index);
    EXPECT_EQ(sizes.nodesCount, 3u);
    EXPECT_EQ(sizes.chainsCount, 2u);
    EXPECT_EQ(sizes.collidersCount, 1u);
    EXPECT_EQ(sizes.meshesCount, 0u);

    SkeletonSetupInfo readInfo;
    ASSERT_EQ(manager.GetSkeletonSetupInfo(index, &readInfo), SdkResult_Success);
    EXPECT_TRUE(SameBytes(readInfo, info));

    // This form of the getter receives no count, so it cannot know how much room there is. The
    // buffer must already hold all stored nodes, which is why callers ask for the array sizes
    // first.
    std::vector<NodeSetup> readNodes(3);
    ASSERT_EQ(manager.GetSkeletonNodes(index, readNodes.data()), SdkResult_Success);
    EXPECT_TRUE(SameBytes(readNodes[0], firstNode));
    EXPECT_TRUE(SameBytes(readNodes[1], nodes[1]));
    EXPECT_TRUE(SameBytes(readNodes[2], nodes[2]));

    std::vector<ChainSetup> readChains(2);
    ASSERT_EQ(manager.GetSkeletonChains(index, readChains.data(), 2), SdkResult_Success);
    EXPECT_TRUE(SameBytes(readChains[0], chains[0]));
    EXPECT_TRUE(SameBytes(readChains[1], chains[1]));

    ColliderSetup readCollider;
    ASSERT_EQ(manager.GetSkeletonColliders(index, &readCollider), SdkResult_Success);
    EXPECT_TRUE(SameBytes(readCollider, collider));
}

TEST(SkeletonSetupManagerTest, CountedGettersRefuseAMismatchAndCopyNothing)
{
    SkeletonSetupManager manager;
    const uint32_t index = Create(manager);
    for (uint32_t id = 1; id <= 5; ++id)
    {
        ASSERT_EQ(manager.AddNodeToSkeletonSetup(index, MakeNode(id, id - 1)), SdkResult_Success);
        ASSERT_EQ(manager.AddChainToSkeletonSetup(index, MakeChain(id, ChainType_Arm)), SdkResult_Success);
    }

    // Five records are stored, so these are zero, one too few and one too many. A smaller count is
    // refused like a larger one; there is no partial copy.
    for (const uint32_t count : {0u, 4u, 6u})
    {
        SCOPED_TRACE(count);
        // Six elements give room even for the largest count tried, so the refusal comes from the
        // comparison with the stored five and an unwanted copy would still land inside the buffer.
        std::vector<NodeSetup> nodes(6);
        // A fill pattern instead of zeros makes a stray write visible, even one that writes zeros.
        std::memset(nodes.data(), 0x5A, sizeof(NodeSetup) * nodes.size());
        const std::vector<NodeSetup> before = nodes;
        EXPECT_EQ(manager.GetSkeletonNodes(index, nodes.data(), count), SdkResult_ArgumentSizeMismatch);
        EXPECT_EQ(std::memcmp(nodes.data(), before.data(), sizeof(NodeSetup) * nodes.size()), 0);

        std::vector<ChainSetup> chains(6);
        std::memset(chains.data(), 0x5A, sizeof(ChainSetup) * chains.size());
        const std::vector<ChainSetup> chainsBefore = chains;
        EXPECT_EQ(manager.GetSkeletonChains(index, chains.data(), count), SdkResult_ArgumentSizeMismatch);
        EXPECT_EQ(std::memcmp(chains.data(), chainsBefore.data(), sizeof(ChainSetup) * chains.size()), 0);
    }

    std::vector<NodeSetup> nodes(5);
    ASSERT_EQ(manager.GetSkeletonNodes(index, nodes.data(), 5), SdkResult_Success);
    // The fifth element holds id 5, so an exact count copies through to the last record.
    EXPECT_EQ(nodes[4].id, 5u);
    std::vector<ChainSetup> chains(5);
    ASSERT_EQ(manager.GetSkeletonChains(index, chains.data(), 5), SdkResult_Success);
    EXPECT_EQ(chains[4].id, 5u);
}

// Every operation that names a setup refuses an index out of range or one
// naming an empty slot, and the null checks come before the index check.
TEST(SkeletonSetupManagerTest, BadIndicesAndNullPointersAreRefused)
{
    KalvoTest::LogCapture log;
    SkeletonSetupManager manager;
    Create(manager);
    Create(manager);
    // Slot 0 keeps the list from shrinking, so index 1 stays inside the list while naming nothing.
    // That is a different case from an index past the end.
    Clear(manager, 1); // slot 1 is empty, slot 0 holds a setup
    ASSERT_EQ(BufferSize(manager), 2u);

    NodeSetup node = MakeNode(1, 0);
    ChainSetup chain = MakeChain(1, ChainType_Arm);
    ColliderSetup collider = MakeCollider(1);
    Vertex vertex = MakeVertex(1.0f, 0);
    Triangle triangle{};
    SkeletonSetupArraySizes sizes{};
    SkeletonSetupInfo info{};
    MeshSetupInfo meshInfo{};
    uint32_t meshIndex = 0;

    using Operation = std::function<SdkResult(SkeletonSetupManager&, uint32_t)>;
    struct Case
    {
        const char* name;
        Operation operation;
    };
    // The operations take the manager and index as arguments but share the records above by
    // reference. Those records may be overwritten by a getter that wrongly succeeds, so nothing
    // below relies on their contents.
    const std::vector<Case> cases = {
        {"AddNode", [&](SkeletonSetupManager& m, uint32_t i) { return m.AddNodeToSkeletonSetup(i, node); }},
        {"AddChain", [&](SkeletonSetupManager& m, uint32_t i) { return m.AddChainToSkeletonSetup(i, chain); }},
        {"AddCollider",
         [&](SkeletonSetupManager& m, uint32_t i) { return m.AddColliderToSkeletonSetup(i, collider); }},
        {"AddMesh", [&](SkeletonSetupManager& m, uint32_t i) { return m.AddMeshSetupToSkeletonSetup(i, 3, meshIndex); }},
        {"AddVertex", [&](SkeletonSetupManager& m, uint32_t i) { return m.AddVertexToMeshSetup(i, 0, vertex); }},
        {"AddTriangle", [&](SkeletonSetupManager& m, uint32_t i) { return m.AddTriangleToMeshSetup(i, 0, triangle); }},
        {"OverwriteNode", [&](SkeletonSetupManager& m, uint32_t i) { return m.OverwriteNodeToSkeletonSetup(i, node); }},
        {"OverwriteChain",
         [&](SkeletonSetupManager& m, uint32_t i) { return m.OverwriteChainToSkeletonSetup(i, chain); }},
        {"ArraySizes", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetSkeletonSetupArraySizes(i, sizes); }},
        {"Info", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetSkeletonSetupInfo(i, &info); }},
        {"Nodes", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetSkeletonNodes(i, &node); }},
        {"NodesCounted", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetSkeletonNodes(i, &node, 0); }},
        {"Chains", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetSkeletonChains(i, &chain); }},
        {"ChainsCounted", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetSkeletonChains(i, &chain, 0); }},
        {"Colliders", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetSkeletonColliders(i, &collider); }},
        {"MeshInfo", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetMeshSetupInfo(i, 0, meshInfo); }},
        {"Vertex", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetVertexData(i, 0, 0, vertex); }},
        {"Triangle", [&](SkeletonSetupManager& m, uint32_t i) { return m.GetTriangleData(i, 0, 0, triangle); }},
    };
    for (const Case& testCase : cases)
    {
        // One index for each way to miss: 1 is an empty slot, 2 is the first past the list, 32 is
        // the first past the slot limit, and the last is the largest 32-bit value.
        for (const uint32_t index : {1u, 2u, 32u, 0xFFFFFFFFu})
        {
            SCOPED_TRACE(std::string(testCase.name) + " at " + std::to_string(index));
            EXPECT_EQ(testCase.operation(manager, index), SdkResult_InvalidId);
        }
    }
    // Nothing was added to the setup that does exist.
    const SkeletonSetupArraySizes stored = Sizes(manager, 0);
    // One sum is enough here: the setup was never given a record, so a single stray addition would
    // make it nonzero.
    EXPECT_EQ(stored.nodesCount + stored.chainsCount + stored.collidersCount + stored.meshesCount, 0u);

    using NullOperation = std::function<SdkResult(uint32_t)>;
    const std::vector<std::pair<const char*, NullOperation>> nullCases = {
        {"Info", [&](uint32_t i) { return manager.GetSkeletonSetupInfo(i, nullptr); }},
        {"Nodes", [&](uint32_t i) { return manager.GetSkeletonNodes(i, nullptr); }},
        {"NodesCounted", [&](uint32_t i) { return manager.GetSkeletonNodes(i, nullptr, 0); }},
        {"Chains", [&](uint32_t i) { return manager.GetSkeletonChains(i, nullptr); }},
        {"ChainsCounted", [&](uint32_t i) { return manager.GetSkeletonChains(i, nullptr, 0); }},
        {"Colliders", [&](uint32_t i) { return manager.GetSkeletonColliders(i, nullptr); }},
    };
    for (const auto& nullCase : nullCases)
    {
        // Index 0 is valid, 1 is an empty slot and 7 is past the list, yet the answer is the same
        // for all three. The counted getters also refuse null for a count of 0, although there
        // would be nothing to copy.
        for (const uint32_t index : {0u, 1u, 7u})
        {
            SCOPED_TRACE(std::string(nullCase.first) + " at " + std::to_string(index));
            EXPECT_EQ(nullCase.second(index), SdkResult_NullPointer);
        }
    }
    // Refusals of bad indices and null pointers are quiet.
    EXPECT_EQ(log.Lines().size(), 0u);
}

TEST(SkeletonSetupManagerTest, OverwriteSetupReplacesTheWholeSetupWithinTheSlotList)
{
    SkeletonSetupManager manager;
    const uint32_t index = Create(manager, 1);
    ASSERT_EQ(manager.AddNodeToSkeletonSetup(index, MakeNode(1, 0)), SdkResult_Success);
    ASSERT_EQ(manager.AddChainToSkeletonSetup(index, MakeChain(1, ChainType_Arm)), SdkResult_Success);
    uint32_t meshIndex = s_Untouched;
    // A node, a chain and a mesh with a vertex are in place before the overwrite, so the zero
    // counts afterwards show that the old contents went along with the info.
    ASSERT_EQ(manager.AddMeshSetupToSkeletonSetup(index, 4, meshIndex), SdkResult_Success);
    ASSERT_EQ(manager.AddVertexToMeshSetup(index, meshIndex, MakeVertex(1.0f, 1)), SdkResult_Success);

    const SkeletonSetupInfo replacement = MakeInfo(2, "replacement");
    ASSERT_EQ(manager.OverwriteSkeletonSetup(index, replacement), SdkResult_Success);
    const SkeletonSetupArraySizes sizes = Sizes(manager, index);
    EXPECT_EQ(sizes.nodesCount, 0u);
    EXPECT_EQ(sizes.chainsCount, 0u);
    EXPECT_EQ(sizes.meshesCount, 0u);
    SkeletonSetupInfo info;
    ASSERT_EQ(manager.GetSkeletonSetupInfo(index, &info), SdkResult_Success);
    EXPECT_TRUE(SameBytes(info, replacement));

    // An empty slot inside the list is filled; an index beyond it is refused.
    Create(manager, 3);
    // The setup just created in slot 1 matters: without it this clear would empty the list, and
    // the overwrite of index 0 would be refused as out of range instead of filling the empty slot.
    Clear(manager, index);
    ASSERT_EQ(BufferSize(manager), 2u);
    EXPECT_EQ(manager.OverwriteSkeletonSetup(index, replacement), SdkResult_Success);
    EXPECT_EQ(manager.GetSkeletonSetupInfo(index, &info), SdkResult_Success);
    // Index 2 equals the list length. Overwriting does not lengthen the list, unlike
    // InsertSkeletonSetup, which accepts such an index.
    EXPECT_EQ(manager.OverwriteSkeletonSetup(2, replacement), SdkResult_InvalidId);
    EXPECT_EQ(BufferSize(manager), 2u);
}

TEST(SkeletonSetupManagerTest, OverwriteNodeAndChainReplaceTheFirstRecordWithTheId)
{
    SkeletonSetupManager manager;
    const uint32_t index = Create(manager);
    // No node or chain has been added yet, so no id can match. Overwriting does not fall back to
    // adding.
    EXPECT_EQ(manager.OverwriteNodeToSkeletonSetup(index, MakeNode(1, 0)), SdkResult_InvalidId);
    EXPECT_EQ(manager.OverwriteChainToSkeletonSetup(index, MakeChain(1, ChainType_Arm)), SdkResult_InvalidId);

    // Two nodes share id 7; only the first is replaced.
    ASSERT_EQ(manager.AddNodeToSkeletonSetup(index, MakeNode(3, 0)), SdkResult_Success);
    ASSERT_EQ(manager.AddNodeToSkeletonSetup(index, MakeNode(7, 3)), SdkResult_Success);
    ASSERT_EQ(manager.AddNodeToSkeletonSetup(index, MakeNode(7, 4)), SdkResult_Success);
    // Id and parent equal those of the first node 7, so the new name is what shows which record
    // was replaced. The other node 7 is recognised by its parent 4.
    NodeSetup changed = MakeNode(7, 3);
    std::strcpy(changed.name, "renamed");
    EXPECT_EQ(manager.OverwriteNodeToSkeletonSetup(index, changed), SdkResult_Success);
    EXPECT_EQ(manager.OverwriteNodeToSkeletonSetup(index, MakeNode(8, 0)), SdkResult_InvalidId);
    std::vector<NodeSetup> nodes(3);
    // The counted getter accepts 3 only if three nodes are stored, which also shows that the
    // failed overwrite with id 8 appended nothing.
    ASSERT_EQ(manager.GetSkeletonNodes(index, nodes.data(), 3), SdkResult_Success);
    EXPECT_STREQ(nodes[0].name, "node 3");
    EXPECT_TRUE(SameBytes(nodes[1], changed));
    EXPECT_STREQ(nodes[2].name, "node 7");
    EXPECT_EQ(nodes[2].parentID, 4u);

    ASSERT_EQ(manager.AddChainToSkeletonSetup(index, MakeChain(1, ChainType_Arm)), SdkResult_Success);
    ASSERT_EQ(manager.AddChainToSkeletonSetup(index, MakeChain(2, ChainType_Leg)), SdkResult_Success);
    ChainSetup chain = MakeChain(2, ChainType_Leg);
    // This flag is the sole difference from the stored chain 2, so the byte comparison below fails
    // if the overwrite is lost.
    chain.settings.leg.reverseKneeDirection = true;
    EXPECT_EQ(manager.OverwriteChainToSkeletonSetup(index, chain), SdkResult_Success);
    EXPECT_EQ(manager.OverwriteChainToSkeletonSetup(index, MakeChain(3, ChainType_Leg)), SdkResult_InvalidId);
    std::vector<ChainSetup> chains(2);
    ASSERT_EQ(manager.GetSkeletonChains(index, chains.data(), 2), SdkResult_Success);
    EXPECT_TRUE(SameBytes(chains[0], MakeChain(1, ChainType_Arm)));
    EXPECT_TRUE(SameBytes(chains[1], chain));
}

TEST(SkeletonSetupManagerTest, MeshesKeepTheirVerticesAndTriangles)
{
    SkeletonSetupManager manager;
    const uint32_t index = Create(manager);
    uint32_t first = s_Untouched;
    uint32_t second = s_Untouched;
    ASSERT_EQ(manager.AddMeshSetupToSkeletonSetup(index, 11, first), SdkResult_Success);
    ASSERT_EQ(manager.AddMeshSetupToSkeletonSetup(index, 22, second), SdkResult_Success);
    // The call takes a mesh id but hands back a position: ids 11 and 22 become indices 0 and 1.
    // Later mesh calls use the position, not the id.
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);

    const Vertex vertexA = MakeVertex(1.5f, 4);
    const Vertex vertexB = MakeVertex(-2.0f, 0);
    ASSERT_EQ(manager.AddVertexToMeshSetup(index, second, vertexA), SdkResult_Success);
    ASSERT_EQ(manager.AddVertexToMeshSetup(index, second, vertexB), SdkResult_Success);
    Triangle triangle{};
    triangle.vertexIndices[0] = 0;
    triangle.vertexIndices[1] = 1;
    // The vertex indices are not checked when a triangle is added: -1 is accepted and comes back
    // unchanged. A reader of the triangle has to deal with such a value.
    triangle.vertexIndices[2] = -1;
    ASSERT_EQ(manager.AddTriangleToMeshSetup(index, second, triangle), SdkResult_Success);
    // A mesh index equal to the mesh count names no mesh.
    EXPECT_EQ(manager.AddVertexToMeshSetup(index, 2, vertexA), SdkResult_InvalidId);
    EXPECT_EQ(manager.AddTriangleToMeshSetup(index, 2, triangle), SdkResult_InvalidId);

    MeshSetupInfo info;
    MeshSetupInfo_Init(&info);
    ASSERT_EQ(manager.GetMeshSetupInfo(index, first, info), SdkResult_Success);
    EXPECT_EQ(info.id, 11u);
    // The vertices went to the second mesh, so the first must still report none.
    EXPECT_EQ(info.vertexCount, 0u);
    ASSERT_EQ(manager.GetMeshSetupInfo(index, second, info), SdkResult_Success);
    EXPECT_EQ(info.id, 22u);
    EXPECT_EQ(info.vertexCount, 2u);
    EXPECT_EQ(info.triangleCount, 1u);
    EXPECT_EQ(manager.GetMeshSetupInfo(index, 2, info), SdkResult_InvalidId);

    Vertex readVertex{};
    // Reading position 1 before position 0 shows that the vertices are found by index, whatever
    // the order of the calls.
    ASSERT_EQ(manager.GetVertexData(index, second, 1, readVertex), SdkResult_Success);
    EXPECT_TRUE(SameBytes(readVertex, vertexB));
    ASSERT_EQ(manager.GetVertexData(index, second, 0, readVertex), SdkResult_Success);
    EXPECT_TRUE(SameBytes(readVertex, vertexA));
    EXPECT_EQ(manager.GetVertexData(index, second, 2, readVertex), SdkResult_InvalidId);
    // A mesh without vertices has no valid vertex index, so even 0 is refused.
    EXPECT_EQ(manager.GetVertexData(index, first, 0, readVertex), SdkResult_InvalidId);
    Triangle readTriangle{};
    ASSERT_EQ(manager.GetTriangleData(index, second, 0, readTriangle), SdkResult_Success);
    EXPECT_TRUE(SameBytes(readTriangle, triangle));
    EXPECT_EQ(manager.GetTriangleData(index, second, 1, readTriangle), SdkResult_InvalidId);
    EXPECT_EQ(Sizes(manager, index).meshesCount, 2u);
}

// Counts that a record carries must fit the arrays they describe; a record
// whose count does not fit is refused with one error line and not stored.
TEST(SkeletonSetupManagerTest, ChainCountsMustFitTheirArrays)
{
    struct Case
    {
        const char* name;
        std::function<void(ChainSetup&)> change;
        SdkResult expected;
    };
    // The limits are tried on both sides: 32 node ids fit and 33 do not, 10 finger chains fit and
    // 11 do not. The finger count is signed, so -1 has to be refused as well and an upper bound
    // alone would not do.
    const std::vector<Case> cases = {
        {"32 node ids", [](ChainSetup& c) { c.nodeIdsUsed = 32; }, SdkResult_Success},
        {"33 node ids", [](ChainSetup& c) { c.nodeIdsUsed = 33; }, SdkResult_ArgumentSizeMismatch},
        {"huge node id count", [](ChainSetup& c) { c.nodeIdsUsed = 0xFFFFFFFF; }, SdkResult_ArgumentSizeMismatch},
        {"10 finger chains", [](ChainSetup& c) { c.settings.hand.fingerChainIdsUsed = 10; }, SdkResult_Success},
        {"11 finger chains",
         [](ChainSetup& c) { c.settings.hand.fingerChainIdsUsed = 11; },
         SdkResult_ArgumentSizeMismatch},
        {"negative finger chains",
         [](ChainSetup& c) { c.settings.hand.fingerChainIdsUsed = -1; },
         SdkResult_ArgumentSizeMismatch},
        {"11 toe chains on a foot",
         [](ChainSetup& c) {
             // Both kind fields change together, so that the toe count is the one being checked
             // instead of the hand's finger count.
             c.type = ChainType_Foot;
             c.settings.chainType = ChainType_Foot;
             c.settings.foot.toeChainIdsUsed = 11;
         },
         SdkResult_ArgumentSizeMismatch},
        // Only the settings part the chain's settings kind selects is read.
        {"unused hand part of a finger",
         [](ChainSetup& c) {
             c.type = ChainType_FingerIndex;
             c.settings.chainType = ChainType_FingerIndex;
             // The count of 1000 would be refused on a hand chain. On a finger chain the hand part
             // is not read, so the record is accepted and stored with that value in it.
             c.settings.hand.fingerChainIdsUsed = 1000;
         },
         SdkResult_Success},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // A new capture and a new manager for each case keep its line and chain counts free of
        // what earlier cases did.
        KalvoTest::LogCapture log;
        SkeletonSetupManager manager;
        const uint32_t index = Create(manager);
        const ChainSetup original = MakeChain(1, ChainType_Hand);
        ASSERT_EQ(manager.AddChainToSkeletonSetup(index, original), SdkResult_Success);
        // The change is made to a copy that keeps id 1, so the overwrite below finds its target
        // and the count is what decides the result.
        ChainSetup chain = original;
        testCase.change(chain);
        const bool refused = testCase.expected != SdkResult_Success;

        // The overwrite comes before the addition, while a single chain is stored, so the read
        // below can ask for exactly one record.
        EXPECT_EQ(manager.OverwriteChainToSkeletonSetup(index, chain), testCase.expected);
        ChainSetup stored;
        ASSERT_EQ(manager.GetSkeletonChains(index, &stored, 1), SdkResult_Success);
        EXPECT_TRUE(SameBytes(stored, refused ? original : chain));

        EXPECT_EQ(manager.AddChainToSkeletonSetup(index, chain), testCase.expected);
        // An accepted addition gives two chains with the same id: adding does not look for
        // duplicates. A refused one leaves the original alone.
        EXPECT_EQ(Sizes(manager, index).chainsCount, refused ? 1u : 2u);

        // A refused case makes two refused calls, the overwrite and the addition, and each writes
        // one line.
        const size_t expectedLines = refused ? 2u : 0u;
        EXPECT_EQ(log.Count("", s_Error), expectedLines);
        EXPECT_EQ(log.Lines().size(), expectedLines);
        if (refused)
        {
            EXPECT_EQ(log.Count("OverwriteChainToSkeletonSetup"), 1u);
            EXPECT_EQ(log.Count("AddChainToSkeletonSetup"), 1u);
        }
    }
}

TEST(SkeletonSetupManagerTest, VertexWeightCountMustFitItsArray)
{
    KalvoTest::LogCapture log;
    SkeletonSetupManager manager;
    const uint32_t index = Create(manager);
    uint32_t mesh = 0;
    ASSERT_EQ(manager.AddMeshSetupToSkeletonSetup(index, 1, mesh), SdkResult_Success);
    EXPECT_EQ(manager.AddVertexToMeshSetup(index, mesh, MakeVertex(0.0f, 4)), SdkResult_Success);
    // A weight count of 4 was accepted just above, so 5 is the first that does not fit. It must
    // leave the mesh with one vertex and write one error line.
    EXPECT_EQ(manager.AddVertexToMeshSetup(index, mesh, MakeVertex(0.0f, 5)), SdkResult_ArgumentSizeMismatch);
    MeshSetupInfo info{};
    ASSERT_EQ(manager.GetMeshSetupInfo(index, mesh, info), SdkResult_Success);
    EXPECT_EQ(info.vertexCount, 1u);
    EXPECT_EQ(log.Count("AddVertexToMeshSetup", s_Error), 1u);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(SkeletonSetupManagerTest, InsertFillsGapsButStaysWithinTheSlots)
{
    KalvoTest::LogCapture log;
    SkeletonSetupManager manager;
    Create(manager, 1);
    Create(manager, 2);
    // Inserted as the skeleton service inserts: under the manager's lock,
    // its lines after it.
    const auto insert = [&manager](uint32_t index, std::unique_ptr<SkeletonSetup> setup) {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(manager.GetSkeletonSetupMutex());
        return manager.InsertSkeletonSetup(index, std::move(setup));
    };

    auto setup = std::make_unique<SkeletonSetup>(MakeInfo(10, "inserted"));
    // The address is taken before the move, which leaves the unique pointer null. Comparing it
    // later shows that the manager keeps the very object it was given and not a copy.
    SkeletonSetup* inserted = setup.get();
    ASSERT_EQ(insert(10, std::move(setup)), SdkResult_Success);
    // Inserting at 10 lengthens the list to 10 + 1 = 11 slots. Slots 2 to 9 did not exist before
    // and come into being empty.
    EXPECT_EQ(manager.GetSkeletonSetupBufferSize(), 11u);
    for (uint32_t index = 2; index < 10; ++index)
    {
        EXPECT_EQ(manager.GetSkeletonSetup(index), nullptr) << index;
    }
    EXPECT_EQ(manager.GetSkeletonSetup(10), inserted);
    // Must hold before the next line follows the pointer, so a failure ends the test here. The
    // setup in slot 1 has to survive the growth of the list.
    ASSERT_NE(manager.GetSkeletonSetup(1), nullptr);
    EXPECT_EQ(manager.GetSkeletonSetup(1)->info.id, 2u);

    // An occupied slot gets the new setup.
    ASSERT_EQ(insert(1, std::make_unique<SkeletonSetup>(MakeInfo(5, "replacing"))),
              SdkResult_Success);
    EXPECT_EQ(manager.GetSkeletonSetup(1)->info.id, 5u);

    // Index 31 is the last one allowed and brings the list to its full 32 slots, so the refusals
    // that follow are tested against a full-length list.
    ASSERT_EQ(insert(31, std::make_unique<SkeletonSetup>()), SdkResult_Success);
    EXPECT_EQ(manager.GetSkeletonSetupBufferSize(), 32u);
    EXPECT_EQ(log.Lines().size(), 0u);

    // Indices beyond the slots are refused with one error line each, and the
    // buffer stays as it was.
    for (const uint32_t index : {32u, 1000u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(index);
        // Dropping the lines of the previous index lets the counts below speak for one refusal at
        // a time.
        log.Clear();
        EXPECT_EQ(insert(index, std::make_unique<SkeletonSetup>()),
                  SdkResult_ArgumentSizeMismatch);
        EXPECT_EQ(log.Count(std::to_string(index), s_Error), 1u);
        EXPECT_EQ(log.Count("InsertSkeletonSetup"), 1u);
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(manager.GetSkeletonSetupBufferSize(), 32u);
    }
    // Slot 3 is within the list and empty, so null is the reason for the refusal and the slot
    // stays empty.
    EXPECT_EQ(insert(3, nullptr), SdkResult_NullPointer);
    EXPECT_EQ(manager.GetSkeletonSetup(3), nullptr);
}

TEST(SkeletonSetupManagerTest, BufferWideClearsEmptyTheSlotList)
{
    SkeletonSetupManager manager;
    for (int i = 0; i < 3; ++i)
    {
        Create(manager);
    }
    // Held across the calls below, which are the manager's own methods and not the locking
    // helpers. It is released before Create, because the manager's operations wait for this mutex
    // themselves.
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(manager.GetSkeletonSetupMutex());
    // Three setups are present, so this call must change nothing; it acts only on a list without
    // setups.
    manager.IfEmptyClearSkeletonSetupBuffer();
    EXPECT_EQ(manager.GetSkeletonSetupBufferSize(), 3u);
    // Slot 1 still holds a setup, so the list keeps its length.
    manager.ClearSkeletonSetup(0);
    manager.ClearSkeletonSetup(2);
    EXPECT_EQ(manager.GetSkeletonSetupBufferSize(), 3u);
    // Removes the setup left in slot 1 as well, whereas the clears before it left the length at 3.
    manager.ClearAllTemporarySkeletonsFromBuffer();
    EXPECT_EQ(manager.GetSkeletonSetupBufferSize(), 0u);
    lock.unlock();
    EXPECT_EQ(Create(manager), 0u);
}

TEST(SkeletonSetupManagerTest, OperationsWaitForAHolderOfTheSetupMutex)
{
    SkeletonSetupManager manager;
    const uint32_t index = Create(manager);
    std::atomic<bool> done{false};
    // Locked before the thread starts, so the thread cannot add its node ahead of the check.
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(manager.GetSkeletonSetupMutex());
    std::thread caller([&] {
        EXPECT_EQ(manager.AddNodeToSkeletonSetup(index, MakeNode(1, 0)), SdkResult_Success);
        done = true;
    });
    // Waits for something that must not happen, so a passing run spends the full 100 milliseconds
    // here. The flag is set after the call returns, so it stays false while the call is blocked.
    EXPECT_FALSE(KalvoTest::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(100)));
    // Reading the setup directly is allowed here because this thread still holds the mutex.
    EXPECT_EQ(manager.GetSkeletonSetup(index)->nodes.size(), 0u);
    lock.unlock();
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return done.load(); }));
    // The thread uses locals of this test by reference, so it has to finish before they go out of
    // scope.
    caller.join();
    EXPECT_EQ(Sizes(manager, index).nodesCount, 1u);
}

TEST(SkeletonSetupManagerTest, ConcurrentCallersEachKeepTheirOwnSetup)
{
    SkeletonSetupManager manager;
    // Four threads with one setup each occupy at most four of the 32 slots at a time, so creation
    // has no reason to fail for lack of room.
    constexpr uint32_t s_Threads = 4;
    constexpr uint32_t s_Nodes = 50;
    constexpr int s_Rounds = 20;
    std::vector<std::thread> threads;
    std::atomic<uint32_t> failures{0};
    for (uint32_t t = 0; t < s_Threads; ++t)
    {
        // The thread number is captured by value, since the loop variable changes while earlier
        // threads are still running.
        threads.emplace_back([&manager, &failures, t] {
            for (int round = 0; round < s_Rounds; ++round)
            {
                uint32_t index = s_Untouched;
                if (manager.CreateSkeletonSetup(MakeInfo(t, "thread"), index) != SdkResult_Success)
                {
                    ++failures;
                    // Without a slot there is nothing to fill or clear, so the round ends here and
                    // the marker value is not used as an index.
                    continue;
                }
                for (uint32_t n = 0; n < s_Nodes; ++n)
                {
                    // The comparison adds 1 on failure and 0 on success. The node carries the
                    // thread number as its parent id, which marks whose setup it belongs to.
                    failures += manager.AddNodeToSkeletonSetup(index, MakeNode(n, t)) != SdkResult_Success;
                }
                SkeletonSetupInfo info{};
                std::vector<NodeSetup> nodes(s_Nodes);
                // The id is compared only if the read succeeded. Another thread's id here would
                // mean that two threads had been given the same slot.
                failures += manager.GetSkeletonSetupInfo(index, &info) != SdkResult_Success || info.id != t;
                failures += manager.GetSkeletonNodes(index, nodes.data(), s_Nodes) != SdkResult_Success;
                for (const NodeSetup& node : nodes)
                {
                    // A foreign parent id means that another thread's node ended up in this setup;
                    // the exact count of 50 alone would not show an exchange of nodes.
                    failures += node.parentID != t;
                }
                // The lock lasts until the end of this round's block and is released before the
                // next creation. Until the clear the slot is occupied, so no other thread can be
                // given this index.
                KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(manager.GetSkeletonSetupMutex());
                manager.ClearSkeletonSetup(index);
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0u);
    // Each successful round clears its own setup, and the clear that removes the last one empties
    // the slot list, so a length above 0 would point to a setup left behind.
    EXPECT_EQ(BufferSize(manager), 0u);
}
} // namespace
} // namespace SkeletonSetupManagerTests
