#include "HubraLite/RetargetingSystem/OutputSkeleton.h"

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"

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
    PairNodesRecursive(source.GetRootNode(), m_Copy->GetRootNode());
    GenerateOutputNodesRecursive(*m_Copy, m_Copy->GetRootNode(), m_OutputNodes);
}

OutputSkeleton::~OutputSkeleton() = default;

void OutputSkeleton::PairNodesRecursive(const Node* source, Node* copy)
{
    // Depth first in child order without recursion: the tree may be deep.
    std::vector<std::pair<const Node*, Node*>> pending;
    pending.emplace_back(source, copy);
    while (!pending.empty())
    {
        const auto [from, to] = pending.back();
        pending.pop_back();
        if (from == nullptr || to == nullptr)
        {
            continue;
        }
        const auto* offset = dynamic_cast<const Definitions::NodeSettingsRotationOffset*>(
            from->GetSettings(Definitions::NodeSettingsType::RotationOffset));
        const glm::quat offsetToOriginal =
            offset != nullptr ? offset->GetOffsetToOriginalRotation() : glm::s_IdentityQuaternion;
        m_Pairs.push_back({from, to, offsetToOriginal, ScaleAxesOf(offsetToOriginal)});
        // The copy has the source's children in the same order.
        for (size_t i = from->GetChildCount(); i > 0; --i)
        {
            pending.emplace_back(from->GetChildAt(i - 1), to->GetChildAt(i - 1));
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
    for (const NodePair& pair : m_Pairs)
    {
        const Definitions::Transform world = pair.source->GetWorldTransform();
        pair.copy->SetWorldPose(world.GetPosition(), world.GetRotation() * pair.offsetToOriginal,
                                TurnScale(world.GetScale(), pair.scaleAxes));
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
    const bool inPlace = output.GetNumberOfNodes() == m_OutputNodes.size();
    uint32_t index = 0;
    for (const Node* node : m_OutputNodes)
    {
        const Definitions::OutputNode pose(node->GetID(), node->GetWorldTransform(), node->GetLocalTransform());
        if (inPlace)
        {
            output.SetNode(index++, pose);
        }
        else
        {
            output.AddNode(new Definitions::OutputNode(pose));
        }
    }
}
} // namespace RetargetingSystem
} // namespace HubraLite
