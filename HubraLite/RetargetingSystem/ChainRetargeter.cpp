#include "HubraLite/RetargetingSystem/ChainRetargeter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Skeletons/SafeDirection.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace RetargetingSystem
{
namespace
{
using Definitions::ChainTransforms;
using Definitions::Node;
using Definitions::ProxyDataBase;
using Definitions::Transform;
using Definitions::UnitOrZero;

// Quaternions shorter than this (squared) are no rotation.
constexpr float s_MinRotationLengthSqr = 1e-6f;

bool IsZero(glm::vec3 v) noexcept
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The pose at a fraction (0 to 1) along a chain snapshot: the position and
// rotation between the two transforms that enclose it.
void PoseAlongChain(const std::vector<Transform*>& transforms, float percentage, glm::vec3& position,
                    glm::quat& rotation)
{
    const size_t last = transforms.size() - 1;
    if (last == 0)
    {
        position = transforms[0]->GetPosition();
        rotation = transforms[0]->GetRotation();
        return;
    }
    const float step = 1.0f / static_cast<float>(last);
    const size_t j = std::min(static_cast<size_t>(std::max(std::floor(percentage / step), 0.0f)), last);
    const size_t k = j < last ? j + 1 : j;
    const float f = (percentage - static_cast<float>(j) * step) / step;
    position = transforms[j]->GetPosition() * (1.0f - f) + transforms[k]->GetPosition() * f;
    rotation = glm::Blend(transforms[j]->GetRotation(), transforms[k]->GetRotation(), f);
}
} // namespace

ChainRetargeter::ChainRetargeter(Definitions::Skeleton* skeleton, std::vector<uint32_t> chainIDs,
                                 Definitions::SkeletonTransforms* transforms, Definitions::Chain* chain,
                                 const ProxyDataBase* proxy)
    : m_Skeleton(skeleton),
      m_Chain(chain),
      m_Transforms(transforms),
      m_ChainIDs(std::move(chainIDs)),
      m_ProxyDataID(proxy != nullptr ? proxy->GetID() : 0)
{
    if (m_Transforms != nullptr && m_Chain != nullptr)
    {
        m_OwnTransforms = m_Transforms->GetChainTransformPtr(m_Chain->GetID());
        for (const ChainTransforms* other : m_Transforms->GetChainTransformPtrs(m_ChainIDs))
        {
            if (other->GetChainPtr() != m_Chain)
            {
                m_OtherTransforms.push_back(other);
            }
        }
    }
    const size_t nodeCount = m_Chain != nullptr ? m_Chain->GetNodeSize() : 0;
    m_NodeLengths.reserve(nodeCount);
    m_Joints.reserve(nodeCount);
}

void ChainRetargeter::Initialise(const ProxyDataBase* proxy)
{
    GetSettings();
    if (m_Skeleton != nullptr && m_Skeleton->GetSettings()->GetScaleToTarget())
    {
        ScaleToTarget(proxy);
    }
    if (const Node* first = GetFirstNode())
    {
        m_RestLocalPosition = first->GetLocalPosition();
        m_RestLocalRotation = first->GetLocalRotation();
    }
    UpdateNodeLengths();
}

void ChainRetargeter::Update(const ProxyDataBase* proxy)
{
    if (proxy != nullptr && proxy->GetValid())
    {
        RetargetChain(proxy);
    }
}

void ChainRetargeter::UpdateApproximations(const ProxyDataBase* proxy, float weight)
{
    if (proxy == nullptr || !proxy->GetValid() || !UsesApproximations())
    {
        return;
    }
    Transform target = Transform::Default();
    float influence = 0.0f;
    if (CalculateEndPointWithApproximations(proxy, target, influence))
    {
        RetargetChainWithApproximations(proxy, target, weight * influence);
    }
}

bool ChainRetargeter::CalculatePositions(glm::vec3 start, glm::vec3 end, glm::vec3 offset,
                                         std::vector<glm::vec3>& positions) const
{
    const size_t count = m_Chain != nullptr ? std::min(m_Chain->GetNodeSize(), m_NodeLengths.size()) : 0;
    if (count < 2)
    {
        positions.clear();
        return false;
    }
    const size_t last = count - 1;
    m_Joints.clear();
    for (size_t i = 0; i < count; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(last);
        glm::vec3 position = start * (1.0f - t) + end * t;
        if (i != 0 && i != last)
        {
            position += offset;
        }
        m_Joints.emplace_back(position, m_NodeLengths[i]);
    }
    return SolveJoints(s_SolverTolerance, s_SolverIterations, positions);
}

bool ChainRetargeter::SolveJoints(float tolerance, int iterations, std::vector<glm::vec3>& positions) const
{
    Definitions::FABRIK::CalculateEqual(m_Joints, tolerance, iterations);
    positions.clear();
    for (const Definitions::JointData& joint : m_Joints)
    {
        if (!glm::IsValid(joint.GetPosition()))
        {
            // Coincident joints make the solver divide by zero.
            positions.clear();
            return false;
        }
        positions.push_back(joint.GetPosition());
    }
    return !positions.empty();
}

bool ChainRetargeter::CalculateRotations(const std::vector<glm::vec3>& positions, glm::vec3 up,
                                         std::vector<glm::quat>& rotations) const
{
    rotations.clear();
    if (positions.size() < 2)
    {
        return false;
    }
    const glm::vec3 unitUp = UnitOrZero(up);
    const glm::vec3 down = UnitOrZero(positions.front() - positions.back());
    const glm::vec3 side = UnitOrZero(glm::cross(down, unitUp));
    if (IsZero(side))
    {
        return false;
    }
    for (size_t i = 0; i + 1 < positions.size(); ++i)
    {
        const glm::vec3 forward = UnitOrZero(positions[i + 1] - positions[i]);
        if (IsZero(forward))
        {
            rotations.emplace_back(0.0f, 0.0f, 0.0f, 0.0f);
            continue;
        }
        rotations.push_back(glm::LookRotation(forward, UnitOrZero(glm::cross(forward, side))));
    }
    rotations.push_back(rotations.back());
    return true;
}

bool ChainRetargeter::CalculateEndPointWithApproximations(const ProxyDataBase* proxy, Transform& transform,
                                                          float& influence) const
{
    influence = 0.0f;
    if (proxy == nullptr || m_OwnTransforms == nullptr || m_OwnTransforms->GetTransformPtrs().empty())
    {
        return false;
    }
    glm::vec3 position = m_OwnTransforms->GetTransformPtrs().back()->GetPosition();
    if (const auto* chainProxy = dynamic_cast<const Definitions::ProxyDataChain*>(proxy))
    {
        transform.SetRotation(chainProxy->GetEndPtr()->GetRotation());
    }
    else if (proxy->GetNodeCount() > 0)
    {
        transform.SetRotation(proxy->GetNodePtrAt(proxy->GetNodeCount() - 1)->GetWorldRotation());
    }
    transform.SetPosition(position);

    const std::vector<Definitions::ApproximationData*>& approximations = proxy->GetApproxmationsDataPtrs();
    if (approximations.empty())
    {
        return false;
    }
    for (const Definitions::ApproximationData* approximation : approximations)
    {
        if (approximation == nullptr)
        {
            continue;
        }
        for (const ChainTransforms* other : m_OtherTransforms)
        {
            const Definitions::Chain* chain = other->GetChainPtr();
            const std::vector<Transform*>& transforms = other->GetTransformPtrs();
            if (chain == nullptr || transforms.empty() || chain->GetType() != approximation->GetChainType() ||
                chain->GetSide() != approximation->GetSide())
            {
                continue;
            }
            glm::vec3 point;
            glm::quat rotation;
            PoseAlongChain(transforms, approximation->GetPercentageInChain(), point, rotation);
            point += s_ApproximationOffsetFactor * (rotation * approximation->GetLocalTransform().GetPosition());
            const float weight = approximation->GetInfluence();
            position = position * (1.0f - weight) + point * weight;
            influence = std::max(influence, weight);
        }
    }
    transform.SetPosition(position);
    return true;
}

void ChainRetargeter::UpdateNodeLengths()
{
    const size_t count = m_Chain != nullptr ? m_Chain->GetNodeSize() : 0;
    m_NodeLengths.assign(count, 0.0f);
    for (size_t i = 0; i + 1 < count; ++i)
    {
        const Node* node = m_Chain->GetNode(i);
        const Node* next = m_Chain->GetNode(i + 1);
        if (node != nullptr && next != nullptr)
        {
            m_NodeLengths[i] = glm::length(next->GetWorldPosition() - node->GetWorldPosition());
        }
    }
}

void ChainRetargeter::ScaleNodeToLength(Node* node, float x, float y, float z)
{
    if (node == nullptr)
    {
        return;
    }
    const size_t childCount = node->GetChildCount();
    std::vector<glm::vec3> childScales;
    childScales.reserve(childCount);
    for (size_t i = 0; i < childCount; ++i)
    {
        childScales.push_back(node->GetChildAt(i)->GetWorldScale());
    }
    node->SetWorldScale(node->GetWorldScale() * glm::vec3(x, y, z));
    for (size_t i = 0; i < childCount; ++i)
    {
        node->GetChildAt(i)->SetWorldScale(childScales[i]);
    }
}

void ChainRetargeter::ApplyTransformDataToNodes(const std::vector<glm::vec3>& positions,
                                                const std::vector<glm::quat>& rotations, float weight)
{
    static_cast<void>(positions);
    const size_t count = m_Chain != nullptr ? std::min(m_Chain->GetNodeSize(), rotations.size()) : 0;
    for (size_t i = 0; i < count; ++i)
    {
        Node* node = m_Chain->GetNode(i);
        if (node == nullptr || !IsUsableRotation(rotations[i]))
        {
            continue;
        }
        const glm::quat blended = glm::Blend(node->GetWorldRotation(), rotations[i], weight);
        if (IsUsableRotation(blended))
        {
            node->SetWorldRotation(blended);
        }
    }
}

Node* ChainRetargeter::GetFirstNode() const noexcept
{
    return m_Chain != nullptr ? m_Chain->GetNode(0) : nullptr;
}

bool ChainRetargeter::IsUsableRotation(glm::quat rotation) noexcept
{
    return glm::IsValid(rotation) && glm::LengthSqr(rotation) > s_MinRotationLengthSqr;
}
} // namespace RetargetingSystem
} // namespace HubraLite
