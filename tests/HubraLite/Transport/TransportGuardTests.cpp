// The transport's guards against remotes that misbehave: admission and
// pending connections, unfinished connection attempts, the memory a remote
// can make it hold, packets taken in turn and at a bounded rate, offline
// pings, and the log lines remotes cause.
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Transport/Framing.h"
#include "HubraLite/Transport/TransportPeer.h"
#include "tests/HubraLite/Transport/RawEnet.h"
#include "tests/HubraLite/Transport/TransportTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace TransportTest;

const uint8_t kFlood = 200;
const uint8_t kSteady = 201;

// A client bound to a loopback address of its own.
std::unique_ptr<TransportPeer> StartClientOn(const std::string& host)
{
    TransportOptions options = LoopbackOptions();
    options.bindAddress = host;
    return StartClient(options);
}

SystemAddress ListenerAddress(uint16_t port)
{
    SystemAddress address;
    address.SetFromText("127.0.0.1", port);
    return address;
}

TEST(TransportGuards, AnIncomingConnectionNotAdmittedInTimeIsClosedAndAnAdmittedOneStays)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    options.admissionTimeoutMs = 600;
    uint16_t port = 0;
    auto listener = StartListener(port, options);
    auto idle = StartClient();
    auto proven = StartClient();
    ASSERT_TRUE(listener && idle && proven);
    Inbox listenerInbox;
    Inbox idleInbox;
    Inbox provenInbox;
    ASSERT_TRUE(ConnectPair(*listener, port, *idle, listenerInbox, idleInbox));
    Inbox provenSeen;
    ASSERT_TRUE(ConnectPair(*listener, port, *proven, provenSeen, provenInbox));
    EXPECT_TRUE(listener->AdmitConnection(proven->GetMyGUID()));
    EXPECT_FALSE(listener->AdmitConnection(PeerGuid{12345}));
    EXPECT_FALSE(idle->AdmitConnection(listener->GetMyGUID())) << "only incoming connections wait for admission";

    ASSERT_TRUE(idleInbox.WaitFor(*idle, PacketId::DisconnectionNotification));
    ASSERT_TRUE(listenerInbox.WaitFor(*listener, PacketId::ConnectionLost));
    EXPECT_EQ(listenerInbox.Find(PacketId::ConnectionLost)->guid, idle->GetMyGUID());
    // The transport thread's lines reach OnLog once its pass has let the host
    // go, which may be after what the pass did is seen.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("not admitted within 600 ms"); }));
    EXPECT_EQ(log.Count("not admitted within 600 ms"), 1u);

    // The admitted one still carries packets.
    const uint8_t data[] = {kSteady, 1};
    ASSERT_TRUE(proven->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                             listener->GetMyGUID(), false));
    ASSERT_TRUE(listenerInbox.WaitFor(*listener, kSteady));
    EXPECT_EQ(listener->NumberOfConnections(), 1u);
    EXPECT_EQ(provenInbox.Count(PacketId::DisconnectionNotification), 0u);
}

TEST(TransportGuards, ConnectionsNotYetAdmittedFromOneAddressAreLimited)
{
    TransportOptions options = LoopbackOptions();
    options.maxPendingPerAddress = 2;
    uint16_t port = 0;
    auto listener = StartListener(port, options);
    ASSERT_TRUE(listener);
    std::vector<std::unique_ptr<TransportPeer>> clients;
    Inbox listenerInbox;
    for (int index = 0; index < 2; ++index)
    {
        clients.push_back(StartClient());
        Inbox inbox;
        ASSERT_TRUE(clients.back() && ConnectPair(*listener, port, *clients.back(), listenerInbox, inbox)) << index;
    }
    // A third from the same address is turned away at once ...
    auto third = StartClient();
    ASSERT_TRUE(third);
    ASSERT_EQ(third->Connect("127.0.0.1", port, nullptr, 0), ConnectionAttemptResult::Started);
    Inbox thirdInbox;
    ASSERT_TRUE(thirdInbox.WaitFor(*third, PacketId::NoFreeIncomingConnections));
    // ... one from another address is not ...
    auto elsewhere = StartClientOn("127.0.0.7");
    Inbox elsewhereInbox;
    ASSERT_TRUE(elsewhere && ConnectPair(*listener, port, *elsewhere, listenerInbox, elsewhereInbox));
    // ... and once one is admitted, the address has room again.
    ASSERT_TRUE(listener->AdmitConnection(clients[0]->GetMyGUID()));
    auto fourth = StartClient();
    Inbox fourthInbox;
    ASSERT_TRUE(fourth && ConnectPair(*listener, port, *fourth, listenerInbox, fourthInbox));
}

TEST(TransportGuards, UnfinishedConnectionAttemptsCannotHoldTheSlots)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    options.handshakeTimeoutMs = 1000;
    uint16_t port = 0;
    auto listener = StartListener(port, options); // 4 connections and the spare slots
    ASSERT_TRUE(listener);
    // Twelve attempts from twelve addresses that never acknowledge the answer.
    std::vector<std::unique_ptr<RawUdp>> attackers;
    for (int index = 0; index < 12; ++index)
    {
        attackers.push_back(std::make_unique<RawUdp>("127.0.1." + std::to_string(10 + index)));
        ASSERT_TRUE(attackers.back()->IsOpen());
        ASSERT_TRUE(attackers.back()->SendTo(ListenerAddress(port), ConnectionRequestDatagram(1000 + index)));
    }
    auto client = StartClient();
    Inbox listenerInbox;
    Inbox clientInbox;
    ASSERT_TRUE(client && ConnectPair(*listener, port, *client, listenerInbox, clientInbox));
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("to make room"); }));
    // The ones left are dropped when their time is up.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("not completed within 1000 ms"); }));
    EXPECT_LE(log.Count("Dropped the connection attempt"), 10u) << "a few lines a second, whatever the attempts";
}

TEST(TransportGuards, AConnectionHoldingMoreThanItsShareLosesItsUnreliablePacketsAndIsClosedByAReliableOne)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    options.maxPacketSize = 16 * 1024;
    options.maxBytesPerConnection = 256 * 1024;
    // Long enough that the new client below still meets the cool-down on a
    // loaded two-core machine, where the close's notice and the client's
    // start take their time; the test waits it out at the end.
    options.coolDownMs = 4000;
    // The bursts below back the socket up on a busy machine; the fair intake
    // would then drop some of their datagrams, and the network library would
    // hold the pieces of half-received packets, which count against the
    // loose remote's share too. What is counted is what this test is about.
    options.fairIntakeBacklogBytes = 0;
    uint16_t port = 0;
    auto listener = StartListener(port, options);
    auto loose = StartClient();
    auto strict = StartClientOn("127.0.0.8");
    ASSERT_TRUE(listener && loose && strict);
    Inbox listenerInbox;
    Inbox looseInbox;
    Inbox strictInbox;
    ASSERT_TRUE(ConnectPair(*listener, port, *loose, listenerInbox, looseInbox));
    ASSERT_TRUE(ConnectPair(*listener, port, *strict, listenerInbox, strictInbox));
    listenerInbox.packets.clear();

    // The listener takes nothing meanwhile.
    std::vector<uint8_t> block(8 * 1024, kFlood);
    for (int index = 0; index < 100; ++index)
    {
        ASSERT_TRUE(loose->Send(block.data(), block.size(), PacketPriority::High, PacketReliability::Unreliable, 0,
                                listener->GetMyGUID(), false));
    }
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("Dropping unreliable packets from 127.0.0.1"); }));
    block[0] = kSteady;
    for (int index = 0; index < 100; ++index)
    {
        strict->Send(block.data(), block.size(), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                     listener->GetMyGUID(), false);
    }
    ASSERT_TRUE(strictInbox.WaitFor(*strict, PacketId::DisconnectionNotification));
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("Closed the connection from 127.0.0.8"); }));
    EXPECT_EQ(log.Count("Closed the connection from 127.0.0.8"), 1u);

    listenerInbox.Drain(*listener);
    EXPECT_LE(listenerInbox.Count(kFlood) * (block.size() + 160), options.maxBytesPerConnection);
    EXPECT_EQ(listenerInbox.Count(kSteady), 0u) << "what the closed connection held is dropped";
    EXPECT_EQ(listenerInbox.Count(PacketId::ConnectionLost), 1u);
    EXPECT_EQ(listener->NumberOfConnections(), 1u) << "the loose one stays";

    // Its address cools down before it may connect again.
    auto again = StartClientOn("127.0.0.8");
    ASSERT_TRUE(again);
    ASSERT_EQ(again->Connect("127.0.0.1", port, nullptr, 0), ConnectionAttemptResult::Started);
    Inbox againInbox;
    ASSERT_TRUE(againInbox.WaitFor(*again, PacketId::NoFreeIncomingConnections));
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("Turned away a connection from 127.0.0.8"); }));
    // Once the time is up, it may.
    EXPECT_TRUE(KalvoTest::WaitUntil([&] {
        againInbox.packets.clear();
        if (again->Connect("127.0.0.1", port, nullptr, 0) != ConnectionAttemptResult::Started ||
            !KalvoTest::TickUntil([&] { againInbox.Drain(*again); }, [&] { return !againInbox.packets.empty(); }))
        {
            return false;
        }
        return againInbox.Find(PacketId::ConnectionRequestAccepted) != nullptr;
    }));
}

TEST(TransportGuards, WhatTheNetworkLibraryHoldsForARemoteCountsAgainstItsShare)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    options.maxPacketSize = 16 * 1024;
    options.maxBytesPerConnection = 256 * 1024;
    uint16_t port = 0;
    auto listener = StartListener(port, options);
    RawEnetClient attacker("127.0.0.9");
    ASSERT_TRUE(listener && attacker.IsOpen());
    ASSERT_TRUE(attacker.Connect(ListenerAddress(port)));
    // One reliable sequence number is skipped: everything after it waits in
    // the listener's library for a packet that never comes.
    attacker.Peer()->channels[1].outgoingReliableSequenceNumber += 1;
    const std::vector<uint8_t> block(1024, 0x10);
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        for (int index = 0; index < 16; ++index)
        {
            attacker.Send(1, block, true);
        }
        return !attacker.Service(1);
    }));
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("Closed the connection from 127.0.0.9"); }));
}

TEST(TransportGuards, ARemoteMakingTheNetworkLibraryHoldManyPiecesOutOfOrderIsClosed)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    options.maxPiecesPerConnection = 512;
    // Its bytes cannot close it: the count of pieces does.
    options.maxBytesPerConnection = 64u * 1024u * 1024u;
    options.maxBytesInAll = 128u * 1024u * 1024u;
    uint16_t port = 0;
    auto listener = StartListener(port, options);
    RawEnetClient attacker("127.0.0.9");
    ASSERT_TRUE(listener && attacker.IsOpen());
    ASSERT_TRUE(attacker.Connect(ListenerAddress(port)));
    attacker.Peer()->channels[1].outgoingReliableSequenceNumber += 1;
    const std::vector<uint8_t> tiny = {0x10};
    size_t sent = 0;
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        for (int index = 0; index < 16; ++index)
        {
            attacker.Send(1, tiny, true);
        }
        sent += 16;
        return !attacker.Service(1);
    }));
    EXPECT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("Closed the connection from 127.0.0.9"); }));
    EXPECT_GT(sent, options.maxPiecesPerConnection);
}

// While a remote's flood keeps the transport thread busy, threads sending
// do not wait for it: what finds the host busy waits in the outbox and goes
// out at the end of the thread's pass. Nothing sent is lost or overtaken.
TEST(TransportGuards, PacketsSentWhileAFloodKeepsTheTransportBusyAllArriveInTheOrderSent)
{
    ConnectedPeers peers;
    ASSERT_TRUE(peers.Connect());
    TransportPeer* listener = peers.listener.get();
    TransportPeer* client = peers.client.get();
    Inbox& clientInbox = peers.clientInbox;
    const uint16_t port = peers.port;

    RawEnetClient attacker("127.0.0.9");
    ASSERT_TRUE(attacker.IsOpen());
    ASSERT_TRUE(attacker.Connect(ListenerAddress(port)));
    std::atomic<bool> stop{false};
    // In bursts: the host is busy at times and free at others, so that the
    // senders' packets go both ways.
    std::thread flood([&] {
        const std::vector<uint8_t> tiny = {0x10};
        while (!stop.load() && attacker.Service(1))
        {
            for (int packet = 0; packet < 200; ++packet)
            {
                attacker.Send(1, tiny, false);
            }
        }
    });

    constexpr int kSenders = 2;
    constexpr int kPerSender = 3000;
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    for (int sender = 0; sender < kSenders; ++sender)
    {
        senders.emplace_back([&, sender] {
            for (int index = 0; index < kPerSender; ++index)
            {
                const uint8_t data[] = {kSteady, static_cast<uint8_t>(sender), static_cast<uint8_t>(index >> 8),
                                        static_cast<uint8_t>(index)};
                if (!listener->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                    client->GetMyGUID(), false))
                {
                    ++refused;
                }
            }
        });
    }
    for (std::thread& sender : senders)
    {
        sender.join();
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_TRUE(KalvoTest::TickUntil([&] { clientInbox.Drain(*client); },
                                     [&] { return clientInbox.Count(kSteady) == kSenders * kPerSender; }));
    stop.store(true);
    flood.join();

    int next[kSenders] = {};
    for (const Packet& packet : clientInbox.packets)
    {
        if (packet.data.size() != 4 || packet.data[0] != kSteady)
        {
            continue;
        }
        const int sender = packet.data[1];
        ASSERT_LT(sender, kSenders);
        ASSERT_EQ((packet.data[2] << 8) | packet.data[3], next[sender]) << "sender " << sender;
        ++next[sender];
    }
    EXPECT_EQ(next[0], kPerSender);
    EXPECT_EQ(next[1], kPerSender);
}

TEST(TransportGuards, ARemoteFloodingTheSocketIsHeldToItsShareWhileAnotherRemoteIsServed)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    options.fairIntakeBacklogBytes = 4096;
    uint16_t port = 0;
    auto listener = StartListener(port, options);
    auto steady = StartClientOn("127.0.0.10");
    ASSERT_TRUE(listener && steady);
    Inbox listenerInbox;
    Inbox steadyInbox;
    ASSERT_TRUE(ConnectPair(*listener, port, *steady, listenerInbox, steadyInbox));
    listenerInbox.packets.clear();

    // Bursts of datagrams the network library reads and throws away, from
    // two sockets of one address: the socket backs up.
    std::atomic<bool> stop{false};
    std::vector<std::thread> flood;
    for (int thread = 0; thread < 2; ++thread)
    {
        flood.emplace_back([&] {
            RawUdp flooder("127.0.0.12");
            const std::vector<uint8_t> junk(1400, 0xEE);
            while (!stop.load())
            {
                for (int datagram = 0; datagram < 64; ++datagram)
                {
                    flooder.SendTo(ListenerAddress(port), junk.data(), junk.size());
                }
                std::this_thread::yield();
            }
        });
    }
    // The steady remote's packets, one at a time, each once the last arrived.
    for (uint8_t index = 0; index < 50; ++index)
    {
        const uint8_t data[] = {kSteady, index};
        ASSERT_TRUE(steady->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                 listener->GetMyGUID(), false));
        ASSERT_TRUE(KalvoTest::TickUntil([&] { listenerInbox.Drain(*listener); },
                                         [&] { return listenerInbox.Count(kSteady) == index + 1u; }))
            << "packet " << static_cast<int>(index);
    }
    EXPECT_TRUE(KalvoTest::TickUntil([] {}, [&] { return log.Contains("Dropping datagrams from 127.0.0.12:"); }));
    stop.store(true);
    for (std::thread& thread : flood)
    {
        thread.join();
    }
    EXPECT_FALSE(log.Contains("Dropping datagrams from 127.0.0.10:"));
    uint8_t expected = 0;
    for (const Packet& packet : listenerInbox.packets)
    {
        if (packet.data[0] == kSteady)
        {
            EXPECT_EQ(packet.data[1], expected++);
        }
    }
}

TEST(TransportGuards, PacketsAreTakenFromRemotesInTurnAndAFloodIsSlowedNotLost)
{
    TransportOptions options = LoopbackOptions();
    options.maxPacketsPerSecond = 50; // five per tenth of a second
    uint16_t port = 0;
    auto listener = StartListener(port, options);
    auto flooder = StartClient();
    auto steady = StartClientOn("127.0.0.10");
    ASSERT_TRUE(listener && flooder && steady);
    std::atomic<int> notices{0};
    listener->SetReceiveNotifier([&notices] { ++notices; });
    Inbox listenerInbox;
    Inbox flooderInbox;
    Inbox steadyInbox;
    ASSERT_TRUE(ConnectPair(*listener, port, *flooder, listenerInbox, flooderInbox));
    ASSERT_TRUE(ConnectPair(*listener, port, *steady, listenerInbox, steadyInbox));
    EXPECT_GT(notices.load(), 0);
    listenerInbox.packets.clear();

    for (uint8_t index = 0; index < 100; ++index)
    {
        const uint8_t data[] = {kFlood, index};
        ASSERT_TRUE(flooder->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                  listener->GetMyGUID(), false));
    }
    for (uint8_t index = 0; index < 5; ++index)
    {
        const uint8_t data[] = {kSteady, index};
        ASSERT_TRUE(steady->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                 listener->GetMyGUID(), false));
    }
    ASSERT_TRUE(KalvoTest::TickUntil([&] { listenerInbox.Drain(*listener); },
                                     [&] { return listenerInbox.Count(kSteady) == 5; }));
    EXPECT_LT(listenerInbox.Count(kFlood), 60u) << "the steady remote did not wait for the flood";
    // The rest of the flood comes, in order, a few at a time.
    ASSERT_TRUE(KalvoTest::TickUntil([&] { listenerInbox.Drain(*listener); },
                                     [&] { return listenerInbox.Count(kFlood) == 100; }));
    uint8_t expected = 0;
    for (const Packet& packet : listenerInbox.packets)
    {
        if (packet.data[0] == kFlood)
        {
            EXPECT_EQ(packet.data[1], expected++);
        }
    }
}

// Three peers serviced by the test's thread, so that what lies in the
// listener's socket, and in which order, is the test's choice.
struct OwnerServicedPeers
{
    uint16_t port = 0;
    std::unique_ptr<TransportPeer> listener;
    std::unique_ptr<TransportPeer> flooder;
    std::unique_ptr<TransportPeer> steady;
    Inbox listenerInbox;
    Inbox flooderInbox;
    Inbox steadyInbox;

    bool Start(const TransportOptions& listenerOptions)
    {
        listener = StartListener(port, listenerOptions, nullptr, TransportPeer::Servicing::OwnersThread);
        TransportOptions steadyOptions = LoopbackOptions();
        steadyOptions.bindAddress = "127.0.0.10";
        flooder = StartClient(LoopbackOptions(), TransportPeer::Servicing::OwnersThread);
        steady = StartClient(steadyOptions, TransportPeer::Servicing::OwnersThread);
        if (!listener || !flooder || !steady)
        {
            return false;
        }
        const std::string password = listener->GetIncomingPassword();
        for (TransportPeer* client : {flooder.get(), steady.get()})
        {
            if (client->Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size())) !=
                ConnectionAttemptResult::Started)
            {
                return false;
            }
        }
        return KalvoTest::TickUntil([&] { ServiceAll(); },
                                    [&] {
                                        return flooderInbox.Find(PacketId::ConnectionRequestAccepted) &&
                                               steadyInbox.Find(PacketId::ConnectionRequestAccepted) &&
                                               listenerInbox.Count(PacketId::NewIncomingConnection) == 2;
                                    });
    }

    // Unreliable packets of the flooder to the listener, sent by its service
    // a datagram's worth at a time; false when one is refused.
    bool Flood(int datagrams, int perDatagram)
    {
        const PeerGuid listenerGuid = listener->GetMyGUID();
        for (int datagram = 0; datagram < datagrams; ++datagram)
        {
            for (int packet = 0; packet < perDatagram; ++packet)
            {
                const uint8_t data[] = {kFlood, static_cast<uint8_t>(datagram), static_cast<uint8_t>(packet)};
                if (!flooder->Send(data, sizeof(data), PacketPriority::Low, PacketReliability::Unreliable, 0,
                                   listenerGuid, false))
                {
                    return false;
                }
            }
            if (!flooder->Service(0))
            {
                return false;
            }
        }
        return true;
    }

    void ServiceAll()
    {
        listener->Service(1);
        flooder->Service(0);
        steady->Service(0);
        listenerInbox.Drain(*listener);
        flooderInbox.Drain(*flooder);
        steadyInbox.Drain(*steady);
    }
};

TEST(TransportGuards, ADatagramWaitsBehindFewOfTheEventsAnotherRemoteMadeTheNetworkLibraryHold)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    // Only the order in which the library reads and hands out counts here.
    options.fairIntakeBacklogBytes = 0;
    OwnerServicedPeers peers;
    ASSERT_TRUE(peers.Start(options));
    const PeerGuid listenerGuid = peers.listener->GetMyGUID();

    // 300 datagrams of 40 packets each lie in the listener's socket, and
    // then one of the steady remote.
    ASSERT_TRUE(peers.Flood(300, 40));
    const uint8_t steady[] = {kSteady, 1};
    ASSERT_TRUE(peers.steady->Send(steady, sizeof(steady), PacketPriority::High, PacketReliability::ReliableOrdered,
                                   0, listenerGuid, false));
    ASSERT_TRUE(peers.steady->Service(0));

    // Each pass hands out at most 256 events: the library read the first
    // 256 datagrams (over 10,000 packets) at once, and the steady remote's
    // datagram comes right after the next read of the socket.
    int passes = 0;
    ASSERT_TRUE(KalvoTest::TickUntil(
        [&] {
            peers.listener->Service(0);
            ++passes;
            peers.listenerInbox.Drain(*peers.listener);
        },
        [&] { return peers.listenerInbox.Find(kSteady) != nullptr; }));
    EXPECT_LE(passes, 3);
    // The flooder was slowed, not closed.
    ASSERT_TRUE(KalvoTest::TickUntil([&] { peers.ServiceAll(); },
                                     [&] { return peers.listenerInbox.Count(kFlood) >= 5000; }));
    EXPECT_FALSE(log.Contains("Closed the connection"));
}

TEST(TransportGuards, ARemoteIsPausedWhileTheNetworkLibraryHoldsMuchOfWhatItSentAndOthersAreNot)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    options.fairIntakeBacklogBytes = 0;
    options.intakePauseBytes = 64 * 1024;
    OwnerServicedPeers peers;
    ASSERT_TRUE(peers.Start(options));
    const PeerGuid listenerGuid = peers.listener->GetMyGUID();

    // 200 datagrams of 40 packets each: the library takes what the pause
    // lets it hold of them and drops the rest unread.
    constexpr int kDatagrams = 200;
    constexpr int kPerDatagram = 40;
    ASSERT_TRUE(peers.Flood(kDatagrams, kPerDatagram));
    // Meanwhile the other remote's packet, eight times the pause, is put
    // together from its pieces.
    std::vector<uint8_t> large(512 * 1024, 0x5A);
    large[0] = kSteady;
    ASSERT_TRUE(peers.steady->Send(large.data(), large.size(), PacketPriority::High,
                                   PacketReliability::ReliableOrdered, 0, listenerGuid, false));
    ASSERT_TRUE(KalvoTest::TickUntil([&] { peers.ServiceAll(); },
                                     [&] { return peers.listenerInbox.Find(kSteady) != nullptr; }));
    EXPECT_EQ(peers.listenerInbox.Find(kSteady)->data, large);
    EXPECT_TRUE(log.Contains("Dropping datagrams from 127.0.0.1 until"));
    EXPECT_FALSE(log.Contains("Dropping datagrams from 127.0.0.10 until"));

    // Once what it held is handed on, the flooder is heard again.
    const uint8_t after[] = {kFlood, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(peers.flooder->Send(after, sizeof(after), PacketPriority::High, PacketReliability::ReliableOrdered,
                                    0, listenerGuid, false));
    ASSERT_TRUE(KalvoTest::TickUntil([&] { peers.ServiceAll(); }, [&] {
        return std::any_of(peers.listenerInbox.packets.begin(), peers.listenerInbox.packets.end(),
                           [](const Packet& packet) { return packet.data.size() == 4 && packet.data[0] == kFlood; });
    }));
    EXPECT_LT(peers.listenerInbox.Count(kFlood), static_cast<size_t>(kDatagrams * kPerDatagram / 2));
}

TEST(TransportGuards, OfflinePingsFromOneAddressAreAnsweredAFewTimesASecond)
{
    KalvoTest::LogCapture log;
    uint16_t port = 0;
    auto listener = StartListener(port);
    RawUdp pinger("127.0.0.11");
    ASSERT_TRUE(listener && pinger.IsOpen());
    for (int index = 0; index < 100; ++index)
    {
        ASSERT_TRUE(pinger.SendTo(ListenerAddress(port), Framing::WriteOfflinePing(false, 1)));
    }
    Inbox listenerInbox;
    ASSERT_TRUE(listenerInbox.WaitFor(*listener, PacketId::UnconnectedPing));
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("Ignoring offline datagrams from 127.0.0.11"); }));
    // Every answer the pinger got so far.
    size_t answers = 0;
    pollfd descriptor{pinger.Descriptor(), POLLIN, 0};
    while (poll(&descriptor, 1, 200) > 0)
    {
        uint8_t buffer[2048];
        answers += recv(pinger.Descriptor(), buffer, sizeof(buffer), 0) > 0 ? 1 : 0;
    }
    listenerInbox.Drain(*listener);
    const size_t limit = 2 * TransportOptions().offlinePerSecondPerAddress;
    EXPECT_GE(answers, 1u);
    EXPECT_LE(answers, limit);
    EXPECT_LE(listenerInbox.Count(PacketId::UnconnectedPing), limit);
    EXPECT_EQ(log.Count("Ignoring offline datagrams"), 1u);
}

TEST(TransportGuards, AnswersToPingsThisPeerNeverSentAreNotHandedOut)
{
    uint16_t port = 0;
    auto listener = StartListener(port);
    RawUdp remote("127.0.0.13");
    ASSERT_TRUE(listener && remote.IsOpen());
    const std::string text = "unasked";
    ASSERT_TRUE(remote.SendTo(ListenerAddress(port), Framing::WriteOfflinePong(
                                                         1, reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    // A ping the remote answers is handed out; the unasked answer before it
    // was not.
    ASSERT_TRUE(remote.SendTo(ListenerAddress(port), Framing::WriteOfflinePing(false, 2)));
    Inbox inbox;
    ASSERT_TRUE(inbox.WaitFor(*listener, PacketId::UnconnectedPing));
    EXPECT_EQ(inbox.Count(PacketId::UnconnectedPong), 0u);

    // Once it has pinged, the answer is taken.
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    uint8_t buffer[2048];
    getsockname(remote.Descriptor(), reinterpret_cast<sockaddr*>(&from), &length);
    ASSERT_TRUE(listener->Ping("127.0.0.13", ntohs(from.sin_port), false));
    ASSERT_GT(recv(remote.Descriptor(), buffer, sizeof(buffer), 0), 0);
    ASSERT_TRUE(remote.SendTo(ListenerAddress(port), Framing::WriteOfflinePong(
                                                         3, reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    ASSERT_TRUE(inbox.WaitFor(*listener, PacketId::UnconnectedPong));
}

TEST(TransportGuards, RemotesThatKeepFailingTheHandshakeWriteAFewLines)
{
    KalvoTest::LogCapture log;
    uint16_t port = 0;
    auto listener = StartListener(port);
    ASSERT_TRUE(listener);
    const std::string wrong = "NotTheWord";
    for (int index = 0; index < 20; ++index)
    {
        auto client = StartClient();
        ASSERT_TRUE(client);
        ASSERT_EQ(client->Connect("127.0.0.1", port, wrong.data(), static_cast<int>(wrong.size())),
                  ConnectionAttemptResult::Started);
        Inbox inbox;
        ASSERT_TRUE(inbox.WaitFor(*client, PacketId::InvalidPassword)) << index;
    }
    EXPECT_GE(log.Count("Refused the connection from 127.0.0.1"), 1u);
    EXPECT_LE(log.Count("Refused the connection from 127.0.0.1"), 10u) << "about one a second";
}

// A remote of the network library that presents the handshake with a wrong
// password and, once refused, leaves without a word: it takes no note of the
// end of the connection that follows.
void PresentWrongPasswordAndVanish(const std::string& host, uint16_t port)
{
    RawEnetClient remote(host);
    ASSERT_TRUE(remote.IsOpen());
    ASSERT_TRUE(remote.Connect(ListenerAddress(port)));
    Framing::Hello hello;
    hello.peerId = 0xBAD0000ull + ListenerAddress(port).port;
    hello.password = "NotTheWord";
    ASSERT_TRUE(remote.Send(0, Framing::WriteHello(hello), true));
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        remote.Service(1);
        return remote.Received() > 0;
    })) << "refused";
}

TEST(TransportGuards, RefusedConnectionsMakeRoomBeforeANewcomerNotYetAdmitted)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    options.maxPasswordFailuresPerSecond = 0;
    uint16_t port = 0;
    auto listener = StartListener(port, options); // 4 connections and the spare slots: 8
    ASSERT_TRUE(listener);
    // Six refused remotes that leave without a word: their connections wait
    // for the remote to take note, holding six of the eight slots.
    for (int index = 0; index < 6; ++index)
    {
        PresentWrongPasswordAndVanish("127.0.4." + std::to_string(10 + index), port);
    }
    // A newcomer takes a seventh; one of the refused ones makes room for the
    // slot kept free, not the newcomer, which has not been admitted yet.
    auto client = StartClient();
    Inbox listenerInbox;
    Inbox clientInbox;
    ASSERT_TRUE(client && ConnectPair(*listener, port, *client, listenerInbox, clientInbox));
    const uint8_t data[] = {kSteady, 1};
    ASSERT_TRUE(client->Send(data, sizeof(data), PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                             listener->GetMyGUID(), false));
    ASSERT_TRUE(listenerInbox.WaitFor(*listener, kSteady));
    EXPECT_TRUE(listener->AdmitConnection(client->GetMyGUID()));
    EXPECT_EQ(listenerInbox.Count(PacketId::ConnectionLost), 0u);
    EXPECT_EQ(log.Count("to make room"), 0u);
}

TEST(TransportGuards, AnAddressThatKeepsPresentingAWrongPasswordHasItsRequestsDroppedForAWhile)
{
    KalvoTest::LogCapture log;
    TransportOptions options = LoopbackOptions();
    options.maxPasswordFailuresPerSecond = 3;
    // Long enough for the attempts below to meet it on a loaded machine; the
    // test waits it out at the end.
    options.passwordCoolDownMs = 3000;
    uint16_t port = 0;
    auto listener = StartListener(port, options);
    ASSERT_TRUE(listener);
    const std::string wrong = "NotTheWord";
    const std::string right = listener->GetIncomingPassword();
    // An attempt from the address with the password: one that is to be
    // answered is tried for up to 5 s, one that is to go unanswered for
    // 200 ms, well within the cool-down.
    const auto start = [&](const std::string& host, const std::string& password, bool answered) {
        auto client = StartClientOn(host);
        if (client && client->Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size()),
                                      answered ? 20 : 2, answered ? 250 : 100) != ConnectionAttemptResult::Started)
        {
            client.reset();
        }
        return client;
    };
    const auto outcome = [](TransportPeer* client) -> uint8_t {
        uint8_t seen = 0;
        KalvoTest::WaitUntil([&] {
            while (auto packet = client != nullptr ? client->Receive() : nullptr)
            {
                seen = packet->data.empty() ? 0 : packet->data[0];
            }
            return client == nullptr || seen != 0;
        });
        return seen;
    };
    const auto attempt = [&](const std::string& host, const std::string& password, bool answered) {
        auto client = start(host, password, answered);
        return outcome(client.get());
    };
    // Told of its wrong password up to the limit and once more (the four
    // under way together, so that they fall within one second whatever the
    // load); then its requests go unanswered.
    std::vector<std::unique_ptr<TransportPeer>> guesses;
    for (int index = 0; index < 4; ++index)
    {
        guesses.push_back(start("127.0.4.30", wrong, true));
    }
    for (size_t index = 0; index < guesses.size(); ++index)
    {
        EXPECT_EQ(outcome(guesses[index].get()), PacketId::InvalidPassword) << index;
    }
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("Dropping connection requests from 127.0.4.30"); }));
    EXPECT_EQ(log.Count("Dropping connection requests from 127.0.4.30"), 1u);
    EXPECT_EQ(attempt("127.0.4.30", right, false), PacketId::ConnectionAttemptFailed)
        << "dropped, the right password too";
    // Another address is served meanwhile.
    EXPECT_EQ(attempt("127.0.4.31", right, true), PacketId::ConnectionRequestAccepted);
    // Once the time is up, the address is served again.
    EXPECT_TRUE(KalvoTest::WaitUntil(
        [&] { return attempt("127.0.4.30", right, true) == PacketId::ConnectionRequestAccepted; }, 30000ms));
}

TEST(TransportGuards, MalformedFramesAreLoggedAFewTimesWithTheCountOfTheRest)
{
    KalvoTest::LogCapture log;
    uint16_t port = 0;
    auto listener = StartListener(port);
    RawEnetClient remote("127.0.0.12");
    ASSERT_TRUE(listener && remote.IsOpen());
    ASSERT_TRUE(remote.Connect(ListenerAddress(port)));
    for (int index = 0; index < 500; ++index)
    {
        remote.Send(1, {0x77, 1, 2, 3}, true);
    }
    remote.Service(10);
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("unknown kind 119 from 127.0.0.12"); }));
    // A second later the next line carries the count of those held back.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] {
        remote.Send(1, {0x77}, true);
        remote.Service(50);
        return log.Contains("similar lines suppressed");
    }));
    EXPECT_LE(log.Count("unknown kind"), 15u);
}
} // namespace
