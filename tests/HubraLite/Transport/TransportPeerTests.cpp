#include "HubraLite/Transport/TransportPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "HubraLite/Transport/TransportPeerInternals.h"
#include "tests/HubraLite/Transport/TransportTestSupport.h"
#include "tests/support/EndsTheWait.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace TransportTest;

const uint8_t kPeerPacket = 135;

TEST(TransportPeer, TwoPeersConnectWithThePasswordAndExchangePackets)
{
    uint16_t port = 0;
    auto listener = StartListener(port);
    auto client = StartClient();
    ASSERT_TRUE(listener && client);
    Inbox listenerInbox;
    Inbox clientInbox;
    ASSERT_TRUE(ConnectPair(*listener, port, *client, listenerInbox, clientInbox));

    // Each side names the other by its peer id and address.
    const Packet* accepted = clientInbox.Find(PacketId::ConnectionRequestAccepted);
    const Packet* incoming = listenerInbox.Find(PacketId::NewIncomingConnection);
    EXPECT_EQ(accepted->guid, listener->GetMyGUID());
    EXPECT_EQ(accepted->systemAddress, listener->GetMyBoundAddress());
    EXPECT_EQ(incoming->guid, client->GetMyGUID());
    EXPECT_EQ(incoming->systemAddress, client->GetMyBoundAddress());
    EXPECT_NE(listener->GetMyGUID(), client->GetMyGUID());
    EXPECT_EQ(client->NumberOfConnections(), 1u);
    EXPECT_EQ(listener->NumberOfConnections(), 1u);
    EXPECT_EQ(client->GetSystemAddressFromIndex(0), listener->GetMyBoundAddress());
    EXPECT_EQ(client->GetSystemAddressFromGuid(listener->GetMyGUID()), listener->GetMyBoundAddress());
    EXPECT_EQ(listener->GetGuidFromSystemAddress(client->GetMyBoundAddress()), client->GetMyGUID());
    EXPECT_EQ(client->GetExternalID(listener->GetMyBoundAddress()), client->GetMyBoundAddress());

    const std::vector<uint8_t> hello = {kPeerPacket, 1, 2, 3};
    ASSERT_TRUE(client->Send(hello.data(), hello.size(), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                             listener->GetMyGUID(), false));
    ASSERT_TRUE(listenerInbox.WaitFor(*listener, kPeerPacket));
    const Packet* received = listenerInbox.Find(kPeerPacket);
    EXPECT_EQ(received->data, hello);
    EXPECT_EQ(received->guid, client->GetMyGUID());

    // The answer by address, at a low priority, on another channel.
    const std::vector<uint8_t> answer = {kPeerPacket, 9};
    ASSERT_TRUE(listener->Send(answer.data(), answer.size(), PacketPriority::Low, PacketReliability::Reliable, 3,
                               received->systemAddress, false));
    ASSERT_TRUE(clientInbox.WaitFor(*client, kPeerPacket));
    EXPECT_EQ(clientInbox.Find(kPeerPacket)->data, answer);
}

TEST(TransportPeer, ReliablePacketsArriveInOrderAndWhole)
{
    uint16_t port = 0;
    auto listener = StartListener(port);
    auto client = StartClient();
    ASSERT_TRUE(listener && client);
    Inbox listenerInbox;
    Inbox clientInbox;
    ASSERT_TRUE(ConnectPair(*listener, port, *client, listenerInbox, clientInbox));

    // The largest packet, a few small ones after it, and one byte too many.
    std::vector<uint8_t> large(TransportOptions::s_MaxPacketSizeLimit);
    for (size_t i = 0; i < large.size(); ++i)
    {
        large[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    large[0] = kPeerPacket;
    ASSERT_TRUE(client->Send(large.data(), large.size(), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                             listener->GetMyGUID(), false));
    for (uint8_t i = 0; i < 50; ++i)
    {
        const uint8_t small[] = {kPeerPacket, i};
        ASSERT_TRUE(client->Send(small, sizeof(small), PacketPriority::Medium, PacketReliability::ReliableOrdered, 0,
                                 listener->GetMyGUID(), false));
    }
    std::vector<uint8_t> tooLarge(TransportOptions::s_MaxPacketSizeLimit + 1, kPeerPacket);
    EXPECT_FALSE(client->Send(tooLarge.data(), tooLarge.size(), PacketPriority::High,
                              PacketReliability::ReliableOrdered, 0, listener->GetMyGUID(), false));

    ASSERT_TRUE(KalvoTest::TickUntil([&] { listenerInbox.Drain(*listener); },
                                     [&] { return listenerInbox.Count(kPeerPacket) == 51; }));
    std::vector<const Packet*> received;
    for (const Packet& packet : listenerInbox.packets)
    {
        if (packet.data[0] == kPeerPacket)
        {
            received.push_back(&packet);
        }
    }
    ASSERT_EQ(received.size(), 51u);
    EXPECT_TRUE(received[0]->data == large);
    for (uint8_t i = 0; i < 50; ++i)
    {
        EXPECT_EQ(received[1 + i]->data, (std::vector<uint8_t>{kPeerPacket, i}));
    }
}

// On a loaded machine one acknowledgement now and then takes far longer than
// the round trips before it. The network library's throttle then left out
// one in 32 unreliable packets (the stream frames) until a quicker one came,
// which lost frames on loopback that nothing else had lost. Neither side of
// a connection leaves any out now.
TEST(TransportPeer, ALateAcknowledgementLeavesNoUnreliablePacketOut)
{
    ConnectedPeers peers;
    ASSERT_TRUE(peers.Connect());
    // Admitted, as the layer above admits its clients: the connection stays
    // however long the test takes.
    ASSERT_TRUE(peers.listener->AdmitConnection(peers.client->GetMyGUID()));
    struct Side
    {
        const char* name;
        TransportPeer& sender;
        TransportPeer& receiver;
        Inbox& inbox;
    };
    for (const Side& side : {Side{"listener to client", *peers.listener, *peers.client, peers.clientInbox},
                             Side{"client to listener", *peers.client, *peers.listener, peers.listenerInbox}})
    {
        SCOPED_TRACE(side.name);
        // Round trips of at least 2 ms that varied by 1 ms, then one of 10 ms.
        EXPECT_EQ(side.sender.FeedRoundTripForTests(side.receiver.GetMyGUID(), 2, 1, 10),
                  static_cast<uint32_t>(ENET_PEER_PACKET_THROTTLE_SCALE));
        constexpr uint8_t kPackets = 64;
        for (uint8_t i = 0; i < kPackets; ++i)
        {
            const uint8_t frame[] = {kPeerPacket, i};
            ASSERT_TRUE(side.sender.Send(frame, sizeof(frame), PacketPriority::Immediate,
                                         PacketReliability::UnreliableSequenced, 0, side.receiver.GetMyGUID(),
                                         false));
        }
        EXPECT_TRUE(KalvoTest::TickUntil([&] { side.inbox.Drain(side.receiver); },
                                         [&] { return side.inbox.Count(kPeerPacket) == kPackets; }))
            << side.inbox.Count(kPeerPacket) << " of " << static_cast<int>(kPackets) << " arrived";
    }
}

TEST(TransportPeer, SendsThatCannotGoAreRefused)
{
    TransportPeer stopped(LoopbackOptions());
    const uint8_t data[] = {kPeerPacket};
    EXPECT_FALSE(stopped.Send(data, 1, PacketPriority::High, PacketReliability::Reliable, 0, PeerGuid{1}, false));

    auto client = StartClient();
    ASSERT_TRUE(client);
    // No connection to that peer; no bytes; a channel that does not exist.
    EXPECT_FALSE(client->Send(data, 1, PacketPriority::High, PacketReliability::Reliable, 0, PeerGuid{1}, false));
    EXPECT_FALSE(client->Send(data, 0, PacketPriority::High, PacketReliability::Reliable, 0, PeerGuid{1}, true));
    EXPECT_FALSE(client->Send(data, 1, PacketPriority::High, PacketReliability::Reliable,
                              TransportPeer::s_OrderingChannels, PeerGuid{1}, true));
    EXPECT_EQ(client->Connect("not an address", 1000, nullptr, 0), ConnectionAttemptResult::CannotResolveDomainName);
    EXPECT_EQ(stopped.Connect("127.0.0.1", 1000, nullptr, 0), ConnectionAttemptResult::NotStarted);
}

// The lookups callers make for every packet are answered without the host,
// and still follow a connection the moment it closes.
TEST(TransportPeer, LookupsAndSendsFollowAClosedConnectionAtOnce)
{
    ConnectedPeers peers;
    ASSERT_TRUE(peers.Connect());
    TransportPeer* listener = peers.listener.get();
    TransportPeer* client = peers.client.get();
    Inbox& listenerInbox = peers.listenerInbox;
    const PeerGuid listenerGuid = listener->GetMyGUID();
    const SystemAddress listenerAddress = client->GetSystemAddressFromGuid(listenerGuid);
    ASSERT_FALSE(listenerAddress.IsUnassigned());
    EXPECT_EQ(client->GetGuidFromSystemAddress(listenerAddress), listenerGuid);
    EXPECT_TRUE(client->GetSystemAddressFromGuid(kUnassignedPeerGuid).IsUnassigned());

    client->CloseConnection(listenerGuid, true, 0, PacketPriority::Low);
    EXPECT_TRUE(client->GetSystemAddressFromGuid(listenerGuid).IsUnassigned());
    EXPECT_TRUE(client->GetGuidFromSystemAddress(listenerAddress).IsUnassigned());
    const uint8_t data[] = {kPeerPacket, 1};
    EXPECT_FALSE(client->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                              listenerGuid, false));

    // The other side forgets it as it learns of the close.
    ASSERT_TRUE(listenerInbox.WaitFor(*listener, PacketId::DisconnectionNotification));
    EXPECT_TRUE(listener->GetSystemAddressFromGuid(client->GetMyGUID()).IsUnassigned());
    EXPECT_EQ(listener->NumberOfConnections(), 0u);
}

// Senders racing the stop: every send ends, none after the stop succeeds,
// and what waited in the outbox is sent or freed (the sanitizer build's leak
// check).
TEST(TransportPeer, SendsRacingShutDownEndAndFailOnceItIsDone)
{
    ConnectedPeers peers;
    ASSERT_TRUE(peers.Connect());
    TransportPeer* listener = peers.listener.get();
    const PeerGuid client = peers.client->GetMyGUID();
    std::atomic<bool> stopped{false};
    std::atomic<int> sentAfterStop{0};
    std::vector<std::thread> senders;
    for (int sender = 0; sender < 3; ++sender)
    {
        senders.emplace_back([&] {
            const uint8_t data[] = {kPeerPacket, 1, 2, 3};
            for (int index = 0; index < 20000; ++index)
            {
                const bool after = stopped.load();
                if (listener->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                   client, false) &&
                    after)
                {
                    ++sentAfterStop;
                }
                if (after && index % 100 == 0)
                {
                    break;
                }
            }
        });
    }
    std::this_thread::yield();
    listener->Shutdown(0);
    stopped.store(true);
    for (std::thread& sender : senders)
    {
        sender.join();
    }
    EXPECT_EQ(sentAfterStop.load(), 0);
    const uint8_t data[] = {kPeerPacket, 4};
    EXPECT_FALSE(listener->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                client, false));
}

TEST(TransportPeer, StartUpRefusesWhatItCannotOpen)
{
    uint16_t port = 0;
    auto listener = StartListener(port);
    ASSERT_TRUE(listener);
    EXPECT_TRUE(listener->IsActive());

    struct Case
    {
        const char* what;
        unsigned connections;
        SocketDescriptor descriptor;
        StartupResult expected;
    };
    SocketDescriptor inUse;
    inUse.port = port;
    inUse.hostAddress = "127.0.0.1";
    SocketDescriptor ipv6;
    ipv6.socketFamily = 10;
    SocketDescriptor badHost;
    badHost.hostAddress = "nowhere";
    const Case cases[] = {
        {"port in use", 4, inUse, StartupResult::SocketPortAlreadyInUse},
        {"IPv6", 4, ipv6, StartupResult::SocketFamilyNotSupported},
        {"host not an address", 4, badHost, StartupResult::InvalidSocketDescriptors},
        {"no connections", 0, SocketDescriptor(), StartupResult::InvalidMaxConnections},
    };
    for (const Case& test : cases)
    {
        TransportPeer peer(LoopbackOptions());
        EXPECT_EQ(peer.Startup(test.connections, &test.descriptor, 1), test.expected) << test.what;
        EXPECT_FALSE(peer.IsActive()) << test.what;
    }
    SocketDescriptor any;
    EXPECT_EQ(listener->Startup(4, &any, 1), StartupResult::AlreadyStarted);
}

// The receive buffer size the system reports for this process's UDP socket
// bound to the port (0 when there is none).
int ReceiveBufferOfPortSocket(uint16_t port)
{
    for (int fd = 0; fd < 1024; ++fd)
    {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        int type = 0;
        socklen_t typeLength = sizeof(type);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
            ntohs(address.sin_port) != port || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_DGRAM)
        {
            continue;
        }
        int size = 0;
        socklen_t sizeLength = sizeof(size);
        return getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &sizeLength) == 0 ? size : 0;
    }
    return 0;
}

TEST(TransportPeer, TheSocketGetsTheReceiveBufferAskedForUpToTheSystemCap)
{
    std::FILE* file = std::fopen("/proc/sys/net/core/rmem_max", "r");
    ASSERT_NE(file, nullptr);
    long cap = 0;
    ASSERT_EQ(std::fscanf(file, "%ld", &cap), 1);
    std::fclose(file);

    const size_t sizes[] = {TransportOptions().receiveBufferBytes, 1024u * 1024u};
    for (const size_t asked : sizes)
    {
        TransportOptions options = LoopbackOptions();
        options.receiveBufferBytes = asked;
        uint16_t port = 0;
        auto listener = StartListener(port, options);
        ASSERT_TRUE(listener);
        // The system reports twice what it keeps for the data (the rest is
        // its bookkeeping).
        EXPECT_EQ(ReceiveBufferOfPortSocket(port), 2 * std::min<long>(static_cast<long>(asked), cap)) << asked;
    }
}

// What the network library may hold of a remote's ready packets stays under
// half its share, whatever the options say: the memory guard drops a
// remote's waiting unreliable packets rather than close it, which it could
// not do for packets the library still holds.
TEST(TransportPeer, TheIntakePauseStaysUnderHalfAConnectionsShare)
{
    struct Case
    {
        size_t share;
        size_t pause;
        size_t expected;
    };
    const size_t mib = 1024u * 1024u;
    for (const Case& each : {Case{256 * 1024, 2 * mib, 128 * 1024}, Case{4 * mib, 2 * mib, 2 * mib},
                             Case{4 * mib, 3 * mib, 2 * mib}, Case{4 * mib, 64 * 1024, 64 * 1024},
                             Case{256 * 1024, 0, 0}})
    {
        SCOPED_TRACE(std::to_string(each.share) + " " + std::to_string(each.pause));
        TransportOptions options = LoopbackOptions();
        options.maxPacketSize = 16 * 1024;
        options.maxBytesPerConnection = each.share;
        options.intakePauseBytes = each.pause;
        const TransportPeer peer(options);
        EXPECT_EQ(peer.GetOptions().intakePauseBytes, each.expected);
        EXPECT_EQ(peer.GetOptions().maxBytesPerConnection, each.share);
    }
}

TEST(TransportPeer, RefusalsNameTheirReasonAndAreNotAFailedAttempt)
{
    struct Case
    {
        const char* what;
        std::string password;
        unsigned maxIncoming;
        uint8_t expected;
    };
    const Case cases[] = {
        {"wrong password", "NotTheWord", 4, PacketId::InvalidPassword},
        {"empty password", "", 4, PacketId::InvalidPassword},
        {"listener full", "QuillFernWabbit", 0, PacketId::NoFreeIncomingConnections},
    };
    for (const Case& test : cases)
    {
        uint16_t port = 0;
        auto listener = StartListener(port);
        auto client = StartClient();
        ASSERT_TRUE(listener && client) << test.what;
        listener->SetMaximumIncomingConnections(test.maxIncoming);
        Inbox listenerInbox;
        Inbox clientInbox;
        ASSERT_EQ(client->Connect("127.0.0.1", port, test.password.data(), static_cast<int>(test.password.size())),
                  ConnectionAttemptResult::Started)
            << test.what;
        ASSERT_TRUE(clientInbox.WaitFor(*client, test.expected)) << test.what;
        EXPECT_EQ(clientInbox.Find(test.expected)->systemAddress, listener->GetMyBoundAddress());
        EXPECT_EQ(client->NumberOfConnections(), 0u);

        // The refused attempt is over: connecting right again succeeds, and
        // no failed attempt was reported in between.
        listener->SetMaximumIncomingConnections(4);
        ASSERT_TRUE(ConnectPair(*listener, port, *client, listenerInbox, clientInbox)) << test.what;
        EXPECT_EQ(clientInbox.Count(PacketId::ConnectionAttemptFailed), 0u) << test.what;
        EXPECT_EQ(clientInbox.Count(test.expected), 1u) << test.what;
        EXPECT_EQ(listenerInbox.Count(PacketId::NewIncomingConnection), 1u) << test.what;
    }
}

TEST(TransportPeer, APeerThatNeverAnswersIsAFailedAttempt)
{
    auto client = StartClient();
    ASSERT_TRUE(client);
    const uint16_t silent = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    ASSERT_EQ(client->Connect("127.0.0.1", silent, nullptr, 0, 2, 200), ConnectionAttemptResult::Started);
    EXPECT_EQ(client->Connect("127.0.0.1", silent, nullptr, 0), ConnectionAttemptResult::AttemptAlreadyInProgress);
    Inbox inbox;
    ASSERT_TRUE(inbox.WaitFor(*client, PacketId::ConnectionAttemptFailed));
    EXPECT_EQ(inbox.Find(PacketId::ConnectionAttemptFailed)->systemAddress.GetPort(), silent);
    EXPECT_EQ(inbox.packets.size(), 1u);
}

TEST(TransportPeer, AClosedPeerIsReportedClosedAndALostOneLost)
{
    uint16_t port = 0;
    auto listener = StartListener(port);
    auto closing = StartClient();
    auto losing = StartClient();
    ASSERT_TRUE(listener && closing && losing);
    Inbox listenerInbox;
    Inbox closingInbox;
    Inbox losingInbox;
    ASSERT_TRUE(ConnectPair(*listener, port, *closing, listenerInbox, closingInbox));
    listenerInbox.packets.clear();
    ASSERT_TRUE(ConnectPair(*listener, port, *losing, listenerInbox, losingInbox));
    EXPECT_EQ(listener->NumberOfConnections(), 2u);

    // Closed on purpose: the listener hears it as a notification.
    closing->CloseConnection(listener->GetMyGUID(), true);
    ASSERT_TRUE(listenerInbox.WaitFor(*listener, PacketId::DisconnectionNotification));
    EXPECT_EQ(listenerInbox.Find(PacketId::DisconnectionNotification)->guid, closing->GetMyGUID());

    // Gone silent: the other client stops hearing anything, and finds the
    // connection lost after its time-out.
    losing->SetTimeoutTime(500, kUnassignedSystemAddress);
    losing->SetSimulatedIncomingLoss(1.0);
    ASSERT_TRUE(losingInbox.WaitFor(*losing, PacketId::ConnectionLost));
    EXPECT_EQ(losingInbox.Find(PacketId::ConnectionLost)->guid, listener->GetMyGUID());
    EXPECT_EQ(losingInbox.Count(PacketId::DisconnectionNotification), 0u);
    EXPECT_EQ(losing->NumberOfConnections(), 0u);
    EXPECT_EQ(closingInbox.Count(PacketId::DisconnectionNotification), 0u);
}

TEST(TransportPeer, ShuttingDownTellsTheRemotes)
{
    uint16_t port = 0;
    auto listener = StartListener(port);
    auto client = StartClient();
    ASSERT_TRUE(listener && client);
    Inbox listenerInbox;
    Inbox clientInbox;
    ASSERT_TRUE(ConnectPair(*listener, port, *client, listenerInbox, clientInbox));
    listener->Shutdown(500);
    EXPECT_FALSE(listener->IsActive());
    EXPECT_EQ(listener->NumberOfConnections(), 0u);
    ASSERT_TRUE(clientInbox.WaitFor(*client, PacketId::DisconnectionNotification));
    EXPECT_EQ(clientInbox.Find(PacketId::DisconnectionNotification)->guid, listener->GetMyGUID());
}

TEST(TransportPeer, OfflinePingsAreAnsweredWithTheResponse)
{
    uint16_t port = 0;
    auto listener = StartListener(port);
    auto client = StartClient();
    ASSERT_TRUE(listener && client);
    const std::string response = "answer";
    listener->SetOfflinePingResponse(reinterpret_cast<const uint8_t*>(response.data()), response.size());

    const uint32_t before = TransportPeer::GetTimeMS();
    ASSERT_TRUE(client->Ping("127.0.0.1", port, true));
    Inbox clientInbox;
    ASSERT_TRUE(clientInbox.WaitFor(*client, PacketId::UnconnectedPong));
    const Packet* pong = clientInbox.Find(PacketId::UnconnectedPong);
    ASSERT_EQ(pong->data.size(), 1u + 4u + response.size());
    const uint32_t sent = (uint32_t{pong->data[1]} << 24) | (uint32_t{pong->data[2]} << 16) |
                          (uint32_t{pong->data[3]} << 8) | pong->data[4];
    // The time the ping carried comes back unchanged.
    EXPECT_LE(sent - before, TransportPeer::GetTimeMS() - before);
    EXPECT_EQ(std::string(pong->data.begin() + 5, pong->data.end()), response);
    EXPECT_EQ(pong->systemAddress, listener->GetMyBoundAddress());
    EXPECT_EQ(client->NumberOfConnections(), 0u);

    Inbox listenerInbox;
    ASSERT_TRUE(listenerInbox.WaitFor(*listener, PacketId::UnconnectedPingOpenConnections));
    EXPECT_EQ(listenerInbox.Find(PacketId::UnconnectedPingOpenConnections)->systemAddress,
              client->GetMyBoundAddress());

    // A listener that takes no connections answers only the plain ping.
    listener->SetMaximumIncomingConnections(0);
    clientInbox.packets.clear();
    ASSERT_TRUE(client->Ping("127.0.0.1", port, true));
    ASSERT_TRUE(client->Ping("127.0.0.1", port, false));
    ASSERT_TRUE(listenerInbox.WaitFor(*listener, PacketId::UnconnectedPing));
    ASSERT_TRUE(clientInbox.WaitFor(*client, PacketId::UnconnectedPong));
    EXPECT_EQ(clientInbox.Count(PacketId::UnconnectedPong), 1u);
    EXPECT_EQ(listenerInbox.Count(PacketId::UnconnectedPingOpenConnections), 1u);
}

TEST(TransportPeer, TwentyConnectAndDisconnectCyclesLeaveNoThread)
{
    const size_t threadsBefore = KalvoTest::ThreadNames().size();
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        uint16_t port = 0;
        auto listener = StartListener(port);
        auto client = StartClient();
        ASSERT_TRUE(listener && client) << cycle;
        Inbox listenerInbox;
        Inbox clientInbox;
        ASSERT_TRUE(ConnectPair(*listener, port, *client, listenerInbox, clientInbox)) << cycle;
        const uint8_t data[] = {kPeerPacket, static_cast<uint8_t>(cycle)};
        ASSERT_TRUE(client->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                 listener->GetMyGUID(), false));
        ASSERT_TRUE(listenerInbox.WaitFor(*listener, kPeerPacket)) << cycle;
        if (cycle % 2 == 0)
        {
            client->CloseConnection(listener->GetMyGUID(), true);
            ASSERT_TRUE(listenerInbox.WaitFor(*listener, PacketId::DisconnectionNotification)) << cycle;
            client->Shutdown(0);
        }
        else
        {
            client->Shutdown(200);
        }
        listener.reset();
        client.reset();
    }
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Transport"); }));
    EXPECT_EQ(KalvoTest::ThreadNames().size(), threadsBefore);
}
// Sends one UDP datagram to the address from a socket of its own.
void SendDatagram(const SystemAddress& to)
{
    const int descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(to.host);
    address.sin_port = htons(to.port);
    const uint8_t byte = 0;
    sendto(descriptor, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    close(descriptor);
}

TEST(TransportPeerStop, APeerWithoutConnectionsStopsAThousandTimesWhileOtherThreadsWakeIt)
{
    for (int round = 0; round < 1000; ++round)
    {
        auto peer = StartClient();
        ASSERT_TRUE(peer) << round;
        // Sends that go nowhere still wake the transport thread, from another
        // thread while it sleeps and wakes.
        std::thread waker([&peer] {
            const uint8_t data[] = {kPeerPacket};
            for (int send = 0; send < 20; ++send)
            {
                peer->Send(data, sizeof(data), PacketPriority::Low, PacketReliability::Unreliable, 0,
                           kUnassignedPeerGuid, false);
            }
        });
        waker.join();
        const SystemAddress bound = peer->GetMyBoundAddress();
        std::future<void> stopped = std::async(std::launch::async, [&peer] { peer->Shutdown(0); });
        const bool quick = stopped.wait_for(KalvoTest::s_WaitTimeout) == std::future_status::ready;
        if (!quick)
        {
            // Its stop was lost: a datagram ends the sleep, so the test can end.
            SendDatagram(bound);
            stopped.wait();
        }
        ASSERT_TRUE(quick) << "the stop of round " << round << " did not end the transport thread";
        EXPECT_FALSE(peer->IsActive());
    }
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return KalvoTest::NoThreadNamed("Transport"); }));
}
// ---- A peer whose socket its owner's thread services ----------------------

// The owner's loop, as a connector's network thread runs it: services the
// peer's socket (waking for its own descriptor too) and takes what arrived,
// until it is destroyed.
class OwnerLoop
{
public:
    explicit OwnerLoop(TransportPeer& peer) : m_Peer(peer), m_WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        m_Thread = std::thread([this] {
            while (!m_Stop.load())
            {
                m_Peer.Service(200, m_WakeFd);
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(m_WakeFd, &count, sizeof(count));
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Inbox.Drain(m_Peer);
            }
        });
    }

    ~OwnerLoop()
    {
        m_Stop.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_WakeFd, &one, sizeof(one));
        m_Thread.join();
        close(m_WakeFd);
    }

    size_t Count(uint8_t id)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Inbox.Count(id);
    }

    std::vector<Packet> Packets()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Inbox.packets;
    }

    bool WaitFor(uint8_t id, size_t count = 1)
    {
        return KalvoTest::WaitUntil([&] { return Count(id) >= count; });
    }

private:
    TransportPeer& m_Peer;
    const int m_WakeFd;
    std::atomic<bool> m_Stop{false};
    std::mutex m_Mutex;
    Inbox m_Inbox;
    std::thread m_Thread;
};

TEST(TransportPeerServicedByOwner, StartsNoThreadAndHandsOutWhatItsOwnersServiceTook)
{
    uint16_t port = 0;
    auto listener = StartListener(port);
    ASSERT_TRUE(listener);
    // Counted by number: a thread is listed from its start, named a moment
    // later.
    const size_t threads = KalvoTest::ThreadNames().size();
    auto client = StartClient(LoopbackOptions(), TransportPeer::Servicing::OwnersThread);
    ASSERT_TRUE(client);
    EXPECT_EQ(KalvoTest::ThreadNames().size(), threads);
    EXPECT_EQ(client->GetServicing(), TransportPeer::Servicing::OwnersThread);
    // The owner takes what arrives right after servicing: nobody is notified.
    std::atomic<int> notified{0};
    client->SetReceiveNotifier([&notified] { ++notified; });
    // Only a peer serviced by its owner is serviced through Service.
    EXPECT_FALSE(listener->Service(0));

    Inbox listenerInbox;
    {
        OwnerLoop owner(*client);
        const std::string password = listener->GetIncomingPassword();
        ASSERT_EQ(client->Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size())),
                  ConnectionAttemptResult::Started);
        ASSERT_TRUE(owner.WaitFor(PacketId::ConnectionRequestAccepted));
        ASSERT_TRUE(listenerInbox.WaitFor(*listener, PacketId::NewIncomingConnection));

        // Reliable packets both ways, the client's sent from a thread that is
        // not the owner's: their acknowledgements reach the owner's service.
        for (uint8_t i = 0; i < 20; ++i)
        {
            const uint8_t toListener[] = {kPeerPacket, i};
            ASSERT_TRUE(client->Send(toListener, sizeof(toListener), PacketPriority::Medium,
                                     PacketReliability::ReliableOrdered, 0, listener->GetMyGUID(), false));
            const uint8_t toClient[] = {kPeerPacket, static_cast<uint8_t>(100 + i)};
            ASSERT_TRUE(listener->Send(toClient, sizeof(toClient), PacketPriority::Medium,
                                       PacketReliability::ReliableOrdered, 0, client->GetMyGUID(), false));
        }
        ASSERT_TRUE(owner.WaitFor(kPeerPacket, 20));
        ASSERT_TRUE(KalvoTest::TickUntil([&] { listenerInbox.Drain(*listener); },
                                         [&] { return listenerInbox.Count(kPeerPacket) == 20; }));
        std::vector<uint8_t> clientGot;
        for (const Packet& packet : owner.Packets())
        {
            if (packet.data[0] == kPeerPacket)
            {
                clientGot.push_back(packet.data[1]);
            }
        }
        std::vector<uint8_t> listenerGot;
        for (const Packet& packet : listenerInbox.packets)
        {
            if (packet.data[0] == kPeerPacket)
            {
                listenerGot.push_back(packet.data[1]);
            }
        }
        for (uint8_t i = 0; i < 20; ++i)
        {
            ASSERT_EQ(clientGot.at(i), 100 + i);
            ASSERT_EQ(listenerGot.at(i), i);
        }
        // Nothing waits for an acknowledgement any more: the owner's
        // service took the listener's.
        EXPECT_TRUE(KalvoTest::WaitUntil([&] { return client->NumberOfConnections() == 1; }));
    }
    EXPECT_EQ(notified.load(), 0);

    // Its shut-down tells the remote, though no thread services it now.
    client->Shutdown(500);
    EXPECT_TRUE(listenerInbox.WaitFor(*listener, PacketId::DisconnectionNotification));
    EXPECT_FALSE(client->Service(0));
    EXPECT_EQ(KalvoTest::ThreadNames().size(), threads);
}

// A remote that vanishes without a goodbye (its owner stops servicing it) is
// lost once it has been silent for the connection's time-out: not before, and
// by the peer's own watch on the silence rather than the library's resend
// check, which comes only when a resend falls due (up to twice the time-out).
// The two roads are told apart by what the remote sees: the watch tells the
// remote it is lost, in case it is only slow; the library's check frees the
// slot and sends nothing. The listener pings a quiet remote every half second,
// so its silence starts at most that long before it vanished; a loaded machine
// only makes the loss later.
TEST(TransportPeerTimeOut, AVanishedRemoteIsLostWhenItsSilenceReachesTheTimeOut)
{
    constexpr auto kTimeOut = std::chrono::milliseconds(4000);
    constexpr auto kPing = std::chrono::milliseconds(500);
    constexpr auto kLatency = std::chrono::milliseconds(400);
    TransportOptions options = LoopbackOptions();
    options.connectionTimeoutMs = static_cast<uint32_t>(kTimeOut.count());
    uint16_t port = 0;
    auto listener = StartListener(port, options);
    // The remote's own time-out is far beyond every wait here: a loss it
    // reports is one the listener told it of.
    TransportOptions remoteOptions = LoopbackOptions();
    remoteOptions.connectionTimeoutMs = 600000;
    auto client = StartClient(remoteOptions, TransportPeer::Servicing::OwnersThread);
    ASSERT_TRUE(listener && client);
    Inbox listenerInbox;
    std::chrono::steady_clock::time_point vanished;
    {
        OwnerLoop owner(*client);
        const std::string password = listener->GetIncomingPassword();
        ASSERT_EQ(client->Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size())),
                  ConnectionAttemptResult::Started);
        ASSERT_TRUE(owner.WaitFor(PacketId::ConnectionRequestAccepted));
        ASSERT_TRUE(listenerInbox.WaitFor(*listener, PacketId::NewIncomingConnection));
        EXPECT_TRUE(listener->AdmitConnection(client->GetMyGUID()));
        // Traffic both ways for a while, so that the round trip is known.
        for (uint8_t i = 0; i < 10; ++i)
        {
            const uint8_t data[] = {kPeerPacket, i};
            ASSERT_TRUE(listener->Send(data, sizeof(data), PacketPriority::Medium, PacketReliability::ReliableOrdered,
                                       0, client->GetMyGUID(), false));
        }
        ASSERT_TRUE(owner.WaitFor(kPeerPacket, 10));
        vanished = std::chrono::steady_clock::now();
    }
    // Generous: either road ends this wait, and the remote tells which.
    ASSERT_TRUE(KalvoTest::TickUntil([&] { listenerInbox.Drain(*listener); },
                                     [&] { return listenerInbox.Find(PacketId::ConnectionLost) != nullptr; },
                                     kTimeOut * 15));
    const int64_t afterMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - vanished).count();
    EXPECT_GE(afterMs, (kTimeOut - kPing - kLatency).count()) << "lost before its silence reached the time-out";
    EXPECT_EQ(listener->NumberOfConnections(), 0u);

    // The remote, serviced again, reads what waited for it: the listener's
    // word that the connection is lost, which only the watch sends.
    OwnerLoop returned(*client);
    EXPECT_TRUE(returned.WaitFor(PacketId::ConnectionLost))
        << "the loss came by the library's resend check, not by the watch on the remote's silence";
    EXPECT_EQ(returned.Count(PacketId::DisconnectionNotification), 0u);
}

// Times the calling thread has gone to sleep so far (its voluntary context
// switches): every blocking wait is one.
long SleepsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The owner's descriptor is among those its sleep waits on: while it is
// readable the call does not sleep at all, so a write during the sleep ends
// it. An idle peer's own sleep is the control: without the write the call
// sleeps. With it, the rounds end at once; had the descriptor no part in the
// sleep, each would sit out the idle peer's longest wait, and the rounds
// together many times the suite's deadline, for which they are waited.
TEST(TransportPeerServicedByOwner, ItsSleepEndsWhenTheOwnersDescriptorIsWritten)
{
    auto client = StartClient(LoopbackOptions(), TransportPeer::Servicing::OwnersThread);
    ASSERT_TRUE(client);
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(wakeFd, 0);
    constexpr int kRounds = 50;
    constexpr std::chrono::milliseconds kLongestWait(HubraLite::Transport::PeerInternals::kLongestWaitMs);
    static_assert(kRounds * kLongestWait >= 5 * KalvoTest::s_WaitTimeout, "the rounds would sit out the deadline");
    // The owner's thread: every call of Service is made on it.
    KalvoTest::ReturnsOrEnd("Service with the owner's descriptor written", [&] {
        // The first call services at once; after it an idle peer sleeps until
        // its longest wait.
        ASSERT_TRUE(client->Service(-1, wakeFd));
        const long before = SleepsOfThisThread();
        EXPECT_TRUE(client->Service(-1, wakeFd));
        EXPECT_GE(SleepsOfThisThread() - before, 1) << "nothing written: the peer sleeps";
        for (int round = 0; round < kRounds; ++round)
        {
            const uint64_t one = 1;
            ASSERT_EQ(::write(wakeFd, &one, sizeof(one)), static_cast<ssize_t>(sizeof(one))) << round;
            EXPECT_TRUE(client->Service(-1, wakeFd)) << round;
            // Service does not read the owner's descriptor: the owner does.
            uint64_t count = 0;
            EXPECT_EQ(::read(wakeFd, &count, sizeof(count)), static_cast<ssize_t>(sizeof(count))) << round;
            EXPECT_EQ(count, 1u) << round;
        }
    });
    close(wakeFd);
}
} // namespace
