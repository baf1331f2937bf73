// Delivery of the engine's streams to the application: the callbacks service
// and the connection's current streams with their queries.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Callbacks/HubraLiteCallbacks.h"
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"
#include "HubraLite/Gestures/GestureService.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/Telemetry/TelemetryService.h"
#include "HubraLite/Users/UserSystem.h"
#include "linux/PlatformThread.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace Definitions = HubraLite::Definitions;
using HubraLite::HubraLiteCallbacks;
using HubraLite::HubraLiteConnection;
using KalvoTest::LogCapture;

// What the application's callbacks saw, in order.
struct Seen
{
    // Note takes this mutex, and so does the raw device data callback when it stores its query
    // result. In the running-engine tests the callbacks run on another thread, so the test body
    // takes the same mutex before it reads events, threads or queryResults.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<SkeletonStreamInfo> skeletons;
    std::vector<SkeletonStreamInfo> rawSkeletons;
    std::vector<GestureStreamInfo> gestures;
    std::vector<ExtraDataInfo> extraData;
    std::vector<RawDeviceDataInfo> rawDeviceData;
    std::vector<uint32_t> ergonomicsIds;
    std::vector<uint32_t> landscapeGestureCounts;
    // Filled together with events under one lock, so entry i names the thread that delivered event
    // i.
    std::vector<std::string> threads;
    // One entry per raw device data callback: the id of the last record of the announced stream,
    // or -1 when the query failed from inside the callback.
    std::vector<int> queryResults;

    // The lock is released when this returns. std::mutex is not recursive, so a callback can lock
    // it again afterwards, as OnRawDeviceData does.
    void Note(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        threads.push_back(KalvoSDK::PlatformSpecific::GetCurrentThreadName());
    }
};
// The callbacks take no context argument, so these globals are their only way to reach the running
// test. The fixtures set them in SetUp and clear them in TearDown; a callback that ran outside
// that span would dereference null.
Seen* s_Seen = nullptr;
HubraLiteConnection* s_Connection = nullptr;

void OnSkeletons(const SkeletonStreamInfo* info)
{
    s_Seen->Note("skeleton");
    // Copies the announcement itself, so that the test can check it after the callback has
    // returned.
    s_Seen->skeletons.push_back(*info);
}

void OnRawSkeletons(const SkeletonStreamInfo* info)
{
    s_Seen->Note("raw skeleton");
    s_Seen->rawSkeletons.push_back(*info);
}

void OnGestures(const GestureStreamInfo* info)
{
    s_Seen->Note("gesture");
    s_Seen->gestures.push_back(*info);
}

void OnExtraData(const ExtraDataInfo* info)
{
    s_Seen->Note("extra data");
    s_Seen->extraData.push_back(*info);
}

// Reads the announced stream back from inside the callback.
void OnRawDeviceData(const RawDeviceDataInfo* info)
{
    s_Seen->Note("raw device data");
    s_Seen->rawDeviceData.push_back(*info);
    RawDeviceData data;
    // Reads the last record, whose index is the count minus one, so the count must be at least 1.
    // For two records with the ids 6 and 8 this asks for index 1 and gets 8. The query is made
    // before the mutex is taken, so the mutex is not held during the call into the connection.
    const SdkResult result = s_Connection->GetRawDeviceData(info->rawDeviceDataCount - 1, data);
    std::lock_guard<std::mutex> lock(s_Seen->mutex);
    s_Seen->queryResults.push_back(result == SdkResult_Success ? static_cast<int>(data.id) : -1);
}

void OnErgonomics(const ErgonomicsStream* stream)
{
    s_Seen->Note("ergonomics");
    for (uint32_t i = 0; i < stream->dataCount; ++i)
    {
        // Collects the ids of all entries in one flat list, without marking where one stream ends
        // and the next begins.
        s_Seen->ergonomicsIds.push_back(stream->data[i].id);
    }
}

void OnLandscape(const Landscape* landscape)
{
    s_Seen->Note("landscape");
    s_Seen->landscapeGestureCounts.push_back(landscape->gestureCount);
}

// A stream of skeletons with the ids first, first + 1, ..., each with the
// given number of nodes.
std::shared_ptr<Definitions::SkeletonStream> MakeSkeletons(uint32_t count, uint32_t first = 1, uint32_t nodes = 2,
                                                           uint64_t time = 1)
{
    // The given time comes back as publishTime.time in the announcement, which lets a test tell
    // several streams apart: a stream made with 111 is announced with 111.
    auto stream = std::make_shared<Definitions::SkeletonStream>(new std::vector<Definitions::SkeletonData*>(),
                                                                Definitions::Timestamp(time));
    for (uint32_t i = 0; i < count; ++i)
    {
        std::vector<Definitions::SkeletonNode> skeletonNodes(nodes);
        for (uint32_t n = 0; n < nodes; ++n)
        {
            // Node ids start at 100 and the x position equals the node's index, so node 2 has id
            // 102 and x = 2. A test can thus see whether nodes were swapped or copied from the
            // wrong place.
            skeletonNodes[n].SetID(100 + n);
            Definitions::Transform transform = Definitions::Transform::Default();
            transform.SetPosition(glm::vec3(static_cast<float>(n), 2.0f, 3.0f));
            skeletonNodes[n].SetTransform(transform);
        }
        // MakeSkeletons(3, 7) yields the ids 7, 8 and 9, so an index and the id found there are
        // different numbers and cannot be confused in a check.
        stream->AddSkeletonData(new Definitions::SkeletonData(first + i, skeletonNodes));
    }
    return stream;
}

// Record r has the id 10 + r and is flagged as a user id when r is odd, so record 1 has id 11 and
// the flag set. Within a record, probability g has the id 1000 + g and the value g / 100, for
// example 0.05 for id 1005. With zero records the stream is valid but empty.
std::shared_ptr<Definitions::GestureStream> MakeGestures(uint32_t records, uint32_t probabilities = 1)
{
    auto stream = std::make_shared<Definitions::GestureStream>();
    for (uint32_t r = 0; r < records; ++r)
    {
        auto* record = new Definitions::GestureProbabilities(10 + r, r % 2 == 1);
        for (uint32_t g = 0; g < probabilities; ++g)
        {
            record->AddData(1000 + g, static_cast<float>(g) / 100.0f);
        }
        stream->AddData(record);
    }
    return stream;
}

// Fills in the gestures and leaves the other six parts of the landscape null. Each gesture is
// named after its id, so id 6 becomes "g6".
std::shared_ptr<Definitions::Landscape> MakeLandscape(const std::vector<uint32_t>& gestureIds)
{
    auto* gestures = new Definitions::GestureLandscape("Gestures");
    for (uint32_t id : gestureIds)
    {
        gestures->GetGestureLandscapeData().emplace(id, Definitions::GestureLandscapeData(id, "g" + std::to_string(id)));
    }
    return std::make_shared<Definitions::Landscape>(nullptr, nullptr, nullptr, nullptr, gestures, nullptr, nullptr);
}

// A connection that is not connected, with a callbacks service whose ticks the
// test runs itself on its own thread.
class CallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The globals are set before the callbacks are registered, so no callback can find them
        // null.
        s_Seen = &m_Seen;
        s_Connection = &m_Connection;
        m_Connection.RegisterCallbackForSkeletonStream(&OnSkeletons);
        m_Connection.RegisterCallbackForRawSkeletonStream(&OnRawSkeletons);
        m_Connection.RegisterCallbackForGestureStream(&OnGestures);
        m_Connection.RegisterCallbackForExtraDataStream(&OnExtraData);
        m_Connection.RegisterCallbackForRawDeviceDataStream(&OnRawDeviceData);
        m_Connection.RegisterCallbackForErgonomicsStream(&OnErgonomics);
        m_Connection.RegisterCallbackForLandscapeStream(&OnLandscape);
    }

    void TearDown() override
    {
        // Both pointers refer to members of the fixture, which is destroyed after this, so they
        // must not stay behind for the next test.
        s_Seen = nullptr;
        s_Connection = nullptr;
    }

    // Members are destroyed in reverse order: the service first, then the connection whose stream
    // store it points to, then the record of what was seen. Keep this order of declaration when
    // adding members.
    Seen m_Seen;
    HubraLiteConnection m_Connection;
    // Delivers into the connection's own stream store. That is why a stream published here reaches
    // the callbacks registered on m_Connection and can be read back through its Get methods,
    // although the connection was never opened.
    HubraLiteCallbacks m_Callbacks{&m_Connection.GetStreamStore()};
};

TEST_F(CallbacksTest, StreamsPublishedBetweenTicksArriveInOrderWithinOneTick)
{
    m_Callbacks.PublishSkeletonStream(MakeSkeletons(1, 1, 2, 111));
    m_Callbacks.PublishSkeletonStream(MakeSkeletons(2, 1, 2, 222));
    m_Callbacks.PublishSkeletonStream(MakeSkeletons(3, 7, 2, 333));
    // Publishing only queues a stream; the callbacks run inside Update, on the thread that calls
    // it.
    EXPECT_TRUE(m_Seen.skeletons.empty());

    m_Callbacks.Update(0.001);
    ASSERT_EQ(m_Seen.skeletons.size(), 3u);
    EXPECT_EQ(m_Seen.skeletons[0].skeletonsCount, 1u);
    EXPECT_EQ(m_Seen.skeletons[0].publishTime.time, 111u);
    EXPECT_EQ(m_Seen.skeletons[1].skeletonsCount, 2u);
    EXPECT_EQ(m_Seen.skeletons[2].skeletonsCount, 3u);
    EXPECT_EQ(m_Seen.skeletons[2].publishTime.time, 333u);

    // The queries read the latest stream.
    SkeletonInfo info;
    // The latest stream holds the ids 7, 8 and 9, so index 2 gives 9. Index 3 is one past its end
    // and is refused with a size mismatch.
    ASSERT_EQ(m_Connection.GetSkeletonInfo(2, info), SdkResult_Success);
    EXPECT_EQ(info.id, 9u);
    EXPECT_EQ(info.nodesCount, 2u);
    EXPECT_EQ(m_Connection.GetSkeletonInfo(3, info), SdkResult_ArgumentSizeMismatch);

    // Nothing is delivered twice.
    m_Callbacks.Update(0.001);
    EXPECT_EQ(m_Seen.skeletons.size(), 3u);
}

TEST_F(CallbacksTest, EveryKindReachesItsOwnCallbackInTheFixedOrder)
{
    auto extra = std::make_shared<Definitions::ExtraDataStream>();
    extra->AddData(new Definitions::ExtraData(5, {}, glm::quat(1, 0, 0, 0)));
    auto raw = std::make_shared<Definitions::RawDeviceDataStream>();
    raw->AddData(new Definitions::RawDeviceData(6, {}, glm::quat(1, 0, 0, 0)));
    // A second record makes the last index 1 rather than 0, so the read-back in OnRawDeviceData
    // has to return 8 and not 6.
    raw->AddData(new Definitions::RawDeviceData(8, {}, glm::quat(1, 0, 0, 0)));
    auto ergonomics = std::make_shared<Definitions::ErgonomicsStream>();
    ergonomics->AddData(new Definitions::ErgonomicsData(42, false));

    // Published against the delivery order.
    m_Callbacks.PublishRawSkeletonStream(MakeSkeletons(1));
    m_Callbacks.PublishRawDeviceDataStream(raw);
    m_Callbacks.PublishExtraDataStream(extra);
    m_Callbacks.PublishGestureStream(MakeGestures(2));
    m_Callbacks.PublishErgonomicStream(ergonomics);
    m_Callbacks.PublishLandscapeStream(MakeLandscape({3, 1}));
    m_Callbacks.PublishSkeletonStream(MakeSkeletons(1));
    m_Callbacks.Update(0.001);

    // Within one tick the kinds are delivered in this order whatever the order of publishing: the
    // raw skeletons were published first and arrive last.
    const std::vector<std::string> expected = {"skeleton",   "landscape",       "ergonomics",  "gesture",
                                               "extra data", "raw device data", "raw skeleton"};
    EXPECT_EQ(m_Seen.events, expected);
    ASSERT_EQ(m_Seen.gestures.size(), 1u);
    EXPECT_EQ(m_Seen.gestures[0].gestureProbabilitiesCount, 2u);
    ASSERT_EQ(m_Seen.extraData.size(), 1u);
    EXPECT_EQ(m_Seen.extraData[0].extraDataCount, 1u);
    EXPECT_EQ(m_Seen.extraData[0].otherTime.time, 0u);
    ASSERT_EQ(m_Seen.rawDeviceData.size(), 1u);
    EXPECT_EQ(m_Seen.rawDeviceData[0].rawDeviceDataCount, 2u);
    // A callback may query its own kind: the lock is not held while it runs.
    EXPECT_EQ(m_Seen.queryResults, std::vector<int>{8});
    EXPECT_EQ(m_Seen.ergonomicsIds, std::vector<uint32_t>{42});
    // Counts the two gestures of the landscape, not the ids 3 and 1.
    EXPECT_EQ(m_Seen.landscapeGestureCounts, std::vector<uint32_t>{2});
    EXPECT_EQ(m_Seen.rawSkeletons.size(), 1u);
}

// One case of the limit test. Skeletons and raw skeletons share the same limit and stream type, so
// pointers to the publish and query methods let one test body cover both.
struct SkeletonKind
{
    const char* name;
    void (HubraLiteCallbacks::*publish)(std::shared_ptr<Definitions::SkeletonStream>);
    SdkResult (HubraLiteConnection::*query)(uint32_t, SkeletonNode*, uint32_t);
    // Start of the log line that is expected when a stream of this kind is rejected.
    const char* tag;
};

class SkeletonLimitTest : public CallbacksTest, public ::testing::WithParamInterface<SkeletonKind>
{
};

TEST_P(SkeletonLimitTest, ThirtyTwoSkeletonsAreDeliveredAndThirtyThreeAreNot)
{
    const SkeletonKind& kind = GetParam();
    // Created before the tick, because the rejection is logged while Update handles the queued
    // streams.
    LogCapture log;
    (m_Callbacks.*kind.publish)(MakeSkeletons(32, 1, 1));
    (m_Callbacks.*kind.publish)(MakeSkeletons(33, 500, 1));
    // Handles both queued streams in one pass: the one with 32 skeletons is announced, the one
    // with 33 is logged and dropped, which leaves a single event.
    m_Callbacks.Update(0.001);

    EXPECT_EQ(m_Seen.events.size(), 1u);
    EXPECT_EQ(log.Count(std::string(kind.tag) +
                            " - received more skeletons then we have space for and have stopped processing data, 33 > "
                            "MAX_NUMBER_OF_WENDRA_SKELETONS",
                        3),
              1u);
    // The stored stream is still the one with 32 skeletons (ids 1 to 32).
    SkeletonNode node;
    // Each skeleton was made with one node, so a single SkeletonNode is an array of the right
    // size. Index 31 is the last of 32; had the rejected stream been stored, index 32 would
    // succeed too.
    EXPECT_EQ((m_Connection.*kind.query)(31, &node, 1), SdkResult_Success);
    EXPECT_EQ((m_Connection.*kind.query)(32, &node, 1), SdkResult_ArgumentSizeMismatch);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SkeletonLimitTest,
    ::testing::Values(SkeletonKind{"Skeleton", &HubraLiteCallbacks::PublishSkeletonStream,
                                   &HubraLiteConnection::GetSkeletonData, "HandleSkeletonStreamCallback"},
                      SkeletonKind{"RawSkeleton", &HubraLiteCallbacks::PublishRawSkeletonStream,
                                   &HubraLiteConnection::GetRawSkeletonData, "HandleRawSkeletonStreamCallback"}),
    [](const ::testing::TestParamInfo<SkeletonKind>& info) { return std::string(info.param.name); });

TEST_F(CallbacksTest, AnEmptyStreamReplacesTheCurrentOneWithoutAnnouncement)
{
    m_Callbacks.PublishGestureStream(MakeGestures(1));
    m_Callbacks.Update(0.001);
    GestureProbabilities probabilities;
    EXPECT_EQ(m_Connection.GetGestureStreamData(0, 0, probabilities), SdkResult_Success);

    // A stream with no records, unlike a null pointer, is a real update: it takes the place of the
    // earlier data, so index 0 that worked before is now out of range. The callback count stays at
    // 1.
    m_Callbacks.PublishGestureStream(MakeGestures(0));
    m_Callbacks.Update(0.001);
    EXPECT_EQ(m_Seen.gestures.size(), 1u);
    EXPECT_EQ(m_Connection.GetGestureStreamData(0, 0, probabilities), SdkResult_ArgumentSizeMismatch);
}

TEST_F(CallbacksTest, EmptyPublicationsAreIgnored)
{
    // A null stream must neither reach a callback nor change the store, so the current landscape
    // is still null after the tick.
    m_Callbacks.PublishSkeletonStream(nullptr);
    m_Callbacks.PublishLandscapeStream(nullptr);
    m_Callbacks.PublishErgonomicStream(nullptr);
    m_Callbacks.Update(0.001);
    EXPECT_TRUE(m_Seen.events.empty());
    EXPECT_EQ(m_Connection.GetStreamStore().GetCurrentLandscape(), nullptr);
}

TEST_F(CallbacksTest, QueriesBeforeAnyStreamFindNothing)
{
    SkeletonInfo info;
    RawSkeletonInfo rawInfo;
    RawDeviceData raw;
    ExtraDeviceData extra;
    GestureProbabilities probabilities;
    SkeletonNode node;
    EXPECT_EQ(m_Connection.GetSkeletonInfo(0, info), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(m_Connection.GetSkeletonData(0, &node, 1), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(m_Connection.GetRawSkeletonInfo(0, rawInfo), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(m_Connection.GetRawSkeletonData(0, &node, 1), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(m_Connection.GetRawDeviceData(0, raw), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(m_Connection.GetExtraDeviceData(0, extra), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(m_Connection.GetGestureStreamData(0, 0, probabilities), SdkResult_ArgumentSizeMismatch);
    // With no landscape the number of gestures is zero, so asking for zero entries matches and
    // succeeds even with a null array. Asking for one entry does not match and is refused.
    EXPECT_EQ(m_Connection.GetGestureLandscapeData(nullptr, 0), SdkResult_Success);
    GestureLandscapeData gesture;
    EXPECT_EQ(m_Connection.GetGestureLandscapeData(&gesture, 1), SdkResult_ArgumentSizeMismatch);
}

TEST_F(CallbacksTest, SkeletonDataNeedsAnArrayOfExactlyTheNodeCount)
{
    m_Callbacks.PublishSkeletonStream(MakeSkeletons(1, 4, 3));
    m_Callbacks.Update(0.001);

    SkeletonNode nodes[3];
    // A known byte pattern shows whether the refused call wrote anything: an untouched 32-bit id
    // reads as 0xABABABAB.
    std::memset(nodes, 0xAB, sizeof(nodes));
    // The skeleton has three nodes and the array two. The call is refused as a whole instead of
    // filling in the first two.
    EXPECT_EQ(m_Connection.GetSkeletonData(0, nodes, 2), SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(nodes[0].id, 0xABABABABu);

    ASSERT_EQ(m_Connection.GetSkeletonData(0, nodes, 3), SdkResult_Success);
    for (uint32_t n = 0; n < 3; ++n)
    {
        EXPECT_EQ(nodes[n].id, 100 + n);
        EXPECT_FLOAT_EQ(nodes[n].transform.position.x, static_cast<float>(n));
        EXPECT_FLOAT_EQ(nodes[n].transform.position.y, 2.0f);
    }
}

// One window into a record of 70 probabilities: the index to start from, the number of entries
// expected back and the id expected in the first of them.
struct ChunkCase
{
    uint32_t first;
    uint32_t count;
    uint32_t firstId;
};

class GestureChunkTest : public CallbacksTest, public ::testing::WithParamInterface<ChunkCase>
{
};

TEST_P(GestureChunkTest, ProbabilitiesComeInChunksOfAtMost64)
{
    // Two records are published so that the query for record 1 must pick the right one: id 11,
    // flagged as a user id.
    m_Callbacks.PublishGestureStream(MakeGestures(2, 70));
    m_Callbacks.Update(0.001);

    const ChunkCase& chunk = GetParam();
    GestureProbabilities probabilities;
    // A start at or past the end is not an error: the call succeeds and returns no entries.
    ASSERT_EQ(m_Connection.GetGestureStreamData(1, chunk.first, probabilities), SdkResult_Success);
    EXPECT_EQ(probabilities.id, 11u);
    EXPECT_TRUE(probabilities.isUserID);
    // The total stays 70 for every window, so a caller can tell from it how many chunks to ask
    // for.
    EXPECT_EQ(probabilities.totalGestureCount, 70u);
    ASSERT_EQ(probabilities.gestureCount, chunk.count);
    for (uint32_t i = 0; i < chunk.count; ++i)
    {
        EXPECT_EQ(probabilities.gestureData[i].id, chunk.firstId + i);
        // Works the value out from the id: entry 1064 must carry (1064 - 1000) / 100 = 0.64.
        EXPECT_FLOAT_EQ(probabilities.gestureData[i].probability, static_cast<float>(chunk.firstId + i - 1000) / 100.0f);
    }
}

// From 0 the window is full at 64, and from 64 the remaining 70 - 64 = 6 entries come. From 5
// there are 65 left, cut to 64. From 70 and from 1000 nothing is left, and the expected first id
// is not used.
INSTANTIATE_TEST_SUITE_P(Windows, GestureChunkTest,
                         ::testing::Values(ChunkCase{0, 64, 1000}, ChunkCase{64, 6, 1064}, ChunkCase{70, 0, 0},
                                           ChunkCase{1000, 0, 0}, ChunkCase{5, 64, 1005}),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) {
                             // The start index serves as the test name, and names must be unique
                             // within the suite, so a new case needs a start of its own.
                             return "From" + std::to_string(info.param.first);
                         });

TEST_F(CallbacksTest, GestureLandscapeDataComesSortedById)
{
    m_Callbacks.PublishLandscapeStream(MakeLandscape({6, 2, 4}));
    m_Callbacks.Update(0.001);

    GestureLandscapeData gestures[3];
    // The array size must match the number of gestures, so two entries for three gestures are
    // refused.
    EXPECT_EQ(m_Connection.GetGestureLandscapeData(gestures, 2), SdkResult_ArgumentSizeMismatch);
    ASSERT_EQ(m_Connection.GetGestureLandscapeData(gestures, 3), SdkResult_Success);
    EXPECT_EQ(gestures[0].id, 2u);
    EXPECT_EQ(gestures[1].id, 4u);
    EXPECT_EQ(gestures[2].id, 6u);
    EXPECT_STREQ(gestures[2].name, "g6");
}

// The engine running: delivery happens on the "Callbacks" thread and the
// landscape reaches the services that keep one.
class RunningEngineCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Seen = &m_Seen;
        s_Connection = &m_Connection;
        m_Connection.SetCoordinateSystem(KalvoTest::UnityLike(), true);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests never run
        // against an engine that did not connect.
        ASSERT_EQ(m_Connection.ConnectToPresetGRPC(), SdkResult_Success);
    }

    void TearDown() override
    {
        // Disconnects while the globals are still set, because the callbacks dereference them on
        // the engine's thread.
        m_Connection.Disconnect();
        s_Seen = nullptr;
        s_Connection = nullptr;
    }

    Seen m_Seen;
    HubraLiteConnection m_Connection;
};

TEST_F(RunningEngineCallbacksTest, StreamsReachTheApplicationOnTheCallbacksThread)
{
    m_Connection.RegisterCallbackForRawDeviceDataStream(&OnRawDeviceData);
    m_Connection.RegisterCallbackForSkeletonStream(&OnSkeletons);
    auto raw = std::make_shared<Definitions::RawDeviceDataStream>();
    raw->AddData(new Definitions::RawDeviceData(77, {}, glm::quat(1, 0, 0, 0)));
    m_Connection.GetCallbacksService()->PublishRawDeviceDataStream(raw);
    m_Connection.GetCallbacksService()->PublishSkeletonStream(MakeSkeletons(2, 20));

    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m_Seen.mutex);
        // The query result is stored after its event is noted, so waiting for the two events alone
        // could end before the result is there.
        return m_Seen.events.size() == 2 && m_Seen.queryResults.size() == 1;
    }));
    std::lock_guard<std::mutex> lock(m_Seen.mutex);
    // Only the thread names are compared: the two streams may fall into different ticks, so their
    // order is not fixed here.
    EXPECT_EQ(m_Seen.threads, (std::vector<std::string>{"Callbacks", "Callbacks"}));
    EXPECT_EQ(m_Seen.queryResults, std::vector<int>{77});

    // The streams outlive the engine: queries after a disconnect read them.
    m_Connection.Disconnect();
    SkeletonInfo info;
    // The skeletons have the ids 20 and 21, so index 1 gives 21.
    ASSERT_EQ(m_Connection.GetSkeletonInfo(1, info), SdkResult_Success);
    EXPECT_EQ(info.id, 21u);
}

TEST_F(RunningEngineCallbacksTest, LandscapeReachesTheServicesWithoutALandscapeCallback)
{
    auto landscape = MakeLandscape({1});
    // The coordinator publishes landscapes of its own about once a second:
    // ours is handed in again whenever one of those replaced it.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        // Compares the shared pointers, not the contents, so only this very object counts as ours.
        // After publishing, the poll returns false and a later one looks again, since delivery
        // happens on another thread.
        if (m_Connection.GetStreamStore().GetCurrentLandscape() != landscape)
        {
            m_Connection.GetCallbacksService()->PublishLandscapeStream(landscape);
            return false;
        }
        // All three services must hold our landscape in the same poll. If another landscape
        // arrives in between, the comparison fails and the polling goes on.
        return m_Connection.GetGestureService()->GetLatestLandscape() == landscape &&
               m_Connection.GetTelemetryService()->GetLatestLandscape() == landscape &&
               m_Connection.GetUserSystem()->GetLatestLandscape() == landscape;
    }));
}
} // namespace
