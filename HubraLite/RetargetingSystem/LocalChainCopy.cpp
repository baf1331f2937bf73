#include "HubraLite/RetargetingSystem/LocalChainCopy.h"

#include <algorithm>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/Fabrik.h"
#include "HubraLite/Definitions/Transform.h"
#include "Math/Lanes.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace RetargetingSystem
{
using Definitions::Node;
using Definitions::Transform;

void LocalChainCopy::Begin(const Definitions::Chain& chain, bool wholeSnapshot)
{
    m_WholeSnapshot = wholeSnapshot;
    m_Parent = chain.GetNode(0)->GetParent()->GetWorldLanes();
    m_ParentInverse = Math::Lanes::Inverse(m_Parent.rotation);
    m_Nodes.clear();
    const Math::Lanes::Float4* parentScale = &m_Parent.scale;
    for (size_t i = 0; i < chain.GetNodeSize(); ++i)
    {
        Node* node = chain.GetNode(i);
        // The product ChildWorldPosition forms first, taken once.
        m_Nodes.push_back({node, Math::Lanes::FromQuat(node->GetLocalRotation()),
                           *parentScale * Math::Lanes::FromVec3(node->GetLocalPosition()), node->GetWorldLanes()});
        parentScale = &m_Nodes.back().world.scale;
    }
    m_Active = true;
    ++m_Round;
}

void LocalChainCopy::RefreshSnapshot(const Definitions::ChainTransforms& snapshot)
{
    // The world rotations are kept up to date by the steps. The snapshot:
    // all of it when another chain's steps read it, else only the end
    // position that this chain's steps read.
    const Node::WorldLanes* parent = &m_Parent;
    const std::vector<Transform*>& transforms = snapshot.GetTransformPtrs();
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        LocalNode& local = m_Nodes[i];
        // Node::ChildWorldPosition with the product of scale and local
        // position taken before.
        local.world.position = parent->position + Math::Lanes::Rotate(parent->rotation, local.scaledLocalPosition);
        if (m_WholeSnapshot)
        {
            transforms[i]->SetPosition(Math::Lanes::ToVec3(local.world.position));
            transforms[i]->SetRotation(Math::Lanes::ToQuat(local.world.rotation));
        }
        parent = &local.world;
    }
    if (!m_WholeSnapshot && !m_Nodes.empty())
    {
        transforms.back()->SetPosition(Math::Lanes::ToVec3(m_Nodes.back().world.position));
    }
}

void LocalChainCopy::End()
{
    for (const LocalNode& local : m_Nodes)
    {
        local.node->SetLocalRotation(Math::Lanes::ToQuat(local.localRotation));
    }
    m_Nodes.clear();
    m_Active = false;
    m_WholeSnapshot = true;
}

void LocalChainCopy::ApplyAxes(const std::vector<AxisRotation>& axes, float weight)
{
    if (Math::Lanes::AvxInUse())
    {
        ApplyAxesAvx(axes, weight);
    }
    else
    {
        Blend(axes, weight);
    }
}

KALVO_AVX void LocalChainCopy::ApplyAxesAvx(const std::vector<AxisRotation>& axes, float weight)
{
    Blend(axes, weight);
}

inline void LocalChainCopy::Blend(const std::vector<AxisRotation>& axes, float weight)
{
    // Every copy's world rotation is what a refresh would give it from its
    // parent's (Begin takes the nodes' own, and each turn below keeps them
    // so): a copy needs a new one only below a turned copy, and then every
    // copy below it does.
    const size_t count = std::min(m_Nodes.size(), axes.size());
    bool aboveTurned = false;
    for (size_t i = 0; i < count; ++i)
    {
        LocalNode& local = m_Nodes[i];
        const Math::Lanes::Float4 parent = i == 0 ? m_Parent.rotation : m_Nodes[i - 1].world.rotation;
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
            const Math::Lanes::Float4 inverse = i == 0 ? m_ParentInverse : Math::Lanes::Inverse(parent);
            local.localRotation = Math::Lanes::Multiply(inverse, Math::Lanes::FromQuat(blended));
            local.world.rotation = Node::ChildWorldRotation(parent, local.localRotation);
            aboveTurned = true;
        }
    }
    if (aboveTurned)
    {
        // The copies past the axes take their new world rotations from
        // their parents'.
        for (size_t i = count; i < m_Nodes.size(); ++i)
        {
            const Math::Lanes::Float4 parent = i == 0 ? m_Parent.rotation : m_Nodes[i - 1].world.rotation;
            m_Nodes[i].world.rotation = Node::ChildWorldRotation(parent, m_Nodes[i].localRotation);
        }
    }
}
} // namespace RetargetingSystem
} // namespace HubraLite
