/*
 * Checks what the connection's queries answer in three situations: before any connect, across a
 * connect that follows earlier streams, and with the engine running. Without an engine, helpers
 * build small streams, the tests push them into the stream store through its Invoke callbacks, and
 * the queries read them back on the same thread. With the engine running, a simulated glove is
 * added through the device service and the test polls until its layout can be read. Output
 * arguments are often preset to values no correct answer gives, so a refusal that zeroes them can
 * be told from one that leaves them alone.
 */
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "HubraLite/HubraLiteConnection.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/TestSupport.h"

namespace HubraLiteConnectionQueriesTests
{
namespace
{
using KalvoTest::LongUpConnection;
using KalvoTest::UnityLike;
using HubraLite::HubraLiteConnection;
using HubraLite::Devices::LibraryBridge::FakeBridge;
using KalvoTest::LogCapture;
using KalvoTest::WaitUntil;
namespace Definitions = HubraLite::Definitions;

// The level handed to LogCapture::Contains when a test expects a refusal to be logged.
constexpr int s_Error = 3;
// The built-in hand skeletons have 25 joints: the wrist, four thumb nodes and
// five nodes per finger.
constexpr uint32_t s_BuiltInHandNodeCount = 25;

// Builds a stream holding one skeleton whose node ids count up from 100, so a test can tell from
// an id which node was copied: with three nodes the ids are 100, 101 and 102.
std::shared_ptr<Definitions::SkeletonStream> OneSkeleton(uint32_t id, uint32_t nodes)
{
    auto stream = std::make_shared<Definitions::SkeletonStream>(new std::vector<Definitions::SkeletonData*>());
    std::vector<Definitions::SkeletonNode> skeletonNodes(nodes);
    for (uint32_t n = 0; n < nodes; ++n)
    {
        skeletonNodes[n].SetID(100 + n);
    }
    stream->AddSkeletonData(new Definitions::SkeletonData(id, skeletonNodes));
    return stream;
}

// The net device id is not a constructor argument and is set afterwards. The origin test uses 0
// for a local glove and any other value for a remote one.
Definitions::GloveLandscapeData* GloveEntry(uint32_t id, uint32_t netDeviceId)
{
    auto* glove = new Definitions::GloveLandscapeData(
        id, Definitions::DeviceClassType::Glove, Definitions::DeviceFamilyType::Tarvi3, Definitions::Side::Left,
        false, Definitions::PairedState::Paired, 0, Definitions::Version(), Definitions::Version(),
        Definitions::Timestamp(), Definitions::DeviceUpdateStatus::None, 0, 0, {}, Definitions::Timestamp(), false);
    glove->SetNetDeviceID(netDeviceId);
    return glove;
}

// The dongle counterpart of GloveEntry, with the same meaning of netDeviceId, so both kinds can be
// listed under one id in a landscape.
Definitions::DongleLandscapeData* DongleEntry(uint32_t id, uint32_t netDeviceId)
{
    auto* dongle = new Definitions::DongleLandscapeData(
        id, Definitions::DeviceClassType::Dongle, Definitions::DeviceFamilyType::Tarvi3, false, Definitions::Version(),
        Definitions::Version(), Definitions::Timestamp(), 0, Definitions::DeviceUpdateStatus::None,
        Definitions::Timestamp(), 0, 0);
    dongle->SetNetDeviceID(netDeviceId);
    return dongle;
}

// Queries of a connection that is not connected, fed with streams as the
// callbacks thread would feed them.
class ConnectionQueriesTest : public ::testing::Test
{
protected:
    LongUpConnection m_Connection;
};

// Every index query, once with an index inside the stream and once past it.
struct IndexQuery
{
    std::string name;
    // Puts exactly one entry into the stream that the query reads, so index 0 is the last valid
    // one and index 1 is the first past the end.
    std::function<void(HubraLiteConnection&)> deliverOneEntry;
    // Each query supplies its own output buffers and hands back only the result code, which lets
    // queries with different signatures share one loop.
    std::function<SdkResult(HubraLiteConnection&, uint32_t index)> query;
};

// Pairs each query with the delivery that feeds it. The skeleton and raw skeleton queries use the
// same helper but different callbacks, as the store takes the two streams separately.
std::vector<IndexQuery> IndexQueries()
{
    return {
        {"GetSkeletonInfo", [](HubraLiteConnection& c) { c.GetStreamStore().InvokeSkeletonStreamCallback(OneSkeleton(7, 2)); },
         [](HubraLiteConnection& c, uint32_t i) {
             SkeletonInfo info;
             return c.GetSkeletonInfo(i, info);
         }},
        {"GetSkeletonData", [](HubraLiteConnection& c) { c.GetStreamStore().InvokeSkeletonStreamCallback(OneSkeleton(7, 2)); },
         [](HubraLiteConnection& c, uint32_t i) {
             // The array length has to equal the two nodes delivered above; otherwise the size
             // mismatch would come from the length and not from the index under test.
             SkeletonNode nodes[2];
             return c.GetSkeletonData(i, nodes, 2);
         }},
        {"GetRawSkeletonInfo", [](HubraLiteConnection& c) { c.GetStreamStore().InvokeRawSkeletonStreamCallback(OneSkeleton(7, 2)); },
         [](HubraLiteConnection& c, uint32_t i) {
             RawSkeletonInfo info;
             return c.GetRawSkeletonInfo(i, info);
         }},
        {"GetRawSkeletonData", [](HubraLiteConnection& c) { c.GetStreamStore().InvokeRawSkeletonStreamCallback(OneSkeleton(7, 2)); },
         [](HubraLiteConnection& c, uint32_t i) {
             SkeletonNode nodes[2];
             return c.GetRawSkeletonData(i, nodes, 2);
         }},
        {"GetRawDeviceData",
         [](HubraLiteConnection& c) {
             auto stream = std::make_shared<Definitions::RawDeviceDataStream>();
             stream->AddData(new Definitions::RawDeviceData(6, {}, glm::quat(1, 0, 0, 0)));
             c.GetStreamStore().InvokeRawDeviceDataStreamCallback(stream);
         },
         [](HubraLiteConnection& c, uint32_t i) {
             RawDeviceData data;
             return c.GetRawDeviceData(i, data);
         }},
        {"GetExtraDeviceData",
         [](HubraLiteConnection& c) {
             auto stream = std::make_shared<Definitions::ExtraDataStream>();
             stream->AddData(new Definitions::ExtraData(5, {}, glm::quat(1, 0, 0, 0)));
             c.GetStreamStore().InvokeExtraDataStreamCallback(stream);
         },
         [](HubraLiteConnection& c, uint32_t i) {
             ExtraDeviceData data;
             return c.GetExtraDeviceData(i, data);
         }},
        {"GetGestureStreamData",
         [](HubraLiteConnection& c) {
             auto stream = std::make_shared<Definitions::GestureStream>();
             auto* record = new Definitions::GestureProbabilities(10, false);
             record->AddData(1000, 0.5f);
             stream->AddData(record);
             c.GetStreamStore().InvokeGestureStreamCallback(stream);
         },
         [](HubraLiteConnection& c, uint32_t i) {
             GestureProbabilities probabilities;
             // Only the first argument, the record index, varies here; the second stays 0 so that
             // the result depends on the record index alone.
             return c.GetGestureStreamData(i, 0, probabilities);
         }},
    };
}
} // namespace

TEST_F(ConnectionQueriesTest, EveryIndexQueryAnswersInsideTheStreamAndRefusesPastIt)
{
    for (const IndexQuery& query : IndexQueries())
    {
        SCOPED_TRACE(query.name);
        // A new connection for each query keeps the "no stream yet" check true: GetSkeletonInfo
        // and GetSkeletonData read the same stream, so on a shared connection the second would
        // already find the first one's entry.
        LongUpConnection connection;
        EXPECT_EQ(query.query(connection, 0), SdkResult_ArgumentSizeMismatch) << "no stream yet";
        query.deliverOneEntry(connection);
        EXPECT_EQ(query.query(connection, 0), SdkResult_Success);
        EXPECT_EQ(query.query(connection, 1), SdkResult_ArgumentSizeMismatch);
        // The largest index guards against a bounds check that adds one to it: 0xFFFFFFFF + 1
        // wraps to 0 and would pass as inside the stream.
        EXPECT_EQ(query.query(connection, 0xFFFFFFFFu), SdkResult_ArgumentSizeMismatch);
    }
}

TEST_F(ConnectionQueriesTest, NodeArraysOfAnotherLengthCopyNothing)
{
    using NodeQuery = SdkResult (HubraLiteConnection::*)(uint32_t, SkeletonNode*, uint32_t);
    struct Case
    {
        const char* name;
        // Pointers to members let one loop body run the same checks on both kinds of skeleton; the
        // delivery and the query in a row must belong to the same stream.
        void (HubraLite::StreamStore::*deliver)(std::shared_ptr<Definitions::SkeletonStream>);
        NodeQuery query;
    };
    const std::vector<Case> cases = {
        {"skeleton", &HubraLite::StreamStore::InvokeSkeletonStreamCallback, &HubraLiteConnection::GetSkeletonData},
        {"raw skeleton", &HubraLite::StreamStore::InvokeRawSkeletonStreamCallback,
         &HubraLiteConnection::GetRawSkeletonData},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LongUpConnection connection;
        (connection.GetStreamStore().*c.deliver)(OneSkeleton(7, 3));
        // The skeleton has three nodes, so these lengths are one too short and one too long. A
        // shorter array is refused outright and not filled in part.
        for (uint32_t length : {2u, 4u})
        {
            SCOPED_TRACE(length);
            SkeletonNode nodes[4];
            // Fills the array with a known pattern, so an id that still reads 0xABABABAB after the
            // refusal shows that nothing was written to the first node.
            std::memset(nodes, 0xAB, sizeof(nodes));
            EXPECT_EQ((connection.*c.query)(0, nodes, length), SdkResult_ArgumentSizeMismatch);
            EXPECT_EQ(nodes[0].id, 0xABABABABu);
        }
        SkeletonNode nodes[3];
        ASSERT_EQ((connection.*c.query)(0, nodes, 3), SdkResult_Success);
        // The last node has id 100 + 2 = 102, which shows that the copy reached the end of the
        // array.
        EXPECT_EQ(nodes[2].id, 102u);
    }
}

// These queries need the running engine and not just a stored stream. Their outputs are preset to
// 77 and true, so the checks show that a refusal still resets them to 0 and false.
TEST_F(ConnectionQueriesTest, QueriesOfTheEngineReportNoSessionWhileItDoesNotRun)
{
    uint32_t count = 77;
    EXPECT_EQ(m_Connection.GetRawSkeletonNodeCount(1, count), SdkResult_NoSession);
    EXPECT_EQ(count, 0u);
    NodeInfo nodes[2];
    EXPECT_EQ(m_Connection.GetRawSkeletonNodeInfo(1, nodes, 2), SdkResult_NoSession);
    bool supported = true;
    EXPECT_EQ(m_Connection.DoesSkeletonGloveSupportHaptics(1, Side_Left, supported), SdkResult_NoSession);
    EXPECT_FALSE(supported);
}

// The form without a length answers from the layout kept by an earlier count, so it reports an
// unknown id even though the engine is not running, where the form with a length reports no
// session.
TEST_F(ConnectionQueriesTest, NodeInfoBeforeAnyCountForTheGloveIsAnInvalidId)
{
    LogCapture log;
    NodeInfo nodes[2];
    EXPECT_EQ(m_Connection.GetRawSkeletonNodeInfo(0x12345678, nodes), SdkResult_InvalidId);
    EXPECT_TRUE(log.Contains("GetRawSkeletonNodeInfo - ", s_Error));
    // A refused node info query must not leave a layout entry behind.
    EXPECT_EQ(m_Connection.GetRawSkeletonLayoutCount(), 0u);
}

TEST_F(ConnectionQueriesTest, GloveProfileBytesAreCopiedOnlyForTheirExactSize)
{
    // Nothing has been prepared: the buffer is empty.
    struct Case
    {
        uint32_t size;
        SdkResult expected;
    };
    // With nothing prepared the exact size is 0, so asking for 0 bytes succeeds and any other size
    // is an error. The 100 case equals the size of the caller's array, which does not matter: the
    // size is compared with the prepared bytes.
    const std::vector<Case> cases = {{1, SdkResult_Error}, {0, SdkResult_Success}, {100, SdkResult_Error}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> bytes(100, 0xCD);
        EXPECT_EQ(m_Connection.GetGloveCalibration(bytes.data(), c.size), c.expected);
        EXPECT_EQ(bytes[0], 0xCD) << "nothing is copied";
    }
}

// Looks up ids in the glove list, the dongle list or both. An id counts as remote when its entry
// carries a net device id other than 0, and an id missing from the list asked about counts as
// local.
TEST_F(ConnectionQueriesTest, NetDeviceOriginComesFromTheLatestLandscape)
{
    constexpr uint32_t localGlove = 0xA1;
    constexpr uint32_t remoteGlove = 0xA2;
    constexpr uint32_t remoteDongle = 0xD1;
    constexpr uint32_t sharedId = 0xE1; // a local dongle and a remote glove
    auto* devices = new Definitions::DeviceLandscape("Devices");
    devices->AddGlove(GloveEntry(localGlove, 0));
    devices->AddGlove(GloveEntry(remoteGlove, 9));
    devices->AddGlove(GloveEntry(sharedId, 11));
    devices->AddDongle(DongleEntry(remoteDongle, 10));
    devices->AddDongle(DongleEntry(sharedId, 0));

    struct Case
    {
        const char* name;
        bool (HubraLite::StreamStore::*test)(uint32_t, uint32_t&) const;
        uint32_t id;
        bool remote;
        uint32_t netDeviceId;
    };
    // The shared id is the telling row: the dongle entry says local (0) and the glove entry says
    // remote (11), and the device query must answer 11, so a local match in one list may not hide
    // a remote match in the other.
    const std::vector<Case> cases = {
        {"local glove", &HubraLite::StreamStore::IsGloveFromNetDevice, localGlove, false, 0},
        {"remote glove", &HubraLite::StreamStore::IsGloveFromNetDevice, remoteGlove, true, 9},
        {"unlisted glove", &HubraLite::StreamStore::IsGloveFromNetDevice, 0x77, false, 0},
        {"dongle id as glove", &HubraLite::StreamStore::IsGloveFromNetDevice, remoteDongle, false, 0},
        {"remote dongle", &HubraLite::StreamStore::IsDongleFromNetDevice, remoteDongle, true, 10},
        {"glove id as dongle", &HubraLite::StreamStore::IsDongleFromNetDevice, remoteGlove, false, 0},
        {"device: remote dongle", &HubraLite::StreamStore::IsDeviceFromNetDevice, remoteDongle, true, 10},
        {"device: remote glove", &HubraLite::StreamStore::IsDeviceFromNetDevice, remoteGlove, true, 9},
        {"device: local dongle, remote glove", &HubraLite::StreamStore::IsDeviceFromNetDevice, sharedId, true, 11},
        {"device: local glove", &HubraLite::StreamStore::IsDeviceFromNetDevice, localGlove, false, 0},
    };

    // Runs the same rows before a landscape exists, where even the remote ids must answer false.
    // The preset 55 shows that the net device id is written as 0 and not left as it was.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " before any landscape");
        uint32_t netDeviceId = 55;
        EXPECT_FALSE((m_Connection.GetStreamStore().*c.test)(c.id, netDeviceId));
        EXPECT_EQ(netDeviceId, 0u);
    }
    // Only the device part is filled in; the other six parts are null, so the origin lookup has to
    // work from the devices alone.
    m_Connection.GetStreamStore().InvokeLandscapeStreamCallback(std::make_shared<Definitions::Landscape>(
        devices, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint32_t netDeviceId = 55;
        EXPECT_EQ((m_Connection.GetStreamStore().*c.test)(c.id, netDeviceId), c.remote);
        EXPECT_EQ(netDeviceId, c.netDeviceId);
    }
}

// The info records the stream callbacks were handed, and what the skeleton
// record said once the engine's services ran at the next connect, before any
// stream of that run reached the store.
const SkeletonStreamInfo* s_AnnouncedSkeletons = nullptr;
const GestureStreamInfo* s_AnnouncedGestures = nullptr;
// Starts at a value no real count here has, so the later check for 0 can pass only if the hook ran
// and read the record.
uint32_t s_SkeletonsAtStart = 0xFFFFFFFFu;
uint32_t s_GesturesAtStart = 0xFFFFFFFFu;

// Keeps the pointer and not a copy, because the test later reads the same record to see whether
// the connect changed it. This relies on the record outliving the callback.
void RememberSkeletons(const SkeletonStreamInfo* info)
{
    s_AnnouncedSkeletons = info;
}

void RememberGestures(const GestureStreamInfo* info)
{
    s_AnnouncedGestures = info;
}

// Reads the records from inside the connect, since by the time the connect returns a stream of the
// new run could already have changed them. Both pointers are dereferenced unchecked, so both
// callbacks must have fired before this object connects.
class ReadsTheRecordsOnceStarted : public LongUpConnection
{
protected:
    void OnServicesStarted() override
    {
        // The streams of this run are held back until the engine takes
        // requests: what the records hold here is what the connect left.
        s_SkeletonsAtStart = s_AnnouncedSkeletons->skeletonsCount;
        s_GesturesAtStart = s_AnnouncedGestures->gestureProbabilitiesCount;
    }
};

TEST(ConnectionStreamRecords, AConnectClearsTheRecordsTheLastRunAnnounced)
{
    // These variables outlive the test, so a repeated run in the same process would otherwise
    // start with pointers into a connection that is gone.
    s_AnnouncedSkeletons = nullptr;
    s_AnnouncedGestures = nullptr;
    s_SkeletonsAtStart = 0xFFFFFFFFu;
    s_GesturesAtStart = 0xFFFFFFFFu;
    ReadsTheRecordsOnceStarted connection;
    connection.RegisterCallbackForSkeletonStream(&RememberSkeletons);
    connection.RegisterCallbackForGestureStream(&RememberGestures);
    // Fed straight into the store before any connect, these streams play the part of the last run
    // and leave both records at a count of 1, so a later 0 can only come from clearing.
    connection.GetStreamStore().InvokeSkeletonStreamCallback(OneSkeleton(7, 2));
    auto gestures = std::make_shared<Definitions::GestureStream>();
    gestures->AddData(new Definitions::GestureProbabilities(10, false));
    connection.GetStreamStore().InvokeGestureStreamCallback(gestures);
    // ASSERT and not EXPECT: the checks below and the hook inside the connect dereference these
    // pointers, so the test has to end here if a callback never fired.
    ASSERT_NE(s_AnnouncedSkeletons, nullptr);
    ASSERT_NE(s_AnnouncedGestures, nullptr);
    EXPECT_EQ(s_AnnouncedSkeletons->skeletonsCount, 1u);
    EXPECT_EQ(s_AnnouncedGestures->gestureProbabilitiesCount, 1u);

    connection.SetCoordinateSystem(UnityLike(), true);
    ASSERT_EQ(connection.ConnectToPresetGRPC(), SdkResult_Success);
    EXPECT_EQ(s_SkeletonsAtStart, 0u);
    EXPECT_EQ(s_GesturesAtStart, 0u);
    EXPECT_EQ(connection.Disconnect(), SdkResult_Success);
}

// Both calls pass null and differ only in the count: 2 would need somewhere to write and is
// refused, while 0 writes nothing and succeeds. Neither needs the engine running.
TEST_F(ConnectionQueriesTest, AMissingGestureArrayIsRefusedUnlessNothingIsAskedFor)
{
    EXPECT_EQ(m_Connection.GetGestureLandscapeData(nullptr, 2), SdkResult_NullPointer);
    EXPECT_EQ(m_Connection.GetGestureLandscapeData(nullptr, 0), SdkResult_Success);
}

namespace
{
// The engine running with the simulated glove.
class RunningEngineQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counts the fixtures set up in this process, so each test gets its own settings directory
        // ("./queries-1/", then "./queries-2/") and does not share one with the test before it.
        static int s_Run = 0;
        const std::string directory = "./queries-" + std::to_string(++s_Run) + "/";
        ASSERT_EQ(m_Connection.SetSettingsLocation(directory.c_str()), SdkResult_Success);
        m_Connection.SetCoordinateSystem(UnityLike(), true);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below can
        // take a connected engine for granted. TearDown still runs in that case.
        ASSERT_EQ(m_Connection.ConnectToPresetGRPC(), SdkResult_Success);
    }

    void TearDown() override { m_Connection.Disconnect(); }

    // Called by the test and not by SetUp, so the other tests of this fixture run with an engine
    // that has no simulated glove. The bridge's ownership moves to the device service.
    void AddSimulatedGlove()
    {
        ASSERT_TRUE(m_Connection.GetDeviceService()->AddLibraryBridge(std::make_unique<FakeBridge>()));
    }

    LongUpConnection m_Connection;
};
} // namespace

TEST_F(RunningEngineQueriesTest, TheSimulatedGloveHasTheBuiltInHandLayoutRootedInItsFirstNode)
{
    AddSimulatedGlove();
    uint32_t count = 0;
    // The glove may not be known to the engine as soon as its bridge is added, so the count is
    // polled until it succeeds; the last poll leaves the node count in the variable used below.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return m_Connection.GetRawSkeletonNodeCount(FakeBridge::s_SimulatedDeviceID, count) == SdkResult_Success;
        }));
    EXPECT_EQ(count, s_BuiltInHandNodeCount);

    std::vector<NodeInfo> nodes(count);
    // This form takes no length, so the array must already be sized from the count query, as done
    // just above.
    ASSERT_EQ(m_Connection.GetRawSkeletonNodeInfo(FakeBridge::s_SimulatedDeviceID, nodes.data()), SdkResult_Success);
    // The root is marked by naming itself as its own parent. The loop below starts at 1 and checks
    // that no other node does so, which makes the first node the only root.
    EXPECT_EQ(nodes[0].parentId, nodes[0].nodeId);
    for (size_t n = 1; n < nodes.size(); ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_NE(nodes[n].parentId, nodes[n].nodeId);
    }

    // A second count takes a new snapshot in place of the first.
    uint32_t again = 0;
    ASSERT_EQ(m_Connection.GetRawSkeletonNodeCount(FakeBridge::s_SimulatedDeviceID, again), SdkResult_Success);
    EXPECT_EQ(again, count);
    EXPECT_EQ(m_Connection.GetRawSkeletonLayoutCount(), 1u);

    // The counted form wants exactly the node count.
    std::vector<NodeInfo> wrong(count + 1);
    // Marks the first node, so the check after the refusal shows that asking for 26 nodes of a
    // 25-node layout writes nothing there.
    wrong[0].nodeId = 0xABABABABu;
    EXPECT_EQ(m_Connection.GetRawSkeletonNodeInfo(FakeBridge::s_SimulatedDeviceID, wrong.data(), count + 1),
              SdkResult_ArgumentSizeMismatch);
    EXPECT_EQ(wrong[0].nodeId, 0xABABABABu);
    EXPECT_EQ(m_Connection.GetRawSkeletonNodeInfo(FakeBridge::s_SimulatedDeviceID, nodes.data(), count),
              SdkResult_Success);
}

// With the engine running, the answer for an unknown glove is an invalid id and no longer a
// missing session. The failed count keeps no layout, so the node info query fails the same way and
// the layout count stays 0.
TEST_F(RunningEngineQueriesTest, AGloveThatIsNotEstimatedHasNoLayout)
{
    LogCapture log;
    uint32_t count = 77;
    EXPECT_EQ(m_Connection.GetRawSkeletonNodeCount(0xBEEF, count), SdkResult_InvalidId);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(log.Contains("GetRawSkeletonNodeCount - ", s_Error));
    NodeInfo nodes[2];
    EXPECT_EQ(m_Connection.GetRawSkeletonNodeInfo(0xBEEF, nodes, 2), SdkResult_InvalidId);
    EXPECT_EQ(m_Connection.GetRawSkeletonLayoutCount(), 0u);
}

// No skeleton has this id, so no glove can be found for it. The flag is preset to true to show
// that the refusal clears it.
TEST_F(RunningEngineQueriesTest, HapticsSupportOfASkeletonWithoutGloveIsAnInvalidId)
{
    bool supported = true;
    EXPECT_EQ(m_Connection.DoesSkeletonGloveSupportHaptics(12345, Side_Left, supported), SdkResult_InvalidId);
    EXPECT_FALSE(supported);
}
} // namespace HubraLiteConnectionQueriesTests
