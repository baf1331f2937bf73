#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "HubraSdk.h"
#include "HubraLite/Callbacks/CurrentStream.h"
#include "HubraLite/Callbacks/IStreamTarget.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Streams.h"
#include "linux/ApplicationCallback.h"
#include "linux/Lock.h"

namespace HubraLite
{
// The store of the latest streams of the integrated engine: the target the
// callbacks service delivers the engine's streams to. It keeps each stream as
// the current one of its kind, announces it to the application's callback of
// that kind, and answers the queries of the latest streams and of where a
// device of the latest landscape comes from.
//
// Threads: the Invoke operations run on the "Callbacks" thread only, one at a
// time; every other operation runs on any application thread. The
// application's callbacks are ApplicationCallbacks (registered from any
// thread, called, marked, on the "Callbacks" thread). Each kind of stream has
// its own lock (the CurrentStream's, m_LandscapeMutex for the landscape),
// taken by the
// "Callbacks" thread to replace it and by the queries to read it; no two are
// ever held at once, and no callback runs and no line reaches OnLog while one
// is held (lines written under a lock wait for its release: linux/Lock.h).
class StreamStore final : public IStreamTarget
{
public:
    StreamStore() = default;
    StreamStore(const StreamStore&) = delete;
    StreamStore& operator=(const StreamStore&) = delete;

    // The application's callbacks (null: none).
    void SetSkeletonCallback(SkeletonStreamCallback_t callback) { m_SkeletonCallback.Set(callback); }
    void SetRawSkeletonCallback(RawSkeletonStreamCallback_t callback) { m_RawSkeletonCallback.Set(callback); }
    void SetGestureCallback(GestureStreamCallback_t callback) { m_GestureCallback.Set(callback); }
    void SetExtraDataCallback(ExtraDataStreamCallback_t callback) { m_ExtraDataCallback.Set(callback); }
    void SetRawDeviceDataCallback(RawDeviceDataStreamCallback_t callback) { m_RawDeviceDataCallback.Set(callback); }
    void SetErgonomicsCallback(ErgonomicsStreamCallback_t callback) { m_ErgonomicsCallback.Set(callback); }
    void SetLandscapeCallback(LandscapeStreamCallback_t callback) { m_LandscapeCallback.Set(callback); }

    // Forgets the info records of the last run before the engine starts
    // again; the streams themselves stay for the queries.
    void Reset();

    // Each stores the stream as the current one of its kind and, when the
    // application registered a callback of that kind (and for the counted
    // streams: the stream is not empty), calls it without the kind's lock, so
    // that it may query the stream. The ergonomics stream is only converted
    // and handed on; the landscape is converted outside its lock.
    void InvokeSkeletonStreamCallback(std::shared_ptr<Definitions::SkeletonStream> stream) override;
    void InvokeRawSkeletonStreamCallback(std::shared_ptr<Definitions::SkeletonStream> stream) override;
    void InvokeGestureStreamCallback(std::shared_ptr<Definitions::GestureStream> stream) override;
    void InvokeExtraDataStreamCallback(std::shared_ptr<Definitions::ExtraDataStream> stream) override;
    void InvokeRawDeviceDataStreamCallback(std::shared_ptr<Definitions::RawDeviceDataStream> stream) override;
    void InvokeErgonomicsStreamCallback(std::shared_ptr<Definitions::ErgonomicsStream> stream) override;
    void InvokeLandscapeStreamCallback(std::shared_ptr<Definitions::Landscape> landscape) override;

    // Queries of the latest streams (each under its kind's lock). Before the
    // first stream of a kind, the stream counts as empty. An index past the
    // stream gives ArgumentSizeMismatch, with one line while such refusals
    // repeat at the same number of entries.
    SdkResult GetSkeletonInfo(uint32_t skeletonIndex, SkeletonInfo& info) const;
    SdkResult GetSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count) const;
    SdkResult GetRawSkeletonInfo(uint32_t skeletonIndex, RawSkeletonInfo& info) const;
    SdkResult GetRawSkeletonData(uint32_t skeletonIndex, SkeletonNode* nodes, uint32_t count) const;
    SdkResult GetRawDeviceData(uint32_t index, RawDeviceData& data) const;
    SdkResult GetExtraDeviceData(uint32_t index, ExtraDeviceData& data) const;
    // The probabilities come in chunks of at most the record's array size,
    // from the given entry on, in ascending gesture id.
    SdkResult GetGestureStreamData(uint32_t gestureStreamIndex,
                                   uint32_t startDataIndex,
                                   GestureProbabilities& probabilities) const;
    // The gestures of the latest landscape; the array holds exactly their
    // number.
    SdkResult GetGestureLandscapeData(GestureLandscapeData* gestures, uint32_t count) const;

    // The latest landscape delivered; empty before the first. It survives a
    // disconnect.
    std::shared_ptr<const Definitions::Landscape> GetCurrentLandscape() const;

    // Whether a device of the latest landscape belongs to a net device; the
    // net-device id is written (0 when not). The device test looks at the
    // dongles first, then at the gloves.
    bool IsGloveFromNetDevice(uint32_t gloveId, uint32_t& netDeviceId) const;
    bool IsDongleFromNetDevice(uint32_t dongleId, uint32_t& netDeviceId) const;
    bool IsDeviceFromNetDevice(uint32_t deviceId, uint32_t& netDeviceId) const;

private:
    KalvoSDK::PlatformSpecific::ApplicationCallback<SkeletonStreamCallback_t> m_SkeletonCallback;
    KalvoSDK::PlatformSpecific::ApplicationCallback<RawSkeletonStreamCallback_t> m_RawSkeletonCallback;
    KalvoSDK::PlatformSpecific::ApplicationCallback<GestureStreamCallback_t> m_GestureCallback;
    KalvoSDK::PlatformSpecific::ApplicationCallback<ExtraDataStreamCallback_t> m_ExtraDataCallback;
    KalvoSDK::PlatformSpecific::ApplicationCallback<RawDeviceDataStreamCallback_t> m_RawDeviceDataCallback;
    KalvoSDK::PlatformSpecific::ApplicationCallback<ErgonomicsStreamCallback_t> m_ErgonomicsCallback;
    KalvoSDK::PlatformSpecific::ApplicationCallback<LandscapeStreamCallback_t> m_LandscapeCallback;

    // The current stream of each kind, with the info record that announced it.
    CurrentStream<Definitions::SkeletonStream, SkeletonStreamInfo> m_SkeletonStream;
    CurrentStream<Definitions::SkeletonStream, SkeletonStreamInfo> m_RawSkeletonStream;
    CurrentStream<Definitions::GestureStream, GestureStreamInfo> m_GestureStream;
    CurrentStream<Definitions::ExtraDataStream, ExtraDataInfo> m_ExtraDataStream;
    CurrentStream<Definitions::RawDeviceDataStream, RawDeviceDataInfo> m_RawDeviceDataStream;

    mutable KalvoSDK::Mutex m_LandscapeMutex;
    std::shared_ptr<Definitions::Landscape> m_CurrentLandscape;
};
} // namespace HubraLite
