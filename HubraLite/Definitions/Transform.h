#pragma once

#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace Definitions
{
// A position, rotation and scale in the engine's coordinate system. The
// identity transform is zero position, identity rotation and unit scale.
//
// Plain value: no shared state, no lock.
class Transform
{
public:
    Transform(glm::vec3 position, glm::quat rotation, glm::vec3 scale) noexcept
        : m_Position(position), m_Rotation(rotation), m_Scale(scale)
    {
    }

    static Transform Default() noexcept;

    // Position, rotation and scale averaged separately with glm::Average, in
    // list order. An empty list gives the identity transform.
    static Transform Average(const std::vector<Transform>& transforms);

    void SetPosition(glm::vec3 position) noexcept { m_Position = position; }
    void SetRotation(glm::quat rotation) noexcept { m_Rotation = rotation; }
    void SetScale(glm::vec3 scale) noexcept { m_Scale = scale; }

    glm::vec3 GetPosition() const noexcept { return m_Position; }
    glm::quat GetRotation() const noexcept { return m_Rotation; }
    glm::vec3 GetScale() const noexcept { return m_Scale; }

private:
    glm::vec3 m_Position;
    glm::quat m_Rotation;
    glm::vec3 m_Scale;
};
} // namespace Definitions
} // namespace HubraLite
