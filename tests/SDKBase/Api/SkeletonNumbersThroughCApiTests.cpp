// The numbers of a skeleton setup on their whole road: node records through
// the exported functions, the skeleton built and loaded, and the skeleton
// stream the simulated glove drives. Whatever the setup holds, the stream
// carries finite numbers only.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "tests/SDKBase/Api/ApiTestSupport.h"
#include "tests/SDKBase/Api/HandSetupParts.h"
#include "tests/support/TestSupport.h"

namespace SkeletonNumbersThroughCApiTests
{
namespace
{
using KalvoApiTest::IsFiniteTransform;
using KalvoApiTest::NodeNamed;
using KalvoApiTest::SetupParts;
using KalvoTest::WaitUntil;

// What the skeleton stream carried for the watched skeleton; written on the
// "Callbacks" thread under the mutex.
struct Seen
{
    // Both sides take this lock: the callbacks while they write, and the test thread when it
    // resets the counters, polls them or checks them.
    std::mutex mutex;
    uint32_t watched = 0;
    // Counts appearances of the watched skeleton whose nodes were really fetched, so a failed or
    // empty read never counts as a checked frame.
    int frames = 0;
    // A sum over nodes and frames: one bad node present in 20 frames adds 20.
    int nonFiniteNodes = 0;
    bool userHoldsAGlove = false;
};
// The callbacks are plain functions that receive no user pointer, so they reach the fixture's
// state through this borrowed pointer. They don't test it for null, so it must be set for as long
// as they can run.
Seen* s_Seen = nullptr;

void OnSkeleton(const SkeletonStreamInfo* info)
{
    // Held for the whole callback, so Watch cannot change the id or reset the counters halfway
    // through a frame.
    std::lock_guard<std::mutex> lock(s_Seen->mutex);
    for (uint32_t index = 0; index < info->skeletonsCount; ++index)
    {
        SkeletonInfo skeleton;
        SkeletonInfo_Init(&skeleton);
        // The stream can carry other skeletons too, so the watched one is found by its id; the
        // index is only a position within this frame.
        if (HubraSdk_GetSkeletonInfo(index, &skeleton) != SdkResult_Success || skeleton.id != s_Seen->watched)
        {
            continue;
        }
        std::vector<SkeletonNode> nodes(skeleton.nodesCount);
        if (nodes.empty() ||
            HubraSdk_GetSkeletonData(index, nodes.data(), skeleton.nodesCount) != SdkResult_Success)
        {
            continue;
        }
        ++s_Seen->frames;
        for (const SkeletonNode& node : nodes)
        {
            s_Seen->nonFiniteNodes += IsFiniteTransform(node.transform) ? 0 : 1;
        }
    }
}

// Tells SetUp when the glove has reached the first user. A glove ID of 0 means no left glove, and
// the user count is tested first so that an empty list is never read as a user.
void OnLandscape(const Landscape* landscape)
{
    std::lock_guard<std::mutex> lock(s_Seen->mutex);
    s_Seen->userHoldsAGlove = landscape->users.userCount > 0 && landscape->users.users[0].leftGloveID != 0;
}

// The engine with the simulated left glove, which the first user holds: the
// built-in left hand (it follows the first user) streams.
class SkeletonNumbersTest : public KalvoApiTest::InitializedApiTest
{
protected:
    // The order matters: the shared state exists before the callbacks are registered, and the
    // callbacks are registered before connecting, so the landscape that reports the glove is not
    // missed.
    void SetUp() override
    {
        InitializedApiTest::SetUp();
        m_Seen = std::make_unique<Seen>();
        s_Seen = m_Seen.get();
        // The built-in hand files hold local transforms.
        ASSERT_EQ(KalvoApiTest::GiveUnityCoordinateSystem(false), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForSkeletonStream(&OnSkeleton), SdkResult_Success);
        ASSERT_EQ(HubraSdk_RegisterCallbackForLandscapeStream(&OnLandscape), SdkResult_Success);
        ASSERT_EQ(HubraSdk_ConnectGRPC(), SdkResult_Success);
        // The fake bridge can only be added through the concrete connection's device service,
        // hence the cast. It gives null for any other connection type, which the next assertion
        // turns into a failure.
        auto* connection = dynamic_cast<HubraLite::HubraLiteConnection*>(KalvoSDK::Api::s_HubraConnection.get());
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(connection->GetDeviceService()->AddLibraryBridge(
            std::make_unique<HubraLite::Devices::LibraryBridge::FakeBridge>()));
        // Without this wait the first cases could load their skeleton before a glove drives it and
        // use up their waiting time without frames.
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(m_Seen->mutex);
            return m_Seen->userHoldsAGlove;
        }));
    }

    void TearDown() override
    {
        // Disconnecting comes before the pointer is cleared, because a callback arriving after
        // that would dereference null. EXPECT lets the rest of the teardown run even when this
        // fails.
        EXPECT_EQ(HubraSdk_Disconnect(), SdkResult_Success);
        s_Seen = nullptr;
        InitializedApiTest::TearDown();
    }

    // Switches the id and zeroes both counters under one lock, so nothing counted for the previous
    // case's skeleton leaks into the next one.
    void Watch(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(m_Seen->mutex);
        m_Seen->watched = id;
        m_Seen->frames = 0;
        m_Seen->nonFiniteNodes = 0;
    }

    std::unique_ptr<Seen> m_Seen;
};

void ForEveryNode(SetupParts& parts, const std::function<void(NodeSetup&)>& change)
{
    for (NodeSetup& node : parts.nodes)
    {
        change(node);
    }
}

// Multiplies the local positions and leaves the scale fields alone, so the factor enters each bone
// offset once and does not compound from parent to child.
void ScalePositions(SetupParts& parts, float factor)
{
    ForEveryNode(parts, [factor](NodeSetup& node) {
        node.transform.position.x *= factor;
        node.transform.position.y *= factor;
        node.transform.position.z *= factor;
    });
}

void UseScaleToTargetAndApproximations(SetupParts& parts)
{
    parts.info.settings.scaleToTarget = true;
    parts.info.settings.useEndPointApproximations = true;
}

enum class Expect
{
    RefusedNode,    // AddNodeToSkeletonSetup answers 2 for a node
    RefusedLoad,    // every node is taken; LoadSkeleton answers 2
    FiniteStream,   // loaded; every frame of the stream is finite
};

// Each case spoils a fresh copy of the hand, sends it record by record, and stops at the stage
// where refusal is expected or goes on to watch the stream.
TEST_F(SkeletonNumbersTest, TheStreamCarriesOnlyFiniteNumbersWhateverTheSetupHolds)
{
    const SetupParts hand = KalvoApiTest::ReadBuiltInLeftHand();
    ASSERT_EQ(hand.nodes.size(), 25u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const float bound = HUBRASDK_MAX_SKELETON_COORDINATE;
    struct Case
    {
        const char* name;
        std::function<void(SetupParts&)> change;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"the hand as it is", [](SetupParts&) {}, Expect::FiniteStream},
        // Records the maths cannot carry.
        {"positions of 3e38",
         [](SetupParts& p) {
             // 3e38 is still a finite float, so these records are refused for their size. The sign
             // of x is kept, and an x of zero becomes positive.
             ForEveryNode(p, [](NodeSetup& n) { n.transform.position.x = n.transform.position.x < 0 ? -3e38f : 3e38f; });
         },
         Expect::RefusedNode},
        {"a NaN position", [nan](SetupParts& p) { p.nodes[3].transform.position.x = nan; }, Expect::RefusedNode},
        {"an infinite rotation", [infinity](SetupParts& p) { p.nodes[3].transform.rotation.x = infinity; },
         Expect::RefusedNode},
        {"a NaN scale", [nan](SetupParts& p) { p.nodes[3].transform.scale.y = nan; }, Expect::RefusedNode},
        // Records within the bound that compound beyond it down the tree.
        {"a hand 1e7 times its size", [](SetupParts& p) { ScalePositions(p, 1e7f); }, Expect::RefusedLoad},
        {"every scale 1000",
         [](SetupParts& p) { ForEveryNode(p, [](NodeSetup& n) { n.transform.scale = {1e3f, 1e3f, 1e3f}; }); },
         Expect::RefusedLoad},
        // The accepted extremes.
        {"a hand just within the bound", [bound](SetupParts& p) { ScalePositions(p, 0.99f * bound); },
         Expect::FiniteStream},
        {"a hand 1e4 times its size, scaled to the target",
         [](SetupParts& p) {
             ScalePositions(p, 1e4f);
             UseScaleToTargetAndApproximations(p);
         },
         Expect::FiniteStream},
        {"a root scale of 9e5, scaled to the target",
         [](SetupParts& p) {
             // Only the root is scaled, so the factor applies once along every branch: an offset
             // of 0.1 becomes 9e4. With 1000 on every node, three levels already multiply to 1e9.
             p.nodes.front().transform.scale = {9e5f, 9e5f, 9e5f};
             UseScaleToTargetAndApproximations(p);
         },
         Expect::FiniteStream},
        {"scales of 1e-30 on the last finger joints",
         [](SetupParts& p) {
             // 1e-30 is a normal float, but its square, 1e-60, is too small for one and becomes
             // zero, which tests any length or inverse computed from these scales.
             for (const char* name : {"index_03_l", "middle_03_l", "ring_03_l", "pinky_03_l", "thumb_03_l"})
             {
                 NodeNamed(p, name).transform.scale = {1e-30f, 1e-30f, 1e-30f};
             }
         },
         Expect::FiniteStream},
        {"a metacarpal of zero width",
         [](SetupParts& p) { NodeNamed(p, "index_metacarpal_l").transform.scale = {0.0f, 1.0f, 1.0f}; },
         Expect::FiniteStream},
        // The metacarpal is turned by the preparation, and its children are
        // put back where they were below it.
        {"a metacarpal of zero height",
         [](SetupParts& p) { NodeNamed(p, "index_metacarpal_l").transform.scale = {1.0f, 0.0f, 1.0f}; },
         Expect::FiniteStream},
        {"a metacarpal of denormal depth",
         [](SetupParts& p) { NodeNamed(p, "index_metacarpal_l").transform.scale = {1.0f, 1.0f, 1e-40f}; },
         Expect::FiniteStream},
        {"a finger joint of scale zero",
         [](SetupParts& p) { NodeNamed(p, "middle_02_l").transform.scale = {0.0f, 0.0f, 0.0f}; },
         Expect::FiniteStream},
        {"rotations with components of 3e38",
         [](SetupParts& p) {
             // Every component is finite, so the records are taken, yet squaring 3e38 overflows a
             // float to infinity. A plain normalisation would therefore not give a usable
             // rotation.
             ForEveryNode(p, [](NodeSetup& n) { n.transform.rotation = {3e38f, -3e38f, 3e38f, 1e-38f}; });
         },
         Expect::FiniteStream},
        {"rotations of subnormal size",
         [](SetupParts& p) { ForEveryNode(p, [](NodeSetup& n) { n.transform.rotation = {1e-44f, 1e-44f, 0, 0}; }); },
         Expect::FiniteStream},
        {"rotation offsets of 3e38",
         [](SetupParts& p) {
             ForEveryNode(p, [](NodeSetup& n) {
                 // The bit is added with OR, so settings the node already uses stay in use; the
                 // leaf case further down assigns its value and replaces them.
                 n.settings.usedSettings |= 4;
                 n.settings.rotationOffset.value = {3e38f, 0.0f, 3e38f, 0.0f};
             });
         },
         Expect::FiniteStream},
        {"rotation offsets of zero",
         [](SetupParts& p) {
             ForEveryNode(p, [](NodeSetup& n) {
                 n.settings.usedSettings |= 4;
                 // A quaternion of length zero cannot be normalised by division: 0 / 0 is NaN,
                 // which would then spread to the nodes below.
                 n.settings.rotationOffset.value = {0.0f, 0.0f, 0.0f, 0.0f};
             });
         },
         Expect::FiniteStream},
        {"leaves of length 1e5 at the finger tips",
         [](SetupParts& p) {
             ForEveryNode(p, [](NodeSetup& n) {
                 if (std::string(n.name).find("tip") != std::string::npos)
                 {
                     n.settings.usedSettings = 8;
                     // The direction is deliberately far from unit length: multiplied by the leaf
                     // length without normalising, it would reach 1e11.
                     n.settings.leaf.direction = {1e6f, 0.0f, 0.0f};
                     n.settings.leaf.length = 1e5f;
                 }
             });
             for (ChainSetup& chain : p.chains)
             {
                 // Set on every chain without checking its type; a chain whose settings type
                 // selects another part does not read the finger part.
                 chain.settings.finger.useLeafAtEnd = true;
             }
         },
         Expect::FiniteStream},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        SetupParts parts = hand;
        each.change(parts);
        uint32_t index = 0;
        ASSERT_EQ(HubraSdk_CreateSkeletonSetup(parts.info, &index), SdkResult_Success);
        size_t refused = 0;
        // Sending goes on after a refusal, so one bad record must leave the setup able to answer
        // for the others. The NaN cases spoil only node 3 of the 25.
        for (const NodeSetup& node : parts.nodes)
        {
            const SdkResult added = HubraSdk_AddNodeToSkeletonSetup(index, node);
            EXPECT_TRUE(added == SdkResult_Success || added == SdkResult_InvalidArgument) << added;
            refused += added == SdkResult_InvalidArgument ? 1 : 0;
        }
        // Checks both directions: a refusal must occur where it is expected, and no node may be
        // refused in the other cases.
        EXPECT_EQ(refused > 0, each.expect == Expect::RefusedNode);
        if (each.expect == Expect::RefusedNode)
        {
            EXPECT_EQ(HubraSdk_ClearTemporarySkeleton(index, 0), SdkResult_Success);
            continue;
        }
        for (const ChainSetup& chain : parts.chains)
        {
            ASSERT_EQ(HubraSdk_AddChainToSkeletonSetup(index, chain), SdkResult_Success);
        }
        uint32_t id = 0;
        if (each.expect == Expect::RefusedLoad)
        {
            // A refused load leaves the temporary setup in place, so it still has to be cleared by
            // its index; after a successful load the skeleton is released by its id instead.
            EXPECT_EQ(HubraSdk_LoadSkeleton(index, &id), SdkResult_InvalidArgument);
            EXPECT_EQ(HubraSdk_ClearTemporarySkeleton(index, 0), SdkResult_Success);
            continue;
        }
        ASSERT_EQ(HubraSdk_LoadSkeleton(index, &id), SdkResult_Success);
        Watch(id);
        // Requiring frames keeps the check below from passing on an empty stream. EXPECT rather
        // than ASSERT means the skeleton is still unloaded after a timeout.
        EXPECT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(m_Seen->mutex);
            return m_Seen->frames >= 20;
        }));
        {
            // The stream keeps running after the wait, so the lock is taken again and the count
            // may cover more than 20 frames.
            std::lock_guard<std::mutex> lock(m_Seen->mutex);
            EXPECT_EQ(m_Seen->nonFiniteNodes, 0) << "in " << m_Seen->frames << " frames";
        }
        EXPECT_EQ(HubraSdk_UnloadSkeleton(id), SdkResult_Success);
    }
}
} // namespace
} // namespace SkeletonNumbersThroughCApiTests
