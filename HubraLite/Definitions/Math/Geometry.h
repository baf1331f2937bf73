#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
// Plane geometry for the calibration mathematics.
//
// Stateless: static functions only.
class Geometry
{
public:
    Geometry() = delete;

    // Intersects two circles in the XY plane of the frame given by
    // planeRotation (through the origin; the centres' offsets along the plane
    // normal are dropped). Both outputs are zeroed first. False when the
    // circles are too far apart, one lies inside the other, or they coincide;
    // otherwise true with the two points turned back out of the plane frame
    // (one point twice for circles that touch).
    static bool CircleCircleIntersection(glm::vec3 centre1, float radius1, glm::vec3 centre2, float radius2,
                                         glm::quat planeRotation, glm::vec3& point1, glm::vec3& point2);
};
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
