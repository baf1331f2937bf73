#include <memory>
#include <string>

#include <gtest/gtest.h>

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

TEST(OutputSkeletonTests, RefreshedPoseMatchesAFreshCopyWithOffsetsApplied)
{
    std::unique_ptr<Skeleton> skeleton = MakeRiggedHand();
    skeleton->AllocateChains();
    skeleton->PrepareSkeletonForRetargeting(true);

    // A pose unlike the rest pose: every node turned, some stretched along
    // one axis as scaling to a target does.
    size_t k = 0;
    for (Node* node : skeleton->GetNodes())
    {
        const glm::vec3 axis = glm::normalize(glm::vec3(1.0f, static_cast<float>(k % 3), 0.5f));
        node->SetLocalRotation(node->GetLocalRotation() * glm::angleAxis(glm::radians(9.0f * k), axis));
        if (k % 3 == 1)
        {
            node->SetLocalScale(glm::vec3(1.0f, 1.0f, 1.2f + 0.1f * static_cast<float>(k % 4)));
        }
        if (k % 2 == 0)
        {
            // Offsets of a quarter turn and more move the scale to other axes.
            node->ReplaceSettings(new HubraLite::Definitions::NodeSettingsRotationOffset(
                glm::angleAxis(glm::radians(80.0f + 5.0f * static_cast<float>(k % 5)), axis), true));
        }
        ++k;
    }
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
        published += reference->IsNodeAnimated(node->GetID()) && node->GetNodeType() != NodeType::Leaf ? 1 : 0;
    }
    ASSERT_GT(published, 0u);
    EXPECT_EQ(refreshed.GetNumberOfNodes(), published);
    for (uint32_t i = 0; i < refreshed.GetNumberOfNodes(); ++i)
    {
        const HubraLite::Definitions::OutputNode* node = refreshed.GetNode(i);
        const Node* expected = reference->GetNode(node->GetNodeID());
        ASSERT_NE(expected, nullptr);
        const std::string what = "node " + std::to_string(node->GetNodeID());
        ExpectSame(node->GetWorldTransform(), expected->GetWorldTransform(), what + " world");
        ExpectSame(node->GetLocalTransform(), expected->GetLocalTransform(), what + " local");
    }
}
} // namespace
