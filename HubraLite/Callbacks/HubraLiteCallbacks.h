#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/Callbacks/IStreamPublisher.h"
#include "HubraLite/Callbacks/IStreamTarget.h"
#include "HubraLite/Callbacks/StreamQueue.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Service.h"

namespace HubraLite
{
namespace Definitions
{
class IErgonomicsSubscriber;
class ILandscapeSubscriber;
} // namespace Definitions

// The service named "Callbacks": the coordinator publishes its streams and
// landscapes here, and this service's thread hands them, as soon as they are
// published (at most one pass per millisecond apart from that) and in
// publishing order, first to the engine services subscribed to landscapes or
// ergonomics (in the order they were added), then to the stream target (for
// the integrated engine the store of the latest streams), which stores them
// for the queries and calls the application's callbacks. The application is never called from the thread that produced
// the data. Its owner may hold the deliveries back (HoldBackDeliveries): the
// streams then wait in their queues, nothing is delivered to anyone, until
// ReleaseDeliveries, after which the next pass delivers them all in
// publishing order; the engine's start does so until the engine takes
// requests (EngineLifecycle).
//
// Threads: the subscribers are added, and the deliveries held back, before the
// thread starts. The publishers (the coordinator's thread) append under each
// queue's own lock; the service's thread takes the queues and delivers. The
// hold is an atomic, released from the owner's thread. The target and the
// subscribers are not owned and outlive the service.
class HubraLiteCallbacks : public Service, public IStreamPublisher
{
public:
    static constexpr const char* s_Name = "Callbacks";
    // The most skeletons a skeleton stream may carry to the application.
    static constexpr uint32_t s_MaxNumberOfSkeletons = 32;

    explicit HubraLiteCallbacks(IStreamTarget* target);
    // Releases every stream still queued.
    ~HubraLiteCallbacks() override;

    // Any thread; an empty pointer is ignored. Each publication wakes the
    // service unless `wake` is false: a publisher of several streams at once
    // then calls Wake after the last, so that one pass delivers them together.
    void PublishSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream);
    void PublishSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream, bool wake) override;
    void PublishRawSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream);
    void PublishRawSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream, bool wake) override;
    void PublishErgonomicStream(std::shared_ptr<Definitions::ErgonomicsStream> stream);
    void PublishErgonomicStream(std::shared_ptr<Definitions::ErgonomicsStream> stream, bool wake) override;
    void PublishGestureStream(std::shared_ptr<Definitions::GestureStream> stream);
    void PublishGestureStream(std::shared_ptr<Definitions::GestureStream> stream, bool wake) override;
    void PublishExtraDataStream(std::shared_ptr<Definitions::ExtraDataStream> stream);
    void PublishExtraDataStream(std::shared_ptr<Definitions::ExtraDataStream> stream, bool wake) override;
    void PublishRawDeviceDataStream(std::shared_ptr<Definitions::RawDeviceDataStream> stream);
    void PublishRawDeviceDataStream(std::shared_ptr<Definitions::RawDeviceDataStream> stream, bool wake) override;
    void PublishLandscapeStream(std::shared_ptr<Definitions::Landscape> landscape);
    void PublishLandscapeStream(std::shared_ptr<Definitions::Landscape> landscape, bool wake) override;

    // True while a published stream waits for the service's next pass.
    bool HasQueuedStreams() const;

    void WakeIfQueued() override;

    // Before the thread starts: every delivered landscape or ergonomics stream
    // goes to the subscriber (in the order added) before the target.
    void AddLandscapeSubscriber(Definitions::ILandscapeSubscriber* subscriber);
    void AddErgonomicsSubscriber(Definitions::IErgonomicsSubscriber* subscriber);
    const std::vector<Definitions::ILandscapeSubscriber*>& GetLandscapeSubscribers() const
    {
        return m_LandscapeSubscribers;
    }
    const std::vector<Definitions::IErgonomicsSubscriber*>& GetErgonomicsSubscribers() const
    {
        return m_ErgonomicsSubscribers;
    }

    // Before the thread starts: the streams published from now on wait in
    // their queues, handed neither to the subscribers nor to the target,
    // until ReleaseDeliveries.
    void HoldBackDeliveries();
    // Any thread: ends the hold and wakes the service, whose next pass
    // delivers every stream that waited, in publishing order.
    void ReleaseDeliveries();
    // True while the deliveries are held back.
    bool AreDeliveriesHeldBack() const { return m_HeldBack.load(); }
    // The landscapes waiting for the next pass (or for the release).
    size_t QueuedLandscapes() const { return m_Landscapes.Size(); }

    // The stream target.
    IStreamTarget* GetTarget() const { return m_Target; }

    // One delivery pass over the queues, in the order skeleton, landscape,
    // ergonomics, gestures, extra data, raw device data, raw skeleton; none
    // while the deliveries are held back.
    void Update(double deltaSeconds) override;

protected:
    // Nothing timed: the service ticks when a stream is published.
    double GetSecondsUntilNextDuty() const override { return s_NoTimedDuty; }

private:
    IStreamTarget* const m_Target;
    std::vector<Definitions::ILandscapeSubscriber*> m_LandscapeSubscribers;
    std::vector<Definitions::IErgonomicsSubscriber*> m_ErgonomicsSubscribers;
    std::atomic<bool> m_HeldBack{false};

    StreamQueue<Definitions::SkeletonStream> m_SkeletonStreams;
    StreamQueue<Definitions::Landscape> m_Landscapes;
    StreamQueue<Definitions::ErgonomicsStream> m_ErgonomicsStreams;
    StreamQueue<Definitions::GestureStream> m_GestureStreams;
    StreamQueue<Definitions::ExtraDataStream> m_ExtraDataStreams;
    StreamQueue<Definitions::RawDeviceDataStream> m_RawDeviceDataStreams;
    StreamQueue<Definitions::SkeletonStream> m_RawSkeletonStreams;

    // The batches taken in a pass; kept between passes for their storage.
    std::vector<std::shared_ptr<Definitions::SkeletonStream>> m_TakenSkeletons;
    std::vector<std::shared_ptr<Definitions::Landscape>> m_TakenLandscapes;
    std::vector<std::shared_ptr<Definitions::ErgonomicsStream>> m_TakenErgonomics;
    std::vector<std::shared_ptr<Definitions::GestureStream>> m_TakenGestures;
    std::vector<std::shared_ptr<Definitions::ExtraDataStream>> m_TakenExtraData;
    std::vector<std::shared_ptr<Definitions::RawDeviceDataStream>> m_TakenRawDeviceData;
};
} // namespace HubraLite
