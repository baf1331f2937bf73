#include <vector>

#include <gtest/gtest.h>

#include "Math/Average.h"
#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace AverageTests
{
namespace
{
using KalvoTest::IsFinite;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;

glm::quat AxisAngle(float degrees, glm::vec3 axis)
{
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

TEST(AverageOfVectors, IsTheComponentWiseMean)
{
    EXPECT_EQ(glm::Average(std::vector<glm::vec3>{{1, 2, 3}}), glm::vec3(1, 2, 3));
    EXPECT_TRUE(VecNear(glm::Average(std::vector<glm::vec3>{{1, 2, 3}, {3, -2, 0}, {2, 3, 6}}), glm::vec3(2, 1, 3)));
}

TEST(AverageOfVectors, EmptyListGivesZero)
{
    EXPECT_EQ(glm::Average(std::vector<glm::vec3>{}), glm::vec3(0.0f));
}

TEST(AverageOfRotations, OfOneOrEqualRotationsIsThatRotation)
{
    const glm::quat rotations[] = {glm::s_IdentityQuaternion, AxisAngle(40.0f, glm::vec3(1, 2, 3)),
                                   glm::UnityEuler(10.0f, 200.0f, -30.0f)};
    for (const glm::quat& q : rotations)
    {
        EXPECT_TRUE(SameRotation(glm::Average(std::vector<glm::quat>{q}), q));
        EXPECT_TRUE(SameRotation(glm::Average(std::vector<glm::quat>{q, -q, q}), q));
    }
}

TEST(AverageOfRotations, IsBetweenTheRotations)
{
    // Mean forward and up of yaw -20 and yaw +20 point along yaw 0.
    const glm::quat average =
        glm::Average(std::vector<glm::quat>{AxisAngle(-20.0f, glm::vec3(0, 1, 0)), AxisAngle(20.0f, glm::vec3(0, 1, 0))});
    ASSERT_TRUE(IsFinite(average));
    const glm::vec3 forward = average * glm::vec3(0, 0, 1);
    EXPECT_NEAR(forward.x, 0.0f, 1e-6f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-6f);
    EXPECT_GT(forward.z, 0.0f);
}

TEST(AverageOfRotations, DegenerateListsGiveFiniteRotations)
{
    EXPECT_EQ(glm::Average(std::vector<glm::quat>{}), glm::s_IdentityQuaternion);
    // Exact quaternions, so that the sums cancel exactly.
    const glm::quat halfTurnY(0.0f, 0.0f, 1.0f, 0.0f);
    const glm::quat halfTurnZ(0.0f, 0.0f, 0.0f, 1.0f);
    const glm::quat thirdTurn(0.5f, 0.5f, 0.5f, 0.5f);         // X to Y, Y to Z, Z to X
    const glm::quat backThirdTurn(0.5f, -0.5f, -0.5f, -0.5f);  // X to Z, Y to X, Z to Y

    // Opposite forwards cancel: no direction at all.
    const glm::quat cancelled = glm::Average(std::vector<glm::quat>{glm::s_IdentityQuaternion, halfTurnY});
    EXPECT_TRUE(IsFinite(cancelled));
    // Opposite ups cancel: the forward is kept.
    const glm::quat noUp = glm::Average(std::vector<glm::quat>{glm::s_IdentityQuaternion, halfTurnZ});
    ASSERT_TRUE(IsFinite(noUp));
    EXPECT_TRUE(VecNear(noUp * glm::vec3(0, 0, 1), glm::vec3(0, 0, 1)));
    // The mean up equals the mean forward, (1, 1, 1) / 3.
    const glm::quat parallel =
        glm::Average(std::vector<glm::quat>{glm::s_IdentityQuaternion, thirdTurn, backThirdTurn});
    ASSERT_TRUE(IsFinite(parallel));
    EXPECT_NEAR(glm::length(parallel), 1.0f, 1e-6f);
    EXPECT_TRUE(VecNear(parallel * glm::vec3(0, 0, 1), glm::normalize(glm::vec3(1, 1, 1))));
}
} // namespace
} // namespace AverageTests
