/*
 * Decouples the threads that produce streams from the code that consumes them. A publication
 * appends to the queue of its kind and, unless told otherwise, wakes the service; Update then
 * empties the queues one after another on the service's thread and hands each stream to the
 * subscribers, where the kind has them, and to the target. The subscriber lists are read there
 * without a lock, so they must be complete before the thread starts. An atomic flag can suspend
 * the passes while publications go on.
 */
#include "HubraLite/Callbacks/HubraLiteCallbacks.h"

#include <utility>

#include "HubraLite/Definitions/IErgonomicsSubscriber.h"
#include "HubraLite/Definitions/Landscape/ILandscapeSubscriber.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace
{
// Takes the queue over and hands each stream, oldest first, to `deliver`;
// the batch is released afterwards.
template <typename Stream, typename Deliver>
void DeliverAll(StreamQueue<Stream>& queue, std::vector<std::shared_ptr<Stream>>& taken, Deliver&& deliver)
{
    // The queue's lock is held only for this swap, not while streams are delivered. A stream
    // published during the loop therefore lands in the emptied queue and waits for the next pass.
    queue.TakeAll(taken);
    for (auto& stream : taken)
    {
        deliver(std::move(stream));
    }
    // The callers' lambdas take the stream by value, so each element has been moved out and is
    // null by now; clearing keeps the vector's capacity for the next pass.
    taken.clear();
}

// Skeleton streams that carry more skeletons than the application's records
// hold are logged and not handed on.
bool FitsTheApplication(const Definitions::SkeletonStream& stream, const char* tag)
{
    const uint32_t count = stream.GetSkeletonCollectionSize();
    // The limit itself still passes: 32 skeletons are delivered, 33 are refused, and then the
    // whole stream is dropped rather than cut short.
    if (count > HubraLiteCallbacks::s_MaxNumberOfSkeletons)
    {
        KalvoSDK::Log::Error(
            tag,
            "received more skeletons then we have space for and have stopped processing data, {} > MAX_NUMBER_OF_WENDRA_SKELETONS",
            count);
        return false;
    }
    return true;
}
} // namespace

// The target must not be null, since Update dereferences it without a check.
HubraLiteCallbacks::HubraLiteCallbacks(IStreamTarget* target) : Service(s_Name), m_Target(target) {}

HubraLiteCallbacks::~HubraLiteCallbacks()
{
    // The service's thread runs Update, which uses this class's queues and batches. It has to end
    // here, because those members are already destroyed when the base class destructor runs.
    StopBeforeDestruction();
}

void HubraLiteCallbacks::PublishSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream)
{
    PublishSkeletonStream(std::move(stream), true);
}

void HubraLiteCallbacks::PublishSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream, bool wake)
{
    m_SkeletonStreams.Publish(std::move(stream));
    // The stream is queued before the wake, so the pass that the wake starts finds it. After a
    // null stream, which the queue drops, the wake merely costs a pass with nothing new.
    if (wake)
    {
        Wake();
    }
}

void HubraLiteCallbacks::PublishRawSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream)
{
    PublishRawSkeletonStream(std::move(stream), true);
}

void HubraLiteCallbacks::PublishRawSkeletonStream(std::shared_ptr<Definitions::SkeletonStream> stream, bool wake)
{
    m_RawSkeletonStreams.Publish(std::move(stream));
    if (wake)
    {
        Wake();
    }
}

void HubraLiteCallbacks::PublishErgonomicStream(std::shared_ptr<Definitions::ErgonomicsStream> stream)
{
    PublishErgonomicStream(std::move(stream), true);
}

void HubraLiteCallbacks::PublishErgonomicStream(std::shared_ptr<Definitions::ErgonomicsStream> stream, bool wake)
{
    m_ErgonomicsStreams.Publish(std::move(stream));
    if (wake)
    {
        Wake();
    }
}

void HubraLiteCallbacks::PublishGestureStream(std::shared_ptr<Definitions::GestureStream> stream)
{
    PublishGestureStream(std::move(stream), true);
}

void HubraLiteCallbacks::PublishGestureStream(std::shared_ptr<Definitions::GestureStream> stream, bool wake)
{
    m_GestureStreams.Publish(std::move(stream));
    if (wake)
    {
        Wake();
    }
}

void HubraLiteCallbacks::PublishExtraDataStream(std::shared_ptr<Definitions::ExtraDataStream> stream)
{
    PublishExtraDataStream(std::move(stream), true);
}

void HubraLiteCallbacks::PublishExtraDataStream(std::shared_ptr<Definitions::ExtraDataStream> stream, bool wake)
{
    m_ExtraDataStreams.Publish(std::move(stream));
    if (wake)
    {
        Wake();
    }
}

void HubraLiteCallbacks::PublishRawDeviceDataStream(std::shared_ptr<Definitions::RawDeviceDataStream> stream)
{
    PublishRawDeviceDataStream(std::move(stream), true);
}

void HubraLiteCallbacks::PublishRawDeviceDataStream(std::shared_ptr<Definitions::RawDeviceDataStream> stream, bool wake)
{
    m_RawDeviceDataStreams.Publish(std::move(stream));
    if (wake)
    {
        Wake();
    }
}

void HubraLiteCallbacks::PublishLandscapeStream(std::shared_ptr<Definitions::Landscape> landscape)
{
    PublishLandscapeStream(std::move(landscape), true);
}

void HubraLiteCallbacks::PublishLandscapeStream(std::shared_ptr<Definitions::Landscape> landscape, bool wake)
{
    m_Landscapes.Publish(std::move(landscape));
    if (wake)
    {
        Wake();
    }
}

bool HubraLiteCallbacks::HasQueuedStreams() const
{
    // Seven separate atomic reads without a lock: the answer is a snapshot that a concurrent
    // publication or pass can outdate at once.
    return m_SkeletonStreams.Size() != 0 || m_Landscapes.Size() != 0 || m_ErgonomicsStreams.Size() != 0 ||
           m_GestureStreams.Size() != 0 || m_ExtraDataStreams.Size() != 0 || m_RawDeviceDataStreams.Size() != 0 ||
           m_RawSkeletonStreams.Size() != 0;
}

void HubraLiteCallbacks::WakeIfQueued()
{
    // Spares a pass when the publisher had nothing to send or a running pass has already taken its
    // streams.
    if (HasQueuedStreams())
    {
        Wake();
    }
}

void HubraLiteCallbacks::AddLandscapeSubscriber(Definitions::ILandscapeSubscriber* subscriber)
{
    if (subscriber != nullptr)
    {
        // Appending may move the vector's storage while Update iterates over it, hence the rule to
        // add before the thread starts. Duplicates are not filtered: a subscriber added twice gets
        // each landscape twice.
        m_LandscapeSubscribers.push_back(subscriber);
    }
}

void HubraLiteCallbacks::AddErgonomicsSubscriber(Definitions::IErgonomicsSubscriber* subscriber)
{
    if (subscriber != nullptr)
    {
        m_ErgonomicsSubscribers.push_back(subscriber);
    }
}

void HubraLiteCallbacks::HoldBackDeliveries()
{
    // Update looks at the flag only on entry, so a pass already under way would still deliver to
    // its end.
    m_HeldBack.store(true);
}

void HubraLiteCallbacks::ReleaseDeliveries()
{
    // The flag must fall before the wake. The other way round, the woken pass could still see the
    // hold and return, leaving the streams queued until something else wakes the service.
    m_HeldBack.store(false);
    // The streams published meanwhile woke passes that delivered nothing.
    Wake();
}

void HubraLiteCallbacks::Update(double /*deltaSeconds*/)
{
    // Held back: everything stays queued for the pass after the release.
    if (m_HeldBack.load())
    {
        return;
    }
    IStreamTarget& target = *m_Target;

    // The queues are drained kind by kind, so publishing order holds within a kind but not between
    // kinds: a gesture stream published before a skeleton stream can still be delivered after it.
    DeliverAll(m_SkeletonStreams, m_TakenSkeletons, [&](std::shared_ptr<Definitions::SkeletonStream> stream) {
        if (FitsTheApplication(*stream, "HandleSkeletonStreamCallback"))
        {
            target.InvokeSkeletonStreamCallback(std::move(stream));
        }
    });
    DeliverAll(m_Landscapes, m_TakenLandscapes, [&](std::shared_ptr<Definitions::Landscape> landscape) {
        for (Definitions::ILandscapeSubscriber* subscriber : m_LandscapeSubscribers)
        {
            // Subscribers receive copies of the pointer and share one landscape object. The move
            // into the target has to come last, as it leaves this pointer null.
            subscriber->AddLandscapeData(landscape);
        }
        target.InvokeLandscapeStreamCallback(std::move(landscape));
    });
    DeliverAll(m_ErgonomicsStreams, m_TakenErgonomics, [&](std::shared_ptr<Definitions::ErgonomicsStream> stream) {
        for (Definitions::IErgonomicsSubscriber* subscriber : m_ErgonomicsSubscribers)
        {
            subscriber->AddErgonomicsData(stream);
        }
        target.InvokeErgonomicsStreamCallback(std::move(stream));
    });
    DeliverAll(m_GestureStreams, m_TakenGestures, [&](std::shared_ptr<Definitions::GestureStream> stream) {
        target.InvokeGestureStreamCallback(std::move(stream));
    });
    DeliverAll(m_ExtraDataStreams, m_TakenExtraData, [&](std::shared_ptr<Definitions::ExtraDataStream> stream) {
        target.InvokeExtraDataStreamCallback(std::move(stream));
    });
    DeliverAll(m_RawDeviceDataStreams, m_TakenRawDeviceData,
               [&](std::shared_ptr<Definitions::RawDeviceDataStream> stream) {
                   target.InvokeRawDeviceDataStreamCallback(std::move(stream));
               });
    // Shares its batch vector with the first skeleton delivery, which works because that one has
    // finished and emptied it before this one starts.
    DeliverAll(m_RawSkeletonStreams, m_TakenSkeletons, [&](std::shared_ptr<Definitions::SkeletonStream> stream) {
        if (FitsTheApplication(*stream, "HandleRawSkeletonStreamCallback"))
        {
            target.InvokeRawSkeletonStreamCallback(std::move(stream));
        }
    });
}
} // namespace HubraLite
