// A client's recording through the exported functions against what a net
// device, or the link to it, can do to it: long version texts in its device
// landscapes never make the client hold more than its limit; a start during
// a recording starts it anew under the one limit; a recording whose stop did
// not reach the net device, or whose connection was lost, says it was cut
// and that its end is unknown; and frames lost at the end are fetched up to
// the net device's stop.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraNetDevice.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "linux/Clock.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/SDKBase/Api/InterHubraRecordingSupport.h"
#include "tests/support/LogCapture.h"

namespace InterHubraRecordingLimitTests
{
namespace
{
using namespace InterHubraEdgeTest;
using namespace InterHubraRecordingTest;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = IH::RecordingBudget::s_BytesPerMiB;

// What a received frame of that many gloves counts against a limit.
size_t FrameBytes(uint32_t gloves)
{
    HubraLite::Brotocol::InterHubraStreamMessage frame(0, Definitions::Timestamp());
    frame.m_Gloves.reserve(gloves);
    for (uint32_t each = 0; each < gloves; ++each)
    {
        frame.m_Gloves.push_back(InterHubraEdgeTest::MakeGlove(each + 1));
    }
    return IH::ApproximateFrameBytes(frame);
}

// The component with a client limit of 1 MiB, and a net device of its own
// switched on as an application does it, which a test can drop or cut off:
// what the net device, or the link to it, does to a recording.
class InterHubraRecordingOverTheLink : public InterHubraEdges
{
protected:
    void SetUp() override
    {
        InterHubraEdges::SetUp();
        const std::string path = SettingsPath();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "{\"clientRecordingLimitMiB\": 1}";
        g_LastLiveGlove.store(0);
    }
    void TearDown() override
    {
        InterHubraEdges::TearDown();
        DropNetDevice();
        std::remove(SettingsPath().c_str());
    }

public:
    // The net device goes, closing its connections.
    void DropNetDevice()
    {
        server = nullptr;
        if (netDevice)
        {
            netDevice->Stop(true);
            netDevice.reset();
        }
    }

protected:

    // Requests to the net device give up after a second without its
    // acknowledgement (set before ConnectComponent).
    void ShortenTheClientsWaits()
    {
        IH::InterHubraPeerOptions options = LoopbackOptions(ownPort);
        options.acknowledgementTimeoutSeconds = 1.0;
        options.responseTimeoutSeconds = 2.0;
        KalvoSDK::Api::SetInterHubraPeerOptions(options);
    }

    void StartServer()
    {
        netDevicePort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(netDevicePort, 0);
        netDevice = std::make_unique<IH::InterHubraService>(false, LoopbackOptions(netDevicePort));
        netDevice->SetDeviceService(&devices);
        netDevice->Start();
        ASSERT_EQ(netDevice->EnqueueAndWaitForCommand(std::make_shared<IH::Command::SetIsNetDevice>(true)),
                  HubraLite::CommandResult::Succeeded);
        server = netDevice->GetNetDevice();
        ASSERT_NE(server, nullptr);
    }

    // The server, the component connected to it with the stream callback,
    // and a first frame seen.
    void Connect()
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStreamNoteLastGlove), SdkResult_Success);
        ConnectComponent();
        ASSERT_TRUE(KalvoTest::WaitUntil([&] { return server->GetClientCount() == 1; }));
        ASSERT_TRUE(Stream(1, 1, 1));
    }

    // Streams the gloves first to last, a batch per frame, each batch seen
    // by the client before the next (handed in again only when its frame
    // was lost on the way, so that few frames repeat gloves).
    bool Stream(uint32_t first, uint32_t last, uint32_t perFrame)
    {
        for (uint32_t id = first; id <= last;)
        {
            const uint32_t end = std::min(last, id + perFrame - 1);
            std::vector<std::unique_ptr<Definitions::Glove>> batch;
            for (uint32_t each = id; each <= end; ++each)
            {
                batch.push_back(InterHubraEdgeTest::MakeGlove(each));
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

public:
    // Streams each glove in a frame of its own that the net device records
    // and the client never gets (the caller has cut the way to it).
    bool StreamUnseen(uint32_t first, uint32_t last)
    {
        IH::NetDeviceData& store = server->GetNetDeviceData();
        for (uint32_t id = first; id <= last; ++id)
        {
            const size_t before = store.GetRecordedFrameCount() + store.GetDroppedFrameCount();
            const std::unique_ptr<Definitions::Glove> glove = InterHubraEdgeTest::MakeGlove(id);
            netDevice->CloneAndAddGloveData(glove.get());
            if (!KalvoTest::WaitUntil(
                    [&] { return store.GetRecordedFrameCount() + store.GetDroppedFrameCount() > before; }))
            {
                return false;
            }
        }
        return true;
    }

    LocalDevices devices;
    IH::InterHubraNetDevice* server = nullptr;
};

// A hostile net device sends device landscapes of two gloves whose version
// texts are 60,000 bytes each: 720 KB of text a frame.
TEST_F(InterHubraRecordingOverTheLink, LongVersionTextsOfANetDeviceNeverMakeTheClientHoldMoreThanItsLimit)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    constexpr size_t kText = 60000;
    constexpr size_t kTextBytesPerFrame = 2 * 2 * 3 * kText;
    constexpr uint32_t kFrames = 4; // 2.9 MB of text against the 1 MiB limit
    const std::string text(kText, 'x');
    const Definitions::Version version(1, 0, 0, text, text, text);

    KalvoTest::LogCapture log;
    bool success = false;
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);
    for (uint32_t index = 0; index < kFrames; ++index)
    {
        // Past the net device's own frame building, as a peer that does not
        // follow it would send them.
        const uint32_t glove = 100 + index;
        HubraLite::Brotocol::InterHubraStreamMessage frame(5000000 + index, Definitions::Timestamp::DateTimeUTCNow());
        frame.m_Gloves.push_back(InterHubraEdgeTest::MakeGlove(glove));
        frame.m_DeviceLandscape = std::make_unique<Definitions::DeviceLandscape>("hostile");
        for (uint32_t entry = 1; entry <= 2; ++entry)
        {
            frame.m_DeviceLandscape->AddGlove(new Definitions::GloveLandscapeData(
                entry, Definitions::DeviceClassType::Glove, Definitions::DeviceFamilyType::Tarvi2,
                Definitions::Side::Left, false, Definitions::PairedState::Paired, 0, version, version,
                Definitions::Timestamp(), Definitions::DeviceUpdateStatus::None, 0, 0, {}, Definitions::Timestamp(),
                false));
        }
        ASSERT_TRUE(server->SendBrotoMessage(frame, HubraLite::Transport::PacketPriority::High,
                                             HubraLite::Transport::PacketReliability::ReliableOrdered));
        ASSERT_TRUE(KalvoTest::WaitUntil([&] { return g_LastLiveGlove.load() >= glove; }));
    }
    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);

    const Fetched fetched = FetchRecording(1);
    ASSERT_TRUE(fetched.ended);
    EXPECT_LE(fetched.framesWithLongTexts * kTextBytesPerFrame, kMiB)
        << fetched.framesWithLongTexts << " frames hold the long texts";
    size_t hostileFrames = 0;
    for (uint32_t index = 0; index < kFrames; ++index)
    {
        hostileFrames += fetched.Has(100 + index) ? 1 : 0;
    }
    if (hostileFrames < kFrames)
    {
        EXPECT_EQ(fetched.cutFrames, fetched.frames) << "frames left out make the recording cut";
    }
}

// Three starts: the first recording over the limit, then two that each fit
// it; the client ends up holding the last one alone, whole.
TEST_F(InterHubraRecordingOverTheLink, AStartDuringARecordingStartsItAnewUnderTheOneLimit)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    constexpr uint32_t kPerFrame = 20;
    const size_t frameBytes = FrameBytes(kPerFrame);
    const auto gloves = [&](double mebibytes) {
        return static_cast<uint32_t>(mebibytes * static_cast<double>(kMiB) / static_cast<double>(frameBytes)) *
               kPerFrame;
    };

    KalvoTest::LogCapture log;
    bool success = false;
    uint32_t next = 1000;
    uint32_t firstOfLast = 0;
    uint32_t lastOfFirst = 0;
    for (const double share : {1.5, 0.3, 0.3})
    {
        ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
        ASSERT_TRUE(success);
        firstOfLast = next;
        ASSERT_TRUE(Stream(next, next + gloves(share) - 1, kPerFrame));
        next += gloves(share);
        lastOfFirst = lastOfFirst == 0 ? next - 1 : lastOfFirst;
    }
    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);

    const Fetched fetched = FetchRecording(1);
    ASSERT_TRUE(fetched.ended);
    size_t held = 0;
    for (const uint32_t count : fetched.glovesPerFrame)
    {
        held += FrameBytes(count);
    }
    EXPECT_LE(held, kMiB) << "every frame held counts against the one limit";
    ASSERT_FALSE(fetched.gloves.empty());
    EXPECT_GT(*std::min_element(fetched.gloves.begin(), fetched.gloves.end()), lastOfFirst)
        << "the first recording's frames went with the start after it";
    EXPECT_TRUE(fetched.Has(firstOfLast));
    // The last recording fits the limit unless the machine's load made the
    // net device repeat many gloves; cut or not, the line names the true
    // cause, never the net device for what the client's limit dropped.
    EXPECT_EQ(log.Count("no longer kept by the net device"), 0u);
    if (fetched.cutFrames == 0)
    {
        EXPECT_EQ(fetched.gloves.back(), next - 1);
        EXPECT_EQ(log.Count("Client| The recording was cut"), 0u);
    }
    else
    {
        EXPECT_EQ(fetched.cutFrames, fetched.frames);
        EXPECT_EQ(log.Count("Client| The recording was cut"), 1u);
        EXPECT_EQ(log.Count("(\"clientRecordingLimitMiB\") keeps"), 1u);
    }
}

// How the link to the net device goes during a recording, and stays gone
// until after the stop.
struct LinkLoss
{
    const char* name;
    // The link goes (after the client got gloves 100 to 104).
    void (*lose)(InterHubraRecordingOverTheLink& test, IH::InterHubraNetDevice* server);
    // The words the cut line gives for it.
    const char* why;
};

class InterHubraRecordingLinkLoss : public InterHubraRecordingOverTheLink,
                                    public ::testing::WithParamInterface<LinkLoss>
{
};

const LinkLoss s_LinkLosses[] = {
    {"LinkDownUntilAfterTheStop",
     [](InterHubraRecordingOverTheLink& test, IH::InterHubraNetDevice* server) {
         server->SetLinkDown(true);
         ASSERT_TRUE(test.StreamUnseen(200, 204));
     },
     "the stop was not answered"},
    {"NetDeviceGone",
     [](InterHubraRecordingOverTheLink& test, IH::InterHubraNetDevice*) {
         test.DropNetDevice();
         static NetDevicesLandscape s_Landscape;
         ASSERT_TRUE(KalvoTest::WaitUntil([] {
             return InterHubra_GetNetDeviceLandscapeData(&s_Landscape) == SdkResult_Success &&
                    s_Landscape.netDeviceCount == 1 &&
                    std::strcmp(s_Landscape.netDevices[0].ipAddress, "DISCONNECTED") == 0;
         }));
     },
     "the connection was lost during the recording"},
};

TEST_P(InterHubraRecordingLinkLoss, ARecordingWhoseEndTheNetDeviceNeverToldIsCutWithOneLine)
{
    ShortenTheClientsWaits();
    ASSERT_NO_FATAL_FAILURE(Connect());
    KalvoTest::LogCapture log;
    bool success = false;
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);
    ASSERT_TRUE(Stream(100, 104, 1));
    ASSERT_NO_FATAL_FAILURE(GetParam().lose(*this, server));

    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success) << "the client's stop itself succeeds";
    if (server != nullptr)
    {
        server->SetLinkDown(false);
    }

    const Fetched fetched = FetchRecording(1);
    ASSERT_TRUE(fetched.ended);
    for (uint32_t glove = 100; glove <= 104; ++glove)
    {
        EXPECT_TRUE(fetched.Has(glove)) << glove;
    }
    EXPECT_FALSE(fetched.Has(200));
    EXPECT_EQ(fetched.cutFrames, fetched.frames) << "every frame says the recording was cut";
    EXPECT_EQ(log.Count("its end is unknown (" + std::string(GetParam().why) +
                        "): frames the net device streamed after frame"),
              1u);
    EXPECT_EQ(log.Count("The recording was cut"), 1u) << "one line";
}

INSTANTIATE_TEST_SUITE_P(Losses, InterHubraRecordingLinkLoss, ::testing::ValuesIn(s_LinkLosses),
                         [](const ::testing::TestParamInfo<LinkLoss>& info) { return std::string(info.param.name); });

// The last frames before the stop are lost on the way; the stop's answer
// tells the client that the net device recorded until later, and the client
// fetches them: also when the lost frames, the last one it got and the stop
// share one millisecond (the wall clock standing still from the last frame
// seen until after the stop).
std::atomic<bool> s_WallClockStill{false};
std::chrono::system_clock::time_point s_StillAt;

std::chrono::system_clock::time_point WallClock()
{
    return s_WallClockStill.load() ? s_StillAt : std::chrono::system_clock::now();
}

class InterHubraRecordingEnd : public InterHubraRecordingOverTheLink, public ::testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        InterHubraRecordingOverTheLink::TearDown();
        KalvoSDK::PlatformSpecific::Clock::RestoreRealClocks();
        s_WallClockStill.store(false);
    }
};

TEST_P(InterHubraRecordingEnd, FramesLostAtTheEndAreFetchedUpToTheNetDevicesStop)
{
    const bool oneMillisecond = GetParam();
    KalvoSDK::PlatformSpecific::Clock::SetClocks(nullptr, &WallClock);
    ASSERT_NO_FATAL_FAILURE(Connect());
    KalvoTest::LogCapture log;
    bool success = false;
    ASSERT_EQ(StartRecordingNow(success), SdkResult_Success);
    ASSERT_TRUE(success);
    ASSERT_TRUE(Stream(100, 104, 1));
    if (oneMillisecond)
    {
        s_StillAt = std::chrono::system_clock::now();
        s_WallClockStill.store(true);
        // The next frame made carries the still time: the last one seen then.
        ASSERT_TRUE(Stream(105, 105, 1));
    }
    server->SetStreamFramesLost(true);
    ASSERT_TRUE(StreamUnseen(oneMillisecond ? 106 : 105, 109));
    server->SetStreamFramesLost(false);
    ASSERT_EQ(g_LastLiveGlove.load(), oneMillisecond ? 105u : 104u) << "the client did not get them";

    ASSERT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    s_WallClockStill.store(false);
    EXPECT_TRUE(success);
    const Fetched fetched = FetchRecording(1);
    ASSERT_TRUE(fetched.ended);
    for (uint32_t glove = 100; glove <= 109; ++glove)
    {
        EXPECT_TRUE(fetched.Has(glove)) << glove;
    }
    EXPECT_EQ(fetched.cutFrames, 0u) << "the recording is whole";
    EXPECT_EQ(log.Count("The recording was cut"), 0u);
    EXPECT_EQ(log.Count("Could not find recorded frame"), 0u) << "asking past the end is no fault";
}

INSTANTIATE_TEST_SUITE_P(Clocks, InterHubraRecordingEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InTheStopsMillisecond" : "OverTime");
                         });
} // namespace
} // namespace InterHubraRecordingLimitTests
