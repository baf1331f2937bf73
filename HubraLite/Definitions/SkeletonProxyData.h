#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/ISkeleton.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/SkeletonTypes.h"
#include "HubraLite/Definitions/UserProxyData.h"

namespace HubraLite
{
namespace Definitions
{
class Node;

// The hand pose of one glove as the retargeters consume it: the glove's
// estimated hand skeleton (owned) and, filed by chain type, the proxies that
// point into it (owned): one HandProxyData for the wrist and one
// FingerProxyData per finger. It also classifies the hand skeleton's nodes by
// chain, side and finger joint and describes that skeleton as a raw skeleton.
//
// No lock: the record lives on the coordinator's thread; the hand estimation
// fills and refreshes it and retargeting reads it afterwards within the same
// tick. The per-tick operations (lookups by id, classification, clearing the
// approximations, the overload of GetAllProxyData that fills a list) do not
// allocate.
class SkeletonProxyData
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using ProxyList = std::vector<ProxyDataBase*>;

    // Sets the last frame time and the init timestamp to the given time; no
    // skeleton, no proxies, next proxy id 0.
    SkeletonProxyData(uint32_t proxyID, TimePoint time);
    // Destroys the skeleton and every proxy.
    ~SkeletonProxyData();

    SkeletonProxyData(const SkeletonProxyData&) = delete;
    SkeletonProxyData& operator=(const SkeletonProxyData&) = delete;

    uint32_t GetProxyID() const noexcept { return m_ProxyID; }

    // The hand skeleton, owned by the record; null until one is set.
    ISkeleton* GetSkeleton() const noexcept { return m_Skeleton.get(); }
    // Takes ownership and destroys the skeleton held before. Node references
    // of the proxies into the destroyed skeleton's tree are dropped first
    // (the node list of such a proxy is emptied, such a metacarpal node
    // forgotten), with one warning line. Giving back the held skeleton
    // changes nothing.
    void SetSkeleton(ISkeleton* skeleton);
    // The hand skeleton's root node; null without a skeleton or root.
    Node* GetRawSkeletonRootNodePtr() const;

    void SetFrameTime(TimePoint time) noexcept { m_LastFrameTime = time; }
    TimePoint GetLastFrameTime() const noexcept { return m_LastFrameTime; }
    TimePoint GetInitTimestamp() const noexcept { return m_InitTimestamp; }

    // Gives the proxy the next id and appends it to the list of the chain
    // type; takes ownership. A null proxy or one the record holds already is
    // refused (false, one error line, no id used).
    bool AddProxyData(ChainType type, ProxyDataBase* proxy);
    // Adds the proxies of the list in order as above. Null and already held
    // entries are left out with one error line for the call (false); the
    // others are still added.
    bool AddProxyData(ChainType type, const std::vector<ProxyDataBase*>& proxies);

    // The proxies filed under the type, still owned by the record; null when
    // the type has none.
    const ProxyList* GetProxyData(ChainType type) const noexcept;
    // Every proxy in ascending chain type, in insertion order within a type.
    ProxyList GetAllProxyData() const;
    // The same into the caller's list (emptied first), reusing its storage.
    void GetAllProxyData(ProxyList& out) const;
    // The first proxy with the id in the order of GetAllProxyData, or null.
    ProxyDataBase* GetProxyDataWithID(uint32_t id) const noexcept;
    // Destroys the approximation records of every proxy.
    void ClearAllApproximationData() noexcept;

    // Classifies a node of the hand skeleton by the hand and finger proxies
    // (compared by node id). All three outputs start at 0; true when the
    // node was found in one of them.
    bool GetInformationForForNode(const Node* node, ChainType& chainType, Side& side,
                                  FingerJointType& fingerJointType) const noexcept;
    // Appends one NodeInfo per node of the subtree, depth first in child
    // order. Nodes whose name contains "_sensor" get no entry, but their
    // children do. Every entry names as parent the id of its node's parent,
    // whether or not that parent has an entry (a "_sensor" node, or the
    // parent of the start node); a node without a parent names itself.
    // False with one error line for a null node or info (nothing appended).
    bool GenerateRawSkeletonInfo(const Node* node, RawSkeletonInfo* info) const;
    // GenerateRawSkeletonInfo from the hand skeleton's root node. False with
    // one error line when there is no info or no hand skeleton root. The
    // caller sets the glove id.
    bool GenerateOutputRawSkeleton(RawSkeletonInfo* info) const;

private:
    bool HoldsProxy(const ProxyDataBase* proxy) const noexcept;
    void DropNodeReferencesInto(const Node* root);

    std::unique_ptr<ISkeleton> m_Skeleton;
    // Owned proxies, destroyed by the destructor.
    std::map<ChainType, ProxyList> m_Proxies;
    uint32_t m_ProxyID;
    TimePoint m_LastFrameTime;
    TimePoint m_InitTimestamp;
    uint32_t m_NextID = 0;
};
} // namespace Definitions
} // namespace HubraLite
