// The connection's queries of the raw skeleton layouts, of the prepared glove
// profile bytes and of the haptics of a skeleton's glove.
#include <cstring>

#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/SkeletonConversion.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
// Takes a fresh snapshot of the glove's layout and keeps it, so that the overload of
// GetRawSkeletonNodeInfo without a count can later copy the very layout that was counted here.
SdkResult HubraLiteConnection::GetRawSkeletonNodeCount(uint32_t gloveId, uint32_t& count)
{
    // Cleared before anything can fail, so every error return leaves a count of 0.
    count = 0;
    const ServicesHold hold = m_EngineLifecycle.RequireServices("GetRawSkeletonNodeCount");
    if (!hold || !GetCoordinatorService())
    {
        return SdkResult_NoSession;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_RawSkeletonInfoMutex);
    return TakeRawSkeletonLayout(gloveId, count);
}

// Copies the snapshot stored last for this glove and asks no service for a new one, so it needs no
// services hold. The array must have room for every node of that snapshot, since no length is
// passed in.
SdkResult HubraLiteConnection::GetRawSkeletonNodeInfo(uint32_t gloveId, NodeInfo* nodes)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_RawSkeletonInfoMutex);
    return CopyRawSkeletonLayout(gloveId, nodes);
}

SdkResult HubraLiteConnection::GetRawSkeletonNodeInfo(uint32_t gloveId, NodeInfo* nodes, uint32_t count)
{
    const ServicesHold hold = m_EngineLifecycle.RequireServices("GetRawSkeletonNodeCount");
    if (!hold || !GetCoordinatorService())
    {
        return SdkResult_NoSession;
    }
    // One hold of the lock from the new snapshot to the copy, so another
    // thread's snapshot of a different layout cannot slip in between the size
    // check and the copy.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_RawSkeletonInfoMutex);
    uint32_t current = 0;
    const SdkResult counted = TakeRawSkeletonLayout(gloveId, current);
    if (counted != SdkResult_Success)
    {
        return counted;
    }
    // Only an exact match is accepted: for a layout of 20 nodes, arrays of 19 and of 21 are both
    // refused. The new snapshot stays stored even then, and a later copy without a count uses it.
    if (current != count)
    {
        KalvoSDK::Log::Error("GetRawSkeletonNodeInfo", "Glove {} has {} raw skeleton nodes, the array holds {}.",
                             gloveId, current, count);
        return SdkResult_ArgumentSizeMismatch;
    }
    return CopyRawSkeletonLayout(gloveId, nodes);
}

// The caller must hold m_RawSkeletonInfoMutex and have checked that the coordinator service
// exists. On failure count is left as it was, and so is any earlier snapshot of the glove.
SdkResult HubraLiteConnection::TakeRawSkeletonLayout(uint32_t gloveId, uint32_t& count)
{
    std::unique_ptr<Definitions::RawSkeletonInfo> info = GetCoordinatorService()->GetRawSkeletonInfo(gloveId);
    if (!info)
    {
        KalvoSDK::Log::Error("GetRawSkeletonNodeCount", "Glove {} has no raw skeleton.", gloveId);
        return SdkResult_InvalidId;
    }
    // Read before the move below, which leaves info empty.
    count = static_cast<uint32_t>(info->GetNodeInfo().size());
    // One snapshot is kept per glove id; a newer one replaces and frees the older.
    m_RawSkeletonInfos[gloveId] = std::move(info);
    return SdkResult_Success;
}

// The caller must hold m_RawSkeletonInfoMutex until this returns, because info refers to an object
// owned by the map, which a new snapshot of the same glove would free.
SdkResult HubraLiteConnection::CopyRawSkeletonLayout(uint32_t gloveId, NodeInfo* nodes) const
{
    const auto stored = m_RawSkeletonInfos.find(gloveId);
    if (stored == m_RawSkeletonInfos.end())
    {
        KalvoSDK::Log::Error("GetRawSkeletonNodeInfo", "No node count was asked for glove {} yet.", gloveId);
        return SdkResult_InvalidId;
    }
    const Definitions::RawSkeletonInfo& info = *stored->second;
    // A null array is accepted for a layout without nodes, as there is nothing to write.
    if (nodes == nullptr && !info.GetNodeInfo().empty())
    {
        KalvoSDK::Log::Error("GetRawSkeletonNodeInfo", "No node array was given.");
        return SdkResult_NullPointer;
    }
    if (!SDKConversion::CopyRawSkeletonNodeInfoToWrapper(info, nodes))
    {
        KalvoSDK::Log::Error("GetRawSkeletonNodeInfo", "The nodes of glove {} could not be converted.", gloveId);
        return SdkResult_Error;
    }
    return SdkResult_Success;
}

// Counts the gloves that have a stored snapshot, not the nodes in them.
size_t HubraLiteConnection::GetRawSkeletonLayoutCount() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_RawSkeletonInfoMutex);
    return m_RawSkeletonInfos.size();
}

SdkResult HubraLiteConnection::GetGloveCalibration(uint8_t* data, uint32_t size)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveProfileBytesMutex);
    // The size must equal the prepared bytes exactly; with 100 bytes prepared, asking for 99 or
    // 101 is an error and copies nothing.
    if (size != m_GloveProfileBytes.size())
    {
        KalvoSDK::Log::Error("GetGloveCalibration", "The prepared glove profile has {} bytes, {} were asked for.",
                             m_GloveProfileBytes.size(), size);
        return SdkResult_Error;
    }
    // Reached with 0 only when no bytes are prepared. It returns ahead of the null check, so a
    // null array is fine here, and memcpy is never given a null pointer.
    if (size == 0)
    {
        return SdkResult_Success;
    }
    if (data == nullptr)
    {
        KalvoSDK::Log::Error("GetGloveCalibration", "No byte array was given.");
        return SdkResult_NullPointer;
    }
    std::memcpy(data, m_GloveProfileBytes.data(), size);
    return SdkResult_Success;
}

// Goes from skeleton to glove id and from there to the glove's entry in the current landscape. A
// glove that cannot be found there is not an error: the result is then success with supported
// false.
SdkResult HubraLiteConnection::DoesSkeletonGloveSupportHaptics(uint32_t skeletonId, Side handType, bool& supported)
{
    supported = false;
    const ServicesHold hold = m_EngineLifecycle.RequireServices("DoesSkeletonGloveSupportHaptics");
    if (!hold)
    {
        return SdkResult_NoSession;
    }
    uint32_t gloveId = 0;
    const SdkResult found = FindGloveOfSkeleton(skeletonId, handType, gloveId);
    if (found != SdkResult_Success)
    {
        return found;
    }
    // The shared pointer is kept to the end of the function, because devices is a plain pointer
    // obtained from the landscape.
    const std::shared_ptr<Definitions::Landscape> landscape = GetCoordinatorService()->GetCurrentLandscape();
    const Definitions::DeviceLandscape* devices = landscape ? landscape->GetGloveDevices() : nullptr;
    if (devices == nullptr)
    {
        return SdkResult_Success;
    }
    const auto glove = devices->GetGloves().find(gloveId);
    // The map may lack the glove or contain an empty entry for it; both leave supported false.
    if (glove != devices->GetGloves().end() && glove->second)
    {
        supported = glove->second->GetIsHaptics();
    }
    return SdkResult_Success;
}
} // namespace HubraLite
