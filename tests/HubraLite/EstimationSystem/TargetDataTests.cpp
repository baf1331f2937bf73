/*
 * Checks the closest-point helpers of TargetData and the thumb-to-finger approximation records it
 * produces, using small hand-placed node chains. NodeStore places nodes in world space,
 * FingerProxyData objects wrap them as chains with a length, and a SkeletonProxyData gathers those
 * chains before GetChainApproximations runs. That call's result is read back from the finger as
 * ApproximationData records, so nodes, lengths and chains have to be in place first. A separate
 * test follows the frame and init times of a TestTarget before and after its proxy data exists.
 */
#include "HubraLite/EstimationSystem/TargetData.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"

namespace
{
using HubraLite::Definitions::ApproximationData;
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::FingerProxyData;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::SkeletonProxyData;
using HubraLite::Definitions::SkeletonType;
using HubraLite::EstimationSystem::TargetData;
using TimePoint = std::chrono::steady_clock::time_point;

const float s_Pi = 3.14159265358979f;

// Constant overrides and two null constructor arguments reduce this subclass to the ID and time
// handling that the first test exercises. The geometry tests need no instance, because the
// functions they call are static.
class TestTarget : public TargetData
{
public:
    TestTarget(unsigned int id, TimePoint time) : TargetData(id, time, nullptr, nullptr) {}
    SkeletonType GetSkeletonType() const override { return SkeletonType::Hand; }
    bool Setup() override { return true; }
};

// A single NaN or infinite component is enough to fail. A 0/0 from a zero-length segment would
// show up here, whereas a plain comparison with NaN merely fails without naming the cause.
bool IsFinite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFinite(const glm::quat& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Owns free-standing nodes placed in world space.
class NodeStore
{
public:
    // The returned raw pointer stays valid for as long as the store lives: the nodes sit behind
    // unique_ptr, so a growing vector moves the smart pointers and not the nodes. Callers must not
    // delete it. Without a rotation argument the node gets the identity, as glm::quat takes w
    // first here.
    Node* Add(const glm::vec3& position, Node* parent = nullptr, glm::quat rotation = glm::quat(1, 0, 0, 0))
    {
        // The name uses the count before insertion, so the first node is "n0" and the second "n1".
        m_Nodes.push_back(std::make_unique<Node>("n" + std::to_string(m_Nodes.size())));
        Node* node = m_Nodes.back().get();
        if (parent != nullptr)
        {
            // ASSERT_TRUE cannot be used here because it returns without a value, and this
            // function has to return the node.
            EXPECT_TRUE(node->SetParent(parent));
        }
        // The pose is written after the parent is linked, so the arguments are the final world
        // values even under a parent with a pose of its own. Linking last would make the result
        // depend on how SetParent treats an existing pose.
        node->SetWorldPosition(position);
        node->SetWorldRotation(rotation);
        return node;
    }

private:
    std::vector<std::unique_ptr<Node>> m_Nodes;
};

TEST(TargetDataTest, TimesFollowTheProxyDataOnceItExists)
{
    // Three different times make it visible which call a getter's answer stems from.
    const TimePoint created(std::chrono::milliseconds(100));
    const TimePoint frame(std::chrono::milliseconds(250));
    const TimePoint later(std::chrono::milliseconds(400));
    TestTarget target(7, created);
    EXPECT_EQ(target.GetID(), 7u);
    EXPECT_EQ(target.GetUserID(), 0u);
    EXPECT_EQ(target.GetSkeletonProxyData(), nullptr);
    EXPECT_EQ(target.GetLastFrameTime(), created);
    EXPECT_EQ(target.GetInitTimestamp(), created);

    target.SetFrameTime(frame);
    EXPECT_EQ(target.GetLastFrameTime(), frame);
    // Without proxy data the init time stays at the construction time of 100 ms while the last
    // frame time moves on to 250 ms.
    EXPECT_EQ(target.GetInitTimestamp(), created);

    // A reset proxy is stamped with the last frame time as its init time.
    target.ResetSkeletonProxyData();
    SkeletonProxyData* proxy = target.GetSkeletonProxyData();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->GetProxyID(), 7u);
    EXPECT_EQ(target.GetInitTimestamp(), frame);
    EXPECT_EQ(target.GetLastFrameTime(), frame);

    target.SetFrameTime(later);
    // Once proxy data exists, a new frame time must reach the proxy as well as the target. The
    // init time stays at the 250 ms stamped by the reset.
    EXPECT_EQ(proxy->GetLastFrameTime(), later);
    EXPECT_EQ(target.GetLastFrameTime(), later);
    EXPECT_EQ(target.GetInitTimestamp(), frame);

    // A second reset replaces the init time of 250 ms with the last frame time of 400 ms. The
    // pointer fetched before it is not used again.
    target.ResetSkeletonProxyData();
    EXPECT_EQ(target.GetInitTimestamp(), later);
}

struct SegmentCase
{
    const char* name;
    glm::vec3 point;
    glm::vec3 start;
    glm::vec3 end;
    glm::vec3 expected;
};

TEST(TargetDataTest, ClosestPointOnSegment)
{
    // The projection parameter t explains the rows. "beyond end" gives t = 10/4 = 2.5, which is
    // clamped to the end, and "before start" gives t = -2/4, clamped to the start. "inside
    // slanted" gives t = 4/8 = 0.5 and thus (1, 1, 0). For "zero length" the divisor is 0, so the
    // start itself must come back instead of NaN.
    const std::vector<SegmentCase> cases = {
        {"before start", {-1, 2, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}},
        {"beyond end", {5, -1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 0, 0}},
        {"inside", {0.5f, 3, 1}, {0, 0, 0}, {2, 0, 0}, {0.5f, 0, 0}},
        {"inside slanted", {0, 2, 0}, {0, 0, 0}, {2, 2, 0}, {1, 1, 0}},
        {"zero length", {1, 1, 1}, {3, 3, 3}, {3, 3, 3}, {3, 3, 3}},
    };
    for (const SegmentCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No row expects -9, so a call that leaves the output unwritten fails.
        glm::vec3 out(-9.0f);
        TargetData::FindClosestPointOnLineSegment(c.point, c.start, c.end, out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f);
    }
}

TEST(TargetDataTest, ClosestPointOnChainWithoutOrWithOneNode)
{
    NodeStore store;
    // The three outputs start with values the empty chain must replace: it reports the origin, the
    // identity rotation and 0, and does not leave stale data behind.
    glm::vec3 point(5.0f);
    glm::quat rotation(0, 1, 0, 0);
    float percentage = 3.0f;
    EXPECT_EQ(TargetData::GetClosestPointOnChain(ChainType::FingerThumb, {}, {1, 2, 3}, point, rotation, percentage),
              0.0f);
    EXPECT_EQ(point, glm::vec3(0.0f));
    EXPECT_EQ(rotation, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(percentage, 0.0f);

    const glm::quat turned = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
    // With one node there is no segment to project on, so the node's own position and rotation are
    // the answer wherever the query point lies, and the percentage stays 0.
    Node* only = store.Add({1, 2, 3}, nullptr, turned);
    TargetData::GetClosestPointOnChain(ChainType::FingerThumb, {only}, {9, 9, 9}, point, rotation, percentage);
    EXPECT_NEAR(glm::length(point - glm::vec3(1, 2, 3)), 0.0f, 1e-5f);
    // A quaternion and its negative describe the same rotation, hence the absolute value of the
    // dot product.
    EXPECT_NEAR(std::abs(glm::dot(rotation, turned)), 1.0f, 1e-5f);
    EXPECT_EQ(percentage, 0.0f);
}

TEST(TargetDataTest, ClosestPointOnChainBeyondTheLastNodeIsTheLastNode)
{
    NodeStore store;
    const glm::quat last = glm::angleAxis(0.8f, glm::vec3(1, 0, 0));
    Node* a = store.Add({0, 0, 0});
    Node* b = store.Add({0, 0, 1}, a);
    Node* c = store.Add({0, 0, 2}, b, last);
    glm::vec3 point;
    glm::quat rotation;
    float percentage = -1.0f;
    // The query (0, 0, 5) lies 3 units past the end of a chain 2 units long, so the percentage is
    // clamped to 1 and the rotation is that of the last node. The return value is 1 here as well.
    const float result =
        TargetData::GetClosestPointOnChain(ChainType::FingerIndex, {a, b, c}, {0, 0, 5}, point, rotation, percentage);
    EXPECT_NEAR(result, 1.0f, 1e-5f);
    EXPECT_NEAR(percentage, 1.0f, 1e-5f);
    EXPECT_NEAR(glm::length(point - glm::vec3(0, 0, 2)), 0.0f, 1e-5f);
    EXPECT_NEAR(std::abs(glm::dot(rotation, last)), 1.0f, 1e-4f);

    // Halfway along the first segment of two: a quarter of the chain.
    TargetData::GetClosestPointOnChain(ChainType::FingerIndex, {a, b, c}, {1, 0, 0.5f}, point, rotation, percentage);
    // The query projects to 0.5 on the first segment, and 0.5 of a total of 2 is 0.25. Both
    // segments are equally long, so this row does not tell weighting by length from weighting by
    // segment count.
    EXPECT_NEAR(percentage, 0.25f, 1e-5f);
    EXPECT_NEAR(glm::length(point - glm::vec3(0, 0, 0.5f)), 0.0f, 1e-5f);
}

TEST(TargetDataTest, ClosestPointOnChainWithCoincidentNodesStaysFinite)
{
    NodeStore store;
    Node* a = store.Add({1, 1, 1});
    Node* b = store.Add({1, 1, 1}, a);
    glm::vec3 point;
    glm::quat rotation;
    float percentage = -1.0f;
    // Both the segment and the whole chain have length 0, so neither the projection nor the
    // percentage may divide by it unguarded. The common node position is still expected as the
    // point.
    TargetData::GetClosestPointOnChain(ChainType::FingerIndex, {a, b}, {0, 0, 0}, point, rotation, percentage);
    EXPECT_TRUE(IsFinite(point));
    EXPECT_TRUE(IsFinite(rotation));
    EXPECT_TRUE(std::isfinite(percentage));
    EXPECT_NEAR(glm::length(point - glm::vec3(1, 1, 1)), 0.0f, 1e-5f);
}

// A bent index finger of length 0.1 (two bones of 0.05 with the tip bent by
// the curl angle) and a straight thumb chain across the tip at the given
// distance.
class ApproximationScene
{
public:
    static constexpr float s_Length = 0.1f;

    // Lays the first bone along +z and turns the second towards +x by the curl angle. With 90
    // degrees the tip lands at (0.05, 0, 0.05). The distance is in world units, not a fraction of
    // the finger length. Checks use EXPECT because ASSERT cannot return from a constructor.
    ApproximationScene(float curlDegrees, float tipDistance) : m_Proxy(1, TimePoint())
    {
        const float bend = curlDegrees * s_Pi / 180.0f;
        Node* base = m_Store.Add({0, 0, 0});
        Node* middle = m_Store.Add({0, 0, 0.05f}, base);
        m_Tip = m_Store.Add(glm::vec3(0, 0, 0.05f) + 0.05f * glm::vec3(std::sin(bend), 0, std::cos(bend)), middle);
        auto* index = new FingerProxyData(ChainType::FingerIndex, Side::Left);
        EXPECT_TRUE(index->SetNodePtrs({base, middle, m_Tip}));
        EXPECT_TRUE(index->SetLength(s_Length));
        m_Index = index;

        const glm::vec3 tip = m_Tip->GetWorldPosition();
        // The thumb runs 0.1 to either side of the tip in y, shifted by the distance in z. Its
        // closest point is therefore its middle, at 0.5 of the chain, and the gap to the tip
        // equals tipDistance exactly.
        Node* thumbStart = m_Store.Add(tip + glm::vec3(0, -0.1f, tipDistance));
        Node* thumbEnd = m_Store.Add(tip + glm::vec3(0, 0.1f, tipDistance), thumbStart);
        auto* thumb = new FingerProxyData(ChainType::FingerThumb, Side::Left);
        EXPECT_TRUE(thumb->SetNodePtrs({thumbStart, thumbEnd}));
        EXPECT_TRUE(thumb->SetLength(0.2f));
        m_Thumb = thumb;
        EXPECT_TRUE(m_Proxy.AddProxyData(ChainType::FingerThumb, thumb));
        EXPECT_TRUE(m_Proxy.AddProxyData(ChainType::FingerIndex, index));
    }

    SkeletonProxyData m_Proxy;
    FingerProxyData* m_Index = nullptr;
    FingerProxyData* m_Thumb = nullptr;
    Node* m_Tip = nullptr;

private:
    NodeStore m_Store;
};

struct ApproximationCase
{
    const char* name;
    float curl;
    // Multiplied by the index length to get the world distance: 0.25 means 0.025 for a finger of
    // 0.1.
    float distanceFraction;
    bool added;
    // Not looked at when no record is expected.
    float influence;
};

TEST(TargetDataTest, ChainApproximationsByCurlAndDistance)
{
    // The expected influences fit a product of two linear ramps. Curl rises from 0 at 10 degrees
    // to 1 at 60, so 35 degrees gives 25/50 = 0.5. Distance falls from 1 at a fraction of 0.1 to 0
    // at 0.4, so 0.25 gives 0.15/0.3 = 0.5. At 0.3999 a record still exists although its influence
    // is nearly 0: being in reach decides about the record, not the influence.
    const std::vector<ApproximationCase> cases = {
        {"curl below threshold", 9.9f, 0.05f, false, 0.0f},
        {"half curled, full pull", 35.0f, 0.1f, true, 0.5f},
        {"half curled, close", 35.0f, 0.02f, true, 0.5f},
        {"fully curled, mid distance", 60.0f, 0.25f, true, 0.5f},
        {"over curled", 90.0f, 0.1f, true, 1.0f},
        {"just inside the reach", 90.0f, 0.3999f, true, 0.0f},
        {"beyond the reach", 90.0f, 0.45f, false, 0.0f},
    };
    for (const ApproximationCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float distance = c.distanceFraction * ApproximationScene::s_Length;
        ApproximationScene scene(c.curl, distance);
        TargetData::GetChainApproximations(&scene.m_Proxy);

        // A straight two-node thumb never pulls.
        EXPECT_TRUE(scene.m_Thumb->GetApproxmationsDataPtrs().empty());
        const std::vector<ApproximationData*>& records = scene.m_Index->GetApproxmationsDataPtrs();
        if (!c.added)
        {
            EXPECT_TRUE(records.empty());
            continue;
        }
        // Stops the test before the first record is read from an empty list.
        ASSERT_EQ(records.size(), 1u);
        const ApproximationData& record = *records[0];
        EXPECT_EQ(record.GetChainType(), ChainType::FingerThumb);
        EXPECT_EQ(record.GetSide(), Side::Left);
        EXPECT_NEAR(record.GetPercentageInChain(), 0.5f, 1e-3f);
        EXPECT_NEAR(record.GetInfluence(), c.influence, 1e-3f);
        // The tip relative to the closest thumb point (identity rotation).
        const glm::vec3 local = record.GetLocalTransform().GetPosition();
        EXPECT_NEAR(local.x, 0.0f, 1e-5f);
        EXPECT_NEAR(local.y, 0.0f, 1e-5f);
        // The closest thumb point lies at +distance in z from the tip, so the tip seen from there
        // is at -distance.
        EXPECT_NEAR(local.z, -distance, 1e-5f);
        EXPECT_EQ(record.GetLocalTransform().GetScale(), glm::vec3(1.0f));
    }
}

TEST(TargetDataTest, ChainApproximationsSkipTwoNonThumbFingersAndMissingData)
{
    // A null proxy has to be accepted without a crash.
    TargetData::GetChainApproximations(nullptr);

    // A full curl and a gap of 0.001, a hundredth of the finger length, put both fingers well
    // within the thumb's pull.
    ApproximationScene scene(90.0f, 0.001f);
    // A middle finger lying right on the index tip gets no pull either way.
    auto* middle = new FingerProxyData(ChainType::FingerMiddle, Side::Left);
    // Sharing the index's nodes makes the two tips coincide. If pairs without a thumb counted,
    // each finger would get a second record at distance 0.
    ASSERT_TRUE(middle->SetNodePtrs(scene.m_Index->GetNodePtrs()));
    ASSERT_TRUE(middle->SetLength(ApproximationScene::s_Length));
    ASSERT_TRUE(scene.m_Proxy.AddProxyData(ChainType::FingerMiddle, middle));
    TargetData::GetChainApproximations(&scene.m_Proxy);

    for (const FingerProxyData* finger : {scene.m_Index, middle})
    {
        const std::vector<ApproximationData*>& records = finger->GetApproxmationsDataPtrs();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->GetChainType(), ChainType::FingerThumb);
        EXPECT_TRUE(IsFinite(records[0]->GetLocalTransform().GetPosition()));
    }
}
TEST(TargetDataTest, ChainApproximationsTurnBySegmentClosestToTheTip)
{
    // A fully curled index whose tip lies next to the first of two turned
    // thumb segments; the second segment ends far away. The record must agree
    // with the closest point and blended rotation of that chain.
    NodeStore store;
    // The first bone points along +z and the second along +x, which is a curl of 90 degrees with
    // the tip on the origin.
    Node* base = store.Add({-0.03f, 0, -0.05f});
    Node* middle = store.Add({-0.03f, 0, 0}, base);
    Node* tip = store.Add({0, 0, 0}, middle, glm::angleAxis(0.4f, glm::normalize(glm::vec3(1, 1, 0))));
    // The first segment passes the tip at (0.01, 0, 0.005), which is 0.05/0.08 = 0.625 of the way
    // along it and about 0.011 from the tip. That is well inside the reach of 0.04. Different
    // rotations on the nodes make the blend depend on the chosen segment.
    const std::vector<Node*> thumbNodes{
        store.Add({0.01f, -0.05f, 0.005f}, nullptr, glm::angleAxis(0.3f, glm::vec3(0, 0, 1))),
        store.Add({0.01f, 0.03f, 0.005f}, nullptr, glm::angleAxis(-0.9f, glm::vec3(1, 0, 0))),
        store.Add({0.2f, 0.3f, 0.1f}, nullptr, glm::angleAxis(1.2f, glm::vec3(0, 1, 0)))};
    SkeletonProxyData proxyData(1, TimePoint());
    auto* thumb = new FingerProxyData(ChainType::FingerThumb, Side::Right);
    ASSERT_TRUE(thumb->SetNodePtrs(thumbNodes));
    ASSERT_TRUE(thumb->SetLength(0.3f));
    auto* index = new FingerProxyData(ChainType::FingerIndex, Side::Right);
    ASSERT_TRUE(index->SetNodePtrs({base, middle, tip}));
    ASSERT_TRUE(index->SetLength(0.1f));
    ASSERT_TRUE(proxyData.AddProxyData(ChainType::FingerThumb, thumb));
    ASSERT_TRUE(proxyData.AddProxyData(ChainType::FingerIndex, index));

    TargetData::GetChainApproximations(&proxyData);

    glm::vec3 closest(0.0f);
    glm::quat rotation(1, 0, 0, 0);
    float percentage = 0.0f;
    TargetData::GetClosestPointOnChain(ChainType::FingerThumb, thumbNodes, tip->GetWorldPosition(), closest, rotation,
                                       percentage);
    // These two checks guard the test's own setup: the closest point has to lie early in the
    // chain, and the blended rotation has to differ clearly from the identity, or the local
    // transform would not reveal a missing rotation.
    ASSERT_LT(percentage, 0.5f);
    ASSERT_GT(glm::length(rotation - glm::quat(1, 0, 0, 0)), 0.1f);
    const std::vector<ApproximationData*>& records = index->GetApproxmationsDataPtrs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->GetChainType(), ChainType::FingerThumb);
    // Exact equality on floats is intended: the record must carry the same percentage that the
    // helper computes for the same tip and nodes.
    EXPECT_EQ(records[0]->GetPercentageInChain(), percentage);
    const glm::quat inverse = glm::inverse(rotation);
    // World to local: subtract the closest point first, then undo the chain's rotation there. The
    // tip's rotation is brought into the same frame by the same inverse.
    const glm::vec3 expectedPosition = inverse * (tip->GetWorldPosition() - closest);
    const glm::quat expectedRotation = inverse * tip->GetWorldRotation();
    const glm::vec3 position = records[0]->GetLocalTransform().GetPosition();
    const glm::quat turned = records[0]->GetLocalTransform().GetRotation();
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(position[k], expectedPosition[k], 1e-5f);
    }
    for (int k = 0; k < 4; ++k)
    {
        // Compared by component, so unlike a check on the absolute dot product this also fixes the
        // sign of the quaternion.
        EXPECT_NEAR(turned[k], expectedRotation[k], 1e-5f);
    }
}

TEST(TargetDataTest, ChainApproximationsKeepAChainWhoseNearEndIsJustInReach)
{
    // A fingertip right at the edge of the reach (40 % of the index's
    // length) of a thumb chain that runs on away from it: leaving out chains
    // out of reach must not lose one whose near end is just inside it.
    struct Case
    {
        const char* name;
        float fraction;
        bool added;
    };
    // The reach is 0.4 * 0.1 = 0.04. At 0.3995 the near end is 0.03995 away and in reach, while
    // the chain's middle is 0.04995 away. An early rejection by the middle alone would lose this
    // row, so half the chain's extent has to be allowed for.
    const Case cases[] = {{"well inside", 0.2f, true},
                          {"just inside", 0.3995f, true},
                          {"just beyond", 0.4005f, false},
                          {"far", 3.0f, false}};
    constexpr float s_IndexLength = 0.1f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NodeStore store;
        Node* base = store.Add({0, 0, -0.1f});
        Node* middle = store.Add({0, 0, -0.05f}, base);
        // Curled by 90 degrees: full scale.
        Node* tip = store.Add({0.05f, 0, -0.05f}, middle);
        const glm::vec3 tipPosition = tip->GetWorldPosition();
        const float distance = c.fraction * s_IndexLength;
        // The thumb starts at the distance from the tip and runs 2 cm on away
        // from it: its closest point is its first node, a whole centimetre
        // nearer than the middle of the chain.
        const std::vector<Node*> thumbNodes{store.Add(tipPosition + glm::vec3(distance, 0, 0)),
                                            store.Add(tipPosition + glm::vec3(distance + 0.02f, 0, 0))};
        SkeletonProxyData proxyData(1, TimePoint());
        auto* thumb = new FingerProxyData(ChainType::FingerThumb, Side::Left);
        ASSERT_TRUE(thumb->SetNodePtrs(thumbNodes));
        ASSERT_TRUE(thumb->SetLength(0.02f));
        auto* index = new FingerProxyData(ChainType::FingerIndex, Side::Left);
        ASSERT_TRUE(index->SetNodePtrs({base, middle, tip}));
        ASSERT_TRUE(index->SetLength(s_IndexLength));
        ASSERT_TRUE(proxyData.AddProxyData(ChainType::FingerThumb, thumb));
        ASSERT_TRUE(proxyData.AddProxyData(ChainType::FingerIndex, index));

        TargetData::GetChainApproximations(&proxyData);

        const std::vector<ApproximationData*>& records = index->GetApproxmationsDataPtrs();
        // The size is asserted in both cases, which also keeps the access below within the list.
        ASSERT_EQ(records.size(), c.added ? 1u : 0u);
        if (c.added)
        {
            // The near end is the first node, hence a percentage of 0, and the tip lies at
            // -distance in x from it.
            EXPECT_NEAR(records[0]->GetPercentageInChain(), 0.0f, 1e-6f);
            EXPECT_NEAR(records[0]->GetLocalTransform().GetPosition().x, -distance, 1e-6f);
        }
    }
}

TEST(TargetDataTest, ChainApproximationsIgnoreAChainWithoutNodes)
{
    // A fully curled index whose tip lies on the origin, where an empty chain
    // would place its closest point.
    NodeStore store;
    Node* base = store.Add({-0.03f, 0, -0.05f});
    Node* middle = store.Add({-0.03f, 0, 0}, base);
    Node* tip = store.Add({0, 0, 0}, middle);
    SkeletonProxyData proxyData(1, TimePoint());
    auto* index = new FingerProxyData(ChainType::FingerIndex, Side::Right);
    ASSERT_TRUE(index->SetNodePtrs({base, middle, tip}));
    ASSERT_TRUE(index->SetLength(0.1f));
    // This thumb never gets node pointers. GetClosestPointOnChain reports the origin for such a
    // chain, which is a distance of 0 from this tip, so unless the chain is skipped beforehand a
    // record would appear.
    ASSERT_TRUE(proxyData.AddProxyData(ChainType::FingerThumb, new FingerProxyData(ChainType::FingerThumb, Side::Right)));
    ASSERT_TRUE(proxyData.AddProxyData(ChainType::FingerIndex, index));

    TargetData::GetChainApproximations(&proxyData);
    EXPECT_TRUE(index->GetApproxmationsDataPtrs().empty());
}
} // namespace
