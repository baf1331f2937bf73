#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
// Least-squares plane through the points: the centroid and the unit normal
// (the direction in which the points spread least). First sets centroid =
// (0, 0, 0) and normal = (0, 0, 1); false, with those left, for fewer than
// three points or when the points do not fix a plane (all equal, or all on
// one line: the second largest spread is at most 1e-4 of the largest).
// Exactly planar points are fitted. The normal's sign is chosen so that its
// sum of components is positive (the first non-zero component when that sum
// is zero).
//
// Stateless: no lock, any thread.
bool FitPlane(const std::vector<glm::vec3>& points, glm::vec3& centroid, glm::vec3& normal);

namespace Internal
{
// Inverse of a 3-by-3 matrix (rows of three floats) by the adjugate. False,
// with the output unchanged, when |determinant| < 1e-6.
bool InvertMatrix(const float (&matrix)[3][3], float (&inverse)[3][3]);

// Eigen-decomposition of a symmetric 3-by-3 matrix (only the upper triangle
// is read) by cyclic Jacobi rotations: eigenvalues ascending, column i of
// eigenvectors the unit eigenvector of eigenvalue i. False, with the outputs
// unchanged, when an entry is not finite.
bool SolveSymmetricEigen(const double (&matrix)[3][3], double (&eigenvalues)[3], double (&eigenvectors)[3][3]);

// Unit eigenvector of the smallest eigenvalue of a symmetric 3-by-3 matrix,
// signed as FitPlane's normal. False, with the vector unchanged, when an
// entry is not finite.
bool ComputeSmallestEigenvector(const float (&matrix)[3][3], glm::vec3& vector);
} // namespace Internal
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
