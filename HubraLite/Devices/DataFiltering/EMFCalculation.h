#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Lumar
{
// The mathematics that turns one fingertip sensor's magnetic field matrix into
// a distance, a position and a rotation, on the model of a magnetic dipole:
// at a position p with distance r the field matrix is 3 p p^T / r^5 - I / r^3.
// The radius follows from the matrix's strength, the position from the
// dominant eigenvector of M^T M (its sign chosen nearer the previous
// position), the rotation from comparing the measured matrix with the model's
// matrix at that position. Everything works in single precision on 4x4
// matrices whose upper-left 3x3 block carries the field. M(i, j) below is
// row i, column j (glm's m[j][i]).
//
// No operation throws or logs; the members report failure by returning false
// with their output at zero (radius, position) or the identity (rotation).
//
// Threads: owned by one sensor filter and used on the device service thread
// only; no lock.
class EMFCalculation
{
public:
    EMFCalculation() = default;

    // Negates the previous position (the sensor filter mirrored its output).
    void InvertFilter() { m_PreviousPosition = -m_PreviousPosition; }

    // r = distance * 10^((rho - 20 log10 |M|) / 60).
    bool CalculateRadius(glm::mat4 const& measured, float const& calibratedDistance, float const& rho, float& radius);
    // The unit eigenvector of M^T M for its largest eigenvalue, scaled to the
    // radius, on the side nearer the previous position; updates the previous
    // position on success.
    bool CalculatePostion(glm::mat4 const& measured, float const& radius, glm::vec3& position);
    // The rotation between the dipole field at the position and the measured
    // field.
    bool CalculateRotation(glm::mat4 const& measured, glm::vec3 const& position, float const& radius, glm::quat& rotation);

    glm::vec3 GetPreviousPosition() const { return m_PreviousPosition; }

    // The dipole field at the position with the radius, in a 4x4 identity.
    static glm::mat4 CalculateMagneticFieldMatrix(glm::vec3 const& position, float const& radius);
    // Over all 16 elements.
    static float FrobeniusNorm(glm::mat4 const& matrix);
    // Of the upper-left 3x3 block.
    static float Determinant(glm::mat4 const& matrix);
    // The largest eigenvalue of the symmetric upper-left 3x3 block (closed
    // form); M(2, 2) when the block is diagonal.
    static float ExtractEigenValue(glm::mat4 const& matrix);
    // The eigenvector with third component 1 from the first two rows and the
    // eigenvalue (the third row is not read).
    static glm::vec3 EigenVector(glm::vec3 row0, glm::vec3 row1, glm::vec3 row2, float eigenValue);
    // Zero 4x4 matrices whose upper-left 3x3 block is s M, or A + B.
    static glm::mat4 MultiplyMatrixScalar(glm::mat4 const& matrix, float const& scalar);
    static glm::mat4 AdditionMatrixMatrix(glm::mat4 const& a, glm::mat4 const& b);
    // The candidate or its negation, whichever lies nearer the reference (a
    // tie keeps the candidate).
    static glm::vec3 UpdateSigns(glm::vec3 const& candidate, glm::vec3 const& reference);

private:
    glm::vec3 m_PreviousPosition{0.0f, 0.0f, 0.0f};
};
} // namespace Lumar
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
