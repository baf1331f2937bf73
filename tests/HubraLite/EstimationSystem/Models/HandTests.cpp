/*
 * Tests the Hand model, which picks the wrist, fingers and bones out of a skeleton and pairs the
 * bones with limits from HandExtents. The built-in left and right hands are loaded and the model
 * is compared with the records of the file, while nodes and skeletons made in code cover copied
 * poses, absent parts and the ownership of the wrist transforms. Bones refer to the skeleton's
 * nodes by pointer, so a rotation set through a bone changes the skeleton itself. For that reason
 * the tests declare the skeleton before the Hand, which makes it outlive the model.
 */
#include "HubraLite/EstimationSystem/Models/Hand.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"
#include "HubraLite/FileLoader/KSKLLoader.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/support/LogCapture.h"

namespace HandTests
{
namespace
{
using HubraLite::Definitions::Chain;
using HubraLite::Definitions::ChainSettingsFinger;
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::NodeType;
using HubraLite::Definitions::Skeleton;
using HubraLite::Definitions::Transform;
using HubraLite::EstimationSystem::Files::TarviHandModel;
using HubraLite::EstimationSystem::Models::FingerBone;
using HubraLite::EstimationSystem::Models::FingerBones;
using HubraLite::EstimationSystem::Models::Hand;
using HubraLite::EstimationSystem::Models::HandExtents;
using HubraLite::EstimationSystem::Models::JointExtents;

const float s_NaN = std::numeric_limits<float>::quiet_NaN();

// Loads the left hand for "l" and the right hand for anything else. The loader fills a raw pointer
// that the returned unique_ptr takes over. A failed load is only recorded here, since the ASSERT
// macros need a function returning void; callers therefore check the result for null themselves.
std::unique_ptr<KalvoSDK::SkeletonSetup> LoadSetup(const std::string& side)
{
    KalvoSDK::SkeletonSetup* setup = nullptr;
    const bool ok = HubraLite::FileLoader::KSKL::FromKSKL(
        side == "l" ? TarviHandModel::GetLeftHandFile() : TarviHandModel::GetRightHandFile(), setup);
    EXPECT_TRUE(ok);
    return std::unique_ptr<KalvoSDK::SkeletonSetup>(setup);
}

// Finds a file record by name, or null if there is none. The setup keeps ownership, so the result
// is valid only as long as the setup lives.
const NodeSetup* FindSetupNode(const KalvoSDK::SkeletonSetup& setup, const std::string& name)
{
    for (const auto& node : setup.nodes)
    {
        if (name == node->name)
        {
            return node.get();
        }
    }
    return nullptr;
}

float Length(const KalvoVec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void ExpectLimits(const JointExtents& actual, const JointExtents& expected)
{
    EXPECT_FLOAT_EQ(actual.GetDefault(), expected.GetDefault());
    EXPECT_FLOAT_EQ(actual.GetExtents().x, expected.GetExtents().x);
    EXPECT_FLOAT_EQ(actual.GetExtents().y, expected.GetExtents().y);
    EXPECT_FLOAT_EQ(actual.GetSoftLimit(), expected.GetSoftLimit());
}

// The side is also the suffix of the node names, as in "hand_l"; prepared chooses whether the
// skeleton goes through PrepareSkeletonForRetargeting before the model is built.
struct BuiltInCase
{
    std::string side;
    bool prepared;
};

class BuiltInHandTest : public ::testing::TestWithParam<BuiltInCase>
{
};

// The model over a built-in hand: the wrist, five fingers with the expected
// nodes in order, rest rotations and limits, and bones that follow each other
// by the node offsets of the file.
TEST_P(BuiltInHandTest, FindsWristFingersAndBones)
{
    const std::string side = GetParam().side;
    const std::unique_ptr<KalvoSDK::SkeletonSetup> setup = LoadSetup(side);
    ASSERT_NE(setup, nullptr);
    Skeleton skeleton(*setup);
    // This has to come before the Hand is built: a bone keeps its own rest rotation, and the loop
    // below expects it to equal the node's current local rotation.
    if (GetParam().prepared)
    {
        skeleton.PrepareSkeletonForRetargeting(true);
    }
    const HandExtents extents(DeviceFamilyType::Veldra);
    const Hand hand(&skeleton, extents);

    ASSERT_NE(hand.GetWristNode(), nullptr);
    EXPECT_EQ(hand.GetWristNode()->GetName(), "hand_" + side);
    // The wrist must be the skeleton's own node, not a copy of it.
    EXPECT_EQ(hand.GetWristNode(), skeleton.GetNode(0));
    // Before anything is set, the IMU rotation is the identity and both wrist transforms are null.
    const glm::quat imu = hand.GetImuWristRotation();
    EXPECT_EQ(imu, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(hand.GetLocalWristTransformPtr(), nullptr);
    EXPECT_EQ(hand.GetTrackedWristTransformPtr(), nullptr);

    const std::vector<std::string> fingers = {"thumb", "index", "middle", "ring", "pinky"};
    const std::vector<std::string> suffixes = {"_01_", "_02_", "_03_", "_tip_"};
    ASSERT_EQ(hand.GetFingersSize(), fingers.size());
    ASSERT_EQ(hand.GetFingers().size(), fingers.size());
    for (unsigned int f = 0; f < fingers.size(); ++f)
    {
        SCOPED_TRACE(fingers[f]);
        FingerBones* finger = hand.GetFinger(f);
        EXPECT_EQ(hand.GetFingers()[f], finger);
        // Relies on ChainType numbering the digits in a row from 5, thumb first, so f = 1 gives 6
        // for the index finger. Renumbering the enum would pair fingers with the wrong limits
        // here.
        const auto* fingerExtents = extents.GetFingerExtents(static_cast<ChainType>(5 + f));
        ASSERT_NE(fingerExtents, nullptr);
        ASSERT_EQ(finger->GetBonesSize(), suffixes.size());
        ASSERT_EQ(finger->GetBonePtrs().size(), suffixes.size());

        // The chain length from the world poses against the lengths of the
        // file's local offsets (scales differ from 1 by at most 2.1e-6).
        float modelLength = 0.0f;
        float fileLength = 0.0f;
        for (unsigned int b = 0; b < suffixes.size(); ++b)
        {
            const std::string name = fingers[f] + suffixes[b] + side;
            SCOPED_TRACE(name);
            const FingerBone* bone = finger->GetBonePtrAt(b);
            EXPECT_EQ(finger->GetBonePtrs()[b], bone);
            ASSERT_NE(bone->GetNode(), nullptr);
            EXPECT_EQ(bone->GetNode()->GetName(), name);
            EXPECT_EQ(bone->GetRestRotation(), bone->GetNode()->GetLocalRotation());
            ExpectLimits(bone->GetExtentStretch(), fingerExtents->GetFingerExtentsAt(b));
            // Only the first bone may spread; the others must carry zero limits. For the tip, b =
            // 3, the stretch limits compared above are zero as well.
            ExpectLimits(bone->GetExtentSpread(), b == 0 ? fingerExtents->GetSpreadExtents() : JointExtents());
            const NodeSetup* record = FindSetupNode(*setup, name);
            ASSERT_NE(record, nullptr);
            // The file's rotations are compared only for the unprepared skeleton, whereas the
            // lengths below must match in both cases.
            if (!GetParam().prepared)
            {
                // The glm::quat constructor takes w first, so the components are passed by name
                // rather than in x, y, z, w order.
                const KalvoQuaternion& q = record->transform.rotation;
                // The same rotation up to rounding and the sign of the quaternion.
                const glm::quat file = glm::normalize(glm::quat(q.w, q.x, q.y, q.z));
                // The dot product of two unit quaternions is the cosine of half the angle between
                // them, so a tolerance of 1e-6 allows a difference of roughly 0.16 degrees.
                EXPECT_NEAR(std::fabs(glm::dot(bone->GetRestRotation(), file)), 1.0f, 1e-6f);
            }
            // Bone 0 has no predecessor in this list, so three gaps are summed: 01 to 02, 02 to 03
            // and 03 to tip. Each node's file position is its offset from its parent, hence its
            // length should equal the world distance to the bone before it.
            if (b > 0)
            {
                modelLength += glm::distance(finger->GetBonePtrAt(b - 1)->GetNode()->GetWorldPosition(),
                    bone->GetNode()->GetWorldPosition());
                fileLength += Length(record->transform.position);
            }
        }
        // Keeps the next check from passing on two sums that are both zero.
        EXPECT_GT(fileLength, 0.05f);
        EXPECT_NEAR(modelLength, fileLength, 1e-5f);

        const FingerBone* metacarpal = finger->GetMetacarpalBonePtr();
        // The thumb has no separate metacarpal bone; its metacarpal limits were already checked on
        // bone 0, so the remaining checks apply to the other four fingers only.
        if (f == 0)
        {
            EXPECT_EQ(metacarpal, nullptr);
            continue;
        }
        ASSERT_NE(metacarpal, nullptr);
        ASSERT_NE(metacarpal->GetNode(), nullptr);
        EXPECT_EQ(metacarpal->GetNode()->GetName(), fingers[f] + "_metacarpal_" + side);
        ExpectLimits(metacarpal->GetExtentStretch(), fingerExtents->GetMetacarpalExtents());
        ExpectLimits(metacarpal->GetExtentSpread(), JointExtents());
        // The offset stored with the first finger bone is the distance from the metacarpal to it,
        // so the knuckle's record is the one to measure, not the metacarpal's.
        const NodeSetup* knuckle = FindSetupNode(*setup, fingers[f] + "_01_" + side);
        ASSERT_NE(knuckle, nullptr);
        EXPECT_NEAR(glm::distance(metacarpal->GetNode()->GetWorldPosition(),
                        finger->GetBonePtrAt(0)->GetNode()->GetWorldPosition()),
            Length(knuckle->transform.position), 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, BuiltInHandTest,
    ::testing::Values(BuiltInCase{"l", false}, BuiltInCase{"r", false}, BuiltInCase{"l", true},
        BuiltInCase{"r", true}));

TEST(FingerBoneTest, AxesAreTheSameForEveryBone)
{
    // A bone without a node is allowed; its rest rotation is then the identity, as checked below.
    const FingerBone a(nullptr, JointExtents(), JointExtents());
    const FingerBone b(nullptr, JointExtents(1, 2), JointExtents(3, 4));
    EXPECT_EQ(a.GetForward(), glm::vec3(0, 0, 1));
    EXPECT_EQ(a.GetUp(), glm::vec3(0, 1, 0));
    EXPECT_EQ(a.GetRight(), glm::vec3(1, 0, 0));
    // Comparing addresses shows that the axes are shared by the bones and returned by reference,
    // not stored once per bone.
    EXPECT_EQ(&a.GetForward(), &b.GetForward());
    EXPECT_EQ(a.GetRestRotation(), glm::quat(1, 0, 0, 0));
    // The first limits are the spread, the second the stretch.
    EXPECT_FLOAT_EQ(b.GetExtentSpread().GetExtents().y, 2.0f);
    EXPECT_FLOAT_EQ(b.GetExtentStretch().GetExtents().y, 4.0f);
}

// Copies the finite parts of another node's local pose and keeps the rest.
TEST(FingerBoneTest, OverwriteCopiesFiniteLocalPoseOnly)
{
    Node target(1, "target", NodeType::Joint, {});
    Node source(2, "source", NodeType::Joint, {});
    const glm::quat kept = glm::normalize(glm::quat(0.9f, 0.1f, 0.2f, 0.3f));
    target.SetLocalRotation(kept);
    source.SetLocalPosition(glm::vec3(1, 2, 3));
    // One NaN component spoils the whole rotation, so none of it may be copied, while position and
    // scale, which are finite, still arrive.
    source.SetLocalRotation(glm::quat(s_NaN, 0, 0, 0));
    source.SetLocalScale(glm::vec3(2, 2, 2));
    // Built after the target has its rotation, because the bone takes its rest rotation from the
    // node at this point.
    FingerBone bone(&target, JointExtents(), JointExtents());
    const FingerBone other(&source, JointExtents(), JointExtents());

    bone.Overwrite(&other);
    EXPECT_EQ(target.GetLocalPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(target.GetLocalRotation(), kept);
    EXPECT_EQ(target.GetLocalScale(), glm::vec3(2, 2, 2));
    EXPECT_EQ(bone.GetRestRotation(), kept);

    // With a finite rotation the same pair of bones copies normally, so the earlier refusal has no
    // lasting effect.
    source.SetLocalRotation(glm::quat(0, 1, 0, 0));
    bone.Overwrite(&other);
    EXPECT_EQ(target.GetLocalRotation(), glm::quat(0, 1, 0, 0));

    // Missing nodes or bones copy nothing.
    bone.Overwrite(nullptr);
    FingerBone empty(nullptr, JointExtents(), JointExtents());
    // A bone without a node is tried first as the target and then as the source.
    empty.Overwrite(&other);
    bone.Overwrite(&empty);
    EXPECT_EQ(target.GetLocalRotation(), glm::quat(0, 1, 0, 0));
}

// One finger overwritten from another model: metacarpal and every bone take
// the source's local rotations.
TEST(FingerBonesTest, OverwriteCopiesMetacarpalAndBones)
{
    const std::unique_ptr<KalvoSDK::SkeletonSetup> setup = LoadSetup("l");
    ASSERT_NE(setup, nullptr);
    // Two skeletons from one setup start with equal poses but have separate nodes, so posing one
    // leaves the other at rest.
    Skeleton live(*setup);
    Skeleton copy(*setup);
    const HandExtents extents(DeviceFamilyType::Veldra);
    const Hand liveHand(&live, extents);
    Hand copyHand(&copy, extents);
    ASSERT_EQ(liveHand.GetFingersSize(), 5u);
    ASSERT_EQ(copyHand.GetFingersSize(), 5u);

    FingerBones* source = liveHand.GetFinger(2);
    std::vector<glm::quat> posed;
    const glm::quat bend = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1));
    source->GetMetacarpalBonePtr()->GetNode()->SetLocalRotation(bend);
    for (FingerBone* bone : source->GetBonePtrs())
    {
        // Turning each bone 30 degrees away from rest makes the posed values differ from those the
        // copy starts with; otherwise an Overwrite that did nothing would pass.
        bone->GetNode()->SetLocalRotation(bone->GetRestRotation() * bend);
        // Read back from the node instead of reusing the product, so the exact comparison below is
        // against what the node really holds.
        posed.push_back(bone->GetNode()->GetLocalRotation());
    }
    FingerBones* target = copyHand.GetFinger(2);
    target->Overwrite(source);
    EXPECT_EQ(target->GetMetacarpalBonePtr()->GetNode()->GetLocalRotation(), bend);
    for (unsigned int b = 0; b < target->GetBonesSize(); ++b)
    {
        EXPECT_EQ(target->GetBonePtrAt(b)->GetNode()->GetLocalRotation(), posed[b]);
        // Overwriting changes the node's pose, but the target bone keeps its own rest rotation.
        EXPECT_NE(target->GetBonePtrAt(b)->GetRestRotation(), posed[b]);
    }
    // Another finger of the copy is untouched.
    const FingerBones* index = copyHand.GetFinger(1);
    EXPECT_EQ(index->GetBonePtrAt(0)->GetNode()->GetLocalRotation(), index->GetBonePtrAt(0)->GetRestRotation());
}

// A skeleton made in code: a hand chain is missing, one finger chain names a
// metacarpal that is not there and the other has fewer bones.
class HandOddSkeletonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = AddNode(0, "root", nullptr);
        Node* a1 = AddNode(1, "a1", m_Root);
        Node* a2 = AddNode(2, "a2", a1);
        Node* a3 = AddNode(3, "a3", a2);
        Node* b1 = AddNode(4, "b1", m_Root);
        m_Skeleton.SetRootNode(m_Root);
        // The first chain names node 99 as its metacarpal, an id that no node here has; the second
        // passes -1 and has a single bone.
        AddFinger(10, ChainType::FingerIndex, {a1, a2, a3}, 99);
        AddFinger(11, ChainType::FingerMiddle, {b1}, -1);
    }

    // Creates a joint 0.02 along negative X from its parent and hands it to the skeleton; nothing
    // here deletes it. The parent must already exist, and the order of calls decides the child
    // index, which the test relies on.
    Node* AddNode(uint32_t id, const char* name, Node* parent)
    {
        Node* node = new Node(id, name, NodeType::Joint, {});
        node->SetLocalPosition(glm::vec3(-0.02f, 0, 0));
        m_Skeleton.AddNode(node);
        if (parent != nullptr)
        {
            parent->AddChild(node);
        }
        return node;
    }

    // Builds a finger chain over nodes that already exist. The metacarpal is passed as a node id,
    // not a pointer, which is what allows an id without a node. The settings go to the chain and
    // the chain to the skeleton, and neither is deleted here.
    void AddFinger(uint32_t id, ChainType type, const std::vector<Node*>& nodes, int32_t metacarpal)
    {
        Chain* chain = new Chain(id);
        chain->SetType(type);
        chain->SetNodes(nodes);
        chain->SetChainSettings(new ChainSettingsFinger(false, metacarpal, 0, 0.0f));
        m_Skeleton.AddChain(chain);
    }

    Skeleton m_Skeleton;
    // Points into m_Skeleton and is not owned.
    Node* m_Root = nullptr;
};

TEST_F(HandOddSkeletonTest, MissingPartsLeaveAUsableModel)
{
    // Must exist before the Hand, so that messages logged while the model is built are captured.
    KalvoTest::LogCapture log;
    const HandExtents extents(DeviceFamilyType::Tarvi1);
    const Hand hand(&m_Skeleton, extents);
    // Without a hand chain the wrist stays null; the skeleton's root is not used in its place.
    EXPECT_EQ(hand.GetWristNode(), nullptr);
    ASSERT_EQ(hand.GetFingersSize(), 2u);
    EXPECT_EQ(hand.GetFinger(0)->GetBonesSize(), 3u);
    EXPECT_EQ(hand.GetFinger(0)->GetMetacarpalBonePtr(), nullptr);
    // Neither finger has a metacarpal, yet only one message is expected: id 99 is reported, and -1
    // passes silently.
    EXPECT_EQ(log.Count("Metacarpal bone node not found", 3), 1u);
    EXPECT_EQ(hand.GetFinger(1)->GetBonesSize(), 1u);
    EXPECT_EQ(hand.GetFinger(1)->GetMetacarpalBonePtr(), nullptr);

    // The shorter finger overwrites only the bones it has.
    hand.GetFinger(0)->GetBonePtrAt(1)->GetNode()->SetLocalRotation(glm::quat(0, 0, 1, 0));
    // Child 1 of the root is b1, the only bone of the second finger; child 0 is a1, which was
    // added first.
    m_Root->GetChildAt(1)->SetLocalRotation(glm::quat(0, 0, 0, 1));
    hand.GetFinger(0)->Overwrite(hand.GetFinger(1));
    EXPECT_EQ(hand.GetFinger(0)->GetBonePtrAt(0)->GetNode()->GetLocalRotation(), glm::quat(0, 0, 0, 1));
    EXPECT_EQ(hand.GetFinger(0)->GetBonePtrAt(1)->GetNode()->GetLocalRotation(), glm::quat(0, 0, 1, 0));
    // There is nothing to compare here; the call only has to return when given no source.
    hand.GetFinger(0)->Overwrite(nullptr);
}

TEST(HandTest, NullSkeletonGivesAnEmptyModel)
{
    const HandExtents extents(DeviceFamilyType::Tarvi3);
    const Hand hand(nullptr, extents);
    EXPECT_EQ(hand.GetWristNode(), nullptr);
    EXPECT_EQ(hand.GetFingersSize(), 0u);
    EXPECT_TRUE(hand.GetFingers().empty());
}

TEST(HandTest, WristRotationAndTransformsAreKeptAndReplaced)
{
    const HandExtents extents(DeviceFamilyType::Tarvi1);
    Hand hand(nullptr, extents);
    const glm::quat turned(0, 1, 0, 0);
    hand.SetImuWristRotation(turned);
    EXPECT_EQ(hand.GetImuWristRotation(), turned);
    // A rotation with a NaN or infinite component is ignored, and the last finite one stays in
    // force.
    hand.SetImuWristRotation(glm::quat(s_NaN, 0, 0, 0));
    EXPECT_EQ(hand.GetImuWristRotation(), turned);
    hand.SetImuWristRotation(glm::quat(1, std::numeric_limits<float>::infinity(), 0, 0));
    EXPECT_EQ(hand.GetImuWristRotation(), turned);

    // The sanitizer build reports a transform that is not deleted.
    auto* local = new Transform(glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0), glm::vec3(1));
    hand.SetLocalWristTransform(local);
    EXPECT_EQ(hand.GetLocalWristTransformPtr(), local);
    // Setting the pointer that is already held must not delete it; if it did, the null call below
    // would delete the same transform a second time.
    hand.SetLocalWristTransform(local);
    EXPECT_EQ(hand.GetLocalWristTransformPtr(), local);
    // Null clears the transform, and the Hand frees the one it held, so the local pointer must not
    // be used after this.
    hand.SetLocalWristTransform(nullptr);
    EXPECT_EQ(hand.GetLocalWristTransformPtr(), nullptr);
    // Left in place on purpose, so that the Hand still owns a transform when it is destroyed.
    hand.SetLocalWristTransform(new Transform(Transform::Default()));

    auto* tracked = new Transform(glm::vec3(4, 5, 6), glm::quat(1, 0, 0, 0), glm::vec3(1));
    hand.SetTrackedWristTransform(tracked);
    EXPECT_EQ(hand.GetTrackedWristTransformPtr(), tracked);
    // Replacing a transform frees the previous one, which leaves tracked dangling. The position
    // tells the two apart: 4, 5, 6 before and the origin after.
    hand.SetTrackedWristTransform(new Transform(Transform::Default()));
    EXPECT_NE(hand.GetTrackedWristTransformPtr(), nullptr);
    EXPECT_EQ(hand.GetTrackedWristTransformPtr()->GetPosition(), glm::vec3(0));
}
} // namespace
} // namespace HandTests
