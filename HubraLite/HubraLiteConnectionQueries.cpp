// The connection's queries of the latest delivered streams.
#include <algorithm>

#include "HubraLite/HubraLiteConnection.h"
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

// Reads one entry of the current stream of a kind under its lock and hands it
// to `read`, whose result is returned; an index past the stream gives
// ArgumentSizeMismatch with one log line.
template <typename Stream, typename Info, typename Read>
SdkResult ReadEntry(const CurrentStream<Stream, Info>& current, uint32_t index, const char* tag, Read&& read)
{
    return current.Read([&](const Stream* stream) -> SdkResult {
        const auto* entry = EntryAt(stream, index);
        if (entry == nullptr)
        {
            KalvoSDK::Log::Error(tag, "The latest stream has no entry {}.", index);
            return SdkResult_ArgumentSizeMismatch;
        }
        return read(*entry);
    });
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
} // namespace HubraLite
