#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
// The path a fingertip travels when the finger bends, in path order from the
// fingertip of the flat hand, with the mean of the points and one normal per
// point.
//
// Plain value without locks.
class FingerCurve
{
public:
    // Centre (0, 0, 0), no points, no normals.
    FingerCurve() = default;
    FingerCurve(glm::vec3 center, std::vector<glm::vec3> points, std::vector<glm::vec3> normals);

    // A new copy; the caller owns it.
    FingerCurve* Clone() const;

    void SetCenter(const glm::vec3& center) { m_Center = center; }
    void SetPoints(const std::vector<glm::vec3>& points) { m_Points = points; }
    void SetNormals(const std::vector<glm::vec3>& normals) { m_Normals = normals; }

    const glm::vec3& GetCenter() const noexcept { return m_Center; }
    const std::vector<glm::vec3>& GetPoints() const noexcept { return m_Points; }
    const std::vector<glm::vec3>& GetNormals() const noexcept { return m_Normals; }

    // Replaces the normals by one per point, in point order: the cross product
    // of the direction from the centre to the point and the path's direction
    // there (central difference inside, one-sided at the ends), turned to
    // point along +x. A normal more than 20 degrees from the previous point's
    // is replaced by that one. Where a direction has no length (a lone point,
    // repeated points, a point on the centre, a path through the centre) the
    // normal is the zero vector rather than not-a-number.
    void CalculateNormalsFromPoints();

private:
    glm::vec3 m_Center{0.0f, 0.0f, 0.0f};
    std::vector<glm::vec3> m_Points;
    std::vector<glm::vec3> m_Normals;
};
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
