// The connection's skeleton setup and skeleton operations, handed on to the
// skeleton service and its setup buffer.
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/SkeletonSystem/SkeletonService.h"

namespace HubraLite
{
// Common entry of the skeleton calls below: it takes the services hold, checks that the skeleton
// service and the session exist, and runs body once with the service. The body's result is passed
// back unchanged. When a check fails, body never runs, so the caller's output arguments keep the
// values they had.
template <typename Body>
SdkResult HubraLiteConnection::WithSkeletonService(const char* tag, Body&& body)
{
    // Lives until after body has returned, so the hold spans the whole operation and not just the
    // checks. The tag names the public call on whose behalf the services are required.
    const ServicesHold hold = m_EngineLifecycle.RequireServices(tag);
    // The session is checked here for all calls, though only some bodies use it; those can then
    // dereference Session() without a test of their own.
    if (!hold || !GetSkeletonService() || !Session())
    {
        return SdkResult_NoSession;
    }
    // Body runs on this thread before the function returns, which is why the lambdas below may
    // capture their arguments by reference.
    return body(*GetSkeletonService());
}

// The setup manager receives setupIndex by reference through the lambda. It means something only
// after a success, since a refused call leaves it untouched.
SdkResult HubraLiteConnection::CreateSkeletonSetup(const SkeletonSetupInfo& setup, uint32_t& setupIndex)
{
    return WithSkeletonService("CreateSkeletonSetup", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().CreateSkeletonSetup(setup, setupIndex);
    });
}

// Neither the index nor the node is examined here; the setup manager's verdict is the result.
SdkResult HubraLiteConnection::AddNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node)
{
    return WithSkeletonService("AddNodeToSkeletonSetup", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().AddNodeToSkeletonSetup(setupIndex, node);
    });
}

SdkResult HubraLiteConnection::AddChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain)
{
    return WithSkeletonService("AddChainToSkeletonSetup", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().AddChainToSkeletonSetup(setupIndex, chain);
    });
}

// Takes the index of a setup that already exists, unlike CreateSkeletonSetup, which gives one out.
SdkResult HubraLiteConnection::OverwriteSkeletonSetup(uint32_t setupIndex, const SkeletonSetupInfo& setup)
{
    return WithSkeletonService("OverwriteSkeletonSetup", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().OverwriteSkeletonSetup(setupIndex, setup);
    });
}

SdkResult HubraLiteConnection::OverwriteNodeToSkeletonSetup(uint32_t setupIndex, const NodeSetup& node)
{
    return WithSkeletonService("OverwriteNodeToSkeletonSetup", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().OverwriteNodeToSkeletonSetup(setupIndex, node);
    });
}

SdkResult HubraLiteConnection::OverwriteChainToSkeletonSetup(uint32_t setupIndex, const ChainSetup& chain)
{
    return WithSkeletonService("OverwriteChainToSkeletonSetup", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().OverwriteChainToSkeletonSetup(setupIndex, chain);
    });
}

// The info pointer is handed on as it came, with no null check at this level.
SdkResult HubraLiteConnection::GetSkeletonSetupInfo(uint32_t setupIndex, SkeletonSetupInfo* info)
{
    return WithSkeletonService("GetSkeletonSetupInfo", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().GetSkeletonSetupInfo(setupIndex, info);
    });
}

SdkResult HubraLiteConnection::GetSkeletonSetupArraySizes(uint32_t setupIndex, SkeletonSetupArraySizes& sizes)
{
    return WithSkeletonService("GetSkeletonSetupArraySizes", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().GetSkeletonSetupArraySizes(setupIndex, sizes);
    });
}

// No array length is known in this form, so the caller has to provide enough room, for which
// GetSkeletonSetupArraySizes gives the sizes.
SdkResult HubraLiteConnection::GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes)
{
    return WithSkeletonService("GetSkeletonNodes", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().GetSkeletonNodes(setupIndex, nodes);
    });
}

// Hands the array's length on as well, so the setup manager can compare it with the setup.
SdkResult HubraLiteConnection::GetSkeletonNodes(uint32_t setupIndex, NodeSetup* nodes, uint32_t count)
{
    return WithSkeletonService("GetSkeletonNodes", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().GetSkeletonNodes(setupIndex, nodes, count);
    });
}

SdkResult HubraLiteConnection::GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains)
{
    return WithSkeletonService("GetSkeletonChains", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().GetSkeletonChains(setupIndex, chains);
    });
}

// Differs from the form above only in passing count through to the setup manager.
SdkResult HubraLiteConnection::GetSkeletonChains(uint32_t setupIndex, ChainSetup* chains, uint32_t count)
{
    return WithSkeletonService("GetSkeletonChains", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetSetupManager().GetSkeletonChains(setupIndex, chains, count);
    });
}

// Goes to the skeleton service itself instead of its setup manager, because the work also needs
// the session. The dereference relies on the check in WithSkeletonService.
SdkResult HubraLiteConnection::AllocateChains(uint32_t setupIndex)
{
    return WithSkeletonService("AllocateChains", [&](SkeletonSystem::SkeletonService& service) {
        return service.AllocateChains(setupIndex, *Session());
    });
}

SdkResult HubraLiteConnection::PrepareSkeleton(uint32_t setupIndex)
{
    return WithSkeletonService("PrepareSkeleton", [&](SkeletonSystem::SkeletonService& service) {
        return service.PrepareSkeleton(setupIndex, *Session());
    });
}

// Two kinds of number meet here: setupIndex selects the setup to load, while skeletonId receives
// the id that later calls such as UnloadSkeleton take. The session goes along both as an object
// and as s_SessionID.
SdkResult HubraLiteConnection::LoadSkeleton(uint32_t setupIndex, uint32_t& skeletonId)
{
    return WithSkeletonService("LoadSkeleton", [&](SkeletonSystem::SkeletonService& service) {
        return service.LoadSkeleton(setupIndex, skeletonId, *Session(), s_SessionID);
    });
}

// Expects the id given by LoadSkeleton, not a setup index.
SdkResult HubraLiteConnection::UnloadSkeleton(uint32_t skeletonId)
{
    return WithSkeletonService("UnloadSkeleton", [&](SkeletonSystem::SkeletonService& service) {
        return service.UnloadSkeleton(skeletonId);
    });
}

// The session id and the modified flag are accepted but ignored: calls with session 1 or 7,
// modified or not, do the same thing for the same setupIndex.
SdkResult HubraLiteConnection::SaveTemporarySkeleton(uint32_t setupIndex, uint32_t /*sessionId*/,
                                                     bool /*isSkeletonModified*/)
{
    return WithSkeletonService("SaveTemporarySkeleton", [&](SkeletonSystem::SkeletonService& service) {
        return service.SaveTemporarySkeleton(setupIndex);
    });
}

// Only the setup index selects the skeleton; the session id has no effect.
SdkResult HubraLiteConnection::GetTemporarySkeleton(uint32_t setupIndex, uint32_t /*sessionId*/)
{
    return WithSkeletonService("GetTemporarySkeleton", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetTemporarySkeleton(setupIndex);
    });
}

SdkResult HubraLiteConnection::ClearTemporarySkeleton(uint32_t setupIndex, uint32_t /*sessionId*/)
{
    return WithSkeletonService("ClearTemporarySkeleton", [&](SkeletonSystem::SkeletonService& service) {
        return service.ClearTemporarySkeleton(setupIndex);
    });
}

// Needs no index, as it covers the service's temporary skeletons as a whole, whereas
// ClearTemporarySkeleton names a single setup.
SdkResult HubraLiteConnection::ClearAllTemporarySkeletons()
{
    return WithSkeletonService("ClearAllTemporarySkeletons", [&](SkeletonSystem::SkeletonService& service) {
        return service.ClearAllTemporarySkeletons();
    });
}

// Compresses first and asks for the size second, both under one services hold. The size query
// takes no setup index, so it depends on the compression that has just run.
SdkResult HubraLiteConnection::CompressTemporarySkeletonAndGetSize(uint32_t setupIndex, uint32_t /*sessionId*/,
                                                                   uint32_t* size)
{
    return WithSkeletonService("CompressTemporarySkeletonAndGetSize", [&](SkeletonSystem::SkeletonService& service) {
        const SdkResult compressed = service.CompressTemporarySkeleton(setupIndex);
        // When compressing fails, its error is returned and size is not written, so a caller must
        // look at the result before using the size.
        if (compressed != SdkResult_Success)
        {
            return compressed;
        }
        return service.GetCompressedTemporarySkeletonSize(size);
    });
}

// Takes no setup index either: the bytes come from what the service has compressed. Call
// CompressTemporarySkeletonAndGetSize first, and use the size it gives for the array.
SdkResult HubraLiteConnection::GetCompressedTemporarySkeletonData(uint8_t* data, uint32_t size)
{
    return WithSkeletonService("GetCompressedTemporarySkeletonData", [&](SkeletonSystem::SkeletonService& service) {
        return service.GetCompressedTemporarySkeletonData(data, size);
    });
}

// The way back from the compressed form: data and size describe the caller's bytes and setupIndex
// the setup they are meant for. The buffer only has to last for the call at this level, since body
// finishes before the return.
SdkResult HubraLiteConnection::GetTemporarySkeletonFromCompressedData(uint32_t setupIndex, uint32_t /*sessionId*/,
                                                                      uint8_t* data, uint32_t size)
{
    return WithSkeletonService("GetTemporarySkeletonFromCompressedData",
                               [&](SkeletonSystem::SkeletonService& service) {
                                   return service.GetTemporarySkeletonFromCompressedData(setupIndex, data, size);
                               });
}
} // namespace HubraLite
