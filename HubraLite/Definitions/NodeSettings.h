#pragma once

#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace HubraLite
{
namespace Definitions
{
// The kinds of per-node options a skeleton node can carry.
enum class NodeSettingsType : int32_t
{
    Foot = 0,
    IK = 1,
    RotationOffset = 2,
    Leaf = 3,
};

// A typed per-node option of a skeleton setup. A node owns its settings
// objects and holds at most one of each kind when they are added through
// Node::AddSettings.
//
// No lock: a settings object lives inside one node and is used on the thread
// that uses the node's tree.
class NodeSettings
{
public:
    virtual ~NodeSettings() = default;

    virtual NodeSettingsType GetType() const = 0;
    // A new object of the same kind with the same values; the caller owns it.
    virtual NodeSettings* Clone() const = 0;

protected:
    NodeSettings() = default;
    NodeSettings(const NodeSettings&) = default;
    NodeSettings& operator=(const NodeSettings&) = default;
};

// A foot's height above the ground.
//
// No lock (see NodeSettings).
class NodeSettingsFoot final : public NodeSettings
{
public:
    explicit NodeSettingsFoot(float heightFromGround) noexcept : m_HeightFromGround(heightFromGround) {}

    NodeSettingsType GetType() const override { return NodeSettingsType::Foot; }
    NodeSettingsFoot* Clone() const override { return new NodeSettingsFoot(*this); }

    float GetHeightFromGround() const noexcept { return m_HeightFromGround; }
    void SetHeightFromGround(float heightFromGround) noexcept { m_HeightFromGround = heightFromGround; }

private:
    float m_HeightFromGround;
};

// An inverse-kinematics aim offset.
//
// No lock (see NodeSettings).
class NodeSettingsIK final : public NodeSettings
{
public:
    explicit NodeSettingsIK(float aimOffset) noexcept : m_AimOffset(aimOffset) {}

    NodeSettingsType GetType() const override { return NodeSettingsType::IK; }
    NodeSettingsIK* Clone() const override { return new NodeSettingsIK(*this); }

    float GetAimOffset() const noexcept { return m_AimOffset; }
    void SetAimOffset(float aimOffset) noexcept { m_AimOffset = aimOffset; }

private:
    float m_AimOffset;
};

// The rotation that, multiplied onto the node's world rotation (world
// rotation x offset), gives the orientation retargeting expects of the node.
// While not applied the node still has the orientation it was set up with;
// once chain preparation has turned the node by the offset, the flag is set
// and the offset serves to turn the node back to its original orientation.
//
// No lock (see NodeSettings).
class NodeSettingsRotationOffset final : public NodeSettings
{
public:
    NodeSettingsRotationOffset(glm::quat rotationOffset, bool isApplied) noexcept
        : m_IsApplied(isApplied), m_RotationOffset(rotationOffset)
    {
    }

    NodeSettingsType GetType() const override { return NodeSettingsType::RotationOffset; }
    NodeSettingsRotationOffset* Clone() const override { return new NodeSettingsRotationOffset(*this); }

    bool GetIsApplied() const noexcept { return m_IsApplied; }
    void SetIsApplied(bool isApplied) noexcept { m_IsApplied = isApplied; }
    glm::quat GetRotationOffset() const noexcept { return m_RotationOffset; }
    void SetRotationOffset(glm::quat rotationOffset) noexcept { m_RotationOffset = rotationOffset; }

    // The offset while it still has to be applied; the identity once applied.
    glm::quat GetOffsetToFixedRotation() const noexcept;
    // The inverse of the offset (exact also for non-unit offsets) once
    // applied; the identity while not applied.
    glm::quat GetOffsetToOriginalRotation() const noexcept;

private:
    bool m_IsApplied;
    glm::quat m_RotationOffset;
};

// The direction and length of a leaf (end) bone.
//
// No lock (see NodeSettings).
class NodeSettingsLeaf final : public NodeSettings
{
public:
    NodeSettingsLeaf(glm::vec3 direction, float length) noexcept : m_Direction(direction), m_Length(length) {}

    NodeSettingsType GetType() const override { return NodeSettingsType::Leaf; }
    NodeSettingsLeaf* Clone() const override { return new NodeSettingsLeaf(*this); }

    glm::vec3 GetDirection() const noexcept { return m_Direction; }
    void SetDirection(glm::vec3 direction) noexcept { m_Direction = direction; }
    float GetLength() const noexcept { return m_Length; }
    void SetLength(float length) noexcept { m_Length = length; }

private:
    glm::vec3 m_Direction;
    float m_Length;
};
} // namespace Definitions
} // namespace HubraLite
