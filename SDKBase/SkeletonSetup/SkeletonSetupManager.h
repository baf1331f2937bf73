#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "HubraSdkResult.h"
#include "HubraSdkSkeletonSetupTypes.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "linux/Lock.h"

namespace KalvoSDK
{
// The skeleton setup buffer: the setups the application is building before it
// loads them (the public API's temporary skeletons). Each slot holds one owned
// setup or nothing; a slot's position is the setup index the application uses.
// At most s_MaxSlots slots exist. When the last occupied slot is emptied the
// slot list shrinks to zero length, so the next setup gets index 0 again.
//
// Results are SdkResult values: 13 for an index that is out of range or names
// an empty slot (or a missing mesh, vertex or triangle), 14 for a null output
// pointer, 2 for a node or chain whose numbers a skeleton cannot carry, 3 for a full
// buffer, an array length that does not match, or a
// record whose counts do not fit their arrays.
//
// Threads: application threads, and the skeleton service on those same
// threads. m_Mutex (not recursive) guards m_Slots and every setup in them.
// The operations of the first group take it for their whole run. Those of the
// second group do not lock: the skeleton service calls them while it holds
// GetSkeletonSetupMutex(), and must not call a locking operation meanwhile.
class SkeletonSetupManager
{
public:
    static constexpr uint32_t s_MaxSlots = HUBRASDK_MAX_TEMPORARY_SKELETONS_PER_SESSION;

    SkeletonSetupManager() = default;
    ~SkeletonSetupManager();

    SkeletonSetupManager(const SkeletonSetupManager&) = delete;
    SkeletonSetupManager& operator=(const SkeletonSetupManager&) = delete;

    // Locking operations ------------------------------------------------------

    // Puts a new setup made from the info into the first empty slot, or a new
    // slot at the end; 3 with a warning when all s_MaxSlots slots are taken.
    SdkResult CreateSkeletonSetup(const SkeletonSetupInfo& info, uint32_t& setupIndex);
    // A node beyond s_MaxSkeletonNodes (SkeletonLimits.h) is refused with 3
    // and one error line; a node with a number that is not finite or beyond
    // s_MaxSkeletonCoordinate (DescribeNodeSetupNumbersBreach) with 2 and one
    // error line, whatever the index.
    SdkResult AddNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node);
    // A chain whose node id count or (for hand and foot chains) sub-chain id
    // count does not fit its array, and a chain beyond s_MaxSkeletonChains,
    // are refused with 3 and one error line; a chain whose settings hold a
    // number that is not finite (DescribeChainSetupNumbersBreach) with 2 and
    // one error line, whatever the index.
    SdkResult AddChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain);
    SdkResult AddColliderToSkeletonSetup(uint32_t setupIndex, const ColliderSetup& collider);
    // Appends a new mesh with the id; meshIndex receives its position.
    SdkResult AddMeshSetupToSkeletonSetup(uint32_t setupIndex, uint32_t meshId, uint32_t& meshIndex);
    // A vertex whose weight count does not fit its array is refused with 3.
    SdkResult AddVertexToMeshSetup(uint32_t setupIndex, uint32_t meshIndex, const Vertex& vertex);
    SdkResult AddTriangleToMeshSetup(uint32_t setupIndex, uint32_t meshIndex, const Triangle& triangle);

    // A new setup made from the info (empty lists) takes the slot, occupied
    // or not; only an index beyond the slot list is refused (13).
    SdkResult OverwriteSkeletonSetup(uint32_t setupIndex, const SkeletonSetupInfo& info);
    // Replace the first node / chain with the record's id; 13 when none has it.
    // A node's numbers are checked as by AddNodeToSkeletonSetup (2), a
    // chain's counts and numbers as by AddChainToSkeletonSetup (3, 2).
    SdkResult OverwriteNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node);
    SdkResult OverwriteChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain);

    SdkResult GetSkeletonSetupArraySizes(uint32_t setupIndex, SkeletonSetupArraySizes& sizes);
    SdkResult GetSkeletonSetupInfo(uint32_t setupIndex, SkeletonSetupInfo* info);
    // Without a count the caller's array must hold every element; with one,
    // a count different from the list's size is refused with 3.
    SdkResult GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes);
    SdkResult GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes, uint32_t count);
    SdkResult GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains);
    SdkResult GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains, uint32_t count);
    SdkResult GetSkeletonColliders(uint32_t setupIndex, ColliderSetup* colliders);
    SdkResult GetMeshSetupInfo(uint32_t setupIndex, uint32_t meshIndex, MeshSetupInfo& info);
    SdkResult GetVertexData(uint32_t setupIndex, uint32_t meshIndex, uint32_t vertexIndex, Vertex& vertex);
    SdkResult GetTriangleData(uint32_t setupIndex, uint32_t meshIndex, uint32_t triangleIndex, Triangle& triangle);

    // Operations for a caller that holds GetSkeletonSetupMutex() ---------------

    KalvoSDK::Mutex& GetSkeletonSetupMutex() { return m_Mutex; }
    // The setup in the slot; null for an empty slot or an index out of range.
    SkeletonSetup* GetSkeletonSetup(uint32_t setupIndex) const;
    // Number of slots, empty ones included.
    uint32_t GetSkeletonSetupBufferSize() const;
    // Puts the setup at the index, destroying the one there, and adds empty
    // slots up to the index when needed. An index of s_MaxSlots or more is
    // refused with 3 and one error line (the setup is destroyed); a null setup
    // is refused with 14.
    SdkResult InsertSkeletonSetup(uint32_t setupIndex, std::unique_ptr<SkeletonSetup> setup);
    // Destroys the slot's setup and shrinks the list when every slot is empty.
    // An index beyond the slot list is logged as an error.
    void ClearSkeletonSetup(uint32_t setupIndex);
    // Shrinks the list to zero length when every slot is empty.
    void IfEmptyClearSkeletonSetupBuffer();
    // Destroys every setup and empties the list.
    void ClearAllTemporarySkeletonsFromBuffer();

private:
    // Lock, find the setup (13 when there is none), then run the action on it
    // and return its result.
    template <typename Action>
    SdkResult WithSetup(uint32_t setupIndex, Action&& action);
    // The same for one mesh of a setup (13 when the mesh does not exist).
    template <typename Action>
    SdkResult WithMesh(uint32_t setupIndex, uint32_t meshIndex, Action&& action);

    KalvoSDK::Mutex m_Mutex;
    std::vector<std::unique_ptr<SkeletonSetup>> m_Slots;
};
} // namespace KalvoSDK
