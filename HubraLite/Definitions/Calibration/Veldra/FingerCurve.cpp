#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"

#include <utility>

#include "Math/GlmVec3.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
namespace
{
// Consecutive normals further apart than this are taken as a fitting glitch.
constexpr float s_MaxNormalStepDegrees = 20.0f;

// The unit vector along v, or the zero vector when v has no length.
glm::vec3 NormalizeOrZero(const glm::vec3& v)
{
    const float length = glm::length(v);
    if (!(length > 0.0f))
    {
        return glm::s_Vector3Zero;
    }
    return v / length;
}
} // namespace

FingerCurve::FingerCurve(glm::vec3 center, std::vector<glm::vec3> points, std::vector<glm::vec3> normals)
    : m_Center(center), m_Points(std::move(points)), m_Normals(std::move(normals))
{
}

FingerCurve* FingerCurve::Clone() const
{
    return new FingerCurve(*this);
}

void FingerCurve::CalculateNormalsFromPoints()
{
    m_Normals.clear();
    const size_t count = m_Points.size();
    m_Normals.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const glm::vec3 radial = NormalizeOrZero(m_Points[i] - m_Center);

        // A lone point has no direction of travel.
        glm::vec3 tangent = glm::s_Vector3Zero;
        if (count >= 2)
        {
            if (i == 0)
            {
                tangent = m_Points[1] - m_Points[0];
            }
            else if (i == count - 1)
            {
                tangent = m_Points[count - 1] - m_Points[count - 2];
            }
            else
            {
                tangent = ((m_Points[i] - m_Points[i - 1]) + (m_Points[i + 1] - m_Points[i])) * 0.5f;
            }
        }
        tangent = NormalizeOrZero(tangent);

        glm::vec3 normal = NormalizeOrZero(glm::cross(radial, tangent));
        if (glm::dot(normal, glm::s_Vector3UnitX) < 0.0f)
        {
            normal = -normal;
        }
        if (i > 0 && glm::Angle(normal, m_Normals[i - 1]) > s_MaxNormalStepDegrees)
        {
            normal = m_Normals[i - 1];
        }
        m_Normals.push_back(normal);
    }
}
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
