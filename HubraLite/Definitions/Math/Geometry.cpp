#include "HubraLite/Definitions/Math/Geometry.h"

#include <cmath>

#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
bool Geometry::CircleCircleIntersection(glm::vec3 centre1, float radius1, glm::vec3 centre2, float radius2,
                                        glm::quat planeRotation, glm::vec3& point1, glm::vec3& point2)
{
    point1 = glm::s_Vector3Zero;
    point2 = glm::s_Vector3Zero;

    // The zero quaternion is no plane; the XY plane of the identity stands in
    // rather than dividing by zero.
    if (!(glm::dot(planeRotation, planeRotation) > 0.0f))
    {
        planeRotation = glm::s_IdentityQuaternion;
    }
    const glm::quat inverse = glm::inverse(planeRotation);
    const glm::vec3 local1 = inverse * centre1;
    const glm::vec3 local2 = inverse * centre2;
    const glm::vec2 c1(local1.x, local1.y);
    const glm::vec2 c2(local2.x, local2.y);

    const float d = glm::distance(c1, c2);
    const float dx = c2.x - c1.x;
    const float dy = c2.y - c1.y;
    if (d > radius1 + radius2 || d < std::fabs(radius1 - radius2) || (d == 0.0f && radius1 == radius2))
    {
        return false;
    }

    const float a = (radius1 * radius1 - radius2 * radius2 + d * d) / (2.0f * d);
    // Circles that touch can leave radius1^2 - a^2 a rounding error below 0:
    // they meet in one point, not in NaN.
    const float hSquared = radius1 * radius1 - a * a;
    const float h = hSquared > 0.0f ? std::sqrt(hSquared) : 0.0f;
    const glm::vec2 mid = c1 + a * glm::vec2(dx, dy) / d;

    const glm::vec3 first(mid.x - h * dy / d, mid.y + h * dx / d, 0.0f);
    const glm::vec3 second(mid.x + h * dy / d, mid.y - h * dx / d, 0.0f);
    point1 = planeRotation * first;
    point2 = planeRotation * second;
    return true;
}
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
