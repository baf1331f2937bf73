// Preparing a skeleton for retargeting: leaf nodes, chain order and the rest
// rotations of the chain nodes.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_set>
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

// The preparation's sort key of a chain: its data type times its side, in 64
// bits, which hold any product of two 32-bit values.
int64_t FingerChainKey(const Chain& chain)
{
    return static_cast<int64_t>(chain.GetDataType()) * static_cast<int64_t>(chain.GetSide());
}
} // namespace

bool SortByFingerChain(const Chain* a, const Chain* b)
{
    return FingerChainKey(*a) < FingerChainKey(*b);
}

std::vector<std::unique_ptr<Chain>> OrderChainsByHierarchy(std::vector<std::unique_ptr<Chain>> chains)
{
    // Each chain's depth is measured once; the ordered list keeps them beside
    // the chains.
    std::vector<std::unique_ptr<Chain>> ordered;
    std::vector<uint32_t> depths;
    ordered.reserve(chains.size());
    depths.reserve(chains.size());
    for (std::unique_ptr<Chain>& chain : chains)
    {
        if (chain == nullptr || chain->GetNodeSize() == 0)
        {
            continue;
        }
        const uint32_t depth = chain->GetNode(0)->GetDepth();
        if (ordered.empty())
        {
            ordered.push_back(std::move(chain));
            depths.push_back(depth);
            continue;
        }
        if (chain->GetType() == ChainType::Pelvis)
        {
            ordered.insert(ordered.begin(), std::move(chain));
            depths.insert(depths.begin(), depth);
            continue;
        }
        const auto deeper =
            std::find_if(depths.begin(), depths.end(), [depth](uint32_t held) { return held > depth; });
        const auto at = deeper - depths.begin();
        ordered.insert(ordered.begin() + at, std::move(chain));
        depths.insert(deeper, depth);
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
    // Each leaf takes the smallest id no node of the root's tree has, as
    // GetFreeNodeID gives it; the ids are gathered once and kept up to date
    // instead of searching the tree for every candidate id of every leaf.
    // A leaf hung under a node outside the root's tree takes no id from it.
    std::unordered_set<uint32_t> usedIDs = CollectTreeNodeIDs();
    std::unordered_set<const Node*> inTree;
    if (m_Root != nullptr)
    {
        inTree.reserve(m_Nodes.size());
        for (const std::unique_ptr<Node>& node : m_Nodes)
        {
            if (node->GetRoot() == m_Root)
            {
                inTree.insert(node.get());
            }
        }
    }
    uint32_t freeID = 1;
    const auto nextFreeID = [&usedIDs, &freeID]() {
        while (freeID < std::numeric_limits<uint32_t>::max() && usedIDs.count(freeID) != 0)
        {
            ++freeID;
        }
        return freeID;
    };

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
        const uint32_t id = nextFreeID();
        auto leafNode = std::make_unique<Node>(id, node->GetName() + s_LeafSuffix, NodeType::Leaf,
                                               std::vector<NodeSettings*>());
        Node* added = leafNode.get();
        AddNode(leafNode.release());
        added->SetParent(node);
        if (inTree.count(node) != 0)
        {
            inTree.insert(added);
            usedIDs.insert(id);
        }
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
