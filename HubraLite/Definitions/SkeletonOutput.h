#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/SkeletonTypes.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Transform.h"

namespace HubraLite
{
namespace Definitions
{
// One node of a skeleton pose in engine space: its id with its world and its
// local transform.
//
// Plain value: no shared state, no lock.
class OutputNode
{
public:
    // Id 0 and identity transforms.
    OutputNode() noexcept;
    OutputNode(uint32_t nodeID, const Transform& worldTransform, const Transform& localTransform) noexcept
        : m_NodeID(nodeID), m_WorldTransform(worldTransform), m_LocalTransform(localTransform)
    {
    }

    uint32_t GetNodeID() const noexcept { return m_NodeID; }
    Transform GetWorldTransform() const noexcept { return m_WorldTransform; }
    Transform GetLocalTransform() const noexcept { return m_LocalTransform; }

private:
    uint32_t m_NodeID;
    Transform m_WorldTransform;
    Transform m_LocalTransform;
};

// The pose of one skeleton in one coordinator tick: the skeleton's id, its
// session and its nodes in node order. The output owns its nodes, held by
// value in small blocks of a few nodes each (appending never moves a node, and
// no output needs one large allocation); a copy owns copies of them.
//
// No lock: built by one producer on the coordinator's thread and handed on
// whole; whoever requested the output owns and deletes it.
class SkeletonOutput
{
public:
    SkeletonOutput() noexcept = default;
    SkeletonOutput(uint32_t skeletonID, uint32_t sessionID) noexcept
        : m_SkeletonID(skeletonID), m_SessionID(sessionID)
    {
    }
    SkeletonOutput(const SkeletonOutput& other);
    SkeletonOutput& operator=(const SkeletonOutput& other);
    // The moved-from output keeps its ids and has no nodes.
    SkeletonOutput(SkeletonOutput&& other) noexcept;
    SkeletonOutput& operator=(SkeletonOutput&& other) noexcept;
    ~SkeletonOutput() = default;

    // Appends the node and takes ownership of it. A null node is refused
    // (false, one error line).
    bool AddNode(OutputNode* node);
    // Appends a node built in place, without an allocation of its own.
    void EmplaceNode(uint32_t nodeID, const Transform& worldTransform, const Transform& localTransform);
    // Makes room for this many nodes in all, so that appending up to there
    // does not grow the list of blocks.
    void ReserveNodes(uint32_t count);
    // Starts the output over for another skeleton, without nodes; the storage
    // of the nodes it had is kept for the nodes appended next.
    void Restart(uint32_t skeletonID, uint32_t sessionID) noexcept
    {
        m_SkeletonID = skeletonID;
        m_SessionID = sessionID;
        m_NodeCount = 0;
    }

    uint32_t GetSkeletonID() const noexcept { return m_SkeletonID; }
    uint32_t GetSessionID() const noexcept { return m_SessionID; }
    uint32_t GetNumberOfNodes() const noexcept { return m_NodeCount; }
    // The node at the position, still owned by the output; null when the
    // position is not below the node count.
    const OutputNode* GetNode(uint32_t index) const noexcept;
    // Overwrites the node at the position, so an output can be refreshed
    // every tick without new nodes; false when the position is not below the
    // node count.
    bool SetNode(uint32_t index, const OutputNode& node) noexcept;

private:
    using Block = std::unique_ptr<OutputNode[]>;
    // Few enough nodes that a block stays a small allocation.
    static constexpr uint32_t s_NodesPerBlock = 8;

    // The node at a position below the node count.
    OutputNode& Slot(uint32_t index) const noexcept
    {
        return m_Blocks[index / s_NodesPerBlock][index % s_NodesPerBlock];
    }
    // The slot for the next node, adding a block when the last one is full.
    OutputNode& AppendSlot();

    uint32_t m_SkeletonID = 0;
    uint32_t m_SessionID = 0;
    uint32_t m_NodeCount = 0;
    std::vector<Block> m_Blocks;
};

// One node of a published skeleton: its id and the one transform the session
// asked for, in the session's coordinate system.
//
// Plain value: no shared state, no lock.
class SkeletonNode
{
public:
    // Id 0 and the identity transform.
    SkeletonNode() noexcept;

    uint32_t GetID() const noexcept { return m_ID; }
    void SetID(uint32_t id) noexcept { m_ID = id; }
    Transform GetTransform() const noexcept { return m_Transform; }
    void SetTransform(const Transform& transform) noexcept { m_Transform = transform; }

private:
    uint32_t m_ID;
    Transform m_Transform;
};

// One skeleton of a published stream: the skeleton's id (the glove id for a
// raw skeleton) and its nodes in order.
//
// Plain value: no shared state, no lock.
class SkeletonData
{
public:
    SkeletonData() = default;
    SkeletonData(uint32_t id, const std::vector<SkeletonNode>& nodes) : m_ID(id), m_Nodes(nodes) {}
    SkeletonData(uint32_t id, std::vector<SkeletonNode>&& nodes) noexcept : m_ID(id), m_Nodes(std::move(nodes)) {}

    uint32_t GetID() const noexcept { return m_ID; }
    uint32_t GetNumberOfNodes() const noexcept { return static_cast<uint32_t>(m_Nodes.size()); }
    // A copy of the node list.
    std::vector<SkeletonNode> CopySkeletonNodes() const { return m_Nodes; }
    // The node list itself, for readers that only look at it.
    const std::vector<SkeletonNode>& GetSkeletonNodes() const noexcept { return m_Nodes; }

private:
    uint32_t m_ID = 0;
    std::vector<SkeletonNode> m_Nodes;
};

// The skeletons (or raw skeletons) published in one coordinator tick, stamped
// with the publish time. The stream owns its entries.
//
// No lock: filled by the coordinator on its own thread, then published once
// as a shared pointer and only read from then on (the callbacks service
// guards the current stream of each kind with its own lock).
class SkeletonStream
{
public:
    // Takes ownership of the list and of every entry in it; timestamp 0 (no
    // time set). A null list gives an empty stream; null entries are dropped
    // with one error line.
    explicit SkeletonStream(std::vector<SkeletonData*>* entries);
    SkeletonStream(std::vector<SkeletonData*>* entries, Timestamp timestamp);
    SkeletonStream(const SkeletonStream&) = delete;
    SkeletonStream& operator=(const SkeletonStream&) = delete;
    SkeletonStream(SkeletonStream&&) noexcept = default;
    SkeletonStream& operator=(SkeletonStream&&) noexcept = default;
    ~SkeletonStream() = default;

    // Appends the entry and takes ownership of it. A null entry is refused
    // (false, one error line).
    bool AddSkeletonData(SkeletonData* data);

    uint32_t GetSkeletonCollectionSize() const noexcept { return static_cast<uint32_t>(m_Entries.size()); }
    // The entry at the position, still owned by the stream. Throws
    // std::out_of_range when the position is not below the collection size.
    const SkeletonData* GetSkeletonData(uint32_t index) const;

    Timestamp GetTimestamp() const noexcept { return m_Timestamp; }
    void SetTimestamp(Timestamp timestamp) noexcept { m_Timestamp = timestamp; }

private:
    std::vector<std::unique_ptr<SkeletonData>> m_Entries;
    Timestamp m_Timestamp;
};

// The static description of one node of a glove's raw hand skeleton: its id,
// its parent's id (its own id for the root; the id of a "_sensor" node, which
// has no description of its own, for the nodes right below one), and, for
// nodes of the hand or a finger, its chain, side and finger joint.
//
// Plain value: no shared state, no lock.
class NodeInfo
{
public:
    // All fields 0.
    NodeInfo() noexcept = default;
    NodeInfo(uint32_t nodeID, uint32_t parentID, ChainType chainType, Side side, FingerJointType fingerJointType) noexcept
        : m_NodeID(nodeID), m_ParentID(parentID), m_ChainType(chainType), m_Side(side), m_FingerJointType(fingerJointType)
    {
    }

    uint32_t GetNodeID() const noexcept { return m_NodeID; }
    void SetNodeID(uint32_t nodeID) noexcept { m_NodeID = nodeID; }
    uint32_t GetParentID() const noexcept { return m_ParentID; }
    void SetParentID(uint32_t parentID) noexcept { m_ParentID = parentID; }
    ChainType GetChainType() const noexcept { return m_ChainType; }
    void SetChainType(ChainType chainType) noexcept { m_ChainType = chainType; }
    Side GetSide() const noexcept { return m_Side; }
    void SetSide(Side side) noexcept { m_Side = side; }
    FingerJointType GetFingerJointType() const noexcept { return m_FingerJointType; }
    void SetFingerJointType(FingerJointType fingerJointType) noexcept { m_FingerJointType = fingerJointType; }

private:
    uint32_t m_NodeID = 0;
    uint32_t m_ParentID = 0;
    ChainType m_ChainType = ChainType::Invalid;
    Side m_Side = Side::Invalid;
    FingerJointType m_FingerJointType = FingerJointType::None;
};

// The description of a glove's raw hand skeleton: the glove id and one
// NodeInfo per node in depth-first order. The info owns its entries.
//
// No lock: built on request by one thread and owned by its requester.
class RawSkeletonInfo
{
public:
    RawSkeletonInfo() = default;
    RawSkeletonInfo(const RawSkeletonInfo&) = delete;
    RawSkeletonInfo& operator=(const RawSkeletonInfo&) = delete;
    RawSkeletonInfo(RawSkeletonInfo&&) noexcept = default;
    RawSkeletonInfo& operator=(RawSkeletonInfo&&) noexcept = default;
    ~RawSkeletonInfo() = default;

    uint32_t GetGloveID() const noexcept { return m_GloveID; }
    void SetGloveID(uint32_t gloveID) noexcept { m_GloveID = gloveID; }

    // Appends the entry and takes ownership of it. A null entry is refused
    // (false, one error line).
    bool AddNodeInfo(NodeInfo* nodeInfo);
    // Appends an owned copy of the entry.
    void AddNodeInfo(const NodeInfo& nodeInfo);

    // A copy of the list of entries, which stay owned by the info.
    std::vector<NodeInfo*> GetNodeInfo();
    std::vector<const NodeInfo*> GetNodeInfo() const;

private:
    uint32_t m_GloveID = 0;
    std::vector<std::unique_ptr<NodeInfo>> m_NodeInfos;
};
} // namespace Definitions
} // namespace HubraLite
