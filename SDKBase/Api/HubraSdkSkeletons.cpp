// Exported functions of the skeleton setup and skeleton families.
#include <cstdint>
#include <string_view>

#include "HubraSdk.h"
#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/HubraConnection.h"

using KalvoSDK::HubraConnection;
using KalvoSDK::Api::Array;
using KalvoSDK::Api::Dispatch;
using KalvoSDK::Api::Forward;
using KalvoSDK::Api::ForwardChecked;
using KalvoSDK::Api::ForwardToOutput;

namespace
{
// Reads of a skeleton setup's records into the caller's memory through the
// connection's getter `get`: one record (required), or an array of `count`
// records (null only when the count is 0). `tag` is the export's name for the
// log lines. Runs on the caller's thread; no state of its own.
template <typename Record>
SdkResult GetSetupRecord(const char* tag,
                         SdkResult (HubraConnection::*get)(uint32_t, Record*),
                         uint32_t setupIndex,
                         Record* record)
{
    // The lambda captures setupIndex and record by reference, so it is valid only while this call
    // is on the stack; it must not be stored or queued for later. The trailing record argument is
    // what Dispatch checks, separately from the use inside the lambda, so dropping it would still
    // compile but lose the null check.
    return Dispatch(
        tag, [&](HubraConnection& connection) { return (connection.*get)(setupIndex, record); }, record);
}

// Record is deduced from both the getter and the pointer, so a mismatch between them fails to
// compile. The three-parameter type of get also selects the overload: passing
// &HubraConnection::GetSkeletonChains here picks the counted form, while the same expression given
// to GetSetupRecord picks the form without a count.
template <typename Record>
SdkResult GetSetupRecords(const char* tag,
                          SdkResult (HubraConnection::*get)(uint32_t, Record*, uint32_t),
                          uint32_t setupIndex,
                          Record* records,
                          uint32_t count)
{
    // Array ties the pointer to its count for the check: null with count 0 is accepted, null with
    // count 3 is not. The getter receives the same count, so the checked length and the length it
    // works with cannot drift apart.
    return Dispatch(
        tag, [&](HubraConnection& connection) { return (connection.*get)(setupIndex, records, count); },
        Array(records, count));
}
} // namespace

// Skeleton setup --------------------------------------------------------------

HUBRASDK_API SdkResult HubraSdk_CreateSkeletonSetup(SkeletonSetupInfo p_Setup, uint32_t* p_SetupIndex)
{
    // The output pointer comes right after the tag and the inputs follow, although the exported
    // signature has the output last. __func__ has to be written here, in the exported function,
    // because inside a shared helper it would give the helper's name.
    return ForwardToOutput<&HubraConnection::CreateSkeletonSetup>(__func__, p_SetupIndex, p_Setup);
}

HUBRASDK_API SdkResult HubraSdk_AddNodeToSkeletonSetup(uint32_t p_SetupIndex, NodeSetup p_Node)
{
    // The node is passed by value and there is no pointer to check, so plain Forward is enough.
    // p_SetupIndex is the value written by HubraSdk_CreateSkeletonSetup; its range is not tested
    // in this function.
    return Forward<&HubraConnection::AddNodeToSkeletonSetup>(__func__, p_SetupIndex, p_Node);
}

HUBRASDK_API SdkResult HubraSdk_AddChainToSkeletonSetup(uint32_t p_SetupIndex, ChainSetup p_Chain)
{
    return Forward<&HubraConnection::AddChainToSkeletonSetup>(__func__, p_SetupIndex, p_Chain);
}

HUBRASDK_API SdkResult HubraSdk_AddColliderToSkeletonSetup(uint32_t p_SetupIndex, ColliderSetup p_Collider)
{
    return Forward<&HubraConnection::AddColliderToSkeletonSetup>(__func__, p_SetupIndex, p_Collider);
}

HUBRASDK_API SdkResult HubraSdk_AddMeshSetupToSkeletonSetup(uint32_t p_SetupIndex,
                                                            uint32_t p_NodeId,
                                                            uint32_t* p_MeshSetupIndex)
{
    // p_SetupIndex and p_NodeId are both uint32_t, so swapping them would compile without
    // complaint. The index written to p_MeshSetupIndex is what the vertex and triangle functions
    // take as their second argument.
    return ForwardToOutput<&HubraConnection::AddMeshSetupToSkeletonSetup>(__func__, p_MeshSetupIndex, p_SetupIndex, p_NodeId);
}

HUBRASDK_API SdkResult HubraSdk_AddVertexToMeshSetup(uint32_t p_SetupIndex, uint32_t p_MeshSetupIndex, Vertex p_Vertex)
{
    // A mesh is addressed by two indices, the setup first and the mesh within it second. Vertices
    // are added one per call, so a mesh of 100 vertices takes 100 calls.
    return Forward<&HubraConnection::AddVertexToMeshSetup>(__func__, p_SetupIndex, p_MeshSetupIndex, p_Vertex);
}

HUBRASDK_API SdkResult HubraSdk_AddTriangleToMeshSetup(uint32_t p_SetupIndex,
                                                       uint32_t p_MeshSetupIndex,
                                                       Triangle p_Triangle)
{
    // Uses the same pair of indices as HubraSdk_AddVertexToMeshSetup, so both calls must be given
    // the same pair to build up one mesh.
    return Forward<&HubraConnection::AddTriangleToMeshSetup>(__func__, p_SetupIndex, p_MeshSetupIndex, p_Triangle);
}

HUBRASDK_API SdkResult HubraSdk_OverwriteSkeletonSetup(uint32_t p_SetupIndex, SkeletonSetupInfo p_Setup)
{
    // Replaces the information under an index the caller already holds. Unlike creation it has no
    // output, so the caller goes on using the same p_SetupIndex.
    return Forward<&HubraConnection::OverwriteSkeletonSetup>(__func__, p_SetupIndex, p_Setup);
}

HUBRASDK_API SdkResult HubraSdk_OverwriteChainToSkeletonSetup(uint32_t p_SetupIndex, ChainSetup p_Chain)
{
    // No separate chain index is passed; whatever identifies the chain to replace has to be inside
    // p_Chain itself.
    return Forward<&HubraConnection::OverwriteChainToSkeletonSetup>(__func__, p_SetupIndex, p_Chain);
}

HUBRASDK_API SdkResult HubraSdk_OverwriteNodeToSkeletonSetup(uint32_t p_SetupIndex, NodeSetup p_Node)
{
    return Forward<&HubraConnection::OverwriteNodeToSkeletonSetup>(__func__, p_SetupIndex, p_Node);
}

HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupArraySizes(uint32_t p_SetupIndex, SkeletonSetupArraySizes* p_Sizes)
{
    // The array getters below take a count from the caller, so the sizes need to be read before
    // the buffers are allocated. Adding to the setup between the two steps can make the sizes
    // stale.
    return ForwardToOutput<&HubraConnection::GetSkeletonSetupArraySizes>(__func__, p_Sizes, p_SetupIndex);
}

HUBRASDK_API SdkResult HubraSdk_AllocateChainsForSkeletonSetup(uint32_t p_SetupIndex)
{
    // The connection method has a shorter name than the export, but the log tag still carries the
    // exported name because it comes from __func__.
    return Forward<&HubraConnection::AllocateChains>(__func__, p_SetupIndex);
}

HUBRASDK_API SdkResult HubraSdk_PrepareSkeletonSetup(uint32_t p_SetupIndex)
{
    return Forward<&HubraConnection::PrepareSkeleton>(__func__, p_SetupIndex);
}

HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupInfo(uint32_t p_SetupIndex, SkeletonSetupInfo* p_Setup)
{
    // Goes through GetSetupRecord, so the caller's own pointer is handed to the getter, which
    // fills the record in place.
    return GetSetupRecord(__func__, &HubraConnection::GetSkeletonSetupInfo, p_SetupIndex, p_Setup);
}

HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupChains(uint32_t p_SetupIndex, ChainSetup* p_Chains)
{
    // With no count the pointer is treated as one required record, so null is refused even for a
    // setup that has no chains. Callers that may have nothing to read should use the array form,
    // which accepts null with count 0.
    return GetSetupRecord(__func__, &HubraConnection::GetSkeletonChains, p_SetupIndex, p_Chains);
}

HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupChainsArray(uint32_t p_SetupIndex,
                                                            ChainSetup* p_Chains,
                                                            uint32_t p_ChainCount)
{
    // p_ChainCount counts ChainSetup records, not bytes: a buffer declared as ChainSetup[5] is
    // passed with 5.
    return GetSetupRecords(__func__, &HubraConnection::GetSkeletonChains, p_SetupIndex, p_Chains, p_ChainCount);
}

HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupNodes(uint32_t p_SetupIndex, NodeSetup* p_Nodes)
{
    return GetSetupRecord(__func__, &HubraConnection::GetSkeletonNodes, p_SetupIndex, p_Nodes);
}

HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupNodesArray(uint32_t p_SetupIndex,
                                                           NodeSetup* p_Nodes,
                                                           uint32_t p_NodeCount)
{
    // Names the same getter as HubraSdk_GetSkeletonSetupNodes; only the helper differs, and that
    // is what selects the counted overload.
    return GetSetupRecords(__func__, &HubraConnection::GetSkeletonNodes, p_SetupIndex, p_Nodes, p_NodeCount);
}

HUBRASDK_API SdkResult HubraSdk_GetSkeletonSetupColliders(uint32_t p_SetupIndex, ColliderSetup* p_Colliders)
{
    return GetSetupRecord(__func__, &HubraConnection::GetSkeletonColliders, p_SetupIndex, p_Colliders);
}

HUBRASDK_API SdkResult HubraSdk_GetMeshSetupInfo(uint32_t p_SetupIndex,
                                                 uint32_t p_MeshSetupIndex,
                                                 MeshSetupInfo* p_Info)
{
    return ForwardToOutput<&HubraConnection::GetMeshSetupInfo>(__func__, p_Info, p_SetupIndex, p_MeshSetupIndex);
}

HUBRASDK_API SdkResult HubraSdk_GetVertexData(uint32_t p_SetupIndex,
                                              uint32_t p_MeshSetupIndex,
                                              uint32_t p_VertexIndex,
                                              Vertex* p_Vertex)
{
    // Three indices narrow down to one vertex: setup, mesh, then vertex. A call with (2, 0, 7, &v)
    // becomes the helper arguments &v, 2, 0, 7, so the inputs keep their order and only the output
    // moves to the front.
    return ForwardToOutput<&HubraConnection::GetVertexData>(__func__, p_Vertex, p_SetupIndex, p_MeshSetupIndex, p_VertexIndex);
}

HUBRASDK_API SdkResult HubraSdk_GetTriangleData(uint32_t p_SetupIndex,
                                                uint32_t p_MeshSetupIndex,
                                                uint32_t p_TriangleIndex,
                                                Triangle* p_Triangle)
{
    return ForwardToOutput<&HubraConnection::GetTriangleData>(__func__, p_Triangle, p_SetupIndex, p_MeshSetupIndex, p_TriangleIndex);
}

// Skeletons and temporary skeletons -------------------------------------------

HUBRASDK_API SdkResult HubraSdk_LoadSkeleton(uint32_t p_SetupIndex, uint32_t* p_SkeletonId)
{
    // Takes a setup index and gives back a skeleton id. Both are uint32_t but are not
    // interchangeable: HubraSdk_UnloadSkeleton expects the id written here, not the setup index.
    return ForwardToOutput<&HubraConnection::LoadSkeleton>(__func__, p_SkeletonId, p_SetupIndex);
}

HUBRASDK_API SdkResult HubraSdk_UnloadSkeleton(uint32_t p_SkeletonId)
{
    return Forward<&HubraConnection::UnloadSkeleton>(__func__, p_SkeletonId);
}

HUBRASDK_API SdkResult HubraSdk_SaveTemporarySkeleton(uint32_t p_SetupIndex,
                                                      uint32_t p_SessionId,
                                                      bool p_IsSkeletonModified)
{
    // A temporary skeleton is addressed by setup index and session id together, in this order
    // throughout the family. The same setup index under another session is a different address.
    return Forward<&HubraConnection::SaveTemporarySkeleton>(__func__, p_SetupIndex, p_SessionId, p_IsSkeletonModified);
}

HUBRASDK_API SdkResult HubraSdk_CompressTemporarySkeletonAndGetSize(uint32_t p_SetupIndex,
                                                                    uint32_t p_SessionId,
                                                                    uint32_t* p_Size)
{
    // p_Size appears twice for different reasons: the first is the pointer to check, the second is
    // the argument the connection method receives. ForwardChecked does not add the checked pointer
    // to the call, so leaving out the second would not match the method.
    return ForwardChecked<&HubraConnection::CompressTemporarySkeletonAndGetSize>(__func__, p_Size, p_SetupIndex, p_SessionId, p_Size);
}

HUBRASDK_API SdkResult HubraSdk_GetCompressedTemporarySkeletonData(uint8_t* p_Data, uint32_t p_Size)
{
    // No setup index or session id is passed, so which skeleton the bytes belong to depends on
    // earlier calls. Call HubraSdk_CompressTemporarySkeletonAndGetSize first, allocate the size it
    // reports, and do not compress another skeleton in between.
    return ForwardChecked<&HubraConnection::GetCompressedTemporarySkeletonData>(__func__, Array(p_Data, p_Size), p_Data, p_Size);
}

HUBRASDK_API SdkResult HubraSdk_GetTemporarySkeleton(uint32_t p_SetupIndex, uint32_t p_SessionId)
{
    // There is no output parameter, so the caller gets only a result code here; the skeleton
    // itself is not returned through the arguments.
    return Forward<&HubraConnection::GetTemporarySkeleton>(__func__, p_SetupIndex, p_SessionId);
}

HUBRASDK_API SdkResult HubraSdk_GetTemporarySkeletonFromCompressedData(uint32_t p_SetupIndex,
                                                                       uint32_t p_SessionId,
                                                                       uint8_t* p_Data,
                                                                       uint32_t p_Size)
{
    // The buffer is the source here, although p_Data is not const. The check is the same as for an
    // output array, so null with size 0 passes it and an empty buffer is left for the connection
    // method to judge.
    return ForwardChecked<&HubraConnection::GetTemporarySkeletonFromCompressedData>(__func__, Array(p_Data, p_Size), p_SetupIndex, p_SessionId, p_Data, p_Size);
}

HUBRASDK_API SdkResult HubraSdk_ClearTemporarySkeleton(uint32_t p_SetupIndex, uint32_t p_SessionId)
{
    return Forward<&HubraConnection::ClearTemporarySkeleton>(__func__, p_SetupIndex, p_SessionId);
}

HUBRASDK_API SdkResult HubraSdk_ClearAllTemporarySkeletons(void)
{
    return Forward<&HubraConnection::ClearAllTemporarySkeletons>(__func__);
}

HUBRASDK_API SdkResult HubraSdk_GetTemporarySkeletonCountForAllSessions(TemporarySkeletonCountForAllSessions* p_Counts)
{
    // The output is the only argument after the tag because the query covers all sessions and
    // needs no session id.
    return ForwardToOutput<&HubraConnection::GetTemporarySkeletonCountForAllSessions>(__func__, p_Counts);
}

HUBRASDK_API SdkResult HubraSdk_GetTemporarySkeletonsInfoForSession(uint32_t p_SessionId,
                                                                    TemporarySkeletonsInfoForSession* p_Info)
{
    return ForwardToOutput<&HubraConnection::GetTemporarySkeletonsInfoForSession>(__func__, p_Info, p_SessionId);
}
