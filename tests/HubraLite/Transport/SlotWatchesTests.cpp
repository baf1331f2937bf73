/*
 * Checks how SlotWatches times connection attempts and decides which slots to free. The first
 * tests drive a watch directly, through Observe, TakeSince, Forget and NextDue. The later ones run
 * whole Guard passes over FakeSlots, an in-memory set of slots that records what it is told to
 * turn away or drop. Time is passed in as offsets from kStart, so no test sleeps. Reset must size
 * the watches to the slots before the first pass, and the order of passes matters, because an
 * attempt's age counts from the pass that first saw it.
 */
#include "HubraLite/Transport/SlotWatches.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Transport/TransportPeerInternals.h"
#include "tests/support/LogCapture.h"
#include "tests/HubraLite/Transport/PartTestSupport.h"

namespace
{
using TransportPartTest::kStart;
using TransportPartTest::GenerousLog;
using TransportPartTest::Address;
using HubraLite::Transport::PeerLogLimiter;
using HubraLite::Transport::SlotWatches;
using HubraLite::Transport::SourceBudget;
using HubraLite::Transport::SystemAddress;
using HubraLite::Transport::TransportOptions;
using Connection = SlotWatches::Connection;
using State = Connection::State;
using Verdict = SlotWatches::Verdict;
using namespace std::chrono_literals;

// The slots and connections as the guard sees them: slots that are free,
// hold an attempt or a connection; connections that each hold a slot.
class FakeSlots final : public SlotWatches::Peer
{
public:
    struct Slot
    {
        bool free = true;
        bool halfOpen = false;
        uint32_t request = 0;
        uint32_t host = 0;
    };

    explicit FakeSlots(size_t count) : slots(count) {}

    // Overwrites whatever the slot held. Calling it again with another request number models a new
    // attempt that took over the slot between two passes.
    void Attempt(size_t slot, uint32_t host, uint32_t request)
    {
        slots[slot] = Slot{false, true, request, host};
    }
    // The returned reference points at a heap object, so it stays valid as the vector grows, until
    // Drop erases that connection.
    Connection& Connect(size_t slot, uint32_t host, State state, bool admitted,
                        SlotWatches::Clock::time_point since)
    {
        slots[slot] = Slot{false, false, 0, host};
        auto connection = std::make_unique<Connection>();
        connection->incoming = true;
        connection->admitted = admitted;
        connection->state = state;
        connection->address = Address(host);
        connection->since = since;
        // A second after the start is later than any pass these tests make, the last being at 110
        // ms, so a connection here goes for other reasons than its deadline.
        connection->deadline = since + 1s;
        // Connection is given no slot number here, so this list is how Drop finds the slot to
        // free.
        slotOf.push_back({connection.get(), slot});
        connections.push_back(std::move(connection));
        return *connections.back();
    }

    bool IsFree(size_t slot) const override { return slots[slot].free; }
    bool IsHalfOpen(size_t slot) const override { return slots[slot].halfOpen; }
    uint32_t RequestOf(size_t slot) const override { return slots[slot].request; }
    SystemAddress AddressOf(size_t slot) const override { return Address(slots[slot].host); }
    void TurnAway(size_t slot) override
    {
        turnedAway.push_back(slot);
        // The slot is freed within the call, so the guard sees the room it made when it next asks
        // IsFree.
        slots[slot] = Slot();
    }
    const std::vector<std::unique_ptr<Connection>>& Connections() const override { return connections; }
    void Drop(Connection& connection) override
    {
        // The slot is looked up before the erase below, which destroys the connection that the
        // parameter refers to.
        for (const auto& [held, slot] : slotOf)
        {
            if (held == &connection)
            {
                dropped.push_back(slot);
                slots[slot] = Slot();
            }
        }
        // Erasing shifts the entries of the vector that Connections() hands out by reference, so
        // iterators into it at or after the erased entry do not survive this call.
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [&](const auto& entry) { return entry.get() == &connection; }),
                          connections.end());
    }

    std::vector<Slot> slots;
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::pair<const Connection*, size_t>> slotOf;
    std::vector<size_t> turnedAway;
    std::vector<size_t> dropped;
};

class SlotWatchesTest : public ::testing::Test
{
protected:
    SlotWatchesTest()
    {
        options.handshakeTimeoutMs = 100;
        options.maxPendingPerAddress = 2;
    }

    // Members are constructed in the order declared, and watches is built from log and options, so
    // both must stay above it.
    TransportOptions options;
    PeerLogLimiter log{GenerousLog()};
    SlotWatches watches{log, options};
};

TEST_F(SlotWatchesTest, AWatchStartsWithEachNewRequestAndRunsOutAtTheHandshakeTime)
{
    struct Step
    {
        uint32_t request;
        std::chrono::milliseconds at;
        Verdict verdict;
        std::chrono::milliseconds since;
    };
    const Step steps[] = {
        {7, 0ms, Verdict::Watching, 0ms},    // new: watched from now
        {7, 99ms, Verdict::Watching, 0ms},   // within the limit
        {7, 100ms, Verdict::Overdue, 0ms},   // at the limit
        {8, 150ms, Verdict::Watching, 150ms}, // another request in the slot starts over
        {8, 249ms, Verdict::Watching, 150ms},
        {8, 250ms, Verdict::Overdue, 150ms},
    };
    watches.Reset(2);
    for (const Step& step : steps)
    {
        EXPECT_EQ(watches.Observe(1, step.request, kStart + step.at), step.verdict) << step.at.count();
        // Holds after Overdue as well: Observe only reports that the time ran out, and the watch
        // lasts until the caller ends it.
        EXPECT_TRUE(watches.IsWatching(1));
        EXPECT_EQ(watches.Since(1), kStart + step.since) << step.at.count();
    }
    EXPECT_FALSE(watches.IsWatching(0));
    watches.Forget(1);
    EXPECT_FALSE(watches.IsWatching(1));
    // The same request as before, yet it starts over. Had its old start of 150 ms survived Forget,
    // it would have run out at 250 ms and be Overdue here.
    EXPECT_EQ(watches.Observe(1, 8, kStart + 300ms), Verdict::Watching);
    EXPECT_EQ(watches.Since(1), kStart + 300ms);
}

TEST_F(SlotWatchesTest, AConnectionThatComesUpTakesItsAttemptsStartAndEndsTheWatch)
{
    watches.Reset(3);
    watches.Observe(0, 1, kStart + 10ms);
    // The result is the 10 ms at which the attempt was first seen, not the 50 ms passed in, which
    // serves only as the fallback for an unwatched slot.
    EXPECT_EQ(watches.TakeSince(0, kStart + 50ms), kStart + 10ms);
    EXPECT_FALSE(watches.IsWatching(0));
    // Not watched (the connection came up before any pass saw it): now.
    EXPECT_EQ(watches.TakeSince(1, kStart + 60ms), kStart + 60ms);
}

TEST_F(SlotWatchesTest, TheNextDueIsTheFirstWatchToRunOut)
{
    watches.Reset(4);
    EXPECT_EQ(watches.NextDue(), SlotWatches::Clock::time_point::max());
    watches.Observe(2, 1, kStart + 30ms);
    watches.Observe(0, 1, kStart + 20ms);
    watches.Observe(3, 1, kStart + 40ms);
    // Slot 0 was seen first, at 20 ms, so with the 100 ms limit it is due at 120 ms, although slot
    // 2 was observed before it. Without it, slot 2 is next, at 30 + 100 = 130 ms.
    EXPECT_EQ(watches.NextDue(), kStart + 120ms);
    watches.Forget(0);
    EXPECT_EQ(watches.NextDue(), kStart + 130ms);
    watches.Clear();
    EXPECT_EQ(watches.Size(), 0u);
    EXPECT_EQ(watches.NextDue(), SlotWatches::Clock::time_point::max());
}

TEST_F(SlotWatchesTest, TheGuardTurnsAwayAttemptsThatNeverFinish)
{
    KalvoTest::LogCapture capture;
    // Two attempts in six slots leave four free, so nothing is turned away merely to make room.
    FakeSlots slots(6);
    watches.Reset(slots.slots.size());
    slots.Attempt(0, 0x0A000001, 5);
    slots.Attempt(1, 0x0A000002, 6);
    watches.Guard(slots, kStart);
    // Slot 1 gets a new request before the limit: watched anew.
    slots.Attempt(1, 0x0A000002, 9);
    watches.Guard(slots, kStart + 60ms);
    EXPECT_TRUE(slots.turnedAway.empty());

    // Slot 0 has been watched for exactly 100 ms and goes. Slot 1 has had its new request for only
    // 40 ms and stays.
    watches.Guard(slots, kStart + 100ms);
    EXPECT_EQ(slots.turnedAway, std::vector<size_t>{0});
    EXPECT_FALSE(watches.IsWatching(0));
    EXPECT_TRUE(watches.IsWatching(1));
    EXPECT_EQ(capture.Count("Dropped the connection attempt from 10.0.0.1|4000: not completed within 100 ms"), 1u);
    // A slot whose attempt is gone is watched no more.
    slots.slots[1] = FakeSlots::Slot();
    watches.Guard(slots, kStart + 110ms);
    EXPECT_FALSE(watches.IsWatching(1));
}

TEST_F(SlotWatchesTest, TheNewestAttemptsOfAnAddressBeyondItsPendingOnesAreTurnedAway)
{
    KalvoTest::LogCapture capture;
    FakeSlots slots(8);
    watches.Reset(slots.slots.size());
    // One connection of the address is not admitted yet; one admitted and
    // one closing do not count.
    slots.Connect(0, 0x0A000001, State::Established, false, kStart);
    slots.Connect(1, 0x0A000001, State::Established, true, kStart);
    slots.Connect(2, 0x0A000001, State::Closing, false, kStart);
    slots.Attempt(5, 0x0A000001, 1);
    // This pass gives slot 5 its start of 10 ms. Without it, both attempts would first be seen
    // together at 20 ms and neither would be the older.
    watches.Guard(slots, kStart + 10ms);
    // The newer attempt sits in the lower slot on purpose: choosing by slot number instead of age
    // would turn away slot 5.
    slots.Attempt(4, 0x0A000001, 2);
    slots.Attempt(3, 0x0A000002, 3);
    watches.Guard(slots, kStart + 20ms);

    // Slot 5 (older) fits the address's two, slot 4 (newer) does not.
    EXPECT_EQ(slots.turnedAway, std::vector<size_t>{4});
    EXPECT_EQ(capture.Count("Turned away a connection from 10.0.0.1|4000: 2 connections from it are not admitted yet"),
              1u);
}

TEST_F(SlotWatchesTest, ASlotOrTwoStayFreeClosingConnectionsFirstThenTheOldestNotAdmitted)
{
    struct Case
    {
        const char* name;
        // What fills slots 0 to 3 of four.
        bool closing;
        bool pendingConnection;
        std::vector<size_t> dropped;
        std::vector<size_t> turnedAway;
        const char* line;
    };
    // Four slots get filled over two passes and two must end up free. In the first case the
    // closing connection and the one not admitted are enough, so both attempts survive. In the
    // second, connection 1 goes and then attempt 2, older than attempt 3 by 10 ms. In the third,
    // both connections are admitted and stay, at the cost of both attempts.
    const Case cases[] = {
        {"a closing connection makes room first", true, true, {0, 1}, {}, nullptr},
        {"then the oldest connection not admitted", false, true, {1}, {2},
         "Closed the connection from 10.0.0.2|4000 to make room: it was not admitted yet"},
        {"then the oldest attempt", false, false, {}, {2, 3},
         "Dropped the connection attempt from 10.0.0.3|4000 to make room"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        KalvoTest::LogCapture capture;
        options.maxPendingPerAddress = 8;
        // Built anew for each case, so no watch from the case before carries over.
        SlotWatches guard(log, options);
        FakeSlots slots(4);
        guard.Reset(4);
        // Slot 0: closing (or admitted); slot 1: not admitted since kStart
        // (or admitted); slots 2 and 3: attempts watched since kStart + 10ms
        // and + 20ms.
        slots.Connect(0, 0x0A000001, test.closing ? State::Closing : State::Established, true, kStart);
        slots.Connect(1, 0x0A000002, State::Established, !test.pendingConnection, kStart);
        slots.Attempt(2, 0x0A000003, 1);
        guard.Guard(slots, kStart + 10ms);
        slots.Attempt(3, 0x0A000004, 1);
        guard.Guard(slots, kStart + 20ms);

        EXPECT_EQ(slots.dropped, test.dropped);
        EXPECT_EQ(slots.turnedAway, test.turnedAway);
        EXPECT_EQ(std::count_if(slots.slots.begin(), slots.slots.end(), [](const auto& slot) { return slot.free; }),
                  2);
        if (test.line != nullptr)
        {
            EXPECT_EQ(capture.Count(test.line), 1u);
        }
        // With two free, nothing more goes.
        guard.Guard(slots, kStart + 30ms);
        // Both lists only ever grow, so an unchanged sum shows that this pass removed nothing.
        EXPECT_EQ(slots.dropped.size() + slots.turnedAway.size(), test.dropped.size() + test.turnedAway.size());
    }
}
} // namespace
