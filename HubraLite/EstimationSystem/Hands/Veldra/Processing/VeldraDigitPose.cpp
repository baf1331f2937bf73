/*
 * Works out a digit's world transforms from a copy of its local rotations, so that many trial
 * turns leave the skeleton untouched until Store. Load takes the copy, turns change local
 * rotations and lower two counts of valid world transforms, and the getters rebuild from the first
 * stale bone up to the one asked for. Array entries at or past m_Count may be left from an earlier
 * load, so indices have to stay below it. Two poses with equal parents and offsets can be paired
 * to share the computed transforms.
 */
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraDigitPose.h"

#include <cstring>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraGeometry.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
using Math::Lanes::FromQuat;
using Math::Lanes::FromVec3;
using Math::Lanes::Float4;
using Math::Lanes::ToQuat;

bool DigitPose::Load(const Models::FingerBones* digit)
{
    // The count is zeroed first and set again only at the very end, so a load that fails halfway
    // leaves an empty pose: Store then writes nothing and Holds finds nothing, although some nodes
    // are already filled in.
    m_Count = 0;
    m_ValidRotations = 0;
    m_ValidPositions = 0;
    m_Pair = nullptr;
    m_ParentNode = nullptr;
    m_ParentPosition = Float4{0.0f, 0.0f, 0.0f, 0.0f};
    m_ParentRotation = Float4{1.0f, 0.0f, 0.0f, 0.0f};
    m_ParentInverse = m_ParentRotation;
    // The slots may now get other bones, so rest frames from an earlier load must not be reused.
    m_HasRestFrame.fill(false);
    if (digit == nullptr || digit->GetBonesSize() == 0 || digit->GetBonesSize() > s_MaxBones)
    {
        return false;
    }
    const size_t count = digit->GetBonesSize();
    std::array<glm::vec3, s_MaxBones> localPosition{};
    std::array<glm::vec3, s_MaxBones> localScale{};
    for (size_t i = 0; i < count; ++i)
    {
        const Models::FingerBone* bone = digit->GetBonePtrAt(static_cast<unsigned int>(i));
        Definitions::Node* node = bone->GetNode();
        // The refreshes multiply bone by bone, so the transform of a node between two bones would
        // be lost. Bone 0 is exempt: its parent is read separately below.
        if (node == nullptr || (i > 0 && node->GetParent() != m_Nodes[i - 1]))
        {
            return false;
        }
        m_Bones[i] = bone;
        m_Nodes[i] = node;
        const Definitions::Transform local = node->GetLocalTransform();
        localPosition[i] = local.GetPosition();
        m_LocalRotation[i] = FromQuat(local.GetRotation());
        localScale[i] = local.GetScale();
    }
    m_ParentNode = m_Nodes[0]->GetParent();
    // World scales follow from the parent's and the local scales alone, in
    // the order a node works them out.
    glm::vec3 parentScale(1.0f);
    if (m_ParentNode != nullptr)
    {
        const Definitions::Transform parent = m_ParentNode->GetWorldTransform();
        m_ParentPosition = FromVec3(parent.GetPosition());
        m_ParentRotation = FromQuat(parent.GetRotation());
        parentScale = parent.GetScale();
        m_ParentInverse = FromQuat(glm::inverse(parent.GetRotation()));
    }
    for (size_t i = 0; i < count; ++i)
    {
        // A digit without a parent node takes its first position and scale as they are. Otherwise,
        // with a parent scale of 2, a local position of 0.03 becomes 0.06, and a local scale of
        // 0.5 hands 2 x 0.5 = 1 on to the next bone.
        const bool root = i == 0 && m_ParentNode == nullptr;
        m_ScaledPosition[i] = FromVec3(root ? localPosition[i] : parentScale * localPosition[i]);
        parentScale = root ? localScale[i] : parentScale * localScale[i];
    }
    m_Count = count;
    return true;
}

void DigitPose::Store() const
{
    for (size_t i = 0; i < m_Count; ++i)
    {
        const glm::quat rotation = ToQuat(m_LocalRotation[i]);
        if (m_Nodes[i]->GetLocalRotation() != rotation)
        {
            m_Nodes[i]->SetLocalRotation(rotation);
        }
    }
}

bool DigitPose::Holds(const Definitions::Node* node) const noexcept
{
    for (size_t i = 0; i < m_Count; ++i)
    {
        if (m_Nodes[i] == node)
        {
            return true;
        }
    }
    return false;
}

__attribute__((flatten)) void DigitPose::SetWorldRotation(size_t i, Float4 world) noexcept
{
    if (i == 0)
    {
        // The parent's inverse was worked out once in Load, since the parent does not move while
        // the digit is loaded.
        m_LocalRotation[0] = m_ParentNode == nullptr ? world : Math::Lanes::Multiply(m_ParentInverse, world);
    }
    else
    {
        // Solves parent x local = world for the local rotation: with the previous bone at 30
        // degrees and 50 wanted about the same axis, the local turn is 20. The getter first
        // refreshes the previous bone if it is stale.
        m_LocalRotation[i] = Math::Lanes::Multiply(Math::Lanes::Inverse(GetWorldRotationLanes(i - 1)), world);
    }
    // Bones after this one keep their local rotations and so swing along with it. Turning bone 1
    // of 4 lowers the valid rotations to 1 but the valid positions only to 2, as bone 1 itself
    // stays in place.
    Invalidate(i);
}

__attribute__((flatten)) float DigitPose::GetBendAngle(size_t i) const noexcept
{
    const Models::FingerBone& bone = *m_Bones[i];
    RestFrame& frame = m_RestFrames[i];
    if (!m_HasRestFrame[i])
    {
        const glm::quat rest = bone.GetRestRotation();
        const glm::vec3 right = rest * bone.GetRight();
        frame.m_Right = FromVec3(right);
        frame.m_Forward = FromVec3(glm::ProjectOnPlane(rest * bone.GetForward(), right));
        frame.m_Up = FromVec3(glm::ProjectOnPlane(rest * bone.GetUp(), right));
        frame.m_BoneForward = FromVec3(bone.GetForward());
        m_HasRestFrame[i] = true;
    }
    // Projecting across the bend axis removes any sideways part, so only the bend is measured.
    const Float4 forward =
        Math::Lanes::ProjectOnPlane(Math::Lanes::Rotate(m_LocalRotation[i], frame.m_BoneForward), frame.m_Right);
    const float angle = Math::Lanes::Angle(frame.m_Forward, forward);
    // Leaning towards the rest up direction counts as negative: 30 degrees that way gives -30, and
    // 30 degrees the other way gives 30.
    return Math::Lanes::Dot(forward, frame.m_Up) > 0.0f ? -angle : angle;
}

void DigitPose::PairWith(const DigitPose& other) noexcept
{
    // The pairing is a plain pointer checked only here, so `other` has to outlive it, and PairWith
    // has to run again after either pose is loaded anew. Local rotations are not compared, because
    // CopyRotationsFrom replaces them anyway.
    m_Pair = nullptr;
    // Compared bit for bit: a zero of the other sign gives other sums.
    if (other.m_Count != m_Count || (other.m_ParentNode == nullptr) != (m_ParentNode == nullptr) ||
        std::memcmp(&other.m_ParentPosition, &m_ParentPosition, sizeof(m_ParentPosition)) != 0 ||
        std::memcmp(&other.m_ParentRotation, &m_ParentRotation, sizeof(m_ParentRotation)) != 0 ||
        std::memcmp(other.m_ScaledPosition.data(), m_ScaledPosition.data(), sizeof(Float4) * m_Count) != 0)
    {
        return;
    }
    m_Pair = &other;
}

void DigitPose::CopyRotationsFrom(const DigitPose& other) noexcept
{
    const size_t count = m_Count < other.m_Count ? m_Count : other.m_Count;
    if (&other == m_Pair)
    {
        // The same inputs give the same world transforms: the other pose
        // works them all out once, and both keep them (both digits are read
        // down to the tip next).
        if (other.m_Count > 0)
        {
            // Asking for the last position fills all positions and the rotations before the last
            // bone, the last bone's own rotation possibly staying stale. With 4 bones that means 4
            // valid positions and at least 3 valid rotations.
            other.GetWorldPosition(other.m_Count - 1);
        }
        m_LocalRotation = other.m_LocalRotation;
        // The counts have to travel with the arrays, so that what is stale in the other pose is
        // also marked stale here.
        m_ValidRotations = other.m_ValidRotations;
        m_ValidPositions = other.m_ValidPositions;
        m_WorldRotation = other.m_WorldRotation;
        m_WorldPosition = other.m_WorldPosition;
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        // Equal bones keep their cached transforms. If bone 2 is the first to differ, world
        // rotations 0 and 1 and positions 0 to 2 stay valid.
        if (ToQuat(m_LocalRotation[i]) != ToQuat(other.m_LocalRotation[i]))
        {
            m_LocalRotation[i] = other.m_LocalRotation[i];
            Invalidate(i);
        }
    }
}

// Both refreshes run after every bone turn of the pinch passes: the
// quaternion arithmetic they call is inlined into them (flatten).
// Callers ask for a bone at or past the first stale one. Each result is
// carried to the next bone in a register.
__attribute__((flatten)) void DigitPose::RefreshRotations(size_t i) const noexcept
{
    // The same products, in the same order, as a node's world transform.
    size_t j = m_ValidRotations;
    // Bone 0 has no previous bone to multiply with, so it starts from the parent node's rotation,
    // or from its local rotation alone at the root.
    if (j == 0)
    {
        m_WorldRotation[0] = m_ParentNode == nullptr ? m_LocalRotation[0]
                                                     : Math::Lanes::Multiply(m_ParentRotation, m_LocalRotation[0]);
        j = 1;
    }
    Float4 parent = m_WorldRotation[j - 1];
    for (; j <= i; ++j)
    {
        parent = Math::Lanes::Multiply(parent, m_LocalRotation[j]);
        m_WorldRotation[j] = parent;
    }
    m_ValidRotations = i + 1;
}

__attribute__((flatten)) void DigitPose::RefreshPositions(size_t i) const noexcept
{
    // A position depends on the rotations of earlier bones only: bone 3 needs rotations 0 to 2, so
    // 3 valid ones are enough. The test also keeps RefreshRotations from being called for a bone
    // that is already valid.
    if (i > 0 && m_ValidRotations < i)
    {
        RefreshRotations(i - 1);
    }
    size_t j = m_ValidPositions;
    if (j == 0)
    {
        m_WorldPosition[0] = m_ParentNode == nullptr
                                 ? m_ScaledPosition[0]
                                 : m_ParentPosition + Math::Lanes::Rotate(m_ParentRotation, m_ScaledPosition[0]);
        j = 1;
    }
    Float4 previous = m_WorldPosition[j - 1];
    for (; j <= i; ++j)
    {
        // The offset already includes the scale, so it only needs turning by the previous bone's
        // world rotation. Without any turn, offsets of 0.04 and 0.03 along one axis put bones 1
        // and 2 at 0.04 and 0.07 from bone 0.
        previous = previous + Math::Lanes::Rotate(m_WorldRotation[j - 1], m_ScaledPosition[j]);
        m_WorldPosition[j] = previous;
    }
    m_ValidPositions = i + 1;
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
