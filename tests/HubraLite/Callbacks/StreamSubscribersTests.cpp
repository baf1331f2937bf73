// The callbacks service hands each landscape and ergonomics stream to the
// engine's subscribers, in the order they were added, before its target.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/Callbacks/IStreamTarget.h"
#include "HubraLite/Definitions/IErgonomicsSubscriber.h"
#include "HubraLite/Definitions/Landscape/ILandscapeSubscriber.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Streams.h"

namespace
{
namespace Definitions = HubraLite::Definitions;
using HubraLite::HubraLiteCallbacks;

using Journal = std::vector<std::string>;

// Notes the landscape and ergonomics deliveries in the shared journal. The other kinds have empty
// bodies, because these tests do not publish them.
class RecordingTarget final : public HubraLite::IStreamTarget
{
public:
    // Keeps a reference, so the journal must outlive the target. The tests declare the journal
    // first for that reason.
    explicit RecordingTarget(Journal& journal) : m_Journal(journal) {}

    void InvokeSkeletonStreamCallback(std::shared_ptr<Definitions::SkeletonStream>) override {}
    void InvokeRawSkeletonStreamCallback(std::shared_ptr<Definitions::SkeletonStream>) override {}
    void InvokeGestureStreamCallback(std::shared_ptr<Definitions::GestureStream>) override {}
    void InvokeExtraDataStreamCallback(std::shared_ptr<Definitions::ExtraDataStream>) override {}
    void InvokeRawDeviceDataStreamCallback(std::shared_ptr<Definitions::RawDeviceDataStream>) override {}
    void InvokeErgonomicsStreamCallback(std::shared_ptr<Definitions::ErgonomicsStream> stream) override
    {
        // A null stream gets an entry of its own, so an unwanted null delivery shows up as a
        // difference in the journal.
        m_Journal.push_back(stream != nullptr ? "target ergonomics" : "target null");
    }
    void InvokeLandscapeStreamCallback(std::shared_ptr<Definitions::Landscape> landscape) override
    {
        m_Journal.push_back(landscape != nullptr ? "target landscape" : "target null");
    }

private:
    Journal& m_Journal;
};

// Takes both kinds of stream, and its name starts each entry. Since subscribers and target write
// to one journal, the order of the entries is the order of the calls across all of them.
class RecordingSubscriber final : public Definitions::ILandscapeSubscriber, public Definitions::IErgonomicsSubscriber
{
public:
    RecordingSubscriber(Journal& journal, std::string name) : m_Journal(journal), m_Name(std::move(name)) {}

    void AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape) override
    {
        m_Journal.push_back(m_Name + (landscape != nullptr ? " landscape" : " null"));
        // Keeps the pointer so that a test can check that the subscriber got the same object and
        // not a copy.
        m_Landscape = landscape;
    }
    void AddErgonomicsData(std::shared_ptr<Definitions::ErgonomicsStream> stream) override
    {
        m_Journal.push_back(m_Name + (stream != nullptr ? " ergonomics" : " null"));
    }

    std::shared_ptr<Definitions::Landscape> m_Landscape;

private:
    Journal& m_Journal;
    std::string m_Name;
};

TEST(StreamSubscribers, SubscribersTakeEachStreamInOrderBeforeTheTarget)
{
    Journal journal;
    RecordingTarget target(journal);
    RecordingSubscriber first(journal, "first");
    RecordingSubscriber second(journal, "second");
    HubraLiteCallbacks callbacks(&target);
    callbacks.AddLandscapeSubscriber(&first);
    // A null subscriber is left out of the list, so the count at the end is 2 and the delivery
    // does not stumble over it.
    callbacks.AddLandscapeSubscriber(nullptr);
    callbacks.AddLandscapeSubscriber(&second);
    // Only the second subscriber takes ergonomics, so the first must have no ergonomics entry in
    // the journal.
    callbacks.AddErgonomicsSubscriber(&second);

    auto landscape = std::make_shared<Definitions::Landscape>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    callbacks.PublishLandscapeStream(landscape, false);
    callbacks.PublishErgonomicStream(std::make_shared<Definitions::ErgonomicsStream>(), false);
    callbacks.Update(0.0);

    // The landscape passes through both subscribers and the target before the ergonomics stream
    // begins its own round.
    const Journal expected{"first landscape", "second landscape", "target landscape", "second ergonomics",
                           "target ergonomics"};
    EXPECT_EQ(journal, expected);
    // Every subscriber shares the one landscape the coordinator published.
    EXPECT_EQ(first.m_Landscape, landscape);
    EXPECT_EQ(second.m_Landscape, landscape);
    EXPECT_EQ(callbacks.GetLandscapeSubscribers().size(), 2u);
}

// Held back (as while the engine starts), the streams reach neither the
// subscribers nor the target and stay queued; after the release the next
// pass delivers every one of them, in publishing order.
TEST(StreamSubscribers, HeldBackStreamsWaitForTheReleaseAndThenAllArriveInOrder)
{
    Journal journal;
    RecordingTarget target(journal);
    RecordingSubscriber subscriber(journal, "subscriber");
    HubraLiteCallbacks callbacks(&target);
    callbacks.AddLandscapeSubscriber(&subscriber);
    callbacks.AddErgonomicsSubscriber(&subscriber);
    callbacks.HoldBackDeliveries();

    // Each call makes a new landscape with all its parts null; these tests look only at whether
    // and when it is delivered.
    const auto makeLandscape = [] {
        return std::make_shared<Definitions::Landscape>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    callbacks.PublishLandscapeStream(makeLandscape(), false);
    callbacks.PublishErgonomicStream(std::make_shared<Definitions::ErgonomicsStream>(), false);
    // Published after the ergonomics stream on purpose: the order of publishing holds within a
    // kind, while the kinds keep their fixed order. Both landscapes therefore arrive before the
    // ergonomics stream.
    callbacks.PublishLandscapeStream(makeLandscape(), false);
    // A pass during the hold must leave the queue as it is. Both landscapes are still counted
    // afterwards, so neither is dropped nor replaced by the newer one.
    callbacks.Update(0.0);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(callbacks.AreDeliveriesHeldBack());
    EXPECT_EQ(callbacks.QueuedLandscapes(), 2u);

    callbacks.ReleaseDeliveries();
    EXPECT_FALSE(callbacks.AreDeliveriesHeldBack());
    callbacks.Update(0.0);
    // Every landscape makes its full round, subscriber and then target, before the next one
    // starts. They are not grouped by receiver.
    const Journal expected{"subscriber landscape", "target landscape", "subscriber landscape", "target landscape",
                           "subscriber ergonomics", "target ergonomics"};
    EXPECT_EQ(journal, expected);
    // Delivered streams leave the queue, so a further pass would have nothing to repeat.
    EXPECT_FALSE(callbacks.HasQueuedStreams());
}

TEST(StreamSubscribers, WithoutSubscribersOnlyTheTargetIsCalled)
{
    Journal journal;
    RecordingTarget target(journal);
    HubraLiteCallbacks callbacks(&target);
    callbacks.PublishLandscapeStream(std::make_shared<Definitions::Landscape>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), false);
    // The stream counts as queued from the moment it is published until a pass delivers it, so
    // this is true before Update and false after it.
    EXPECT_TRUE(callbacks.HasQueuedStreams());
    callbacks.Update(0.0);
    EXPECT_EQ(journal, Journal{"target landscape"});
    EXPECT_FALSE(callbacks.HasQueuedStreams());
}
} // namespace
