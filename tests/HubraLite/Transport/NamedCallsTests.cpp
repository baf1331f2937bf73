/*
 * Connects a listener and a client over loopback and checks the named calls between them: plain
 * functions, signals with several slots, and blocking calls that wait for an answer. The client
 * sends through its NamedCalls plugin, and the handler runs on whichever thread calls Receive on
 * the listener. Handlers are plain functions without a context, so they leave their results in
 * g_Record and the two atomic flags, which the tests then wait on. Tests of plain calls and
 * signals drain the listener themselves, while blocking calls need StartPumping to serve the
 * listener from a second thread.
 */
#include "HubraLite/Transport/NamedCalls.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Transport/BitStream.h"
#include "tests/HubraLite/Transport/RawEnet.h"
#include "tests/HubraLite/Transport/TransportTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace
{
using namespace TransportTest;

// What the handlers saw; they are plain functions, so they record here.
struct Record
{
    // Guards the fields below, since handlers may write from the pump thread while the test reads.
    // The tests that read lastSender and lastThread directly do so after draining on their own
    // thread, where no pump is running.
    std::mutex mutex;
    std::vector<std::string> calls;
    PeerGuid lastSender;
    std::thread::id lastThread;

    void Add(const std::string& entry, const Packet* packet)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(entry);
        lastSender = packet->guid;
        lastThread = std::this_thread::get_id();
    }

    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};
Record g_Record;

void OnAdd(BitStream* arguments, Packet* packet)
{
    uint32_t a = 0;
    uint32_t b = 0;
    // Both numbers must be readable; an empty or short argument stream is recorded as unreadable,
    // which still proves that the handler was reached.
    const bool read = arguments->Read(a) && arguments->Read(b);
    g_Record.Add(read ? "add " + std::to_string(a + b) : "add unreadable", packet);
}

void OnSlotLow(BitStream* arguments, Packet* packet)
{
    std::string text;
    arguments->Read(text);
    g_Record.Add("low " + text, packet);
}

void OnSlotHigh(BitStream* arguments, Packet* packet)
{
    std::string text;
    arguments->Read(text);
    g_Record.Add("high " + text, packet);
}

void OnEcho(BitStream* arguments, BitStream* reply, Packet* packet)
{
    std::string text;
    arguments->Read(text);
    // The caller must read the answer in this order: first the text, then the number.
    reply->Write(text + "!");
    reply->Write(uint32_t{7});
    g_Record.Add("echo " + text, packet);
}

std::atomic<bool> g_Holding{false};
std::atomic<bool> g_Release{false};

void OnHold(BitStream*, BitStream*, Packet*)
{
    // Tells the test that the call has arrived, then keeps the receiving thread busy inside the
    // handler, so no answer goes out before g_Release is set.
    g_Holding.store(true);
    KalvoTest::WaitUntil([] { return g_Release.load(); });
}

// A listener and a client with named calls on both, connected; a thread
// takes the listener's packets (running its handlers) while it lives.
class NamedCallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The record and the flags are globals that outlive each test, so what an earlier test
        // left must go. No pump thread runs yet, hence no lock.
        g_Record.calls.clear();
        g_Holding.store(false);
        g_Release.store(false);
        listener = StartListener(port);
        client = StartClient();
        ASSERT_TRUE(listener && client);
        listener->AttachPlugin(&listenerCalls);
        client->AttachPlugin(&clientCalls);
        ASSERT_TRUE(ConnectPair(*listener, port, *client, listenerInbox, clientInbox));
        // The listener as the client addresses it; calls from the client are sent to this address.
        listenerAddress = client->GetSystemAddressFromIndex(0);
    }

    void StartPumping()
    {
        // CallBlocking holds the thread that calls it until it ends, so someone else has to take
        // the listener's packets. The inner loop discards the packets it gets; what matters is
        // that Receive runs the handlers. A test uses either this thread or WaitForCalls to empty
        // the listener.
        pump = std::thread([this] {
            while (!stop.load())
            {
                while (auto packet = listener->Receive())
                {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    void TearDown() override
    {
        stop.store(true);
        // Must come before the join: a pump thread still waiting inside OnHold would not get back
        // to look at stop.
        g_Release.store(true);
        if (pump.joinable())
        {
            // The thread uses the listener and stop, and a std::thread destroyed while joinable
            // ends the program, so it has to finish before the members go.
            pump.join();
        }
    }

    bool WaitForCalls(size_t count)
    {
        // Each tick drains the listener on the calling thread, so the handlers run here, between
        // two looks at the record.
        return KalvoTest::TickUntil([&] { listenerInbox.Drain(*listener); },
                                    [&] { return g_Record.Calls().size() >= count; });
    }

    uint16_t port = 0;
    std::unique_ptr<TransportPeer> listener;
    std::unique_ptr<TransportPeer> client;
    // Members are destroyed in reverse order, so both plugins end before the peers they are
    // attached to.
    NamedCalls listenerCalls;
    NamedCalls clientCalls;
    Inbox listenerInbox;
    Inbox clientInbox;
    SystemAddress listenerAddress;
    std::thread pump;
    std::atomic<bool> stop{false};
};

TEST_F(NamedCallsTest, ACallRunsTheRemoteFunctionInsideItsReceive)
{
    ASSERT_TRUE(listenerCalls.RegisterFunction("Add", &OnAdd));
    // A name that is already taken is refused, even for the same function.
    EXPECT_FALSE(listenerCalls.RegisterFunction("Add", &OnAdd));
    BitStream arguments;
    arguments.Write(uint32_t{40});
    arguments.Write(uint32_t{2});
    ASSERT_TRUE(clientCalls.Call("Add", &arguments, PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                 listenerAddress, false));
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(g_Record.Calls(), (std::vector<std::string>{"add 42"}));
    EXPECT_EQ(g_Record.lastSender, client->GetMyGUID());
    // The handler ran on the test's own thread, because WaitForCalls called Receive there.
    EXPECT_EQ(g_Record.lastThread, std::this_thread::get_id());
    // The call is not handed out as a packet.
    EXPECT_TRUE(listenerInbox.Find(0x11) == nullptr);
}

TEST_F(NamedCallsTest, CallsToUnknownNamesWriteAFewLinesWhateverTheirNumber)
{
    KalvoTest::LogCapture log;
    ASSERT_TRUE(listenerCalls.RegisterFunction("Add", &OnAdd));
    BitStream arguments;
    arguments.Write(uint32_t{1});
    arguments.Write(uint32_t{1});
    // 200 calls may leave between one and five lines: the first must be reported, and the rest
    // must not flood the log. The calls and the later "Add" share a channel and are reliable and
    // ordered, so "Add" arrives last.
    for (int call = 0; call < 200; ++call)
    {
        ASSERT_TRUE(clientCalls.Call("Nowhere", &arguments, PacketPriority::High, PacketReliability::ReliableOrdered,
                                     0, listenerAddress, false));
    }
    // A known call after them: every unknown one before it was taken.
    ASSERT_TRUE(clientCalls.Call("Add", &arguments, PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                 listenerAddress, false));
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_GE(log.Count("called 'Nowhere', which is not registered"), 1u);
    EXPECT_LE(log.Count("called 'Nowhere', which is not registered"), 5u);
}

TEST(NamedCallsLog, TheLinesRemotesCauseInTheTransportAndItsNamedCallsCountTogether)
{
    KalvoTest::LogCapture log;
    // This test builds its own pair to pass in the shared limiter, so no SetUp clears the record
    // for it.
    g_Record.calls.clear();
    // One line in all, for an hour.
    auto shared = std::make_shared<PeerLogLimiter>(SourceBudget::Limits{1, 1, std::chrono::hours(1), 256});
    uint16_t port = 0;
    auto listener = StartListener(port, LoopbackOptions(), shared);
    auto client = StartClient();
    ASSERT_TRUE(listener && client);
    NamedCalls listenerCalls(shared);
    NamedCalls clientCalls;
    listener->AttachPlugin(&listenerCalls);
    client->AttachPlugin(&clientCalls);
    Inbox listenerInbox;
    Inbox clientInbox;
    ASSERT_TRUE(ConnectPair(*listener, port, *client, listenerInbox, clientInbox));
    ASSERT_TRUE(listenerCalls.RegisterFunction("Add", &OnAdd));

    // The transport writes the one line.
    RawEnetClient remote("127.0.0.16");
    ASSERT_TRUE(remote.IsOpen());
    SystemAddress target;
    target.SetFromText("127.0.0.1", port);
    ASSERT_TRUE(remote.Connect(target));
    // 0x77 is the 119 named in the expected line.
    remote.Send(1, {0x77}, true);
    remote.Service(10);
    // Waiting here makes sure that the transport has used up the single line before the first
    // unknown call is sent; otherwise that call could take it.
    ASSERT_TRUE(KalvoTest::WaitUntil([&] { return log.Contains("unknown kind 119 from 127.0.0.16"); }));

    // The named calls' lines are held back with it.
    const SystemAddress listenerAddress = client->GetSystemAddressFromIndex(0);
    BitStream arguments;
    arguments.Write(uint32_t{1});
    arguments.Write(uint32_t{1});
    for (int call = 0; call < 3; ++call)
    {
        ASSERT_TRUE(clientCalls.Call("Nowhere", &arguments, PacketPriority::High, PacketReliability::ReliableOrdered,
                                     0, listenerAddress, false));
    }
    ASSERT_TRUE(clientCalls.Call("Add", &arguments, PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                 listenerAddress, false));
    // Once "Add" has been recorded, the three unknown calls sent before it have been handled, so
    // the missing line below means it was held back and not that it is still to come.
    ASSERT_TRUE(KalvoTest::TickUntil([&] { listenerInbox.Drain(*listener); },
                                     [&] { return !g_Record.Calls().empty(); }));
    EXPECT_FALSE(log.Contains("which is not registered"));
}

TEST_F(NamedCallsTest, ASignalRunsEverySlotHighestPriorityFirst)
{
    // The low priority is registered first, so the expected order cannot come from the order of
    // registration.
    ASSERT_TRUE(listenerCalls.RegisterSlot("Changed", &OnSlotLow, 1));
    ASSERT_TRUE(listenerCalls.RegisterSlot("Changed", &OnSlotHigh, 5));
    BitStream arguments;
    arguments.Write(std::string("now"));
    ASSERT_TRUE(clientCalls.Signal("Changed", &arguments, PacketPriority::High, PacketReliability::ReliableOrdered,
                                   0, listenerAddress, false, false));
    ASSERT_TRUE(WaitForCalls(2));
    // Both slots read the full text, so what the first one reads is not used up for the second.
    EXPECT_EQ(g_Record.Calls(), (std::vector<std::string>{"high now", "low now"}));
}

TEST_F(NamedCallsTest, ABlockingCallReturnsTheRemotesAnswer)
{
    ASSERT_TRUE(listenerCalls.RegisterBlockingFunction("Echo", &OnEcho));
    StartPumping();
    BitStream arguments;
    arguments.Write(std::string("ping"));
    BitStream reply;
    ASSERT_TRUE(clientCalls.CallBlocking("Echo", &arguments, PacketPriority::High, PacketReliability::ReliableOrdered,
                                         0, listenerAddress, &reply, 5000));
    std::string text;
    uint32_t number = 0;
    ASSERT_TRUE(reply.Read(text));
    ASSERT_TRUE(reply.Read(number));
    EXPECT_EQ(text, "ping!");
    EXPECT_EQ(number, 7u);
    // OnEcho records its entry before it returns, so the entry is there once the answer has
    // arrived.
    EXPECT_EQ(g_Record.Calls(), (std::vector<std::string>{"echo ping"}));
}

TEST_F(NamedCallsTest, BlockingCallsThatCannotBeAnsweredFail)
{
    BitStream arguments;
    BitStream reply;
    // Nobody takes the listener's packets yet: the call times out.
    const auto start = std::chrono::steady_clock::now();
    // No handler lookup can happen while nobody calls Receive, so it makes no difference here that
    // "Echo" is not registered.
    EXPECT_FALSE(clientCalls.CallBlocking("Echo", &arguments, PacketPriority::High,
                                          PacketReliability::ReliableOrdered, 0, listenerAddress, &reply, 300));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    // An unknown name fails as soon as the remote says so; an address without
    // a connection at once.
    StartPumping();
    // The limit of 60000 ms is far beyond what a refusal needs; waiting it out would hold the test
    // for a minute.
    EXPECT_FALSE(clientCalls.CallBlocking("NoSuchCall", &arguments, PacketPriority::High,
                                          PacketReliability::ReliableOrdered, 0, listenerAddress, &reply, 60000));
    SystemAddress nowhere;
    ASSERT_TRUE(nowhere.SetFromText("127.0.0.1", 1));
    EXPECT_FALSE(clientCalls.CallBlocking("Echo", &arguments, PacketPriority::High,
                                          PacketReliability::ReliableOrdered, 0, nowhere, &reply, 60000));
}

TEST_F(NamedCallsTest, ABlockingCallEndsWithItsConnection)
{
    // The listener's handler holds on until released; the client's
    // connection is closed while the call waits for its answer.
    ASSERT_TRUE(listenerCalls.RegisterBlockingFunction("Hold", &OnHold));
    StartPumping();
    std::atomic<bool> done{false};
    // Starts as true, so the false expected at the end must come from the call.
    std::atomic<bool> result{true};
    std::thread caller([&] {
        BitStream arguments;
        BitStream reply;
        result.store(clientCalls.CallBlocking("Hold", &arguments, PacketPriority::High,
                                              PacketReliability::ReliableOrdered, 0, listenerAddress, &reply, 60000));
        done.store(true);
    });
    // The connection is closed only once the handler is running, so the call is certain to be
    // waiting for its answer. The outcomes are kept in variables and checked after the join,
    // because leaving the test early would destroy a joinable thread.
    const bool held = KalvoTest::WaitUntil([] { return g_Holding.load(); });
    client->CloseConnection(listenerAddress, true);
    // Waited for before g_Release is set, so the call cannot have ended through an answer from the
    // handler.
    const bool ended = KalvoTest::WaitUntil([&] { return done.load(); });
    g_Release.store(true);
    caller.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(result.load());
}

TEST_F(NamedCallsTest, NamesAndAttachmentsAreChecked)
{
    // A name needs 1 to 255 characters: the empty one and 256 are refused, 255 is accepted. A null
    // function is refused too.
    EXPECT_FALSE(listenerCalls.RegisterFunction("", &OnAdd));
    EXPECT_FALSE(listenerCalls.RegisterFunction(std::string(256, 'n'), &OnAdd));
    EXPECT_FALSE(listenerCalls.RegisterFunction("Null", nullptr));
    EXPECT_TRUE(listenerCalls.RegisterFunction(std::string(255, 'n'), &OnAdd));

    NamedCalls detached;
    BitStream arguments;
    EXPECT_FALSE(detached.Call("Add", &arguments, PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                               listenerAddress, false));
    // Already attached to the client: the listener keeps its own.
    listener->AttachPlugin(&clientCalls);
    ASSERT_TRUE(listenerCalls.RegisterFunction("Add", &OnAdd));
    ASSERT_TRUE(clientCalls.Call("Add", &arguments, PacketPriority::High, PacketReliability::ReliableOrdered, 0,
                                 listenerAddress, false));
    ASSERT_TRUE(WaitForCalls(1));
    // The arguments were empty, so the handler ran but found no numbers.
    EXPECT_EQ(g_Record.Calls(), (std::vector<std::string>{"add unreadable"}));
}
} // namespace
