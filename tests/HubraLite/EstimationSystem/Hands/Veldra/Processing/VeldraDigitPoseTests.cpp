// The pinch correction's working copy of a digit: the same world transforms,
// bit for bit, as the skeleton nodes it was loaded from.
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraDigitPose.h"

#include <chrono>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "tests/HubraLite/EstimationSystem/Hands/Veldra/VeldraTestGlove.h"
#include "tests/support/TestSupport.h"

namespace
{
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Calibration::Veldra::Profile;
using HubraLite::EstimationSystem::Hands::VeldraHandTargetData;
using HubraLite::EstimationSystem::Hands::Processing::DigitPose;
using HubraLite::EstimationSystem::Models::FingerBones;

using KalvoTest::SameBits;

// No sample is given, so the pose comes from the default profile alone. Two targets of one side
// therefore start with the same bits, which the paired copy test relies on.
std::unique_ptr<VeldraHandTargetData> MakeTarget(Side side)
{
    const HubraLite::Definitions::Glove glove = KalvoTest::Veldra::MakeGlove(side, nullptr, {});
    return std::make_unique<VeldraHandTargetData>(1, std::chrono::steady_clock::time_point(), nullptr, nullptr,
                                                  &glove, Profile::Default(side));
}

// There is no range check here; callers keep the index below the number of bones.
Node* NodeAt(const FingerBones* digit, size_t bone)
{
    return digit->GetBonePtrAt(static_cast<unsigned int>(bone))->GetNode();
}

::testing::AssertionResult MatchesNodes(const DigitPose& pose, const FingerBones* digit)
{
    // The pose's own bone count sets the range, so an empty pose would match trivially. Callers
    // assert that loading worked before they rely on this. Comparison is by bits, with no
    // tolerance, and stops at the first bone that differs.
    for (size_t i = 0; i < pose.GetBonesSize(); ++i)
    {
        const Node* node = NodeAt(digit, i);
        if (!SameBits(pose.GetLocalRotation(i), node->GetLocalRotation()) ||
            !SameBits(pose.GetWorldPosition(i), node->GetWorldPosition()) ||
            !SameBits(pose.GetWorldRotation(i), node->GetWorldRotation()) ||
            !SameBits(pose.GetBendAngle(i),
                      VeldraHandTargetData::GetFingerBoneBendAngle(digit->GetBonePtrAt(static_cast<unsigned int>(i)))))
        {
            return ::testing::AssertionFailure() << "bone " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(VeldraDigitPose, TurnsGiveTheNodesWorldTransformsBitForBit)
{
    for (const Side side : {Side::Left, Side::Right})
    {
        const auto target = MakeTarget(side);
        ASSERT_NE(target->GetHand(), nullptr);
        for (unsigned int finger = 0; finger < target->GetHand()->GetFingersSize(); ++finger)
        {
            SCOPED_TRACE(finger);
            FingerBones* digit = target->GetHand()->GetFinger(finger);
            DigitPose pose;
            ASSERT_TRUE(pose.Load(digit));
            // Without equal sizes, bones missing from the pose would go unchecked in the
            // comparison.
            ASSERT_EQ(pose.GetBonesSize(), digit->GetBonesSize());
            EXPECT_TRUE(MatchesNodes(pose, digit));

            // Local and world turns, read back in between in varying order.
            for (int step = 0; step < 12; ++step)
            {
                // Walks through the bones in turn. With four bones, steps 0, 4 and 8 hit bone 0;
                // bones 0 and 2 then get the local turns and bones 1 and 3 the world turns.
                const size_t bone = static_cast<size_t>(step) % pose.GetBonesSize();
                // The angle grows from 0.1 to about 4.2 radians, past a half turn. The axis is
                // normalised because angleAxis expects unit length.
                const glm::quat turn =
                    glm::angleAxis(0.1f + 0.37f * static_cast<float>(step), glm::normalize(glm::vec3(0.3f, -1.0f, 0.2f)));
                if (step % 2 == 0)
                {
                    // The new rotation is worked out once and given to both the pose and the node.
                    // Computing it separately could bring in a rounding difference that has
                    // nothing to do with the setters.
                    const glm::quat local = pose.GetLocalRotation(bone) * turn;
                    pose.SetLocalRotation(bone, local);
                    NodeAt(digit, bone)->SetLocalRotation(local);
                }
                else
                {
                    // A world turn is multiplied from the left, a local one from the right.
                    // Setting a world rotation also has to work out the local rotation against the
                    // parent, and the check below compares both.
                    const glm::quat world = turn * pose.GetWorldRotation(bone);
                    pose.SetWorldRotation(bone, world);
                    NodeAt(digit, bone)->SetWorldRotation(world);
                }
                // Turning one bone moves those further down the chain, so all bones are compared
                // after each step: a world value kept from before the turn would show up here.
                ASSERT_TRUE(MatchesNodes(pose, digit)) << "step " << step;
            }
        }
    }
}

TEST(VeldraDigitPose, StoreWritesTheRotationsAndAPairedCopyTakesTheLiveTransforms)
{
    const auto live = MakeTarget(Side::Left);
    const auto copy = MakeTarget(Side::Left);
    FingerBones* liveDigit = live->GetHand()->GetFinger(1);
    FingerBones* copyDigit = copy->GetHand()->GetFinger(1);
    DigitPose livePose;
    DigitPose copyPose;
    ASSERT_TRUE(livePose.Load(liveDigit));
    ASSERT_TRUE(copyPose.Load(copyDigit));
    // Pairing comes after both poses are loaded and before either is turned, while the two digits
    // still agree.
    copyPose.PairWith(livePose);

    // Bone 1 is turned first and its parent, bone 0, after it, so world values of the later bones
    // must follow both changes.
    livePose.SetLocalRotation(1, glm::angleAxis(0.8f, glm::vec3(1.0f, 0.0f, 0.0f)));
    livePose.SetWorldRotation(0, glm::angleAxis(0.3f, glm::vec3(0.0f, 1.0f, 0.0f)) * livePose.GetWorldRotation(0));
    // World transforms worked out on the live pose before the copy.
    livePose.GetWorldPosition(3);
    copyPose.CopyRotationsFrom(livePose);
    // The turns went to the poses alone; the nodes keep their old rotations until Store writes
    // them, so the comparisons have to come after it.
    livePose.Store();
    copyPose.Store();
    EXPECT_TRUE(MatchesNodes(livePose, liveDigit));
    EXPECT_TRUE(MatchesNodes(copyPose, copyDigit));
    // The copy must equal the other target's nodes as well, which shows that its world transforms
    // are the live ones to the last bit.
    EXPECT_TRUE(MatchesNodes(copyPose, liveDigit));
}

TEST(VeldraDigitPose, OnlyAPlainChainOfNodesLoads)
{
    const auto target = MakeTarget(Side::Left);
    FingerBones* digit = target->GetHand()->GetFinger(2);
    DigitPose pose;
    EXPECT_FALSE(pose.Load(nullptr));
    ASSERT_TRUE(pose.Load(digit));
    // A loaded pose knows the nodes of its own chain. The wrist node belongs to the hand but not
    // to the digit, so it is not held.
    EXPECT_TRUE(pose.Holds(NodeAt(digit, 2)));
    EXPECT_FALSE(pose.Holds(target->GetHand()->GetWristNode()));
    // The distal bone moved under the knuckle: no longer a chain.
    ASSERT_TRUE(NodeAt(digit, 2)->SetParent(NodeAt(digit, 0)));
    // The pose still held this digit from the earlier load. A failed load must clear it, so that
    // no bones of the old chain can be used by mistake.
    EXPECT_FALSE(pose.Load(digit));
    EXPECT_EQ(pose.GetBonesSize(), 0u);
}
} // namespace
