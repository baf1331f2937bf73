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

using glm::lanes::Lanes;
using glm::lanes::Shuffle;
using glm::lanes::Splat;

// The rotation applied to +Z and to +Y, in x, y, z lanes:
//   forward = (2 (x z + w y), 2 (y z - w x), 1 - 2 (x x + y y))
//   up      = (2 (x y - w z), 1 - 2 (x x + z z), 2 (y z + w x))
// Lane by lane the operations of those formulas, in their order: a - b is
// a + (-b), and adding -0 leaves every value as it is.
Lanes ForwardOf(Lanes q) noexcept
{
    const Lanes sums = Shuffle<1, 2, 1, 0>(q) * Shuffle<3, 3, 1, 0>(q) +
                       (Shuffle<0, 0, 2, 0>(q) * Shuffle<2, 1, 2, 0>(q)) * Lanes{1.0f, -1.0f, 1.0f, 1.0f};
    return (sums * Splat(2.0f)) * Lanes{1.0f, 1.0f, -1.0f, 1.0f} + Lanes{-0.0f, -0.0f, 1.0f, -0.0f};
}

Lanes UpOf(Lanes q) noexcept
{
    const Lanes sums = Shuffle<1, 1, 2, 0>(q) * Shuffle<2, 1, 3, 0>(q) +
                       (Shuffle<0, 3, 0, 0>(q) * Shuffle<3, 3, 1, 0>(q)) * Lanes{-1.0f, 1.0f, 1.0f, 1.0f};
    return (sums * Splat(2.0f)) * Lanes{1.0f, -1.0f, 1.0f, 1.0f} + Lanes{-0.0f, 1.0f, -0.0f, -0.0f};
}

using VeldraGeometry::LaneMath::Dot;
using VeldraGeometry::LaneMath::Normalize;
} // namespace

// Runs for every bone of both digits in each pinch pass.
glm::quat Blend(const glm::quat& a, const glm::quat& b, float t) noexcept
{
    return glm::lanes::ToQuat(Blend(glm::lanes::FromQuat(a), glm::lanes::FromQuat(b), t));
}

// LookRotation of the forward mix and the up mix, as Math's LookRotation
// works it out: right = normalize(up x forward), up' = forward x right, and
// the rotation of the matrix (right, up', forward).
Lanes Blend(Lanes a, Lanes b, float t) noexcept
{
    const Lanes keep = Splat(1.0f - t);
    const Lanes weight = Splat(t);
    const Lanes forwardSum = ForwardOf(a) * keep + ForwardOf(b) * weight;
    if (!(Dot(forwardSum, forwardSum) > 0.0f))
    {
        return t <= 0.5f ? a : b;
    }
    const Lanes forward = Normalize(forwardSum);
    const Lanes up = UpOf(a) * keep + UpOf(b) * weight;
    const Lanes side = glm::lanes::Cross(up, forward);
    const float sideSqr = Dot(side, side);
    if (!(sideSqr > 0.0f) || !std::isfinite(sideSqr))
    {
        // Up is zero or parallel to forward: no plane to put +Y in.
        return glm::lanes::FromQuat(glm::FromToRotation(glm::vec3(0.0f, 0.0f, 1.0f), glm::lanes::ToVec3(forward)));
    }
    const Lanes right = Normalize(side);
    const Lanes realUp = glm::lanes::Cross(forward, right);
    return glm::lanes::FromQuat(glm::quat_cast(
        glm::mat3(glm::lanes::ToVec3(right), glm::lanes::ToVec3(realUp), glm::lanes::ToVec3(forward))));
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
    node->SetLocalRotation(glm::lanes::ToQuat(glm::lanes::Multiply(glm::lanes::FromQuat(node->GetLocalRotation()),
                                                                   glm::lanes::FromQuat(AxisAngle(degrees, axis)))));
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
    const glm::lanes::Lanes turned =
        glm::lanes::Multiply(glm::lanes::FromQuat(world), glm::lanes::FromQuat(AxisAngle(degrees, axis)));
    SetWorldRotationIfFinite(node, glm::lanes::ToQuat(turned));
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
