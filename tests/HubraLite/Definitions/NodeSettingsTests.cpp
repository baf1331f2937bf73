/*
 * Checks the settings objects that can be attached to a node: how a rotation offset answers
 * depending on its applied flag, which type code each kind reports, and that clones are
 * independent of their source. Each test builds its settings directly, without a node.
 */
#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/NodeSettings.h"
#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace NodeSettingsTests
{
namespace
{
using namespace HubraLite::Definitions;
using KalvoTest::QuatNear;
using KalvoTest::VecNear;

const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);

TEST(NodeSettingsRotationOffset, OffsetsFollowTheAppliedFlag)
{
    // The two getters are complementary. While the offset is pending, the way to the fixed
    // rotation is the offset and the way to the original is the identity; once applied, the first
    // becomes the identity and the second undoes the offset.
    const glm::quat offset = glm::UnityEuler(10.0f, 70.0f, -35.0f);
    NodeSettingsRotationOffset settings(offset, false);
    EXPECT_FALSE(settings.GetIsApplied());
    EXPECT_TRUE(QuatNear(settings.GetOffsetToFixedRotation(), offset));
    EXPECT_TRUE(QuatNear(settings.GetOffsetToOriginalRotation(), s_Identity));

    settings.SetIsApplied(true);
    EXPECT_TRUE(QuatNear(settings.GetOffsetToFixedRotation(), s_Identity));
    EXPECT_TRUE(QuatNear(settings.GetOffsetToOriginalRotation(), glm::conjugate(offset)));
    // The stored offset itself is kept.
    EXPECT_TRUE(QuatNear(settings.GetRotationOffset(), offset));
}

TEST(NodeSettingsRotationOffset, OriginalRotationIsTheTrueInverseOfANonUnitOffset)
{
    // For a quaternion that is not of unit length the conjugate alone is no inverse. Here the
    // squared norm is 14.25, so offset times conjugate would give 14.25 instead of 1, and the
    // division is needed.
    const glm::quat offset(2.0f, 0.5f, -1.0f, 3.0f);
    const NodeSettingsRotationOffset settings(offset, true);
    const glm::quat inverse = settings.GetOffsetToOriginalRotation();
    EXPECT_TRUE(QuatNear(offset * inverse, s_Identity));
    EXPECT_TRUE(QuatNear(inverse * offset, s_Identity));
    const float normSquared = 4.0f + 0.25f + 1.0f + 9.0f;
    EXPECT_TRUE(QuatNear(inverse, glm::quat(2.0f, -0.5f, 1.0f, -3.0f) / normSquared));
}

TEST(NodeSettings, KindsReportTheirTypeCodes)
{
    // The casts pin the numeric values, so reordering the enumeration fails here even though code
    // using the names would still compile.
    EXPECT_EQ(static_cast<int>(NodeSettingsFoot(1.0f).GetType()), 0);
    EXPECT_EQ(static_cast<int>(NodeSettingsIK(1.0f).GetType()), 1);
    EXPECT_EQ(static_cast<int>(NodeSettingsRotationOffset(s_Identity, false).GetType()), 2);
    EXPECT_EQ(static_cast<int>(NodeSettingsLeaf(glm::vec3(0.0f), 1.0f).GetType()), 3);
}

TEST(NodeSettings, ClonesCopyEveryFieldAndOutliveTheirSource)
{
    auto foot = std::make_unique<NodeSettingsFoot>(0.12f);
    auto ik = std::make_unique<NodeSettingsIK>(-3.5f);
    auto offset = std::make_unique<NodeSettingsRotationOffset>(glm::UnityEuler(5.0f, 6.0f, 7.0f), true);
    auto leaf = std::make_unique<NodeSettingsLeaf>(glm::vec3(0.0f, 0.6f, 0.8f), 0.04f);

    std::unique_ptr<NodeSettings> footClone(foot->Clone());
    std::unique_ptr<NodeSettings> ikClone(ik->Clone());
    std::unique_ptr<NodeSettings> offsetClone(offset->Clone());
    std::unique_ptr<NodeSettings> leafClone(leaf->Clone());
    // Read before the sources are destroyed, because it is the reference for the cloned offset.
    // The clones are examined after the resets, so one that still pointed into its source would be
    // caught using freed memory.
    const glm::quat offsetValue = offset->GetRotationOffset();
    foot.reset();
    ik.reset();
    offset.reset();
    leaf.reset();

    // Each type is asserted before its static_cast, since casting to the wrong kind would be
    // undefined behaviour. The values are compared exactly because a copy involves no arithmetic.
    ASSERT_EQ(footClone->GetType(), NodeSettingsType::Foot);
    EXPECT_EQ(static_cast<NodeSettingsFoot&>(*footClone).GetHeightFromGround(), 0.12f);
    ASSERT_EQ(ikClone->GetType(), NodeSettingsType::IK);
    EXPECT_EQ(static_cast<NodeSettingsIK&>(*ikClone).GetAimOffset(), -3.5f);
    ASSERT_EQ(offsetClone->GetType(), NodeSettingsType::RotationOffset);
    const auto& offsetCopy = static_cast<NodeSettingsRotationOffset&>(*offsetClone);
    EXPECT_TRUE(offsetCopy.GetIsApplied());
    EXPECT_EQ(offsetCopy.GetRotationOffset(), offsetValue);
    ASSERT_EQ(leafClone->GetType(), NodeSettingsType::Leaf);
    const auto& leafCopy = static_cast<NodeSettingsLeaf&>(*leafClone);
    EXPECT_TRUE(VecNear(leafCopy.GetDirection(), glm::vec3(0.0f, 0.6f, 0.8f), 0.0f));
    EXPECT_EQ(leafCopy.GetLength(), 0.04f);
}
} // namespace
} // namespace NodeSettingsTests
