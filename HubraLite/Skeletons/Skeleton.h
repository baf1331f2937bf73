#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/ISkeleton.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/SkeletonTypes.h"
#include "HubraLite/Skeletons/SkeletonSettings.h"
#include "linux/Clock.h"

namespace KalvoSDK
{
class SkeletonSetup;
}

namespace Math
{
namespace CoordinateSystem
{
class Converter;
}
} // namespace Math

namespace HubraLite
{
namespace Definitions
{
// The engine's skeleton: a named tree of nodes with an ordered list of typed
// chains, the skeleton's settings, and the tuning values of automatic hand
// finding. Built from the application's skeleton setups and turned back into
// them; hand finding gives an arbitrary node tree its hand and finger chains,
// and the preparation turns it into one the retargeters can drive.
//
// Ownership: the skeleton owns every node of its node list, every chain of
// its chain list and, through its settings, its target. Pointers it hands out
// stay owned by it.
//
// Degenerate geometry (coincident joints, zero-length bones) never yields
// non-finite values: the step that would need the missing direction is left
// out and the nodes keep their rest pose.
//
// No lock: a skeleton is used by one thread at a time. The skeleton service
// builds and prepares skeletons on its caller's thread under its own lock;
// the skeleton collection guards the loaded ones; the retargeting system
// works on its own clones on the coordinator thread. Reading world data
// writes the nodes' caches, so even readers must be serialised.
class Skeleton final : public ISkeleton
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Defaults of the hand-finding values.
    static constexpr float s_ReferenceHeight = 2.0f;
    static constexpr uint32_t s_MinFingerCount = 3;
    static constexpr uint32_t s_MinFingerDepth = 3;
    static constexpr uint32_t s_MaxFingerDepth = 6;
    static constexpr uint32_t s_FingerNodeCount = 4;
    static constexpr float s_ToleranceFactor = 0.001f;
    static constexpr float s_PositionTolerance = 0.001f;
    static constexpr int32_t s_MaxChainNodes = 32;
    static constexpr uint32_t s_NoIndex = 0xFFFFFFFFu;

    // An empty skeleton named "default": id, session id and type 0, no index,
    // following the user at an index.
    Skeleton();
    // As the empty skeleton, with the session id, the type and a copy of the
    // settings (the target cloned).
    Skeleton(uint32_t sessionID, SkeletonType type, const SkeletonSettings& settings);
    // Built from a setup whose transforms are given in the converter's source
    // frame, as world (worldSpace) or local transforms. A null converter
    // converts nothing.
    Skeleton(const KalvoSDK::SkeletonSetup& setup, const ::Math::CoordinateSystem::Converter* converter,
             bool worldSpace);
    // Built from a setup in the engine's own frame with local transforms.
    explicit Skeleton(const KalvoSDK::SkeletonSetup& setup);
    // A copy of the other skeleton: its identity, name, type, flags,
    // initialized time and settings, the node tree below its root (turned
    // back by the nodes' applied rotation offsets when applyOffset is set),
    // and its chains in order. The hand-finding values start from their
    // defaults.
    Skeleton(const Skeleton& other, bool applyOffset);
    ~Skeleton() override;

    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    // New copies made by the copy constructor without and with the offsets.
    std::unique_ptr<Skeleton> Clone() const;
    std::unique_ptr<Skeleton> CloneAndApplyOffset() const;

    // Identity, name, type and settings.
    uint32_t GetSessionID() const noexcept { return m_SessionID; }
    void SetSessionID(uint32_t sessionID) noexcept { m_SessionID = sessionID; }
    uint32_t GetID() const noexcept { return m_ID; }
    void SetID(uint32_t id) noexcept { m_ID = id; }
    uint32_t GetIndex() const noexcept { return m_Index; }
    void SetIndex(uint32_t index) noexcept { m_Index = index; }
    std::string GetName() const override { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    SkeletonType GetType() const noexcept { return m_Type; }
    void SetType(SkeletonType type) noexcept { m_Type = type; }
    bool GetIsModified() const noexcept { return m_IsModified; }
    void SetIsModified(bool modified) noexcept { m_IsModified = modified; }
    // The skeleton's own settings; changes through the pointer apply to it.
    SkeletonSettings* GetSettings() noexcept { return &m_Settings; }
    const SkeletonSettings* GetSettings() const noexcept { return &m_Settings; }
    // Copies the settings, cloning the target.
    void SetSettings(const SkeletonSettings& settings) { m_Settings.CopyFrom(settings); }
    TimePoint GetInitializedTime() const noexcept { return m_InitializedTime; }
    void SetInitializedTime(TimePoint time) noexcept { m_InitializedTime = time; }

    // Nodes.
    Node* GetRootNode() const override { return m_Root; }
    // The node should be one of the node list; it is not owned separately.
    void SetRootNode(Node* node) noexcept { m_Root = node; }
    // Takes ownership and appends; null and nodes held already are ignored.
    void AddNode(Node* node) override;
    // The first node of the node list with the id, or null.
    Node* GetNode(uint32_t id) const override;
    // A copy of the node list, in insertion order.
    std::vector<Node*> GetNodes() const;
    size_t GetNodeCount() const noexcept { return m_Nodes.size(); }
    // The smallest id from 1 upward that no node below the root has.
    uint32_t GetFreeNodeID() const;
    // The ids of the root and every node below it; empty without a root.
    std::unordered_set<uint32_t> CollectTreeNodeIDs() const;

    // Chains.
    // Takes ownership and appends; null and chains held already are ignored.
    void AddChain(Chain* chain);
    // A new chain with the next chain id of hand finding (see the other form).
    Chain* AddChain(ChainType type, uint32_t dataIndex, Side side, const std::vector<Node*>& nodes,
                    ChainSettings* settings);
    // A new chain with the id, type (and data type), data index, side, a copy
    // of the node list and the settings (taken over), appended and returned.
    // A node list longer than MaxChainNodes keeps its first MaxChainNodes - 1
    // nodes.
    Chain* AddChain(uint32_t id, ChainType type, uint32_t dataIndex, Side side, const std::vector<Node*>& nodes,
                    ChainSettings* settings);
    std::vector<Chain*> GetChains() const override;
    size_t GetChainSize() const noexcept { return m_Chains.size(); }
    // The first chain with the id, or null.
    Chain* GetChain(uint32_t id) const override;
    // Null when the index is not below the chain count.
    Chain* GetChainAt(size_t index) const noexcept;
    bool TryGetChain(uint32_t id, Chain** out) const;
    std::vector<Chain*> GetAllChainsOfType(ChainType type) const;
    // Takes the chain out of the list without destroying it: the caller owns
    // it afterwards. False when the skeleton does not hold it.
    bool RemoveChain(Chain* chain);
    // Destroys every chain.
    void ClearChains();

    // True when a chain holds a node with the id or a finger chain names it as
    // its metacarpal bone.
    bool IsNodeAnimated(uint32_t nodeID) const;
    // Every id for which IsNodeAnimated is true, gathered in one pass.
    std::unordered_set<uint32_t> CollectAnimatedNodeIDs() const;
    // Destroys the rotation-offset settings of every node.
    void RemoveRotationOffsets();
    // The vertical extent of the nodes' world positions divided by
    // ReferenceHeight; 0 without nodes.
    float GetSkeletonScaleMultiplier() const;
    // The unit vector from the parent's world position to the node's; the
    // zero vector for a null node, a root, or a node on its parent's position.
    static glm::vec3 GetNodeDirectionUsingParent(const Node* node);

    // A new setup describing the skeleton, with its transforms converted by
    // the converter (none when null) as world (worldSpace) or local
    // transforms. Lists longer than the records hold are cut to their
    // capacity.
    std::unique_ptr<KalvoSDK::SkeletonSetup> ToSetup(const ::Math::CoordinateSystem::Converter* converter,
                                                     bool worldSpace) const;

    // Hand finding -------------------------------------------------------

    // Discards every chain and builds the chains of the first hand found.
    // The position tolerance becomes the skeleton's vertical extent /
    // ReferenceHeight * ToleranceFactor; a skeleton without vertical extent
    // (a hand lying flat, every node at one height), or one whose extent
    // gives no finite tolerance, keeps the default 0.001 instead of 0, so
    // that a finger root on the hand node's position still counts as on it
    // and coincident joints still count as one.
    void AllocateChains();
    // Builds the chains of the first hand candidate that no chain uses yet.
    void FindAndBuildHands();
    // Builds the hand, thumb and finger chains of one hand node; a hand that
    // fails the validity check leaves no chains. True when it was built.
    bool BuildHand(Node* hand);
    // Marks and returns the thumb among the finger chains; null for none.
    Chain* FindThumbChain(const std::vector<Chain*>& fingers);
    // Orders the fingers from the thumb outward, types them index to pinky,
    // moves a leading metacarpal node into the settings and gives short
    // fingers a leaf.
    void AssignFingerChains(const std::vector<Chain*>& fingers, const Chain* thumb, std::vector<Chain*>& out);
    // Every chain once, by increasing distance of its first node from the
    // point; ties, and chains without nodes at the end, keep the list order.
    static void OrderChains(const std::vector<Chain*>& chains, glm::vec3 point, std::vector<Chain*>& out);
    // True when the directions from the thumb's base to every finger's base
    // pairwise make at most a right angle.
    bool CheckIfHandIsValid(const Chain* thumb, const std::vector<Chain*>& fingers) const;
    // Gives a finger chain shorter than FingerNodeCount a leaf bone at its
    // last node, keeping a usable leaf setting the node has already.
    void GenerateFingerLeaf(Chain* chain);
    // Takes back the leaf setting GenerateFingerLeaf added to the chain.
    void RemoveFingerChainLeaf(Chain* chain);
    // True when the node is animated or is the node of a hand chain.
    bool IsNodeAssigned(const Node* node) const;
    void FilterOutAlreadyAssignedNodes(std::vector<Node*>& nodes) const;
    // The nodes, in node-list order, with at least MinFingerCount children.
    void GetNodesWithNumberOfChildren(std::vector<Node*>& out) const;
    bool CheckIfNodeIsAPossibleHand(const Node* node) const;
    bool CheckIfNodeIsAPossibleFinger(const Node* node) const;
    // The deepest level below the node, counted from depth; children on their
    // parent's position and their subtrees do not count.
    uint32_t FindMaxDepthRecursive(const Node* node, uint32_t depth) const;
    // As FindMaxDepthRecursive, but the walk stops as soon as a level beyond
    // `limit` is seen, returning that level: exact up to the limit, and above
    // it when the deepest level lies beyond. Hand finding only compares the
    // depth with the finger depths, so it never walks further than them.
    uint32_t FindMaxDepthBounded(const Node* node, uint32_t depth, uint32_t limit) const;
    // The first deepest node below the node (the node itself without
    // countable children) and its level (depth + 1 for the node itself).
    Node* FindMaxDepthNodeRecursive(Node* node, uint32_t& outDepth, uint32_t depth) const;
    // Comparator: a before b when a has fewer ancestors.
    static bool OrderNodesByDepth(const Node* a, const Node* b);

    // Turns leaf settings into leaf nodes, extends the chains by them, orders
    // the chains and fixes their rest rotations. Chains whose rotations
    // cannot be fixed are discarded when removeFailingChains is set.
    void PrepareSkeletonForRetargeting(bool removeFailingChains);

    // Hand-finding values.
    float GetReferenceHeight() const noexcept { return m_ReferenceHeight; }
    uint32_t GetMinFingerCount() const noexcept { return m_MinFingerCount; }
    uint32_t GetMinFingerDepth() const noexcept { return m_MinFingerDepth; }
    uint32_t GetMaxFingerDepth() const noexcept { return m_MaxFingerDepth; }
    uint32_t GetFingerNodeCount() const noexcept { return m_FingerNodeCount; }
    float GetToleranceFactor() const noexcept { return m_ToleranceFactor; }
    uint32_t GetNextChainID() const noexcept { return m_NextChainID; }
    float GetPositionTolerance() const noexcept { return m_PositionTolerance; }
    int32_t GetMaxChainNodes() const noexcept { return m_MaxChainNodes; }

private:
    void ConvertFromSkeletonSetup(const KalvoSDK::SkeletonSetup& setup,
                                  const ::Math::CoordinateSystem::Converter* converter, bool worldSpace);
    // Largest minus smallest world y over all nodes; 0 without nodes.
    float GetVerticalExtent() const;
    bool IsPositionOnNode(glm::vec3 position, const Node* node) const;
    // The tip-to-root path of a finger root, without a first node on the hand
    // and without a last bone that bends away or points straight up.
    std::vector<Node*> BuildFingerPath(const Node* hand, Node* root) const;
    void DiscardHandChains(Chain* hand, Chain* thumb, const std::vector<Chain*>& fingers);
    void CreateLeafNodes();
    void AppendLeafNodesToChains();
    void OrderChainsForRetargeting();
    void FixChainRotations(bool removeFailingChains);

    uint32_t m_SessionID = 0;
    uint32_t m_ID = 0;
    uint32_t m_Index = s_NoIndex;
    std::string m_Name = "default";
    SkeletonType m_Type = SkeletonType::Invalid;
    bool m_IsModified = false;
    SkeletonSettings m_Settings;
    Node* m_Root = nullptr;
    std::vector<std::unique_ptr<Node>> m_Nodes;
    // The nodes of m_Nodes, for AddNode's check of ownership.
    std::unordered_set<const Node*> m_HeldNodes;
    std::vector<std::unique_ptr<Chain>> m_Chains;

    float m_ReferenceHeight = s_ReferenceHeight;
    uint32_t m_MinFingerCount = s_MinFingerCount;
    uint32_t m_MinFingerDepth = s_MinFingerDepth;
    uint32_t m_MaxFingerDepth = s_MaxFingerDepth;
    uint32_t m_FingerNodeCount = s_FingerNodeCount;
    float m_ToleranceFactor = s_ToleranceFactor;
    uint32_t m_NextChainID = 1;
    float m_PositionTolerance = s_PositionTolerance;
    int32_t m_MaxChainNodes = s_MaxChainNodes;
    // The nodes whose leaf setting hand finding created, so that a hand that
    // fails validation takes back only those and never the application's own.
    std::vector<const Node*> m_GeneratedLeafNodes;

    TimePoint m_InitializedTime = KalvoSDK::PlatformSpecific::Clock::SteadyNow();
};

// Comparator for the preparation: a before b when a's data type times its
// side is smaller than b's (so on a two-hand rig the right hand's chains
// interleave with the left's: left thumb 5, ..., right thumb 10, right index
// 12, left hand 13, ...). Chains of equal key keep no particular order; the
// preparation sorts stably, so they keep the order they had.
bool SortByFingerChain(const Chain* a, const Chain* b);
// The chains in hierarchy order: a pelvis chain first, every other chain
// before the first one whose first node lies deeper than its own. Chains
// without nodes are destroyed.
std::vector<std::unique_ptr<Chain>> OrderChainsByHierarchy(std::vector<std::unique_ptr<Chain>> chains);
} // namespace Definitions
} // namespace HubraLite
