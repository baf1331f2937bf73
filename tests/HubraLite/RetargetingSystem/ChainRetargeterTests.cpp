/*
 * Poses a rigged target hand from a proxy hand and checks the result against values worked out
 * from the rig's layout. The usual path builds both hands, takes SkeletonTransforms of the target,
 * builds a retargeter on them and calls Update; for a pinch the transforms are then refreshed and
 * UpdateApproximations pulls the finger towards its end point. Hand tests cover the wrist's
 * placement and scale, finger tests the spreading of joints, the metacarpal, the stretch of bones
 * and the pull. Several tests compare two computations to the bit, so merely reordering float
 * operations can fail them.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/Fabrik.h"
#include "HubraLite/RetargetingSystem/FingerRetargeter.h"
#include "HubraLite/RetargetingSystem/HandRetargeter.h"
#include "HubraLite/RetargetingSystem/Retargeter.h"
#include "Math/Math.h"
#include "tests/HubraLite/RetargetingSystem/HandRig.h"

namespace ChainRetargeterTests
{
namespace
{
using namespace KalvoTest::Rig;
using HubraLite::Definitions::ApproximationData;
using HubraLite::Definitions::Chain;
using HubraLite::Definitions::ChainSettingsFinger;
using HubraLite::Definitions::SkeletonTransforms;
using HubraLite::Definitions::Transform;
using HubraLite::RetargetingSystem::FingerRetargeter;
using HubraLite::RetargetingSystem::HandRetargeter;

// Tolerances for results that go through a few float operations; tests that promise equal bits do
// not use them.
constexpr float s_PositionTolerance = 1e-5f;
constexpr float s_AngleToleranceDegrees = 0.01f;
// Position of the index finger in the rig's lists of fingers. The tests also use 0 for the thumb,
// 2 for the middle finger and 3 for the ring finger.
constexpr size_t s_Index = 1;

// The proxy hands here are built with this one fixed time, so no result hangs on the clock.
const TimePoint s_Time = TimePoint(std::chrono::seconds(100));

// Compares axis by axis, so the tolerance bounds each component and not the length of the
// difference.
void ExpectNear(glm::vec3 actual, glm::vec3 expected, float tolerance, const std::string& what = "")
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The hand's chain comes first, then the fingers in order. A retargeter is given the ids of the
// whole hand even when it poses a single finger.
std::vector<uint32_t> AllChainIDs()
{
    std::vector<uint32_t> ids{s_HandChainID};
    for (size_t finger = 0; finger < s_FingerCount; ++finger)
    {
        ids.push_back(FingerChainID(finger));
    }
    return ids;
}

// A target hand with its skeleton transforms, and a finger retargeter for
// one of its fingers.
struct FingerFixture
{
    // Members are destroyed in reverse order: the retargeter first, then the transforms, then the
    // target whose skeleton both were given as a raw pointer. Keep the declarations in this order.
    TargetHand target;
    std::unique_ptr<SkeletonTransforms> transforms;
    std::unique_ptr<FingerRetargeter> retargeter;

    // The same finger number picks the target's chain and the proxy's finger, so the two always
    // match. The proxy is not owned here; the tests pass it again to Update.
    FingerFixture(const TargetOptions& options, const ProxyHand& proxy, size_t finger) : target(MakeTargetHand(options))
    {
        transforms = std::make_unique<SkeletonTransforms>(target.skeleton.get());
        retargeter = std::make_unique<FingerRetargeter>(target.skeleton.get(), AllChainIDs(), transforms.get(),
                                                        target.skeleton->GetChain(FingerChainID(finger)),
                                                        proxy.fingers[finger]);
    }
};

// World transforms are read, so a bad value in a parent above the chain shows up as well as one in
// the chain's own nodes. A chain without nodes counts as finite.
bool AllFinite(const Chain& chain)
{
    for (size_t i = 0; i < chain.GetNodeSize(); ++i)
    {
        const Transform world = chain.GetNode(i)->GetWorldTransform();
        if (!IsFinite(world.GetPosition()) || !IsFinite(world.GetRotation()) || !IsFinite(world.GetScale()))
        {
            return false;
        }
    }
    return true;
}

// The motion setting decides what the wrist takes from the proxy. IMU turns it in place, Tracker
// moves and turns it, TrackerRotationOnly turns it without moving it, and Auto acts like Tracker
// when there is a tracker. None leaves it at its rest position without a rotation.
TEST(ChainRetargeterTests, HandMotionPlacesTheWrist)
{
    const glm::quat imu = RotX(25.0f);
    const glm::quat tracked = glm::angleAxis(glm::radians(60.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::vec3 trackerPosition(0.3f, 1.4f, -0.2f);
    struct Case
    {
        const char* name;
        HandMotion motion;
        bool hasTracker;
        glm::vec3 position;
        glm::quat rotation;
    };
    const Case cases[] = {
        {"none", HandMotion::None, true, s_WristPosition, glm::quat()},
        {"imu", HandMotion::IMU, true, s_WristPosition, imu},
        {"tracker", HandMotion::Tracker, true, trackerPosition, tracked},
        {"tracker rotation only", HandMotion::TrackerRotationOnly, true, s_WristPosition, tracked},
        {"auto with tracker", HandMotion::Auto, true, trackerPosition, tracked},
        {"tracker missing", HandMotion::Tracker, false, s_WristPosition, glm::quat()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TargetOptions options;
        options.motion = c.motion;
        TargetHand target = MakeTargetHand(options);
        ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time);
        proxy.hand->SetImuWristRotation(imu);
        // The IMU rotation is set in every case, the tracker only in some. So the case of the
        // missing tracker also shows that Tracker does not fall back on the IMU: the wrist has to
        // end up without a rotation.
        if (c.hasTracker)
        {
            proxy.hand->SetTrackedWristTransform(new Transform(trackerPosition, tracked, glm::vec3(1.0f)));
        }
        SkeletonTransforms transforms(target.skeleton.get());
        HandRetargeter retargeter(target.skeleton.get(), AllChainIDs(), &transforms,
                                  target.skeleton->GetChain(s_HandChainID), proxy.hand);
        // A pose left over from an earlier tick.
        target.wrist->SetLocalPosition(glm::vec3(5.0f));
        target.wrist->SetLocalRotation(RotX(90.0f));

        // The second tick has to give the same wrist as the first, which fails if Update builds on
        // the pose it finds instead of replacing it.
        for (int tick = 0; tick < 2; ++tick)
        {
            retargeter.Update(proxy.hand);
            ExpectNear(target.wrist->GetWorldPosition(), c.position, s_PositionTolerance);
            EXPECT_LT(AngleBetween(target.wrist->GetWorldRotation(), c.rotation), s_AngleToleranceDegrees);
        }
    }
}

// A null proxy and one marked invalid are both passed over. The wrist is turned by 90 degrees
// after the retargeter is built, so finding that turn afterwards means neither Update wrote to it.
TEST(ChainRetargeterTests, InvalidOrMissingProxyLeavesTheChainAlone)
{
    TargetHand target = MakeTargetHand();
    ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time);
    proxy.hand->SetImuWristRotation(RotX(25.0f));
    SkeletonTransforms transforms(target.skeleton.get());
    HandRetargeter retargeter(target.skeleton.get(), AllChainIDs(), &transforms,
                              target.skeleton->GetChain(s_HandChainID), proxy.hand);
    target.wrist->SetLocalRotation(RotX(90.0f));

    retargeter.Update(nullptr);
    proxy.hand->SetValid(false);
    retargeter.Update(proxy.hand);
    EXPECT_LT(AngleBetween(target.wrist->GetWorldRotation(), RotX(90.0f)), s_AngleToleranceDegrees);
}

// Node i of a chain of n nodes sits at i / (n - 1) of the way along the proxy's joints. For the
// middle one of three nodes that is 0.5 * 4 = joint 2 with five joints, and 0.5 * 6 = joint 3 with
// seven.
TEST(ChainRetargeterTests, ShortFingerTakesEvenlySpreadProxyJoints)
{
    struct Case
    {
        size_t proxyNodes;
        std::array<size_t, 3> proxyJoints;
    };
    // Three chain nodes: the first, middle and last proxy joint.
    const Case cases[] = {{5, {0, 2, 4}}, {7, {0, 3, 6}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.proxyNodes);
        TargetOptions options;
        options.layout.nodesPerFinger = 3;
        HandLayout gloveLayout;
        gloveLayout.nodesPerFinger = c.proxyNodes;
        ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time, gloveLayout);
        for (size_t i = 0; i < c.proxyNodes; ++i)
        {
            // The joints get different angles, 7 degrees for the first and 14 for the second, so a
            // node that takes the wrong joint is caught.
            proxy.nodes[s_Index][i]->SetLocalRotation(RotX(7.0f * static_cast<float>(i + 1)));
        }
        FingerFixture fixture(options, proxy, s_Index);
        const glm::quat hand = glm::angleAxis(glm::radians(50.0f), glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
        // The wrist is turned as well, about a slanted axis, since a finger node takes the hand's
        // rotation times the proxy joint's. With an unturned hand, a missing or swapped factor
        // would go unnoticed.
        fixture.target.wrist->SetWorldRotation(hand);

        fixture.retargeter->Update(proxy.fingers[s_Index]);
        for (size_t i = 0; i < 3; ++i)
        {
            const glm::quat expected = hand * proxy.nodes[s_Index][c.proxyJoints[i]]->GetWorldRotation();
            EXPECT_LT(AngleBetween(fixture.target.fingers[s_Index][i]->GetWorldRotation(), expected),
                      s_AngleToleranceDegrees)
                << "node " << i;
        }
    }
}

TEST(ChainRetargeterTests, FingerFollowsAProxyWhoseJointCountChanges)
{
    // One retargeter given proxies of 5, 7, 2 and 5 joints in turn poses
    // its chain each time as a new retargeter does with that proxy, to the
    // bit: where a node sits along the proxy's joints follows the count.
    const size_t counts[] = {5, 7, 2, 5};
    // The proxies are all in the vector before a fixture takes pointers from them, so growth of
    // the vector cannot move one that is in use.
    std::vector<ProxyHand> proxies;
    for (const size_t count : counts)
    {
        HandLayout gloveLayout;
        gloveLayout.nodesPerFinger = count;
        proxies.push_back(MakeProxyHand(50, Side::Right, s_Time, gloveLayout));
        for (size_t i = 0; i < count; ++i)
        {
            proxies.back().nodes[s_Index][i]->SetLocalRotation(RotX(6.0f + 5.0f * static_cast<float>(i)));
        }
    }
    TargetOptions options;
    // Built from the proxy with five joints only; the other counts reach this retargeter through
    // Update alone.
    FingerFixture reused(options, proxies[0], s_Index);
    // The last count equals the first, so anything kept from the proxies with seven and two joints
    // would show in the final round.
    for (size_t p = 0; p < proxies.size(); ++p)
    {
        SCOPED_TRACE(counts[p]);
        // Built from the very proxy it is updated with, so it can carry nothing over from another
        // joint count.
        FingerFixture fresh(options, proxies[p], s_Index);
        reused.retargeter->Update(proxies[p].fingers[s_Index]);
        fresh.retargeter->Update(proxies[p].fingers[s_Index]);
        const std::vector<Node*>& expected = fresh.target.fingers[s_Index];
        const std::vector<Node*>& actual = reused.target.fingers[s_Index];
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
        {
            const glm::quat a = actual[i]->GetLocalRotation();
            const glm::quat b = expected[i]->GetLocalRotation();
            // Comparing bytes is stricter than ==, which takes 0 and -0 as equal.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof(glm::quat)), 0) << "node " << i;
        }
    }
}

// Without a hand node there is no rotation to place the proxy's joints under. Update then only
// puts the first joint back to its rest rotation: its 90 degrees are gone, the second joint keeps
// its 10 degrees, and the proxy's curl of 30 degrees is not applied.
TEST(ChainRetargeterTests, FingerWithoutHandNodeOnlyReturnsToItsRestJoint)
{
    ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time);
    proxy.Curl(s_Index, 30.0f);
    TargetHand target = MakeTargetHand();
    Chain* chain = target.skeleton->GetChain(FingerChainID(s_Index));
    // The two -1 values stand where the metacarpal test below passes a node id and the hand
    // chain's id, so neither can be found. The settings are replaced before the retargeter is
    // built from the chain.
    chain->SetChainSettings(new ChainSettingsFinger(false, -1, -1, 0.01f));
    SkeletonTransforms transforms(target.skeleton.get());
    FingerRetargeter retargeter(target.skeleton.get(), AllChainIDs(), &transforms, chain, proxy.fingers[s_Index]);
    EXPECT_EQ(retargeter.GetHandNodePtr(), nullptr);
    target.fingers[s_Index][0]->SetLocalRotation(RotX(90.0f));
    target.fingers[s_Index][1]->SetLocalRotation(RotX(10.0f));

    retargeter.Update(proxy.fingers[s_Index]);
    EXPECT_LT(AngleBetween(target.fingers[s_Index][0]->GetLocalRotation(), glm::quat()), s_AngleToleranceDegrees);
    EXPECT_LT(AngleBetween(target.fingers[s_Index][1]->GetLocalRotation(), RotX(10.0f)), s_AngleToleranceDegrees);
}

// Only the bend about X is taken over, so a spread of 25 degrees about Y leaves the bone unturned.
// Turned by 90 degrees about Y, the proxy's bone points along X itself, where there is no bend
// about X to measure; the answer then has to be no rotation, not an undefined one.
TEST(ChainRetargeterTests, MetacarpalFollowsTheProxysBendAboutX)
{
    struct Case
    {
        const char* name;
        glm::quat proxyMetacarpal;
        glm::quat expectedLocal;
    };
    const Case cases[] = {
        {"bent down", RotX(15.0f), RotX(15.0f)},
        {"bent up", RotX(-20.0f), RotX(-20.0f)},
        {"spread sideways only", glm::angleAxis(glm::radians(25.0f), glm::vec3(0.0f, 1.0f, 0.0f)), glm::quat()},
        {"pointing along X", glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f)), glm::quat()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time);
        Node* proxyMetacarpal = proxy.nodes[s_Index][0];
        proxyMetacarpal->SetLocalRotation(c.proxyMetacarpal);
        proxy.fingers[s_Index]->SetMetacarpalNodePtr(proxyMetacarpal);

        // The index finger's first node becomes its metacarpal bone.
        TargetHand target = MakeTargetHand();
        Chain* old = target.skeleton->GetChain(FingerChainID(s_Index));
        // RemoveChain takes the chain out of the skeleton without freeing it, so it is deleted
        // here. Its id is then reused for a chain that starts one node later and names the first
        // node as its metacarpal through the settings.
        ASSERT_TRUE(target.skeleton->RemoveChain(old));
        delete old;
        const std::vector<Node*>& nodes = target.fingers[s_Index];
        Chain* chain = target.skeleton->AddChain(
            FingerChainID(s_Index), ChainType::FingerIndex, 0, Side::Right, {nodes[1], nodes[2], nodes[3]},
            new ChainSettingsFinger(false, static_cast<int32_t>(nodes[0]->GetID()), s_HandChainID, 0.01f));
        SkeletonTransforms transforms(target.skeleton.get());
        FingerRetargeter retargeter(target.skeleton.get(), AllChainIDs(), &transforms, chain,
                                    proxy.fingers[s_Index]);
        ASSERT_EQ(retargeter.GetMetacarpalNodePtr(), nodes[0]);
        // A turn left over from before: Update has to replace it, not add to it, also in the cases
        // that expect no rotation.
        nodes[0]->SetLocalRotation(RotX(70.0f));

        retargeter.Update(proxy.fingers[s_Index]);
        EXPECT_LT(AngleBetween(nodes[0]->GetLocalRotation(), c.expectedLocal), s_AngleToleranceDegrees);
    }
}

// The stretch is the proxy finger's length over the target's. At half the size that is 1 / 0.5 =
// 2.
TEST(ChainRetargeterTests, FingerScaleToTargetStretchesItsBones)
{
    struct Case
    {
        const char* name;
        float proxyLength;
        float stretch;
    };
    // The skeleton's index finger is half as long as the glove's.
    const HandLayout glove;
    const Case cases[] = {
        {"half as long", glove.FingerLength(s_Index), 2.0f},
        {"proxy without length", 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time, glove);
        if (c.proxyLength == 0.0f)
        {
            // A proxy finger of length 0 gives no usable ratio, and the bones then keep their own
            // lengths.
            ASSERT_TRUE(proxy.fingers[s_Index]->SetLength(0.0f));
        }
        TargetOptions options;
        options.scaleToTarget = true;
        options.layout.fingerScale = 0.5f;
        // Update is not called in this test: the scales and lengths have to be in place once the
        // retargeter is built.
        FingerFixture fixture(options, proxy, s_Index);

        const std::vector<Node*>& nodes = fixture.target.fingers[s_Index];
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            // A node's scale stretches the bone that leaves it, so the last node stays at 1, and
            // only Z, the direction of the bones, changes. These are world scales: a stretch of 2
            // has to read 2 on each node before the tip, not 2, 4 and 8 down the chain.
            const float expected = i + 1 < nodes.size() ? c.stretch : 1.0f;
            ExpectNear(nodes[i]->GetWorldScale(), glm::vec3(1.0f, 1.0f, expected), 1e-5f, "node " + std::to_string(i));
        }
        for (size_t i = 0; i + 1 < nodes.size(); ++i)
        {
            // The lengths kept by the retargeter are those after the stretch, which a solve needs
            // to match the bones as they now are.
            EXPECT_NEAR(fixture.retargeter->GetNodeLengths()[i],
                        options.layout.BoneLength(s_Index, i) * c.stretch, 1e-6f);
        }
        // The list has an entry for each node, and the last is 0 because no bone leaves the tip.
        EXPECT_EQ(fixture.retargeter->GetNodeLengths().back(), 0.0f);
    }
}

// The factor is the proxy's hand length over the target's own reach, here 0.2 over the reach of a
// hand built at half scale. When either of the two is missing there is no ratio, and the scale
// stays 1.
TEST(ChainRetargeterTests, HandScaleToTargetMatchesTheHandLength)
{
    HandLayout small;
    small.scale = 0.5f;
    struct Case
    {
        const char* name;
        float handLength;
        bool collapseMiddleFinger;
        float factor;
    };
    const Case cases[] = {
        {"measured hand", 0.2f, false, 0.2f / small.Reach()},
        {"no hand length", 0.0f, false, 1.0f},
        {"middle finger without length", 0.2f, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TargetOptions options;
        options.layout = small;
        options.scaleToTarget = true;
        TargetHand target = MakeTargetHand(options);
        if (c.collapseMiddleFinger)
        {
            for (Node* node : target.fingers[2])
            {
                // With all its nodes on the wrist the middle finger has no length left to measure
                // the hand by.
                node->SetWorldPosition(s_WristPosition);
            }
        }
        ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time);
        ASSERT_TRUE(proxy.hand->SetHandLength(c.handLength));
        SkeletonTransforms transforms(target.skeleton.get());
        HandRetargeter retargeter(target.skeleton.get(), AllChainIDs(), &transforms,
                                  target.skeleton->GetChain(s_HandChainID), proxy.hand);

        // As with the finger's stretch, building the retargeter is enough: no Update comes before
        // these checks.
        ExpectNear(target.wrist->GetWorldScale(), glm::vec3(c.factor), 1e-5f);
        // The base of the ring finger shows that the wrist's scale reaches its children: its
        // distance from the wrist has to grow by the same factor.
        const glm::vec3 ring = target.fingers[3][0]->GetWorldPosition() - target.wrist->GetWorldPosition();
        EXPECT_NEAR(glm::length(ring), glm::length(small.FingerBase(3, Side::Right)) * c.factor, 1e-5f);
    }
}

// A finger retargeter on the index finger whose proxy pulls the tip onto the
// thumb tip plus an offset, after the chain was posed for the proxy.
struct PinchFixture
{
    // Declared before the fixture, which is built from it, so the proxy is constructed first and
    // destroyed last.
    ProxyHand proxy;
    std::unique_ptr<FingerFixture> fixture;

    PinchFixture(const TargetOptions& options, glm::vec3 approximationOffset, float influence = 1.0f)
        : proxy(MakeProxyHand(50, Side::Right, s_Time, options.layout))
    {
        // The approximation offset is applied at a tenth.
        proxy.fingers[s_Index]->AddApproximationData(
            new ApproximationData(ChainType::FingerThumb, Side::Right, 1.0f, influence,
                                  Transform(approximationOffset * 10.0f, glm::quat(), glm::vec3(1.0f))));
        fixture = std::make_unique<FingerFixture>(options, proxy, s_Index);
    }

    Chain& Index() const { return *fixture->target.skeleton->GetChain(FingerChainID(s_Index)); }
    // Only the index finger is retargeted in this fixture, so the thumb's tip stays where the rig
    // put it and can be read before or after Pose.
    glm::vec3 ThumbTip() const { return fixture->target.fingers[0].back()->GetWorldPosition(); }

    // The order is fixed. Update poses the finger from the proxy, UpdateTransforms brings the
    // shared transforms in line with the moved nodes, and only then is the pull solved; without
    // the middle step the solve would work from transforms older than the pose.
    void Pose(float weight)
    {
        fixture->retargeter->Update(proxy.fingers[s_Index]);
        fixture->transforms->UpdateTransforms();
        fixture->retargeter->UpdateApproximations(proxy.fingers[s_Index], weight);
    }
};

TEST(ChainRetargeterTests, ApproximationReachesAReachableEndPoint)
{
    PinchFixture pinch(TargetOptions{}, glm::vec3(0.0f, -0.01f, 0.0f));
    // The fixture stores this offset times ten, as -0.1, and a tenth of it is applied, which gives
    // the -0.01 used here.
    const glm::vec3 target = pinch.ThumbTip() + glm::vec3(0.0f, -0.01f, 0.0f);
    pinch.Pose(1.0f);

    const std::vector<Node*>& nodes = pinch.fixture->target.fingers[s_Index];
    ASSERT_TRUE(AllFinite(pinch.Index()));
    // The tip may miss by 5e-4, fifty times the slack of the base, which has to stay where it was.
    ExpectNear(nodes.back()->GetWorldPosition(), target, 5e-4f, "tip");
    // The base stays and the bones keep their lengths.
    ExpectNear(nodes.front()->GetWorldPosition(), s_WristPosition + HandLayout().FingerBase(s_Index, Side::Right),
               s_PositionTolerance, "base");
    for (size_t i = 0; i + 1 < nodes.size(); ++i)
    {
        EXPECT_NEAR(glm::length(nodes[i + 1]->GetWorldPosition() - nodes[i]->GetWorldPosition()),
                    HandLayout().BoneLength(s_Index, i), 1e-5f);
    }
}

TEST(ChainRetargeterTests, ApproximationStopsShortOfAnUnreachableEndPoint)
{
    // An offset of a whole unit along Z puts the end point far beyond the finger's length.
    PinchFixture pinch(TargetOptions{}, glm::vec3(0.0f, 0.3f, 1.0f));
    const glm::vec3 target = pinch.ThumbTip() + glm::vec3(0.0f, 0.3f, 1.0f);
    pinch.Pose(1.0f);

    const std::vector<Node*>& nodes = pinch.fixture->target.fingers[s_Index];
    ASSERT_TRUE(AllFinite(pinch.Index()));
    const glm::vec3 base = nodes.front()->GetWorldPosition();
    // The direction is taken from the finger's base, because a chain stretched to its limit lies
    // on the line from there to the target.
    const glm::vec3 towards = glm::normalize(target - base);
    // Stretched straight towards the target, bones at their lengths.
    for (size_t i = 0; i + 1 < nodes.size(); ++i)
    {
        const glm::vec3 bone = nodes[i + 1]->GetWorldPosition() - nodes[i]->GetWorldPosition();
        EXPECT_NEAR(glm::length(bone), HandLayout().BoneLength(s_Index, i), 1e-5f) << "bone " << i;
        // The cosine of 1 degree is about 0.99985, so a bone passes when it points within 1 degree
        // of the target.
        EXPECT_GT(glm::dot(glm::normalize(bone), towards), std::cos(glm::radians(1.0f))) << "bone " << i;
    }
}

// A missing record, an influence of 0 and a weight of 0 each take the pull away. The solve must
// then leave the finger as Update posed it, rather than write back nearly the same rotations.
TEST(ChainRetargeterTests, ApproximationWithoutPullKeepsThePose)
{
    struct Case
    {
        const char* name;
        bool withData;
        float influence;
        float weight;
    };
    const Case cases[] = {
        {"no approximation data", false, 1.0f, 1.0f},
        {"influence 0", true, 0.0f, 1.0f},
        {"weight 0", true, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time);
        proxy.Curl(s_Index, 25.0f);
        if (c.withData)
        {
            proxy.fingers[s_Index]->AddApproximationData(
                new ApproximationData(ChainType::FingerThumb, Side::Right, 1.0f, c.influence, Transform::Default()));
        }
        FingerFixture fixture(TargetOptions{}, proxy, s_Index);
        fixture.retargeter->Update(proxy.fingers[s_Index]);
        std::vector<glm::quat> posed;
        for (const Node* node : fixture.target.fingers[s_Index])
        {
            posed.push_back(node->GetWorldRotation());
        }
        // Ten passes let a small drift add up, and the exact comparison below would show even a
        // single rounding.
        for (int pass = 0; pass < 10; ++pass)
        {
            fixture.transforms->UpdateTransforms();
            fixture.retargeter->UpdateApproximations(proxy.fingers[s_Index], c.weight);
        }
        for (size_t i = 0; i < posed.size(); ++i)
        {
            EXPECT_TRUE(fixture.target.fingers[s_Index][i]->GetWorldRotation() == posed[i]) << "node " << i;
        }
    }
}

// The bad inputs are chains too short to bend, joints that all coincide, an end point on the
// finger's base and a proxy without nodes. Transforms have to stay finite in all of them, and
// where pullSkipped is set the pull must not change the pose at all.
TEST(ChainRetargeterTests, DegenerateGeometryKeepsThePoseFinite)
{
    struct Case
    {
        const char* name;
        size_t nodesPerFinger;
        bool coincidentJoints;
        bool endOnRoot;
        bool proxyWithoutNodes;
        bool pullSkipped;
    };
    const Case cases[] = {
        {"one node", 1, false, false, false, true},
        {"two nodes", 2, false, false, false, true},
        {"coincident joints", 4, true, false, false, true},
        {"end point on the root", 4, false, true, false, true},
        // The proxy's start and end still describe the finger.
        {"proxy without nodes", 4, false, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TargetOptions options;
        options.layout.nodesPerFinger = c.nodesPerFinger;
        // Scaling is on too, so a target finger of length 0 must not lead to an infinite stretch;
        // AllFinite looks at the scales as well.
        options.scaleToTarget = true;
        ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time, options.layout);
        proxy.Curl(s_Index, 20.0f);
        if (c.proxyWithoutNodes)
        {
            proxy.fingers[s_Index]->ClearNodePtrs();
        }
        proxy.fingers[s_Index]->AddApproximationData(
            new ApproximationData(ChainType::FingerThumb, Side::Right, 1.0f, 1.0f, Transform::Default()));

        TargetHand target = MakeTargetHand(options);
        const std::vector<Node*>& index = target.fingers[s_Index];
        if (c.coincidentJoints)
        {
            // The loop runs from base to tip, so a parent has moved before its child is placed.
            // The first node is set onto its own position, which keeps the common point the same
            // throughout.
            for (Node* node : index)
            {
                node->SetWorldPosition(index.front()->GetWorldPosition());
            }
        }
        if (c.endOnRoot)
        {
            // The thumb's tip, the pull's end point, lies on the index base.
            target.fingers[0].back()->SetWorldPosition(index.front()->GetWorldPosition());
        }
        // Built only after the geometry was changed, so the transforms and the retargeter start
        // from the degenerate positions.
        SkeletonTransforms transforms(target.skeleton.get());
        FingerRetargeter retargeter(target.skeleton.get(), AllChainIDs(), &transforms,
                                    target.skeleton->GetChain(FingerChainID(s_Index)), proxy.fingers[s_Index]);
        retargeter.Update(proxy.fingers[s_Index]);
        std::vector<glm::quat> posed;
        for (const Node* node : index)
        {
            posed.push_back(node->GetWorldRotation());
        }
        for (int pass = 0; pass < 10; ++pass)
        {
            transforms.UpdateTransforms();
            retargeter.UpdateApproximations(proxy.fingers[s_Index], 1.0f);
        }

        const Chain& chain = *target.skeleton->GetChain(FingerChainID(s_Index));
        EXPECT_TRUE(AllFinite(chain));
        // Too short, or without a direction to solve for: the pull is skipped.
        for (size_t i = 0; i < index.size() && c.pullSkipped; ++i)
        {
            // The comparison is exact, and pullSkipped is part of the loop's condition: the proxy
            // without nodes is checked for finite transforms only, since its pull does act.
            EXPECT_TRUE(index[i]->GetWorldRotation() == posed[i]) << "node " << i;
        }
    }
}
} // namespace

namespace
{
// Turns on local copies give the nodes the bits that turns on the nodes
// give, whichever of the chain's nodes have no rotation to take (a copy
// below a turned one must follow its parent even when it is not turned).
TEST(ChainRetargeterTests, LocalTurnsGiveTheBitsOfTurnsOnTheNodes)
{
    using HubraLite::RetargetingSystem::AxisRotation;
    const ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time);
    // In the first pattern node 1 is not turned while the nodes around it are, so its copy has to
    // follow node 0 before nodes 2 and 3 are turned below it. The last pattern turns nothing, and
    // the local steps must then leave the nodes unchanged.
    const std::array<std::array<bool, 4>, 5> patterns{{{true, false, true, true},
                                                       {false, true, false, true},
                                                       {true, true, false, false},
                                                       {true, true, true, true},
                                                       {false, false, false, false}}};
    for (const std::array<bool, 4>& usable : patterns)
    {
        SCOPED_TRACE(testing::Message() << usable[0] << usable[1] << usable[2] << usable[3]);
        // Two equal fixtures from one proxy: this one turns its nodes directly, the other works on
        // local copies between BeginLocalSteps and EndLocalSteps.
        FingerFixture onNodes(TargetOptions{}, proxy, s_Index);
        FingerFixture local(TargetOptions{}, proxy, s_Index);
        const size_t count = onNodes.target.fingers[s_Index].size();
        ASSERT_GE(count, 3u);
        std::vector<AxisRotation> axes(count);
        for (size_t i = 0; i < count; ++i)
        {
            const float angle = glm::radians(20.0f + 15.0f * static_cast<float>(i));
            // Forward and up are unit vectors at right angles, both turned about X. For node 0 at
            // 20 degrees they are about (0, -0.342, 0.940) and (0, 0.940, 0.342); node 1 is at 35
            // degrees.
            axes[i].forward = glm::vec3(0.0f, -std::sin(angle), std::cos(angle));
            axes[i].up = glm::vec3(0.0f, std::cos(angle), std::sin(angle));
            axes[i].usable = usable[i % usable.size()];
        }
        local.retargeter->BeginLocalSteps();
        for (int pass = 0; pass < 3; ++pass)
        {
            onNodes.retargeter->ApplyAxesToNodes(axes, 0.4f);
            local.retargeter->ApplyAxesToNodes(axes, 0.4f);
            // Between passes the local side brings its own snapshot up to date, so the next pass
            // starts from the turned copies. A difference made in one pass would carry into the
            // next.
            local.retargeter->RefreshOwnSnapshot();
        }
        // The local steps have to be ended before the nodes are read, as the turns are made on
        // copies until then.
        local.retargeter->EndLocalSteps();
        for (size_t i = 0; i < count; ++i)
        {
            const glm::quat expected = onNodes.target.fingers[s_Index][i]->GetLocalRotation();
            const glm::quat actual = local.target.fingers[s_Index][i]->GetLocalRotation();
            EXPECT_EQ(std::memcmp(&expected, &actual, sizeof(glm::quat)), 0) << "node " << i;
        }
    }
}
} // namespace

namespace
{
// Each finger node takes the local rotation that setting its world rotation
// (the hand's rotation times the proxy's joints, spread over the chain)
// stores below its parent's world rotation, to the bit, on chains shorter
// and longer than the proxy's.
TEST(ChainRetargeterTests, FingerJointsStoreTheLocalRotationsOfTheirWorldRotations)
{
    // The pairs cover a chain shorter than the proxy's, one of equal length and one longer; with
    // equal counts every node falls on, or within rounding of, a joint of its own.
    const std::array<std::array<size_t, 2>, 4> layouts{{{3, 5}, {4, 4}, {4, 7}, {5, 4}}};
    for (const std::array<size_t, 2>& layout : layouts)
    {
        SCOPED_TRACE(testing::Message() << layout[0] << " chain nodes, " << layout[1] << " proxy nodes");
        TargetOptions options;
        options.layout.nodesPerFinger = layout[0];
        HandLayout gloveLayout;
        gloveLayout.nodesPerFinger = layout[1];
        ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time, gloveLayout);
        proxy.Curl(s_Index, 17.0f);
        FingerFixture fixture(options, proxy, s_Index);
        Node* hand = fixture.target.skeleton->GetChain(s_HandChainID)->GetNode(0);
        // The hand is turned after the fixture was built, so the finger has to use the hand's
        // rotation at the time of the call, not one kept from construction.
        hand->SetLocalRotation(RotX(23.0f) * glm::angleAxis(glm::radians(31.0f), glm::vec3(0.0f, 0.6f, 0.8f)));

        fixture.retargeter->RetargetChain(proxy.fingers[s_Index]);

        const glm::quat handRotation = hand->GetWorldRotation();
        const std::vector<Node*>& nodes = fixture.target.fingers[s_Index];
        const uint32_t lastProxy = proxy.fingers[s_Index]->GetNodeCount() - 1;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            // With five chain nodes and four proxy joints, node 1 lies at 0.25 * 3 = 0.75, between
            // joints 0 and 1, and node 2 at 1.5, halfway between joints 1 and 2. The division
            // comes before the multiplication; the other order can round differently, and the
            // comparison is to the bit.
            const float along =
                static_cast<float>(i) / static_cast<float>(nodes.size() - 1) * static_cast<float>(lastProxy);
            const uint32_t j = std::min(static_cast<uint32_t>(std::floor(along)), lastProxy);
            // The last node lands on the last joint, where there is no next one: k is held at that
            // joint and the fraction is 0.
            const uint32_t k = std::min(j + 1, lastProxy);
            const float fraction = std::clamp(along - static_cast<float>(j), 0.0f, 1.0f);
            const glm::quat joint = proxy.fingers[s_Index]->GetNodePtrAt(j)->GetWorldRotation();
            // With a fraction of 0 the joint's rotation is taken as it is, so no rounding of a
            // blend gets into its bits.
            const glm::quat blended =
                fraction > 0.0f
                    ? glm::Blend(joint, proxy.fingers[s_Index]->GetNodePtrAt(k)->GetWorldRotation(), fraction)
                    : joint;
            // The parent's world rotation is read after the whole chain was posed, which is the
            // rotation the node's local one has to be relative to.
            const glm::quat expected = Node::LocalRotationBelow(
                Math::Lanes::FromQuat(nodes[i]->GetParent()->GetWorldRotation()), handRotation * blended);
            const glm::quat actual = nodes[i]->GetLocalRotation();
            EXPECT_EQ(std::memcmp(&expected, &actual, sizeof(glm::quat)), 0) << "node " << i;
        }
    }
}
} // namespace

namespace
{
// The finger's solve on fixed-size lanes gives the axes of the solve through
// the joint and position lists to the bit, for chains of every length (those
// of 3 to 6 nodes take the lanes), ends near and far, offsets of every size
// and the degenerate inputs: end on the start, no plane, non-finite ends.
TEST(ChainRetargeterTests, FingerSolveOnLanesGivesTheAxesOfThePlainSolve)
{
    using HubraLite::RetargetingSystem::AxisRotation;
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    for (size_t nodes = 2; nodes <= 7; ++nodes)
    {
        SCOPED_TRACE(testing::Message() << nodes << " chain nodes");
        TargetOptions options;
        options.layout.nodesPerFinger = nodes;
        const ProxyHand proxy = MakeProxyHand(50, Side::Right, s_Time, options.layout);
        FingerFixture fixture(options, proxy, s_Index);
        FingerRetargeter& retargeter = *fixture.retargeter;
        const glm::vec3 base = fixture.target.fingers[s_Index].front()->GetWorldPosition();
        // A rough measure, the first bone times the number of nodes, used only to place end points
        // near or far; a chain of n nodes has n - 1 bones.
        const float length = HandLayout().BoneLength(s_Index, 0) * static_cast<float>(nodes);

        struct Case
        {
            glm::vec3 end;
            glm::vec3 offset;
            glm::vec3 back;
        };
        // In order: the end on the base, no offset, an offset along the line to the end, which
        // spans no plane with it, an end out of reach, an end with a NaN, one with an infinity,
        // and a back direction of NaN.
        std::vector<Case> cases{
            {base, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f)},
            {base + glm::vec3(0.0f, 0.0f, 0.5f * length), glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f)},
            {base + glm::vec3(0.0f, 0.0f, 0.5f * length), glm::vec3(0.0f, 0.0f, 0.2f), glm::vec3(0.0f, 0.0f, -1.0f)},
            {base + glm::vec3(0.0f, 0.0f, 3.0f * length), glm::vec3(0.0f, 0.1f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f)},
            {glm::vec3(nan, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f)},
            {glm::vec3(0.0f, inf, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f)},
            {base + glm::vec3(0.0f, 0.0f, 0.5f * length), glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(nan)},
        };
        // Seeded with the node count, so a failing case comes back under the same number on the
        // next run.
        std::mt19937 random(static_cast<unsigned>(nodes));
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        const auto randomVector = [&](float scale) {
            return glm::vec3(unit(random), unit(random), unit(random)) * scale;
        };
        for (int i = 0; i < 200; ++i)
        {
            // Ends lie up to 1.2 lengths away on each axis, which mixes points within reach and
            // beyond it.
            cases.push_back(
                {base + randomVector(1.2f * length), randomVector(0.05f), glm::normalize(randomVector(1.0f))});
        }

        size_t solved = 0;
        for (size_t c = 0; c < cases.size(); ++c)
        {
            SCOPED_TRACE(testing::Message() << "case " << c);
            std::vector<AxisRotation> fast;
            std::vector<AxisRotation> plain;
            const bool fastSolved = retargeter.SolveAxes(base, cases[c].end, cases[c].offset, cases[c].back, fast);
            const bool plainSolved =
                retargeter.SolveAxesPlainly(base, cases[c].end, cases[c].offset, cases[c].back, plain);
            // Both solves have to agree on whether there is a solution at all. Where there is
            // none, the axes are not compared.
            ASSERT_EQ(fastSolved, plainSolved);
            if (!plainSolved)
            {
                continue;
            }
            ++solved;
            ASSERT_EQ(fast.size(), plain.size());
            for (size_t i = 0; i < plain.size(); ++i)
            {
                // The fields are compared one by one, because the bytes of the whole struct may
                // include padding. For the vectors a byte comparison also accepts a NaN that both
                // solves produced alike, which == would refuse.
                EXPECT_EQ(fast[i].usable, plain[i].usable) << "node " << i;
                EXPECT_EQ(std::memcmp(&fast[i].forward, &plain[i].forward, sizeof(glm::vec3)), 0) << "node " << i;
                EXPECT_EQ(std::memcmp(&fast[i].up, &plain[i].up, sizeof(glm::vec3)), 0) << "node " << i;
            }
        }
        // Chains of two nodes have no inner joint to solve for.
        if (nodes > 2)
        {
            // Keeps the test from passing without comparing anything: of the 7 fixed and 200
            // random cases, at least 104 have to be solved.
            EXPECT_GT(solved, cases.size() / 2);
        }
    }
}
} // namespace

namespace
{
using HubraLite::RetargetingSystem::ChainRetargeter;
using HubraLite::RetargetingSystem::Retargeter;

// The chain retargeters that a hand retargeter's BeginApproximations reports
// as pulled, by chain id.
std::vector<uint32_t> PulledChainIDs(const std::vector<ChainRetargeter*>& pulled)
{
    std::vector<uint32_t> ids;
    for (const ChainRetargeter* chain : pulled)
    {
        // The ids keep the order of the report, so comparing the lists below also checks the order
        // and any duplicate.
        ids.push_back(chain->GetChainPtr()->GetID());
    }
    return ids;
}
} // namespace

TEST(ChainRetargeterTests, ApproximationsTakeTheProxyDataOfTheirOwnProxy)
{
    // After Update the approximation steps take the chains' proxy data that
    // Update found, but only for the proxy and frame Update posed from:
    // another proxy given afterwards is looked up afresh. The pulls tell
    // which data was used: only the pinching proxy's index finger has
    // approximation records.
    TargetOptions options;
    options.approximations = true;
    TargetHand target = MakeTargetHand(options);
    SkeletonTransforms transforms(target.skeleton.get());
    ProxyHand still = MakeProxyHand(50, Side::Right, s_Time);
    ProxyHand pinching = MakeProxyHand(50, Side::Right, s_Time);
    pinching.fingers[s_Index]->AddApproximationData(
        new ApproximationData(ChainType::FingerThumb, Side::Right, 1.0f, 0.8f, Transform::Default()));
    // Both proxies carry the same frame time, so the time alone cannot tell them apart: the check
    // on the data kept from Update has to look at the proxy too.
    still.SetFrame(s_Time);
    pinching.SetFrame(s_Time);
    const std::vector<uint32_t> pinched{FingerChainID(s_Index)};

    struct Case
    {
        const char* name;
        HubraLite::Definitions::SkeletonProxyData* posedFrom;
        HubraLite::Definitions::SkeletonProxyData* pulledBy;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"the posed proxy", pinching.data.get(), pinching.data.get(), pinched},
        {"another proxy after a still one", still.data.get(), pinching.data.get(), pinched},
        {"a still proxy after a pinching one", pinching.data.get(), still.data.get(), {}},
    };
    // Data kept wrongly would show in both mixed cases: the pinching proxy would pull nothing
    // after the still one, and the still one would pull the index finger after the pinching one.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new retargeter for each case, so data found in one case cannot reach the next. The
        // skeleton and its transforms are shared by all three.
        Retargeter retargeter(AllChainIDs(), HubraLite::Definitions::SkeletonType::Hand, Side::Right);
        retargeter.Setup(target.skeleton.get(), &transforms, c.posedFrom);
        ASSERT_TRUE(retargeter.Update(s_Time, c.posedFrom));
        std::vector<ChainRetargeter*> pulled;
        // The reported pointers are to this retargeter's own chains, so their ids are read while
        // it is still alive.
        retargeter.BeginApproximations(c.pulledBy, pulled);
        EXPECT_EQ(PulledChainIDs(pulled), c.expected);
    }
}
} // namespace ChainRetargeterTests
