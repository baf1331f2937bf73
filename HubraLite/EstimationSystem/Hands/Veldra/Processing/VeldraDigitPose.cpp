#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraDigitPose.h"

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
bool DigitPose::Load(const Models::FingerBones* digit)
{
    m_Count = 0;
    m_Clean = 0;
    if (digit == nullptr || digit->GetBonesSize() == 0 || digit->GetBonesSize() > s_MaxBones)
    {
        return false;
    }
    const size_t count = digit->GetBonesSize();
    for (size_t i = 0; i < count; ++i)
    {
        const Models::FingerBone* bone = digit->GetBonePtrAt(static_cast<unsigned int>(i));
        Definitions::Node* node = bone->GetNode();
        if (node == nullptr || (i > 0 && node->GetParent() != m_Nodes[i - 1]))
        {
            return false;
        }
        m_Bones[i] = bone;
        m_Nodes[i] = node;
        const Definitions::Transform local = node->GetLocalTransform();
        m_LocalPosition[i] = local.GetPosition();
        m_LocalRotation[i] = local.GetRotation();
        m_LocalScale[i] = local.GetScale();
    }
    m_ParentNode = m_Nodes[0]->GetParent();
    if (m_ParentNode != nullptr)
    {
        const Definitions::Transform parent = m_ParentNode->GetWorldTransform();
        m_ParentPosition = parent.GetPosition();
        m_ParentRotation = parent.GetRotation();
        m_ParentScale = parent.GetScale();
    }
    m_Count = count;
    return true;
}

void DigitPose::Store() const
{
    for (size_t i = 0; i < m_Count; ++i)
    {
        if (m_Nodes[i]->GetLocalRotation() != m_LocalRotation[i])
        {
            m_Nodes[i]->SetLocalRotation(m_LocalRotation[i]);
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

void DigitPose::SetWorldRotation(size_t i, const glm::quat& rotation) noexcept
{
    if (i == 0)
    {
        m_LocalRotation[0] = m_ParentNode == nullptr ? rotation : glm::inverse(m_ParentRotation) * rotation;
    }
    else
    {
        m_LocalRotation[i] = glm::inverse(GetWorldRotation(i - 1)) * rotation;
    }
    Invalidate(i);
}

void DigitPose::CopyRotationsFrom(const DigitPose& other) noexcept
{
    for (size_t i = 0; i < m_Count && i < other.m_Count; ++i)
    {
        if (m_LocalRotation[i] != other.m_LocalRotation[i])
        {
            m_LocalRotation[i] = other.m_LocalRotation[i];
            Invalidate(i);
        }
    }
}

void DigitPose::CalculateWorld(size_t i) const noexcept
{
    // The same products, in the same order, as a node's world transform.
    const bool root = i == 0 && m_ParentNode == nullptr;
    if (root)
    {
        m_WorldPosition[0] = m_LocalPosition[0];
        m_WorldRotation[0] = m_LocalRotation[0];
        m_WorldScale[0] = m_LocalScale[0];
        return;
    }
    const glm::vec3 parentPosition = i == 0 ? m_ParentPosition : m_WorldPosition[i - 1];
    const glm::quat parentRotation = i == 0 ? m_ParentRotation : m_WorldRotation[i - 1];
    const glm::vec3 parentScale = i == 0 ? m_ParentScale : m_WorldScale[i - 1];
    m_WorldPosition[i] = parentPosition + parentRotation * (parentScale * m_LocalPosition[i]);
    m_WorldRotation[i] = parentRotation * m_LocalRotation[i];
    m_WorldScale[i] = parentScale * m_LocalScale[i];
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
