#pragma once

#include <cstdint>
#include <vector>

#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/SkeletonTypes.h"
#include "HubraLite/Definitions/Transform.h"

namespace HubraLite
{
namespace Definitions
{
class Node;

// Where a fingertip is to be pulled towards another chain of the same hand:
// the other chain's type and side, the fraction along that chain of the point
// closest to the tip, the weight (0 to 1) with which the tip follows that
// point, and the tip's pose relative to the point.
//
// The fraction and the weight are kept within 0 to 1; a value that is not a
// number counts as 0, so a bad estimate only ever means "no pull".
//
// Plain value: no shared state, no lock.
class ApproximationData
{
public:
    ApproximationData(const ChainType& chainType, const Side& side, const float& percentageInChain,
                      const float& influence, const Transform& localTransform) noexcept;

    const ChainType& GetChainType() const noexcept { return m_ChainType; }
    const Side& GetSide() const noexcept { return m_Side; }
    const float& GetPercentageInChain() const noexcept { return m_PercentageInChain; }
    const float& GetInfluence() const noexcept { return m_Influence; }
    const Transform& GetLocalTransform() const noexcept { return m_LocalTransform; }

private:
    ChainType m_ChainType;
    Side m_Side;
    float m_PercentageInChain;
    float m_Influence;
    Transform m_LocalTransform;
};

// What every proxy of a glove's hand pose carries: a running id, whether the
// estimation has filled it yet, its chain type and side, the nodes of the
// glove's hand skeleton it stands for (not owned) and the approximation
// records of this tick (owned).
//
// No lock: proxies live on the coordinator's thread, written by the hand
// estimation and then read by retargeting within the same tick.
class ProxyDataBase
{
public:
    ProxyDataBase(const ProxyDataBase&) = delete;
    ProxyDataBase& operator=(const ProxyDataBase&) = delete;
    // Destroys the approximation records.
    virtual ~ProxyDataBase() = 0;

    void SetID(uint32_t id) noexcept { m_ID = id; }
    uint32_t GetID() const noexcept { return m_ID; }
    // Nothing sets a proxy back to invalid once the estimation has filled it.
    void SetValid(bool valid) noexcept { m_Valid = valid; }
    bool GetValid() const noexcept { return m_Valid; }
    ChainType GetType() const noexcept { return m_Type; }
    Side GetSide() const noexcept { return m_Side; }

    uint32_t GetNodeCount() const noexcept { return static_cast<uint32_t>(m_Nodes.size()); }
    // A copy of the node list; the nodes belong to the hand skeleton.
    std::vector<Node*> GetNodePtrs() const { return m_Nodes; }
    // Null when the index is not below the node count.
    Node* GetNodePtrAt(uint32_t index) const noexcept;
    // Replaces the node list with a copy of the given one. A list with a
    // missing (null) node is refused: false, one error line, list unchanged.
    bool SetNodePtrs(const std::vector<Node*>& nodes);
    // Empties the node list.
    void ClearNodePtrs() noexcept { m_Nodes.clear(); }

    // Appends the record and takes ownership of it; a null record is refused
    // (false, one error line).
    bool AddApproximationData(ApproximationData* approximation);
    // Destroys every record; the list keeps its storage for the next tick.
    void ClearApproximationData() noexcept;
    const std::vector<ApproximationData*>& GetApproxmationsDataPtrs() const noexcept { return m_Approximations; }

protected:
    // Id 0, not valid, type and side 0, no nodes, no approximations.
    ProxyDataBase() noexcept = default;
    ProxyDataBase(ChainType type, Side side) noexcept : m_Type(type), m_Side(side) {}

private:
    uint32_t m_ID = 0;
    bool m_Valid = false;
    ChainType m_Type = ChainType::Invalid;
    Side m_Side = Side::Invalid;
    std::vector<Node*> m_Nodes;
    std::vector<ApproximationData*> m_Approximations;
};

// A proxy that describes a chain by its start and end pose and its length.
//
// No lock: see ProxyDataBase.
class ProxyDataChain
{
public:
    ProxyDataChain(const ProxyDataChain&) = delete;
    ProxyDataChain& operator=(const ProxyDataChain&) = delete;
    virtual ~ProxyDataChain() = 0;

    Transform* GetStartPtr() noexcept { return &m_Start; }
    const Transform* GetStartPtr() const noexcept { return &m_Start; }
    Transform* GetEndPtr() noexcept { return &m_End; }
    const Transform* GetEndPtr() const noexcept { return &m_End; }

    float GetLength() const noexcept { return m_Length; }
    // Refuses a negative length or one that is not a number (false, one
    // error line, length unchanged): retargeting scales chains by it.
    bool SetLength(float length);

protected:
    // Identity start and end, length 0.
    ProxyDataChain() noexcept;

private:
    Transform m_Start;
    Transform m_End;
    float m_Length = 0.0f;
};

// A proxy that describes a single pose. No proxy kind of the engine uses it.
//
// No lock: see ProxyDataBase.
class ProxyDataPoint
{
public:
    ProxyDataPoint(const ProxyDataPoint&) = delete;
    ProxyDataPoint& operator=(const ProxyDataPoint&) = delete;
    virtual ~ProxyDataPoint() = 0;

    Transform* GetPointPtr() noexcept { return &m_Point; }
    const Transform* GetPointPtr() const noexcept { return &m_Point; }

protected:
    // Identity point.
    ProxyDataPoint() noexcept;

private:
    Transform m_Point;
};

// One finger of a glove's hand pose: its bone nodes from the hand out to the
// tip, its length, its start and end pose in the wrist's frame, and the node
// of its metacarpal bone when the hand model has one (not owned).
//
// No lock: see ProxyDataBase.
class FingerProxyData : public ProxyDataBase, public ProxyDataChain
{
public:
    FingerProxyData(ChainType type, Side side) noexcept : ProxyDataBase(type, side) {}
    ~FingerProxyData() override = default;

    Node* GetMetacarpalNodePtr() const noexcept { return m_MetacarpalNode; }
    void SetMetacarpalNodePtr(Node* node) noexcept { m_MetacarpalNode = node; }

private:
    Node* m_MetacarpalNode = nullptr;
};
} // namespace Definitions
} // namespace HubraLite
