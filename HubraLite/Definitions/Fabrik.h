#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "HubraLite/Definitions/Transform.h"
#include "Math/Lanes.h"

namespace HubraLite
{
namespace Definitions
{
class Chain;
class ISkeleton;

// One joint of a chain solved by FABRIK: its position and the length of the
// segment to the next joint (unused for the last joint).
//
// Plain value: no shared state, no lock.
class JointData
{
public:
    JointData() noexcept : m_Position(0.0f), m_Length(0.0f) {}
    JointData(const glm::vec3& position, float length) noexcept : m_Position(position), m_Length(length) {}

    const glm::vec3& GetPosition() const noexcept { return m_Position; }
    void SetPosition(const glm::vec3& position) noexcept { m_Position = position; }
    float GetLength() const noexcept { return m_Length; }
    void SetLength(float length) noexcept { m_Length = length; }

private:
    glm::vec3 m_Position;
    float m_Length;
};

// Forward and backward reaching inverse kinematics on a caller-owned list of
// joints, changed in place. Two joints at the same position make a pass
// divide by zero; callers supply distinct positions.
//
// No state of its own; the scratch list of CalculateEqual is per thread, so
// any thread may solve its own joint lists.
class FABRIK
{
public:
    FABRIK() = delete;

    // Puts joint 0 on the root and every further joint at its segment length
    // from the one before, keeping directions. Fewer than two joints: nothing.
    static void IKForward(const glm::vec3& root, std::vector<JointData>& joints);
    // Puts the last joint on the target and walks back down to joint 1;
    // joint 0 is left for a following forward pass. Fewer than two joints:
    // nothing.
    static void IKBackward(const glm::vec3& target, std::vector<JointData>& joints);
    // Draws the chain to its current first and last positions at once: the
    // chain is solved from each end and the two solutions are averaged, until
    // both solutions agree within the tolerance at every joint or the
    // iteration limit is reached (at least one iteration always runs).
    // Segment lengths are kept; neither end is pinned.
    static void CalculateEqual(std::vector<JointData>& joints, float tolerance, int iterationLimit);
    // CalculateEqual for a chain of 2 to 6 joints held in lanes (x, y, z and
    // a fourth lane that means nothing), changed in place: the same positions to the
    // bit as CalculateEqual on the same joints, without a list. Where
    // Lanes::AvxInUse(), both solutions of a joint share one register of
    // eight lanes. lengths[i] is
    // the segment from joint i to joint i + 1 (count - 1 of them). False,
    // with nothing changed, for any other count.
    static bool CalculateEqualLanes(::Math::Lanes::Float4* positions, const float* lengths, size_t count,
                                    float tolerance, int iterationLimit);
    // One chain for CalculateEqualLanesTogether: what CalculateEqualLanes
    // takes.
    struct LaneSolve
    {
        ::Math::Lanes::Float4* positions;
        const float* lengths;
        size_t count;
        float tolerance;
        int iterationLimit;
    };
    // CalculateEqualLanes on each of the chains (none sharing positions),
    // the same positions to the bit; where Lanes::AvxInUse(), chains of
    // the same length are solved up to four at a time, so that one's waits
    // overlap the others' work. Chains of other lengths than 2 to 6 are left
    // alone.
    static void CalculateEqualLanesTogether(const LaneSolve* solves, size_t count);
};

// A snapshot of the world poses of the nodes of one chain, in chain order
// (scales are (1, 1, 1)), refreshed on request.
//
// No lock: used on the thread that retargets the chain's skeleton.
class ChainTransforms
{
public:
    // The chain is not owned and must outlive the snapshot.
    explicit ChainTransforms(const Chain* chain);

    ChainTransforms(const ChainTransforms&) = delete;
    ChainTransforms& operator=(const ChainTransforms&) = delete;

    // Takes the current world positions and rotations of the chain's nodes.
    // The chain's node list must not have changed since construction; nodes
    // beyond the snapshot's size are not read.
    void UpdateTransforms();
    // One transform per node; the pointers stay valid for the snapshot's life.
    const std::vector<Transform*>& GetTransformPtrs() const noexcept { return m_TransformPtrs; }
    const Chain* GetChainPtr() const noexcept { return m_Chain; }

private:
    const Chain* m_Chain;
    std::vector<Transform> m_Transforms;
    std::vector<Transform*> m_TransformPtrs;
};

// Snapshots of every chain of one skeleton, by chain id (the first chain of an
// id keeps the entry).
//
// No lock: used on the thread that retargets the skeleton.
class SkeletonTransforms
{
public:
    // The skeleton is not owned; it and its chains must outlive the snapshots.
    explicit SkeletonTransforms(const ISkeleton* skeleton);

    SkeletonTransforms(const SkeletonTransforms&) = delete;
    SkeletonTransforms& operator=(const SkeletonTransforms&) = delete;

    // Refreshes every chain's snapshot, in ascending chain id.
    void UpdateTransforms();
    // Null when no chain has the id.
    ChainTransforms* GetChainTransformPtr(uint32_t chainID) const;
    // The entries of the ids that exist, in the order of the ids.
    std::vector<ChainTransforms*> GetChainTransformPtrs(const std::vector<uint32_t>& chainIDs) const;

private:
    std::map<uint32_t, std::unique_ptr<ChainTransforms>> m_ChainTransforms;
};
} // namespace Definitions
} // namespace HubraLite
