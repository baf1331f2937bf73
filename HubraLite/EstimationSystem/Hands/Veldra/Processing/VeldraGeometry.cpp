#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraGeometry.h"

#include <algorithm>
#include <cmath>

#include "HubraLite/Definitions/Node.h"
#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
namespace VeldraGeometry
{
namespace
{
constexpr float s_HalfDegreesToRadians = 0.017453292f * 0.5f;
// Below this squared length an axis counts as none.
constexpr float s_MinAxisLengthSqr = 1e-12f;

using Math::Lanes::Float4;
using Math::Lanes::Shuffle;
using Math::Lanes::Splat;

// The rotation applied to +Z and to +Y, in x, y, z lanes:
//   forward = (2 (x z + w y), 2 (y z - w x), 1 - 2 (x x + y y))
//   up      = (2 (x y - w z), 1 - 2 (x x + z z), 2 (y z + w x))
// Lane by lane the operations of those formulas, in their order: a - b is
// a + (-b), and adding -0 leaves every value as it is.
Float4 ForwardOf(Float4 q) noexcept
{
    const Float4 sums = Shuffle<1, 2, 1, 0>(q) * Shuffle<3, 3, 1, 0>(q) +
                       (Shuffle<0, 0, 2, 0>(q) * Shuffle<2, 1, 2, 0>(q)) * Float4{1.0f, -1.0f, 1.0f, 1.0f};
    return (sums * Splat(2.0f)) * Float4{1.0f, 1.0f, -1.0f, 1.0f} + Float4{-0.0f, -0.0f, 1.0f, -0.0f};
}

Float4 UpOf(Float4 q) noexcept
{
    const Float4 sums = Shuffle<1, 1, 2, 0>(q) * Shuffle<2, 1, 3, 0>(q) +
                       (Shuffle<0, 3, 0, 0>(q) * Shuffle<3, 3, 1, 0>(q)) * Float4{-1.0f, 1.0f, 1.0f, 1.0f};
    return (sums * Splat(2.0f)) * Float4{1.0f, -1.0f, 1.0f, 1.0f} + Float4{-0.0f, 1.0f, -0.0f, -0.0f};
}

using Math::Lanes::Dot;
using Math::Lanes::Normalize;
} // namespace

// Runs for every bone of both digits in each pinch pass.
glm::quat Blend(const glm::quat& a, const glm::quat& b, float t) noexcept
{
    return Math::Lanes::ToQuat(Blend(Math::Lanes::FromQuat(a), Math::Lanes::FromQuat(b), t));
}

// LookRotation of the forward mix and the up mix, as Math's LookRotation
// works it out: right = normalize(up x forward), up' = forward x right, and
// the rotation of the matrix (right, up', forward).
Float4 Blend(Float4 a, Float4 b, float t) noexcept
{
    const Float4 keep = Splat(1.0f - t);
    const Float4 weight = Splat(t);
    const Float4 forwardSum = ForwardOf(a) * keep + ForwardOf(b) * weight;
    if (!(Dot(forwardSum, forwardSum) > 0.0f))
    {
        return t <= 0.5f ? a : b;
    }
    const Float4 forward = Normalize(forwardSum);
    const Float4 up = UpOf(a) * keep + UpOf(b) * weight;
    const Float4 side = Math::Lanes::Cross(up, forward);
    const float sideSqr = Dot(side, side);
    if (!(sideSqr > 0.0f) || !std::isfinite(sideSqr))
    {
        // Up is zero or parallel to forward: no plane to put +Y in.
        return Math::Lanes::FromQuat(glm::FromToRotation(glm::vec3(0.0f, 0.0f, 1.0f), Math::Lanes::ToVec3(forward)));
    }
    const Float4 right = Normalize(side);
    const Float4 realUp = Math::Lanes::Cross(forward, right);
    return Math::Lanes::FromQuat(glm::quat_cast(
        glm::mat3(Math::Lanes::ToVec3(right), Math::Lanes::ToVec3(realUp), Math::Lanes::ToVec3(forward))));
}

glm::quat AxisAngle(float degrees, const glm::vec3& axis) noexcept
{
    const float half = degrees * s_HalfDegreesToRadians;
    const float s = std::sin(half);
    return glm::quat(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
}

glm::quat Inverse(const glm::quat& q) noexcept
{
    const float lengthSqr = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    if (!(lengthSqr > 0.0f) || !std::isfinite(lengthSqr))
    {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return glm::conjugate(q) / lengthSqr;
}

bool IsUsableTurn(float degrees, const glm::vec3& axis) noexcept
{
    const float lengthSqr = glm::dot(axis, axis);
    return std::isfinite(degrees) && std::isfinite(lengthSqr) && lengthSqr > s_MinAxisLengthSqr;
}

void Turn(Definitions::Node* node, float degrees, const glm::vec3& axis)
{
    if (node == nullptr || !IsUsableTurn(degrees, axis))
    {
        return;
    }
    node->SetLocalRotation(Math::Lanes::ToQuat(Math::Lanes::Multiply(Math::Lanes::FromQuat(node->GetLocalRotation()),
                                                                     Math::Lanes::FromQuat(AxisAngle(degrees, axis)))));
}

void TurnAboutWorldAxis(Definitions::Node* node, float degrees, const glm::vec3& worldAxis)
{
    if (node == nullptr)
    {
        return;
    }
    const glm::quat world = node->GetWorldRotation();
    const glm::vec3 axis = Inverse(world) * worldAxis;
    if (!IsUsableTurn(degrees, axis))
    {
        return;
    }
    const Math::Lanes::Float4 turned =
        Math::Lanes::Multiply(Math::Lanes::FromQuat(world), Math::Lanes::FromQuat(AxisAngle(degrees, axis)));
    SetWorldRotationIfFinite(node, Math::Lanes::ToQuat(turned));
}

void SetWorldRotationIfFinite(Definitions::Node* node, const glm::quat& rotation)
{
    if (node != nullptr && ::Math::IsFinite(rotation))
    {
        node->SetWorldRotation(rotation);
    }
}
} // namespace VeldraGeometry
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
