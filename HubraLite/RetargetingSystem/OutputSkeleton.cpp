#include "HubraLite/RetargetingSystem/OutputSkeleton.h"

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"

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
    if (source == nullptr || copy == nullptr)
    {
        return;
    }
    const auto* offset = dynamic_cast<const Definitions::NodeSettingsRotationOffset*>(
        source->GetSettings(Definitions::NodeSettingsType::RotationOffset));
    const glm::quat offsetToOriginal =
        offset != nullptr ? offset->GetOffsetToOriginalRotation() : glm::s_IdentityQuaternion;
    m_Pairs.push_back({source, copy, offsetToOriginal, ScaleAxesOf(offsetToOriginal)});
    // The copy has the source's children in the same order.
    const size_t count = source->GetChildCount();
    for (size_t i = 0; i < count; ++i)
    {
        PairNodesRecursive(source->GetChildAt(i), copy->GetChildAt(i));
    }
}

void OutputSkeleton::GenerateOutputNodesRecursive(const Definitions::Skeleton& skeleton, const Node* node,
                                                  std::vector<const Node*>& out)
{
    if (node == nullptr || node->GetNodeType() == Definitions::NodeType::Leaf)
    {
        return;
    }
    if (skeleton.IsNodeAnimated(node->GetID()))
    {
        out.push_back(node);
    }
    const size_t count = node->GetChildCount();
    for (size_t i = 0; i < count; ++i)
    {
        GenerateOutputNodesRecursive(skeleton, node->GetChildAt(i), out);
    }
}

void OutputSkeleton::Refresh()
{
    for (const NodePair& pair : m_Pairs)
    {
        pair.copy->SetWorldPosition(pair.source->GetWorldPosition());
        pair.copy->SetWorldRotation(pair.source->GetWorldRotation() * pair.offsetToOriginal);
        pair.copy->SetWorldScale(TurnScale(pair.source->GetWorldScale(), pair.scaleAxes));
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
