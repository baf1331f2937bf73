/*
 * Checks the vector helpers in the glm namespace: constants, projection, angles, comparison and
 * validity. The tests change no shared state, so they can run in any order. Results that must be
 * exact are compared with EXPECT_EQ, and results that may round get a tolerance. Much of the
 * coverage sits at the length thresholds, where a vector that is too short takes a fixed answer
 * instead of a computed one.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Math/GlmVec3.h"
#include "tests/Math/GlmTestUtilities.h"

namespace VectorUtilitiesTests
{
namespace
{
using KalvoTest::VecNear;

constexpr float s_NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float s_Infinity = std::numeric_limits<float>::infinity();

TEST(VectorConstants, HaveTheirValues)
{
    EXPECT_EQ(glm::s_Vector2Zero, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(glm::s_Vector3Zero, glm::vec3(0.0f));
    EXPECT_EQ(glm::s_Vector3Ones, glm::vec3(1.0f));
    EXPECT_EQ(glm::s_Vector3UnitX, glm::vec3(1, 0, 0));
    EXPECT_EQ(glm::s_Vector3UnitY, glm::vec3(0, 1, 0));
    EXPECT_EQ(glm::s_Vector3UnitZ, glm::vec3(0, 0, 1));
    EXPECT_EQ(glm::s_Vector3Max.x, std::numeric_limits<float>::max());
    // For float, min() is the smallest positive normal value, about 1.18e-38, and not the most
    // negative one, so the z component below must be above zero.
    EXPECT_EQ(glm::s_Vector3Min.y, std::numeric_limits<float>::min());
    EXPECT_GT(glm::s_Vector3Min.z, 0.0f);
}

TEST(VectorProjection, ProjectsOntoNormalsAndPlanes)
{
    const glm::vec3 v(3.0f, 4.0f, 5.0f);
    EXPECT_EQ(glm::Project(v, glm::vec3(0, 0, 2)), glm::vec3(0, 0, 5));
    EXPECT_EQ(glm::ProjectOnPlane(v, glm::vec3(0, 0, 2)), glm::vec3(3, 4, 0));
    // The normal need not have unit length: dot(v, n) = 7 over a squared length of 2 scales n by
    // 3.5. The plane part is what remains, (3, 4, 5) - (3.5, 3.5, 0) = (-0.5, 0.5, 5).
    EXPECT_TRUE(VecNear(glm::Project(v, glm::vec3(1, 1, 0)), glm::vec3(3.5f, 3.5f, 0)));
    EXPECT_TRUE(VecNear(glm::ProjectOnPlane(v, glm::vec3(1, 1, 0)), glm::vec3(-0.5f, 0.5f, 5)));
}

TEST(VectorProjection, ZeroNormalsAreHandled)
{
    const glm::vec3 v(3.0f, 4.0f, 5.0f);
    // Squared lengths below float epsilon count as zero.
    const glm::vec3 normals[] = {glm::vec3(0.0f), glm::vec3(1e-4f, 0.0f, 0.0f), glm::vec3(0.0f, 2e-4f, 2e-4f)};
    // The squared lengths are 0, 1e-8 and 8e-8, all under the epsilon of about 1.19e-7, while the
    // 4e-4 normal after the loop reaches 1.6e-7. Comparing plain lengths would put both non-zero
    // normals above the threshold.
    for (const glm::vec3& normal : normals)
    {
        EXPECT_EQ(glm::Project(v, normal), glm::vec3(0.0f));
        EXPECT_EQ(glm::ProjectOnPlane(v, normal), v);
    }
    // Just above the threshold the projection is computed.
    EXPECT_TRUE(VecNear(glm::Project(v, glm::vec3(4e-4f, 0.0f, 0.0f)), glm::vec3(3.0f, 0.0f, 0.0f), 1e-4f));
}

TEST(VectorAngle, UnsignedAngles)
{
    struct Case
    {
        glm::vec3 from;
        glm::vec3 to;
        float angle;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 0}, 0.0f},   {{1, 0, 0}, {-1, 0, 0}, 180.0f}, {{1, 0, 0}, {0, 2, 0}, 90.0f},
        {{1, 0, 0}, {5, 0, 0}, 0.0f},   {{1, 1, 0}, {1, 0, 0}, 45.0f},   {{0, 0, 0}, {0, 0, 0}, 0.0f},
    };
    // Both functions must agree on these rows. A zero vector has no direction, so the rows holding
    // one expect 0 rather than NaN.
    for (const Case& c : cases)
    {
        EXPECT_NEAR(glm::Angle(c.from, c.to), c.angle, 1e-4f);
        EXPECT_NEAR(glm::UnityAngle(c.from, c.to), c.angle, 1e-4f);
    }
    EXPECT_FLOAT_EQ(glm::Angle(glm::vec3(1, 0, 0), glm::vec3(-1, 0, 0)), 180.0f);
}

TEST(VectorAngle, UnityAngleUsesTheSmallerThreshold)
{
    // |from| * |to| = 1e-8: above Unity's 1e-15, below float epsilon.
    const glm::vec3 from(1e-4f, 0.0f, 0.0f);
    const glm::vec3 to(0.0f, 1e-4f, 0.0f);
    // The vectors are perpendicular, so the threshold alone separates the fixed 0 here from the
    // real 90 below.
    EXPECT_EQ(glm::Angle(from, to), 0.0f);
    EXPECT_NEAR(glm::UnityAngle(from, to), 90.0f, 1e-4f);
}

TEST(VectorAngle, CosineIsClampedForParallelVectors)
{
    // Rounding can push the cosine of parallel vectors past 1: never NaN.
    const glm::vec3 values[] = {{0.1f, 0.2f, 0.3f}, {1e3f, 1e-3f, 7.0f}, {0.3333333f, 0.6666667f, 0.1f}};
    for (const glm::vec3& v : values)
    {
        // The arc cosine is steep near 1: a cosine short by 6e-8 already gives about 0.02 degrees,
        // hence 0.05 here instead of 1e-4.
        EXPECT_NEAR(glm::Angle(v, v * 3.0f), 0.0f, 0.05f);
        EXPECT_NEAR(glm::Angle(v, -v), 180.0f, 0.05f);
        EXPECT_FALSE(std::isnan(glm::UnitySignedAngle(v, v, glm::vec3(0, 1, 0))));
    }
}

TEST(VectorAngle, SignedAngleFollowsTheAxis)
{
    // The sign comes from axis . (from x to): the cross product is (0, -1, 0), so the axis +Y
    // gives -1 and -90 degrees, and the flipped axis gives +90.
    EXPECT_NEAR(glm::UnitySignedAngle(glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(0, 1, 0)), -90.0f, 1e-4f);
    EXPECT_NEAR(glm::UnitySignedAngle(glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(0, -1, 0)), 90.0f, 1e-4f);
    // Below the threshold: a zero carrying the sign.
    const float towardsZero = glm::UnitySignedAngle(glm::vec3(1, 0, 0), glm::vec3(0.0f), glm::vec3(0, -1, 0));
    EXPECT_EQ(towardsZero, 0.0f);
    EXPECT_FALSE(std::signbit(towardsZero)); // axis . (from x 0) = 0 counts as positive
    const float tinyNegative =
        glm::UnitySignedAngle(glm::vec3(1e-9f, 0, 0), glm::vec3(0, 0, 1e-9f), glm::vec3(0, 1, 0));
    // Negative zero equals 0.0f, so the sign needs its own check. The product of lengths, 1e-18,
    // is under 1e-15, and the cross product still points along -Y.
    EXPECT_EQ(tinyNegative, 0.0f);
    EXPECT_TRUE(std::signbit(tinyNegative));
}

TEST(VectorComparison, DistanceAndApproxEqual)
{
    EXPECT_FLOAT_EQ(glm::Distance(glm::vec3(3, 4, 0)), 5.0f);
    const glm::vec3 a(1.0f, 2.0f, 3.0f);
    EXPECT_FALSE(glm::ApproxEqual(a, a, 0.0f)); // 0 is not less than 0
    EXPECT_TRUE(glm::ApproxEqual(a, a, 1e-9f));
    // The offset 0.5 is exact in float, so the two tolerances show that a difference equal to the
    // tolerance does not pass.
    EXPECT_TRUE(glm::ApproxEqual(a, a + glm::vec3(0.0f, 0.0f, 0.5f), 0.51f));
    EXPECT_FALSE(glm::ApproxEqual(a, a + glm::vec3(0.0f, 0.0f, 0.5f), 0.5f));
}

TEST(VectorValidity, NaNAndInfinity)
{
    struct Case
    {
        glm::vec3 v;
        bool hasNaN;
        bool valid;
    };
    const Case cases[] = {
        {{0, 0, 0}, false, true},
        {{s_NaN, 0, 0}, true, false},
        {{0, 0, s_NaN}, true, false},
        {{0, s_Infinity, 0}, false, false},
        {{0, 0, -s_Infinity}, false, false},
        {{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1}, false, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(glm::HasNaN(c.v), c.hasNaN);
        EXPECT_EQ(glm::IsValid(c.v), c.valid);
        // Ties the vec2 overload to the scalar one. With NaN in x only, the vec3 is invalid but
        // the vec2 made of y and z is valid.
        EXPECT_EQ(glm::IsValid(glm::vec2(c.v.y, c.v.z)), glm::IsValid(c.v.y) && glm::IsValid(c.v.z));
    }
    EXPECT_TRUE(glm::IsValid(std::numeric_limits<float>::max()));
    EXPECT_TRUE(glm::IsValid(std::numeric_limits<float>::denorm_min()));
    EXPECT_FALSE(glm::IsValid(s_Infinity));
    EXPECT_FALSE(glm::IsValid(-s_Infinity));
    EXPECT_FALSE(glm::IsValid(s_NaN));
}
} // namespace
} // namespace VectorUtilitiesTests
