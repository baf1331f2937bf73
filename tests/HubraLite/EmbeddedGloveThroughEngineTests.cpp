// A flex glove on a receiver dongle, the dongle on the in-memory USB backend:
// through the dongle library, the embedded bridge, the device service and the
// hand estimation to the application's callbacks of the engine connection.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraSdk.h"
#include "tests/Embedded/support/FakeUsbBackend.h"
#include "tests/Embedded/support/ScriptedResponder.h"
#include "tests/Embedded/support/ShortLibraryTiming.h"
#include "tests/HubraLite/ConnectionTestSupport.h"
#include "tests/support/TestSupport.h"

namespace
{
using KalvoFake::ShortLibraryTiming;
using KalvoTest::WaitUntil;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t s_Dongle = 0x0000D0E1;
constexpr uint32_t s_Glove = 0x31415926;
constexpr uint8_t s_DongleBoardType = 73;
// A left flex glove that answers its board-type request as a Tarvi3.
constexpr uint8_t s_GloveBoardType = 76;
constexpr uint32_t s_Tarvi3Reply = 8;
constexpr uint8_t s_LeftIn = 0x82;

void PutU32(Bytes& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
    {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A receiver dongle with one glove on its left hand, as the backend's
// responder: it answers the dongle's info and glove-list requests and the
// glove's info and board-type requests, and acknowledges every glove request.
// Runs on the backend's events thread; stateless.
void RespondAsDongle(KalvoFake::FakeUsbBackend& backend, const KalvoFake::SentRequest& request)
{
    if (request.bytes.size() < 2)
    {
        return;
    }
    const uint8_t type = request.bytes[1];
    switch (request.endpoint & 0x0F)
    {
    case 0x01:
        if (type == 0x04)
        {
            backend.deliver(request.device, 0x81, KalvoFake::infoPacket(4, s_Dongle, s_DongleBoardType, 0x0319));
        }
        else if (type == 0x10)
        {
            Bytes list(10, 0);
            list[0] = 10;
            list[1] = 16;
            PutU32(list, 2, s_Glove);
            backend.deliver(request.device, 0x81, list);
        }
        return;
    case 0x02:
        if (type == 0x10)
        {
            backend.deliver(request.device, s_LeftIn, KalvoFake::infoPacket(16, s_Glove, s_GloveBoardType, 0x0301, 1));
        }
        else if (type == 0x21)
        {
            Bytes reply(6, 0);
            reply[0] = 6;
            reply[1] = 33;
            PutU32(reply, 2, s_Tarvi3Reply);
            backend.deliver(request.device, s_LeftIn, reply);
        }
        backend.deliver(request.device, s_LeftIn, {4, 0xFF, type, 0});
        return;
    default:
        return;
    }
}

// A flex sub-packet of the left glove.
Bytes FlexPacket(uint16_t raw)
{
    Bytes packet(27, 0);
    packet[0] = 27;
    packet[1] = 4;
    for (size_t i = 0; i < 10; ++i)
    {
        packet[7 + 2 * i] = static_cast<uint8_t>(raw & 0xFF);
        packet[8 + 2 * i] = static_cast<uint8_t>((raw >> 8) & 0x0F);
    }
    return packet;
}

// What the application's callbacks saw; written on the callbacks thread.
struct Seen
{
    std::mutex mutex;
    HubraLite::HubraLiteConnection* connection = nullptr;
    bool gloveListed = false;
    DeviceFamilyType family = DeviceFamilyType_Unknown;
    Side side = Side_Invalid;
    uint32_t gloveDongle = 0;
    uint32_t dongleLeftGlove = 0;
    uint32_t rawSkeletonNodes = 0; // of the glove's raw skeleton
};
Seen g_Seen;

void OnLandscape(const Landscape* landscape)
{
    std::lock_guard<std::mutex> lock(g_Seen.mutex);
    const DeviceLandscape& devices = landscape->gloveDevices;
    g_Seen.gloveListed = false;
    for (uint32_t i = 0; i < devices.gloveCount; ++i)
    {
        if (devices.gloves[i].id == s_Glove)
        {
            g_Seen.gloveListed = true;
            g_Seen.family = devices.gloves[i].familyType;
            g_Seen.side = devices.gloves[i].side;
            g_Seen.gloveDongle = devices.gloves[i].dongleID;
        }
    }
    for (uint32_t i = 0; i < devices.dongleCount; ++i)
    {
        if (devices.dongles[i].id == s_Dongle)
        {
            g_Seen.dongleLeftGlove = devices.dongles[i].leftGloveID;
        }
    }
}

void OnRawSkeletons(const SkeletonStreamInfo* info)
{
    std::lock_guard<std::mutex> lock(g_Seen.mutex);
    if (g_Seen.connection == nullptr)
    {
        return;
    }
    for (uint32_t index = 0; index < info->skeletonsCount; ++index)
    {
        RawSkeletonInfo skeleton;
        if (g_Seen.connection->GetRawSkeletonInfo(index, skeleton) == SdkResult_Success && skeleton.gloveId == s_Glove)
        {
            g_Seen.rawSkeletonNodes = skeleton.nodesCount;
        }
    }
}

} // namespace

TEST(EmbeddedGloveThroughTheEngine, DongleGloveReachesTheLandscapeAndRawSkeletonCallbacks)
{
    kalvoResetLibrary();
    setLibraryTiming(ShortLibraryTiming());
    auto backend = std::make_shared<KalvoFake::FakeUsbBackend>();
    backend->setResponder(&RespondAsDongle);
    ASSERT_EQ(kalvoInitWithBackend(backend), 0);

    // The engine's own settings, but no telemetry posts from this test.
    const std::string directory = "./embedded-engine/";
    {
        HubraLite::Settings::HubraLiteSettings settings;
        settings.GetTelemetrySettingsPtr()->m_EndpointHost.clear();
        ASSERT_TRUE(HubraLite::Settings::HubraLiteSettings::SaveToFile(&settings, directory));
    }
    KalvoTest::LongUpConnection connection;
    {
        std::lock_guard<std::mutex> lock(g_Seen.mutex);
        g_Seen.gloveListed = false;
        g_Seen.dongleLeftGlove = 0;
        g_Seen.rawSkeletonNodes = 0;
        g_Seen.connection = &connection;
    }
    ASSERT_EQ(connection.SetSettingsLocation(directory.c_str()), SdkResult_Success);
    connection.SetCoordinateSystem(KalvoTest::UnityLike(), true);
    ASSERT_EQ(connection.RegisterCallbackForLandscapeStream(&OnLandscape), SdkResult_Success);
    ASSERT_EQ(connection.RegisterCallbackForRawSkeletonStream(&OnRawSkeletons), SdkResult_Success);
    ASSERT_EQ(connection.ConnectToPresetGRPC(), SdkResult_Success);
    HubraLite::Devices::LibraryBridge::EmbeddedBridgeTiming timing;
    timing.gloveInfoRequestInterval = std::chrono::milliseconds(20);
    timing.boardTypeRequestSeconds = 0.05f;
    const bool bridgeStarted = connection.GetDeviceService()->AddLibraryBridge(
        std::make_unique<HubraLite::Devices::LibraryBridge::EmbeddedBridge>(timing));

    KalvoFake::FakeDeviceSetup setup;
    setup.vendorId = KALVO_DEFAULT_MAKER_VENDOR_ID;
    setup.productId = 0x0301;
    setup.serial = "0000D0E1";
    setup.interfaces = {{1, 7, 0x81, 0x01}, {2, 7, 0x82, 0x02}, {3, 7, 0x83, 0x03}};
    const int device = backend->plug(setup);

    const bool listed = WaitUntil([] {
        std::lock_guard<std::mutex> lock(g_Seen.mutex);
        return g_Seen.gloveListed && g_Seen.dongleLeftGlove == s_Glove;
    });
    // Flex samples until the glove's raw skeleton reaches the application.
    const bool estimated = listed && WaitUntil([&] {
        backend->deliver(device, s_LeftIn, FlexPacket(2048));
        std::lock_guard<std::mutex> lock(g_Seen.mutex);
        return g_Seen.rawSkeletonNodes > 0;
    });
    connection.Disconnect();
    kalvoResetLibrary();
    backend->setResponder(nullptr);

    std::lock_guard<std::mutex> lock(g_Seen.mutex);
    g_Seen.connection = nullptr;
    ASSERT_TRUE(bridgeStarted);
    ASSERT_TRUE(listed);
    EXPECT_EQ(g_Seen.family, DeviceFamilyType_Tarvi3);
    EXPECT_EQ(g_Seen.side, Side_Left);
    EXPECT_EQ(g_Seen.gloveDongle, s_Dongle);
    ASSERT_TRUE(estimated);
    // The built-in hand layout: the wrist, four thumb nodes and five per
    // finger.
    EXPECT_EQ(g_Seen.rawSkeletonNodes, 25u);
    EXPECT_EQ(backend->openHandles(), 0u);
    EXPECT_FALSE(backend->contextAlive());
}
