#include "HubraLite/RetargetingSystem/AxisRotation.h"

#include <cmath>

#include "Math/Lanes.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace RetargetingSystem
{
using glm::lanes::Lanes;
using glm::lanes::Splat;

AxisRotation AxesOfLook(glm::vec3 forward, glm::vec3 up)
{
    AxisRotation axes;
    axes.usable = true;
    if (up.x == 0.0f && up.y == 0.0f && up.z == 0.0f)
    {
        // No plane to put +Y in: the look rotation turns +Z onto forward by
        // the shortest way, and its up is wherever that takes +Y.
        const glm::quat look = glm::LookRotation(forward, up);
        axes.forward = look * glm::vec3(0.0f, 0.0f, 1.0f);
        axes.up = look * glm::vec3(0.0f, 1.0f, 0.0f);
        return axes;
    }
    axes.forward = forward;
    axes.up = up;
    return axes;
}

bool BlendTowards(glm::quat a, const AxisRotation& b, float t, glm::quat& blended)
{
    // a's forward (+Z) in lane 0 and up (+Y) in lane 1, each component in a
    // set of lanes: glm's quaternion-vector product (v + (uv w + uuv) 2 with
    // uv = cross(q.xyz, v), uuv = cross(q.xyz, uv)) for both axes at once.
    const Lanes qx = Splat(a.x);
    const Lanes qy = Splat(a.y);
    const Lanes qz = Splat(a.z);
    const Lanes qw = Splat(a.w);
    const Lanes vy{0.0f, 1.0f, 0.0f, 0.0f};
    const Lanes vz{1.0f, 0.0f, 0.0f, 0.0f};
    const Lanes uvx = qy * vz - vy * qz;
    const Lanes uvy = -(vz * qx);
    const Lanes uvz = vy * qx;
    const Lanes uuvx = qy * uvz - uvy * qz;
    const Lanes uuvy = qz * uvx - uvz * qx;
    const Lanes uuvz = qx * uvy - uvx * qy;
    const Lanes two = Splat(2.0f);
    // Weighted by (1 - t) and added to b's axes weighted by t: the sums of
    // the forwards in lane 0 and of the ups in lane 1.
    const Lanes s = Splat(1.0f - t);
    const Lanes w = Splat(t);
    const Lanes x = (((uvx * qw) + uuvx) * two) * s + Lanes{b.forward.x, b.up.x, 0.0f, 0.0f} * w;
    const Lanes y = ((vy + ((uvy * qw) + uuvy) * two) * s) + Lanes{b.forward.y, b.up.y, 0.0f, 0.0f} * w;
    const Lanes z = ((vz + ((uvz * qw) + uuvz) * two) * s) + Lanes{b.forward.z, b.up.z, 0.0f, 0.0f} * w;

    const glm::vec3 forwardSum(x[0], y[0], z[0]);
    const float forwardSqr = glm::dot(forwardSum, forwardSum);
    if (!(forwardSqr > 0.0f))
    {
        // Opposite forwards cancel: no direction between them. The rotation
        // with the larger weight is the nearer answer.
        blended = t <= 0.5f ? a : glm::LookRotation(b.forward, b.up);
        return false;
    }
    const glm::vec3 forward = forwardSum / std::sqrt(forwardSqr);
    const glm::vec3 up(x[1], y[1], z[1]);
    const glm::vec3 side = glm::cross(up, forward);
    const float sideSqr = glm::dot(side, side);
    if (!(sideSqr > 0.0f) || !std::isfinite(sideSqr))
    {
        // Up is zero or along forward: look rotation's own answer.
        blended = glm::LookRotation(forward, up);
        return false;
    }
    // Three finite unit axes at right angles: a finite unit quaternion.
    const glm::vec3 right = side / std::sqrt(sideSqr);
    blended = glm::quat_cast(glm::mat3(right, glm::cross(forward, right), forward));
    return true;
}
} // namespace RetargetingSystem
} // namespace HubraLite
