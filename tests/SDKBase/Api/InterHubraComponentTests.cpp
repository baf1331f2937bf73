/*
 * Drives the InterHubra functions as an application would and checks their results, flags, outputs
 * and log lines. The fixture puts loopback peer options in place before a test calls
 * InterHubra_Initialize, and shuts the component down afterwards. Tests that need a remote side
 * run a second InterHubraService, a bare transport or a mute socket in the same process on a free
 * loopback port. What the stream callback receives goes into g_Delivery when the test feeds the
 * frame itself, and into the locked g_Live when it comes over a connection. Connecting,
 * disconnecting and streaming finish some time after the call that asks for them, so tests poll
 * with WaitUntil before they rely on the effect.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Settings/SettingsLocation.h"
#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/InterHubra/InterHubraSettings.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "HubraSdkInterHubra.h"
#include "HubraLite/Components/StandaloneServices.h"
#include "tests/SDKBase/Api/InterHubraEdgeSupport.h"
#include "tests/SDKBase/Api/InterHubraRecordingSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace
{
namespace IH = HubraLite::InterHubra;

// What the stream callback saw (it runs on the caller's thread here).
struct Delivery
{
    uint32_t netID = 0;
    uint32_t frameID = 0;
    uint32_t gloveCount = 0;
    // Starts as true because the test expects false: the value has to come from the callback.
    bool hasLandscape = true;
    int gloveResult = -1;
    int wrongCountResult = -1;
    uint32_t firstGloveID = 0;
    int calls = 0;
};
// Has no lock: the test that reads it hands the frame over on its own thread, so the callback is
// over before the first check. SetUp resets it.
Delivery g_Delivery;

// Asks for the gloves twice, first with a count that is one too high, then with the right one. The
// order shows that a refused request leaves the frame's gloves available. With one glove in the
// frame it asks for 2, then for 1. The buffer holds gloveCount entries, so the first request has
// to be refused before anything is written.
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
    // A frame without gloves gives an empty vector, where reading element 0 would be undefined;
    // such a frame leaves the id at 0.
    g_Delivery.firstGloveID = gloves.empty() ? 0 : gloves[0].id;
}

class InterHubraComponent : public ::testing::Test
{
protected:
    // Runs before the test body, so the options are set by the time it calls
    // InterHubra_Initialize. A test that needs other options has to replace them before that call
    // too.
    void SetUp() override
    {
        IH::InterHubraPeerOptions options;
        options.transport.bindAddress = "127.0.0.1";
        options.transport.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        // A fatal failure here makes the framework skip the test body, so no test goes on without
        // a port.
        ASSERT_NE(options.transport.port, 0);
        KalvoSDK::Api::SetInterHubraPeerOptions(options);
        g_Delivery = Delivery{};
    }
    // Also runs after a test that has shut the component down itself or stopped half-way, so the
    // result of the shut-down is not checked. The callback and the options are process-wide and
    // would otherwise carry over into the next test.
    void TearDown() override
    {
        InterHubra_ShutDown();
        InterHubra_RegisterCallbackForInterHubraStream(nullptr);
        KalvoSDK::Api::SetInterHubraPeerOptions(IH::InterHubraPeerOptions());
    }
};

// In a process of its own (the test run again from its start), where no
// snapshot of net devices was taken and no recorded frame fetched yet: both
// outlive the service that made them, so an earlier test of this process may
// have left its own.
TEST_F(InterHubraComponent, WithoutAServiceOnlyTheServiceFreeCallsWork)
{
    // The style flag belongs to the whole process, so the old value is kept and put back at the
    // end. The "threadsafe" style starts the test program anew for the child instead of only
    // forking, which gives the child fresh global state.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expectations run in the child, whose failures do not reach the parent by themselves. The
    // block therefore turns them into exit code 1, and the parent accepts only 0. The frame is
    // filled with 0xAB and the flags start as true, so that the zeros and false found afterwards
    // must have been written by the refused calls.
    EXPECT_EXIT(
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
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Walks through the life of the component: a second Initialize is refused, the mode goes to net
// device and back, and after ShutDown a Start is refused until Initialize has been called again.
// The final Initialize leaves a component behind, which TearDown shuts down.
TEST_F(InterHubraComponent, LifecycleModeAndRequests)
{
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    EXPECT_EQ(InterHubra_Initialize(), SdkResult_FunctionCalledAtWrongTime);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);

    // Set to the opposite of the expected answer, so that a getter which returns success without
    // writing is caught.
    bool flag = true;
    EXPECT_EQ(InterHubra_GetIsNetDevice(&flag), SdkResult_Success);
    EXPECT_FALSE(flag);
    EXPECT_EQ(InterHubra_SetIsNetDevice(true), SdkResult_Success);
    EXPECT_EQ(InterHubra_GetIsNetDevice(&flag), SdkResult_Success);
    EXPECT_TRUE(flag);
    EXPECT_EQ(InterHubra_SetAutoFindNetDevices(true), SdkResult_Success);
    EXPECT_EQ(InterHubra_GetAutoFindNetDevices(&flag), SdkResult_Success);
    EXPECT_TRUE(flag);
    // A missing output pointer has a result code of its own, also while the component is running.
    EXPECT_EQ(InterHubra_GetAutoConnectNetDevices(nullptr), SdkResult_NullPointer);

    // Any number but 0 serves here, since the expected 0 then has to be written by the function.
    uint32_t count = 7;
    EXPECT_EQ(InterHubra_GetNumberOfAvailableNetDevices(&count), SdkResult_Success);
    EXPECT_EQ(count, 0u);
    NetDevicesLandscape landscape;
    EXPECT_EQ(InterHubra_GetNetDeviceLandscapeData(&landscape), SdkResult_Success);
    EXPECT_EQ(landscape.netDeviceCount, 0u);

    // A net device has no connections: remote requests fail.
    bool success = true;
    // There are two levels of result: the return value says that the call was carried out, the
    // flag whether the request succeeded. With no connection to send it on, pairing gives
    // SdkResult_Success and false.
    EXPECT_EQ(InterHubra_PairGlove(1, 5, &success), SdkResult_Success);
    EXPECT_FALSE(success);
    // This function has no success flag, so the failed request shows in the return value, and the
    // count is cleared from whatever it held.
    EXPECT_EQ(InterHubra_GloveCalibrationGetNumberOfSteps(1, GloveCalibrationArgs{5}, &count), SdkResult_Error);
    EXPECT_EQ(count, 0u);
    const float powers[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // Haptics have no flag and report success even with no connection, so the result does not tell
    // whether a glove was reached.
    EXPECT_EQ(InterHubra_SendHaptics(1, 5, powers), SdkResult_Success);
    char response[256] = "x";
    EXPECT_EQ(InterHubra_UpdateFirmware(1, 5, false, &success, response), SdkResult_Success);
    EXPECT_FALSE(success);
    // The buffer held "x" before the call, so the failure text has replaced it.
    EXPECT_STREQ(response, "not a valid client.");
    // No recording was started, and here the return value itself is the error, unlike the requests
    // above that report through the flag.
    EXPECT_EQ(InterHubra_StopRecording(&success), SdkResult_Error);

    EXPECT_EQ(InterHubra_SetIsNetDevice(false), SdkResult_Success);
    EXPECT_EQ(InterHubra_GetIsNetDevice(&flag), SdkResult_Success);
    EXPECT_FALSE(flag);

    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
    EXPECT_EQ(InterHubra_Start(), SdkResult_SdkNotInitialized);
    EXPECT_EQ(InterHubra_Initialize(), SdkResult_Success);
}

// Puts a message straight into the service without InterHubra_Start or a network. The callback
// runs inside OnInterHubraStreamMessage, so the checks can follow at once without waiting.
TEST_F(InterHubraComponent, StreamFramesReachTheCallbackWithTheirGloves)
{
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnStream), SdkResult_Success);
    IH::InterHubraService* service = KalvoSDK::Api::GetStandaloneInterHubraService();
    ASSERT_NE(service, nullptr);

    // Frame 42 is given one glove and no landscape; the callback has to report exactly that, with
    // 3 as the net id passed along with it.
    HubraLite::Brotocol::InterHubraStreamMessage frame(42, HubraLite::Definitions::Timestamp());
    frame.m_Gloves.push_back(std::make_unique<HubraLite::Definitions::Glove>(
        HubraLite::Definitions::GloveInfo(9, HubraLite::Definitions::Side::Right,
                                          HubraLite::Definitions::DeviceFamilyType::Tarvi2),
        new HubraLite::Definitions::TarviGloveRaw()));
    service->OnInterHubraStreamMessage(3, frame);

    EXPECT_EQ(g_Delivery.calls, 1);
    EXPECT_EQ(g_Delivery.netID, 3u);
    EXPECT_EQ(g_Delivery.frameID, 42u);
    EXPECT_EQ(g_Delivery.gloveCount, 1u);
    EXPECT_FALSE(g_Delivery.hasLandscape);
    // The frame has one glove and the callback asked for two: a count that does not match is an
    // argument error, not a partial copy.
    EXPECT_EQ(g_Delivery.wrongCountResult, SdkResult_InvalidArgument);
    EXPECT_EQ(g_Delivery.gloveResult, SdkResult_Success);
    EXPECT_EQ(g_Delivery.firstGloveID, 9u);

    Glove glove{};
    // The same request with the right count fails once the callback is over: the gloves of a
    // stream frame can be fetched only while its callback runs.
    EXPECT_EQ(InterHubra_GetInterHubraStreamGloveData(&glove, 1), SdkResult_DataNotAvailable);
}
// What the callback saw from a real connection (it runs on a network thread).
struct LiveDelivery
{
    // Guards the list, which the callback extends on a network thread while the test thread polls
    // it through Has.
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> gloves; // net id, glove id
    // Looks for the pair, not just the glove, so a frame that arrives under another net id does
    // not count. The same glove may be listed many times, because the tests send it again until it
    // is seen.
    bool Has(uint32_t netID, uint32_t gloveID)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& seen : gloves)
        {
            if (seen.first == netID && seen.second == gloveID)
            {
                return true;
            }
        }
        return false;
    }
};
// Outlives a single test. A test that uses it clears it before connecting, since a pair left by an
// earlier test, such as net id 1 with the same glove id, would end a wait too early.
LiveDelivery g_Live;

// Fetches the gloves before taking the lock, so the lock is held only while the ids are added. A
// failed fetch adds nothing, and shows in the test as a wait that runs out.
void OnLiveStream(uint32_t netID, const InterHubraStreamInfo* frame)
{
    std::vector<Glove> gloves(frame->gloveCount);
    if (InterHubra_GetInterHubraStreamGloveData(gloves.data(), frame->gloveCount) != SdkResult_Success)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(g_Live.mutex);
    for (const Glove& glove : gloves)
    {
        g_Live.gloves.emplace_back(netID, glove.id);
    }
}

// The net device's local device service: every request succeeds.
class AcceptingDevices : public IH::IRemoteDeviceRequests
{
public:
    // Finishes the command within the call, so a requester waiting for the answer is released. The
    // counter goes up first: whoever has seen the answer also finds the request counted.
    void EnqueueDeviceCommand(std::shared_ptr<HubraLite::ICommand> command) override
    {
        requests++;
        command->Finish(HubraLite::CommandResult::Succeeded);
    }
    // Atomic because a test reads it while the net device may be passing on another request.
    std::atomic<int> requests{0};
};

std::unique_ptr<HubraLite::Definitions::Glove> MakeGlove(uint32_t id)
{
    return std::make_unique<HubraLite::Definitions::Glove>(
        HubraLite::Definitions::GloveInfo(id, HubraLite::Definitions::Side::Left,
                                          HubraLite::Definitions::DeviceFamilyType::Tarvi2),
        new HubraLite::Definitions::TarviGloveRaw());
}

using InterHubraEdgeTest::LoopbackPeer;
using InterHubraEdgeTest::NegotiatedWith;
using InterHubraEdgeTest::NetDeviceCount;

// A net device of its own on a free loopback port, with the password given.
std::unique_ptr<IH::InterHubraService> StartNetDevice(uint16_t port, const std::string& password)
{
    IH::InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = port;
    options.transport.password = password;
    // The first argument makes it a net device from the start. The caller owns the service and has
    // to stop it before another one can take the same port.
    auto netDevice = std::make_unique<IH::InterHubraService>(true, options);
    netDevice->Start();
    return netDevice;
}

// Follows one connection through its whole use: connect, stream, request, record, fetch the
// recording, disconnect. It is the first connection of this component, so it has net id 1, and the
// later steps address it by that number.
TEST_F(InterHubraComponent, AClientConnectsStreamsRequestsRecordsAndDisconnectsThroughTheFunctions)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    IH::InterHubraPeerOptions deviceOptions;
    deviceOptions.transport.bindAddress = "127.0.0.1";
    deviceOptions.transport.port = port;
    // Declared before the service that is given its address, so it is destroyed after it.
    AcceptingDevices devices;
    IH::InterHubraService netDevice(true, deviceOptions);
    netDevice.SetDeviceService(&devices);
    netDevice.Start();
    {
        std::lock_guard<std::mutex> lock(g_Live.mutex);
        g_Live.gloves.clear();
    }

    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnLiveStream), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    bool flag = true;
    EXPECT_EQ(InterHubra_GetAutoFindNetDevices(&flag), SdkResult_Success);
    EXPECT_FALSE(flag);

    // Asked right after the start, before the service's first tick: carried out.
    const InterHubraPeerInfo peer = LoopbackPeer(port);
    EXPECT_EQ(InterHubra_ConnectToNetDevice(peer), SdkResult_Success);
    // The connect call returns before the connection exists, so the landscape is polled until it
    // shows one entry.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return NetDeviceCount() == 1; }));
    NetDevicesLandscape landscape;
    ASSERT_EQ(InterHubra_GetNetDeviceLandscapeData(&landscape), SdkResult_Success);
    EXPECT_EQ(landscape.netDevices[0].id, 1u);
    EXPECT_STREQ(landscape.netDevices[0].hostName, "bench");
    EXPECT_EQ(std::string(landscape.netDevices[0].ipAddress), "127.0.0.1|" + std::to_string(port));
    // The available list is rebuilt just after the landscape.
    uint32_t available = 0;
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        return InterHubra_GetNumberOfAvailableNetDevices(&available) == SdkResult_Success && available == 1;
    })) << "a connected net device is available";

    // Sends the glove again on every poll, as a frame sent before the connection is ready to
    // stream would not arrive. It is true once the callback has seen the glove from net id 1. Each
    // use takes a new glove id, so that frames of an earlier step cannot satisfy it.
    const auto stream = [&](uint32_t gloveID) {
        const std::unique_ptr<HubraLite::Definitions::Glove> glove = MakeGlove(gloveID);
        return KalvoTest::WaitUntil([&] {
            netDevice.CloneAndAddGloveData(glove.get());
            return g_Live.Has(1, gloveID);
        });
    };
    ASSERT_TRUE(stream(51));

    bool success = false;
    EXPECT_EQ(InterHubra_PairGlove(1, 5, &success), SdkResult_Success);
    EXPECT_TRUE(success);
    // An unknown net id is not an argument error: the call succeeds and the flag says that nothing
    // was paired.
    EXPECT_EQ(InterHubra_PairGlove(7, 5, &success), SdkResult_Success);
    EXPECT_FALSE(success) << "no connection has net id 7";
    // Haptics give no answer to wait for, so the count is taken beforehand and polled until it
    // rises. The pairing above is already in it, because its answer came after the count.
    const int before = devices.requests.load();
    const float powers[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    EXPECT_EQ(InterHubra_SendHaptics(1, 5, powers), SdkResult_Success);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return devices.requests.load() > before; }));

    KalvoTimestamp now{};
    HubraLite::SDKConversion::TimestampToWrapper(HubraLite::Definitions::Timestamp::DateTimeUTCNow(), now);
    EXPECT_EQ(InterHubra_StartRecording(now, &success), SdkResult_Success);
    EXPECT_TRUE(success);
    // Waiting for glove 52 between start and stop makes sure that a frame arrived while the
    // recording ran. Glove 51 was streamed before it and would prove nothing.
    ASSERT_TRUE(stream(52));
    EXPECT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);

    const InterHubraRecordingTest::Fetched fetched = InterHubraRecordingTest::FetchRecording(1);
    EXPECT_TRUE(fetched.ended);
    EXPECT_TRUE(fetched.Has(52));
    bool last = false;
    InterHubraStreamInfo none;
    // The end of a recording is reported once; a fetch beyond it is an error, not a second last
    // frame.
    EXPECT_EQ(InterHubra_GetNextRecordedFrame(1, &none, &last), SdkResult_Error);

    EXPECT_EQ(InterHubra_DisconnectFromNetDevice(peer), SdkResult_Success);
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 0; }));
    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
    // The test's own net device is stopped after the component, which has ended its connection by
    // then.
    netDevice.Stop(true);
}

// Replaces the whole settings file at the process's default location. The folder is made first
// because opening a file for writing does not create it.
void WriteInterHubraSettings(const std::string& text)
{
    const std::string path = HubraLite::Definitions::Settings::SettingsLocation::Default().GetFilePath(
        IH::InterHubraSettings::s_FileName);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The file names another port than the one SetUp chose, and the client below connects to the
// file's port, so the test passes only if the file's value is used.
TEST_F(InterHubraComponent, TheSettingsFileIsReadAtInitializeAndThePasswordNeverLogged)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    WriteInterHubraSettings("{\"netDevicePort\": " + std::to_string(port) +
                            ", \"bindAddress\": \"127.0.0.1\", \"password\": \"Bench-Secret-7\", "
                            "\"autoFindNetDevices\": true, \"autoConnectNetDevices\": true}");
    // Starts before InterHubra_Initialize so that it also covers the reading of the file. It is
    // checked after the client has stopped, and so covers the password exchange as well.
    KalvoTest::LogCapture log;
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    bool flag = false;
    EXPECT_EQ(InterHubra_GetAutoFindNetDevices(&flag), SdkResult_Success);
    EXPECT_TRUE(flag);
    EXPECT_EQ(InterHubra_GetAutoConnectNetDevices(&flag), SdkResult_Success);
    EXPECT_TRUE(flag);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    ASSERT_EQ(InterHubra_SetIsNetDevice(true), SdkResult_Success);

    // The net device listens on the file's port and asks for its password.
    IH::InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = 0;
    options.transport.password = "Bench-Secret-7";
    IH::InterHubraService client(false, options, [] { return std::vector<std::string>{"127.0.0.1"}; });
    client.Start();
    const HubraLite::Definitions::PeerInfo peer("bench", "127.0.0.1", port, HubraLite::Definitions::Version(3, 1, 1),
                                                HubraLite::Definitions::Timestamp::DateTimeUTCNow());
    const auto connect = std::make_shared<HubraLite::InterHubra::Command::ConnectToNetDevice>(peer);
    EXPECT_EQ(client.EnqueueAndWaitForCommand(connect), HubraLite::CommandResult::Succeeded);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        const auto landscape = client.GetNetDeviceLandscape().GetNetDeviceLandscapeData();
        // A finished connect command is not yet a connection: the entry can be in the landscape
        // with the address "DISCONNECTED". The size is checked first because begin() of an empty
        // map must not be dereferenced.
        return landscape.size() == 1 && landscape.begin()->second.GetIP() != "DISCONNECTED";
    }));
    client.Stop(true);
    EXPECT_EQ(log.Count("Bench-Secret-7"), 0u);
}

// A net device that refuses the connection (a wrong password) ends it, so
// that a later connect to the same address tries again.
TEST_F(InterHubraComponent, ARefusedConnectionEndsSoALaterConnectToTheSameAddressTriesAgain)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    std::unique_ptr<IH::InterHubraService> netDevice = StartNetDevice(port, "SomeOtherSecret");
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    KalvoTest::LogCapture log;
    // Reports success although the password is wrong: the refusal comes later from the other side,
    // and the test can see it only in the log.
    EXPECT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(port)), SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("Client| ID_INVALID_PASSWORD"); }));
    netDevice->Stop(true);
    // The first service has to be gone before the second one binds the same port.
    netDevice.reset();

    // This time with the shared default password, which the component uses because this test gives
    // it no other.
    netDevice = StartNetDevice(port, IH::InterHubraPeer::s_Password);
    EXPECT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(port)), SdkResult_Success);
    EXPECT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 1; }));
    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
    netDevice->Stop(true);
}

// Checks that a bad start time is refused before a recording starts, with the flag cleared and one
// log line, and that a good time passes under the same conditions.
TEST_F(InterHubraComponent, StartRecordingRefusesAnUnsetOrImpossibleStartTime)
{
    using Info = HubraLite::Definitions::TimestampInfo;
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    struct Case
    {
        const char* name;
        uint64_t time;
    };
    // The arguments end with hour, day, month and year, so this is 12:00 on 1 June 2024. The bad
    // cases change one part of it: 31, 4 is 31 April, and 1, 13 is the first day of a month 13.
    const uint64_t calendar = Info(0, 0, 0, 12, 1, 6, 2024, false).ToTimestamp().GetTime();
    // The timecode case is the valid time with one more bit set, so that bit alone is the reason
    // for its refusal.
    const std::vector<Case> cases = {
        {"unset", 0},
        {"a timecode", calendar | HubraLite::Definitions::Timestamp::s_TimecodeBit},
        {"month 13", Info(0, 0, 0, 12, 1, 13, 2024, false).ToTimestamp().GetTime()},
        {"31 April", Info(0, 0, 0, 12, 31, 4, 2024, false).ToTimestamp().GetTime()},
        {"year 1000000", Info(0, 0, 0, 12, 1, 6, 1000000, false).ToTimestamp().GetTime()},
        {"year 1900", Info(0, 0, 0, 12, 1, 6, 1900, false).ToTimestamp().GetTime()},
        {"all ones", ~uint64_t{0}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // A new capture for each case, so that the counts below are per call.
        KalvoTest::LogCapture log;
        bool success = true;
        EXPECT_EQ(InterHubra_StartRecording(KalvoTimestamp{entry.time}, &success), SdkResult_InvalidArgument);
        EXPECT_FALSE(success);
        EXPECT_EQ(log.Count("InterHubra_StartRecording"), 1u);
        // One line about the recording; the component's own start-up lines
        // may come from its thread meanwhile.
        EXPECT_EQ(log.Count("ecording"), 1u);
    }
    bool success = false;
    EXPECT_EQ(InterHubra_StartRecording(KalvoTimestamp{calendar}, &success), SdkResult_Success);
    EXPECT_TRUE(success) << "a calendar time with no connection starts a recording on none";
}

// Gives 0 when there is no entry or the landscape cannot be read, so a caller has to wait for a
// connection first. The static buffer is overwritten by each call, so this is for one thread at a
// time.
uint32_t FirstNetDeviceID()
{
    static NetDevicesLandscape s_Landscape;
    if (InterHubra_GetNetDeviceLandscapeData(&s_Landscape) != SdkResult_Success || s_Landscape.netDeviceCount == 0)
    {
        return 0;
    }
    return s_Landscape.netDevices[0].id;
}

KalvoTimestamp Now()
{
    KalvoTimestamp now{};
    HubraLite::SDKConversion::TimestampToWrapper(HubraLite::Definitions::Timestamp::DateTimeUTCNow(), now);
    return now;
}

TEST_F(InterHubraComponent, AConnectToAnAddressOfNoOneNetDeviceIsRefusedAtOnceWithOneLine)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    // Listens during the refused cases too, so an address such as "localhost" would find a net
    // device if it were let through.
    std::unique_ptr<IH::InterHubraService> netDevice = StartNetDevice(port, IH::InterHubraPeer::s_Password);
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    struct Case
    {
        const char* address;
        uint16_t port;
    };
    const std::vector<Case> cases = {
        {"300.1.1.1", port},       {"localhost", port},       {"", port},          {"127.0.0.1", 0},
        {"127.1", port},           {" 127.0.0.1", port},      {"127.0.0.1|1", port}, {"::1", port},
        {"0.0.0.0", port},         {"255.255.255.255", port}, {"224.0.0.1", port},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(std::string("'") + entry.address + "' port " + std::to_string(entry.port));
        KalvoTest::LogCapture log;
        // Starts from a valid peer and replaces the address, so the address or the port is the
        // only thing wrong with it. snprintf keeps the text within the field and ends it with a
        // zero.
        InterHubraPeerInfo peer = LoopbackPeer(entry.port);
        std::snprintf(peer.address, sizeof(peer.address), "%s", entry.address);
        EXPECT_EQ(InterHubra_ConnectToNetDevice(peer), SdkResult_InvalidArgument);
        EXPECT_EQ(log.Count("Cannot connect to"), 1u);
        EXPECT_EQ(log.Count("", 3), 1u) << "one line, an error";
    }
    // Nothing was kept of them: a recording starts on no connection, and the
    // first connection made gets the first net id.
    bool success = false;
    EXPECT_EQ(InterHubra_StartRecording(Now(), &success), SdkResult_Success);
    EXPECT_TRUE(success);
    EXPECT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(port)), SdkResult_Success);
    ASSERT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 1; }));
    // Eleven connects were refused before this one; had each of them used up a net id, this would
    // be 12.
    EXPECT_EQ(FirstNetDeviceID(), 1u);
    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
    netDevice->Stop(true);
}

// A UDP socket on the loopback port that reads nothing and answers nothing.
class SilentSocket
{
public:
    explicit SilentSocket(uint16_t port)
    {
        // A bound socket makes the system accept the datagrams and drop them unread. With no
        // socket on the port the sender could be told that it is unreachable, which is a different
        // case from silence.
        m_Descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The constructor does not throw: if the socket cannot be made or bound, the descriptor
        // ends as -1, and the test has to ask IsOpen before it relies on the port being held.
        if (m_Descriptor >= 0 && bind(m_Descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        {
            close(m_Descriptor);
            m_Descriptor = -1;
        }
    }
    ~SilentSocket()
    {
        if (m_Descriptor >= 0)
        {
            close(m_Descriptor);
        }
    }
    // A copy would close the same descriptor a second time, by which point the number may belong
    // to another file.
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool IsOpen() const { return m_Descriptor >= 0; }

private:
    int m_Descriptor = -1;
};

// A transport on the loopback port that takes connections with the shared
// password and keeps them, but never answers the protocol negotiation.
std::unique_ptr<HubraLite::Transport::TransportPeer> StartNonNegotiatingRemote(uint16_t port)
{
    HubraLite::Transport::TransportOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = port;
    // With the right password the transport accepts the connection, so the attempt gets as far as
    // the negotiation and stops there.
    options.password = IH::InterHubraPeer::s_Password;
    options.admissionTimeoutMs = 0;
    auto peer = std::make_unique<HubraLite::Transport::TransportPeer>(options);
    HubraLite::Transport::SocketDescriptor descriptor;
    descriptor.hostAddress = "127.0.0.1";
    descriptor.port = port;
    // A null result tells the test that the port could not be taken; it checks for that before
    // connecting.
    if (peer->Startup(4, &descriptor, 1) != HubraLite::Transport::StartupResult::Started)
    {
        return nullptr;
    }
    peer->SetMaximumIncomingConnections(4);
    return peer;
}

// Runs the same story twice: an attempt that stalls, first with a silent port and then with a
// transport that does not negotiate, followed by a net device on the same port that must be
// reachable. Both rounds use one component, so anything left of a failed attempt would get in the
// way of the next connect.
TEST_F(InterHubraComponent, AConnectNotMadeAndNegotiatedInTimeEndsAndALaterConnectToTheSameAddressWorks)
{
    IH::InterHubraPeerOptions options;
    options.transport.bindAddress = "127.0.0.1";
    options.transport.port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    // Short, so that the two stalled attempts end quickly. It applies to the good connects as
    // well, which is why those are repeated below.
    options.connectTimeoutSeconds = 0.3;
    KalvoSDK::Api::SetInterHubraPeerOptions(options);
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);

    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    // The net id of the last good connection, carried from the first round into the second.
    uint32_t lastNetID = 0;
    for (const bool transportAnswers : {false, true})
    {
        SCOPED_TRACE(transportAnswers ? "the transport answers, the negotiation does not" : "nothing answers");
        {
            // Lives only in this inner block: leaving it closes the socket or destroys the
            // transport and frees the port for the net device that follows.
            auto silent = transportAnswers ? nullptr : std::make_unique<SilentSocket>(port);
            auto remote = transportAnswers ? StartNonNegotiatingRemote(port) : nullptr;
            ASSERT_TRUE(transportAnswers ? remote != nullptr : silent->IsOpen());
            KalvoTest::LogCapture log;
            EXPECT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(port)), SdkResult_Success);
            ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("was not made and negotiated within"); }));
            EXPECT_EQ(log.Count("was not made and negotiated within"), 1u);
            ASSERT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 0; })) << "the attempt is gone";
            if (remote)
            {
                remote->Shutdown(0);
            }
        }
        // A net device there now: a connect to the same address is carried
        // out.
        IH::InterHubraPeerOptions deviceOptions;
        deviceOptions.transport.bindAddress = "127.0.0.1";
        deviceOptions.transport.port = port;
        // Starts as a client and is switched by a command whose end is awaited, so the mode change
        // is finished before the component tries to connect.
        auto netDevice = std::make_unique<IH::InterHubraService>(false, deviceOptions);
        netDevice->Start();
        ASSERT_EQ(netDevice->EnqueueAndWaitForCommand(std::make_shared<IH::Command::SetIsNetDevice>(true)),
                  HubraLite::CommandResult::Succeeded)
            << "the net device listens";
        // The short time-out holds for this attempt too: on a loaded machine
        // it may end it before the negotiation, and the application connects
        // again.
        ASSERT_TRUE(KalvoTest::WaitUntil([port] {
            InterHubra_ConnectToNetDevice(LoopbackPeer(port));
            return NegotiatedWith(port);
        }));
        // In the first round the stalled attempt takes id 1, so the good one has at least 2, and 2
        // > 0 + 1. If that was 2, the second stalled attempt takes 3 and the next good one at
        // least 4, and 4 > 2 + 1. Further tries only raise the number, hence greater and not
        // equal.
        EXPECT_GT(FirstNetDeviceID(), lastNetID + 1) << "the first attempt had a net id of its own";
        lastNetID = FirstNetDeviceID();
        EXPECT_EQ(InterHubra_DisconnectFromNetDevice(LoopbackPeer(port)), SdkResult_Success);
        // The next round starts from an empty landscape, as its own wait for zero would otherwise
        // look at this connection.
        ASSERT_TRUE(KalvoTest::WaitUntil([] { return NetDeviceCount() == 0; }));
        netDevice->Stop(true);
    }
    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
}

TEST_F(InterHubraComponent, StartRecordingWithALiveAndADeadConnectionReportsTheLiveOnesResult)
{
    const uint16_t livePort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    const uint16_t deadPort = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(livePort, 0);
    ASSERT_NE(deadPort, 0);
    IH::InterHubraPeerOptions deviceOptions;
    deviceOptions.transport.bindAddress = "127.0.0.1";
    deviceOptions.transport.port = livePort;
    AcceptingDevices devices;
    IH::InterHubraService netDevice(true, deviceOptions);
    netDevice.SetDeviceService(&devices);
    netDevice.Start();
    // Holds the second address without answering, so that connection stays in the making while the
    // recording is started and stopped.
    SilentSocket dead(deadPort);
    ASSERT_TRUE(dead.IsOpen());
    {
        std::lock_guard<std::mutex> lock(g_Live.mutex);
        g_Live.gloves.clear();
    }
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_RegisterCallbackForInterHubraStream(&OnLiveStream), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    const auto stream = [&](uint32_t gloveID) {
        const std::unique_ptr<HubraLite::Definitions::Glove> glove = MakeGlove(gloveID);
        return KalvoTest::WaitUntil([&] {
            netDevice.CloneAndAddGloveData(glove.get());
            return g_Live.Has(1, gloveID);
        });
    };
    EXPECT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(livePort)), SdkResult_Success);
    // Waiting for the stream before the second connect also fixes the order in which the net ids
    // are given out.
    ASSERT_TRUE(stream(61)) << "the live connection (net id 1) streams";
    // The dead one (net id 2) is still being made while the recording runs.
    EXPECT_EQ(InterHubra_ConnectToNetDevice(LoopbackPeer(deadPort)), SdkResult_Success);

    bool success = false;
    EXPECT_EQ(InterHubra_StartRecording(Now(), &success), SdkResult_Success);
    // A connection that is not yet made cannot answer the request; it must neither turn the result
    // to false nor keep the call from returning.
    EXPECT_TRUE(success);
    ASSERT_TRUE(stream(62));
    EXPECT_EQ(InterHubra_StopRecording(&success), SdkResult_Success);
    EXPECT_TRUE(success);
    const InterHubraRecordingTest::Fetched fetched = InterHubraRecordingTest::FetchRecording(1);
    EXPECT_TRUE(fetched.ended);
    // The live connection's frames are recorded in full use: glove 62 was sent only after the
    // start.
    EXPECT_TRUE(fetched.Has(62));
    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
    netDevice.Stop(true);
}

TEST_F(InterHubraComponent, ARequestToANetDeviceWithoutTheServiceItNeedsLogsTheNetDevicesAnswer)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    // A net device with neither a device nor a calibration service.
    std::unique_ptr<IH::InterHubraService> netDevice = StartNetDevice(port, IH::InterHubraPeer::s_Password);
    ASSERT_EQ(InterHubra_Initialize(), SdkResult_Success);
    ASSERT_EQ(InterHubra_Start(), SdkResult_Success);
    // Connects again on each poll, so an attempt that ends early does not fail the test. It waits
    // for the negotiation and not merely for an entry in the landscape, as the requests below need
    // a connection that can carry them.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        InterHubra_ConnectToNetDevice(LoopbackPeer(port));
        return NegotiatedWith(port);
    }));
    // Read from the landscape and not assumed to be 1, since repeated attempts may have used up
    // earlier ids.
    const uint32_t netID = FirstNetDeviceID();
    struct Case
    {
        const char* name;
        std::function<int(bool*)> request;
        // The text the net device sends back; the log line on this side has to contain it.
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"pairing", [&](bool* success) { return InterHubra_PairGlove(netID, 5, success); }, "No device service."},
        {"calibration",
         [&](bool* success) { return InterHubra_GloveCalibrationStart(netID, GloveCalibrationArgs{5}, success); },
         "No calibration service."},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        KalvoTest::LogCapture log;
        bool success = true;
        // The request reached the net device and was answered, so the call succeeds and only the
        // flag carries the refusal.
        EXPECT_EQ(entry.request(&success), SdkResult_Success);
        EXPECT_FALSE(success);
        EXPECT_EQ(log.Count(std::string("The net device refused the request: ") + entry.answer), 1u);
        // The refusal must be recognised as an answer, not reported as a reply of an unexpected
        // type.
        EXPECT_EQ(log.Count("Returned type is not"), 0u);
    }
    EXPECT_EQ(InterHubra_ShutDown(), SdkResult_Success);
    netDevice->Stop(true);
}
} // namespace
