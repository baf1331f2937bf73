#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/RetargetingSystem/AxisRotation.h"
#include "Math/Lanes.h"

namespace HubraLite
{
namespace Definitions
{
class Chain;
class ChainTransforms;
} // namespace Definitions

namespace RetargetingSystem
{
// The local copies of a chain's nodes through a run of local approximation
// steps: each node's local rotation, its local position times its parent's
// world scale (neither changes while only rotations do) and its world data.
// The steps turn the copies instead of the nodes; the copies are carried by
// the nodes' own formulas, so they hold the values the nodes would hold, to
// the bit. End writes the local rotations to the nodes once.
//
// For a chain whose nodes each hang below the one before, with a parent
// above the first (see ChainRetargeter::CanStepLocally); the chain and its
// nodes must outlive the run.
//
// No lock: owned by one chain retargeter and used on the coordinator's
// thread with it.
class LocalChainCopy
{
public:
    void Reserve(size_t nodeCount) { m_Nodes.reserve(nodeCount); }

    // Takes copies of the chain's nodes and of the world data of the first
    // node's parent, which the steps leave alone. With `wholeSnapshot` false
    // RefreshSnapshot writes only the snapshot's end position.
    void Begin(const Definitions::Chain& chain, bool wholeSnapshot);
    bool IsActive() const noexcept { return m_Active; }
    // The number of the current run (from 1, a new one at every Begin); 0
    // when no run is active.
    uint64_t Round() const noexcept { return m_Active ? m_Round : 0; }
    // The world positions of every copy from its parent's, as the nodes'
    // refreshes would give them, then the chain's snapshot as
    // ChainTransforms::UpdateTransforms takes it from the nodes.
    void RefreshSnapshot(const Definitions::ChainTransforms& snapshot);
    // Blends the copies' world rotations as ChainRetargeter::ApplyAxesToNodes
    // does with the nodes.
    void ApplyAxes(const std::vector<AxisRotation>& axes, float weight);
    // Writes the local rotations to the nodes and ends the run.
    void End();

private:
    struct LocalNode
    {
        Definitions::Node* node;
        // What the node keeps, in w, x, y, z lanes.
        ::Math::Lanes::Float4 localRotation;
        ::Math::Lanes::Float4 scaledLocalPosition;
        Definitions::Node::WorldLanes world;
    };

    // ApplyAxes in its two forms (see KALVO_AVX) and the body they share.
    KALVO_AVX void ApplyAxesAvx(const std::vector<AxisRotation>& axes, float weight);
    __attribute__((always_inline)) void Blend(const std::vector<AxisRotation>& axes, float weight);

    bool m_Active = false;
    bool m_WholeSnapshot = true;
    uint64_t m_Round = 0;
    // The world data of the first node's parent.
    Definitions::Node::WorldLanes m_Parent{};
    // glm::inverse of that parent's world rotation, in lanes.
    ::Math::Lanes::Float4 m_ParentInverse{};
    std::vector<LocalNode> m_Nodes;
};
} // namespace RetargetingSystem
} // namespace HubraLite
