/*
 * Keeps the latest stream of each queryable kind and the latest landscape, announces new ones to
 * the application and answers its queries. A delivery builds a small info record, swaps the stream
 * in under its kind's lock and then runs the callback without that lock. Most queries go through
 * ReadEntry, which finds one entry and converts it into the caller's record while the lock keeps
 * the stream alive. Ergonomics streams are the exception: they are converted for the callback and
 * not kept. Landscapes have a mutex of their own and are shared by pointer, so lookups can work on
 * them after it is released.
 */
#include "HubraLite/Callbacks/StreamStore.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "HubraLite/SDKConversion/LandscapeConversion.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/SDKConversion/SkeletonConversion.h"
#include "HubraLite/SDKConversion/StreamConversion.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace
{
// The info record that announces a stream: its publish time and number of
// entries.
SkeletonStreamInfo MakeStreamInfo(const Definitions::SkeletonStream& stream)
{
    SkeletonStreamInfo info{};
    // Skeleton streams name their time and count differently from the record streams, so they
    // cannot use the shared template below.
    info.publishTime.time = stream.GetTimestamp().GetTime();
    info.skeletonsCount = stream.GetSkeletonCollectionSize();
    return info;
}

// The info record of a stream that carries its publish time and a list of
// entries, the number of entries in the record's field.
template <typename Info, typename Stream>
Info PublishedStreamInfo(const Stream& stream, uint32_t Info::*entries)
{
    Info info{};
    info.publishTime.time = stream.GetPublishTime().GetTime();
    // The pointer to member selects which count field of the record is filled, so one template
    // serves record types whose count fields have different names.
    info.*entries = static_cast<uint32_t>(stream.GetData().size());
    return info;
}

GestureStreamInfo MakeStreamInfo(const Definitions::GestureStream& stream)
{
    return PublishedStreamInfo(stream, &GestureStreamInfo::gestureProbabilitiesCount);
}

ExtraDataInfo MakeStreamInfo(const Definitions::ExtraDataStream& stream)
{
    return PublishedStreamInfo(stream, &ExtraDataInfo::extraDataCount);
}

RawDeviceDataInfo MakeStreamInfo(const Definitions::RawDeviceDataStream& stream)
{
    return PublishedStreamInfo(stream, &RawDeviceDataInfo::rawDeviceDataCount);
}

// These overloads give DeliverStream one name for the entry count, whichever info record it
// handles.
uint32_t CountOf(const SkeletonStreamInfo& info) { return info.skeletonsCount; }
uint32_t CountOf(const GestureStreamInfo& info) { return info.gestureProbabilitiesCount; }
uint32_t CountOf(const ExtraDataInfo& info) { return info.extraDataCount; }
uint32_t CountOf(const RawDeviceDataInfo& info) { return info.rawDeviceDataCount; }

// Makes the stream the current one of its kind and, when the application
// registered a callback and the stream is not empty, announces it. The
// callback runs without the kind's lock, so it may query the stream.
template <typename Stream, typename Info, typename Callback>
void DeliverStream(CurrentStream<Stream, Info>& current, std::shared_ptr<Stream> stream,
                   const KalvoSDK::PlatformSpecific::ApplicationCallback<Callback>& callback)
{
    if (!stream)
    {
        return;
    }
    // Built before the move below, which leaves `stream` null.
    const Info info = MakeStreamInfo(*stream);
    const Info* announced = current.Replace(std::move(stream), info);
    // An empty stream has still replaced the previous one, so later queries find no entries
    // although no callback told the application. The count is taken from the local record, which
    // needs no lock.
    if (CountOf(info) != 0)
    {
        callback.Call(announced);
    }
}

// The entry at the index of a stream, or null when there is no stream or the
// index is not below its number of entries.
const Definitions::SkeletonData* EntryAt(const Definitions::SkeletonStream* stream, uint32_t index)
{
    // The null test must come first, as the size is read through the pointer. With two entries,
    // indices 0 and 1 are valid and 2 gives null.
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
    // A null element in the list yields null as well, so ReadEntry treats it like an index past
    // the end.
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
    // The lambda passes the refusal out through these two variables, so that the log line can wait
    // until Read has released the lock.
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
        // The entry belongs to the current stream and may vanish once the lock is released, so
        // everything the caller wants has to be copied out inside `read`.
        return read(*entry);
    });
    // The order of the tests matters: IsNewRefusal records the number it is given, so it may run
    // only for a real refusal. Polling indices 2, 3 and 4 of a two-entry stream logs once; a
    // refusal after the stream has grown to three entries logs again. Queries on the same kind
    // share this memory, so GetSkeletonInfo can use up the line that GetSkeletonData would have
    // written.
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
    // The count must match exactly. A larger array is refused just like a smaller one, and nothing
    // is written to it.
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

// The net-device id of the device with the id in the list that select picks
// from the landscape's device piece, or 0 when it has none or is not listed.
// Landscapes never change once delivered, so the copy is read without a lock.
template <typename Select>
uint32_t NetDeviceIn(const std::shared_ptr<const Definitions::Landscape>& landscape, Select&& select, uint32_t id)
{
    // The landscape is null until the first one is delivered; that case joins the one of a
    // landscape without a device piece.
    const Definitions::DeviceLandscape* devices = landscape ? landscape->GetGloveDevices() : nullptr;
    if (devices == nullptr)
    {
        return 0;
    }
    const auto& list = select(*devices);
    const auto device = list.find(id);
    // An entry whose device pointer is null counts as not found. Since 0 stands for "none",
    // callers need no separate flag.
    return device != list.end() && device->second ? device->second->GetNetDeviceID() : 0;
}
} // namespace

void StreamStore::Reset()
{
    // Only the info records are cleared. The streams, the current landscape and the callbacks stay
    // as they are, so queries still answer from the last delivery.
    m_SkeletonStream.ResetInfo();
    m_RawSkeletonStream.ResetInfo();
    m_GestureStream.ResetInfo();
    m_ExtraDataStream.ResetInfo();
    m_RawDeviceDataStream.ResetInfo();
}

// Delivery ---------------------------------------------------------------------

void StreamStore::InvokeSkeletonStreamCallback(std::shared_ptr<Definitions::SkeletonStream> stream)
{
    DeliverStream(m_SkeletonStream, std::move(stream), m_SkeletonCallback);
}

void StreamStore::InvokeRawSkeletonStreamCallback(std::shared_ptr<Definitions::SkeletonStream> stream)
{
    DeliverStream(m_RawSkeletonStream, std::move(stream), m_RawSkeletonCallback);
}

void StreamStore::InvokeGestureStreamCallback(std::shared_ptr<Definitions::GestureStream> stream)
{
    DeliverStream(m_GestureStream, std::move(stream), m_GestureCallback);
}

void StreamStore::InvokeExtraDataStreamCallback(std::shared_ptr<Definitions::ExtraDataStream> stream)
{
    DeliverStream(m_ExtraDataStream, std::move(stream), m_ExtraDataCallback);
}

void StreamStore::InvokeRawDeviceDataStreamCallback(std::shared_ptr<Definitions::RawDeviceDataStream> stream)
{
    DeliverStream(m_RawDeviceDataStream, std::move(stream), m_RawDeviceDataCallback);
}

void StreamStore::InvokeErgonomicsStreamCallback(std::shared_ptr<Definitions::ErgonomicsStream> stream)
{
    if (!stream)
    {
        return;
    }
    // Nothing of this kind is stored, so without a callback the conversion would be wasted work.
    if (!m_ErgonomicsCallback.IsSet())
    {
        return;
    }
    ::ErgonomicsStream record;
    // The record lives in this stack frame: the pointer given to the application ends with the
    // callback, which must copy what it wants to keep. When the conversion fails, the callback is
    // not called.
    if (SDKConversion::ErgonomicsStreamToWrapper(stream.get(), record))
    {
        m_ErgonomicsCallback.Call(&record);
    }
}

void StreamStore::InvokeLandscapeStreamCallback(std::shared_ptr<Definitions::Landscape> landscape)
{
    if (!landscape)
    {
        return;
    }
    {
        // The pointer is copied, not moved, because the conversion below still needs the
        // landscape. The inner block ends the lock before the callback, which may therefore call
        // queries that take the same mutex.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeMutex);
        m_CurrentLandscape = landscape;
    }
    // Tested only after the landscape is stored, because the gesture and net-device queries depend
    // on it even when no callback is registered.
    if (!m_LandscapeCallback.IsSet())
    {
        return;
    }
    // The public landscape is large: it lives on the heap, zero-filled, for
    // the time of the callback. The landscape itself never changes once
    // published, so it is converted without the lock (whose holder would
    // otherwise write the conversion's lines to OnLog).
    auto record = std::make_unique<::Landscape>();
    SDKConversion::LandscapeToWrapper(*landscape, *record);
    m_LandscapeCallback.Call(record.get());
}

// Queries of the latest streams --------------------------------------------------

SdkResult StreamStore::GetSkeletonInfo(uint32_t skeletonIndex, SkeletonInfo& info) const
{
    return ReadEntry(m_SkeletonStream, skeletonIndex, "GetSkeletonInfo", [&](const Definitions::SkeletonData& skeleton) {
        return Converted(SDKConversion::CopySkeletonInfoToWrapper(skeleton, info));
    });
}

SdkResult StreamStore::GetSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count) const
{
    // The caller has to size the array beforehand with the skeleton's node count. If a newer
    // stream with another node count arrives in between, CopyNodes refuses the call.
    return ReadEntry(m_SkeletonStream, skeletonIndex, "GetSkeletonData", [&](const Definitions::SkeletonData& skeleton) {
        return CopyNodes(skeleton, nodes, count, "GetSkeletonData");
    });
}

SdkResult StreamStore::GetRawSkeletonInfo(uint32_t skeletonIndex, RawSkeletonInfo& info) const
{
    // The index counts within the raw stream, which is delivered separately from the other
    // skeleton stream, so equal indices need not mean the same skeleton.
    return ReadEntry(m_RawSkeletonStream, skeletonIndex, "GetRawSkeletonInfo",
                     [&](const Definitions::SkeletonData& skeleton) {
                         return Converted(SDKConversion::CopyRawSkeletonInfoToWrapper(skeleton, info));
                     });
}

SdkResult StreamStore::GetRawSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count) const
{
    return ReadEntry(m_RawSkeletonStream, skeletonIndex, "GetRawSkeletonData",
                     [&](const Definitions::SkeletonData& skeleton) {
                         return CopyNodes(skeleton, nodes, count, "GetRawSkeletonData");
                     });
}

SdkResult StreamStore::GetRawDeviceData(uint32_t index, RawDeviceData& data) const
{
    return ReadEntry(m_RawDeviceDataStream, index, "GetRawDeviceData", [&](const Definitions::RawDeviceData& entry) {
        return Converted(SDKConversion::CopyRawDeviceDataToWrapper(entry, data));
    });
}

SdkResult StreamStore::GetExtraDeviceData(uint32_t index, ExtraDeviceData& data) const
{
    return ReadEntry(m_ExtraDataStream, index, "GetExtraDeviceData", [&](const Definitions::ExtraData& entry) {
        return Converted(SDKConversion::CopyExtraDataToWrapper(entry, data));
    });
}

SdkResult StreamStore::GetGestureStreamData(uint32_t gestureStreamIndex,
                                            uint32_t startDataIndex,
                                            GestureProbabilities& probabilities) const
{
    // Two indices are at work: gestureStreamIndex picks the entry of the stream, startDataIndex
    // the first gesture to copy from that entry. A caller pages through a long list by raising the
    // second, but a newer stream may replace this one between two calls.
    return ReadEntry(m_GestureStream, gestureStreamIndex, "GetGestureStreamData",
                     [&](const Definitions::GestureProbabilities& entry) {
                         // Runs before the count and the gesture list are written, so that the
                         // requested section has the last word on them.
                         if (!SDKConversion::CopyGestureProbabilitiesToWrapper(entry, probabilities))
                         {
                             return SdkResult_Error;
                         }
                         const auto& data = entry.GetData();
                         const uint32_t total = static_cast<uint32_t>(data.size());
                         probabilities.gestureCount = 0;
                         // A start at or past the end is a success with no gestures, which tells a
                         // paging caller that it is done. Returning here also keeps the unsigned
                         // subtraction below from wrapping around.
                         if (startDataIndex >= total)
                         {
                             return SdkResult_Success;
                         }
                         // With 10 gestures and a start of 8, two remain, and at most those two
                         // are copied; a longer rest is cut to the capacity of the record's array.
                         const uint32_t chunk = std::min<uint32_t>(total - startDataIndex,
                                                                   HUBRASDK_MAX_GESTURE_PROBABILITIES);
                         // The elements are pairs of gesture id and probability, reached by
                         // iterator rather than by index, so the start is found by stepping from
                         // the beginning.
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

SdkResult StreamStore::GetGestureLandscapeData(GestureLandscapeData* gestures, uint32_t count) const
{
    // A null array is accepted together with a count of 0, which is a valid call when the
    // landscape has no gestures.
    if (gestures == nullptr && count != 0)
    {
        KalvoSDK::Log::Error("GetGestureLandscapeData", "No gesture array was given.");
        return SdkResult_NullPointer;
    }
    // Held until the copy ends, because `piece` is a raw pointer into the current landscape, which
    // the next delivery may replace and release.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeMutex);
    const Definitions::GestureLandscape* piece = m_CurrentLandscape ? m_CurrentLandscape->GetGestures() : nullptr;
    const size_t available = piece != nullptr ? piece->GetGestureLandscapeData().size() : 0;
    // No landscape and no gesture piece both count as 0 gestures here, so a count of 0 then
    // succeeds and any other count is refused.
    if (count != available)
    {
        KalvoSDK::Log::Error("GetGestureLandscapeData", "The latest landscape has {} gestures, the array holds {}.",
                             available, count);
        return SdkResult_ArgumentSizeMismatch;
    }
    // Past this point `piece` cannot be null, since a null piece gives 0 available gestures.
    if (available == 0)
    {
        return SdkResult_Success;
    }
    uint32_t index = 0;
    for (const auto& gesture : piece->GetGestureLandscapeData())
    {
        // The index stays within the array because the count equals the number of gestures. If a
        // conversion fails, the records before it have already been written.
        if (!SDKConversion::CopyGestureLandcapeDataToWrapper(gesture.second, gestures[index++]))
        {
            return SdkResult_Error;
        }
    }
    return SdkResult_Success;
}

std::shared_ptr<const Definitions::Landscape> StreamStore::GetCurrentLandscape() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LandscapeMutex);
    // The copy made under the lock keeps this landscape alive for the caller, even after a newer
    // one has replaced it here.
    return m_CurrentLandscape;
}

// Where devices come from ---------------------------------------------------------

bool StreamStore::IsGloveFromNetDevice(uint32_t gloveId, uint32_t& netDeviceId) const
{
    // The lookup works on its own reference to the landscape, so the mutex is free while the list
    // is searched. The lambda spells out a reference as its return type, because a plain `auto`
    // result would copy the whole glove list.
    netDeviceId = NetDeviceIn(
        GetCurrentLandscape(),
        [](const Definitions::DeviceLandscape& devices) -> const auto& { return devices.GetGloves(); }, gloveId);
    // The output is written in either case: an unknown glove, or one without a net device, leaves
    // 0 in it and gives false.
    return netDeviceId != 0;
}

bool StreamStore::IsDongleFromNetDevice(uint32_t dongleId, uint32_t& netDeviceId) const
{
    netDeviceId = NetDeviceIn(
        GetCurrentLandscape(),
        [](const Definitions::DeviceLandscape& devices) -> const auto& { return devices.GetDongles(); }, dongleId);
    return netDeviceId != 0;
}

bool StreamStore::IsDeviceFromNetDevice(uint32_t deviceId, uint32_t& netDeviceId) const
{
    // Dongles are tried first, so an id found in both lists resolves to the dongle's net device.
    // The short circuit matters: a glove lookup after a hit would overwrite the id. After a miss,
    // the 0 written by the first lookup is replaced by the second one's result.
    return IsDongleFromNetDevice(deviceId, netDeviceId) || IsGloveFromNetDevice(deviceId, netDeviceId);
}
} // namespace HubraLite
