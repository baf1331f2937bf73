/*
 * Poses one chain of a skeleton from a proxy and then corrects that pose with weighted
 * approximation steps. Update starts a tick and hands a valid proxy to the derived class's
 * RetargetChain. BeginApproximations then takes the proxy's pulls into m_Pulls, and each
 * StepApproximations turns the current end position into a target for PullTowards. Those steps
 * turn either the nodes themselves or, between BeginLocalSteps and EndLocalSteps, the copies in
 * m_Local. CalculatePositions and CalculateAxes supply the geometry, and ApplyAxesToNodes blends
 * the result in wherever the steps currently work.
 */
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

// The comparison is exact because it looks for the zero vector that stands for a missing
// direction, not for a merely short one.
bool IsZero(glm::vec3 v) noexcept
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}
} // namespace

// A null proxy gives the id 0. Initialise is not run here: it calls pure virtual methods, which
// can only be dispatched once a derived constructor is running.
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
            // The own chain may be among the ids; leaving it out keeps the chain from being pulled
            // towards itself.
            if (other->GetChainPtr() != m_Chain)
            {
                m_OtherTransforms.push_back(other);
            }
        }
    }
    // CalculatePositions puts at most one joint per node into m_Joints, so with this capacity the
    // refill on each call need not allocate while the chain keeps its size.
    const size_t nodeCount = m_Chain != nullptr ? m_Chain->GetNodeSize() : 0;
    m_NodeLengths.reserve(nodeCount);
    m_Joints.reserve(nodeCount);
    m_Local.Reserve(nodeCount);
}

// The order matters: settings come first, scaling can move the nodes, and the rest pose and node
// lengths have to describe the scaled skeleton.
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

// Finds the snapshots a turn of this chain can change. Turning a node carries everything below it
// along, so a chain counts as moved as soon as one of its nodes has a node of this chain as itself
// or as an ancestor.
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
        // Chains sharing an id lead to the same entry, which must be listed once: CanStepLocally
        // compares the size of this list with 1.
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
            // Climbs from the node to the root, starting with the node itself, so this chain's own
            // snapshot qualifies at its first non-null node.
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
    m_Pulls.Clear();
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
    // Cleared before the checks, so that a false return leaves no earlier pull active for
    // StepApproximations to act on.
    m_Pulls.Clear();
    if (proxy == nullptr || !proxy->GetValid() || !UsesApproximations() || m_OwnTransforms == nullptr ||
        m_OwnTransforms->GetTransformPtrs().empty() || proxy->GetApproxmationsDataPtrs().empty())
    {
        return false;
    }
    m_Pulls.Begin(proxy, m_OtherTransforms);
    return true;
}

void ChainRetargeter::StepApproximations(float weight, PassSolves* solves)
{
    if (!m_Pulls.IsActive())
    {
        return;
    }
    // A step on the nodes turns them at once: what the next chain's step
    // reads may depend on it.
    m_StepSolves = m_Local.IsActive() ? solves : nullptr;
    // The end position is read from the snapshot at every step, so a refresh between passes
    // changes the next target. The influence scales the step: a weight of 0.5 with an influence of
    // 0.4 pulls by 0.2.
    PullTowards(m_Pulls.GetProxy(), m_Pulls.GetChainProxy(),
                m_Pulls.Target(m_OwnTransforms->GetTransformPtrs().back()->GetPosition()),
                weight * m_Pulls.GetInfluence());
}

void ChainRetargeter::AddReadTransforms(std::vector<ChainTransforms*>& read) const
{
    if (m_Pulls.IsActive())
    {
        m_Pulls.AddRead(m_OwnTransforms, read);
    }
}

void ChainRetargeter::FixStillPulls(const std::vector<ChainTransforms*>& moved)
{
    m_Pulls.FixStill(moved);
}

bool ChainRetargeter::ReadsMovingSnapshot(const ChainTransforms* transforms) const noexcept
{
    return m_Pulls.ReadsMoving(transforms);
}

// Local copies are enough only if no other snapshot depends on these nodes and the snapshot has
// one transform per chain node.
bool ChainRetargeter::CanStepLocally() const
{
    if (!m_Pulls.IsActive() || m_Chain == nullptr || m_OwnTransforms == nullptr ||
        m_OwnTransforms->GetChainPtr() != m_Chain || m_MovedTransforms.size() != 1 ||
        m_MovedTransforms.front() != m_OwnTransforms ||
        m_OwnTransforms->GetTransformPtrs().size() != m_Chain->GetNodeSize())
    {
        return false;
    }
    // Starts with the parent above the chain, so the first node needs a parent too. Each later
    // node must hang directly below the one before; a node skipped in between makes the answer
    // false.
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
    m_Local.Begin(*m_Chain, wholeSnapshot);
}

void ChainRetargeter::RefreshOwnSnapshot()
{
    m_Local.RefreshSnapshot(*m_OwnTransforms);
}

void ChainRetargeter::EndLocalSteps()
{
    m_Local.End();
    // The pass's solves belong to the caller, so the pointer is dropped once the local run is
    // over.
    m_StepSolves = nullptr;
}

void ChainRetargeter::PullTowards(const ProxyDataBase* proxy, const Definitions::ProxyDataChain* chainProxy,
                                  Transform target, float weight)
{
    // The base step has no use for the chain view; an override can use it and save the lookup.
    static_cast<void>(chainProxy);
    RetargetChainWithApproximations(proxy, target, weight);
}

bool ChainRetargeter::CalculatePositions(glm::vec3 start, glm::vec3 end, glm::vec3 offset,
                                         std::vector<glm::vec3>& positions) const
{
    // The smaller count keeps the index valid in both lists if the chain's size has changed since
    // UpdateNodeLengths.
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
        // Spreads the joints evenly as the solver's starting guess: four joints get t = 0, 1/3,
        // 2/3 and 1. With at least two joints the divisor is not zero.
        const float t = static_cast<float>(i) / static_cast<float>(last);
        glm::vec3 position = start * (1.0f - t) + end * t;
        if (i != 0 && i != last)
        {
            // Only inner joints are shifted, which sets the side the chain bends to while both
            // ends stay on the requested points.
            position += offset;
        }
        m_Joints.emplace_back(position, m_NodeLengths[i]);
    }
    return SolveJoints(s_SolverTolerance, s_SolverIterations, positions);
}

bool ChainRetargeter::SolveJoints(float tolerance, int iterations, std::vector<glm::vec3>& positions) const
{
    // Solves m_Joints in place, so the caller must have filled it for this solve.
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
    // The normal of the chain's plane, shared by all segments so that their up axes agree. For a
    // chain along +Z with up +Y, down is -Z and side is +X; a segment's up is then Z cross X,
    // which is +Y again.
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
            // The placeholder keeps entry i matched to node i.
            axes.emplace_back();
            continue;
        }
        axes.push_back(AxesOfLook(forward, UnitOrZero(glm::cross(forward, side))));
    }
    // The last position starts no segment, so it repeats the entry before it, including an
    // unusable one.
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
    // The caller's rotation is left untouched when the proxy describes neither a chain nor nodes.
    if (chainProxy != nullptr || proxy->GetNodeCount() > 0)
    {
        transform.SetRotation(ChainPulls::EndRotationOf(*proxy, chainProxy));
    }
    // Set before the records are checked, so even a false return for an empty list leaves the
    // unpulled end position in the transform.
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
            if (ChainPulls::PullsTowards(*approximation, *other))
            {
                // Position and influence are carried from pull to pull, so each blend starts from
                // the result of the one before.
                ChainPulls::BlendPull(*approximation, *other, position, influence);
            }
        }
    }
    transform.SetPosition(position);
    return true;
}

void ChainRetargeter::UpdateNodeLengths()
{
    const size_t count = m_Chain != nullptr ? m_Chain->GetNodeSize() : 0;
    // Entries start at zero, which remains the length of the last node and of any pair with a null
    // node.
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
        // Taken before the node is scaled, since a child's world scale depends on its parent's and
        // could not be recovered afterwards.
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
    // During local steps the nodes must stay unwritten until EndLocalSteps, so the rotations go to
    // the copies instead.
    if (m_Local.IsActive())
    {
        m_Local.ApplyAxes(axes, weight);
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

Node* ChainRetargeter::GetFirstNode() const noexcept
{
    return m_Chain != nullptr ? m_Chain->GetNode(0) : nullptr;
}
} // namespace RetargetingSystem
} // namespace HubraLite
