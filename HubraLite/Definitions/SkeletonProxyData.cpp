/*
 * Files the proxies of one glove by chain type beside the hand skeleton they point into, and
 * derives from them which chain, side and finger joint a node belongs to. Proxies enter through
 * AddProxyData, which numbers them from one counter shared by all types, and stay until the record
 * is destroyed. They only borrow their nodes, so replacing the skeleton first clears the
 * references into the old tree. Describing the raw skeleton walks the node tree and classifies
 * each described node through the proxies, so these must be filed and hold their nodes beforehand.
 */
#include "HubraLite/Definitions/SkeletonProxyData.h"

#include <algorithm>
#include <string>

#include "HubraLite/Definitions/Node.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
constexpr const char* s_SkeletonProxyDataTag = "SkeletonProxyData";
constexpr const char* s_SensorNodeMarker = "_sensor";

bool IsFingerType(ChainType type) noexcept
{
    // Relies on the finger types forming one unbroken range in ChainType, from thumb to pinky.
    return type >= ChainType::FingerThumb && type <= ChainType::FingerPinky;
}

// The chain types whose proxies classify nodes, in the order they are asked.
constexpr ChainType s_ClassifyingTypes[] = {ChainType::FingerThumb,  ChainType::FingerIndex, ChainType::FingerMiddle,
                                            ChainType::FingerRing,   ChainType::FingerPinky, ChainType::Hand};

// The joint of the node at the index of a finger proxy's node list. The thumb
// has no intermediate joint: its nodes are metacarpal, proximal, distal and
// tip. Other fingers list the metacarpal first when they have five nodes and
// start at the proximal joint when they have four; other lengths, and thumb
// nodes past the tip, get no joint type.
FingerJointType JointTypeAt(ChainType type, size_t index, size_t nodeCount) noexcept
{
    // Stays 0, which is None, when no case below fits, such as an index finger with three nodes.
    size_t joint = 0;
    if (type == ChainType::FingerThumb)
    {
        // Steps over the intermediate joint, value 3: indexes 0, 1, 2, 3 become 1, 2, 4, 5.
        joint = index < 2 ? index + 1 : index + 2;
    }
    else if (nodeCount == 5)
    {
        joint = index + 1;
    }
    else if (nodeCount == 4)
    {
        joint = index + 2;
    }
    // Only the thumb can get here with too large a value: index 4 gives 6, one past Tip. The other
    // cases end at 5.
    if (joint > static_cast<size_t>(FingerJointType::Tip))
    {
        return FingerJointType::None;
    }
    return static_cast<FingerJointType>(joint);
}

bool SameNode(const Node* a, const Node* b) noexcept
{
    // Compares ids, not addresses, so a node object from another tree with the same id matches
    // too. Two nulls do not match.
    return a != nullptr && b != nullptr && a->GetID() == b->GetID();
}

// True when the node hangs in the tree below (or is) the given root.
bool IsInTree(const Node* node, const Node* root) noexcept
{
    // Compares the root by address, since an equal id in another tree must not count. The node is
    // dereferenced, so its tree must still exist.
    return node != nullptr && root != nullptr && node->GetRoot() == root;
}
} // namespace

SkeletonProxyData::SkeletonProxyData(uint32_t proxyID, TimePoint time)
    : m_ProxyID(proxyID), m_LastFrameTime(time), m_InitTimestamp(time)
{
}

SkeletonProxyData::~SkeletonProxyData()
{
    // The destructor body runs before the members are destroyed, so the proxies go while the
    // skeleton they point into still exists.
    for (auto& entry : m_Proxies)
    {
        for (ProxyDataBase* proxy : entry.second)
        {
            delete proxy;
        }
    }
}

void SkeletonProxyData::SetSkeleton(ISkeleton* skeleton)
{
    // Resetting the pointer to the skeleton it already holds would delete that skeleton and leave
    // the record pointing at it.
    if (m_Skeleton.get() == skeleton)
    {
        return;
    }
    if (m_Skeleton)
    {
        // Has to come before the reset, because finding the references reads nodes of the old
        // tree.
        DropNodeReferencesInto(m_Skeleton->GetRootNode());
    }
    m_Skeleton.reset(skeleton);
}

void SkeletonProxyData::DropNodeReferencesInto(const Node* root)
{
    if (root == nullptr)
    {
        return;
    }
    uint32_t dropped = 0;
    for (auto& entry : m_Proxies)
    {
        for (ProxyDataBase* proxy : entry.second)
        {
            bool referenced = false;
            for (uint32_t i = 0; i < proxy->GetNodeCount(); ++i)
            {
                // The whole list is checked before anything is cleared. One node in the old tree
                // is enough to empty the list, including nodes that lie elsewhere.
                referenced = referenced || IsInTree(proxy->GetNodePtrAt(i), root);
            }
            if (referenced)
            {
                proxy->ClearNodePtrs();
            }
            // The metacarpal node is held apart from the node list, so a finger can lose either
            // without the other. Proxies of other kinds give null here.
            auto* finger = dynamic_cast<FingerProxyData*>(proxy);
            if (finger != nullptr && IsInTree(finger->GetMetacarpalNodePtr(), root))
            {
                finger->SetMetacarpalNodePtr(nullptr);
                referenced = true;
            }
            // Counts proxies, not references: a finger that lost both its list and its metacarpal
            // node adds 1.
            dropped += referenced ? 1 : 0;
        }
    }
    if (dropped > 0)
    {
        KalvoSDK::Log::Warn(s_SkeletonProxyDataTag, "Dropped the node references of {} proxies into the replaced hand skeleton",
                            dropped);
    }
}

Node* SkeletonProxyData::GetRawSkeletonRootNodePtr() const
{
    return m_Skeleton ? m_Skeleton->GetRootNode() : nullptr;
}

bool SkeletonProxyData::HoldsProxy(const ProxyDataBase* proxy) const noexcept
{
    // Searches all types, because a proxy filed under two of them would be deleted twice by the
    // destructor.
    for (const auto& entry : m_Proxies)
    {
        if (std::find(entry.second.begin(), entry.second.end(), proxy) != entry.second.end())
        {
            return true;
        }
    }
    return false;
}

bool SkeletonProxyData::AddProxyData(ChainType type, ProxyDataBase* proxy)
{
    if (proxy == nullptr || HoldsProxy(proxy))
    {
        KalvoSDK::Log::Error(s_SkeletonProxyDataTag, "Refused a missing or already held proxy for chain type {}",
                             static_cast<int32_t>(type));
        // A refused proxy is not stored, so it still belongs to the caller.
        return false;
    }
    // Replaces whatever id the proxy had. The counter is never reset, so ids follow the order of
    // adding across all types.
    proxy->SetID(m_NextID++);
    m_Proxies[type].push_back(proxy);
    return true;
}

bool SkeletonProxyData::AddProxyData(ChainType type, const std::vector<ProxyDataBase*>& proxies)
{
    uint32_t refused = 0;
    for (ProxyDataBase* proxy : proxies)
    {
        // Asked again for each entry, so a proxy listed twice is caught the second time. With next
        // id 4, the list A, null, A, B gives A id 4 and B id 5, and counts 2 refused.
        if (proxy == nullptr || HoldsProxy(proxy))
        {
            ++refused;
            continue;
        }
        proxy->SetID(m_NextID++);
        m_Proxies[type].push_back(proxy);
    }
    if (refused > 0)
    {
        KalvoSDK::Log::Error(s_SkeletonProxyDataTag, "Left out {} missing or already held proxies for chain type {}",
                             refused, static_cast<int32_t>(type));
        return false;
    }
    return true;
}

const SkeletonProxyData::ProxyList* SkeletonProxyData::GetProxyData(ChainType type) const noexcept
{
    auto found = m_Proxies.find(type);
    if (found == m_Proxies.end() || found->second.empty())
    {
        return nullptr;
    }
    // Map entries do not move, so the pointer survives later additions, but adding to the same
    // type can invalidate iterators into the list.
    return &found->second;
}

SkeletonProxyData::ProxyList SkeletonProxyData::GetAllProxyData() const
{
    ProxyList all;
    GetAllProxyData(all);
    return all;
}

void SkeletonProxyData::GetAllProxyData(ProxyList& out) const
{
    out.clear();
    for (const auto& entry : m_Proxies)
    {
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    }
}

ProxyDataBase* SkeletonProxyData::GetProxyDataWithID(uint32_t id) const noexcept
{
    for (const auto& entry : m_Proxies)
    {
        for (ProxyDataBase* proxy : entry.second)
        {
            if (proxy->GetID() == id)
            {
                return proxy;
            }
        }
    }
    return nullptr;
}

void SkeletonProxyData::ClearAllApproximationData() noexcept
{
    for (auto& entry : m_Proxies)
    {
        for (ProxyDataBase* proxy : entry.second)
        {
            proxy->ClearApproximationData();
        }
    }
}

bool SkeletonProxyData::GetInformationForForNode(const Node* node, ChainType& chainType, Side& side,
                                                 FingerJointType& fingerJointType) const noexcept
{
    // Set before the null check, so a failed lookup leaves no values from an earlier call.
    chainType = ChainType::Invalid;
    side = Side::Invalid;
    fingerJointType = FingerJointType::None;
    if (node == nullptr)
    {
        return false;
    }

    bool found = false;
    // Fingers are asked before the hand, so a node in a finger's own list is settled before a hand
    // proxy listing the same node is reached.
    for (ChainType type : s_ClassifyingTypes)
    {
        auto entry = m_Proxies.find(type);
        if (entry == m_Proxies.end())
        {
            continue;
        }
        const bool finger = IsFingerType(type);
        for (const ProxyDataBase* proxy : entry->second)
        {
            const uint32_t count = proxy->GetNodeCount();
            for (uint32_t j = 0; j < count; ++j)
            {
                if (!SameNode(proxy->GetNodePtrAt(j), node))
                {
                    continue;
                }
                // Chain and side come from the proxy itself, while the joint below is worked out
                // from the type it is filed under.
                chainType = proxy->GetType();
                side = proxy->GetSide();
                found = true;
                if (finger)
                {
                    // A finger's own node list decides; nothing later overrides it.
                    fingerJointType = JointTypeAt(type, j, count);
                    return true;
                }
                // Clears a Metacarpal left by a finger asked earlier, so that joint and chain
                // describe the same proxy. The search goes on, so the last matching hand proxy
                // wins.
                fingerJointType = FingerJointType::None;
            }

            // The thumb's metacarpal node is classified through its node list only.
            const auto* fingerProxy = dynamic_cast<const FingerProxyData*>(proxy);
            if (finger && type != ChainType::FingerThumb && fingerProxy != nullptr)
            {
                // A match here is provisional, as the search continues. A node that is the index
                // finger's metacarpal and also in the hand's list ends as the hand's chain type
                // with joint None, because the hand is asked last.
                if (SameNode(fingerProxy->GetMetacarpalNodePtr(), node))
                {
                    chainType = proxy->GetType();
                    side = proxy->GetSide();
                    fingerJointType = FingerJointType::Metacarpal;
                    found = true;
                }
            }
        }
    }
    return found;
}

bool SkeletonProxyData::GenerateRawSkeletonInfo(const Node* node, RawSkeletonInfo* info) const
{
    if (node == nullptr || info == nullptr)
    {
        KalvoSDK::Log::Error(s_SkeletonProxyDataTag, "Cannot describe a raw skeleton without a start node and an info");
        return false;
    }

    // Depth first without recursion.
    std::vector<const Node*> pending{node};
    while (!pending.empty())
    {
        const Node* current = pending.back();
        pending.pop_back();

        // Skips only the entry; the children are still pushed below. The marker counts anywhere in
        // the name.
        if (current->GetName().find(s_SensorNodeMarker) == std::string::npos)
        {
            const uint32_t id = current->GetID();
            const Node* parent = current->GetParent();
            ChainType chainType = ChainType::Invalid;
            Side side = Side::Invalid;
            FingerJointType jointType = FingerJointType::None;
            // The result is not needed: a node that no proxy knows still gets an entry, with chain
            // and side Invalid and joint None.
            GetInformationForForNode(current, chainType, side, jointType);
            info->AddNodeInfo(NodeInfo(id, parent != nullptr ? parent->GetID() : id, chainType, side, jointType));
        }

        // Pushed last child first so that the children come out in order.
        for (size_t i = current->GetChildCount(); i > 0; --i)
        {
            const Node* child = current->GetChildAt(i - 1);
            if (child != nullptr)
            {
                pending.push_back(child);
            }
        }
    }
    return true;
}

bool SkeletonProxyData::GenerateOutputRawSkeleton(RawSkeletonInfo* info) const
{
    // Null both without a skeleton and for a skeleton without a root, so one check covers the two.
    const Node* root = GetRawSkeletonRootNodePtr();
    if (info == nullptr || root == nullptr)
    {
        KalvoSDK::Log::Error(s_SkeletonProxyDataTag, "Cannot describe the raw skeleton of proxy {}: {}", m_ProxyID,
                             info == nullptr ? "no info to fill" : "no hand skeleton");
        return false;
    }
    // Entries are appended and the info is not emptied first, so filling the same info twice lists
    // each described node twice.
    return GenerateRawSkeletonInfo(root, info);
}
} // namespace Definitions
} // namespace HubraLite
