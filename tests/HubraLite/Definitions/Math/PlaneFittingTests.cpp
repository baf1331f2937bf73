/*
 * Checks plane fitting through point clouds and the three matrix helpers used beside it. Tables of
 * named clouds go through FitPlane: clouds that span a plane come with an expected centroid and
 * normal, the others must fail with fixed fallback values. PlanePoints builds the larger clouds
 * from a known plane, so the right answer is known in advance. The helpers are tested apart, on
 * small matrices whose results can be worked out by hand or checked by multiplying back.
 */
#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Math/PlaneFitting.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::Math::FitPlane;
using HubraLite::Definitions::Math::Internal::ComputeSmallestEigenvector;
using HubraLite::Definitions::Math::Internal::InvertMatrix;
using HubraLite::Definitions::Math::Internal::SolveSymmetricEigen;
using KalvoTest::VecNear;

// A grid of points on the plane through origin with the given normal, with an
// optional deterministic offset along the normal per point.
std::vector<glm::vec3> PlanePoints(glm::vec3 origin, glm::vec3 normal, float spacing, float noise)
{
    normal = glm::normalize(normal);
    // The helper axis must not be parallel to the normal: the cross product would be zero and
    // normalizing it would divide by zero. A normal of (1, 0, 0) therefore takes the Y axis
    // instead.
    const glm::vec3 helper = std::fabs(normal.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 u = glm::normalize(glm::cross(normal, helper));
    // Both factors have length 1 and are perpendicular, so v needs no normalizing.
    const glm::vec3 v = glm::cross(normal, u);
    std::vector<glm::vec3> points;
    int index = 0;
    // Steps from -2 to 2 cancel out on both axes, so the mean of the 25 points is the origin apart
    // from rounding, and the cases can expect it as the centroid.
    for (int i = -2; i <= 2; ++i)
    {
        for (int j = -2; j <= 2; ++j)
        {
            // Alternating offsets that sum to almost zero.
            const float offset = noise * static_cast<float>(((index * 7) % 5) - 2) / 2.0f;
            // Indices 0 to 4 give the factors -1, 0, 1, -0.5 and 0.5, and each row of five repeats
            // them, so the offset depends on j alone. That leans slightly along v: a least-squares
            // plane tilts by a quarter of noise / spacing, 0.0025 radians for the noisy flat
            // plane.
            points.push_back(origin + spacing * (static_cast<float>(i) * u + static_cast<float>(j) * v) +
                             offset * normal);
            ++index;
        }
    }
    return points;
}

struct FitCase
{
    std::string name;
    std::vector<glm::vec3> points;
    glm::vec3 centroid;
    glm::vec3 normal; // up to sign
    // Used twice: as the tolerance of the centroid and as the allowed gap between 1 and the cosine
    // of the angle between the normals. For the angle 2e-2 still admits about 11 degrees, 1e-5
    // about a quarter of a degree.
    float tolerance;
};

TEST(FitPlane, FitsPlanarAndNoisyClouds)
{
    const glm::vec3 tilted = glm::normalize(glm::vec3(0.2f, -0.5f, 0.84f));
    const glm::vec3 diagonal = glm::normalize(glm::vec3(1.0f, 1.0f, 1.0f));
    // Near 1000 neighbouring floats lie about 6e-5 apart, hence the wider tolerance far from the
    // origin. The small triangle has legs of 0.01 and squared spreads below 1e-4, which must still
    // count as a plane.
    const std::vector<FitCase> cases = {
        {"unit square in z = 0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0.5f, 0.5f, 0}, {0, 0, 1}, 1e-5f},
        {"triangle in z = 5", {{0, 0, 5}, {2, 0, 5}, {0, 3, 5}}, {2.0f / 3.0f, 1, 5}, {0, 0, 1}, 1e-5f},
        {"small triangle in x = 2", {{2, 0, 0}, {2, 0.01f, 0}, {2, 0, 0.01f}}, {2, 0.01f / 3, 0.01f / 3}, {1, 0, 0},
         1e-5f},
        {"tilted plane", PlanePoints({1, 2, 3}, tilted, 0.5f, 0.0f), {1, 2, 3}, tilted, 1e-4f},
        {"diagonal plane", PlanePoints({-4, 0.5f, 2}, diagonal, 1.0f, 0.0f), {-4, 0.5f, 2}, diagonal, 1e-4f},
        {"tilted plane far from the origin", PlanePoints({1000, -500, 200}, tilted, 1.0f, 0.0f), {1000, -500, 200},
         tilted, 1e-3f},
        {"noisy flat plane", PlanePoints({0, 0, 1}, {0, 0, 1}, 1.0f, 0.01f), {0, 0, 1}, {0, 0, 1}, 2e-2f},
        {"noisy tilted plane", PlanePoints({3, -1, 0}, tilted, 1.0f, 0.02f), {3, -1, 0}, tilted, 2e-2f},
        {"square with raised and lowered corners",
         {{0.5f, 0.5f, 2.1f}, {-0.5f, -0.5f, 2.1f}, {0.5f, -0.5f, 1.9f}, {-0.5f, 0.5f, 1.9f}, {0, 0, 2}},
         {0, 0, 2},
         {0, 0, 1},
         1e-5f},
    };
    for (const FitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Values no case expects, so an output left unwritten fails the checks below.
        glm::vec3 centroid(9.0f);
        glm::vec3 normal(9.0f);
        ASSERT_TRUE(FitPlane(c.points, centroid, normal));
        EXPECT_TRUE(VecNear(centroid, c.centroid, c.tolerance));
        EXPECT_NEAR(glm::length(normal), 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(glm::dot(normal, c.normal)), 1.0f, c.tolerance);
        // The normal's sign: components sum to a positive value.
        EXPECT_GT(normal.x + normal.y + normal.z, 0.0f);
    }
}

TEST(FitPlane, SquareWithRaisedCornersGivesTheUpwardNormal)
{
    // The heights cancel against x and y (0.05 - 0.05 - 0.05 + 0.05 = 0), so the fit stays level.
    // The summed squared spreads are 1, 1 and 0.04, which makes Z the direction of least spread.
    // Unlike in the table above, the normal is compared with its sign.
    const std::vector<glm::vec3> points = {
        {0.5f, 0.5f, 2.1f}, {-0.5f, -0.5f, 2.1f}, {0.5f, -0.5f, 1.9f}, {-0.5f, 0.5f, 1.9f}, {0, 0, 2}};
    glm::vec3 centroid;
    glm::vec3 normal;
    ASSERT_TRUE(FitPlane(points, centroid, normal));
    EXPECT_TRUE(VecNear(centroid, {0, 0, 2}));
    EXPECT_TRUE(VecNear(normal, {0, 0, 1}));
}

TEST(FitPlane, NormalSignWhenComponentsSumToZero)
{
    // Plane x = y: normal (1, -1, 0) / sqrt(2), first component positive.
    const std::vector<glm::vec3> points = {{0, 0, 0}, {1, 1, 0}, {0, 0, 1}, {2, 2, 3}};
    // The positive-sum rule cannot choose here, as 1 - 1 + 0 = 0 for both directions, so a second
    // rule has to settle the sign.
    glm::vec3 centroid;
    glm::vec3 normal;
    ASSERT_TRUE(FitPlane(points, centroid, normal));
    EXPECT_TRUE(VecNear(normal, glm::normalize(glm::vec3(1, -1, 0))));
}

TEST(FitPlane, PointsThatFixNoPlaneFailWithTheDefaults)
{
    // Counting points is not enough: the last rows have three or more points but only one or two
    // distinct places. The decimals of the tilted line are not exact in float, so its points miss
    // the line by rounding and must still be refused.
    const std::vector<std::pair<std::string, std::vector<glm::vec3>>> cases = {
        {"no points", {}},
        {"one point", {{1, 2, 3}}},
        {"two points", {{1, 2, 3}, {4, 5, 6}}},
        {"three points on the x axis", {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}}},
        {"points on a tilted line",
         {{5.1f, 5.2f, 5.3f}, {5.2f, 5.4f, 5.6f}, {5.3f, 5.6f, 5.9f}, {5.4f, 5.8f, 6.2f}, {6.0f, 7.0f, 8.0f}}},
        {"points on a line far from the origin", {{1000, 1000, 1000}, {1001, 1002, 1003}, {1002.5f, 1005, 1007.5f}}},
        {"three equal points", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
        {"five equal points", {{-4, 0, 7}, {-4, 0, 7}, {-4, 0, 7}, {-4, 0, 7}, {-4, 0, 7}}},
        {"two places repeated", {{1, 1, 1}, {1, 1, 1}, {2, 2, 2}, {2, 2, 2}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        glm::vec3 centroid(9.0f);
        glm::vec3 normal(9.0f);
        EXPECT_FALSE(FitPlane(c.second, centroid, normal));
        // Failure overwrites both outputs with defaults, compared with zero tolerance.
        EXPECT_TRUE(VecNear(centroid, {0, 0, 0}, 0.0f));
        EXPECT_TRUE(VecNear(normal, {0, 0, 1}, 0.0f));
    }
}

TEST(InvertMatrix, InvertsAndRefusesNearSingularMatrices)
{
    // The determinant is 25. The matrix is not symmetric, so a transposed inverse would fail the
    // product check.
    const float matrix[3][3] = {{2, 0, 1}, {1, 3, 0}, {0, 1, 4}};
    float inverse[3][3] = {};
    ASSERT_TRUE(InvertMatrix(matrix, inverse));
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
            {
                sum += matrix[r][k] * inverse[k][c];
            }
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f);
        }
    }

    // This matrix has an inverse on paper, but its determinant of 1e-7 counts as too close to
    // zero. The output must then keep its old contents, unlike FitPlane, which writes defaults.
    const float tiny[3][3] = {{1e-7f, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float untouched[3][3] = {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}};
    EXPECT_FALSE(InvertMatrix(tiny, untouched));
    for (const auto& row : untouched)
    {
        for (float value : row)
        {
            EXPECT_EQ(value, 5.0f);
        }
    }
}

TEST(ComputeSmallestEigenvector, FindsTheDirectionOfTheSmallestEigenvalue)
{
    // The eigenvalues are 3, 1 and 2 in axis order, so the middle axis wins; the comparison
    // includes the sign.
    const float diagonal[3][3] = {{3, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    glm::vec3 vector(9.0f);
    ASSERT_TRUE(ComputeSmallestEigenvector(diagonal, vector));
    EXPECT_TRUE(VecNear(vector, {0, 1, 0}));

    // Singular matrices are fine: the null direction is the answer.
    const float singular[3][3] = {{1, 1, 0}, {1, 1, 0}, {0, 0, 2}};
    ASSERT_TRUE(ComputeSmallestEigenvector(singular, vector));
    EXPECT_TRUE(VecNear(vector, glm::normalize(glm::vec3(1, -1, 0))));

    // A NaN entry must be reported as failure, with the output left as it was.
    const float broken[3][3] = {{NAN, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    glm::vec3 kept(4.0f);
    EXPECT_FALSE(ComputeSmallestEigenvector(broken, kept));
    EXPECT_TRUE(VecNear(kept, glm::vec3(4.0f), 0.0f));
}

TEST(SolveSymmetricEigen, DecomposesASymmetricMatrix)
{
    const double matrix[3][3] = {{4, 1, 2}, {1, 3, 0.5}, {2, 0.5, 5}};
    double values[3];
    double vectors[3][3];
    ASSERT_TRUE(SolveSymmetricEigen(matrix, values, vectors));
    EXPECT_LE(values[0], values[1]);
    EXPECT_LE(values[1], values[2]);
    // The eigenvalues add up to the trace, 4 + 3 + 5 = 12.
    EXPECT_NEAR(values[0] + values[1] + values[2], 12.0, 1e-9);
    for (int i = 0; i < 3; ++i)
    {
        for (int r = 0; r < 3; ++r)
        {
            double product = 0.0;
            for (int k = 0; k < 3; ++k)
            {
                // Eigenvectors are stored as columns: vectors[k][i] is component k of the vector
                // that belongs to values[i].
                product += matrix[r][k] * vectors[k][i];
            }
            EXPECT_NEAR(product, values[i] * vectors[r][i], 1e-9);
        }
    }
}
} // namespace
