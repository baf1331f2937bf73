#include "HubraLite/Definitions/Math/LocalSpace.h"

#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
namespace
{
// The conjugate divided by the squared length. The zero quaternion has no
// inverse; it is taken as the identity instead of dividing by zero.
glm::quat InverseRotation(glm::quat rotation)
{
    if (!(glm::dot(rotation, rotation) > 0.0f))
    {
        return glm::s_IdentityQuaternion;
    }
    return glm::inverse(rotation);
}

// The zero quaternion already leaves vectors unchanged under glm's product, but
// not rotations; it is taken as the identity there too.
glm::quat FrameRotation(glm::quat rotation)
{
    if (!(glm::dot(rotation, rotation) > 0.0f))
    {
        return glm::s_IdentityQuaternion;
    }
    return rotation;
}

Transform ToLocal(const Transform& transform, glm::vec3 framePosition, glm::quat inverseFrameRotation)
{
    return Transform(inverseFrameRotation * (transform.GetPosition() - framePosition),
                     inverseFrameRotation * transform.GetRotation(), glm::s_Vector3Ones);
}

Transform FromLocal(const Transform& transform, glm::vec3 framePosition, glm::quat frameRotation)
{
    return Transform(frameRotation * transform.GetPosition() + framePosition, frameRotation * transform.GetRotation(),
                     glm::s_Vector3Ones);
}

// Converts every transform of the list into out, in order. When out is the
// input list it is converted in place; clearing it first would lose the input.
template <typename Convert>
void ConvertList(const std::vector<Transform>& transforms, std::vector<Transform>& out, Convert convert)
{
    if (&transforms == &out)
    {
        for (Transform& transform : out)
        {
            transform = convert(transform);
        }
        return;
    }
    out.clear();
    out.reserve(transforms.size());
    for (const Transform& transform : transforms)
    {
        out.push_back(convert(transform));
    }
}
} // namespace

void ToLocalSpace(glm::vec3 point, glm::vec3 framePosition, glm::quat frameRotation, glm::vec3& out)
{
    out = InverseRotation(frameRotation) * (point - framePosition);
}

void ToLocalSpace(glm::quat rotation, glm::quat frameRotation, glm::quat& out)
{
    out = InverseRotation(frameRotation) * rotation;
}

void ToLocalSpace(const Transform& transform, glm::vec3 framePosition, glm::quat frameRotation, Transform& out)
{
    out = ToLocal(transform, framePosition, InverseRotation(frameRotation));
}

void ToLocalSpace(const std::vector<Transform>& transforms, glm::vec3 framePosition, glm::quat frameRotation,
                  std::vector<Transform>& out)
{
    const glm::quat inverse = InverseRotation(frameRotation);
    ConvertList(transforms, out, [&](const Transform& transform) { return ToLocal(transform, framePosition, inverse); });
}

void FromLocalSpace(glm::vec3 point, glm::vec3 framePosition, glm::quat frameRotation, glm::vec3& out)
{
    out = frameRotation * point + framePosition;
}

void FromLocalSpace(glm::quat rotation, glm::quat frameRotation, glm::quat& out)
{
    out = FrameRotation(frameRotation) * rotation;
}

void FromLocalSpace(const Transform& transform, glm::vec3 framePosition, glm::quat frameRotation, Transform& out)
{
    out = FromLocal(transform, framePosition, FrameRotation(frameRotation));
}

void FromLocalSpace(const std::vector<Transform>& transforms, glm::vec3 framePosition, glm::quat frameRotation,
                    std::vector<Transform>& out)
{
    const glm::quat rotation = FrameRotation(frameRotation);
    ConvertList(transforms, out, [&](const Transform& transform) { return FromLocal(transform, framePosition, rotation); });
}
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
