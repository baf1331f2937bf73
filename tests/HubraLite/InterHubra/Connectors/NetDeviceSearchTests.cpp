/*
 * Drives a NetDeviceSearch by hand from the test thread, with a fake host in the service's place,
 * to check how it discovers, lists, connects, records and drops net devices. Commands run through
 * the fixture's RunRoutine, which steps the routine the search makes for them; commands the search
 * queues itself just pile up in the host. Seconds are passed in as arguments, while the network
 * side goes on by itself and is awaited with WaitUntil. Where a net device has to answer, a
 * scripted one is made first, because its port goes into the search's options.
 */
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/Connectors/NetDeviceSearch.h"
#include "tests/HubraLite/InterHubra/Connectors/ConnectorTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace ConnectorTest;
using Definitions::PeerInfo;
using Definitions::Timestamp;
using KalvoTest::TickUntil;

// The service side the search needs: the mode, its own queue (kept here for
// the test to look at) and the stream sink.
class FakeHost : public INetDeviceSearchHost
{
public:
    bool IsNetDeviceMode() const override { return netDeviceMode; }
    bool EnqueueServiceCommand(std::shared_ptr<ICommand> command) override
    {
        // The command is kept but not carried out, so a queued connect makes no connection and a
        // test can count and inspect what the search asked for.
        queued.push_back(std::move(command));
        return true;
    }
    InterHubraService* GetInterHubraService() override { return nullptr; }
    IInterHubraStreamSink* GetStreamSink() override { return &sink; }

    // Read anew on each call, so a test can switch the mode under a search that already has
    // connectors or connections.
    bool netDeviceMode = false;
    std::vector<std::shared_ptr<ICommand>> queued;
    CountingSink sink;
};

// The adapter addresses the search sees. A test replaces them between refreshes, as if network
// adapters came and went.
struct Adapters
{
    std::mutex mutex;
    // One entry, not an empty list: the first refresh therefore makes one discovery connector
    // without a test setting anything.
    std::vector<std::string> list{""};
    std::vector<std::string> Get()
    {
        // The copy is made under the lock, so the caller can walk its list while Set puts in
        // another.
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
    void Set(std::vector<std::string> value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list = std::move(value);
    }
};

class NetDeviceSearchTest : public ::testing::Test
{
protected:
    // The default port is for tests in which no net device has to answer; the others pass the port
    // their scripted device was given.
    std::unique_ptr<NetDeviceSearch> MakeSearch(uint16_t devicePort = 1)
    {
        NetDeviceSearchOptions options;
        options.peerOptions = ConnectorOptions(devicePort, 0.5);
        // The callback holds the fixture's pointer, so a search must not outlive the fixture. The
        // tests keep theirs in a local, which goes first.
        options.networkAdapters = [this] { return adapters.Get(); };
        return std::make_unique<NetDeviceSearch>(host, options);
    }

    // Runs a service-level command through its routine on this thread.
    CommandResult RunRoutine(NetDeviceSearch& search, const std::shared_ptr<ICommand>& command)
    {
        // CreateRoutine returns a raw pointer that the caller owns.
        std::unique_ptr<YieldInstruction> routine(search.CreateRoutine(command));
        // Without a routine nothing would ever finish the command. No test expects Pending, so
        // this shows as a failed expectation at the caller rather than as a long wait.
        if (!routine)
        {
            return CommandResult::Pending;
        }
        // The search itself is not ticked here. What a test sees right after a command is
        // therefore the routine's own work, not that of a later tick.
        TickUntil([&] { routine->MoveNext(); }, [&] { return command->IsFinished(); });
        return command->GetResult();
    }

    PeerInfo Peer(const std::string& name, const std::string& address, uint16_t port)
    {
        return PeerInfo(name, address, port, Definitions::Version(3, 1, 1), Timestamp::DateTimeUTCNow());
    }

    FakeHost host;
    Adapters adapters;
};

// The lines name the connector: its adapter address, or every local address
// for the empty one; adding, removing and failing to start one are warnings.
TEST_F(NetDeviceSearchTest, OneDiscoveryConnectorPerAdapterAddress)
{
    constexpr int kWarn = static_cast<int>(KalvoSDK::Log::Level::Warn);
    auto search = MakeSearch();
    {
        // This capture has its own block, so it is gone before the next one starts and its lines
        // stay out of the later counts.
        KalvoTest::LogCapture log;
        // Not forced, yet the connector is there afterwards: the first refresh does not wait for
        // the countdown.
        search->RefreshConnectors(0.016, false);
        EXPECT_EQ(log.Count("RefreshConnectors - Added connector : every local address", kWarn), 1u);
        EXPECT_EQ(log.Count("", kWarn), 1u);
    }
    ASSERT_EQ(search->GetDiscoveryConnectors().size(), 1u);
    EXPECT_EQ(search->GetDiscoveryConnectors()[0]->GetInterfaceAddress(), "");
    EXPECT_TRUE(search->IsValidClient());

    // Only 0.016 s of the 5 s go by in the next refresh, so the changed list has no effect yet.
    adapters.Set({"0.0.0.0"});
    search->RefreshConnectors(0.016, false);
    EXPECT_EQ(search->GetDiscoveryConnectors().size(), 1u) << "nothing changes before the 5 s countdown";

    KalvoTest::LogCapture log;
    search->RefreshConnectors(0.0, true);
    EXPECT_TRUE(search->GetDiscoveryConnectors().empty());
    EXPECT_EQ(log.Count("Removed connector : every local address", kWarn), 1u);

    // 300 does not fit in an IPv4 byte, so the connector cannot start. It must not stay in the
    // list.
    adapters.Set({"300.0.0.1"});
    search->RefreshConnectors(0.0, true);
    EXPECT_TRUE(search->GetDiscoveryConnectors().empty());
    EXPECT_TRUE(log.Contains("Failed to start connector : 300.0.0.1", kWarn));

    adapters.Set({"127.0.0.1"});
    // Drops the lines of the earlier refreshes, so that the count and the loop below look at this
    // refresh alone.
    log.Clear();
    search->RefreshConnectors(0.0, true);
    ASSERT_EQ(search->GetDiscoveryConnectors().size(), 1u);
    EXPECT_EQ(log.Count("RefreshConnectors - Added connector : 127.0.0.1", kWarn), 1u);
    for (const auto& line : log.Lines())
    {
        // A message ending in "connector : " with no address after it would end in a space.
        EXPECT_NE(line.text.back(), ' ') << "a line that names nothing: " << line.text;
    }
}

TEST_F(NetDeviceSearchTest, TheAvailableListHoldsEachNetDeviceOnce)
{
    // Two addresses give two discovery connectors, so the same net device can be put in as found
    // through both.
    adapters.Set({"", "127.0.0.1"});
    auto search = MakeSearch();
    search->RefreshConnectors(0.0, true);
    ASSERT_EQ(search->GetDiscoveryConnectors().size(), 2u);
    InterHubraConnector& first = *search->GetDiscoveryConnectors()[0];
    InterHubraConnector& second = *search->GetDiscoveryConnectors()[1];
    const auto at = [](const std::string& text, uint16_t port) {
        Transport::SystemAddress address;
        address.SetFromText(text, port);
        return address;
    };
    // The same name at the same address, found through both connectors, gives one entry.
    first.AddFoundServer(at("10.0.0.5", 26985), Brotocol::MatchmakingInfo(3, 1, 1, "desk"));
    second.AddFoundServer(at("10.0.0.5", 26985), Brotocol::MatchmakingInfo(3, 1, 1, "desk"));
    // One name at two addresses can go either way: this one is listed once, under the first
    // connector's address, while "twin" below is listed at both of its addresses.
    first.AddFoundServer(at("10.0.0.6", 26985), Brotocol::MatchmakingInfo(3, 1, 1, "KALVO-QZT-7"));
    second.AddFoundServer(at("10.0.1.6", 26985), Brotocol::MatchmakingInfo(3, 1, 1, "KALVO-QZT-7"));
    first.AddFoundServer(at("10.0.0.7", 26985), Brotocol::MatchmakingInfo(3, 1, 1, "twin"));
    second.AddFoundServer(at("10.0.1.7", 26985), Brotocol::MatchmakingInfo(3, 1, 1, "twin"));

    search->RefreshAvailableNetDevices();
    std::vector<std::string> listed;
    for (const PeerInfo& peer : search->GetAvailableNetDevices())
    {
        listed.push_back(peer.GetName() + "@" + peer.GetAddress());
    }
    // The order counts too: of the six servers added four remain, and the one known to the second
    // connector alone comes last.
    EXPECT_EQ(listed, (std::vector<std::string>{"desk@10.0.0.5", "KALVO-QZT-7@10.0.0.6", "twin@10.0.0.7",
                                                "twin@10.0.1.7"}));

    // The found servers are still in the connectors; the mode alone empties the list.
    host.netDeviceMode = true;
    search->RefreshAvailableNetDevices();
    EXPECT_TRUE(search->GetAvailableNetDevices().empty());
}

TEST_F(NetDeviceSearchTest, AutoFindIsOffByDefaultAndFindsWhenOn)
{
    // MakeScriptedDevice fills in the port, so it has to run before MakeSearch reads it.
    uint16_t port = 0;
    auto device = MakeScriptedDevice(port, "desk");
    ASSERT_TRUE(device);
    auto search = MakeSearch(port);
    EXPECT_FALSE(search->GetAutoFind());
    EXPECT_FALSE(search->GetAutoConnect());
    // The first tick builds the discovery connector that is looked up next.
    search->Tick(0.016);
    ASSERT_EQ(search->GetDiscoveryConnectors().size(), 1u);
    InterHubraConnector& discovery = *search->GetDiscoveryConnectors()[0];

    // The trigger only asks for a search; the tick after it is what would carry it out.
    search->TriggerNetDeviceSearch();
    search->Tick(0.016);
    // With auto-find off nothing is sent, so nothing can answer.
    EXPECT_FALSE(KalvoTest::WaitUntil([&] { return !discovery.GetFoundServers().empty(); },
                                      std::chrono::milliseconds(300)));

    search->SetAutoFind(true);
    search->SetAutoConnect(true);
    search->TriggerNetDeviceSearch();
    ASSERT_TRUE(TickUntil([&] { search->Tick(0.016); },
                          [&] { return !search->GetAvailableNetDevices().empty(); }));
    EXPECT_EQ(search->GetAvailableNetDevices()[0].GetName(), "desk");

    search->TriggerNetDeviceSearch();
    // The ticks of the wait above may already have queued connects. Clearing here leaves what one
    // tick queues for one trigger.
    host.queued.clear();
    search->Tick(0.016);
    ASSERT_EQ(host.queued.size(), 1u) << "one connect command per available net device";
    EXPECT_TRUE(host.queued[0]->IsTypeID(Command::ConnectToNetDevice::StaticTypeID()));
}

TEST_F(NetDeviceSearchTest, AConnectionStillBeingMadeCountsForConnectAndDisconnect)
{
    auto search = MakeSearch();
    search->Tick(0.016);
    // Nothing answers on this port: the connection stays in the making.
    const uint16_t silent = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_NE(silent, 0);
    const PeerInfo nowhere = Peer("nowhere", "127.0.0.1", silent);
    // Success means that the connection was begun, not that the net device answered.
    ASSERT_EQ(RunRoutine(*search, std::make_shared<Command::ConnectToNetDevice>(nowhere)), CommandResult::Succeeded);
    EXPECT_EQ(RunRoutine(*search, std::make_shared<Command::ConnectToNetDevice>(nowhere)), CommandResult::Failed)
        << "a second connection to the same address";
    EXPECT_EQ(search->GetConnections().size(), 1u);
    // The disconnect removes the connection at once, although it never came up and the search was
    // not ticked in between.
    EXPECT_EQ(RunRoutine(*search, std::make_shared<Command::DisconnectFromNetDevice>(nowhere)),
              CommandResult::Succeeded);
    EXPECT_TRUE(search->GetConnections().empty());
}

TEST_F(NetDeviceSearchTest, ConnectionsGetNetIdsThatAreNeverReused)
{
    uint16_t port = 0;
    auto device = MakeScriptedDevice(port, "desk");
    ASSERT_TRUE(device);
    auto search = MakeSearch(port);

    const PeerInfo desk = Peer("desk", "127.0.0.1", port);
    // Before the first tick: the discovery connector is built for it.
    ASSERT_EQ(RunRoutine(*search, std::make_shared<Command::ConnectToNetDevice>(desk)), CommandResult::Succeeded);
    EXPECT_EQ(search->GetDiscoveryConnectors().size(), 1u);
    ASSERT_EQ(search->GetConnections().size(), 1u);
    // Net ids start at 1.
    InterHubraConnector* first = search->FindConnection(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetConnectorData()->GetName(), "desk");
    // Waiting without ticking the search is enough: the connection comes up by itself.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return first->IsConnected(); }));

    EXPECT_EQ(RunRoutine(*search, std::make_shared<Command::ConnectToNetDevice>(desk)), CommandResult::Failed)
        << "already connected";

    search->RefreshAvailableNetDevices();
    ASSERT_EQ(search->GetAvailableNetDevices().size(), 1u) << "a connection is listed without discovery";

    EXPECT_EQ(RunRoutine(*search, std::make_shared<Command::DisconnectFromNetDevice>(desk)), CommandResult::Succeeded);
    EXPECT_TRUE(search->GetConnections().empty());
    EXPECT_EQ(RunRoutine(*search, std::make_shared<Command::DisconnectFromNetDevice>(desk)), CommandResult::Failed);

    // This connection takes net id 2, so the new one to desk gets 3. Id 1 went with the first
    // connection and finds nothing from then on.
    ASSERT_EQ(RunRoutine(*search, std::make_shared<Command::ConnectToNetDevice>(Peer("other", "127.0.0.1", 9))),
              CommandResult::Succeeded);
    ASSERT_EQ(RunRoutine(*search, std::make_shared<Command::ConnectToNetDevice>(desk)), CommandResult::Succeeded);
    EXPECT_NE(search->FindConnection(2), nullptr);
    EXPECT_NE(search->FindConnection(3), nullptr);
    EXPECT_EQ(search->FindConnection(1), nullptr);
    // The counter tells how many ids were given, not how many connections are open: here 3 against
    // 2.
    EXPECT_EQ(search->GetConnectionCounter(), 3u);

    // The connection to desk is still held under id 3, so it is the mode that makes the disconnect
    // fail.
    host.netDeviceMode = true;
    EXPECT_EQ(RunRoutine(*search, std::make_shared<Command::DisconnectFromNetDevice>(desk)), CommandResult::Failed);
}

TEST_F(NetDeviceSearchTest, RecordingWithoutConnectionsSucceedsAndWithOneWaitsForIt)
{
    uint16_t port = 0;
    auto device = MakeScriptedDevice(port, "desk");
    ASSERT_TRUE(device);
    auto search = MakeSearch(port);
    search->Tick(0.016);
    EXPECT_EQ(RunRoutine(*search, std::make_shared<Command::StartInterHubraRecording>(Timestamp::DateTimeUTCNow())),
              CommandResult::Succeeded);
    {
        KalvoTest::LogCapture log;
        EXPECT_EQ(RunRoutine(*search, std::make_shared<Command::StartInterHubraRecording>(Timestamp())),
                  CommandResult::Failed)
            << "an unset start time starts nothing";
        EXPECT_EQ(log.Count("unset or no calendar time"), 1u);
    }

    ASSERT_EQ(RunRoutine(*search, std::make_shared<Command::ConnectToNetDevice>(Peer("desk", "127.0.0.1", port))),
              CommandResult::Succeeded);
    InterHubraConnector* connection = search->FindConnection(1);
    BrotocolVersion version;
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return connection->GetNegotiatedVersion(version, {}); }));
    // The net device refuses the start: the service-level command fails.
    EXPECT_EQ(RunRoutine(*search, std::make_shared<Command::StartInterHubraRecording>(Timestamp::DateTimeUTCNow())),
              CommandResult::Failed);
}

TEST_F(NetDeviceSearchTest, ATimedOutConnectionStaysWhileItHoldsRecordedFrames)
{
    uint16_t port = 0;
    auto device = MakeScriptedDevice(port, "desk");
    ASSERT_TRUE(device);
    auto search = MakeSearch(port);
    search->Tick(0.016);
    ASSERT_EQ(RunRoutine(*search, std::make_shared<Command::ConnectToNetDevice>(Peer("desk", "127.0.0.1", port))),
              CommandResult::Succeeded);
    InterHubraConnector* connection = search->FindConnection(1);
    // Waits for the net device's side to count the client, so that the connection is fully up
    // before it is broken.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return device->NegotiatedClients() == 1; }));
    {
        // Frames as a running recording holds them.
        ConnectorData& data = *connection->GetConnectorData();
        // The connector's data is shared, so its mutex is held while frames are put in. The block
        // ends before the wait below, which must not run with the lock held.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
        data.m_IsRecording = true;
        data.m_RecordedFrames.push_back(std::make_unique<Brotocol::InterHubraStreamMessage>(1, Timestamp(1)));
    }
    device.reset();
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return connection->IsTimedOut(); }));
    // The connection has timed out but still holds a frame: this update marks it interrupted and
    // keeps it, so the frame can still be taken.
    search->ConnectorUpdate(0.016);
    ASSERT_EQ(search->GetConnections().size(), 1u);
    {
        ConnectorData& data = *connection->GetConnectorData();
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
        EXPECT_TRUE(data.m_ConnectionInterrupted);
        // The test leaves m_IsRecording alone and clears just the frames, so it is the frames that
        // kept the connection. The next update drops it, and the connection pointer must not be
        // used after that.
        data.m_RecordedFrames.clear();
    }
    search->ConnectorUpdate(0.016);
    EXPECT_TRUE(search->GetConnections().empty());
}

// A net device with no free slot turns the connection away: the connector is
// refused, not timed out, and the search drops it on its next tick, so a
// later connect to the same net device makes a new connection.
TEST_F(NetDeviceSearchTest, ARefusedConnectionIsDroppedAndALaterConnectTriesAgain)
{
    uint16_t port = 0;
    auto device = MakeScriptedDevice(port, "desk");
    ASSERT_TRUE(device);
    // With no incoming connections allowed, the net device turns away whoever connects.
    device->GetTransportPeer()->SetMaximumIncomingConnections(0);
    auto search = MakeSearch(port);
    search->Tick(0.016);
    // Makes a new command for each try, since RunRoutine stops as soon as its command is finished.
    const auto connect = [&] {
        return RunRoutine(*search, std::make_shared<Command::ConnectToNetDevice>(Peer("desk", "127.0.0.1", port)));
    };
    ASSERT_EQ(connect(), CommandResult::Succeeded);
    InterHubraConnector* refused = search->FindConnection(1);
    ASSERT_NE(refused, nullptr);
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return refused->WasRefused(); }));
    EXPECT_FALSE(refused->IsTimedOut());
    // Destroys the connector, so the refused pointer is dead from here on.
    search->ConnectorUpdate(0.016);
    EXPECT_TRUE(search->GetConnections().empty()) << "the refused connection is dropped";

    device->GetTransportPeer()->SetMaximumIncomingConnections(InterHubraPeer::s_MaxConnections);
    ASSERT_EQ(connect(), CommandResult::Succeeded);
    // The refused try used up net id 1.
    ASSERT_NE(search->FindConnection(2), nullptr);
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return device->NegotiatedClients() == 1; }));
}
} // namespace
