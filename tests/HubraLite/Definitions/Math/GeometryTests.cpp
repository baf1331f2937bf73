/*
 * Exercises the meeting points of two circles lying in a plane given by a rotation, checking the
 * returned flag together with both output points. For centres a distance d apart, the expected
 * points sit a = (r1^2 - r2^2 + d^2) / 2d along the centre line and sqrt(r1^2 - a^2) to either
 * side of it. The cases go from two meeting points through none to a single touching point.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Math/Geometry.h"
#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::Math::Geometry;
using KalvoTest::IsFinite;
using KalvoTest::VecNear;

// With d = 1 and both radii 1, a = 0.5 and the side offset is sqrt(1 - 0.25) = sqrt(0.75). The
// output order is fixed here too: the +Y point comes first.
TEST(CircleCircleIntersection, UnitCirclesInTheXYPlane)
{
    // Starts away from the expected values so that an unwritten output fails the checks.
    glm::vec3 first(9.0f);
    glm::vec3 second(9.0f);
    ASSERT_TRUE(Geometry::CircleCircleIntersection(glm::vec3(0.0f), 1.0f, glm::vec3(1, 0, 0), 1.0f,
                                                   glm::s_IdentityQuaternion, first, second));
    EXPECT_TRUE(VecNear(first, glm::vec3(0.5f, std::sqrt(0.75f), 0.0f)));
    EXPECT_TRUE(VecNear(second, glm::vec3(0.5f, -std::sqrt(0.75f), 0.0f)));
}

TEST(CircleCircleIntersection, NoIntersectionLeavesZeroOutputs)
{
    struct Case
    {
        glm::vec3 centre1;
        float radius1;
        glm::vec3 centre2;
        float radius2;
    };
    const Case cases[] = {
        {{0, 0, 0}, 1.0f, {3, 0, 0}, 1.0f},   // too far apart
        {{0, 0, 0}, 3.0f, {0.5f, 0, 0}, 1.0f}, // one inside the other
        {{2, 1, 0}, 1.0f, {2, 1, 0}, 1.0f},   // the same circle
        {{2, 1, 0}, 1.0f, {2, 1, 5}, 1.0f},   // the same circle once projected
    };
    for (const Case& c : cases)
    {
        glm::vec3 first(9.0f);
        glm::vec3 second(9.0f);
        EXPECT_FALSE(Geometry::CircleCircleIntersection(c.centre1, c.radius1, c.centre2, c.radius2,
                                                        glm::s_IdentityQuaternion, first, second));
        // The outputs began at 9, so a failed call has to write zeros itself, not just return
        // false.
        EXPECT_EQ(first, glm::vec3(0.0f));
        EXPECT_EQ(second, glm::vec3(0.0f));
    }
}

TEST(CircleCircleIntersection, WorksInATurnedPlane)
{
    // The plane frame's XY plane is the world's XZ plane.
    const glm::quat plane = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
    glm::vec3 first;
    glm::vec3 second;
    ASSERT_TRUE(Geometry::CircleCircleIntersection(glm::vec3(0, 7, 0), 1.0f, glm::vec3(1, 7, 0), 1.0f, plane, first,
                                                   second));
    // The offsets along the plane normal (world Y) are dropped.
    for (const glm::vec3& point : {first, second})
    {
        EXPECT_NEAR(point.y, 0.0f, 1e-6f);
        // Distances are measured from the centres after projection, (0, 0, 0) and (1, 0, 0), not
        // from the ones passed in at y = 7.
        EXPECT_NEAR(glm::length(point), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::length(point - glm::vec3(1, 0, 0)), 1.0f, 1e-5f);
    }
    // Which side comes first is left open; only the offset's size and the opposite signs are
    // required.
    EXPECT_NEAR(std::fabs(first.z), std::sqrt(0.75f), 1e-5f);
    EXPECT_NEAR(first.z, -second.z, 1e-5f);
}

TEST(CircleCircleIntersection, TouchingCirclesMeetInOnePoint)
{
    // Radii whose squares round so that r1^2 - a^2 can fall just below 0
    // (it does for 1e-3 and 3e-3).
    const float radii[][2] = {{0.3f, 0.7f}, {0.1f, 0.2f}, {1.1f, 2.3f}, {0.7f, 0.7f}, {1e-3f, 3e-3f}};
    for (const auto& r : radii)
    {
        glm::vec3 first;
        glm::vec3 second;
        // With d = r1 + r2, a equals r1 and the side offset is 0, so both outputs fall on (r1, 0,
        // 0).
        const glm::vec3 centre2(r[0] + r[1], 0.0f, 0.0f);
        ASSERT_TRUE(Geometry::CircleCircleIntersection(glm::vec3(0.0f), r[0], centre2, r[1],
                                                       glm::s_IdentityQuaternion, first, second))
            << r[0] << " " << r[1];
        // A square root taken of a slightly negative number would show up here as NaN.
        ASSERT_TRUE(IsFinite(first)) << r[0] << " " << r[1];
        ASSERT_TRUE(IsFinite(second)) << r[0] << " " << r[1];
        // The tolerance grows with the circles, and is loose because the root magnifies rounding:
        // an error of 1e-8 under it becomes 1e-4.
        EXPECT_TRUE(VecNear(first, glm::vec3(r[0], 0.0f, 0.0f), 1e-3f * (r[0] + r[1])));
        EXPECT_TRUE(VecNear(second, glm::vec3(r[0], 0.0f, 0.0f), 1e-3f * (r[0] + r[1])));
    }
}
} // namespace
