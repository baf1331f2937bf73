#include <cmath>
#include <limits>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/RetargetingSystem/AxisRotation.h"
#include "Math/Math.h"

namespace
{
using HubraLite::RetargetingSystem::AxesOfLook;
using HubraLite::RetargetingSystem::AxisRotation;
using HubraLite::RetargetingSystem::BlendTowards;

// Rounding of a few operations on unit quaternions.
constexpr float s_Tolerance = 2e-6f;

glm::quat Turn(float degrees, glm::vec3 axis)
{
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

// The largest component difference, q and -q being one rotation.
float Distance(glm::quat a, glm::quat b)
{
    float same = 0.0f;
    float opposite = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        same = std::max(same, std::fabs(a[i] - b[i]));
        opposite = std::max(opposite, std::fabs(a[i] + b[i]));
    }
    return std::min(same, opposite);
}

// The axes a solved chain gives a node: a unit forward and the unit up
// perpendicular to it towards the given side.
AxisRotation Axes(glm::vec3 forward, glm::vec3 side)
{
    const glm::vec3 unit = glm::normalize(forward);
    return AxesOfLook(unit, glm::normalize(glm::cross(unit, side)));
}

TEST(AxisRotationTests, BlendTowardsAxesIsTheBlendTowardsTheirLookRotation)
{
    struct Case
    {
        glm::quat from;
        glm::vec3 forward;
        glm::vec3 side;
        float weight;
    };
    const Case cases[] = {
        {glm::quat(1.0f, 0.0f, 0.0f, 0.0f), {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 0.0f},
        {glm::quat(1.0f, 0.0f, 0.0f, 0.0f), {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 1.0f},
        {Turn(30.0f, {1.0f, 0.0f, 0.0f}), {0.0f, -0.3f, 1.0f}, {1.0f, 0.0f, 0.0f}, 2.0f / 9.0f},
        {Turn(75.0f, {0.2f, 1.0f, 0.1f}), {0.4f, -0.8f, 0.3f}, {0.9f, 0.1f, -0.2f}, 0.5f},
        {Turn(-140.0f, {1.0f, 1.0f, 0.0f}), {-0.2f, 0.1f, -1.0f}, {0.0f, 1.0f, 0.3f}, 0.8f},
        {Turn(170.0f, {0.0f, 0.3f, 1.0f}), {0.0f, 1.0f, 0.1f}, {-1.0f, 0.0f, 0.0f}, 2.0f / 9.0f},
        // Forwards nearly opposite.
        {Turn(179.0f, {0.0f, 1.0f, 0.0f}), {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 0.3f},
    };
    for (const Case& c : cases)
    {
        const AxisRotation target = Axes(c.forward, c.side);
        const glm::quat look = glm::LookRotation(target.forward, target.up);
        const glm::quat expected = glm::Blend(c.from, look, c.weight);
        glm::quat actual;
        EXPECT_TRUE(BlendTowards(c.from, target, c.weight, actual));
        EXPECT_LT(Distance(actual, expected), s_Tolerance)
            << "weight " << c.weight << " forward " << c.forward.x << " " << c.forward.y << " " << c.forward.z;
        EXPECT_NEAR(glm::length(actual), 1.0f, s_Tolerance);
    }
}

TEST(AxisRotationTests, ForwardsThatCancelGiveTheHeavierRotation)
{
    const glm::quat from(1.0f, 0.0f, 0.0f, 0.0f);
    // Forward -Z: equal weights cancel the forwards exactly.
    const AxisRotation target = AxesOfLook({0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f});
    glm::quat blended;
    EXPECT_FALSE(BlendTowards(from, target, 0.5f, blended));
    EXPECT_EQ(blended, from);
    // As the blend of the quaternions does.
    EXPECT_EQ(glm::Blend(from, glm::LookRotation(target.forward, target.up), 0.5f), from);
}

TEST(AxisRotationTests, ARotationThatIsNotFiniteIsNotSureToBeUsable)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const AxisRotation target = AxesOfLook({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    const glm::quat broken[] = {glm::quat(nan, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, inf, 0.0f, 0.0f),
                                glm::quat(1e30f, 1e30f, 0.0f, 0.0f)};
    for (const glm::quat& from : broken)
    {
        for (const float weight : {0.2f, 0.5f, 0.8f})
        {
            glm::quat blended;
            if (BlendTowards(from, target, weight, blended))
            {
                // Sure to be usable: then it must be.
                EXPECT_TRUE(std::isfinite(blended.w) && std::isfinite(blended.x) && std::isfinite(blended.y) &&
                            std::isfinite(blended.z));
                EXPECT_NEAR(glm::length(blended), 1.0f, s_Tolerance);
            }
        }
    }
}

TEST(AxisRotationTests, AxesOfLookFollowTheLookRotationWithoutAnUp)
{
    // Up zero (a forward along the chain's side): the look rotation turns +Z
    // onto forward by the shortest way, and the axes are its axes.
    const glm::vec3 forwards[] = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.6f, 0.8f}, {0.0f, 0.0f, -1.0f}};
    for (const glm::vec3& forward : forwards)
    {
        const AxisRotation axes = AxesOfLook(forward, glm::vec3(0.0f));
        const glm::quat look = glm::LookRotation(forward, glm::vec3(0.0f));
        EXPECT_TRUE(axes.usable);
        EXPECT_LT(glm::length(axes.forward - look * glm::vec3(0.0f, 0.0f, 1.0f)), 1e-6f);
        EXPECT_LT(glm::length(axes.up - look * glm::vec3(0.0f, 1.0f, 0.0f)), 1e-6f);
        glm::quat blended;
        BlendTowards(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), axes, 1.0f, blended);
        EXPECT_LT(Distance(blended, look), s_Tolerance);
    }
}
} // namespace
