/*
 * Recovers a sensor's distance, position and rotation from one field matrix by inverting the
 * dipole model in closed form. The steps build on each other: the position is scaled by the
 * radius, and the rotation needs both. The previous position is the only state; it settles the
 * sign of the next position, so samples must be handled in order.
 */
#include "HubraLite/Devices/DataFiltering/EMFCalculation.h"

#include <cmath>
#include <limits>

#include <glm/gtx/matrix_decompose.hpp>

#include "Math/Math.h"

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Lumar
{
namespace
{
constexpr float s_Ln10 = 2.3025851f;
// cos(pi / 3) in single precision.
constexpr float s_CosThirdPi = 0.49999997f;

// Row i, column j.
inline float At(glm::mat4 const& m, int row, int column)
{
    return m[column][row];
}
} // namespace

bool EMFCalculation::CalculateRadius(glm::mat4 const& measured,
                                     float const& calibratedDistance,
                                     float const& rho,
                                     float& radius)
{
    radius = 0.0f;
    const float norm = FrobeniusNorm(measured);
    // Written as a negation so that a norm that is not a number fails too; a zero matrix has no
    // logarithm.
    if (!(norm > 0.0f))
    {
        return false;
    }
    const float level = 20.0f * std::log(norm) / s_Ln10;
    // A dipole field falls with the cube of the distance, which is 60 dB per factor of ten. A
    // level equal to rho gives the calibrated distance itself, a level 60 dB lower gives ten times
    // that distance.
    const float r = std::pow(10.0f, (rho - level) / 60.0f) * calibratedDistance;
    if (std::isnan(r))
    {
        return false;
    }
    radius = r;
    return true;
}

bool EMFCalculation::CalculatePostion(glm::mat4 const& measured, float const& radius, glm::vec3& position)
{
    position = glm::vec3(0.0f);
    // An orthogonal factor to the left of the dipole matrix cancels in this product, so the
    // position can be found before the rotation is known. The model's eigenvalues become 4 / r^6
    // along the position and 1 / r^6 across it, hence the search for the largest.
    const glm::mat4 n = glm::transpose(measured) * measured;
    const float lambda = ExtractEigenValue(n);

    const float a = At(n, 0, 0);
    const float b = At(n, 0, 1);
    const float c = At(n, 0, 2);
    const float d = At(n, 1, 1);
    const float e = At(n, 1, 2);
    // Solves the first two rows of (n - lambda I) v = 0 with the third component fixed at 1; g
    // eliminates x from the second row. Since n is symmetric, its upper triangle is enough.
    const float g = b / (a - lambda);
    const float y = -(e - g * c) / (d - lambda - g * b);
    const float x = -(b * y + c) / (a - lambda);

    const float s = std::sqrt(x * x + y * y + 1.0f);
    // A zero divisor above leaves s infinite or not a number, and the negated comparison rejects
    // both.
    if (!(std::fabs(s) <= std::numeric_limits<float>::max()))
    {
        return false;
    }
    glm::vec3 p(x * radius / s, y * radius / s, radius / s);
    // An eigenvector fits equally well with either sign, so the measurement alone cannot tell the
    // two sides apart.
    p = UpdateSigns(p, m_PreviousPosition);
    if (std::isnan(glm::length(p)))
    {
        return false;
    }
    position = p;
    // Stored only after the checks, so a failed sample leaves the reference for the next one
    // intact.
    m_PreviousPosition = p;
    return true;
}

bool EMFCalculation::CalculateRotation(glm::mat4 const& measured,
                                       glm::vec3 const& position,
                                       float const& radius,
                                       glm::quat& rotation)
{
    rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::mat4 expected = CalculateMagneticFieldMatrix(position, radius);
    const glm::mat4 inverse = glm::inverse(measured);
    if (At(inverse, 0, 0) == 0.0f || At(inverse, 1, 1) == 0.0f || At(inverse, 2, 2) == 0.0f)
    {
        return false;
    }
    // The inverse grows as the measured field shrinks; k brings its scale to that of the expected
    // field before the two are multiplied.
    const float k = glm::length(glm::ToScale(expected)) / glm::length(glm::ToScale(inverse));
    const glm::mat4 scaled = MultiplyMatrixScalar(inverse, k);
    glm::mat4 product = expected * scaled;
    // The scaled matrix has a zero fourth row and column, which leaves 0 in this corner, and
    // glm::decompose refuses a matrix whose corner is 0.
    product[3][3] = 1.0f;

    glm::vec3 scale;
    glm::quat orientation;
    glm::vec3 translation;
    glm::vec3 skew;
    glm::vec4 perspective;
    if (!glm::decompose(product, scale, orientation, translation, skew, perspective))
    {
        return false;
    }
    if (std::isnan(glm::length(glm::ToUnityEuler(orientation))))
    {
        return false;
    }
    rotation = orientation;
    return true;
}

// Expects the position's length to equal the radius, which must not be 0. For (0, 0, 2) and radius
// 2 the diagonal is -0.125, -0.125 and 12 / 32 - 1 / 8 = 0.25.
glm::mat4 EMFCalculation::CalculateMagneticFieldMatrix(glm::vec3 const& position, float const& radius)
{
    glm::mat4 field(1.0f);
    const float r5 = std::pow(radius, 5.0f);
    const float r3 = std::pow(radius, 3.0f);
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            const float delta = i == j ? 1.0f : 0.0f;
            field[j][i] = 3.0f * position[i] * position[j] / r5 - delta / r3;
        }
    }
    return field;
}

float EMFCalculation::FrobeniusNorm(glm::mat4 const& matrix)
{
    float sum = 0.0f;
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 4; ++row)
        {
            sum += matrix[column][row] * matrix[column][row];
        }
    }
    return std::sqrt(sum);
}

float EMFCalculation::Determinant(glm::mat4 const& m)
{
    return At(m, 0, 0) * (At(m, 1, 1) * At(m, 2, 2) - At(m, 1, 2) * At(m, 2, 1)) -
           At(m, 0, 1) * (At(m, 1, 0) * At(m, 2, 2) - At(m, 1, 2) * At(m, 2, 0)) +
           At(m, 0, 2) * (At(m, 1, 0) * At(m, 2, 1) - At(m, 1, 1) * At(m, 2, 0));
}

// Shifts the block by its mean q and scales it by p, so that its eigenvalues become 2 cos of three
// angles; the smallest angle, acos(h) / 3, gives the largest one. For rows (2, 1, 0), (1, 2, 0),
// (0, 0, 2): q = 2, p = 0.577, h = 0, c = cos(30 degrees) = 0.866, result 3.
float EMFCalculation::ExtractEigenValue(glm::mat4 const& m)
{
    const float p1 = At(m, 0, 1) * At(m, 0, 1) + At(m, 0, 2) * At(m, 0, 2) + At(m, 1, 2) * At(m, 1, 2);
    // Leaving here also keeps p from being 0 for a multiple of the identity, where 1 / p would be
    // infinite.
    if (p1 == 0.0f)
    {
        return At(m, 2, 2);
    }
    const float q = (At(m, 0, 0) + At(m, 1, 1) + At(m, 2, 2)) / 3.0f;
    const float d0 = At(m, 0, 0) - q;
    const float d1 = At(m, 1, 1) - q;
    const float d2 = At(m, 2, 2) - q;
    const float p = std::sqrt((d0 * d0 + d1 * d1 + d2 * d2 + 2.0f * p1) / 6.0f);

    glm::mat4 b(0.0f);
    const float inverseP = 1.0f / p;
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            const float identity = row == column ? q : 0.0f;
            b[column][row] = (m[column][row] - identity) * inverseP;
        }
    }
    const float h = Determinant(b) * 0.5f;
    float c;
    // In exact arithmetic h lies within -1 and 1; rounding can push it just outside, where acos
    // would return no number.
    if (h <= -1.0f)
    {
        c = s_CosThirdPi;
    }
    else if (h >= 1.0f)
    {
        c = 1.0f;
    }
    else
    {
        c = std::cos(std::acos(h) / 3.0f);
    }
    return q + 2.0f * p * c;
}

// The same elimination as in CalculatePostion. With the third component fixed at 1, an eigenvector
// lying in the x-y plane cannot be expressed.
glm::vec3 EMFCalculation::EigenVector(glm::vec3 row0, glm::vec3 row1, glm::vec3 /*row2*/, float eigenValue)
{
    const float g = row1[0] / (row0[0] - eigenValue);
    const float y = -(row1[2] - g * row0[2]) / (row1[1] - eigenValue - g * row0[1]);
    const float x = -(row0[1] * y + row0[2]) / (row0[0] - eigenValue);
    return glm::vec3(x, y, 1.0f);
}

glm::mat4 EMFCalculation::MultiplyMatrixScalar(glm::mat4 const& matrix, float const& scalar)
{
    glm::mat4 result(0.0f);
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            result[column][row] = matrix[column][row] * scalar;
        }
    }
    return result;
}

glm::mat4 EMFCalculation::AdditionMatrixMatrix(glm::mat4 const& a, glm::mat4 const& b)
{
    glm::mat4 result(0.0f);
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            result[column][row] = a[column][row] + b[column][row];
        }
    }
    return result;
}

// With reference (0, 0, -2) and candidate (0, 0, 1) the distances are 3 and 1, so the result is
// (0, 0, -1).
glm::vec3 EMFCalculation::UpdateSigns(glm::vec3 const& candidate, glm::vec3 const& reference)
{
    if (glm::length(candidate - reference) > glm::length(-candidate - reference))
    {
        return -candidate;
    }
    return candidate;
}
} // namespace Lumar
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
