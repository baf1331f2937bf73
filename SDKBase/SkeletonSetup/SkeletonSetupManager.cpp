/*
 * Keeps the skeleton setups being built in numbered slots and lets callers fill, replace and read
 * them by index. Most public operations check their arguments first, then go through WithSetup or
 * WithMesh, which lock the mutex, find the target and run a small lambda on it; the list helpers
 * at the top do the actual appending, replacing and copying. The operations at the end take no
 * lock and rely on the caller holding the mutex. Since the mutex is not recursive, a lambda run by
 * WithSetup may call those, but not a locking operation.
 */
#include "SDKBase/SkeletonSetup/SkeletonSetupManager.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "SDKBase/Log.h"
#include "SDKBase/Records/RecordText.h"
#include "SDKBase/SkeletonSetup/SkeletonLimits.h"
#include "linux/Lock.h"

namespace KalvoSDK
{
namespace
{
// Records are allocated one by one, so growing a list moves only the pointers and a stored record
// keeps its address. The helpers below dereference entries without a null test, so a list passed
// to them must not hold a null entry.
template <typename Record>
using RecordList = std::vector<std::unique_ptr<Record>>;

bool SubChainCountFits(int32_t used)
{
    // The count is signed, so both ends are tested: 0 and HUBRASDK_MAX_SUB_CHAINS pass, while -1
    // and HUBRASDK_MAX_SUB_CHAINS + 1 are refused.
    return used >= 0 && used <= HUBRASDK_MAX_SUB_CHAINS;
}

// The counts a chain record carries must fit the arrays they describe before
// anything reads the arrays by them. Only the settings part that the chain's
// settings kind selects is read, so only that part is checked.
SdkResult CheckChainCounts(std::string_view tag, const ChainSetup& chain)
{
    if (chain.nodeIdsUsed > HUBRASDK_MAX_CHAIN_NODES)
    {
        Log::Error(tag,
                   "Chain {} uses {} node ids, but a chain holds at most {}.",
                   chain.id,
                   chain.nodeIdsUsed,
                   HUBRASDK_MAX_CHAIN_NODES);
        return SdkResult_ArgumentSizeMismatch;
    }
    const ChainSettings& settings = chain.settings;
    // The finger count is looked at only once the kind is known to be a hand. A chain of another
    // kind passes whatever that field holds, because its hand part is not in use.
    if (settings.chainType == ChainType_Hand && !SubChainCountFits(settings.hand.fingerChainIdsUsed))
    {
        Log::Error(tag,
                   "Hand chain {} uses {} finger chain ids, but a hand holds 0 to {}.",
                   chain.id,
                   settings.hand.fingerChainIdsUsed,
                   HUBRASDK_MAX_SUB_CHAINS);
        return SdkResult_ArgumentSizeMismatch;
    }
    if (settings.chainType == ChainType_Foot && !SubChainCountFits(settings.foot.toeChainIdsUsed))
    {
        Log::Error(tag,
                   "Foot chain {} uses {} toe chain ids, but a foot holds 0 to {}.",
                   chain.id,
                   settings.foot.toeChainIdsUsed,
                   HUBRASDK_MAX_SUB_CHAINS);
        return SdkResult_ArgumentSizeMismatch;
    }
    return SdkResult_Success;
}

// A node whose numbers a skeleton cannot carry is refused before the setup
// is looked up (DescribeNodeSetupNumbersBreach).
SdkResult CheckNodeNumbers(std::string_view tag, const NodeSetup& node)
{
    const std::string breach = DescribeNodeSetupNumbersBreach(node);
    // An empty text means that no breach was found. Otherwise the text is the message itself,
    // lacking only the full stop that the log format adds.
    if (breach.empty())
    {
        return SdkResult_Success;
    }
    Log::Error(tag, "{}.", breach);
    return SdkResult_InvalidArgument;
}

// A chain whose settings a skeleton could not carry is refused before the
// setup is looked up (DescribeChainSetupNumbersBreach).
SdkResult CheckChainNumbers(std::string_view tag, const ChainSetup& chain)
{
    const std::string breach = DescribeChainSetupNumbersBreach(chain);
    if (breach.empty())
    {
        return SdkResult_Success;
    }
    Log::Error(tag, "{}.", breach);
    return SdkResult_InvalidArgument;
}

// The counts first, then the numbers: one refusal, one line.
SdkResult CheckChain(std::string_view tag, const ChainSetup& chain)
{
    // A chain that fails both checks answers 3, not 2, and logs only the count line, because the
    // number check is then skipped.
    const SdkResult counts = CheckChainCounts(tag, chain);
    return counts != SdkResult_Success ? counts : CheckChainNumbers(tag, chain);
}

// Needs no setup, so AddVertexToMeshSetup runs it before taking the lock: a vertex with too many
// weights answers 3 even when the setup or mesh index is unknown.
SdkResult CheckVertexCounts(const Vertex& vertex)
{
    if (vertex.weightCount > HUBRASDK_MAX_VERTEX_WEIGHTS)
    {
        Log::Error("AddVertexToMeshSetup",
                   "A vertex uses {} weights, but a vertex holds at most {}.",
                   vertex.weightCount,
                   HUBRASDK_MAX_VERTEX_WEIGHTS);
        return SdkResult_ArgumentSizeMismatch;
    }
    return SdkResult_Success;
}

// A stored record's texts are always terminated: one given in full without a
// terminating zero is cut (at a character boundary) to make room for it.
template <typename Record>
void TerminateTexts(Record& /*record*/)
{
}

// Overload resolution prefers this to the empty template for a NodeSetup; other record types fall
// through to the template and stay unchanged. Keep new overloads above AppendCopy and
// OverwriteByID, so that ordinary name lookup finds them there.
void TerminateTexts(NodeSetup& node)
{
    HubraLite::TerminateText(node.name);
}

// Stores a copy and terminates the texts of that copy, since the caller's record is const. The
// result is constant, which lets a lambda return the call directly. Ids are not compared, so a
// list may come to hold two records with the same id.
template <typename Record>
SdkResult AppendCopy(RecordList<Record>& list, const Record& record)
{
    list.push_back(std::make_unique<Record>(record));
    TerminateTexts(*list.back());
    return SdkResult_Success;
}

// Replaces the first record with the same id; 13 when none has it.
template <typename Record>
SdkResult OverwriteByID(RecordList<Record>& list, const Record& record)
{
    // The search stops at the first match. With stored ids 4, 7, 4, overwriting id 4 changes the
    // record at position 0 and leaves the one at position 2 alone.
    const auto found = std::find_if(list.begin(), list.end(), [&record](const std::unique_ptr<Record>& stored) {
        return stored->id == record.id;
    });
    if (found == list.end())
    {
        return SdkResult_InvalidId;
    }
    **found = record;
    // The assignment has just brought in the caller's texts as given, so they must be terminated
    // again, as when the record was first appended.
    TerminateTexts(**found);
    return SdkResult_Success;
}

// Writes the records in list order, one target element for each, and nothing for an empty list.
// The target's size is unknown here, so the caller must have made it large enough.
template <typename Record>
SdkResult CopyAll(const RecordList<Record>& list, Record* target)
{
    for (const auto& record : list)
    {
        *target++ = *record;
    }
    return SdkResult_Success;
}

template <typename Record>
SdkResult CopyAllCounted(const RecordList<Record>& list, Record* target, uint32_t count)
{
    // The count must match exactly, not merely be large enough: with 5 stored records, both 4 and
    // 6 are refused and nothing is written. This also catches a list that changed after the caller
    // asked for its size, as the lock is not held between two calls.
    if (count != list.size())
    {
        return SdkResult_ArgumentSizeMismatch;
    }
    return CopyAll(list, target);
}

template <typename Record>
SdkResult CopyOne(const RecordList<Record>& list, uint32_t index, Record& target)
{
    // With 3 records the valid indices are 0 to 2; index 3 is refused and the target keeps its old
    // content.
    if (index >= list.size())
    {
        return SdkResult_InvalidId;
    }
    target = *list[index];
    return SdkResult_Success;
}

// Also true for a list without slots.
bool AllEmpty(const std::vector<std::unique_ptr<SkeletonSetup>>& slots)
{
    return std::none_of(slots.begin(), slots.end(), [](const std::unique_ptr<SkeletonSetup>& slot) {
        return slot != nullptr;
    });
}
} // namespace

SkeletonSetupManager::~SkeletonSetupManager()
{
    // The guard is local to the body, so it releases the mutex before the members, the mutex among
    // them, are destroyed.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    m_Slots.clear();
}

// The lock is held until the action has returned, so no other locking operation can replace or
// destroy the setup while the action uses it. Outputs are written inside the action, and therefore
// stay untouched when the setup is not found.
template <typename Action>
SdkResult SkeletonSetupManager::WithSetup(uint32_t setupIndex, Action&& action)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    SkeletonSetup* setup = GetSkeletonSetup(setupIndex);
    if (setup == nullptr)
    {
        return SdkResult_InvalidId;
    }
    return action(*setup);
}

template <typename Action>
SdkResult SkeletonSetupManager::WithMesh(uint32_t setupIndex, uint32_t meshIndex, Action&& action)
{
    // Nesting in WithSetup puts the mesh lookup and the action under one lock. Capturing the
    // action by reference is enough, because WithSetup runs the lambda before it returns.
    return WithSetup(setupIndex, [meshIndex, &action](SkeletonSetup& setup) {
        if (meshIndex >= setup.meshes.size() || setup.meshes[meshIndex] == nullptr)
        {
            return SdkResult_InvalidId;
        }
        return action(*setup.meshes[meshIndex]);
    });
}

SdkResult SkeletonSetupManager::CreateSkeletonSetup(const SkeletonSetupInfo& info, uint32_t& setupIndex)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Reusing the first gap keeps the indices of other setups unchanged: with slots 0 and 2
    // occupied and 1 empty, the new setup gets index 1. The list grows only when there is no gap.
    const auto emptySlot = std::find(m_Slots.begin(), m_Slots.end(), nullptr);
    // A list at full length is refused only if no slot in it is empty; setupIndex is then left
    // unwritten.
    if (emptySlot == m_Slots.end() && m_Slots.size() >= s_MaxSlots)
    {
        Log::Warn("CreateSkeletonSetup",
                  "The max number of temporary skeletons per session has been reached, either load or clear a "
                  "temporary skeleton.");
        return SdkResult_ArgumentSizeMismatch;
    }
    auto setup = std::make_unique<SkeletonSetup>(info);
    if (emptySlot != m_Slots.end())
    {
        *emptySlot = std::move(setup);
        // The distance from the start of the list is the slot's index. The iterator is still valid
        // here, as nothing has resized the list since the search.
        setupIndex = static_cast<uint32_t>(emptySlot - m_Slots.begin());
    }
    else
    {
        m_Slots.push_back(std::move(setup));
        setupIndex = static_cast<uint32_t>(m_Slots.size() - 1);
    }
    return SdkResult_Success;
}

SdkResult SkeletonSetupManager::AddNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node)
{
    // The numbers are checked before the lock is taken, which fixes the order of answers: 2 for
    // bad numbers, then 13 for an unknown setup, then 3 for a full one.
    const SdkResult checked = CheckNodeNumbers("AddNodeToSkeletonSetup", node);
    if (checked != SdkResult_Success)
    {
        return checked;
    }
    return WithSetup(setupIndex, [&node](SkeletonSetup& setup) {
        // The size is read inside the action because the mutex guards the list; testing it earlier
        // would let another thread add a node between the test and the append.
        if (setup.nodes.size() >= s_MaxSkeletonNodes)
        {
            Log::Error("AddNodeToSkeletonSetup", "The skeleton setup holds {} nodes already, the most it may have.",
                       setup.nodes.size());
            return SdkResult_ArgumentSizeMismatch;
        }
        return AppendCopy(setup.nodes, node);
    });
}

SdkResult SkeletonSetupManager::AddChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain)
{
    // As for nodes, the record is judged before the setup is looked up, so a chain with bad counts
    // answers 3 even for an unknown index.
    const SdkResult checked = CheckChain("AddChainToSkeletonSetup", chain);
    if (checked != SdkResult_Success)
    {
        return checked;
    }
    return WithSetup(setupIndex, [&chain](SkeletonSetup& setup) {
        if (setup.chains.size() >= s_MaxSkeletonChains)
        {
            Log::Error("AddChainToSkeletonSetup", "The skeleton setup holds {} chains already, the most it may have.",
                       setup.chains.size());
            return SdkResult_ArgumentSizeMismatch;
        }
        return AppendCopy(setup.chains, chain);
    });
}

SdkResult SkeletonSetupManager::AddColliderToSkeletonSetup(uint32_t setupIndex, const ColliderSetup& collider)
{
    return WithSetup(setupIndex,
                     [&collider](SkeletonSetup& setup) { return AppendCopy(setup.colliders, collider); });
}

SdkResult SkeletonSetupManager::AddMeshSetupToSkeletonSetup(uint32_t setupIndex, uint32_t meshId, uint32_t& meshIndex)
{
    return WithSetup(setupIndex, [meshId, &meshIndex](SkeletonSetup& setup) {
        setup.meshes.push_back(std::make_unique<MeshSetup>(meshId));
        // The position is taken after the append, so the first mesh gets 0. It is this position,
        // not meshId, that the vertex, triangle and mesh queries expect.
        meshIndex = static_cast<uint32_t>(setup.meshes.size() - 1);
        return SdkResult_Success;
    });
}

SdkResult SkeletonSetupManager::AddVertexToMeshSetup(uint32_t setupIndex, uint32_t meshIndex, const Vertex& vertex)
{
    const SdkResult checked = CheckVertexCounts(vertex);
    if (checked != SdkResult_Success)
    {
        return checked;
    }
    return WithMesh(setupIndex, meshIndex, [&vertex](MeshSetup& mesh) { return AppendCopy(mesh.vertices, vertex); });
}

SdkResult SkeletonSetupManager::AddTriangleToMeshSetup(uint32_t setupIndex,
                                                       uint32_t meshIndex,
                                                       const Triangle& triangle)
{
    return WithMesh(setupIndex,
                    meshIndex,
                    [&triangle](MeshSetup& mesh) { return AppendCopy(mesh.triangles, triangle); });
}

SdkResult SkeletonSetupManager::OverwriteSkeletonSetup(uint32_t setupIndex, const SkeletonSetupInfo& info)
{
    // Locks by itself instead of using WithSetup, which would refuse an empty slot that this
    // operation accepts. The earlier setup is destroyed with its nodes, chains, colliders and
    // meshes.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    if (setupIndex >= m_Slots.size())
    {
        return SdkResult_InvalidId;
    }
    m_Slots[setupIndex] = std::make_unique<SkeletonSetup>(info);
    return SdkResult_Success;
}

SdkResult SkeletonSetupManager::OverwriteNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node)
{
    const SdkResult checked = CheckNodeNumbers("OverwriteNodeToSkeletonSetup", node);
    if (checked != SdkResult_Success)
    {
        return checked;
    }
    // No limit on the number of nodes is tested here, since replacing a record leaves the list's
    // length as it was.
    return WithSetup(setupIndex, [&node](SkeletonSetup& setup) { return OverwriteByID(setup.nodes, node); });
}

SdkResult SkeletonSetupManager::OverwriteChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain)
{
    const SdkResult checked = CheckChain("OverwriteChainToSkeletonSetup", chain);
    if (checked != SdkResult_Success)
    {
        return checked;
    }
    return WithSetup(setupIndex, [&chain](SkeletonSetup& setup) { return OverwriteByID(setup.chains, chain); });
}

SdkResult SkeletonSetupManager::GetSkeletonSetupArraySizes(uint32_t setupIndex, SkeletonSetupArraySizes& sizes)
{
    // The four sizes are read under one lock and so belong to the same moment, but another thread
    // may change the lists once this returns.
    return WithSetup(setupIndex, [&sizes](SkeletonSetup& setup) {
        sizes.nodesCount = static_cast<uint32_t>(setup.nodes.size());
        sizes.chainsCount = static_cast<uint32_t>(setup.chains.size());
        sizes.collidersCount = static_cast<uint32_t>(setup.colliders.size());
        sizes.meshesCount = static_cast<uint32_t>(setup.meshes.size());
        return SdkResult_Success;
    });
}

SdkResult SkeletonSetupManager::GetSkeletonSetupInfo(uint32_t setupIndex, SkeletonSetupInfo* info)
{
    // The pointer is tested before the lookup, so a null pointer answers 14 even when the index is
    // unknown. The node, chain and collider getters keep the same order.
    if (info == nullptr)
    {
        return SdkResult_NullPointer;
    }
    return WithSetup(setupIndex, [info](SkeletonSetup& setup) {
        *info = setup.info;
        return SdkResult_Success;
    });
}

SdkResult SkeletonSetupManager::GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes)
{
    if (nodes == nullptr)
    {
        return SdkResult_NullPointer;
    }
    return WithSetup(setupIndex, [nodes](SkeletonSetup& setup) { return CopyAll(setup.nodes, nodes); });
}

SdkResult SkeletonSetupManager::GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes, uint32_t count)
{
    if (nodes == nullptr)
    {
        return SdkResult_NullPointer;
    }
    return WithSetup(setupIndex,
                     [nodes, count](SkeletonSetup& setup) { return CopyAllCounted(setup.nodes, nodes, count); });
}

SdkResult SkeletonSetupManager::GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains)
{
    if (chains == nullptr)
    {
        return SdkResult_NullPointer;
    }
    return WithSetup(setupIndex, [chains](SkeletonSetup& setup) { return CopyAll(setup.chains, chains); });
}

SdkResult SkeletonSetupManager::GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains, uint32_t count)
{
    if (chains == nullptr)
    {
        return SdkResult_NullPointer;
    }
    return WithSetup(setupIndex,
                     [chains, count](SkeletonSetup& setup) { return CopyAllCounted(setup.chains, chains, count); });
}

SdkResult SkeletonSetupManager::GetSkeletonColliders(uint32_t setupIndex, ColliderSetup* colliders)
{
    if (colliders == nullptr)
    {
        return SdkResult_NullPointer;
    }
    return WithSetup(setupIndex, [colliders](SkeletonSetup& setup) { return CopyAll(setup.colliders, colliders); });
}

SdkResult SkeletonSetupManager::GetMeshSetupInfo(uint32_t setupIndex, uint32_t meshIndex, MeshSetupInfo& info)
{
    // The counts written here are the upper bounds for GetVertexData and GetTriangleData: a
    // vertexCount of 8 allows vertex indices 0 to 7.
    return WithMesh(setupIndex, meshIndex, [&info](MeshSetup& mesh) {
        info.id = mesh.id;
        info.vertexCount = static_cast<uint32_t>(mesh.vertices.size());
        info.triangleCount = static_cast<uint32_t>(mesh.triangles.size());
        return SdkResult_Success;
    });
}

SdkResult SkeletonSetupManager::GetVertexData(uint32_t setupIndex,
                                              uint32_t meshIndex,
                                              uint32_t vertexIndex,
                                              Vertex& vertex)
{
    return WithMesh(setupIndex,
                    meshIndex,
                    [vertexIndex, &vertex](MeshSetup& mesh) { return CopyOne(mesh.vertices, vertexIndex, vertex); });
}

SdkResult SkeletonSetupManager::GetTriangleData(uint32_t setupIndex,
                                                uint32_t meshIndex,
                                                uint32_t triangleIndex,
                                                Triangle& triangle)
{
    return WithMesh(setupIndex, meshIndex, [triangleIndex, &triangle](MeshSetup& mesh) {
        return CopyOne(mesh.triangles, triangleIndex, triangle);
    });
}

// Takes no lock, which is why WithSetup can call it while holding the mutex. The manager keeps
// ownership: the pointer is good only until the slot is cleared or replaced, so do not keep it
// after releasing the mutex.
SkeletonSetup* SkeletonSetupManager::GetSkeletonSetup(uint32_t setupIndex) const
{
    return setupIndex < m_Slots.size() ? m_Slots[setupIndex].get() : nullptr;
}

// Use this as the bound of a loop over the slots, not as the number of setups: with setups at 0
// and 3 only it gives 4, and GetSkeletonSetup returns null for 1 and 2.
uint32_t SkeletonSetupManager::GetSkeletonSetupBufferSize() const
{
    return static_cast<uint32_t>(m_Slots.size());
}

SdkResult SkeletonSetupManager::InsertSkeletonSetup(uint32_t setupIndex, std::unique_ptr<SkeletonSetup> setup)
{
    if (setup == nullptr)
    {
        return SdkResult_NullPointer;
    }
    // The index comes from the application; growing the list to it unchecked
    // would allocate up to four billion slots.
    if (setupIndex >= s_MaxSlots)
    {
        Log::Error("InsertSkeletonSetup",
                   "Setup index {} is out of range, there are at most {} temporary skeletons.",
                   setupIndex,
                   s_MaxSlots);
        return SdkResult_ArgumentSizeMismatch;
    }
    if (setupIndex >= m_Slots.size())
    {
        // The new slots start out null. Inserting at index 5 into a list of 2 makes it 6 long,
        // with 2 to 4 empty and free for CreateSkeletonSetup to fill. The range check above also
        // keeps the addition from wrapping to 0.
        m_Slots.resize(setupIndex + 1);
    }
    m_Slots[setupIndex] = std::move(setup);
    return SdkResult_Success;
}

void SkeletonSetupManager::ClearSkeletonSetup(uint32_t setupIndex)
{
    if (setupIndex >= m_Slots.size())
    {
        Log::Error("ClearSkeletonSetup", "tried to delete non existing skeleton setup.");
        return;
    }
    // Only the content goes; the slot stays, so that later setups keep their indices. Clearing
    // slot 0 of three occupied ones leaves the others at 1 and 2. A slot that is already empty is
    // accepted without a log line.
    m_Slots[setupIndex].reset();
    IfEmptyClearSkeletonSetupBuffer();
}

void SkeletonSetupManager::IfEmptyClearSkeletonSetupBuffer()
{
    // The list shrinks all at once or not at all: empty slots at its end remain while any setup is
    // left.
    if (AllEmpty(m_Slots))
    {
        m_Slots.clear();
    }
}

void SkeletonSetupManager::ClearAllTemporarySkeletonsFromBuffer()
{
    m_Slots.clear();
}
} // namespace KalvoSDK
