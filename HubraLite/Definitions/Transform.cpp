#include "HubraLite/Definitions/Transform.h"

#include "Math/Average.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
Transform Transform::Default() noexcept
{
    return Transform(glm::s_Vector3Zero, glm::s_IdentityQuaternion, glm::s_Vector3Ones);
}

Transform Transform::Average(const std::vector<Transform>& transforms)
{
    // The mean of no scales would be a zero scale that collapses whatever it is
    // applied to; no samples average to the identity instead.
    if (transforms.empty())
    {
        return Default();
    }

    std::vector<glm::vec3> positions;
    std::vector<glm::quat> rotations;
    std::vector<glm::vec3> scales;
    positions.reserve(transforms.size());
    rotations.reserve(transforms.size());
    scales.reserve(transforms.size());
    for (const Transform& transform : transforms)
    {
        positions.push_back(transform.m_Position);
        rotations.push_back(transform.m_Rotation);
        scales.push_back(transform.m_Scale);
    }
    return Transform(glm::Average(positions), glm::Average(rotations), glm::Average(scales));
}
} // namespace Definitions
} // namespace HubraLite
