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

// The rotation applied to +Z and to +Y.
glm::vec3 ForwardOf(const glm::quat& q) noexcept
{
    return glm::vec3(2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x),
                     1.0f - 2.0f * (q.x * q.x + q.y * q.y));
}

glm::vec3 UpOf(const glm::quat& q) noexcept
{
    return glm::vec3(2.0f * (q.x * q.y - q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
                     2.0f * (q.y * q.z + q.w * q.x));
}
} // namespace

// Runs for every bone of both digits in each pinch pass: the vector and
// quaternion helpers it calls are inlined into it (flatten).
__attribute__((flatten)) glm::quat Blend(const glm::quat& a, const glm::quat& b, float t) noexcept
{
    const float keep = 1.0f - t;
    const glm::vec3 forwardSum = ForwardOf(a) * keep + ForwardOf(b) * t;
    if (!(glm::dot(forwardSum, forwardSum) > 0.0f))
    {
        return t <= 0.5f ? a : b;
    }
    return glm::LookRotation(glm::normalize(forwardSum), UpOf(a) * keep + UpOf(b) * t);
}

glm::quat AxisAngle(float degrees, const glm::vec3& axis) noexcept
{
    const float half = degrees * s_HalfDegreesToRadians;
    const float s = std::sin(half);
    return glm::quat(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
}

glm::vec3 SafeNormalize(const glm::vec3& v) noexcept
{
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(largest > 0.0f) || !std::isfinite(largest))
    {
        return glm::vec3(0.0f);
    }
    const glm::vec3 scaled = v / largest;
    return scaled / std::sqrt(glm::dot(scaled, scaled));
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
    node->SetLocalRotation(node->GetLocalRotation() * AxisAngle(degrees, axis));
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
    SetWorldRotationIfFinite(node, world * AxisAngle(degrees, axis));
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
