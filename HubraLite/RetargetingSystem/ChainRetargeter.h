#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Fabrik.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/RetargetingSystem/AxisRotation.h"
#include "HubraLite/RetargetingSystem/ChainPulls.h"
#include "HubraLite/RetargetingSystem/LocalChainCopy.h"
#include "HubraLite/RetargetingSystem/PassSolves.h"

namespace HubraLite
{
namespace Definitions
{
class ApproximationData;
class Chain;
class Node;
class ProxyDataBase;
class ProxyDataChain;
class Skeleton;
} // namespace Definitions

namespace RetargetingSystem
{
// Moves the nodes of one chain of a working skeleton so that the chain
// follows one proxy of a glove's hand pose (the wrist or one finger). The
// hand and finger retargeters derive from it; a Retargeter creates them for
// the chains of one hand and runs them every tick.
//
// The skeleton, the chain and the skeleton transforms are not owned; they
// belong to the skeleton retargeter and outlive the chain retargeter, which
// is deleted whenever its hand is set up again.
//
// Degenerate geometry (coincident joints, zero-length bones, chains with too
// few nodes, an end point on the root) never yields non-finite values: the
// step that would need the missing direction is skipped and the nodes keep
// the pose they had.
//
// No lock: created, run and deleted on the coordinator's thread within the
// skeleton retargeter that owns it.
class ChainRetargeter
{
public:
    // FABRIK settings of the base position solver.
    static constexpr float s_SolverTolerance = 1e-5f;
    static constexpr int s_SolverIterations = 35;
    // An approximation point is moved by this share of its rotated offset.
    static constexpr float s_ApproximationOffsetFactor = 0.1f;

    virtual ~ChainRetargeter() = default;

    ChainRetargeter(const ChainRetargeter&) = delete;
    ChainRetargeter& operator=(const ChainRetargeter&) = delete;

    // The id of the proxy this retargeter follows; every tick it is given the
    // proxy with this id.
    uint32_t GetProxyDataID() const noexcept { return m_ProxyDataID; }
    Definitions::Chain* GetChainPtr() const noexcept { return m_Chain; }
    // Per chain node, the world distance to the next node (0 for the last).
    const std::vector<float>& GetNodeLengths() const noexcept { return m_NodeLengths; }

    // Poses the chain when the proxy exists and is valid; otherwise nothing.
    void Update(const Definitions::ProxyDataBase* proxy);
    // The proxy the last Update was given (it may be null or invalid); valid
    // while that proxy's frame is current.
    const Definitions::ProxyDataBase* GetUpdatedProxy() const noexcept { return m_UpdatedProxy; }
    // One end-point approximation step with the weight, for a valid proxy of
    // a chain that uses approximations.
    void UpdateApproximations(const Definitions::ProxyDataBase* proxy, float weight);

    // The approximation steps of one tick, split in what stays the same
    // through its passes and what each pass does. The proxy does not change
    // within a tick: whether it pulls at all, its records and the chains they
    // name, the end rotation and the largest influence are taken once; each
    // step then only blends the end point from the snapshots of the moment
    // and poses the chain, as UpdateApproximations with that proxy would.
    //
    // True when the proxy pulls this chain (a valid proxy with approximation
    // records, for a chain that uses them and has a snapshot); only then do
    // the StepApproximations that follow in the same tick do anything. The
    // next Update (a new tick) ends them, as the proxy's records are rebuilt.
    bool BeginApproximations(const Definitions::ProxyDataBase* proxy);
    // With `solves`, during local steps (below), the step may leave its
    // solves there for the caller to run after every pulled chain's step of
    // the pass (PassSolves::Run), the chain's turn included.
    void StepApproximations(float weight, PassSolves* solves = nullptr);
    // Takes, once for the tick, the points of the pulls towards chains
    // whose snapshots the passes do not move (none of `moved`), after the
    // first snapshot refresh: the steps that follow use them instead of
    // working them out from the same snapshot again, which gives the same
    // values. Optional; without it every step works out every point.
    void FixStillPulls(const std::vector<Definitions::ChainTransforms*>& moved);
    // Adds to `read` (once each) the snapshots the steps of this tick read:
    // the chain's own and those of the chains its pulls name. Nothing unless
    // BeginApproximations found that the proxy pulls this chain.
    void AddReadTransforms(std::vector<Definitions::ChainTransforms*>& read) const;
    // The snapshots whose chains hold a node of this chain or a node below
    // one: all an approximation step can move, as it turns only this chain's
    // nodes. Empty for a chain that uses no approximations.
    const std::vector<Definitions::ChainTransforms*>& GetMovedTransforms() const noexcept
    {
        return m_MovedTransforms;
    }
    // The snapshot of this chain; null without one.
    const Definitions::ChainTransforms* GetOwnTransforms() const noexcept { return m_OwnTransforms; }
    // True when a step of this tick reads the snapshot afresh in each pass:
    // a pull towards its chain whose point FixStillPulls did not take once.
    bool ReadsMovingSnapshot(const Definitions::ChainTransforms* transforms) const noexcept;

    // The steps of a tick may also turn the chain in local copies of its
    // nodes' data, written to the nodes once at the end: the same values to
    // the bit, as the copies are carried by the nodes' own formulas. Possible
    // for a chain whose nodes each hang below the one before and whose steps
    // move no snapshot but its own (no other chain lies below it); the caller
    // begins local steps only when every pulled chain can take them, after
    // BeginApproximations and the first snapshot refresh. Between passes
    // RefreshOwnSnapshot stands for refreshing the snapshot from the nodes;
    // EndLocalSteps writes the nodes and returns to steps on the nodes.
    // The chain's own steps read only the snapshot's end position; with
    // `wholeSnapshot` false (no other chain's steps read this snapshot, see
    // ReadsMovingSnapshot) RefreshOwnSnapshot writes only that.
    bool CanStepLocally() const;
    void BeginLocalSteps(bool wholeSnapshot = true);
    void RefreshOwnSnapshot();
    void EndLocalSteps();

    virtual void RetargetChain(const Definitions::ProxyDataBase* proxy) = 0;
    virtual bool UsesApproximations() const = 0;
    virtual void RetargetChainWithApproximations(const Definitions::ProxyDataBase* proxy,
                                                 Definitions::Transform target, float weight) = 0;
    // Takes the chain's settings and whatever they name.
    virtual void GetSettings() = 0;
    virtual void ScaleToTarget(const Definitions::ProxyDataBase* proxy) = 0;
    // The joint positions of the chain drawn from start to end, the inner
    // joints pulled towards the offset, solved with the node lengths. False
    // (positions emptied) when the chain is too short or the solution is not
    // finite.
    virtual bool CalculatePositions(glm::vec3 start, glm::vec3 end, glm::vec3 offset,
                                    std::vector<glm::vec3>& positions) const;
    // One rotation per position, as its forward and up axes (what
    // glm::LookRotation would turn into a quaternion): forward along the
    // segment to the next position, up perpendicular to the chain's plane.
    // A segment without length gives an unusable entry (no rotation: the
    // node is left as it is). False (nothing usable) when the chain has no
    // plane: fewer than two positions, its ends on one point, or up along
    // the chain.
    static bool CalculateAxes(const std::vector<glm::vec3>& positions, glm::vec3 up,
                              std::vector<AxisRotation>& axes);

    // The point the chain's end is pulled towards by the proxy's
    // approximation records, and the largest influence among them. False
    // when the proxy has no such records (or the chain has no snapshot).
    bool CalculateEndPointWithApproximations(const Definitions::ProxyDataBase* proxy,
                                             Definitions::Transform& transform, float& influence) const;

    void UpdateNodeLengths();
    // Multiplies the node's world scale by (x, y, z) component-wise while its
    // children keep their world scales.
    static void ScaleNodeToLength(Definitions::Node* node, float x, float y, float z);
    // Blends each chain node's world rotation towards its rotation by the
    // weight (BlendTowards); nodes without a usable rotation are left alone.
    void ApplyAxesToNodes(const std::vector<AxisRotation>& axes, float weight);

protected:
    ChainRetargeter(Definitions::Skeleton* skeleton, std::vector<uint32_t> chainIDs,
                    Definitions::SkeletonTransforms* transforms, Definitions::Chain* chain,
                    const Definitions::ProxyDataBase* proxy);

    // The construction steps the derived retargeters share, run from their
    // constructors: settings, scaling to the target when the skeleton asks
    // for it, the rest pose of the first node, the node lengths.
    void Initialise(const Definitions::ProxyDataBase* proxy);
    // Solves the joint scratch list with FABRIK and copies its positions out;
    // false (positions emptied) when the solution is not finite.
    bool SolveJoints(float tolerance, int iterations, std::vector<glm::vec3>& positions) const;
    // One approximation step towards the target, given the proxy's chain
    // view as well (null for a proxy that describes no chain) so that it need
    // not be looked up again; by default RetargetChainWithApproximations.
    virtual void PullTowards(const Definitions::ProxyDataBase* proxy, const Definitions::ProxyDataChain* chainProxy,
                             Definitions::Transform target, float weight);

    Definitions::Node* GetFirstNode() const noexcept;
    // While the steps of a tick run on local copies, the number of that run
    // of local steps (from 1, a new one at every BeginLocalSteps); 0 while
    // they run on the nodes. During local steps no node is written, so
    // whatever a step reads from the nodes stays the same until they end.
    uint64_t LocalStepsRound() const noexcept { return m_Local.Round(); }
    // Where the current step leaves its solves; null when it solves them
    // itself.
    PassSolves* StepSolves() const noexcept { return m_StepSolves; }
    Definitions::Skeleton* const m_Skeleton;
    Definitions::Chain* const m_Chain;
    Definitions::SkeletonTransforms* const m_Transforms;
    std::vector<float> m_NodeLengths;
    const std::vector<uint32_t> m_ChainIDs;
    const uint32_t m_ProxyDataID;
    // Rest local pose of the chain's first node, taken after scaling.
    glm::vec3 m_RestLocalPosition{0.0f};
    glm::quat m_RestLocalRotation{1.0f, 0.0f, 0.0f, 0.0f};
    // The snapshots of this chain and of the other chains of the hand, looked
    // up once: the skeleton transforms outlive this retargeter.
    Definitions::ChainTransforms* m_OwnTransforms = nullptr;
    std::vector<Definitions::ChainTransforms*> m_OtherTransforms;
    // Solver scratch, reused every tick.
    mutable std::vector<Definitions::JointData> m_Joints;

private:
    void CollectMovedTransforms();

    std::vector<Definitions::ChainTransforms*> m_MovedTransforms;
    PassSolves* m_StepSolves = nullptr;
    const Definitions::ProxyDataBase* m_UpdatedProxy = nullptr;
    // What the approximation steps of a tick took from the proxy.
    ChainPulls m_Pulls;
    // The chain's nodes during local steps.
    LocalChainCopy m_Local;
};
} // namespace RetargetingSystem
} // namespace HubraLite
