// Preparing a skeleton for retargeting: leaf nodes, chain order and the rest
// rotations of the chain nodes.

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/ChainGeometry.h"
#include "HubraLite/Skeletons/SafeDirection.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
constexpr const char* s_LogTag = "PrepareSkeletonForRetargeting";
constexpr const char* s_LeafSuffix = "_leaf";

// True for finger, toe and head settings that ask for a leaf bone at the end.
bool UsesLeafAtEnd(const ChainSettings* settings)
{
    if (const auto* finger = dynamic_cast<const ChainSettingsFinger*>(settings))
    {
        return finger->GetUseLeafBoneAtEnd();
    }
    if (const auto* toe = dynamic_cast<const ChainSettingsToe*>(settings))
    {
        return toe->GetUseLeafBoneAtEnd();
    }
    if (const auto* head = dynamic_cast<const ChainSettingsHead*>(settings))
    {
        return head->GetUseLeafBoneAtEnd();
    }
    return false;
}

Node* FirstLeafChild(const Node* node)
{
    for (Node* child : node->GetChildren())
    {
        if (child->GetNodeType() == NodeType::Leaf)
        {
            return child;
        }
    }
    return nullptr;
}
} // namespace

bool SortByFingerChain(const Chain* a, const Chain* b)
{
    if (a->GetSide() != b->GetSide())
    {
        return a->GetSide() < b->GetSide();
    }
    return a->GetDataType() < b->GetDataType();
}

std::vector<std::unique_ptr<Chain>> OrderChainsByHierarchy(std::vector<std::unique_ptr<Chain>> chains)
{
    std::vector<std::unique_ptr<Chain>> ordered;
    ordered.reserve(chains.size());
    for (std::unique_ptr<Chain>& chain : chains)
    {
        if (chain == nullptr || chain->GetNodeSize() == 0)
        {
            continue;
        }
        if (ordered.empty())
        {
            ordered.push_back(std::move(chain));
            continue;
        }
        if (chain->GetType() == ChainType::Pelvis)
        {
            ordered.insert(ordered.begin(), std::move(chain));
            continue;
        }
        const uint32_t depth = chain->GetNode(0)->GetDepth();
        const auto deeper = std::find_if(ordered.begin(), ordered.end(), [depth](const std::unique_ptr<Chain>& held) {
            return held->GetNode(0)->GetDepth() > depth;
        });
        ordered.insert(deeper, std::move(chain));
    }
    // What is left in the input (chains without nodes) is destroyed with it.
    return ordered;
}

void Skeleton::PrepareSkeletonForRetargeting(bool removeFailingChains)
{
    CreateLeafNodes();
    AppendLeafNodesToChains();
    OrderChainsForRetargeting();
    FixChainRotations(removeFailingChains);
}

void Skeleton::CreateLeafNodes()
{
    // Indexed: the leaf nodes appended here are visited too.
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        Node* node = m_Nodes[i].get();
        const auto* leaf = dynamic_cast<const NodeSettingsLeaf*>(node->GetSettings(NodeSettingsType::Leaf));
        if (leaf == nullptr)
        {
            continue;
        }
        // A leaf without direction or length would be a bone of no length.
        const glm::vec3 offset = UnitOrZero(leaf->GetDirection()) * leaf->GetLength();
        if (!glm::IsValid(offset) || !(glm::length(offset) > s_MinDirectionLength))
        {
            continue;
        }
        auto leafNode = std::make_unique<Node>(GetFreeNodeID(), node->GetName() + s_LeafSuffix, NodeType::Leaf,
                                               std::vector<NodeSettings*>());
        Node* added = leafNode.get();
        AddNode(leafNode.release());
        added->SetParent(node);
        added->SetLocalRotation(glm::s_IdentityQuaternion);
        added->SetLocalPosition(offset);
    }
}

void Skeleton::AppendLeafNodesToChains()
{
    for (const std::unique_ptr<Chain>& chain : m_Chains)
    {
        if (chain->GetType() == ChainType::Invalid || chain->GetNodeSize() == 0 ||
            !UsesLeafAtEnd(chain->GetChainSettings()))
        {
            continue;
        }
        if (Node* leaf = FirstLeafChild(chain->GetNode(chain->GetNodeSize() - 1)))
        {
            chain->AddNode(leaf);
        }
    }
}

void Skeleton::OrderChainsForRetargeting()
{
    const bool hasFingers = std::any_of(m_Chains.begin(), m_Chains.end(), [](const std::unique_ptr<Chain>& chain) {
        return chain->GetType() != ChainType::Invalid &&
               dynamic_cast<const ChainSettingsFinger*>(chain->GetChainSettings()) != nullptr;
    });
    if (hasFingers)
    {
        std::stable_sort(m_Chains.begin(), m_Chains.end(),
                         [](const std::unique_ptr<Chain>& a, const std::unique_ptr<Chain>& b) {
                             return SortByFingerChain(a.get(), b.get());
                         });
    }
    m_Chains = OrderChainsByHierarchy(std::move(m_Chains));
}

void Skeleton::FixChainRotations(bool removeFailingChains)
{
    for (Chain* chain : GetChains())
    {
        // Coincident joints or a finger whose tip lies on its first node would
        // turn the nodes by meaningless rotations; such a chain keeps its
        // rest pose and counts as failing.
        bool fixed = false;
        if (HasDegenerateGeometry(*this, *chain, m_PositionTolerance))
        {
            KalvoSDK::Log::Warn(s_LogTag, "Chain {} of skeleton '{}' has degenerate geometry; its rest pose is kept",
                                chain->GetID(), m_Name);
        }
        else
        {
            fixed = chain->FixChainNodeRotations(this);
        }
        if (!fixed && removeFailingChains && RemoveChain(chain))
        {
            delete chain;
        }
    }
}
} // namespace Definitions
} // namespace HubraLite
