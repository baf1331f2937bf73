#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Fabrik.h"
#include "HubraLite/Definitions/Transform.h"

namespace HubraLite
{
namespace Definitions
{
class Chain;
class Node;
class ProxyDataBase;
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
    // One end-point approximation step with the weight, for a valid proxy of
    // a chain that uses approximations.
    void UpdateApproximations(const Definitions::ProxyDataBase* proxy, float weight);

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
    // One world rotation per position: forward along the segment to the next
    // position, up perpendicular to the chain's plane. A segment without
    // length gives the zero quaternion (no rotation: the node is left as it
    // is). False (nothing usable) when the chain has no plane: fewer than two
    // positions, its ends on one point, or up along the chain.
    virtual bool CalculateRotations(const std::vector<glm::vec3>& positions, glm::vec3 up,
                                    std::vector<glm::quat>& rotations) const;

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
    // weight; nodes without a usable rotation are left alone. The positions
    // are not applied.
    void ApplyTransformDataToNodes(const std::vector<glm::vec3>& positions, const std::vector<glm::quat>& rotations,
                                   float weight);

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

    Definitions::Node* GetFirstNode() const noexcept;
    // True for a finite quaternion of usable length: one that can be set on
    // a node without spoiling the world data below it.
    static bool IsUsableRotation(glm::quat rotation) noexcept;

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
    const Definitions::ChainTransforms* m_OwnTransforms = nullptr;
    std::vector<const Definitions::ChainTransforms*> m_OtherTransforms;
    // Solver scratch, reused every tick.
    mutable std::vector<Definitions::JointData> m_Joints;
};
} // namespace RetargetingSystem
} // namespace HubraLite
