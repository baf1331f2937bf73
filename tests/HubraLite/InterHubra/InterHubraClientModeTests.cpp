#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Devices/Command/BaseDeviceCommand.h"
#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "tests/HubraLite/InterHubra/InterHubraTestPeers.h"
#include "tests/support/TestSupport.h"

namespace InterHubraClientModeTests
{
// A client-mode service and a net-device-mode service in one process, talking
// over loopback: discovery, connection, streaming, remote requests,
// recording and disconnection, all through the client service's commands.
namespace
{
using namespace InterHubraTest;
using Definitions::PeerInfo;
using Definitions::Timestamp;
using KalvoTest::WaitUntil;

// The net device's local device service: keeps what it was asked and
// succeeds.
class RecordingDevices : public IRemoteDeviceRequests
{
public:
    void EnqueueDeviceCommand(std::shared_ptr<ICommand> command) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Names.push_back(command->GetTypeName());
            if (auto* device = dynamic_cast<Devices::Command::BaseDeviceCommand*>(command.get()))
            {
                m_GloveIDs.push_back(device->GetGloveID());
            }
        }
        command->Finish(CommandResult::Succeeded);
    }
    bool Saw(const std::string& name, uint32_t gloveID)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (size_t index = 0; index < m_Names.size(); ++index)
        {
            if (m_Names[index] == name && index < m_GloveIDs.size() && m_GloveIDs[index] == gloveID)
            {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Names;
    std::vector<uint32_t> m_GloveIDs;
};

// What reached the client service's stream callback: the glove ids per net id.
struct Received
{
    std::mutex mutex;
    std::set<std::pair<uint32_t, uint32_t>> gloves;
    std::atomic<int> frames{0};

    bool Has(uint32_t netID, uint32_t gloveID)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return gloves.count({netID, gloveID}) != 0;
    }
};

std::unique_ptr<Definitions::Glove> MakeGlove(uint32_t id)
{
    return std::make_unique<Definitions::Glove>(
        Definitions::GloveInfo(id, Definitions::Side::Left, Definitions::DeviceFamilyType::Tarvi2),
        new Definitions::TarviGloveRaw());
}

class ClientModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
        ASSERT_NE(port, 0);
        netDevice = std::make_unique<InterHubraService>(true, LoopbackOptions(port));
        netDevice->SetDeviceService(&devices);
        netDevice->Start();

        InterHubraPeerOptions options = LoopbackOptions(0);
        options.transport.discoveryTarget = "127.0.0.1";
        options.transport.port = port;
        options.transport.discoveryPort = port;
        client = std::make_unique<InterHubraService>(false, options,
                                                     [] { return std::vector<std::string>{"127.0.0.1"}; });
        client->RegisterOnInterHubraStream([this](uint32_t netID, const Brotocol::InterHubraStreamMessage* frame) {
            std::lock_guard<std::mutex> lock(received.mutex);
            for (const auto& glove : frame->m_Gloves)
            {
                received.gloves.insert({netID, glove->GetInfo().GetDeviceID()});
            }
            received.frames++;
        });
        client->Start();
    }

    void TearDown() override
    {
        if (client)
        {
            client->Stop(true);
        }
        client.reset();
        if (netDevice)
        {
            netDevice->Stop(true);
        }
        netDevice.reset();
    }

    PeerInfo LoopbackPeer() const
    {
        return PeerInfo("bench", "127.0.0.1", port, Definitions::Version(3, 1, 1), Timestamp::DateTimeUTCNow());
    }

    CommandResult Connect(const PeerInfo& peer)
    {
        return client->EnqueueAndWaitForCommand(std::make_shared<Command::ConnectToNetDevice>(peer));
    }

    // Feeds the glove to the net device until the client's callback saw it
    // from the net id.
    bool Stream(uint32_t netID, uint32_t gloveID)
    {
        const std::unique_ptr<Definitions::Glove> glove = MakeGlove(gloveID);
        return WaitUntil([&] {
            netDevice->CloneAndAddGloveData(glove.get());
            return received.Has(netID, gloveID);
        });
    }

    // The landscape's entry of the net id: its IP text, or empty.
    std::string LandscapeIP(uint32_t netID) const
    {
        const Definitions::NetDevicesLandscape landscape = client->GetNetDeviceLandscape();
        const auto found = landscape.GetNetDeviceLandscapeData().find(netID);
        return found == landscape.GetNetDeviceLandscapeData().end() ? std::string() : found->second.GetIP();
    }

    uint16_t port = 0;
    RecordingDevices devices;
    Received received;
    std::unique_ptr<InterHubraService> netDevice;
    std::unique_ptr<InterHubraService> client;
};

TEST_F(ClientModeTest, FindsConnectsStreamsRequestsRecordsAndDisconnects)
{
    EXPECT_FALSE(client->GetAutoFindNetDevices()) << "a client searches only when asked";
    EXPECT_FALSE(client->GetAutoConnectNetDevices());

    // Discovery on request.
    client->SetAutoFindNetDevices(true);
    std::vector<PeerInfo> available;
    ASSERT_TRUE(WaitUntil([&] {
        // Again while nothing answered: the first ping may beat the net
        // device's socket.
        client->TriggerNetDeviceSearch();
        available = client->GetAvailableNetDevices();
        return !available.empty();
    }));
    client->SetAutoFindNetDevices(false);
    ASSERT_EQ(available.size(), 1u);
    EXPECT_EQ(available[0].GetAddress(), "127.0.0.1");
    EXPECT_EQ(available[0].GetPort(), port);

    // Connection by the found record; the landscape shows it under net id 1.
    ASSERT_EQ(Connect(available[0]), CommandResult::Succeeded);
    EXPECT_EQ(client->EnqueueAndWaitForCommand(std::make_shared<Command::ConnectToNetDevice>(available[0])),
              CommandResult::Failed)
        << "a second connection to the same net device";
    const std::string ip = "127.0.0.1|" + std::to_string(port);
    ASSERT_TRUE(WaitUntil([&] { return LandscapeIP(1) == ip; }));
    EXPECT_EQ(client->GetNetDeviceLandscape().GetNetDeviceLandscapeData().at(1).GetName(), available[0].GetName());

    // Frames reach the callback with the net id.
    ASSERT_TRUE(Stream(1, 21));

    // Remote requests go to the connection with the net id.
    auto pair = std::make_shared<Command::Pair>(1, 5, 0);
    EXPECT_EQ(client->EnqueueAndWaitForCommand(pair), CommandResult::Succeeded) << pair->GetMessageResponse();
    EXPECT_TRUE(devices.Saw("Pair", 5));
    auto unknown = std::make_shared<Command::Unpair>(9, 5);
    EXPECT_EQ(client->EnqueueAndWaitForCommand(unknown), CommandResult::Failed);
    EXPECT_EQ(unknown->GetMessageResponse(), "no peer with netdevice id 9 found.");
    ASSERT_TRUE(client->EnqueueCommand(std::make_shared<Command::SetHaptics>(
        1, 6, std::array<float, 5>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f})));
    EXPECT_TRUE(WaitUntil([&] { return devices.Saw("SetHaptics", 6); }));

    // Recording on every connection, then its frames one by one.
    EXPECT_EQ(client->EnqueueAndWaitForCommand(
                  std::make_shared<Command::StartInterHubraRecording>(Timestamp::DateTimeUTCNow())),
              CommandResult::Succeeded);
    ASSERT_TRUE(Stream(1, 22));
    EXPECT_EQ(client->EnqueueAndWaitForCommand(std::make_shared<Command::StopInterHubraRecording>(Timestamp())),
              CommandResult::Succeeded);
    const TakenRecording taken =
        TakeRecording([&](const auto& command) { return client->EnqueueAndWaitForCommand(command); });
    EXPECT_TRUE(taken.ended);
    std::set<uint32_t> recordedGloves;
    for (const auto& frame : taken.frames)
    {
        for (const auto& glove : frame->m_Gloves)
        {
            recordedGloves.insert(glove->GetInfo().GetDeviceID());
        }
    }
    EXPECT_EQ(recordedGloves.count(22), 1u) << "a frame streamed while recording is in the recording";
    EXPECT_EQ(client->EnqueueAndWaitForCommand(std::make_shared<Command::GetNextInterHubraRecordingFrame>(1)),
              CommandResult::Failed)
        << "every recorded frame was taken";

    // Disconnection removes the connection; a new one gets the next net id.
    EXPECT_EQ(client->EnqueueAndWaitForCommand(std::make_shared<Command::DisconnectFromNetDevice>(available[0])),
              CommandResult::Succeeded);
    EXPECT_EQ(client->EnqueueAndWaitForCommand(std::make_shared<Command::DisconnectFromNetDevice>(available[0])),
              CommandResult::Failed);
    ASSERT_TRUE(WaitUntil([&] { return client->GetNetDeviceLandscape().GetNetDeviceLandscapeData().empty(); }));
    auto gone = std::make_shared<Command::Pair>(1, 5, 0);
    EXPECT_EQ(client->EnqueueAndWaitForCommand(gone), CommandResult::Failed);
    EXPECT_EQ(gone->GetMessageResponse(), "no peer with netdevice id 1 found.");

    ASSERT_EQ(Connect(LoopbackPeer()), CommandResult::Succeeded);
    ASSERT_TRUE(WaitUntil([&] { return LandscapeIP(2) == ip; }));
    EXPECT_TRUE(Stream(2, 23));
}

TEST_F(ClientModeTest, AutoConnectConnectsToEveryFoundNetDevice)
{
    client->SetAutoFindNetDevices(true);
    client->SetAutoConnectNetDevices(true);
    // A round finds the net device; a later round connects to it.
    ASSERT_TRUE(WaitUntil([&] {
        client->TriggerNetDeviceSearch();
        return !LandscapeIP(1).empty();
    }));
    EXPECT_TRUE(Stream(1, 31));
    // Further rounds connect nothing twice.
    client->TriggerNetDeviceSearch();
    client->TriggerNetDeviceSearch();
    EXPECT_TRUE(Stream(1, 32));
    EXPECT_EQ(client->GetNetDeviceLandscape().GetNetDeviceLandscapeData().size(), 1u);
}

TEST_F(ClientModeTest, SwitchingToNetDeviceModeDropsTheConnections)
{
    ASSERT_EQ(Connect(LoopbackPeer()), CommandResult::Succeeded);
    ASSERT_TRUE(Stream(1, 41));
    // Only the client side is looked at: its own net device may not get the
    // port the other one holds, and keeps trying.
    ASSERT_EQ(client->EnqueueAndWaitForCommand(std::make_shared<Command::SetIsNetDevice>(true)),
              CommandResult::Succeeded);
    auto pair = std::make_shared<Command::Pair>(1, 5, 0);
    EXPECT_EQ(client->EnqueueAndWaitForCommand(pair), CommandResult::Failed);
    EXPECT_EQ(pair->GetMessageResponse(), "not a valid client.");
    EXPECT_EQ(client->EnqueueAndWaitForCommand(std::make_shared<Command::ConnectToNetDevice>(LoopbackPeer())),
              CommandResult::Failed);
    EXPECT_TRUE(WaitUntil([&] { return client->GetNetDeviceLandscape().GetNetDeviceLandscapeData().empty(); }));
    EXPECT_TRUE(client->GetAvailableNetDevices().empty());
}
// A connect queued right after the client service starts (before its first
// tick has built the discovery connector) is carried out, not refused.
TEST(ClientModeStartTest, CommandsQueuedRightAfterTheStartAreCarriedOut)
{
    const uint16_t port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(port, 0);
    InterHubraService netDevice(true, LoopbackOptions(port));
    netDevice.Start();
    InterHubraPeerOptions options = LoopbackOptions(0);
    options.transport.port = port;
    InterHubraService client(false, options, [] { return std::vector<std::string>{"127.0.0.1"}; });

    const auto connect = std::make_shared<Command::ConnectToNetDevice>(
        PeerInfo("bench", "127.0.0.1", port, Definitions::Version(3, 1, 1), Timestamp::DateTimeUTCNow()));
    const auto record = std::make_shared<Command::StartInterHubraRecording>(Timestamp::DateTimeUTCNow());
    // Queued straight after the start, within the first interval: the first
    // tick finds them before it has built a discovery connector. The
    // recording first, while there is no connection: it starts on none.
    client.Start();
    client.EnqueueCommand(record);
    client.EnqueueCommand(connect);
    ASSERT_TRUE(WaitUntil([&] { return connect->IsFinished() && record->IsFinished(); }));
    EXPECT_EQ(connect->GetResult(), CommandResult::Succeeded);
    EXPECT_EQ(record->GetResult(), CommandResult::Succeeded);
    EXPECT_TRUE(WaitUntil([&] { return client.GetNetDeviceLandscape().GetNetDeviceLandscapeData().size() == 1; }));
    client.Stop(true);
    netDevice.Stop(true);
}
} // namespace
} // namespace InterHubraClientModeTests
