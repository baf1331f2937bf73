#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraSdkInterHubra.h"
#include "SDKBase/Api/InterHubraComponent.h"
#include "tests/support/Ports.h"

namespace
{
namespace IH = HubraLite::InterHubra;

// What the stream callback saw (it runs on the caller's thread here).
struct Delivery
{
    uint32_t netID = 0;
    uint32_t frameID = 0;
    uint32_t gloveCount = 0;
    bool hasLandscape = true;
    int gloveResult = -1;
    int wrongCountResult = -1;
    uint32_t firstGloveID = 0;
    int calls = 0;
};
Delivery g_Delivery;

void OnStream(uint32_t netID, const InterHubraStreamInfo* frame)
{
    g_Delivery.calls++;
    g_Delivery.netID = netID;
    g_Delivery.frameID = frame->frameId;
    g_Delivery.gloveCount = frame->gloveCount;
    g_Delivery.hasLandscape = frame->hasDeviceLandscape;
    std::vector<Glove> gloves(frame->gloveCount);
    g_Delivery.wrongCountResult = InterHubra_GetInterHubraStreamGloveData(gloves.data(), frame->gloveCount + 1);
    g_Delivery.gloveResult = InterHubra_GetInterHubraStreamGloveData(gloves.data(), frame->gloveCount);
    g_Delivery.firstGloveID = gloves.empty() ? 0 : gloves[0].id;
}

class InterHubraComponent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        IH::InterHubraPeerOptions options;
        options.transport.bindAddress = "127.0.0.1";
        options.transport.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(options.transport.port, 0);
        KalvoSDK::Api::SetInterHubraPeerOptions(options);
        g_Delivery = Delivery{};
    }
    void TearDown() override
    {
        InterHubra_ShutDown();
        InterHubra_RegisterCallbackForInterHubraStream(nullptr);
        KalvoSDK::Api::SetInterHubraPeerOptions(IH::InterHubraPeerOptions());
    }
};

TEST_F(InterHubraComponent, WithoutAServiceOnlyTheServiceFreeCallsWork)
{
    EXPECT_EQ(InterHubra_Start(), SdkResult_SdkNotInitialized);
    bool flag = true;
    EXPECT_EQ(InterHubra_GetIsNetDevice(&flag), SdkResult_SdkNotInitialized);
    EXPECT_FALSE(flag);

    InterHubraStreamInfo frame;
    std::memset(&frame, 0xAB, sizeof(frame));
    bool last = true;
    EXPECT_EQ(InterHubra_GetNextRecordedFrame(1, &frame, &last), SdkResult_SdkNotInitialized);
    EXPECT_FALSE(last);
    EXPECT_EQ(frame.frameId, 0u);
    EXPECT_EQ(frame.gloveCount, 0u);

    Glove glove{};
    EXPECT_EQ(InterHubra_GetInterHubraStreamGloveData(&glove, 1), SdkResult_DataNotAvailable);
    EXPECT_EQ(InterHubra_GetNextRecordedFrameGloveData(&glove, 1), SdkResult_DataNotAvailable);
    InterHubraPeerInfo peer{};
    EXPECT_EQ(InterHubra_GetAvailableNetDevices(nullptr, 0), SdkResult_Success);
    EXPECT_EQ(InterHubra_GetAvailableNetDevices(&peer, 1), SdkResult_InvalidArgument);
    EXPECT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStream), SdkResult_Success);
}

TEST_F(InterHubraComponent, LifecycleModeAndRequests)
{
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    EXPECT_EQ(InterHubra_Initialize(), SdkResult_FunctionCalledAtWrongTime);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);

    bool flag = true;
    EXPECT_EQ(InterHubra_GetIsNetDevice(&flag), SdkResult_Success);
    EXPECT_FALSE(flag);
    EXPECT_EQ(InterHubra_SetIsNetDevice(true), SdkResult_Success);
    EXPECT_EQ(InterHubra_GetIsNetDevice(&flag), SdkResult_Success);
    EXPECT_TRUE(flag);
    EXPECT_EQ(InterHubra_SetAutoFindNetDevices(true), SdkResult_Success);
    EXPECT_EQ(InterHubra_GetAutoFindNetDevices(&flag), SdkResult_Success);
    EXPECT_TRUE(flag);
    EXPECT_EQ(InterHubra_GetAutoConnectNetDevices(nullptr), SdkResult_NullPointer);

    uint32_t count = 7;
    EXPECT_EQ(InterHubra_GetNumberOfAvailableNetDevices(&count), SdkResult_Success);
    EXPECT_EQ(count, 0u);
    NetDevicesLandscape landscape;
    EXPECT_EQ(InterHubra_GetNetDeviceLandscapeData(&landscape), SdkResult_Success);
    EXPECT_EQ(landscape.netDeviceCount, 0u);

    // A net device has no connections: remote requests fail.
    bool success = true;
    EXPECT_EQ(InterHubra_PairGlove(1, 5, &success), SdkResult_Success);
    EXPECT_FALSE(success);
    EXPECT_EQ(InterHubra_GloveCalibrationGetNumberOfSteps(1, GloveCalibrationArgs{5}, &count), SdkResult_Error);
    EXPECT_EQ(count, 0u);
    const float powers[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    EXPECT_EQ(InterHubra_SendHaptics(1, 5, powers), SdkResult_Success);
    char response[256] = "x";
    EXPECT_EQ(InterHubra_UpdateFirmware(1, 5, false, &success, response), SdkResult_Success);
    EXPECT_FALSE(success);
    EXPECT_STREQ(response, "not a valid client.");
    EXPECT_EQ(InterHubra_StopRecording(&success), SdkResult_Error);

    EXPECT_EQ(InterHubra_SetIsNetDevice(false), SdkResult_Success);
    EXPECT_EQ(InterHubra_GetIsNetDevice(&flag), SdkResult_Success);
    EXPECT_FALSE(flag);

    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
    EXPECT_EQ(InterHubra_Start(), SdkResult_SdkNotInitialized);
    EXPECT_EQ(InterHubra_Initialize(), SdkResult_Success);
}

TEST_F(InterHubraComponent, StreamFramesReachTheCallbackWithTheirGloves)
{
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStream), SdkResult_Success);
    IH::InterHubraService* service = KalvoSDK::Api::GetStandaloneInterHubraService();
    ASSERT_NE(service, nullptr);

    HubraLite::Brotocol::InterHubraStreamMessage frame(42, HubraLite::Definitions::Timestamp());
    frame.m_Gloves.push_back(std::make_unique<HubraLite::Definitions::Glove>(
        HubraLite::Definitions::GloveInfo(9, HubraLite::Definitions::Side::Right,
                                          HubraLite::Definitions::DeviceFamilyType::Tarvi2),
        new HubraLite::Definitions::TarviGloveRaw()));
    service->OnInterHubraStreamMessage(3, &frame);

    EXPECT_EQ(g_Delivery.calls, 1);
    EXPECT_EQ(g_Delivery.netID, 3u);
    EXPECT_EQ(g_Delivery.frameID, 42u);
    EXPECT_EQ(g_Delivery.gloveCount, 1u);
    EXPECT_FALSE(g_Delivery.hasLandscape);
    EXPECT_EQ(g_Delivery.wrongCountResult, SdkResult_InvalidArgument);
    EXPECT_EQ(g_Delivery.gloveResult, SdkResult_Success);
    EXPECT_EQ(g_Delivery.firstGloveID, 9u);

    Glove glove{};
    EXPECT_EQ(InterHubra_GetInterHubraStreamGloveData(&glove, 1), SdkResult_DataNotAvailable);
}
} // namespace
