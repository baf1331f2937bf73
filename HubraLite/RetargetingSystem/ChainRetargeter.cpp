#include "HubraLite/RetargetingSystem/ChainRetargeter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Skeletons/SafeDirection.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Lanes.h"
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
        for (ChainTransforms* other : m_Transforms->GetChainTransformPtrs(m_ChainIDs))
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
    m_LocalNodes.reserve(nodeCount);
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
    if (UsesApproximations())
    {
        CollectMovedTransforms();
    }
}

void ChainRetargeter::CollectMovedTransforms()
{
    m_MovedTransforms.clear();
    if (m_Skeleton == nullptr || m_Transforms == nullptr || m_Chain == nullptr)
    {
        return;
    }
    const size_t ownCount = m_Chain->GetNodeSize();
    const auto isOwnNode = [this, ownCount](const Node* node) {
        for (size_t i = 0; i < ownCount; ++i)
        {
            if (m_Chain->GetNode(i) == node)
            {
                return true;
            }
        }
        return false;
    };
    for (const Definitions::Chain* chain : m_Skeleton->GetChains())
    {
        ChainTransforms* entry = chain != nullptr ? m_Transforms->GetChainTransformPtr(chain->GetID()) : nullptr;
        if (entry == nullptr || entry->GetChainPtr() == nullptr ||
            std::find(m_MovedTransforms.begin(), m_MovedTransforms.end(), entry) != m_MovedTransforms.end())
        {
            continue;
        }
        // The entry's own chain: with two chains of one id the first keeps it.
        const Definitions::Chain* snapshot = entry->GetChainPtr();
        bool moves = false;
        for (size_t i = 0; i < snapshot->GetNodeSize() && !moves; ++i)
        {
            for (const Node* node = snapshot->GetNode(i); node != nullptr && !moves; node = node->GetParent())
            {
                moves = isOwnNode(node);
            }
        }
        if (moves)
        {
            m_MovedTransforms.push_back(entry);
        }
    }
}

void ChainRetargeter::Update(const ProxyDataBase* proxy)
{
    // A new tick: what the last one's approximation steps took from their
    // proxy (records the estimation rebuilds every tick) is not used again.
    m_UpdatedProxy = proxy;
    m_PullProxy = nullptr;
    m_PullChainProxy = nullptr;
    m_Pulls.clear();
    if (proxy != nullptr && proxy->GetValid())
    {
        RetargetChain(proxy);
    }
}

void ChainRetargeter::UpdateApproximations(const ProxyDataBase* proxy, float weight)
{
    if (BeginApproximations(proxy))
    {
        StepApproximations(weight);
    }
}

bool ChainRetargeter::BeginApproximations(const ProxyDataBase* proxy)
{
    m_PullProxy = nullptr;
    m_PullChainProxy = nullptr;
    m_Pulls.clear();
    if (proxy == nullptr || !proxy->GetValid() || !UsesApproximations() || m_OwnTransforms == nullptr ||
        m_OwnTransforms->GetTransformPtrs().empty() || proxy->GetApproxmationsDataPtrs().empty())
    {
        return false;
    }
    m_PullProxy = proxy;
    m_PullChainProxy = m_ChainView.Of(proxy);
    m_PullEndRotation = EndRotationOf(*proxy, m_PullChainProxy);
    m_PullInfluence = 0.0f;
    for (const Definitions::ApproximationData* approximation : proxy->GetApproxmationsDataPtrs())
    {
        if (approximation == nullptr)
        {
            continue;
        }
        for (ChainTransforms* other : m_OtherTransforms)
        {
            if (PullsTowards(*approximation, *other))
            {
                m_Pulls.push_back({approximation, other});
                m_PullInfluence = std::max(m_PullInfluence, approximation->GetInfluence());
            }
        }
    }
    return true;
}

void ChainRetargeter::StepApproximations(float weight, PassSolves* solves)
{
    if (m_PullProxy == nullptr)
    {
        return;
    }
    // A step on the nodes turns them at once: what the next chain's step
    // reads may depend on it.
    m_StepSolves = m_LocalSteps ? solves : nullptr;
    glm::vec3 position = m_OwnTransforms->GetTransformPtrs().back()->GetPosition();
    float influence = 0.0f;
    for (const Pull& pull : m_Pulls)
    {
        if (pull.still)
        {
            BlendTowardsPoint(*pull.approximation, pull.point, position, influence);
        }
        else
        {
            BlendPull(*pull.approximation, *pull.transforms, position, influence);
        }
    }
    Transform target = Transform::Default();
    target.SetRotation(m_PullEndRotation);
    target.SetPosition(position);
    PullTowards(m_PullProxy, m_PullChainProxy, target, weight * m_PullInfluence);
}

void ChainRetargeter::AddReadTransforms(std::vector<ChainTransforms*>& read) const
{
    if (m_PullProxy == nullptr)
    {
        return;
    }
    const auto add = [&read](ChainTransforms* transforms) {
        if (std::find(read.begin(), read.end(), transforms) == read.end())
        {
            read.push_back(transforms);
        }
    };
    add(m_OwnTransforms);
    for (const Pull& pull : m_Pulls)
    {
        add(pull.transforms);
    }
}

void ChainRetargeter::FixStillPulls(const std::vector<ChainTransforms*>& moved)
{
    for (Pull& pull : m_Pulls)
    {
        pull.still = std::find(moved.begin(), moved.end(), pull.transforms) == moved.end();
        if (pull.still)
        {
            pull.point = PullPoint(*pull.approximation, *pull.transforms);
        }
    }
}

bool ChainRetargeter::ReadsMovingSnapshot(const ChainTransforms* transforms) const noexcept
{
    return std::any_of(m_Pulls.begin(), m_Pulls.end(),
                       [transforms](const Pull& pull) { return !pull.still && pull.transforms == transforms; });
}

bool ChainRetargeter::CanStepLocally() const
{
    if (m_PullProxy == nullptr || m_Chain == nullptr || m_OwnTransforms == nullptr ||
        m_OwnTransforms->GetChainPtr() != m_Chain || m_MovedTransforms.size() != 1 ||
        m_MovedTransforms.front() != m_OwnTransforms ||
        m_OwnTransforms->GetTransformPtrs().size() != m_Chain->GetNodeSize())
    {
        return false;
    }
    const Node* parent = GetFirstNode() != nullptr ? GetFirstNode()->GetParent() : nullptr;
    for (size_t i = 0; i < m_Chain->GetNodeSize(); ++i)
    {
        const Node* node = m_Chain->GetNode(i);
        if (node == nullptr || parent == nullptr || node->GetParent() != parent)
        {
            return false;
        }
        parent = node;
    }
    return true;
}

void ChainRetargeter::BeginLocalSteps(bool wholeSnapshot)
{
    m_WholeSnapshot = wholeSnapshot;
    m_LocalParent = GetFirstNode()->GetParent()->GetWorldLanes();
    m_LocalParentInverse = Math::Lanes::Inverse(m_LocalParent.rotation);
    m_LocalNodes.clear();
    const Math::Lanes::Float4* parentScale = &m_LocalParent.scale;
    for (size_t i = 0; i < m_Chain->GetNodeSize(); ++i)
    {
        Node* node = m_Chain->GetNode(i);
        // The product ChildWorldPosition forms first, taken once.
        m_LocalNodes.push_back({node, Math::Lanes::FromQuat(node->GetLocalRotation()),
                                *parentScale * Math::Lanes::FromVec3(node->GetLocalPosition()), node->GetWorldLanes()});
        parentScale = &m_LocalNodes.back().world.scale;
    }
    m_LocalSteps = true;
    ++m_LocalStepsRound;
}

void ChainRetargeter::RefreshOwnSnapshot()
{
    // The world positions of every node from its parent's, as the nodes'
    // refreshes would give them (the world rotations are kept up to date by
    // the steps), then the snapshot as UpdateTransforms takes it from the
    // nodes: all of it when another chain's steps read it, else only the
    // end position that this chain's steps read.
    const Node::WorldLanes* parent = &m_LocalParent;
    const std::vector<Transform*>& snapshot = m_OwnTransforms->GetTransformPtrs();
    for (size_t i = 0; i < m_LocalNodes.size(); ++i)
    {
        LocalNode& local = m_LocalNodes[i];
        // Node::ChildWorldPosition with the product of scale and local
        // position taken before.
        local.world.position = parent->position + Math::Lanes::Rotate(parent->rotation, local.scaledLocalPosition);
        if (m_WholeSnapshot)
        {
            snapshot[i]->SetPosition(Math::Lanes::ToVec3(local.world.position));
            snapshot[i]->SetRotation(Math::Lanes::ToQuat(local.world.rotation));
        }
        parent = &local.world;
    }
    if (!m_WholeSnapshot && !m_LocalNodes.empty())
    {
        snapshot.back()->SetPosition(Math::Lanes::ToVec3(m_LocalNodes.back().world.position));
    }
}

void ChainRetargeter::EndLocalSteps()
{
    for (const LocalNode& local : m_LocalNodes)
    {
        local.node->SetLocalRotation(Math::Lanes::ToQuat(local.localRotation));
    }
    m_LocalNodes.clear();
    m_LocalSteps = false;
    m_WholeSnapshot = true;
    m_StepSolves = nullptr;
}

void ChainRetargeter::PullTowards(const ProxyDataBase* proxy, const Definitions::ProxyDataChain* chainProxy,
                                  Transform target, float weight)
{
    static_cast<void>(chainProxy);
    RetargetChainWithApproximations(proxy, target, weight);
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

bool ChainRetargeter::CalculateAxes(const std::vector<glm::vec3>& positions, glm::vec3 up,
                                    std::vector<AxisRotation>& axes)
{
    axes.clear();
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
            axes.emplace_back();
            continue;
        }
        axes.push_back(AxesOfLook(forward, UnitOrZero(glm::cross(forward, side))));
    }
    axes.push_back(axes.back());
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
    const auto* chainProxy = dynamic_cast<const Definitions::ProxyDataChain*>(proxy);
    if (chainProxy != nullptr || proxy->GetNodeCount() > 0)
    {
        transform.SetRotation(EndRotationOf(*proxy, chainProxy));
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
            if (PullsTowards(*approximation, *other))
            {
                BlendPull(*approximation, *other, position, influence);
            }
        }
    }
    transform.SetPosition(position);
    return true;
}

glm::quat ChainRetargeter::EndRotationOf(const ProxyDataBase& proxy, const Definitions::ProxyDataChain* chainProxy)
{
    if (chainProxy != nullptr)
    {
        return chainProxy->GetEndPtr()->GetRotation();
    }
    if (proxy.GetNodeCount() > 0)
    {
        return proxy.GetNodePtrAt(proxy.GetNodeCount() - 1)->GetWorldRotation();
    }
    return Transform::Default().GetRotation();
}

bool ChainRetargeter::PullsTowards(const Definitions::ApproximationData& approximation,
                                   const ChainTransforms& transforms) noexcept
{
    const Definitions::Chain* chain = transforms.GetChainPtr();
    return chain != nullptr && !transforms.GetTransformPtrs().empty() &&
           chain->GetType() == approximation.GetChainType() && chain->GetSide() == approximation.GetSide();
}

void ChainRetargeter::BlendPull(const Definitions::ApproximationData& approximation, const ChainTransforms& transforms,
                                glm::vec3& position, float& influence)
{
    BlendTowardsPoint(approximation, PullPoint(approximation, transforms), position, influence);
}

glm::vec3 ChainRetargeter::PullPoint(const Definitions::ApproximationData& approximation,
                                     const ChainTransforms& transforms)
{
    glm::vec3 point;
    glm::quat rotation;
    PoseAlongChain(transforms.GetTransformPtrs(), approximation.GetPercentageInChain(), point, rotation);
    point += s_ApproximationOffsetFactor * (rotation * approximation.GetLocalTransform().GetPosition());
    return point;
}

void ChainRetargeter::BlendTowardsPoint(const Definitions::ApproximationData& approximation, glm::vec3 point,
                                        glm::vec3& position, float& influence)
{
    const float weight = approximation.GetInfluence();
    position = position * (1.0f - weight) + point * weight;
    influence = std::max(influence, weight);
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

void ChainRetargeter::ApplyAxesToNodes(const std::vector<AxisRotation>& axes, float weight)
{
    if (m_LocalSteps)
    {
        ApplyAxesToLocalNodes(axes, weight);
        return;
    }
    const size_t count = m_Chain != nullptr ? std::min(m_Chain->GetNodeSize(), axes.size()) : 0;
    for (size_t i = 0; i < count; ++i)
    {
        Node* node = m_Chain->GetNode(i);
        if (node == nullptr || !axes[i].usable)
        {
            continue;
        }
        glm::quat blended;
        if (BlendTowards(node->GetWorldRotation(), axes[i], weight, blended) || IsUsableRotation(blended))
        {
            node->SetWorldRotation(blended);
        }
    }
}

void ChainRetargeter::ApplyAxesToLocalNodes(const std::vector<AxisRotation>& axes, float weight)
{
    if (Math::Lanes::AvxInUse())
    {
        ApplyAxesToLocalNodesAvx(axes, weight);
    }
    else
    {
        BlendLocalNodes(axes, weight);
    }
}

KALVO_AVX void ChainRetargeter::ApplyAxesToLocalNodesAvx(const std::vector<AxisRotation>& axes, float weight)
{
    BlendLocalNodes(axes, weight);
}

inline void ChainRetargeter::BlendLocalNodes(const std::vector<AxisRotation>& axes, float weight)
{
    // Every copy's world rotation is what a refresh would give it from its
    // parent's (BeginLocalSteps takes the nodes' own, and each turn below
    // keeps them so): a copy needs a new one only below a turned copy, and
    // then every copy below it does.
    const size_t count = std::min(m_LocalNodes.size(), axes.size());
    bool aboveTurned = false;
    for (size_t i = 0; i < count; ++i)
    {
        LocalNode& local = m_LocalNodes[i];
        const Math::Lanes::Float4 parent = i == 0 ? m_LocalParent.rotation : m_LocalNodes[i - 1].world.rotation;
        if (aboveTurned)
        {
            local.world.rotation = Node::ChildWorldRotation(parent, local.localRotation);
        }
        if (!axes[i].usable)
        {
            continue;
        }
        glm::quat blended;
        if (BlendTowards(Math::Lanes::ToQuat(local.world.rotation), axes[i], weight, blended) ||
            IsUsableRotation(blended))
        {
            // Node::LocalRotationBelow, the first node's parent inverted
            // once for the run.
            const Math::Lanes::Float4 inverse = i == 0 ? m_LocalParentInverse : Math::Lanes::Inverse(parent);
            local.localRotation = Math::Lanes::Multiply(inverse, Math::Lanes::FromQuat(blended));
            local.world.rotation = Node::ChildWorldRotation(parent, local.localRotation);
            aboveTurned = true;
        }
    }
    if (aboveTurned)
    {
        // The copies past the axes take their new world rotations from
        // their parents'.
        for (size_t i = count; i < m_LocalNodes.size(); ++i)
        {
            const Math::Lanes::Float4 parent = i == 0 ? m_LocalParent.rotation : m_LocalNodes[i - 1].world.rotation;
            m_LocalNodes[i].world.rotation = Node::ChildWorldRotation(parent, m_LocalNodes[i].localRotation);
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
