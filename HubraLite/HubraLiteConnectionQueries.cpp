// The connection's queries of the latest delivered streams, of the raw
// skeleton layouts, of the prepared glove profile bytes and of where devices
// come from.
#include <algorithm>
#include <cstring>

#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "HubraLite/SDKConversion/SkeletonConversion.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace
{
// The entry at the index of a stream, or null when there is no stream or the
// index is not below its number of entries.
const Definitions::SkeletonData* EntryAt(const Definitions::SkeletonStream* stream, uint32_t index)
{
    if (stream == nullptr || index >= stream->GetSkeletonCollectionSize())
    {
        return nullptr;
    }
    return stream->GetSkeletonData(index);
}

template <typename Record>
const Record* EntryAt(const Definitions::RecordStream<Record>* stream, uint32_t index)
{
    if (stream == nullptr || index >= stream->GetData().size())
    {
        return nullptr;
    }
    return stream->GetData()[index].get();
}

size_t EntryCount(const Definitions::SkeletonStream* stream)
{
    return stream != nullptr ? stream->GetSkeletonCollectionSize() : 0;
}

template <typename Record>
size_t EntryCount(const Definitions::RecordStream<Record>* stream)
{
    return stream != nullptr ? stream->GetData().size() : 0;
}

// Reads one entry of the current stream of a kind under its lock and hands it
// to `read`, whose result is returned. An index past the stream gives
// ArgumentSizeMismatch; its error line is written (after the lock) once while
// such refusals repeat at the same number of entries.
template <typename Stream, typename Info, typename Read>
SdkResult ReadEntry(const CurrentStream<Stream, Info>& current, uint32_t index, const char* tag, Read&& read)
{
    bool missing = false;
    size_t available = 0;
    const SdkResult result = current.Read([&](const Stream* stream) -> SdkResult {
        const auto* entry = EntryAt(stream, index);
        if (entry == nullptr)
        {
            missing = true;
            available = EntryCount(stream);
            return SdkResult_ArgumentSizeMismatch;
        }
        return read(*entry);
    });
    if (missing && current.IsNewRefusal(available))
    {
        KalvoSDK::Log::Error(tag,
                             "The latest stream has no entry {}: it has {}. Further queries past its end are not "
                             "logged while its number of entries stays the same.",
                             index, available);
    }
    return result;
}

SdkResult CopyNodes(const Definitions::SkeletonData& skeleton, SkeletonNode* nodes, uint32_t count, const char* tag)
{
    if (count != skeleton.GetNumberOfNodes())
    {
        KalvoSDK::Log::Error(tag, "Skeleton {} has {} nodes, the array holds {}.", skeleton.GetID(),
                             skeleton.GetNumberOfNodes(), count);
        return SdkResult_ArgumentSizeMismatch;
    }
    return SDKConversion::CopySkeletonNodesToWrapper(skeleton, nodes, count) ? SdkResult_Success : SdkResult_Error;
}

SdkResult Converted(bool converted)
{
    return converted ? SdkResult_Success : SdkResult_Error;
}
} // namespace

SdkResult HubraLiteConnection::GetSkeletonInfo(uint32_t skeletonIndex, SkeletonInfo& info)
{
    return ReadEntry(m_SkeletonStream, skeletonIndex, "GetSkeletonInfo", [&](const Definitions::SkeletonData& skeleton) {
        return Converted(SDKConversion::CopySkeletonInfoToWrapper(skeleton, info));
    });
}

SdkResult HubraLiteConnection::GetSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count)
{
    return ReadEntry(m_SkeletonStream, skeletonIndex, "GetSkeletonData", [&](const Definitions::SkeletonData& skeleton) {
        return CopyNodes(skeleton, nodes, count, "GetSkeletonData");
    });
}

SdkResult HubraLiteConnection::GetRawSkeletonInfo(uint32_t skeletonIndex, RawSkeletonInfo& info)
{
    return ReadEntry(m_RawSkeletonStream, skeletonIndex, "GetRawSkeletonInfo",
                     [&](const Definitions::SkeletonData& skeleton) {
                         return Converted(SDKConversion::CopyRawSkeletonInfoToWrapper(skeleton, info));
                     });
}

SdkResult HubraLiteConnection::GetRawSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count)
{
    return ReadEntry(m_RawSkeletonStream, skeletonIndex, "GetRawSkeletonData",
                     [&](const Definitions::SkeletonData& skeleton) {
                         return CopyNodes(skeleton, nodes, count, "GetRawSkeletonData");
                     });
}

SdkResult HubraLiteConnection::GetRawDeviceData(uint32_t index, RawDeviceData& data)
{
    return ReadEntry(m_RawDeviceDataStream, index, "GetRawDeviceData", [&](const Definitions::RawDeviceData& entry) {
        return Converted(SDKConversion::CopyRawDeviceDataToWrapper(entry, data));
    });
}

SdkResult HubraLiteConnection::GetExtraDeviceData(uint32_t index, ExtraDeviceData& data)
{
    return ReadEntry(m_ExtraDataStream, index, "GetExtraDeviceData", [&](const Definitions::ExtraData& entry) {
        return Converted(SDKConversion::CopyExtraDataToWrapper(entry, data));
    });
}

SdkResult HubraLiteConnection::GetGestureStreamData(uint32_t gestureStreamIndex,
                                                    uint32_t startDataIndex,
                                                    GestureProbabilities& probabilities)
{
    // The probabilities come in chunks of at most the record's array size,
    // from the given entry on, in ascending gesture id.
    return ReadEntry(m_GestureStream, gestureStreamIndex, "GetGestureStreamData",
                     [&](const Definitions::GestureProbabilities& entry) {
                         if (!SDKConversion::CopyGestureProbabilitiesToWrapper(entry, probabilities))
                         {
                             return SdkResult_Error;
                         }
                         const auto& data = entry.GetData();
                         const uint32_t total = static_cast<uint32_t>(data.size());
                         probabilities.gestureCount = 0;
                         if (startDataIndex >= total)
                         {
                             return SdkResult_Success;
                         }
                         const uint32_t chunk = std::min<uint32_t>(total - startDataIndex,
                                                                   HUBRASDK_MAX_GESTURE_PROBABILITIES);
                         auto probability = std::next(data.begin(), startDataIndex);
                         for (uint32_t i = 0; i < chunk; ++i, ++probability)
                         {
                             probabilities.gestureData[i].id = probability->first;
                             probabilities.gestureData[i].probability = probability->second;
                         }
                         probabilities.gestureCount = chunk;
                         return SdkResult_Success;
                     });
}

SdkResult HubraLiteConnection::GetGestureLandscapeData(GestureLandscapeData* gestures, uint32_t count)
{
    if (gestures == nullptr && count != 0)
    {
        KalvoSDK::Log::Error("GetGestureLandscapeData", "No gesture array was given.");
        return SdkResult_NullPointer;
    }
    // Its lines reach OnLog once the lock is let go: a request made there may
    // take the lock again.
    const KalvoSDK::Log::LinesAfterUnlock lines;
    std::lock_guard<std::mutex> lock(m_LandscapeMutex);
    const Definitions::GestureLandscape* piece = m_CurrentLandscape ? m_CurrentLandscape->GetGestures() : nullptr;
    const size_t available = piece != nullptr ? piece->GetGestureLandscapeData().size() : 0;
    if (count != available)
    {
        KalvoSDK::Log::Error("GetGestureLandscapeData", "The latest landscape has {} gestures, the array holds {}.",
                             available, count);
        return SdkResult_ArgumentSizeMismatch;
    }
    if (available == 0)
    {
        return SdkResult_Success;
    }
    uint32_t index = 0;
    for (const auto& gesture : piece->GetGestureLandscapeData())
    {
        if (!SDKConversion::CopyGestureLandcapeDataToWrapper(gesture.second, gestures[index++]))
        {
            return SdkResult_Error;
        }
    }
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::GetRawSkeletonNodeCount(uint32_t gloveId, uint32_t& count)
{
    count = 0;
    const ServicesHold hold = RequireServices("GetRawSkeletonNodeCount");
    if (!hold || !GetCoordinatorService())
    {
        return SdkResult_NoSession;
    }
    // Its lines reach OnLog once the lock is let go: a request made there may
    // take the lock again.
    const KalvoSDK::Log::LinesAfterUnlock lines;
    std::lock_guard<std::mutex> lock(m_RawSkeletonInfoMutex);
    return TakeRawSkeletonLayout(gloveId, count);
}

SdkResult HubraLiteConnection::GetRawSkeletonNodeInfo(uint32_t gloveId, NodeInfo* nodes)
{
    // Its lines reach OnLog once the lock is let go: a request made there may
    // take the lock again.
    const KalvoSDK::Log::LinesAfterUnlock lines;
    std::lock_guard<std::mutex> lock(m_RawSkeletonInfoMutex);
    return CopyRawSkeletonLayout(gloveId, nodes);
}

SdkResult HubraLiteConnection::GetRawSkeletonNodeInfo(uint32_t gloveId, NodeInfo* nodes, uint32_t count)
{
    const ServicesHold hold = RequireServices("GetRawSkeletonNodeCount");
    if (!hold || !GetCoordinatorService())
    {
        return SdkResult_NoSession;
    }
    // One hold of the lock from the new snapshot to the copy, so another
    // thread's snapshot of a different layout cannot slip in between the size
    // check and the copy.
    // Its lines reach OnLog once the lock is let go: a request made there may
    // take the lock again.
    const KalvoSDK::Log::LinesAfterUnlock lines;
    std::lock_guard<std::mutex> lock(m_RawSkeletonInfoMutex);
    uint32_t current = 0;
    const SdkResult counted = TakeRawSkeletonLayout(gloveId, current);
    if (counted != SdkResult_Success)
    {
        return counted;
    }
    if (current != count)
    {
        KalvoSDK::Log::Error("GetRawSkeletonNodeInfo", "Glove {} has {} raw skeleton nodes, the array holds {}.",
                             gloveId, current, count);
        return SdkResult_ArgumentSizeMismatch;
    }
    return CopyRawSkeletonLayout(gloveId, nodes);
}

SdkResult HubraLiteConnection::TakeRawSkeletonLayout(uint32_t gloveId, uint32_t& count)
{
    std::unique_ptr<Definitions::RawSkeletonInfo> info = GetCoordinatorService()->GetRawSkeletonInfo(gloveId);
    if (!info)
    {
        KalvoSDK::Log::Error("GetRawSkeletonNodeCount", "Glove {} has no raw skeleton.", gloveId);
        return SdkResult_InvalidId;
    }
    count = static_cast<uint32_t>(info->GetNodeInfo().size());
    m_RawSkeletonInfos[gloveId] = std::move(info);
    return SdkResult_Success;
}

SdkResult HubraLiteConnection::CopyRawSkeletonLayout(uint32_t gloveId, NodeInfo* nodes) const
{
    const auto stored = m_RawSkeletonInfos.find(gloveId);
    if (stored == m_RawSkeletonInfos.end())
    {
        KalvoSDK::Log::Error("GetRawSkeletonNodeInfo", "No node count was asked for glove {} yet.", gloveId);
        return SdkResult_InvalidId;
    }
    const Definitions::RawSkeletonInfo& info = *stored->second;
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

size_t HubraLiteConnection::GetRawSkeletonLayoutCount() const
{
    std::lock_guard<std::mutex> lock(m_RawSkeletonInfoMutex);
    return m_RawSkeletonInfos.size();
}

SdkResult HubraLiteConnection::GetGloveCalibration(uint8_t* data, uint32_t size)
{
    // Its lines reach OnLog once the lock is let go: a request made there may
    // take the lock again.
    const KalvoSDK::Log::LinesAfterUnlock lines;
    std::lock_guard<std::mutex> lock(m_GloveProfileBytesMutex);
    if (size != m_GloveProfileBytes.size())
    {
        KalvoSDK::Log::Error("GetGloveCalibration", "The prepared glove profile has {} bytes, {} were asked for.",
                             m_GloveProfileBytes.size(), size);
        return SdkResult_Error;
    }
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

SdkResult HubraLiteConnection::DoesSkeletonGloveSupportHaptics(uint32_t skeletonId, Side handType, bool& supported)
{
    supported = false;
    const ServicesHold hold = RequireServices("DoesSkeletonGloveSupportHaptics");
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
    const std::shared_ptr<Definitions::Landscape> landscape = GetCoordinatorService()->GetCurrentLandscape();
    const Definitions::DeviceLandscape* devices = landscape ? landscape->GetGloveDevices() : nullptr;
    if (devices == nullptr)
    {
        return SdkResult_Success;
    }
    const auto glove = devices->GetGloves().find(gloveId);
    if (glove != devices->GetGloves().end() && glove->second)
    {
        supported = glove->second->GetIsHaptics();
    }
    return SdkResult_Success;
}

namespace
{
// The net-device id of the device with the id in the list that select picks
// from the landscape's device piece, or 0 when it has none or is not listed.
// Landscapes never change once delivered, so the copy is read without a lock.
template <typename Select>
uint32_t NetDeviceIn(const std::shared_ptr<const Definitions::Landscape>& landscape, Select&& select, uint32_t id)
{
    const Definitions::DeviceLandscape* devices = landscape ? landscape->GetGloveDevices() : nullptr;
    if (devices == nullptr)
    {
        return 0;
    }
    const auto& list = select(*devices);
    const auto device = list.find(id);
    return device != list.end() && device->second ? device->second->GetNetDeviceID() : 0;
}
} // namespace

bool HubraLiteConnection::IsGloveFromNetDevice(uint32_t gloveId, uint32_t& netDeviceId) const
{
    netDeviceId = NetDeviceIn(
        GetCurrentLandscape(),
        [](const Definitions::DeviceLandscape& devices) -> const auto& { return devices.GetGloves(); }, gloveId);
    return netDeviceId != 0;
}

bool HubraLiteConnection::IsDongleFromNetDevice(uint32_t dongleId, uint32_t& netDeviceId) const
{
    netDeviceId = NetDeviceIn(
        GetCurrentLandscape(),
        [](const Definitions::DeviceLandscape& devices) -> const auto& { return devices.GetDongles(); }, dongleId);
    return netDeviceId != 0;
}

bool HubraLiteConnection::IsDeviceFromNetDevice(uint32_t deviceId, uint32_t& netDeviceId) const
{
    return IsDongleFromNetDevice(deviceId, netDeviceId) || IsGloveFromNetDevice(deviceId, netDeviceId);
}
} // namespace HubraLite
