#pragma once

#include <array>
#include <cstddef>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Math/Lanes.h"

namespace HubraLite
{
namespace Definitions
{
class Node;
} // namespace Definitions

namespace EstimationSystem
{
namespace Models
{
class FingerBone;
class FingerBones;
} // namespace Models

namespace Hands
{
namespace Processing
{
// A working copy of one digit's pose for the pinch correction's passes: the
// local transforms of the digit's bone nodes and the world transform of the
// node the digit hangs from, read once. Turning bones here costs no walk of
// the skeleton; world transforms are worked out on demand with the very
// arithmetic of the skeleton's nodes, so the results match to the bit what
// the same turns would give on the nodes. Store writes the rotations back.
// Rotations are kept as w, x, y, z lanes and positions as x, y, z lanes (see
// Math/Lanes.h): the products give the bits of glm's operators.
//
// A digit can be loaded when each bone's node is the child of the previous
// bone's node and it has at most s_MaxBones bones. While loaded, nothing
// else may move the nodes above the digit.
//
// No lock: a member of the Veldra hand target's pinch correction, used on
// the coordinator thread.
class DigitPose
{
public:
    static constexpr size_t s_MaxBones = 8;

    // False (and nothing loaded) when the digit is not such a chain.
    bool Load(const Models::FingerBones* digit);
    // The local rotations of the bones back onto their nodes (only those
    // that differ).
    void Store() const;
    // True when `node` is one of the loaded digit's bone nodes.
    bool Holds(const Definitions::Node* node) const noexcept;
    // The node the digit hangs from, or null for a digit at the root.
    const Definitions::Node* GetParentNode() const noexcept { return m_ParentNode; }

    size_t GetBonesSize() const noexcept { return m_Count; }
    const Models::FingerBone& GetBone(size_t i) const noexcept { return *m_Bones[i]; }

    glm::quat GetLocalRotation(size_t i) const noexcept { return Math::Lanes::ToQuat(m_LocalRotation[i]); }
    // The bone's current bend away from its rest rotation, signed, degrees.
    float GetBendAngle(size_t i) const noexcept;
    glm::vec3 GetWorldPosition(size_t i) const noexcept { return Math::Lanes::ToVec3(GetWorldPositionLanes(i)); }
    glm::quat GetWorldRotation(size_t i) const noexcept { return Math::Lanes::ToQuat(GetWorldRotationLanes(i)); }
    Math::Lanes::Float4 GetWorldPositionLanes(size_t i) const noexcept
    {
        if (i >= m_ValidPositions)
        {
            RefreshPositions(i);
        }
        return m_WorldPosition[i];
    }
    Math::Lanes::Float4 GetWorldRotationLanes(size_t i) const noexcept
    {
        if (i >= m_ValidRotations)
        {
            RefreshRotations(i);
        }
        return m_WorldRotation[i];
    }

    // A bone's turn moves the bones after it, not its own position.
    void SetLocalRotation(size_t i, const glm::quat& rotation) noexcept
    {
        m_LocalRotation[i] = Math::Lanes::FromQuat(rotation);
        Invalidate(i);
    }
    // Local rotation <- local rotation x turn.
    void TurnLocal(size_t i, const glm::quat& turn) noexcept
    {
        m_LocalRotation[i] = Math::Lanes::Multiply(m_LocalRotation[i], Math::Lanes::FromQuat(turn));
        Invalidate(i);
    }
    // As a node does it: local rotation = inverse(parent's world rotation) x
    // rotation.
    void SetWorldRotation(size_t i, const glm::quat& rotation) noexcept
    {
        SetWorldRotation(i, Math::Lanes::FromQuat(rotation));
    }
    void SetWorldRotation(size_t i, Math::Lanes::Float4 rotation) noexcept;
    // Marks `other` as a pose of the same digit shape hanging from a parent
    // of the same world transform (the live digit of this working copy, say),
    // when it is one; CopyRotationsFrom then takes over its world transforms
    // too instead of working them out again.
    void PairWith(const DigitPose& other) noexcept;
    // The local rotations of another pose of the same shape.
    void CopyRotationsFrom(const DigitPose& other) noexcept;

private:
    void Invalidate(size_t i) noexcept
    {
        if (i < m_ValidRotations)
        {
            m_ValidRotations = i;
        }
        if (i + 1 < m_ValidPositions)
        {
            m_ValidPositions = i + 1;
        }
    }
    void RefreshRotations(size_t i) const noexcept;
    void RefreshPositions(size_t i) const noexcept;

    // What the bend angle measures against, from the rest rotation alone:
    // the bend axis and the rest forward and up directions across it; and
    // the bone's own forward axis.
    struct RestFrame
    {
        Math::Lanes::Float4 m_Right{0.0f, 0.0f, 0.0f, 0.0f};
        Math::Lanes::Float4 m_Forward{0.0f, 0.0f, 0.0f, 0.0f};
        Math::Lanes::Float4 m_Up{0.0f, 0.0f, 0.0f, 0.0f};
        Math::Lanes::Float4 m_BoneForward{0.0f, 0.0f, 1.0f, 0.0f};
    };

    size_t m_Count = 0;
    std::array<Definitions::Node*, s_MaxBones> m_Nodes{};
    std::array<const Models::FingerBone*, s_MaxBones> m_Bones{};
    const Definitions::Node* m_ParentNode = nullptr;
    Math::Lanes::Float4 m_ParentPosition{0.0f, 0.0f, 0.0f, 0.0f};
    Math::Lanes::Float4 m_ParentRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Math::Lanes::Float4 m_ParentInverse{1.0f, 0.0f, 0.0f, 0.0f};
    const DigitPose* m_Pair = nullptr;
    // The local position times the parent's world scale: both stay as they
    // are while the digit is loaded, and so does each bone's world scale.
    std::array<Math::Lanes::Float4, s_MaxBones> m_ScaledPosition{};
    std::array<Math::Lanes::Float4, s_MaxBones> m_LocalRotation{};
    // World rotations of bones below m_ValidRotations and world positions of
    // bones below m_ValidPositions are up to date.
    mutable size_t m_ValidRotations = 0;
    mutable size_t m_ValidPositions = 0;
    mutable std::array<Math::Lanes::Float4, s_MaxBones> m_WorldPosition{};
    mutable std::array<Math::Lanes::Float4, s_MaxBones> m_WorldRotation{};
    // Rest frames are worked out on first use after Load.
    mutable std::array<bool, s_MaxBones> m_HasRestFrame{};
    mutable std::array<RestFrame, s_MaxBones> m_RestFrames{};
};
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
