/*
 * Tests how a Sender checks, frames and passes on packets, and what it does when another thread
 * has the host lock. FakePeer records what it is handed, and BusyHost keeps the lock on a second
 * thread for as long as a test needs. With the host free, a send reaches Hand on the calling
 * thread. With the host busy, it either waits in the outbox until somebody has the lock, or blocks
 * until the caller gets the lock itself, depending on the published connections and on whether the
 * sender is open.
 */
#include "HubraLite/Transport/Sender.h"

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Transport/Framing.h"
#include "HubraLite/Transport/TransportPeerInternals.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/Transport/PartTestSupport.h"

namespace
{
using TransportPartTest::Address;
using HubraLite::Transport::HandOffMutex;
using HubraLite::Transport::Outbox;
using HubraLite::Transport::PacketPriority;
using HubraLite::Transport::PacketReliability;
using HubraLite::Transport::PeerGuid;
using HubraLite::Transport::PublishedConnections;
using HubraLite::Transport::Sender;
using HubraLite::Transport::SystemAddress;
using HubraLite::Transport::TransportOptions;
using Target = Sender::Target;
using namespace std::chrono_literals;

// Upper bound on a wait for another thread. The waits end as soon as their condition holds, so a
// passing run does not take this long.
constexpr auto kPatience = 5s;

Target ByGuid(uint64_t guid)
{
    Target target;
    target.byGuid = true;
    target.guid = PeerGuid{guid};
    return target;
}

Target ByAddress(uint32_t host)
{
    Target target;
    // byGuid keeps its default, which a test below expects to arrive as false.
    target.address = Address(host);
    return target;
}

// The peer as the sender sees it: records what it is handed (the packet's
// bytes and flags; it keeps no reference, so the sender lets the packet go)
// and how often it flushes and is woken. Any thread may hand or wake.
class FakePeer final : public Sender::Peer
{
public:
    struct Handed
    {
        std::vector<uint8_t> bytes;
        uint32_t flags = 0;
        // Kept for its channel, target and broadcast flag. The packet it points to is not held, so
        // read the contents from bytes instead.
        Outbox::Entry entry;
    };

    bool IsStarted() const override { return started; }
    bool Hand(const Outbox::Entry& entry) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        handed.push_back(Handed{std::vector<uint8_t>(entry.packet->data, entry.packet->data + entry.packet->dataLength),
                                entry.packet->flags, entry});
        return handResult;
    }
    void Flush() override { ++flushes; }
    bool HasUnsent() const override { return unsent; }
    void Wake() override { ++wakes; }

    std::vector<Handed> Taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return handed;
    }

    // These three are plain bools: set them before another thread uses the peer. The counters
    // below are atomic and the list has its mutex, because sends come from other threads too.
    bool started = true;
    bool handResult = true;
    bool unsent = false;
    std::atomic<int> flushes{0};
    std::atomic<int> wakes{0};
    std::mutex mutex;
    std::vector<Handed> handed;
};

// Holds the host lock on a thread of its own until released, as the
// servicing thread does during a pass.
class BusyHost
{
public:
    // Returns once the thread has the host lock, so a send made after construction finds the host
    // busy. Without that wait the send could win the lock and be handed over directly.
    explicit BusyHost(HandOffMutex& host) : m_Host(host)
    {
        // The host lock is taken first, then this one: the order the waits
        // below keep.
        m_Thread = std::thread([this] {
            std::lock_guard<HandOffMutex> held(m_Host);
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Holding = true;
            m_Changed.notify_all();
            // The wait gives up m_Mutex but not the host lock, which stays held until m_Released
            // is set.
            m_Changed.wait(lock, [this] { return m_Released; });
        });
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait_for(lock, kPatience, [this] { return m_Holding; });
    }
    ~BusyHost() { Release(); }

    // Joins the thread, so the host lock is free when this returns. It may be called twice: the
    // destructor calls it again after a test has, and the joinable check makes the second join a
    // no-op.
    void Release()
    {
        {
            // Set under the mutex so that the change cannot fall between the thread's check of
            // m_Released and its going to sleep, which would lose the wake-up.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Released = true;
        }
        m_Changed.notify_all();
        if (m_Thread.joinable())
        {
            m_Thread.join();
        }
    }

private:
    HandOffMutex& m_Host;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Holding = false;
    bool m_Released = false;
    std::thread m_Thread;
};

class SenderTest : public ::testing::Test
{
protected:
    SenderTest()
    {
        // Set after the sender was constructed, so the tests rely on it seeing later changes to
        // options.
        options.maxPacketSize = 100;
        options.maxBytesPerConnection = 10000;
        sender.Open();
        // The one connection that counts as up. Tests reach it by guid 7 or by this address; other
        // guids and addresses stand for connections that are not up.
        published.Add(PeerGuid{7}, Address(0x0A000007));
    }

    bool SendData(const std::vector<uint8_t>& bytes, const Target& target, uint8_t channel = 0,
                  PacketPriority priority = PacketPriority::Medium,
                  PacketReliability reliability = PacketReliability::ReliableOrdered, bool broadcast = false)
    {
        return sender.SendData(peer, bytes.data(), bytes.size(), priority, reliability, channel, target, broadcast);
    }

    TransportOptions options;
    HandOffMutex host;
    PublishedConnections published;
    // Declared after host, published and options because it is constructed from them, and members
    // are built in order of declaration.
    Sender sender{host, published, options};
    FakePeer peer;
};

TEST_F(SenderTest, WhatCannotBeSentIsRefusedWithALine)
{
    struct Case
    {
        const char* name;
        size_t length;
        uint8_t channel;
        bool started;
        const char* line;
    };
    // Each row breaks one rule and keeps the others, so the line logged shows which check refused
    // it. 8 and 101 are the first values past the limits; the send after the loop uses 7 and 100.
    const Case cases[] = {
        {"empty", 0, 0, true, "An empty packet is not sent"},
        {"no such channel", 5, 8, true, "Ordering channel 8 does not exist (0 to 7)"},
        {"too large", 101, 0, true, "A packet of 101 bytes is not sent: the largest is 100"},
        {"not started", 5, 0, false, "Cannot send before the transport has started"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new capture for each case, so the count of 1 does not include lines from earlier rows.
        KalvoTest::LogCapture capture;
        peer.started = test.started;
        const std::vector<uint8_t> bytes(test.length, 0x42);
        EXPECT_FALSE(SendData(bytes, ByGuid(7), test.channel));
        EXPECT_EQ(capture.Count(test.line), 1u);
        EXPECT_TRUE(peer.Taken().empty());
        EXPECT_EQ(peer.wakes.load(), 0);
    }
    // The largest packet goes.
    peer.started = true;
    EXPECT_TRUE(SendData(std::vector<uint8_t>(100, 1), ByGuid(7), 7));
    ASSERT_EQ(peer.Taken().size(), 1u);
    // 100 bytes of payload and the one byte of frame kind: the limit applies to the payload, not
    // to the framed packet.
    EXPECT_EQ(peer.Taken()[0].bytes.size(), 101u);
}

TEST_F(SenderTest, APacketCarriesTheFrameTheChannelAndTheLibrarysFlagsOfItsReliability)
{
    struct Case
    {
        PacketReliability reliability;
        uint32_t flags;
    };
    // The library has one reliable flag, so three reliabilities share it. The fragment flag
    // matters for packets above the MTU, which the library would otherwise split into reliable
    // fragments. Only plain Unreliable also gives up sequencing.
    const Case cases[] = {
        {PacketReliability::Unreliable, ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT},
        {PacketReliability::UnreliableSequenced, ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT},
        {PacketReliability::Reliable, ENET_PACKET_FLAG_RELIABLE},
        {PacketReliability::ReliableOrdered, ENET_PACKET_FLAG_RELIABLE},
        {PacketReliability::ReliableSequenced, ENET_PACKET_FLAG_RELIABLE},
    };
    for (const Case& test : cases)
    {
        ASSERT_TRUE(SendData({0x86, 1, 2}, ByAddress(0x0A000009), 3, PacketPriority::Low, test.reliability, true));
    }
    const auto handed = peer.Taken();
    ASSERT_EQ(handed.size(), std::size(cases));
    for (size_t index = 0; index < handed.size(); ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(handed[index].bytes,
                  (std::vector<uint8_t>{static_cast<uint8_t>(HubraLite::Transport::Framing::FrameKind::Data), 0x86,
                                        1, 2}));
        EXPECT_EQ(handed[index].flags, cases[index].flags);
        // Channel 0 of the library carries the handshake: the peers' channels
        // follow it.
        EXPECT_EQ(handed[index].entry.channel, 4);
        EXPECT_TRUE(handed[index].entry.broadcast);
        EXPECT_FALSE(handed[index].entry.byGuid);
        EXPECT_EQ(handed[index].entry.address, Address(0x0A000009));
    }

    // A framed send puts its header before the payload.
    const uint8_t header[] = {0x20, 0x21};
    const uint8_t payload[] = {0x30};
    // Unlike SendData, this adds no frame kind of its own: two header bytes and one of payload
    // arrive as exactly three.
    ASSERT_TRUE(sender.SendFramed(peer, header, 2, payload, 1, PacketPriority::Low, PacketReliability::Reliable, 0,
                                  ByGuid(7), false));
    EXPECT_EQ(peer.Taken().back().bytes, (std::vector<uint8_t>{0x20, 0x21, 0x30}));
    EXPECT_TRUE(peer.Taken().back().entry.byGuid);
    EXPECT_EQ(peer.Taken().back().entry.guid, PeerGuid{7});
}

TEST_F(SenderTest, HighPrioritiesAreFlushedAndTheThreadIsWokenUnlessAnUnreliablePacketHasLeft)
{
    struct Case
    {
        PacketPriority priority;
        PacketReliability reliability;
        bool unsent;
        bool handResult;
        int flushes;
        int wakes;
    };
    // High and Immediate flush, Low and Medium do not. The wake is skipped only when an unreliable
    // packet was flushed and nothing is unsent: row four meets this, row five has unsent data, and
    // row three is reliable, so both of those wake the thread.
    const Case cases[] = {
        {PacketPriority::Low, PacketReliability::Unreliable, false, true, 0, 1},
        {PacketPriority::Medium, PacketReliability::Reliable, false, true, 0, 1},
        {PacketPriority::High, PacketReliability::Reliable, false, true, 1, 1},
        {PacketPriority::Immediate, PacketReliability::Unreliable, false, true, 1, 0},
        {PacketPriority::High, PacketReliability::UnreliableSequenced, true, true, 1, 1},
        // What the peer answers is the send's answer.
        {PacketPriority::Immediate, PacketReliability::Unreliable, false, false, 1, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(static_cast<int>(&test - cases));
        // A new peer for each row, so the counters start from 0.
        FakePeer fresh;
        fresh.unsent = test.unsent;
        fresh.handResult = test.handResult;
        const uint8_t bytes[] = {0x86};
        EXPECT_EQ(sender.SendData(fresh, bytes, 1, test.priority, test.reliability, 0, ByGuid(7), false),
                  test.handResult);
        EXPECT_EQ(fresh.flushes.load(), test.flushes);
        EXPECT_EQ(fresh.wakes.load(), test.wakes);
    }
}

TEST_F(SenderTest, WhileTheHostIsBusyAPacketForAConnectionThatIsUpWaitsInTheOutbox)
{
    BusyHost busy(host);
    EXPECT_TRUE(SendData({1}, ByGuid(7), 0, PacketPriority::Low));
    EXPECT_TRUE(SendData({2}, ByAddress(0x0A000007), 0, PacketPriority::High));
    // Address 9 is not up, but a broadcast needs only some connection to be up, and guid 7 is.
    EXPECT_TRUE(SendData({3}, ByAddress(0x0A000009), 0, PacketPriority::Low, PacketReliability::Reliable, true));
    // Nothing handed yet; the thread is woken for each.
    EXPECT_TRUE(peer.Taken().empty());
    EXPECT_EQ(peer.wakes.load(), 3);
    busy.Release();

    // The thread's pass sends them in order, with one flush for the high
    // priority among them.
    {
        // SendOutboxLocked does not take the host lock itself; the caller holds it, as the
        // servicing thread would.
        std::lock_guard<HandOffMutex> lock(host);
        sender.SendOutboxLocked(peer);
    }
    const auto handed = peer.Taken();
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[0].bytes.back(), 1);
    EXPECT_EQ(handed[1].bytes.back(), 2);
    EXPECT_EQ(handed[2].bytes.back(), 3);
    // Also shows that the High send did not flush while the host was busy: the single flush comes
    // from the pass.
    EXPECT_EQ(peer.flushes.load(), 1);
    // Nothing left for the next pass.
    {
        std::lock_guard<HandOffMutex> lock(host);
        sender.SendOutboxLocked(peer);
    }
    EXPECT_EQ(peer.Taken().size(), 3u);
}

TEST_F(SenderTest, ASenderThatGetsTheHostSendsWhatWaitsFirst)
{
    {
        BusyHost busy(host);
        // Goes to the outbox. No pass runs when the block ends and frees the host, so the packet
        // is still there for the next send.
        ASSERT_TRUE(SendData({1}, ByGuid(7)));
    }
    // Finds the host free and empties the outbox before handing over its own packet. Otherwise 2
    // would overtake 1 on the same channel.
    ASSERT_TRUE(SendData({2}, ByGuid(7)));
    const auto handed = peer.Taken();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].bytes.back(), 1);
    EXPECT_EQ(handed[1].bytes.back(), 2);
}

TEST_F(SenderTest, WhileTheHostIsBusyOtherSendersWaitForIt)
{
    struct Case
    {
        const char* name;
        Target target;
        bool broadcast;
        bool open;
    };
    // The order of the rows matters, since they share one fixture: the first two need guid 7
    // published, the third clears the list, and the last closes the sender for good.
    const Case cases[] = {
        {"a connection that is not up", ByGuid(8), false, true},
        {"an address that is not up", ByAddress(0x0A000008), false, true},
        {"a broadcast with no connection up", ByGuid(8), true, true},
        {"the outbox closed", ByGuid(7), false, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        if (test.broadcast)
        {
            published.Clear();
        }
        if (!test.open)
        {
            // Puts back what the broadcast row cleared. With the connection up again, the closed
            // outbox is the only reason left to wait.
            published.Add(PeerGuid{7}, Address(0x0A000007));
            sender.Close();
        }
        FakePeer waiting;
        BusyHost busy(host);
        std::atomic<bool> done{false};
        std::thread sending([&] {
            const uint8_t bytes[] = {9};
            sender.SendData(waiting, bytes, 1, PacketPriority::Low, PacketReliability::Reliable, 0, test.target,
                            test.broadcast);
            done = true;
        });
        // The sender blocks on the host.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // If the packet went to the outbox instead, nobody would ever wait on the host; the
        // deadline then ends the loop and the check below fails rather than hangs.
        while (host.Waiting() == 0 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
        }
        // EXPECT and not ASSERT from here to the join: returning early would destroy a thread that
        // is still joinable, which terminates the program.
        EXPECT_EQ(host.Waiting(), 1);
        EXPECT_FALSE(done.load());
        EXPECT_TRUE(waiting.Taken().empty());
        busy.Release();
        sending.join();
        // Once it has the host, it hands its packet over itself.
        EXPECT_EQ(waiting.Taken().size(), 1u);
    }
}
} // namespace
