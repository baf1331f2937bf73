/*
 * Checks the base class of the hand targets through a small subclass that loads a built-in hand
 * model, so that no device or recorded data is needed. Setup builds a skeleton, wraps it in a hand
 * and files the wrist and finger nodes as proxy data; the tests that read bones or proxies run it
 * first. They then move nodes or pass in tracker poses, and compare the results with values worked
 * out again from the same nodes. Wrist updates change only the hand, and GenerateProxyData carries
 * the new state over to the proxies.
 */
#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/Definitions/Tracker.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/FileLoader/KSKLLoader.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/support/LogCapture.h"

namespace HandTargetDataTests
{
namespace
{
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::FingerProxyData;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::HandProxyData;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::ProxyDataBase;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Skeleton;
using HubraLite::Definitions::SkeletonType;
using HubraLite::Definitions::Tracker;
using HubraLite::Definitions::TrackerOffset;
using HubraLite::Definitions::TrackerOffsetType;
using HubraLite::Definitions::TrackerType;
using HubraLite::Definitions::Transform;
using HubraLite::EstimationSystem::Files::TarviHandModel;
using HubraLite::EstimationSystem::Hands::HandTargetData;
using HubraLite::EstimationSystem::Models::FingerBones;
using HubraLite::EstimationSystem::Models::Hand;
using HubraLite::EstimationSystem::Models::HandExtents;
using TimePoint = std::chrono::steady_clock::time_point;

// Put into a single position component below, which is enough to make a whole tracker pose
// unusable.
const float s_NaN = std::numeric_limits<float>::quiet_NaN();

// A family-less target over the built-in hand skeleton of its side; the
// pinky chain can be left out to get a hand model with four fingers.
class TestHandTarget : public HandTargetData
{
public:
    TestHandTarget(const Glove* glove, bool withPinky = true)
        : HandTargetData(3, TimePoint(), nullptr, nullptr, glove), m_WithPinky(withPinky)
    {
    }

    // Returns false when the model does not load or when the proxies cannot be filed. In the
    // second case the skeleton and the hand are already in place, so a test can still inspect what
    // was filled.
    bool Setup() override
    {
        // Has to come before SetSkeleton below, which fills the same object that this resets.
        ResetSkeletonProxyData();
        KalvoSDK::SkeletonSetup* raw = nullptr;
        // Any side but Left, Invalid included, takes the right-hand model.
        const bool left = m_Side == Side::Left;
        if (!HubraLite::FileLoader::KSKL::FromKSKL(
                left ? TarviHandModel::GetLeftHandFile() : TarviHandModel::GetRightHandFile(), raw))
        {
            return false;
        }
        // Takes over the loaded setup, which has to live through the Skeleton construction below
        // and is freed when this method returns.
        std::unique_ptr<KalvoSDK::SkeletonSetup> setup(raw);
        if (!m_WithPinky)
        {
            auto& chains = setup->chains;
            // The tests file finger k under chain 5 + k, so finger 4 is chain 9. remove_if moves
            // the chains to keep to the front and erase cuts off the rest. This must happen before
            // the skeleton is built from the setup.
            chains.erase(std::remove_if(chains.begin(), chains.end(),
                                        [](const auto& chain) { return static_cast<int>(chain->type) == 9; }),
                         chains.end());
        }
        // One skeleton object goes to both the proxy data and the hand. That is why the tests can
        // compare the nodes of a proxy with those of the hand by pointer.
        auto* skeleton = new Skeleton(*setup);
        skeleton->PrepareSkeletonForRetargeting(true);
        m_SkeletonProxyData->SetSkeleton(skeleton);
        const HandExtents extents(m_FamilyType);
        m_Hand = new Hand(skeleton, extents);
        // Neither the position nor the rotation is neutral: with an identity here, a tracked wrist
        // computed without the local transform would still pass.
        m_Hand->SetLocalWristTransform(
            new Transform(glm::vec3(0.01f, -0.05f, 0.04f), glm::angleAxis(0.3f, glm::vec3(0, 0, 1)), glm::vec3(1.0f)));
        return InitializeSkeletonProxyDataFromHandModel();
    }

    // Only reports whether the glove's frame belongs to this tick. It moves no bones and ignores
    // the tracker and its offset, which the tests apply through UpdateTrackedWristTransform.
    bool Update(const TimePoint& now, const Glove* glove, const Tracker*, const TrackerOffset*) override
    {
        return IsNewGloveDataAvailable(now, glove);
    }

private:
    bool m_WithPinky;
};

// The glove has no sensor frame, as these tests use only its id, side, family and frame time.
Glove MakeGlove(Side side)
{
    return Glove(GloveInfo(42, side, DeviceFamilyType::Tarvi2), nullptr);
}

// Null stands for three failures: no list for the chain, a list without exactly one entry, or an
// entry of another proxy type. Callers assert on it before using the proxy.
const FingerProxyData* FingerProxy(const TestHandTarget& target, ChainType type)
{
    const auto* list = target.GetSkeletonProxyData()->GetProxyData(type);
    return list != nullptr && list->size() == 1 ? dynamic_cast<const FingerProxyData*>(list->front()) : nullptr;
}

// Follows the same one-entry rule. The list holds pointers to mutable proxies, so a const target
// still gives a proxy that can be changed.
HandProxyData* HandProxy(const TestHandTarget& target)
{
    const auto* list = target.GetSkeletonProxyData()->GetProxyData(ChainType::Hand);
    return list != nullptr && list->size() == 1 ? dynamic_cast<HandProxyData*>(list->front()) : nullptr;
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectSameRotation(const glm::quat& actual, const glm::quat& expected)
{
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-5f);
}

TEST(HandTargetDataTest, TakesTheGloveInfo)
{
    const Glove glove = MakeGlove(Side::Right);
    TestHandTarget target(&glove);
    EXPECT_EQ(target.GetGloveID(), 42u);
    EXPECT_EQ(target.GetFamilyType(), DeviceFamilyType::Tarvi2);
    EXPECT_EQ(target.GetSide(), Side::Right);
    EXPECT_EQ(target.GetSkeletonType(), SkeletonType::Hand);
    // Construction builds no model; the hand exists only after Setup.
    EXPECT_EQ(target.GetHand(), nullptr);

    // A null glove is accepted and leaves the id at zero and the family and side at their unknown
    // values.
    TestHandTarget none(nullptr);
    EXPECT_EQ(none.GetGloveID(), 0u);
    EXPECT_EQ(none.GetFamilyType(), DeviceFamilyType::Unknown);
    EXPECT_EQ(none.GetSide(), Side::Invalid);
}

TEST(HandTargetDataTest, NewGloveDataOnlyForAFrameOfThisTick)
{
    const TimePoint now(std::chrono::milliseconds(5000));
    Glove glove = MakeGlove(Side::Left);
    TestHandTarget target(&glove);
    struct Case
    {
        const char* name;
        TimePoint frame;
        bool expected;
    };
    // The frame time must equal the tick exactly: one nanosecond before 5000 ms is already stale,
    // and a frame at 5001 ms is refused as well.
    const std::vector<Case> cases = {
        {"same tick", now, true},
        {"one nanosecond older", now - std::chrono::nanoseconds(1), false},
        {"newer", now + std::chrono::milliseconds(1), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        glove.SetFrameTime(c.frame);
        EXPECT_EQ(target.IsNewGloveDataAvailable(now, &glove), c.expected);
    }
    EXPECT_FALSE(target.IsNewGloveDataAvailable(now, nullptr));
}

class HandTargetSideTest : public ::testing::TestWithParam<Side>
{
};

TEST_P(HandTargetSideTest, SetupFilesHandAndFingerProxiesFromTheModel)
{
    const Glove glove = MakeGlove(GetParam());
    TestHandTarget target(&glove);
    ASSERT_TRUE(target.Setup());
    const Hand* hand = target.GetHand();
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(hand->GetFingersSize(), 5u);

    HandProxyData* handProxy = HandProxy(target);
    ASSERT_NE(handProxy, nullptr);
    EXPECT_EQ(handProxy->GetSide(), GetParam());
    // The proxy refers to the wrist node itself and not to a copy, as the pointer comparison
    // shows.
    ASSERT_EQ(handProxy->GetNodeCount(), 1u);
    EXPECT_EQ(handProxy->GetNodePtrAt(0), hand->GetWristNode());

    for (unsigned int k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        const ChainType type = static_cast<ChainType>(5 + k);
        const FingerProxyData* proxy = FingerProxy(target, type);
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->GetType(), type);
        EXPECT_EQ(proxy->GetSide(), GetParam());
        const FingerBones* finger = hand->GetFinger(k);
        ASSERT_EQ(proxy->GetNodeCount(), finger->GetBonesSize());
        // Sums the distances between neighbouring bones, so n bones give n - 1 segments and bone 0
        // adds nothing. A metacarpal is not part of the length.
        float length = 0.0f;
        for (unsigned int b = 0; b < finger->GetBonesSize(); ++b)
        {
            EXPECT_EQ(proxy->GetNodePtrAt(b), finger->GetBonePtrAt(b)->GetNode());
            if (b > 0)
            {
                length += glm::distance(finger->GetBonePtrAt(b - 1)->GetNode()->GetWorldPosition(),
                                        finger->GetBonePtrAt(b)->GetNode()->GetWorldPosition());
            }
        }
        // Rules out a collapsed model, where a zero length would match a zero sum.
        EXPECT_GT(length, 0.01f);
        EXPECT_NEAR(proxy->GetLength(), length, 1e-6f);
        // A finger may have no metacarpal; its proxy must then report null as well.
        const Node* metacarpal =
            finger->GetMetacarpalBonePtr() != nullptr ? finger->GetMetacarpalBonePtr()->GetNode() : nullptr;
        EXPECT_EQ(proxy->GetMetacarpalNodePtr(), metacarpal);
    }

    // Wrist to the middle knuckle plus the middle finger's bones.
    const FingerProxyData* middle = FingerProxy(target, ChainType::FingerMiddle);
    ASSERT_NE(middle, nullptr);
    const float expected =
        glm::distance(middle->GetNodePtrAt(0)->GetWorldPosition(), hand->GetWristNode()->GetWorldPosition()) +
        middle->GetLength();
    // Strictly longer, so the stretch from the wrist to the knuckle cannot have been left out.
    EXPECT_GT(handProxy->GetHandLength(), middle->GetLength());
    EXPECT_NEAR(handProxy->GetHandLength(), expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Sides, HandTargetSideTest, ::testing::Values(Side::Left, Side::Right));

TEST(HandTargetDataTest, SetupRefusesAModelWithoutFiveFingers)
{
    const Glove glove = MakeGlove(Side::Left);
    TestHandTarget target(&glove, false);
    KalvoTest::LogCapture log;
    EXPECT_FALSE(target.Setup());
    EXPECT_EQ(log.Count("There's something wrong with the amount of fingers"), 1u);
    // The hand proxy is filed before the fingers are counted and the finger proxies after, so a
    // refused model leaves the proxy data partly filled.
    EXPECT_NE(HandProxy(target), nullptr);
    EXPECT_EQ(target.GetSkeletonProxyData()->GetProxyData(ChainType::FingerThumb), nullptr);
}

// Setup is deliberately not called, so there is no hand; the call must fail with a single log line
// and not crash.
TEST(HandTargetDataTest, InitializingWithoutAModelFails)
{
    const Glove glove = MakeGlove(Side::Left);
    TestHandTarget target(&glove);
    KalvoTest::LogCapture log;
    EXPECT_FALSE(target.InitializeSkeletonProxyDataFromHandModel());
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(HandTargetDataTest, TrackedWristFollowsTrackerAndOffset)
{
    const Glove glove = MakeGlove(Side::Left);
    TestHandTarget target(&glove);
    ASSERT_TRUE(target.Setup());
    Hand* hand = target.GetHand();
    const Tracker tracker("t", TrackerType::LeftHand, glm::vec3(1, 2, 3), glm::angleAxis(0.7f, glm::vec3(0, 1, 0)));
    const TrackerOffset offset(TrackerOffsetType::LeftHand, glm::vec3(0.1f, 0.2f, 0.0f),
                               glm::angleAxis(-0.4f, glm::vec3(1, 0, 0)));

    struct Case
    {
        const char* name;
        const Tracker* tracker;
        const TrackerOffset* offset;
    };
    // The incomplete cases come first, while no tracked wrist exists yet. The complete one comes
    // last and leaves the tracked wrist that the check after the loop needs.
    const std::vector<Case> cases = {
        {"no tracker", nullptr, &offset},
        {"no offset", &tracker, nullptr},
        {"both", &tracker, &offset},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        target.UpdateTrackedWristTransform(c.tracker, c.offset);
        const Transform* tracked = hand->GetTrackedWristTransformPtr();
        if (c.tracker == nullptr || c.offset == nullptr)
        {
            EXPECT_EQ(tracked, nullptr);
            continue;
        }
        ASSERT_NE(tracked, nullptr);
        const Transform* local = hand->GetLocalWristTransformPtr();
        // Quaternion products do not commute: the tracker turns the offset, and both turn the
        // local wrist. Here the offset (0.1, 0.2, 0) turned 0.7 rad about y is about (0.076, 0.2,
        // -0.064), which puts the base near (1.076, 2.2, 2.936).
        const glm::quat baseRotation = tracker.GetRotation() * offset.GetRotation();
        const glm::vec3 basePosition = tracker.GetPosition() + tracker.GetRotation() * offset.GetTranslation();
        ExpectNear(tracked->GetPosition(), basePosition + baseRotation * local->GetPosition());
        ExpectSameRotation(tracked->GetRotation(), baseRotation * local->GetRotation());
        EXPECT_EQ(tracked->GetScale(), glm::vec3(1.0f));
    }

    // A tracker pose that is not a number keeps the last tracked wrist.
    const glm::vec3 before = hand->GetTrackedWristTransformPtr()->GetPosition();
    const Tracker broken("t", TrackerType::LeftHand, glm::vec3(s_NaN, 0, 0), glm::quat(1, 0, 0, 0));
    target.UpdateTrackedWristTransform(&broken, &offset);
    ASSERT_NE(hand->GetTrackedWristTransformPtr(), nullptr);
    // Exact equality is right for an untouched value, and it also catches a NaN, which equals
    // nothing.
    EXPECT_EQ(hand->GetTrackedWristTransformPtr()->GetPosition(), before);
}

TEST(HandTargetDataTest, GeneratedProxiesCopyTheWristAndPlaceFingersInWristSpace)
{
    const Glove glove = MakeGlove(Side::Right);
    TestHandTarget target(&glove);
    ASSERT_TRUE(target.Setup());
    Hand* hand = target.GetHand();
    const glm::quat imu = glm::angleAxis(0.2f, glm::vec3(0, 0, 1));
    hand->SetImuWristRotation(imu);
    // With the wrist turned, finger proxies left in world space would not match the wrist-space
    // values expected below.
    hand->GetWristNode()->SetWorldRotation(glm::angleAxis(0.5f, glm::vec3(1, 0, 0)));
    hand->GetFinger(1)->GetBonePtrAt(0)->GetNode()->SetLocalRotation(glm::angleAxis(0.6f, glm::vec3(1, 0, 0)));

    HandProxyData* handProxy = HandProxy(target);
    ASSERT_NE(handProxy, nullptr);
    EXPECT_FALSE(handProxy->GetValid());
    target.GenerateProxyData();

    EXPECT_TRUE(handProxy->GetValid());
    ExpectSameRotation(handProxy->GetImuWristRotation(), imu);
    ASSERT_NE(handProxy->GetLocalWristTransformPtr(), nullptr);
    // Different pointers with equal positions show that the proxy owns a copy, which later changes
    // to the hand do not reach until the next GenerateProxyData.
    EXPECT_NE(handProxy->GetLocalWristTransformPtr(), hand->GetLocalWristTransformPtr());
    EXPECT_EQ(handProxy->GetLocalWristTransformPtr()->GetPosition(), hand->GetLocalWristTransformPtr()->GetPosition());
    EXPECT_EQ(handProxy->GetTrackedWristTransformPtr(), nullptr);

    const Node* wrist = hand->GetWristNode();
    for (unsigned int k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        // The cast only removes the const that the helper added; the list itself holds mutable
        // proxies.
        auto* proxy = const_cast<FingerProxyData*>(FingerProxy(target, static_cast<ChainType>(5 + k)));
        ASSERT_NE(proxy, nullptr);
        EXPECT_TRUE(proxy->GetValid());
        const FingerBones* finger = hand->GetFinger(k);
        const Node* first = finger->GetBonePtrAt(0)->GetNode();
        const Node* last = finger->GetBonePtrAt(static_cast<unsigned int>(finger->GetBonesSize() - 1))->GetNode();
        // A finger starts at bone 0, even when it has a metacarpal, and ends at its last bone.
        ExpectNear(proxy->GetStartPtr()->GetPosition(), wrist->InverseTransformPoint(first->GetWorldPosition()));
        ExpectSameRotation(proxy->GetStartPtr()->GetRotation(),
                           wrist->InverseTransformRotation(first->GetWorldRotation()));
        ExpectNear(proxy->GetEndPtr()->GetPosition(), wrist->InverseTransformPoint(last->GetWorldPosition()));
        ExpectSameRotation(proxy->GetEndPtr()->GetRotation(), wrist->InverseTransformRotation(last->GetWorldRotation()));
        EXPECT_GT(glm::length(proxy->GetEndPtr()->GetPosition() - proxy->GetStartPtr()->GetPosition()), 0.01f);
    }

    // With a tracker the hand proxy carries a copy of the tracked wrist.
    const Tracker tracker("t", TrackerType::RightHand, glm::vec3(0, 1, 0), glm::quat(1, 0, 0, 0));
    const TrackerOffset offset(TrackerOffsetType::RightHand, glm::vec3(0.0f), glm::quat(1, 0, 0, 0));
    target.UpdateTrackedWristTransform(&tracker, &offset);
    // Needed again after the tracker update, because the proxy does not follow the hand by itself.
    target.GenerateProxyData();
    ASSERT_NE(handProxy->GetTrackedWristTransformPtr(), nullptr);
    // With identity rotations and no offset the positions simply add up: (0, 1, 0) + (0.01, -0.05,
    // 0.04) = (0.01, 0.95, 0.04).
    ExpectNear(handProxy->GetTrackedWristTransformPtr()->GetPosition(),
               glm::vec3(0, 1, 0) + hand->GetLocalWristTransformPtr()->GetPosition());
}
} // namespace
} // namespace HandTargetDataTests
