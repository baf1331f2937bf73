/*
 * Puts a rigged hand into an uneven pose, lets an OutputSkeleton publish it, and compares the
 * result with a reference skeleton derived from the same source. The reference is either a fresh
 * CloneAndApplyOffset or such a clone overwritten by PoseCopyNodeByNode. One test demands equal
 * bits over several rounds, the other accepts small tolerances after one refresh. The output is
 * built before the source pose changes, so Refresh must run before Fill or the old pose would be
 * compared. Nodes are matched by ID, so publishing order plays no part.
 */
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/RetargetingSystem/OutputSkeleton.h"
#include "tests/HubraLite/RetargetingSystem/HandRig.h"

namespace
{
using namespace KalvoTest::Rig;
using HubraLite::Definitions::NodeType;
using HubraLite::Definitions::SkeletonOutput;
using HubraLite::Definitions::Transform;
using HubraLite::RetargetingSystem::OutputSkeleton;

void ExpectSame(const Transform& actual, const Transform& expected, const std::string& what)
{
    EXPECT_LT(glm::length(actual.GetPosition() - expected.GetPosition()), 1e-5f) << what;
    EXPECT_LT(AngleBetween(actual.GetRotation(), expected.GetRotation()), 0.01f) << what;
    EXPECT_LT(glm::length(actual.GetScale() - expected.GetScale()), 1e-4f) << what;
}

// A skeleton in a pose unlike the rest pose: every node turned, some
// stretched along one axis as scaling to a target does, and some with
// rotation offsets of a quarter turn and more (which move the scale to other
// axes).
std::unique_ptr<Skeleton> MakeTurnedHand()
{
    std::unique_ptr<Skeleton> skeleton = MakeRiggedHand();
    skeleton->AllocateChains();
    skeleton->PrepareSkeletonForRetargeting(true);
    size_t k = 0;
    for (Node* node : skeleton->GetNodes())
    {
        // The x component is 1 before normalizing, so the length is never zero and angleAxis gets
        // the unit axis it needs.
        const glm::vec3 axis = glm::normalize(glm::vec3(1.0f, static_cast<float>(k % 3), 0.5f));
        // The angle grows with the index: the first node gets 0 degrees, the eleventh 90.
        // Multiplying on the right turns each node about its own axes.
        node->SetLocalRotation(node->GetLocalRotation() * glm::angleAxis(glm::radians(9.0f * k), axis));
        if (k % 3 == 1)
        {
            // The factor runs from 1.2 to 1.5: node 1 gets 1.3, node 4 gets 1.2 and node 7 gets
            // 1.5.
            node->SetLocalScale(glm::vec3(1.0f, 1.0f, 1.2f + 0.1f * static_cast<float>(k % 4)));
        }
        if (k % 2 == 0)
        {
            // Offsets range from 80 to 100 degrees. Node 4 is both stretched and offset (scale
            // 1.2, offset 100 degrees), which is the combination that exercises the moving of
            // scale between axes.
            node->ReplaceSettings(new HubraLite::Definitions::NodeSettingsRotationOffset(
                glm::angleAxis(glm::radians(80.0f + 5.0f * static_cast<float>(k % 5)), axis), true));
        }
        ++k;
    }
    return skeleton;
}

// The published pose as the nodes of a copy give it: each copied node, top
// down, set to the source's world pose turned back by its offset.
std::unique_ptr<Skeleton> PoseCopyNodeByNode(const Skeleton& source)
{
    std::unique_ptr<Skeleton> copy = source.CloneAndApplyOffset();
    std::vector<const Node*> pending{source.GetRootNode()};
    while (!pending.empty())
    {
        const Node* node = pending.back();
        pending.pop_back();
        const auto* offset = dynamic_cast<const HubraLite::Definitions::NodeSettingsRotationOffset*>(
            node->GetSettings(HubraLite::Definitions::NodeSettingsType::RotationOffset));
        // A node without an offset gets the identity (w comes first), so its world rotation passes
        // through unchanged.
        const glm::quat toOriginal =
            offset != nullptr ? offset->GetOffsetToOriginalRotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        const glm::vec3 scale = node->GetWorldScale();
        glm::vec3 turned(1.0f);
        const glm::vec3 units[3] = {glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f),
                                    glm::vec3(0.0f, 0.0f, 1.0f)};
        // Finds where each source axis lands by marking it with a 2 and looking for that exact
        // value. If the mark for z comes back in y, a scale of (1, 1, 1.3) becomes (1, 1.3, 1).
        // Factors are multiplied in, so axes landing on the same target combine and a target that
        // none lands on stays 1.
        for (int axis = 2; axis >= 0; --axis)
        {
            const glm::vec3 marked =
                Node::GetMostLikeLeeScaledAxis(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), units[axis], 2.0f, toOriginal);
            turned[marked.x == 2.0f ? 0 : (marked.y == 2.0f ? 1 : 2)] *= scale[axis];
        }
        copy->GetNode(node->GetID())
            ->SetWorldPose(node->GetWorldPosition(), node->GetWorldRotation() * toOriginal, turned);
        // Children go onto the stack last to first, so the first child is popped first and a
        // parent is handled before its children. The index is unsigned, hence the count down to 1
        // with i - 1 inside; a node without children skips the loop.
        for (size_t i = node->GetChildCount(); i > 0; --i)
        {
            pending.push_back(node->GetChildAt(i - 1));
        }
    }
    return copy;
}

// Stricter than comparing floats with ==: 0.0 and -0.0 differ here, and so do a quaternion and its
// negation, though they mean the same rotation. Copying the ten floats into arrays keeps any
// padding of Transform out of the comparison; both lists must keep the same order.
bool SameBits(const Transform& a, const Transform& b)
{
    const std::array<float, 10> x{a.GetPosition().x, a.GetPosition().y, a.GetPosition().z,
                                  a.GetRotation().w, a.GetRotation().x, a.GetRotation().y,
                                  a.GetRotation().z, a.GetScale().x,    a.GetScale().y,
                                  a.GetScale().z};
    const std::array<float, 10> y{b.GetPosition().x, b.GetPosition().y, b.GetPosition().z,
                                  b.GetRotation().w, b.GetRotation().x, b.GetRotation().y,
                                  b.GetRotation().z, b.GetScale().x,    b.GetScale().y,
                                  b.GetScale().z};
    return std::memcmp(x.data(), y.data(), sizeof(x)) == 0;
}

// The refresh keeps the published poses in a table instead of the copied
// nodes; every bit must be what the nodes would give, before the first
// refresh (the copy's own pose) and after refreshes of changed poses.
TEST(OutputSkeletonTests, PublishedPosesAreThoseOfTheCopiedNodesToTheBit)
{
    std::unique_ptr<Skeleton> skeleton = MakeTurnedHand();
    OutputSkeleton output(*skeleton);
    for (int round = 0; round < 3; ++round)
    {
        if (round > 0)
        {
            for (Node* node : skeleton->GetNodes())
            {
                // Turns add up over the rounds, 7 degrees and then 14 more, while the root
                // position below is replaced each time.
                node->SetLocalRotation(node->GetLocalRotation() * RotX(7.0f * static_cast<float>(round)));
            }
            skeleton->GetRootNode()->SetLocalPosition(glm::vec3(0.1f, -0.2f, 0.3f) * static_cast<float>(round));
            output.Refresh();
        }
        // In round 0 the source is still as it was when the output was built, so a plain clone is
        // the right reference. Later rounds need the node-by-node pose, since a fresh clone need
        // not agree to the last bit.
        const std::unique_ptr<Skeleton> reference =
            round > 0 ? PoseCopyNodeByNode(*skeleton) : skeleton->CloneAndApplyOffset();
        SkeletonOutput published;
        output.Fill(published);
        // Without this check an output with no nodes would pass, as the loop below would compare
        // nothing.
        ASSERT_GT(published.GetNumberOfNodes(), 0u);
        ASSERT_EQ(published.GetNumberOfNodes(), output.GetOutputNodeCount());
        for (uint32_t i = 0; i < published.GetNumberOfNodes(); ++i)
        {
            const HubraLite::Definitions::OutputNode* node = published.GetNode(i);
            const Node* expected = reference->GetNode(node->GetNodeID());
            ASSERT_NE(expected, nullptr);
            EXPECT_TRUE(SameBits(node->GetWorldTransform(), expected->GetWorldTransform()))
                << "round " << round << ", node " << node->GetNodeID() << " world";
            EXPECT_TRUE(SameBits(node->GetLocalTransform(), expected->GetLocalTransform()))
                << "round " << round << ", node " << node->GetNodeID() << " local";
        }
    }
}

TEST(OutputSkeletonTests, RefreshedPoseMatchesAFreshCopyWithOffsetsApplied)
{
    std::unique_ptr<Skeleton> skeleton = MakeTurnedHand();
    OutputSkeleton output(*skeleton);
    // The pose changes after the copy was made.
    for (Node* node : skeleton->GetNodes())
    {
        node->SetLocalRotation(node->GetLocalRotation() * RotX(11.0f));
    }
    output.Refresh();
    SkeletonOutput refreshed;
    output.Fill(refreshed);

    const std::unique_ptr<Skeleton> reference = skeleton->CloneAndApplyOffset();
    size_t published = 0;
    for (const Node* node : reference->GetNodes())
    {
        // The conditional binds looser than &&, so this adds 1 for a node that is animated and not
        // a leaf, and 0 otherwise.
        published += reference->IsNodeAnimated(node->GetID()) && node->GetNodeType() != NodeType::Leaf ? 1 : 0;
    }
    ASSERT_GT(published, 0u);
    // The loop below visits published nodes only, so a node missing from the output would show up
    // just in this count.
    EXPECT_EQ(refreshed.GetNumberOfNodes(), published);
    for (uint32_t i = 0; i < refreshed.GetNumberOfNodes(); ++i)
    {
        const HubraLite::Definitions::OutputNode* node = refreshed.GetNode(i);
        const Node* expected = reference->GetNode(node->GetNodeID());
        // Stops the test here, because the comparisons below dereference the pointer.
        ASSERT_NE(expected, nullptr);
        const std::string what = "node " + std::to_string(node->GetNodeID());
        ExpectSame(node->GetWorldTransform(), expected->GetWorldTransform(), what + " world");
        ExpectSame(node->GetLocalTransform(), expected->GetLocalTransform(), what + " local");
    }
}
} // namespace
