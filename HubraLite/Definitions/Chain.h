#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/SkeletonTypes.h"

namespace HubraLite
{
namespace Definitions
{
class ISkeleton;
class Node;

// An ordered run of nodes of one skeleton forming a limb or part of one (an
// arm, a finger, the hand), listed from the node nearest the root of the
// hierarchy out to the tip, with a type, a side and typed settings. The chain
// owns its settings; its nodes belong to the skeleton.
//
// No lock: a chain is used on one thread at a time together with its
// skeleton.
class Chain
{
public:
    // Type, data type, data index and side 0; no settings, no nodes.
    explicit Chain(uint32_t id);
    // Copies id, type, data type, data index, side and (cloned) settings of
    // the source, and takes the nodes with the source's node ids from the
    // target skeleton's tree; nodes it lacks are left out, and without a
    // skeleton the copy has no nodes.
    Chain(const Chain& source, ISkeleton* skeleton);
    // The same, taking the nodes from an index of the target tree by id
    // (holding, for each id, the node the tree's depth-first search finds
    // first): linear in the chain's length, for copying whole skeletons.
    Chain(const Chain& source, const std::unordered_map<uint32_t, Node*>& treeNodesByID);
    ~Chain();

    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // A new chain built by the copy constructor; the caller owns it.
    Chain* Clone(ISkeleton* skeleton) const;

    void SetID(uint32_t id) noexcept { m_ID = id; }
    uint32_t GetID() const noexcept { return m_ID; }
    // Sets the type and the data type.
    void SetType(ChainType type) noexcept;
    ChainType GetType() const noexcept { return m_Type; }
    // The chain type of the proxy data that drives the chain.
    ChainType GetDataType() const noexcept { return m_DataType; }
    void SetDataIndex(uint32_t index) noexcept { m_DataIndex = index; }
    uint32_t GetDataIndex() const noexcept { return m_DataIndex; }
    void SetSide(Side side) noexcept { m_Side = side; }
    Side GetSide() const noexcept { return m_Side; }
    // Takes ownership; a different object held before is destroyed.
    void SetChainSettings(ChainSettings* settings);
    // Owned by the chain; may be null.
    ChainSettings* GetChainSettings() const noexcept { return m_Settings.get(); }

    void AddNode(Node* node) { m_Nodes.push_back(node); }
    void SetNodes(const std::vector<Node*>& nodes) { m_Nodes = nodes; }
    size_t GetNodeSize() const noexcept { return m_Nodes.size(); }
    // A copy of the node list; the nodes stay the skeleton's.
    std::vector<Node*> GetNodes() const { return m_Nodes; }
    // Null when the index is not below the node count.
    Node* GetNode(size_t index) const noexcept { return index < m_Nodes.size() ? m_Nodes[index] : nullptr; }
    // Does nothing when the index is not below the node count.
    void RemoveNode(size_t index);
    std::vector<uint32_t> GetNodeIds() const;

    // Orders chains by node count.
    bool operator<(const Chain& other) const noexcept { return m_Nodes.size() < other.m_Nodes.size(); }
    // True when the chain exists and has at least the given number of nodes.
    // The skeleton is not looked at.
    static bool CheckNodeCount(const Chain* chain, const ISkeleton* skeleton, uint32_t count) noexcept;

    // Turns a node to a new world rotation without moving anything below it;
    // its world scale follows the axes that now point the same way. A node
    // whose rotation offset is applied already is left alone. With the
    // record flag the change is recorded on the node as an applied rotation
    // offset (unless it holds one already).
    static void SetNewNodeRotation(Node* node, glm::quat rotation, bool recordOffset);

    // Gives the nodes of a finger or hand chain the orientations retargeting
    // expects, recording every change as an applied rotation offset; pending
    // rotation offsets are applied for chains of every type first. True for a
    // finger chain of at least three nodes and for a hand chain that could be
    // oriented; false for every other chain. Running it again changes nothing.
    bool FixChainNodeRotations(ISkeleton* skeleton);

private:
    void ApplyPendingRotationOffsets();
    bool FixFingerNodeRotations(ISkeleton* skeleton);
    bool FixHandNodeRotation(ISkeleton* skeleton);

    uint32_t m_ID;
    ChainType m_Type = ChainType::Invalid;
    ChainType m_DataType = ChainType::Invalid;
    uint32_t m_DataIndex = 0;
    Side m_Side = Side::Invalid;
    std::unique_ptr<ChainSettings> m_Settings;
    std::vector<Node*> m_Nodes;
};
} // namespace Definitions
} // namespace HubraLite
