/*
 * Checks how hand and finger proxies turn wrist sources into a wrist transform, how a skeleton
 * proxy files such proxies under running ids, and how it describes its node tree as a flat raw
 * skeleton. Many tests run a table of cases through one call and compare the results exactly, with
 * outputs that start at values a skipped write would leave visible. Small helpers build the hands,
 * nodes and skeletons. Objects made with new pass to the proxy or skeleton that receives them, so
 * the tests don't delete them afterwards.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "tests/HubraLite/Definitions/FakeSkeleton.h"
#include "tests/support/LogCapture.h"

namespace SkeletonProxyDataTests
{
namespace
{
using HubraLite::Definitions::ApproximationData;
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::FingerJointType;
using HubraLite::Definitions::FingerProxyData;
using HubraLite::Definitions::HandMotion;
using HubraLite::Definitions::HandProxyData;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::NodeInfo;
using HubraLite::Definitions::NodeType;
using HubraLite::Definitions::ProxyDataBase;
using HubraLite::Definitions::ProxyDataChain;
using HubraLite::Definitions::RawSkeletonInfo;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::SkeletonProxyData;
using HubraLite::Definitions::Transform;
using KalvoTest::FakeSkeleton;
using KalvoTest::LogCapture;

// Levels passed to LogCapture::Count together with a piece of the message. Refusals are expected
// at s_Error, while dropping node references during a skeleton swap is expected at s_Warn.
constexpr int s_Warn = 2;
constexpr int s_Error = 3;
constexpr float s_NaN = std::numeric_limits<float>::quiet_NaN();

// The glm constructor takes w first, so this is w = 1 with a zero vector part, which rotates
// nothing.
const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);
// The three source rotations differ from each other and from the identity, so a calculation that
// reads the wrong source fails the comparison. The tests compare with ==, so a result must carry
// the source's values through unchanged.
const glm::quat s_ImuRotation = glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, 0.2f));
const glm::quat s_TrackedRotation = glm::normalize(glm::quat(0.5f, -0.5f, 0.5f, 0.1f));
const glm::quat s_LocalRotation = glm::normalize(glm::quat(0.2f, 0.7f, -0.1f, 0.4f));
const glm::vec3 s_TrackedPosition(1.0f, 2.0f, 3.0f);
const glm::vec3 s_LocalPosition(-4.0f, 5.0f, 0.5f);
// What an untouched output transform holds before a failed calculation.
const glm::vec3 s_StalePosition(7.0f, 8.0f, 9.0f);
// Differs from the identity and from the source rotations, so a test can tell an output that was
// left alone from one that was reset or filled.
const glm::quat s_StaleRotation = glm::normalize(glm::quat(0.3f, 0.3f, 0.3f, 0.8f));

// Builds a time point from a fixed offset to the clock's epoch instead of reading the clock, so
// frame times can be compared exactly.
SkeletonProxyData::TimePoint At(int64_t milliseconds)
{
    return SkeletonProxyData::TimePoint(std::chrono::milliseconds(milliseconds));
}

// Gives each source a scale of 2. The wrist calculations are expected to report a scale of 1, so a
// source transform copied whole into the output would be caught.
Transform Pose(glm::vec3 position, glm::quat rotation)
{
    return Transform(position, rotation, glm::vec3(2.0f, 2.0f, 2.0f));
}

// Needed because a comparison with NaN is false whatever the other side holds; this names the
// broken output directly. It looks at position and rotation and leaves the scale out.
bool IsFinite(const Transform& transform)
{
    const glm::vec3 p = transform.GetPosition();
    const glm::quat r = transform.GetRotation();
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(r.w) &&
           std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z);
}

// ---------------------------------------------------------------------------
// Wrist placement

struct WristSources
{
    // The IMU rotation has no flag here because MakeHand sets it on each hand it builds.
    bool tracked;
    bool local;
};

struct TryWristCase
{
    const char* name;
    HandMotion motion;
    WristSources sources;
    // Where this is false, the expected position and rotation are the stale ones, since
    // TryCalculateWristTransform must leave both as it found them.
    bool expectedResult;
    glm::vec3 expectedPosition;
    glm::quat expectedRotation;
};

// Builds a left hand with the IMU rotation set and just the requested transforms. A source that
// isn't requested stays null, which is how the hand sees it as missing.
std::unique_ptr<HandProxyData> MakeHand(WristSources sources)
{
    auto hand = std::make_unique<HandProxyData>(Side::Left);
    hand->SetImuWristRotation(s_ImuRotation);
    if (sources.tracked)
    {
        // The setter takes ownership of the pointer, so each hand needs its own heap copy; the
        // address of a shared constant would not do.
        hand->SetTrackedWristTransform(new Transform(Pose(s_TrackedPosition, s_TrackedRotation)));
    }
    if (sources.local)
    {
        hand->SetLocalWristTransform(new Transform(Pose(s_LocalPosition, s_LocalRotation)));
    }
    return hand;
}

TEST(HandProxyDataTests, TryCalculateWristTransformPlacesTheWristPerMotion)
{
    const glm::vec3 origin(0.0f);
    // The rows for a missing source supply the other transform, which proves that a named motion
    // does not fall back: "tracker missing" has a local transform and an IMU rotation and still
    // fails. Auto fails here even with all sources present, because choosing a source is left to
    // CalculateWristTransform.
    const TryWristCase cases[] = {
        {"none", HandMotion::None, {true, true}, true, origin, s_Identity},
        {"imu", HandMotion::IMU, {true, true}, true, origin, s_ImuRotation},
        {"tracker", HandMotion::Tracker, {true, false}, true, s_TrackedPosition, s_TrackedRotation},
        {"tracker missing", HandMotion::Tracker, {false, true}, false, s_StalePosition, s_StaleRotation},
        {"tracker rotation", HandMotion::TrackerRotationOnly, {true, false}, true, origin, s_TrackedRotation},
        {"tracker rotation missing", HandMotion::TrackerRotationOnly, {false, true}, false, s_StalePosition,
         s_StaleRotation},
        {"local", HandMotion::LocalWristTransform, {false, true}, true, s_LocalPosition, s_LocalRotation},
        {"local missing", HandMotion::LocalWristTransform, {true, false}, false, s_StalePosition, s_StaleRotation},
        {"auto", HandMotion::Auto, {true, true}, false, s_StalePosition, s_StaleRotation},
        {"unknown", static_cast<HandMotion>(9), {true, true}, false, s_StalePosition, s_StaleRotation},
    };
    for (const TryWristCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto hand = MakeHand(c.sources);
        // The scale starts at three different values, none of them 1, so the scale check below can
        // pass only if the call wrote all three components.
        Transform out(s_StalePosition, s_StaleRotation, glm::vec3(3.0f, 4.0f, 5.0f));

        EXPECT_EQ(hand->TryCalculateWristTransform(c.motion, out), c.expectedResult);
        EXPECT_EQ(out.GetPosition(), c.expectedPosition);
        EXPECT_EQ(out.GetRotation(), c.expectedRotation);
        // Holds for the failing rows too: a failed call keeps position and rotation but still sets
        // the scale to 1, so the output is not wholly untouched.
        EXPECT_EQ(out.GetScale(), glm::vec3(1.0f, 1.0f, 1.0f));
    }
}

TEST(HandProxyDataTests, CalculateWristTransformAutoPrefersTheTrackerOverTheImu)
{
    Transform out(s_StalePosition, s_StaleRotation, glm::vec3(3.0f));

    // This hand does have a local transform, yet Auto must use the IMU rotation at the origin. The
    // local transform is not among the sources Auto falls back to.
    const auto untracked = MakeHand({false, true});
    EXPECT_TRUE(untracked->CalculateWristTransform(HandMotion::Auto, out));
    EXPECT_EQ(out.GetPosition(), glm::vec3(0.0f));
    EXPECT_EQ(out.GetRotation(), s_ImuRotation);
    EXPECT_EQ(out.GetScale(), glm::vec3(1.0f));

    // The output still holds the IMU result of the first call, so the tracker's position and
    // rotation must both overwrite it. The IMU rotation is set on this hand as well, which makes
    // this a real choice between two sources.
    const auto tracked = MakeHand({true, false});
    EXPECT_TRUE(tracked->CalculateWristTransform(HandMotion::Auto, out));
    EXPECT_EQ(out.GetPosition(), s_TrackedPosition);
    EXPECT_EQ(out.GetRotation(), s_TrackedRotation);
}

// Shows the difference from TryCalculateWristTransform: the same missing tracker leaves the stale
// pose there, while here the caller gets the identity at the origin. Code that ignores the return
// value therefore still reads a defined pose.
TEST(HandProxyDataTests, CalculateWristTransformResetsTheOutputBeforeOtherMotions)
{
    const auto hand = MakeHand({false, false});
    Transform out(s_StalePosition, s_StaleRotation, glm::vec3(3.0f));

    EXPECT_FALSE(hand->CalculateWristTransform(HandMotion::Tracker, out));

    EXPECT_EQ(out.GetPosition(), glm::vec3(0.0f));
    EXPECT_EQ(out.GetRotation(), s_Identity);
    EXPECT_EQ(out.GetScale(), glm::vec3(1.0f));
}

TEST(HandProxyDataTests, UnusableWristSourcesCountAsMissing)
{
    struct Case
    {
        const char* name;
        HandMotion motion;
        glm::quat imuRotation;
        Transform* tracked;
        Transform* local;
        bool expectedResult;
        glm::quat expectedRotation;
    };
    // A quaternion of length zero describes no rotation and can't be normalized, so it has to
    // count as a missing source just as a NaN does.
    const glm::quat zero(0.0f, 0.0f, 0.0f, 0.0f);
    const glm::quat nanRotation(s_NaN, 0.0f, 0.0f, 0.0f);
    // Each row's transforms pass to the hand of its own loop pass and are gone when that hand is,
    // so a row can be run once only. In the two Auto rows the result depends on the IMU: a tracker
    // with a NaN in y gives way to a good IMU rotation, but a zero IMU rotation leaves nothing to
    // use.
    const Case cases[] = {
        {"zero imu rotation", HandMotion::IMU, zero, nullptr, nullptr, false, s_Identity},
        {"nan imu rotation", HandMotion::IMU, nanRotation, nullptr, nullptr, false, s_Identity},
        {"nan tracked position", HandMotion::Tracker, s_ImuRotation,
         new Transform(Pose(glm::vec3(s_NaN, 0.0f, 0.0f), s_TrackedRotation)), nullptr, false, s_Identity},
        {"zero tracked rotation", HandMotion::TrackerRotationOnly, s_ImuRotation,
         new Transform(Pose(s_TrackedPosition, zero)), nullptr, false, s_Identity},
        {"nan local rotation", HandMotion::LocalWristTransform, s_ImuRotation, nullptr,
         new Transform(Pose(s_LocalPosition, nanRotation)), false, s_Identity},
        {"auto falls back from a broken tracker", HandMotion::Auto, s_ImuRotation,
         new Transform(Pose(glm::vec3(0.0f, s_NaN, 0.0f), s_TrackedRotation)), nullptr, true, s_ImuRotation},
        {"auto without any usable source", HandMotion::Auto, zero, nullptr, nullptr, false, s_Identity},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HandProxyData hand(Side::Right);
        hand.SetImuWristRotation(c.imuRotation);
        hand.SetTrackedWristTransform(c.tracked);
        hand.SetLocalWristTransform(c.local);
        Transform out(s_StalePosition, s_StaleRotation, glm::vec3(3.0f));

        EXPECT_EQ(hand.CalculateWristTransform(c.motion, out), c.expectedResult);
        // Checked before the exact values so that a NaN passed through from a source is reported
        // as such.
        EXPECT_TRUE(IsFinite(out));
        // Zero fits all rows: the failing ones were reset to the origin, and the one that succeeds
        // uses the IMU, which supplies a rotation but no position.
        EXPECT_EQ(out.GetPosition(), glm::vec3(0.0f));
        EXPECT_EQ(out.GetRotation(), c.expectedRotation);
    }
}

TEST(HandProxyDataTests, WristTransformSettersOwnAndReplace)
{
    HandProxyData hand(Side::Left);
    EXPECT_EQ(hand.GetType(), ChainType::Hand);
    EXPECT_EQ(hand.GetSide(), Side::Left);
    // A hand that was given no IMU rotation reports the identity, which is a usable rotation,
    // whereas a missing local transform is reported as null.
    EXPECT_EQ(hand.GetImuWristRotation(), s_Identity);
    EXPECT_EQ(hand.GetLocalWristTransformPtr(), nullptr);

    auto* first = new Transform(Pose(s_LocalPosition, s_LocalRotation));
    hand.SetLocalWristTransform(first);
    hand.SetLocalWristTransform(first); // giving back the held one must not destroy it
    ASSERT_EQ(hand.GetLocalWristTransformPtr(), first);
    EXPECT_EQ(first->GetPosition(), s_LocalPosition);

    // Passing null drops the held transform. The pointer in first must not be read after this
    // call, since the hand owned what it points to.
    hand.SetLocalWristTransform(nullptr);
    EXPECT_EQ(hand.GetLocalWristTransformPtr(), nullptr);
}

TEST(HandProxyDataTests, CopyWristTransformReusesTheHeldStorage)
{
    HandProxyData hand(Side::Right);
    const Transform firstSample = Pose(s_TrackedPosition, s_TrackedRotation);
    const Transform secondSample = Pose(s_LocalPosition, s_LocalRotation);

    // The sample lives on the stack, so the hand has to make its own copy. The check that held
    // differs from its address guards against the hand keeping, and later deleting, memory it
    // doesn't own.
    hand.CopyTrackedWristTransform(&firstSample);
    const Transform* held = hand.GetTrackedWristTransformPtr();
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held, &firstSample);

    // The second copy writes into the transform that is already there, so a pointer fetched
    // earlier stays good and sees the new values. Passing null is what ends its life.
    hand.CopyTrackedWristTransform(&secondSample);
    EXPECT_EQ(hand.GetTrackedWristTransformPtr(), held);
    EXPECT_EQ(held->GetPosition(), s_LocalPosition);
    EXPECT_EQ(held->GetRotation(), s_LocalRotation);

    hand.CopyTrackedWristTransform(nullptr);
    EXPECT_EQ(hand.GetTrackedWristTransformPtr(), nullptr);

    hand.CopyLocalWristTransform(&firstSample);
    ASSERT_NE(hand.GetLocalWristTransformPtr(), nullptr);
    EXPECT_EQ(hand.GetLocalWristTransformPtr()->GetPosition(), s_TrackedPosition);
}

TEST(HandProxyDataTests, LengthsRefuseValuesThatAreNoLength)
{
    struct Case
    {
        float length;
        bool accepted;
    };
    // Zero is the lowest length accepted. NaN needs its own row because it is neither below zero
    // nor above any limit, so a plain range test written as a rejection would let it through.
    const Case cases[] = {{0.0f, true}, {0.19f, true}, {-0.01f, false}, {s_NaN, false},
                          {std::numeric_limits<float>::infinity(), false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        LogCapture log;
        HandProxyData hand(Side::Left);
        FingerProxyData finger(ChainType::FingerIndex, Side::Left);
        // Both objects start from a known good length, so a refusal can be seen to keep the old
        // value: after -0.01 the getters must still return 0.5.
        ASSERT_TRUE(hand.SetHandLength(0.5f));
        ASSERT_TRUE(finger.SetLength(0.5f));

        EXPECT_EQ(hand.SetHandLength(c.length), c.accepted);
        EXPECT_EQ(finger.SetLength(c.length), c.accepted);

        EXPECT_FLOAT_EQ(hand.GetHandLength(), c.accepted ? c.length : 0.5f);
        EXPECT_FLOAT_EQ(finger.GetLength(), c.accepted ? c.length : 0.5f);
        EXPECT_EQ(log.Count("Refused hand length", s_Error), c.accepted ? 0u : 1u);
        EXPECT_EQ(log.Count("Refused chain length", s_Error), c.accepted ? 0u : 1u);
    }
}

// ---------------------------------------------------------------------------
// Proxy records

TEST(ProxyDataTests, FingerProxyIsAChainWithIdentityEnds)
{
    // Held through the base class so that type, side and validity are read the way generic code
    // reads them. A new proxy starts as not valid.
    std::unique_ptr<ProxyDataBase> proxy(new FingerProxyData(ChainType::FingerRing, Side::Right));
    EXPECT_EQ(proxy->GetType(), ChainType::FingerRing);
    EXPECT_EQ(proxy->GetSide(), Side::Right);
    EXPECT_FALSE(proxy->GetValid());

    auto* chain = dynamic_cast<ProxyDataChain*>(proxy.get());
    ASSERT_NE(chain, nullptr);
    // The start and end transforms exist from construction on, so callers can read them before
    // anything has been measured.
    EXPECT_EQ(chain->GetStartPtr()->GetRotation(), s_Identity);
    EXPECT_EQ(chain->GetEndPtr()->GetScale(), glm::vec3(1.0f));
    EXPECT_EQ(chain->GetLength(), 0.0f);
}

TEST(ProxyDataTests, NodeListRefusesMissingNodesAndOutOfRangeReadsGiveNull)
{
    FakeSkeleton skeleton;
    Node* a = skeleton.MakeNode(1, nullptr, glm::vec3(0.0f));
    Node* b = skeleton.MakeNode(2, a, glm::vec3(1.0f));
    FingerProxyData proxy(ChainType::FingerIndex, Side::Left);
    ASSERT_TRUE(proxy.SetNodePtrs({a, b}));

    LogCapture log;
    // One null entry refuses the whole list, not just that entry. The earlier list {a, b} stays in
    // place, so the count is still 2 and index 1 still gives b.
    EXPECT_FALSE(proxy.SetNodePtrs({a, nullptr}));

    EXPECT_EQ(log.Count("missing node", s_Error), 1u);
    EXPECT_EQ(proxy.GetNodeCount(), 2u);
    EXPECT_EQ(proxy.GetNodePtrAt(1), b);
    // Index 2 is one past the last node and must give null, so a caller can probe an index without
    // checking the count first.
    EXPECT_EQ(proxy.GetNodePtrAt(2), nullptr);
}

TEST(ProxyDataTests, ApproximationValuesStayWithinZeroAndOne)
{
    struct Case
    {
        float given;
        float kept;
    };
    // Values outside the range move to the nearer end, as 1.5 becomes 1 and infinity becomes 1.
    // NaN has no nearer end and becomes 0, which gives the entry no influence.
    const Case cases[] = {{0.25f, 0.25f}, {-0.5f, 0.0f}, {1.5f, 1.0f}, {s_NaN, 0.0f},
                          {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        const ApproximationData data(ChainType::FingerMiddle, Side::Left, c.given, c.given, Transform::Default());
        EXPECT_EQ(data.GetChainType(), ChainType::FingerMiddle);
        EXPECT_EQ(data.GetPercentageInChain(), c.kept);
        EXPECT_EQ(data.GetInfluence(), c.kept);
    }
}

TEST(ProxyDataTests, AddApproximationDataRefusesNull)
{
    FingerProxyData proxy(ChainType::FingerIndex, Side::Left);
    LogCapture log;
    EXPECT_FALSE(proxy.AddApproximationData(nullptr));
    EXPECT_TRUE(proxy.GetApproxmationsDataPtrs().empty());
    EXPECT_EQ(log.Count("missing approximation", s_Error), 1u);
}

// ---------------------------------------------------------------------------
// Skeleton proxy data: filing and lookup

// A hand proxy and five finger proxies added one by one (ids 0 to 5).
struct FiledProxies
{
    // Members are initialized in the order they are declared, so data exists before the
    // constructor body adds the hand to it. The raw pointers kept here are for comparison; data
    // owns the proxies once they are added.
    SkeletonProxyData data{4, At(100)};
    HandProxyData* hand = new HandProxyData(Side::Left);
    std::vector<FingerProxyData*> fingers;

    FiledProxies()
    {
        // EXPECT is used because the ASSERT macros return from the enclosing function in a way
        // that a constructor does not allow.
        EXPECT_TRUE(data.AddProxyData(ChainType::Hand, hand));
        // Walks the finger chain types by their numeric values, 5 to 9, so changing those enum
        // values changes which proxies this builds.
        for (int32_t type = 5; type <= 9; ++type)
        {
            auto* finger = new FingerProxyData(static_cast<ChainType>(type), Side::Left);
            EXPECT_TRUE(data.AddProxyData(finger->GetType(), finger));
            fingers.push_back(finger);
        }
    }
};

TEST(SkeletonProxyDataTests, ProxiesGetRunningIdsAndListFingersBeforeTheHand)
{
    FiledProxies filed;

    EXPECT_EQ(filed.hand->GetID(), 0u);
    for (size_t i = 0; i < filed.fingers.size(); ++i)
    {
        EXPECT_EQ(filed.fingers[i]->GetID(), i + 1);
    }

    // An id is not an index into this list. The hand was added first and has id 0 but comes last,
    // at index 5, while the finger with id 3 sits at index 2.
    const std::vector<ProxyDataBase*> all = filed.data.GetAllProxyData();
    ASSERT_EQ(all.size(), 6u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(all[i], filed.fingers[i]);
    }
    EXPECT_EQ(all[5], filed.hand);

    EXPECT_EQ(filed.data.GetProxyDataWithID(0), filed.hand);
    EXPECT_EQ(filed.data.GetProxyDataWithID(3), filed.fingers[2]);
    EXPECT_EQ(filed.data.GetProxyDataWithID(6), nullptr);

    const auto* hands = filed.data.GetProxyData(ChainType::Hand);
    ASSERT_NE(hands, nullptr);
    ASSERT_EQ(hands->size(), 1u);
    EXPECT_EQ(hands->front(), filed.hand);
    // A type without proxies gives null, not an empty list, so callers must check the pointer
    // before they use it.
    EXPECT_EQ(filed.data.GetProxyData(ChainType::Arm), nullptr);
}

TEST(SkeletonProxyDataTests, GetAllProxyDataRefillsTheCallersList)
{
    FiledProxies filed;
    // Seven stale entries are more than the six proxies to be listed, so the refill fits the
    // existing capacity. That is why the storage address must not change, and the leftover seventh
    // entry must be gone.
    std::vector<ProxyDataBase*> list{filed.hand, filed.hand, filed.hand, filed.hand, filed.hand, filed.hand, filed.hand};
    ProxyDataBase** storage = list.data();

    filed.data.GetAllProxyData(list);

    EXPECT_EQ(list, filed.data.GetAllProxyData());
    EXPECT_EQ(list.data(), storage);
}

TEST(SkeletonProxyDataTests, AddingAListGivesIdsInOrderAndLeavesOutBadEntries)
{
    SkeletonProxyData data(1, At(0));
    auto* held = new FingerProxyData(ChainType::FingerThumb, Side::Right);
    ASSERT_TRUE(data.AddProxyData(ChainType::FingerThumb, held));
    auto* first = new FingerProxyData(ChainType::FingerIndex, Side::Right);
    auto* second = new FingerProxyData(ChainType::FingerIndex, Side::Right);

    LogCapture log;
    // Three of the five entries are left out: the null, the proxy already held under the thumb,
    // and the second mention of first. The call returns false although first and second are added,
    // so false does not mean that nothing was stored.
    EXPECT_FALSE(data.AddProxyData(ChainType::FingerIndex, {first, nullptr, held, second, first}));

    EXPECT_EQ(log.Count("Left out 3", s_Error), 1u);
    // Ids continue from the held proxy's 0, and the left-out entries between first and second use
    // none up, so second gets 2.
    EXPECT_EQ(first->GetID(), 1u);
    EXPECT_EQ(second->GetID(), 2u);
    const auto* index = data.GetProxyData(ChainType::FingerIndex);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(*index, (std::vector<ProxyDataBase*>{first, second}));
    EXPECT_EQ(held->GetID(), 0u);
}

TEST(SkeletonProxyDataTests, AddProxyDataRefusesNullAndHeldProxiesWithoutUsingAnId)
{
    SkeletonProxyData data(1, At(0));
    auto* proxy = new HandProxyData(Side::Left);
    ASSERT_TRUE(data.AddProxyData(ChainType::Hand, proxy));

    LogCapture log;
    // After these two refusals the next hand must get id 1, so a refused call may not advance the
    // counter. The second refusal must not leave an empty FingerIndex list behind either, or the
    // lookup at the end would not give null.
    EXPECT_FALSE(data.AddProxyData(ChainType::Hand, nullptr));
    EXPECT_FALSE(data.AddProxyData(ChainType::FingerIndex, proxy));
    EXPECT_EQ(log.Count("Refused a missing or already held proxy", s_Error), 2u);

    auto* next = new HandProxyData(Side::Right);
    ASSERT_TRUE(data.AddProxyData(ChainType::Hand, next));
    EXPECT_EQ(next->GetID(), 1u);
    EXPECT_EQ(data.GetProxyData(ChainType::FingerIndex), nullptr);
}

TEST(SkeletonProxyDataTests, ClearAllApproximationDataEmptiesEveryProxy)
{
    FiledProxies filed;
    for (ProxyDataBase* proxy : filed.data.GetAllProxyData())
    {
        // Each proxy gets its own new object, since a proxy takes over the data added to it and
        // sharing one between several would free it more than once.
        ASSERT_TRUE(proxy->AddApproximationData(
            new ApproximationData(ChainType::FingerIndex, Side::Left, 0.5f, 0.5f, Transform::Default())));
    }

    filed.data.ClearAllApproximationData();

    for (const ProxyDataBase* proxy : filed.data.GetAllProxyData())
    {
        EXPECT_TRUE(proxy->GetApproxmationsDataPtrs().empty());
    }
}

TEST(SkeletonProxyDataTests, FrameTimeMovesWhileTheInitTimestampStays)
{
    SkeletonProxyData data(9, At(250));
    EXPECT_EQ(data.GetProxyID(), 9u);
    EXPECT_EQ(data.GetLastFrameTime(), At(250));

    // One millisecond is enough to tell the two times apart: the last frame time moves to 251
    // while the init timestamp stays at 250.
    data.SetFrameTime(At(251));

    EXPECT_EQ(data.GetLastFrameTime(), At(251));
    EXPECT_EQ(data.GetInitTimestamp(), At(250));
    EXPECT_EQ(data.GetSkeleton(), nullptr);
    EXPECT_EQ(data.GetRawSkeletonRootNodePtr(), nullptr);
}

// ---------------------------------------------------------------------------
// Skeleton proxy data: node classification and the raw skeleton

Node* AddNamedNode(FakeSkeleton& skeleton, uint32_t id, const std::string& name, Node* parent)
{
    auto* node = new Node(id, name, NodeType::Joint, {});
    node->SetWorldPosition(glm::vec3(static_cast<float>(id) * 0.01f, 0.0f, 0.0f));
    skeleton.AddNode(node);
    if (parent != nullptr)
    {
        parent->AddChild(node);
    }
    return node;
}

// A chain of nodes with consecutive ids, each the child of the one before.
std::vector<Node*> AddFinger(FakeSkeleton& skeleton, uint32_t firstID, uint32_t count, Node* parent)
{
    std::vector<Node*> nodes;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Reuses parent as the tail of the chain, so each new node hangs below the one just made.
        // With firstID 10 and count 4, node 10 hangs below the given parent and 13 is the tip.
        parent = AddNamedNode(skeleton, firstID + i, "bone" + std::to_string(firstID + i), parent);
        nodes.push_back(parent);
    }
    return nodes;
}

// A right hand: wrist 1 with an IMU node "hand_r_sensor" (2) holding a marker
// (3); a 4-node thumb 10-13 with a metacarpal node 14 beside it; a 5-node
// index finger 20-24; a 4-node middle finger 31-34 below its metacarpal 30; a
// 4-node ring finger 41-44 and a 3-node pinky 51-53.
class HandSkeletonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data object takes over the skeleton in SetSkeleton below, and the skeleton holds the
        // nodes. The proxies merely point at them.
        auto* skeleton = new FakeSkeleton("hand");
        m_Wrist = AddNamedNode(*skeleton, 1, "hand_r", nullptr);
        Node* sensor = AddNamedNode(*skeleton, 2, "hand_r_sensor", m_Wrist);
        AddNamedNode(*skeleton, 3, "imu_marker", sensor);
        const std::vector<Node*> thumb = AddFinger(*skeleton, 10, 4, m_Wrist);
        Node* thumbMetacarpal = AddNamedNode(*skeleton, 14, "thumb_mc", m_Wrist);
        const std::vector<Node*> index = AddFinger(*skeleton, 20, 5, m_Wrist);
        Node* middleMetacarpal = AddNamedNode(*skeleton, 30, "middle_mc", m_Wrist);
        const std::vector<Node*> middle = AddFinger(*skeleton, 31, 4, middleMetacarpal);
        const std::vector<Node*> ring = AddFinger(*skeleton, 41, 4, m_Wrist);
        const std::vector<Node*> pinky = AddFinger(*skeleton, 51, 3, m_Wrist);
        m_Data.SetSkeleton(skeleton);

        auto* hand = new HandProxyData(Side::Right);
        ASSERT_TRUE(hand->SetNodePtrs({m_Wrist}));
        ASSERT_TRUE(m_Data.AddProxyData(ChainType::Hand, hand));
        AddFingerProxy(ChainType::FingerThumb, thumb, thumbMetacarpal);
        AddFingerProxy(ChainType::FingerIndex, index, nullptr);
        AddFingerProxy(ChainType::FingerMiddle, middle, middleMetacarpal);
        AddFingerProxy(ChainType::FingerRing, ring, nullptr);
        AddFingerProxy(ChainType::FingerPinky, pinky, nullptr);
    }

    void AddFingerProxy(ChainType type, const std::vector<Node*>& nodes, Node* metacarpal)
    {
        // A failed ASSERT leaves just this helper and SetUp carries on, but googletest then skips
        // the test body because of the fatal failure.
        auto* finger = new FingerProxyData(type, Side::Right);
        ASSERT_TRUE(finger->SetNodePtrs(nodes));
        finger->SetMetacarpalNodePtr(metacarpal);
        ASSERT_TRUE(m_Data.AddProxyData(type, finger));
    }

    Node* FindNode(uint32_t id) const { return m_Data.GetSkeleton()->GetNode(id); }

    SkeletonProxyData m_Data{7, At(0)};
    Node* m_Wrist = nullptr;
};

TEST_F(HandSkeletonTest, NodesAreClassifiedByTheirFingerAndJoint)
{
    struct Case
    {
        uint32_t nodeID;
        ChainType chainType;
        FingerJointType joint;
    };
    using J = FingerJointType;
    // The joint follows from the position in the proxy's list and from the list's length, not from
    // node names. With five nodes index 0 is the metacarpal; with four, non-thumb lists shift by
    // one, so node 31 at index 0 is proximal and 34 at index 3 is the tip.
    const Case cases[] = {
        // The thumb skips the intermediate joint; its metacarpal beside the list is not classified.
        {10, ChainType::FingerThumb, J::Metacarpal}, {11, ChainType::FingerThumb, J::Proximal},
        {12, ChainType::FingerThumb, J::Distal}, {13, ChainType::FingerThumb, J::Tip},
        {14, ChainType::Invalid, J::None},
        // Five nodes: the first is the metacarpal.
        {20, ChainType::FingerIndex, J::Metacarpal}, {22, ChainType::FingerIndex, J::Intermediate},
        {24, ChainType::FingerIndex, J::Tip},
        // Four nodes start at the proximal joint; the metacarpal node beside the list gets 1.
        {30, ChainType::FingerMiddle, J::Metacarpal}, {31, ChainType::FingerMiddle, J::Proximal},
        {32, ChainType::FingerMiddle, J::Intermediate}, {33, ChainType::FingerMiddle, J::Distal},
        {34, ChainType::FingerMiddle, J::Tip}, {44, ChainType::FingerRing, J::Tip},
        // Three nodes: the finger is known, the joints are not.
        {51, ChainType::FingerPinky, J::None}, {53, ChainType::FingerPinky, J::None},
        {1, ChainType::Hand, J::None}, {2, ChainType::Invalid, J::None},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nodeID);
        // Chain type and side start at values that no row expects, so the rows for unknown nodes
        // 14 and 2 prove that a failed lookup resets the outputs and does not leave them as they
        // were.
        ChainType chainType = ChainType::Leg;
        Side side = Side::Centre;
        FingerJointType joint = FingerJointType::Distal;

        const bool found = m_Data.GetInformationForForNode(FindNode(c.nodeID), chainType, side, joint);

        EXPECT_EQ(found, c.chainType != ChainType::Invalid);
        EXPECT_EQ(chainType, c.chainType);
        EXPECT_EQ(side, found ? Side::Right : Side::Invalid);
        EXPECT_EQ(joint, c.joint);
    }
}

TEST_F(HandSkeletonTest, ThumbNodesPastTheTipGetNoJointType)
{
    // Node 15 becomes the fifth entry in the thumb's list. A thumb has joint types for indexes 0
    // to 3, so index 4 still yields the finger but no joint, and the lookup itself succeeds.
    Node* extra = AddNamedNode(*static_cast<FakeSkeleton*>(m_Data.GetSkeleton()), 15, "thumb_extra", FindNode(13));
    auto* thumb = static_cast<FingerProxyData*>(m_Data.GetProxyData(ChainType::FingerThumb)->front());
    ASSERT_TRUE(thumb->SetNodePtrs({FindNode(10), FindNode(11), FindNode(12), FindNode(13), extra}));

    ChainType chainType = ChainType::Invalid;
    Side side = Side::Invalid;
    FingerJointType joint = FingerJointType::Tip;
    EXPECT_TRUE(m_Data.GetInformationForForNode(extra, chainType, side, joint));

    EXPECT_EQ(chainType, ChainType::FingerThumb);
    EXPECT_EQ(joint, FingerJointType::None);
}

// The ids and parent ids of a raw skeleton description, entry by entry.
struct Described
{
    std::vector<uint32_t> ids;
    std::vector<uint32_t> parents;
};

// Flattens the description into two parallel lists, so order, ids and parents can each be compared
// in one step. Entry i of parents belongs to entry i of ids.
Described Describe(const RawSkeletonInfo& info)
{
    Described described;
    for (const NodeInfo* entry : info.GetNodeInfo())
    {
        described.ids.push_back(entry->GetNodeID());
        described.parents.push_back(entry->GetParentID());
    }
    return described;
}

TEST_F(HandSkeletonTest, RawSkeletonSkipsSensorNodesAndNamesEachNodesParent)
{
    RawSkeletonInfo info;
    ASSERT_TRUE(m_Data.GenerateOutputRawSkeleton(&info));

    // Every node but the sensor, depth first in child order; the root names
    // itself and the marker names the sensor it hangs below.
    const Described described = Describe(info);
    EXPECT_EQ(described.ids, (std::vector<uint32_t>{1,  3,  10, 11, 12, 13, 14, 20, 21, 22, 23, 24,
                                                   30, 31, 32, 33, 34, 41, 42, 43, 44, 51, 52, 53}));
    EXPECT_EQ(described.parents, (std::vector<uint32_t>{1,  2,  1,  10, 11, 12, 1,  1,  20, 21, 22, 23,
                                                       1,  30, 31, 32, 33, 1,  41, 42, 43, 1,  51, 52}));

    // The cast selects the const access, which hands out entries that can't be changed through
    // this list.
    const std::vector<const NodeInfo*> entries = static_cast<const RawSkeletonInfo&>(info).GetNodeInfo();
    ASSERT_EQ(entries.size(), 24u);
    EXPECT_EQ(entries[0]->GetChainType(), ChainType::Hand);
    EXPECT_EQ(entries[1]->GetChainType(), ChainType::Invalid);
    // Index 16 is node 34: the wrist and the marker take 0 and 1, the thumb nodes 2 to 6, the
    // index finger 7 to 11, and the middle finger's nodes 30 to 34 take 12 to 16.
    const NodeInfo* middleTip = entries[16];
    EXPECT_EQ(middleTip->GetNodeID(), 34u);
    EXPECT_EQ(middleTip->GetParentID(), 33u);
    EXPECT_EQ(middleTip->GetChainType(), ChainType::FingerMiddle);
    EXPECT_EQ(middleTip->GetSide(), Side::Right);
    EXPECT_EQ(middleTip->GetFingerJointType(), FingerJointType::Tip);
}

TEST_F(HandSkeletonTest, RawSkeletonFromASubtreeNamesTheStartNodesParent)
{
    struct Case
    {
        uint32_t startID;
        Described expected;
    };
    // Starting at 31 names 30 as its parent although 30 is outside the described subtree. A parent
    // id may therefore refer to a node without an entry, and readers of the list must not assume
    // they will find one.
    const Case cases[] = {
        {31, {{31, 32, 33, 34}, {30, 31, 32, 33}}},
        // A sensor start node has no entry: its child still names it.
        {2, {{3}, {2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.startID);
        RawSkeletonInfo info;
        ASSERT_TRUE(m_Data.GenerateRawSkeletonInfo(FindNode(c.startID), &info));
        const Described described = Describe(info);
        EXPECT_EQ(described.ids, c.expected.ids);
        EXPECT_EQ(described.parents, c.expected.parents);
    }
}

// Skeletons with "_sensor" nodes in several places: the nodes right below a
// sensor node name it as their parent although it has no entry, and only a
// node without a parent names itself.
TEST(SkeletonProxyDataTests, RawSkeletonNodesBelowASensorNodeNameItAsTheirParent)
{
    struct Shape
    {
        uint32_t id;
        const char* name;
        uint32_t parentID; // 0: a root
    };
    struct Case
    {
        const char* label;
        std::vector<Shape> nodes; // parents before their children
        Described expected;
    };
    // In the first shape node 2 is left out, but its subtree takes its place in the order: 3, its
    // child 5, then 4, and last the wrist's other child 6. In the last shape "hand_SENSOR" and
    // "sensor" keep their entries, because the match needs a lowercase "_sensor" with the
    // underscore.
    const Case cases[] = {
        {"a sensor with two children, one of them with a child",
         {{1, "hand_l", 0}, {2, "hand_l_sensor", 1}, {3, "a", 2}, {4, "b", 2}, {5, "c", 3}, {6, "d", 1}},
         {{1, 3, 5, 4, 6}, {1, 2, 3, 2, 1}}},
        {"a sensor below a sensor",
         {{1, "hand_l", 0}, {2, "outer_sensor", 1}, {3, "inner_sensor", 2}, {4, "a", 3}, {5, "b", 2}},
         {{1, 4, 5}, {1, 3, 2}}},
        {"a sensor at the top", {{1, "root_sensor", 0}, {2, "a", 1}, {3, "b", 2}}, {{2, 3}, {1, 2}}},
        {"the marker anywhere in the name, case-sensitive",
         {{1, "hand_l", 0}, {2, "wrist_sensor_imu", 1}, {3, "a", 2}, {4, "hand_SENSOR", 1}, {5, "sensor", 4}},
         {{1, 3, 4, 5}, {1, 2, 1, 4}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto* skeleton = new FakeSkeleton("sensors");
        for (const Shape& shape : c.nodes)
        {
            // Looks the parent up among the nodes added so far, which is why each shape lists
            // parents before their children.
            Node* parent = shape.parentID == 0 ? nullptr : skeleton->GetNode(shape.parentID);
            AddNamedNode(*skeleton, shape.id, shape.name, parent);
        }
        SkeletonProxyData data(4, At(0));
        data.SetSkeleton(skeleton);

        RawSkeletonInfo info;
        ASSERT_TRUE(data.GenerateOutputRawSkeleton(&info));
        const Described described = Describe(info);
        EXPECT_EQ(described.ids, c.expected.ids);
        EXPECT_EQ(described.parents, c.expected.parents);
    }
}

TEST(SkeletonProxyDataTests, RawSkeletonNeedsAnInfoAndAHandSkeleton)
{
    SkeletonProxyData empty(3, At(0));
    RawSkeletonInfo info;
    LogCapture log;

    // With no skeleton set, this call logs its own message and stops before the start node check.
    // The two direct calls, one without a node and one without an info, then account for exactly
    // two of the other message.
    EXPECT_FALSE(empty.GenerateOutputRawSkeleton(&info));
    EXPECT_FALSE(empty.GenerateRawSkeletonInfo(nullptr, &info));

    FakeSkeleton skeleton;
    Node* root = skeleton.MakeNode(1, nullptr, glm::vec3(0.0f));
    EXPECT_FALSE(empty.GenerateRawSkeletonInfo(root, nullptr));

    EXPECT_TRUE(static_cast<const RawSkeletonInfo&>(info).GetNodeInfo().empty());
    EXPECT_EQ(log.Count("no hand skeleton", s_Error), 1u);
    EXPECT_EQ(log.Count("without a start node and an info", s_Error), 2u);

    ChainType chainType = ChainType::Arm;
    Side side = Side::Left;
    FingerJointType joint = FingerJointType::Tip;
    // A null node is treated like an unknown one: the call returns false and resets all three
    // outputs.
    EXPECT_FALSE(empty.GetInformationForForNode(nullptr, chainType, side, joint));
    EXPECT_EQ(chainType, ChainType::Invalid);
    EXPECT_EQ(side, Side::Invalid);
    EXPECT_EQ(joint, FingerJointType::None);
}

TEST_F(HandSkeletonTest, ReplacingTheSkeletonDropsReferencesIntoTheOldOne)
{
    // The ring finger moves to a node of the new skeleton before the swap.
    auto* replacement = new FakeSkeleton("replacement");
    // The name "hand_r" plays no part in the classification. This node ends up as a ring finger
    // node because the ring proxy is the one that refers to it.
    Node* newRoot = AddNamedNode(*replacement, 100, "hand_r", nullptr);
    auto* ring = static_cast<FingerProxyData*>(m_Data.GetProxyData(ChainType::FingerRing)->front());
    ASSERT_TRUE(ring->SetNodePtrs({newRoot}));
    ring->SetMetacarpalNodePtr(newRoot);

    LogCapture log;
    // The first call drops references to nodes that are not in the new skeleton, which affects the
    // hand, thumb, index, middle and pinky proxies, five in all. The ring already points into the
    // replacement and is kept. The second call passes the skeleton already held, so it must
    // neither destroy it nor warn again.
    m_Data.SetSkeleton(replacement);
    m_Data.SetSkeleton(replacement);

    EXPECT_EQ(m_Data.GetRawSkeletonRootNodePtr(), newRoot);
    EXPECT_EQ(log.Count("Dropped the node references of 5 proxies", s_Warn), 1u);
    auto* middle = static_cast<FingerProxyData*>(m_Data.GetProxyData(ChainType::FingerMiddle)->front());
    EXPECT_EQ(middle->GetNodeCount(), 0u);
    // The metacarpal pointer is held apart from the node list, so it has to be cleared separately;
    // left behind, it would point into the old skeleton.
    EXPECT_EQ(middle->GetMetacarpalNodePtr(), nullptr);
    EXPECT_EQ(m_Data.GetProxyData(ChainType::Hand)->front()->GetNodeCount(), 0u);
    EXPECT_EQ(ring->GetNodePtrAt(0), newRoot);
    EXPECT_EQ(ring->GetMetacarpalNodePtr(), newRoot);

    // Classifying and describing after the swap only touches live nodes.
    RawSkeletonInfo info;
    EXPECT_TRUE(m_Data.GenerateOutputRawSkeleton(&info));
    const auto entries = static_cast<const RawSkeletonInfo&>(info).GetNodeInfo();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->GetChainType(), ChainType::FingerRing);
}
} // namespace
} // namespace SkeletonProxyDataTests
