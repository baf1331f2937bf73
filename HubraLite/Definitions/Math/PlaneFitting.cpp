/*
 * Fits a plane to points by taking the direction in which they spread least. The points are
 * averaged, their scatter around the mean is summed into a symmetric 3x3 matrix, and a Jacobi
 * eigenvalue solver splits it into three spreads and directions. The direction with the smallest
 * eigenvalue is the normal, turned to a fixed sign so that equal input does not flip it. The
 * matrix helpers in Internal also work on their own, and each reports failure by returning false.
 */
#include "HubraLite/Definitions/Math/PlaneFitting.h"

#include <algorithm>
#include <cmath>

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
namespace
{
// Below this ratio of the second largest to the largest eigenvalue of the
// scatter the points count as one line (their width is at most 1e-4 of their
// length), which leaves room for the rounding of float coordinates.
constexpr double s_LineRatio = 1e-8;

// Upper limit on the sweeps; the solver stops earlier once the off-diagonal entries are exactly
// zero.
constexpr int s_MaxSweeps = 50;

// Flips the vector so that its components sum to a positive value (the first
// non-zero component is positive when they sum to zero).
void OrientNormal(double (&v)[3])
{
    // An eigenvector is defined only up to its sign, so a rule has to choose: (0, 0, -1) sums to
    // -1 and becomes (0, 0, 1).
    double sum = v[0] + v[1] + v[2];
    if (sum == 0.0)
    {
        for (double component : v)
        {
            if (component != 0.0)
            {
                sum = component;
                break;
            }
        }
    }
    if (sum < 0.0)
    {
        for (double& component : v)
        {
            component = -component;
        }
    }
}

// Takes column 0 of the solver's result, which belongs to the smallest eigenvalue because the
// solver sorts in ascending order. All three eigenvalues are passed back, so that FitPlane can
// judge the shape of the cloud.
bool SmallestEigenvector(const double (&matrix)[3][3], double (&vector)[3], double (&eigenvalues)[3])
{
    double vectors[3][3];
    if (!Internal::SolveSymmetricEigen(matrix, eigenvalues, vectors))
    {
        return false;
    }
    for (int i = 0; i < 3; ++i)
    {
        vector[i] = vectors[i][0];
    }
    OrientNormal(vector);
    return true;
}
} // namespace

bool FitPlane(const std::vector<glm::vec3>& points, glm::vec3& centroid, glm::vec3& normal)
{
    // These defaults, the origin and +Z, are what the caller gets with every false return.
    centroid = glm::vec3(0.0f, 0.0f, 0.0f);
    normal = glm::vec3(0.0f, 0.0f, 1.0f);
    if (points.size() < 3)
    {
        return false;
    }

    // Sums in double, so that clouds far from the origin keep their shape.
    double mean[3] = {0.0, 0.0, 0.0};
    for (const glm::vec3& point : points)
    {
        for (int i = 0; i < 3; ++i)
        {
            mean[i] += point[i];
        }
    }
    for (double& component : mean)
    {
        component /= static_cast<double>(points.size());
    }

    // Not divided by the point count, since that would change neither the directions nor the ratio
    // tested below. The points (0,0,0), (1,0,0), (0,1,0) give eigenvalues 0, 1/3 and 1 and the
    // normal (0, 0, 1).
    double scatter[3][3] = {};
    for (const glm::vec3& point : points)
    {
        const double d[3] = {point.x - mean[0], point.y - mean[1], point.z - mean[2]};
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                scatter[r][c] += d[r] * d[c];
            }
        }
    }

    double eigenvalues[3];
    double direction[3];
    if (!SmallestEigenvector(scatter, direction, eigenvalues))
    {
        return false;
    }
    // All points equal (no spread at all) or on one line: no unique plane.
    if (!(eigenvalues[2] > 0.0) || eigenvalues[1] <= s_LineRatio * eigenvalues[2])
    {
        return false;
    }

    centroid = glm::vec3(static_cast<float>(mean[0]), static_cast<float>(mean[1]), static_cast<float>(mean[2]));
    // Normalised again because the conversion to float rounds the unit vector.
    normal = glm::normalize(
        glm::vec3(static_cast<float>(direction[0]), static_cast<float>(direction[1]), static_cast<float>(direction[2])));
    return true;
}

namespace Internal
{
// Divides the transposed cofactors by the determinant. The two arrays must be different ones,
// because m is still read while inverse is being written; on false, inverse is untouched.
bool InvertMatrix(const float (&m)[3][3], float (&inverse)[3][3])
{
    const float cofactor00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float cofactor01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float cofactor02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float determinant = m[0][0] * cofactor00 + m[0][1] * cofactor01 + m[0][2] * cofactor02;
    // Written as a negated comparison so that a NaN determinant is refused too. The limit is
    // absolute: 0.005 times the identity has determinant 1.25e-7 and is refused.
    if (!(std::fabs(determinant) >= 1e-6f))
    {
        return false;
    }
    const float scale = 1.0f / determinant;
    inverse[0][0] = cofactor00 * scale;
    inverse[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * scale;
    inverse[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * scale;
    inverse[1][0] = cofactor01 * scale;
    inverse[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * scale;
    inverse[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * scale;
    inverse[2][0] = cofactor02 * scale;
    inverse[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * scale;
    inverse[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * scale;
    return true;
}

// Jacobi's method: plane rotations zero one off-diagonal pair after another until the diagonal
// holds the eigenvalues. Eigenvectors are returned as columns, matching the ascending eigenvalues.
bool SolveSymmetricEigen(const double (&matrix)[3][3], double (&eigenvalues)[3], double (&eigenvectors)[3][3])
{
    double a[3][3];
    for (int r = 0; r < 3; ++r)
    {
        // Only the upper triangle is read and then mirrored, so differing values below the
        // diagonal have no effect.
        for (int c = r; c < 3; ++c)
        {
            if (!std::isfinite(matrix[r][c]))
            {
                return false;
            }
            a[r][c] = matrix[r][c];
            a[c][r] = matrix[r][c];
        }
    }
    // Starts as the identity and collects every rotation, so its columns end up as the
    // eigenvectors.
    double v[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

    for (int sweep = 0; sweep < s_MaxSweeps; ++sweep)
    {
        const double offDiagonal = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (offDiagonal == 0.0)
        {
            break;
        }
        for (int p = 0; p < 2; ++p)
        {
            for (int q = p + 1; q < 3; ++q)
            {
                const double apq = a[p][q];
                // Already zero, and theta below would divide by it.
                if (apq == 0.0)
                {
                    continue;
                }
                // The rotation that zeroes a[p][q] (the smaller of the two
                // angles, for stability).
                const double theta = (a[q][q] - a[p][p]) / (2.0 * apq);
                // Tangent of the rotation angle. With both diagonal entries 2 and apq = 1, theta
                // is 0, t is 1, and the diagonal becomes 1 and 3.
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                // Columns first, then rows: together they apply the rotation from both sides,
                // which keeps the matrix symmetric and its eigenvalues unchanged.
                for (int k = 0; k < 3; ++k)
                {
                    const double akp = a[k][p];
                    const double akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const double apk = a[p][k];
                    const double aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // Rounding could leave a tiny rest here, and the sweep loop ends early only on
                // exact zeros. Later rotations may fill the pair again, hence the repeated sweeps.
                a[p][q] = 0.0;
                a[q][p] = 0.0;
                for (int k = 0; k < 3; ++k)
                {
                    const double vkp = v[k][p];
                    const double vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }

    int order[3] = {0, 1, 2};
    // Sorts indices instead of values, so each eigenvalue keeps its column: a diagonal of 3, 1, 2
    // gives the order 1, 2, 0.
    std::sort(order, order + 3, [&a](int left, int right) { return a[left][left] < a[right][right]; });
    for (int i = 0; i < 3; ++i)
    {
        eigenvalues[i] = a[order[i]][order[i]];
        for (int k = 0; k < 3; ++k)
        {
            eigenvectors[k][i] = v[k][order[i]];
        }
    }
    return true;
}

// Widens to double for the solver. The vector is written only on success.
bool ComputeSmallestEigenvector(const float (&matrix)[3][3], glm::vec3& vector)
{
    double m[3][3];
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            m[r][c] = matrix[r][c];
        }
    }
    double eigenvalues[3];
    double direction[3];
    if (!SmallestEigenvector(m, direction, eigenvalues))
    {
        return false;
    }
    vector = glm::vec3(static_cast<float>(direction[0]), static_cast<float>(direction[1]), static_cast<float>(direction[2]));
    return true;
}
} // namespace Internal
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
