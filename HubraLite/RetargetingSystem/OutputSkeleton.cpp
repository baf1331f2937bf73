#include "HubraLite/RetargetingSystem/OutputSkeleton.h"

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Lanes.h"
#include "Math/Math.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace HubraLite
{
namespace RetargetingSystem
{
using Definitions::Node;

namespace
{
// The axis of the frame turned by the offset that each unit axis of the
// original frame ends up on, as Node::RotateScale chooses it.
std::array<int, 3> ScaleAxesOf(glm::quat offset)
{
    std::array<int, 3> axes{};
    const glm::vec3 units[3] = {glm::s_Vector3UnitX, glm::s_Vector3UnitY, glm::s_Vector3UnitZ};
    for (int axis = 0; axis < 3; ++axis)
    {
        const glm::vec3 marked = Node::GetMostLikeLeeScaledAxis(glm::s_IdentityQuaternion, units[axis], 2.0f, offset);
        axes[axis] = marked.x == 2.0f ? 0 : (marked.y == 2.0f ? 1 : 2);
    }
    return axes;
}
} // namespace

OutputSkeleton::OutputSkeleton(const Definitions::Skeleton& source) : m_Copy(source.CloneAndApplyOffset())
{
    m_Pairs.reserve(source.GetNodeCount());
    m_Poses.reserve(source.GetNodeCount());
    PairNodesRecursive(source.GetRootNode(), m_Copy->GetRootNode());
}

OutputSkeleton::~OutputSkeleton() = default;

void OutputSkeleton::PairNodesRecursive(const Node* source, Node* copy)
{
    // Depth first in child order without recursion: the tree may be deep.
    // Each entry carries the pair of its parent.
    struct Pending
    {
        const Node* from;
        const Node* to;
        size_t parent;
    };
    std::unordered_map<const Node*, size_t> pairOfCopy;
    std::vector<Pending> pending;
    pending.push_back({source, copy, s_NoParent});
    while (!pending.empty())
    {
        const Pending next = pending.back();
        pending.pop_back();
        if (next.from == nullptr || next.to == nullptr)
        {
            continue;
        }
        const auto* offset = dynamic_cast<const Definitions::NodeSettingsRotationOffset*>(
            next.from->GetSettings(Definitions::NodeSettingsType::RotationOffset));
        const glm::quat offsetToOriginal =
            offset != nullptr ? offset->GetOffsetToOriginalRotation() : glm::s_IdentityQuaternion;
        const size_t index = m_Pairs.size();
        m_Pairs.push_back({next.from, offsetToOriginal, ScaleAxesOf(offsetToOriginal), next.parent});
        // Until the first refresh the copy's own pose is published.
        m_Poses.push_back({next.to->GetLocalTransform(), next.to->GetWorldLanes()});
        pairOfCopy.emplace(next.to, index);
        // The copy has the source's children in the same order.
        for (size_t i = next.from->GetChildCount(); i > 0; --i)
        {
            pending.push_back({next.from->GetChildAt(i - 1), next.to->GetChildAt(i - 1), index});
        }
    }
    // The published nodes are copied nodes of the paired tree.
    std::vector<const Node*> published;
    GenerateOutputNodesRecursive(*m_Copy, copy, published);
    m_OutputNodes.reserve(published.size());
    m_OutputPairs.reserve(published.size());
    for (const Node* node : published)
    {
        const auto found = pairOfCopy.find(node);
        if (found != pairOfCopy.end())
        {
            m_OutputNodes.push_back(node);
            m_OutputPairs.push_back(found->second);
        }
    }
}

void OutputSkeleton::GenerateOutputNodesRecursive(const Definitions::Skeleton& skeleton, const Node* node,
                                                  std::vector<const Node*>& out)
{
    // The animated ids are gathered once rather than searched in every chain
    // for every node; the walk runs without recursion.
    const std::unordered_set<uint32_t> animated = skeleton.CollectAnimatedNodeIDs();
    std::vector<const Node*> pending{node};
    while (!pending.empty())
    {
        const Node* next = pending.back();
        pending.pop_back();
        if (next == nullptr || next->GetNodeType() == Definitions::NodeType::Leaf)
        {
            continue;
        }
        if (animated.count(next->GetID()) != 0)
        {
            out.push_back(next);
        }
        for (size_t i = next->GetChildCount(); i > 0; --i)
        {
            pending.push_back(next->GetChildAt(i - 1));
        }
    }
}

void OutputSkeleton::Refresh()
{
    using namespace Math::Lanes;
    for (size_t i = 0; i < m_Pairs.size(); ++i)
    {
        const NodePair& pair = m_Pairs[i];
        // In lanes throughout: the products and quotients lane by lane are
        // glm's, to the bit, and the lane beyond x, y and z never reaches them.
        const Node::WorldLanes world = pair.source->GetWorldLanes();
        const Float4 position = FromVec3(ToVec3(world.position));
        const Float4 rotation = Multiply(world.rotation, FromQuat(pair.offsetToOriginal));
        const Float4 scale = FromVec3(TurnScale(ToVec3(world.scale), pair.scaleAxes));
        Pose& pose = m_Poses[i];
        if (pair.parent == s_NoParent)
        {
            // Node::SetWorldPose and the refresh of a root.
            pose.local = Definitions::Transform(ToVec3(position), ToQuat(rotation), ToVec3(scale));
            pose.world = {position, rotation, scale};
            continue;
        }
        // Node::SetWorldPose below the parent's world data (its parent comes
        // first, so they are this refresh's), then the node's refresh. With
        // every axis of the parent's world scale a normal number the plain
        // quotients are taken; otherwise, on an axis where the quotient is
        // not finite, the local value is kept (Node::DividedOrKept). One
        // test per node instead of six.
        const Node::WorldLanes& parent = m_Poses[pair.parent].world;
        const Float4 parentScale{parent.scale[0], parent.scale[1], parent.scale[2], 1.0f};
        Float4 localPosition = Rotate(Inverse(parent.rotation), position - parent.position) / parentScale;
        Float4 localScale = scale / parentScale;
        if (!AllNormal(parentScale))
        {
            localPosition = FromVec3(Node::DividedOrKept(ToVec3(localPosition), pose.local.GetPosition()));
            localScale = FromVec3(Node::DividedOrKept(ToVec3(localScale), pose.local.GetScale()));
        }
        const Float4 localRotation = Multiply(Inverse(parent.rotation), rotation);
        pose.local = Definitions::Transform(ToVec3(localPosition), ToQuat(localRotation), ToVec3(localScale));
        pose.world.position = Node::ChildWorldPosition(parent, localPosition);
        pose.world.rotation = Node::ChildWorldRotation(parent.rotation, localRotation);
        pose.world.scale = parent.scale * localScale;
    }
}

glm::vec3 OutputSkeleton::TurnScale(glm::vec3 scale, const std::array<int, 3>& axes) noexcept
{
    glm::vec3 turned = glm::s_Vector3Ones;
    turned[axes[2]] *= scale.z;
    turned[axes[1]] *= scale.y;
    turned[axes[0]] *= scale.x;
    return turned;
}

void OutputSkeleton::Fill(Definitions::SkeletonOutput& output) const
{
    using namespace Math::Lanes;
    const bool inPlace = output.GetNumberOfNodes() == m_OutputNodes.size();
    for (size_t index = 0; index < m_OutputNodes.size(); ++index)
    {
        const Pose& pose = m_Poses[m_OutputPairs[index]];
        const Definitions::OutputNode node(
            m_OutputNodes[index]->GetID(),
            Definitions::Transform(ToVec3(pose.world.position), ToQuat(pose.world.rotation), ToVec3(pose.world.scale)),
            pose.local);
        if (inPlace)
        {
            output.SetNode(static_cast<uint32_t>(index), node);
        }
        else
        {
            output.AddNode(new Definitions::OutputNode(node));
        }
    }
}
} // namespace RetargetingSystem
} // namespace HubraLite
