// Recordings through the exported functions: a client's recording bounded
// by the memory limit of the settings file (the frames beyond it dropped,
// every fetched frame of that recording saying it was cut, one line naming
// the frames dropped and the limit; a recording under the limit whole and
// silent), a frame the client missed beyond the net device's limit leaving
// the recording cut as well, and a connection still being made at the start
// joining the recording once it is ready, a recording across the wrap of
// the net device's frame ids, and one whose ids ran backwards.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/FrameIds.h"
#include "HubraLite/InterHubra/InterHubraNetDevice.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/SDKBase/Api/InterHubraRecordingSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace InterHubraEdgeTest;
using namespace InterHubraRecordingTest;

// The glove a test means the client to miss (0: none), and whether a frame
// holding it reached the client all the same.
std::atomic<uint32_t> g_WatchedGlove{0};
std::atomic<bool> g_WatchedGloveSeen{false};

// The stream callback of the tests that miss frames: the newest glove seen,
// as OnStreamNoteLastGlove notes it, and whether the watched one came.
void OnStreamNoteGloves(uint32_t, const InterHubraStreamInfo* frame)
{
    std::vector<Glove> gloves(frame->gloveCount);
    if (gloves.empty() || InterHubra_GetInterHubraStreamGloveData(gloves.data(), frame->gloveCount) != 0)
    {
        return;
    }
    const uint32_t watched = g_WatchedGlove.load();
    if (std::any_of(gloves.begin(), gloves.end(), [watched](const Glove& glove) { return glove.id == watched; }))
    {
        g_WatchedGloveSeen.store(true);
    }
    g_LastLiveGlove.store(gloves.back().id);
}

// Frame ids from the first fetched to the last that the fetch lacks.
size_t GapsIn(const Fetched& fetched)
{
    if (fetched.ids.empty())
    {
        return 0;
    }
    return fetched.ids.back() - fetched.ids.front() + 1 - fetched.ids.size();
}

// The component with the recording limit a settings file gives (the
// client's 1 MiB; a subclass writes another file), and the plain net device
// of the edge tests.
class InterHubraRecordingLimitFromSettings : public InterHubraEdges
{
protected:
    void SetUp() override
    {
        InterHubraEdges::SetUp();
        const std::string path = SettingsPath();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << SettingsText();
        g_LastLiveGlove.store(0);
    }
    virtual const char* SettingsText() const { return "{\"clientRecordingLimitMiB\": 1}"; }
    void TearDown() override
    {
        InterHubraEdges::TearDown();
        std::remove(SettingsPath().c_str());
    }

    // Streams the gloves first to last, a batch per frame, each batch seen
    // by the client before the next. A batch is handed in again only when
    // the client has not seen it for a quarter of a second (its frame was
    // lost on the way): handed in on every look, a slow client made each
    // batch go out many times over, in frames that grew until the link lost
    // them by the hundred.
    bool Stream(uint32_t first, uint32_t last, uint32_t perFrame)
    {
        for (uint32_t id = first; id <= last;)
        {
            const uint32_t end = std::min(last, id + perFrame - 1);
            std::vector<std::unique_ptr<Definitions::Glove>> batch;
            for (uint32_t each = id; each <= end; ++each)
            {
                batch.push_back(MakeGlove(each));
            }
            bool seen = false;
            for (int attempt = 0; attempt < 40 && !seen; ++attempt)
            {
                for (const auto& glove : batch)
                {
                    netDevice->CloneAndAddGloveData(glove.get());
                }
                seen = KalvoTest::WaitUntil([&] { return g_LastLiveGlove.load() >= end; },
                                            std::chrono::milliseconds(250));
            }
            if (!seen)
            {
                return false;
            }
            id = end + 1;
        }
        return true;
    }

    LocalDevices devices;
};

TEST_F(InterHubraRecordingLimitFromSettings, ARecordingOverTheClientsLimitSaysItWasCutAndOneLineCountsTheFramesDropped)
{
    StartNetDevice(&devices);
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamNoteLastGlove), SdkResult_Success);
    ConnectComponent();
    ASSERT_TRUE(Stream(1, 1, 1));

    // Twice the limit's worth of gloves, 20 to a frame.
    constexpr uint32_t kPerFrame = 20;
    HubraLite::Brotocol::InterHubraStreamMessage sample(0, Definitions::Timestamp());
    for (uint32_t each = 0; each < kPerFrame; ++each)
    {
        sample.m_Gloves.push_back(MakeGlove(each + 1));
    }
    const size_t frameBytes = IH::ApproximateFrameBytes(sample);
    const uint32_t frames = static_cast<uint32_t>(2 * IH::RecordingBudget::s_BytesPerMiB / frameBytes + 1);
    const uint32_t firstGlove = 1000;
    const uint32_t lastGlove = firstGlove + frames * kPerFrame - 1;

    KalvoTest::LogCapture log;
    bool success = false;
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);
    ASSERT_TRUE(Stream(firstGlove, lastGlove, kPerFrame));
    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);

    const Fetched cut = FetchRecording(1);
    ASSERT_TRUE(cut.ended);
    EXPECT_GT(cut.frames, 0u);
    EXPECT_EQ(cut.cutFrames, cut.frames) << "every frame of the recording says it was cut";
    EXPECT_LT(cut.gloves.size(), frames * kPerFrame) << "the recording holds less than was streamed";
    EXPECT_GT(cut.gloves.size(), frames * kPerFrame / 4) << "it holds what fits in its limit";
    ASSERT_FALSE(cut.gloves.empty());
    EXPECT_LT(cut.gloves.back(), lastGlove) << "the frames after the limit are the ones dropped";
    EXPECT_EQ(log.Count("Client| The recording was cut"), 1u);
    EXPECT_EQ(log.Count("\"clientRecordingLimitMiB\""), 1u);
    EXPECT_EQ(log.Count("limit of 1 MiB"), 1u);

    // Under the limit: the whole recording, no flag, no line.
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);
    ASSERT_TRUE(Stream(lastGlove + 1, lastGlove + 5, 1));
    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);
    const Fetched whole = FetchRecording(1);
    ASSERT_TRUE(whole.ended);
    EXPECT_EQ(whole.cutFrames, 0u);
    ASSERT_FALSE(whole.gloves.empty());
    EXPECT_EQ(whole.gloves.back(), lastGlove + 5);
    EXPECT_EQ(log.Count("The recording was cut"), 1u);
}

// The last fetched recorded frame and the snapshot of net devices belong to
// the process: they outlive InterHubra_ShutDown and stay, unchanged, for a
// new service, as does the application's callback.
TEST_F(InterHubraRecordingLimitFromSettings, TheFetchedFrameAndTheNetDeviceSnapshotSurviveTheShutDown)
{
    StartNetDevice(&devices);
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamNoteLastGlove), SdkResult_Success);
    ConnectComponent();
    ASSERT_TRUE(Stream(1, 1, 1));
    bool success = false;
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);
    ASSERT_TRUE(Stream(2, 3, 1));
    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    ASSERT_TRUE(success);

    InterHubraStreamInfo frame;
    bool last = false;
    uint32_t gloves = 0;
    while (gloves == 0 && !last)
    {
        ASSERT_EQ(InterHubra_GetNextRecordedFrame(1, &frame, &last), SdkResult_Success);
        gloves = frame.gloveCount;
    }
    // A frame holds every glove queued since the last one: one, or more
    // when the streaming queued the glove again before the client saw it.
    ASSERT_GT(gloves, 0u);
    std::vector<Glove> held(gloves);
    ASSERT_EQ(InterHubra_GetNextRecordedFrameGloveData(held.data(), gloves), SdkResult_Success);
    // The connected net device is listed once the list is next rebuilt.
    uint32_t netDevices = 0;
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        return InterHubra_GetNumberOfAvailableNetDevices(&netDevices) == SdkResult_Success && netDevices > 0;
    }));
    std::vector<InterHubraPeerInfo> snapshot(netDevices);
    ASSERT_EQ(InterHubra_GetAvailableNetDevices(snapshot.data(), netDevices), SdkResult_Success);

    const auto unchanged = [&](const char* when) {
        std::vector<Glove> again(gloves);
        EXPECT_EQ(InterHubra_GetNextRecordedFrameGloveData(again.data(), gloves), SdkResult_Success) << when;
        EXPECT_EQ(std::memcmp(again.data(), held.data(), gloves * sizeof(Glove)), 0) << when;
        std::vector<InterHubraPeerInfo> copy(netDevices);
        EXPECT_EQ(InterHubra_GetAvailableNetDevices(copy.data(), netDevices), SdkResult_Success) << when;
        EXPECT_EQ(std::memcmp(copy.data(), snapshot.data(), netDevices * sizeof(InterHubraPeerInfo)), 0) << when;
    };
    ASSERT_EQ(InterHubra_ShutDown(), SdkResult_Success);
    unchanged("after the shut-down");
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    unchanged("with a new service");
    // The callback is the application's: the new service streams to it.
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    ASSERT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(netDevicePort)), SdkResult_Success);
    EXPECT_TRUE(Stream(4, 4, 1));
}

// The net device reads its limit from the same settings file: its store
// keeps 1 MiB of a recording, the client's the default.
class InterHubraNetDeviceRecordingLimit : public InterHubraRecordingLimitFromSettings
{
protected:
    const char* SettingsText() const override { return "{\"netDeviceRecordingLimitMiB\": 1}"; }

    // A net device as the application makes one (a service switched into
    // net-device mode) with the settings file's options, and its store.
    void StartNetDeviceFromSettings()
    {
        netDevicePort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(netDevicePort, 0);
        const IH::InterHubraSettings settings =
            IH::InterHubraSettings::LoadFromDefaultDirectory(LoopbackOptions(netDevicePort));
        ASSERT_EQ(settings.peerOptions.netDeviceRecordingLimitBytes, IH::RecordingBudget::s_BytesPerMiB);
        netDevice = std::make_unique<IH::InterHubraService>(false, settings.peerOptions);
        netDevice->SetDeviceService(&devices);
        netDevice->Start();
        ASSERT_EQ(netDevice->EnqueueAndWaitForCommand(std::make_shared<IH::Command::SetIsNetDevice>(true)),
                  HubraLite::CommandResult::Succeeded);
        server = netDevice->GetNetDevice();
        ASSERT_NE(server, nullptr);
    }

    // Streams a glove in a frame the client misses, taking glove ids from
    // `next` on; returns the glove missed (0: none could be). The glove is
    // handed to the net device while its stream frames are lost on the way,
    // until the net device has streamed and stored (or dropped at its limit)
    // a frame since. That frame need not be the glove's (the net device
    // stores a frame after sending it, so the client may have got it before;
    // a batch handed in twice goes out twice): a glove the client gets next
    // tells whether the glove's own frame was lost (frames arrive in order or
    // not at all), and if it was not, the next ids try again.
    uint32_t StreamMissed(uint32_t& next)
    {
        IH::NetDeviceData& store = server->GetNetDeviceData();
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const uint32_t gloveID = next++;
            g_WatchedGloveSeen.store(false);
            g_WatchedGlove.store(gloveID);
            const size_t before = store.GetRecordedFrameCount() + store.GetDroppedFrameCount();
            server->SetStreamFramesLost(true);
            const std::unique_ptr<Definitions::Glove> glove = MakeGlove(gloveID);
            netDevice->CloneAndAddGloveData(glove.get());
            const bool streamed = KalvoTest::WaitUntil(
                [&] { return store.GetRecordedFrameCount() + store.GetDroppedFrameCount() > before; });
            server->SetStreamFramesLost(false);
            const uint32_t after = next++;
            if (!streamed || !Stream(after, after, 1))
            {
                return 0;
            }
            if (!g_WatchedGloveSeen.load())
            {
                return gloveID;
            }
        }
        return 0;
    }

    IH::InterHubraNetDevice* server = nullptr;
};

TEST_F(InterHubraNetDeviceRecordingLimit, AFrameMissedBeyondTheNetDevicesLimitLeavesTheRecordingCut)
{
    ASSERT_NO_FATAL_FAILURE(StartNetDeviceFromSettings());
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamNoteGloves), SdkResult_Success);
    ConnectComponent();
    ASSERT_TRUE(Stream(1, 1, 1));

    KalvoTest::LogCapture log;
    bool success = false;
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);

    // The client gets every frame until the net device's store is full.
    constexpr uint32_t kPerFrame = 20;
    IH::NetDeviceData& store = server->GetNetDeviceData();
    uint32_t glove = 1000;
    while (store.GetDroppedFrameCount() == 0 && glove < 1000000)
    {
        ASSERT_TRUE(Stream(glove, glove + kPerFrame - 1, kPerFrame));
        glove += kPerFrame;
    }
    ASSERT_GT(store.GetDroppedFrameCount(), 0u);

    // Then it misses one that the net device no longer keeps, and gets the
    // ones after it.
    const uint32_t missed = StreamMissed(glove);
    ASSERT_NE(missed, 0u);
    ASSERT_TRUE(Stream(glove, glove + kPerFrame - 1, kPerFrame));
    const uint32_t lastGlove = glove + kPerFrame - 1;

    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success) << "a cut recording still stops";
    const Fetched cut = FetchRecording(1);
    ASSERT_TRUE(cut.ended);
    EXPECT_EQ(cut.cutFrames, cut.frames) << "every frame of the recording says it was cut";
    EXPECT_EQ(std::find(cut.gloves.begin(), cut.gloves.end(), missed), cut.gloves.end());
    // The last batch may have gone out twice, so its frame need not be the
    // last one handed out.
    EXPECT_TRUE(cut.Has(lastGlove)) << "the frames the client got are all there";
    const size_t gaps = GapsIn(cut);
    EXPECT_GE(gaps, 1u);
    EXPECT_EQ(log.Count("Client| The recording was cut: net device 1's recording lacks " + std::to_string(gaps) +
                        " frames: " + std::to_string(gaps) +
                        " frames missed on the network were no longer kept by the net device"),
              1u)
        << "one line names the frames missing and the net device's limit";
    EXPECT_EQ(log.Count("\"netDeviceRecordingLimitMiB\""), 2u) << "the client's line and the net device's own";
    EXPECT_EQ(log.Count("Server| The recording was cut"), 1u);

    // Under the limit a frame missed is fetched: the recording is whole and
    // says nothing.
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);
    ASSERT_TRUE(Stream(lastGlove + 1, lastGlove + 1, 1));
    uint32_t next = lastGlove + 2;
    const uint32_t fetchedGlove = StreamMissed(next);
    ASSERT_NE(fetchedGlove, 0u);
    ASSERT_TRUE(Stream(next, next, 1));
    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);
    const Fetched whole = FetchRecording(1);
    ASSERT_TRUE(whole.ended);
    EXPECT_EQ(whole.cutFrames, 0u);
    EXPECT_EQ(GapsIn(whole), 0u);
    EXPECT_NE(std::find(whole.gloves.begin(), whole.gloves.end(), fetchedGlove), whole.gloves.end())
        << "the frame missed was fetched";
    EXPECT_EQ(log.Count("The recording was cut"), 2u) << "no further line";
}

// A net device as the application makes one (its recording far under its
// limit), whose frame ids wrap during the recording.
class InterHubraRecordingAcrossTheIdWrap : public InterHubraNetDeviceRecordingLimit
{
};

// The net device's ids go from 0xFFFFFFFF to 1 during a recording in which
// the client misses a frame on each side of the wrap: the stop fetches both,
// the frames are handed out in the order they were streamed, their ids one
// after the other across the wrap, and the recording is whole.
TEST_F(InterHubraRecordingAcrossTheIdWrap, FramesMissedOnBothSidesOfTheWrapAreFetchedAndHandedOutInOrder)
{
    ASSERT_NO_FATAL_FAILURE(StartNetDeviceFromSettings());
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamNoteGloves), SdkResult_Success);
    ConnectComponent();
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return server->GetClientCount() == 1; }));
    // Nothing streamed yet: the next ids are 0xFFFFFFFD, 0xFFFFFFFE,
    // 0xFFFFFFFF, 1, 2, ...
    server->GetNetDeviceData().SetLastFrameID(UINT32_MAX - 3);

    KalvoTest::LogCapture log;
    bool success = false;
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);
    // A frame lost on the way is streamed again, and a missed frame may take
    // more than one try, so the ids each glove takes vary; the second frame
    // missed comes after the wrap whatever they are, and the first before it
    // unless the frames before it took three ids or more.
    ASSERT_TRUE(Stream(100, 100, 1));
    uint32_t next = 101;
    const uint32_t firstMissed = StreamMissed(next);
    ASSERT_NE(firstMissed, 0u);
    ASSERT_TRUE(Stream(next, next + 1, 1));
    next += 2;
    const uint32_t secondMissed = StreamMissed(next);
    ASSERT_NE(secondMissed, 0u);
    ASSERT_TRUE(Stream(next, next, 1));
    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);

    const Fetched fetched = FetchRecording(1);
    ASSERT_TRUE(fetched.ended);
    ASSERT_FALSE(fetched.ids.empty());
    for (size_t index = 1; index < fetched.ids.size(); ++index)
    {
        EXPECT_EQ(fetched.ids[index], IH::FrameIds::Next(fetched.ids[index - 1])) << "frame " << index;
    }
    EXPECT_NE(std::find(fetched.ids.begin(), fetched.ids.end(), UINT32_MAX), fetched.ids.end());
    EXPECT_NE(std::find(fetched.ids.begin(), fetched.ids.end(), 1u), fetched.ids.end()) << "the wrap is crossed";
    for (const uint32_t missed : {firstMissed, secondMissed})
    {
        EXPECT_TRUE(fetched.Has(missed)) << "the frame of glove " << missed << " was fetched";
    }
    EXPECT_TRUE(std::is_sorted(fetched.gloves.begin(), fetched.gloves.end())) << "in the order they were streamed";
    EXPECT_EQ(fetched.cutFrames, 0u);
    EXPECT_EQ(log.Count("The recording was cut"), 0u);
}

// The net device numbers its frames anew during a recording: its ids run
// backwards. Handed out by id (the order a net device streams them in), the
// frames are not in the order they were streamed, and frames missed among
// them cannot be told: every frame says the recording was cut, and one line
// says why.
TEST_F(InterHubraRecordingAcrossTheIdWrap, ARecordingWhoseFrameIdsRanBackwardsSaysItWasCut)
{
    ASSERT_NO_FATAL_FAILURE(StartNetDeviceFromSettings());
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamNoteLastGlove), SdkResult_Success);
    ConnectComponent();
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return server->GetClientCount() == 1; }));
    IH::NetDeviceData& store = server->GetNetDeviceData();
    store.SetLastFrameID(1000000);

    KalvoTest::LogCapture log;
    bool success = false;
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);
    ASSERT_TRUE(Stream(100, 102, 1));
    // Set again should the streaming have numbered a frame meanwhile.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        if (store.GetLastFrameID() >= 1000000)
        {
            store.SetLastFrameID(500000);
        }
        return store.GetLastFrameID() < 1000000;
    }));
    ASSERT_TRUE(Stream(103, 105, 1));
    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);

    const Fetched fetched = FetchRecording(1);
    ASSERT_TRUE(fetched.ended);
    for (uint32_t glove = 100; glove <= 105; ++glove)
    {
        EXPECT_TRUE(fetched.Has(glove)) << glove;
    }
    EXPECT_TRUE(std::is_sorted(fetched.ids.begin(), fetched.ids.end())) << "handed out by id";
    EXPECT_EQ(fetched.cutFrames, fetched.frames) << "every frame says the recording was cut";
    EXPECT_EQ(log.Count("Client| The recording was cut: net device 1's recording: its frame ids ran backwards "
                        "(frame 500"),
              1u);
    EXPECT_EQ(log.Count("The recording was cut"), 1u) << "one line";
}

// The component records; a second net device, on a port nobody listens on
// yet, is still being connected to when the recording starts, and comes up
// during it.
class InterHubraRecordingJoin : public InterHubraEdges
{
protected:
    void SetUp() override
    {
        InterHubraEdges::SetUp();
        g_LastLiveGlove.store(0); // a glove 77 seen before is not this test's
    }
    void TearDown() override
    {
        InterHubraEdges::TearDown();
        if (late)
        {
            late->Stop(true);
        }
        if (netDevice)
        {
            netDevice->Stop(true);
        }
    }
    std::unique_ptr<IH::InterHubraService> late;
    LocalDevices devices;
    LocalDevices lateDevices;
};

TEST_F(InterHubraRecordingJoin, AConnectionStillBeingMadeAtTheStartRecordsOnceItIsReady)
{
    StartNetDevice(&devices);
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamNoteLastGlove), SdkResult_Success);
    ConnectComponent();
    const uint16_t latePort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(latePort, 0);
    ASSERT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(latePort)), SdkResult_Success);

    KalvoTest::LogCapture log;
    bool success = false;
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    EXPECT_TRUE(success) << "the connection being made does not fail the start";

    late = std::make_unique<IH::InterHubraService>(true, LoopbackOptions(latePort));
    late->SetDeviceService(&lateDevices);
    late->Start();
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 2; }));
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("Net device 2 is connected now and records"); }));
    // Both connections record once each has timed its clock against its net
    // device; a frame made after that is within the late one's recording
    // whatever the machine's load made of the round trip.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Count("Roundtrip took") >= 2; }));
    const std::unique_ptr<Definitions::Glove> glove = MakeGlove(77);
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        if (g_LastLiveGlove.load() == 77)
        {
            return true;
        }
        late->CloneAndAddGloveData(glove.get());
        return false;
    }));
    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);

    const Fetched joined = FetchRecording(2);
    ASSERT_TRUE(joined.ended) << "the late connection has a recording";
    EXPECT_NE(std::find(joined.gloves.begin(), joined.gloves.end(), 77u), joined.gloves.end());
    EXPECT_EQ(joined.cutFrames, 0u);
}
} // namespace
