/*
 * Builds, copies and destroys a skeleton, and answers lookups over its nodes and chains. Nodes and
 * chains sit in two owning lists, while the root, the chains' node lists and the set of held nodes
 * are plain pointers that own nothing. A node enters through AddNode, which keeps the list and the
 * set in step. Chains refer to nodes, so copying makes the nodes first and destruction drops the
 * chains first. Lookups by id scan a list front to back, so the earliest entry wins when ids
 * repeat.
 */
#include "HubraLite/Skeletons/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "HubraLite/Definitions/NodeSettings.h"
#include "HubraLite/Skeletons/FingerChainTypes.h"
#include "HubraLite/Skeletons/SafeDirection.h"
#include "Math/CoordinateSystem.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
bool HoldsNodeWithID(const Chain& chain, uint32_t nodeID)
{
    for (const Node* node : chain.GetNodes())
    {
        if (node != nullptr && node->GetID() == nodeID)
        {
            return true;
        }
    }
    return false;
}

bool NamesMetacarpal(const Chain& chain, uint32_t nodeID)
{
    if (!IsFingerChainType(chain.GetType()))
    {
        return false;
    }
    // The cast gives null for a chain without settings as well as for settings of another kind; in
    // both cases the chain names no bone.
    const auto* finger = dynamic_cast<const ChainSettingsFinger*>(chain.GetChainSettings());
    // A negative bone id names no bone. The sign must be tested before the cast: -1 would turn
    // into 4294967295 and match a node with that id.
    return finger != nullptr && finger->GetMetacarpalBoneID() >= 0 &&
           static_cast<uint32_t>(finger->GetMetacarpalBoneID()) == nodeID;
}
} // namespace

Skeleton::Skeleton() = default;

Skeleton::Skeleton(uint32_t sessionID, SkeletonType type, const SkeletonSettings& settings)
    : m_SessionID(sessionID), m_Type(type), m_Settings(settings)
{
}

Skeleton::Skeleton(const KalvoSDK::SkeletonSetup& setup, const ::Math::CoordinateSystem::Converter* converter,
                   bool worldSpace)
{
    ConvertFromSkeletonSetup(setup, converter, worldSpace);
}

Skeleton::Skeleton(const KalvoSDK::SkeletonSetup& setup)
{
    // Source and target frame are the same, so the transforms stay in the engine's frame. The
    // converter lives only until this constructor returns, so its address must not be kept.
    const ::Math::CoordinateSystem::Converter converter(::Math::CoordinateSystem::s_Hubra,
                                                      ::Math::CoordinateSystem::s_Hubra);
    ConvertFromSkeletonSetup(setup, &converter, false);
}

Skeleton::Skeleton(const Skeleton& other, bool applyOffset)
    : ISkeleton(),
      m_SessionID(other.m_SessionID),
      m_ID(other.m_ID),
      m_Index(other.m_Index),
      m_Name(other.m_Name),
      m_Type(other.m_Type),
      m_IsModified(other.m_IsModified),
      m_Settings(other.m_Settings),
      m_InitializedTime(other.m_InitializedTime)
{
    // The node list and the held set already exist here, empty, because members left out of the
    // initializer list take their defaults before the body runs. The clone can therefore add its
    // nodes to this skeleton at once.
    if (other.m_Root != nullptr)
    {
        m_Root = applyOffset ? other.m_Root->CloneAndApplyOffset(this) : other.m_Root->Clone(this);
    }
    if (other.m_Chains.empty())
    {
        return;
    }
    // The clone added the tree's nodes depth first, so the first node of the
    // list with an id is the one a search of the tree finds.
    std::unordered_map<uint32_t, Node*> treeNodesByID;
    treeNodesByID.reserve(m_Nodes.size());
    for (const std::unique_ptr<Node>& node : m_Nodes)
    {
        // An id that is present already is left alone by emplace: of two nodes with id 7 the
        // earlier one stays. Assigning through the index operator would let the later one win.
        treeNodesByID.emplace(node->GetID(), node.get());
    }
    m_Chains.reserve(other.m_Chains.size());
    for (const std::unique_ptr<Chain>& chain : other.m_Chains)
    {
        // The map offers the new chain this skeleton's nodes by id; pointers into the other
        // skeleton would dangle once that one is destroyed.
        m_Chains.push_back(std::make_unique<Chain>(*chain, treeNodesByID));
    }
}

Skeleton::~Skeleton()
{
    // Chains hold raw pointers to nodes, so they go while the nodes still exist.
    m_Chains.clear();
    // Leaves first: a node detaches itself from its parent and children when
    // destroyed, which is cheapest when it has no children left.
    while (!m_Nodes.empty())
    {
        m_Nodes.pop_back();
    }
    m_HeldNodes.clear();
    m_Root = nullptr;
}

std::unique_ptr<Skeleton> Skeleton::Clone() const
{
    return std::make_unique<Skeleton>(*this, false);
}

std::unique_ptr<Skeleton> Skeleton::CloneAndApplyOffset() const
{
    return std::make_unique<Skeleton>(*this, true);
}

// The insert both tests and records the pointer. A second owner for the same node would delete it
// twice.
void Skeleton::AddNode(Node* node)
{
    // The set of held nodes answers at once what a search of the list would.
    if (node == nullptr || !m_HeldNodes.insert(node).second)
    {
        return;
    }
    m_Nodes.emplace_back(node);
}

Node* Skeleton::GetNode(uint32_t id) const
{
    for (const std::unique_ptr<Node>& node : m_Nodes)
    {
        if (node->GetID() == id)
        {
            return node.get();
        }
    }
    return nullptr;
}

std::vector<Node*> Skeleton::GetNodes() const
{
    std::vector<Node*> nodes;
    nodes.reserve(m_Nodes.size());
    for (const std::unique_ptr<Node>& node : m_Nodes)
    {
        nodes.push_back(node.get());
    }
    return nodes;
}

// Walks the tree with its own stack instead of recursion, so a very deep tree does not use up the
// call stack. The visiting order is irrelevant because the ids end in a set, where repeated ids
// collapse into one.
std::unordered_set<uint32_t> Skeleton::CollectTreeNodeIDs() const
{
    std::unordered_set<uint32_t> ids;
    if (m_Root == nullptr)
    {
        return ids;
    }
    ids.reserve(m_Nodes.size());
    std::vector<const Node*> pending{m_Root};
    while (!pending.empty())
    {
        const Node* node = pending.back();
        pending.pop_back();
        ids.insert(node->GetID());
        for (size_t i = 0; i < node->GetChildCount(); ++i)
        {
            pending.push_back(node->GetChildAt(i));
        }
    }
    return ids;
}

// Counts up from 1 to the first gap: with ids 1, 2 and 4 in the tree the result is 3. Nothing is
// reserved, so a second call gives the same id until a node with it hangs below the root.
uint32_t Skeleton::GetFreeNodeID() const
{
    const std::unordered_set<uint32_t> used = CollectTreeNodeIDs();
    uint32_t id = 1;
    while (id < std::numeric_limits<uint32_t>::max() && used.count(id) != 0)
    {
        ++id;
    }
    return id;
}

void Skeleton::AddChain(Chain* chain)
{
    // Compares pointers, not ids: two different chains with one id are both kept, while a second
    // owner for the same chain would destroy it twice.
    if (chain == nullptr ||
        std::any_of(m_Chains.begin(), m_Chains.end(),
                    [chain](const std::unique_ptr<Chain>& held) { return held.get() == chain; }))
    {
        return;
    }
    m_Chains.emplace_back(chain);
}

Chain* Skeleton::AddChain(ChainType type, uint32_t dataIndex, Side side, const std::vector<Node*>& nodes,
                          ChainSettings* settings)
{
    // The counter is read first and advanced afterwards, so the first chain gets id 1. The form
    // that takes an id leaves the counter where it is.
    const uint32_t id = m_NextChainID++;
    return AddChain(id, type, dataIndex, side, nodes, settings);
}

Chain* Skeleton::AddChain(uint32_t id, ChainType type, uint32_t dataIndex, Side side,
                          const std::vector<Node*>& nodes, ChainSettings* settings)
{
    auto chain = std::make_unique<Chain>(id);
    chain->SetType(type);
    chain->SetDataIndex(dataIndex);
    chain->SetSide(side);
    std::vector<Node*> kept = nodes;
    // A limit below 1 counts as 1, which keeps maxNodes - 1 from wrapping around. With the default
    // of 32, a list of 32 nodes stays whole and one of 40 is cut to its first 31.
    const size_t maxNodes = m_MaxChainNodes > 0 ? static_cast<size_t>(m_MaxChainNodes) : 1;
    if (kept.size() > maxNodes)
    {
        kept.resize(maxNodes - 1);
    }
    chain->SetNodes(kept);
    chain->SetChainSettings(settings);
    m_Chains.push_back(std::move(chain));
    // The pointer stays valid when the list grows, because the vector then moves the owners and
    // not the chains themselves.
    return m_Chains.back().get();
}

std::vector<Chain*> Skeleton::GetChains() const
{
    std::vector<Chain*> chains;
    chains.reserve(m_Chains.size());
    for (const std::unique_ptr<Chain>& chain : m_Chains)
    {
        chains.push_back(chain.get());
    }
    return chains;
}

Chain* Skeleton::GetChain(uint32_t id) const
{
    for (const std::unique_ptr<Chain>& chain : m_Chains)
    {
        if (chain->GetID() == id)
        {
            return chain.get();
        }
    }
    return nullptr;
}

Chain* Skeleton::GetChainAt(size_t index) const noexcept
{
    return index < m_Chains.size() ? m_Chains[index].get() : nullptr;
}

bool Skeleton::TryGetChain(uint32_t id, Chain** out) const
{
    Chain* chain = GetChain(id);
    // A miss writes null, so the caller is not left with an old pointer; out may be null when only
    // the answer matters.
    if (out != nullptr)
    {
        *out = chain;
    }
    return chain != nullptr;
}

std::vector<Chain*> Skeleton::GetAllChainsOfType(ChainType type) const
{
    std::vector<Chain*> chains;
    for (const std::unique_ptr<Chain>& chain : m_Chains)
    {
        if (chain->GetType() == type)
        {
            chains.push_back(chain.get());
        }
    }
    return chains;
}

bool Skeleton::RemoveChain(Chain* chain)
{
    for (auto it = m_Chains.begin(); it != m_Chains.end(); ++it)
    {
        if (it->get() == chain)
        {
            // Ownership must be given up before the erase, which would otherwise destroy the chain
            // that now belongs to the caller.
            it->release();
            m_Chains.erase(it);
            return true;
        }
    }
    return false;
}

void Skeleton::ClearChains()
{
    m_Chains.clear();
}

// Suits a single question, since it stops at the first chain that matches. CollectAnimatedNodeIDs
// applies the same two rules, so a change to one has to be made in the other.
bool Skeleton::IsNodeAnimated(uint32_t nodeID) const
{
    return std::any_of(m_Chains.begin(), m_Chains.end(), [nodeID](const std::unique_ptr<Chain>& chain) {
        return HoldsNodeWithID(*chain, nodeID) || NamesMetacarpal(*chain, nodeID);
    });
}

std::unordered_set<uint32_t> Skeleton::CollectAnimatedNodeIDs() const
{
    std::unordered_set<uint32_t> ids;
    for (const std::unique_ptr<Chain>& chain : m_Chains)
    {
        for (const Node* node : chain->GetNodes())
        {
            if (node != nullptr)
            {
                ids.insert(node->GetID());
            }
        }
        if (IsFingerChainType(chain->GetType()))
        {
            const auto* finger = dynamic_cast<const ChainSettingsFinger*>(chain->GetChainSettings());
            if (finger != nullptr && finger->GetMetacarpalBoneID() >= 0)
            {
                ids.insert(static_cast<uint32_t>(finger->GetMetacarpalBoneID()));
            }
        }
    }
    return ids;
}

void Skeleton::RemoveRotationOffsets()
{
    for (const std::unique_ptr<Node>& node : m_Nodes)
    {
        // Repeats until the node reports nothing more to delete, so several offsets on one node
        // all go.
        while (node->DeleteSettings(NodeSettingsType::RotationOffset))
        {
        }
    }
}

float Skeleton::GetVerticalExtent() const
{
    bool any = false;
    float lowest = 0.0f;
    float highest = 0.0f;
    for (const std::unique_ptr<Node>& node : m_Nodes)
    {
        const float y = node->GetWorldPosition().y;
        if (!std::isfinite(y))
        {
            continue;
        }
        // The first finite height seeds both ends. Starting from the initial 0 would count the
        // ground as a node: heights 1.0 and 1.8 give 0.8, not 1.8.
        lowest = any ? std::min(lowest, y) : y;
        highest = any ? std::max(highest, y) : y;
        any = true;
    }
    return highest - lowest;
}

float Skeleton::GetSkeletonScaleMultiplier() const
{
    // With the default reference height of 2.0, an extent of 1.6 gives 0.8.
    return GetVerticalExtent() / m_ReferenceHeight;
}

glm::vec3 Skeleton::GetNodeDirectionUsingParent(const Node* node)
{
    if (node == nullptr || node->GetParent() == nullptr)
    {
        return glm::vec3(0.0f);
    }
    return UnitOrZero(node->GetWorldPosition() - node->GetParent()->GetWorldPosition());
}

// The strict comparison makes nodes of equal depth equivalent, as the standard sorts require.
// Neither pointer may be null.
bool Skeleton::OrderNodesByDepth(const Node* a, const Node* b)
{
    return a->GetDepth() < b->GetDepth();
}
} // namespace Definitions
} // namespace HubraLite
