/*
 * Runs MemoryGuard against a fake set of connections and checks which of them it closes, turns
 * away or spares. A test charges bytes to the guard's slot accounts, queues bytes in
 * FakeConnections and calls Run with a chosen time; the guard then calls back into the fake, which
 * records the ids and slots it was given. Closing a connection in the fake also clears its
 * accounts in the guard, so both sides must be kept in step. Captured log lines are checked as
 * well.
 */
#include "HubraLite/Transport/MemoryGuard.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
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
using HubraLite::Transport::MemoryGuard;
using HubraLite::Transport::PeerLogLimiter;
using HubraLite::Transport::SourceBudget;
using HubraLite::Transport::TransportOptions;
using Connection = MemoryGuard::Connection;
using namespace std::chrono_literals;

constexpr auto kDelay = 100ms;

// The connections as the guard sees them: connection i holds slot i; what
// waits for Receive per connection; gaps and half-open slots as set. A
// connection closed gives back what it held.
class FakeConnections final : public MemoryGuard::Peer
{
public:
    explicit FakeConnections(MemoryGuard& guard) : m_Guard(guard) {}

    void Add(uint64_t id, size_t queued = 0)
    {
        auto connection = std::make_unique<Connection>();
        connection->id = id;
        connection->address.host = 0x0A000000u + static_cast<uint32_t>(id);
        connection->address.port = 4000;
        queuedOf[id] = queued;
        connections.push_back(std::move(connection));
    }

    const std::vector<std::unique_ptr<Connection>>& Connections() const override { return connections; }
    size_t SlotOf(const Connection& connection) const override { return static_cast<size_t>(connection.id); }
    // Reading through operator[] adds a zero entry for an unknown id, which leaves the sum in
    // QueuedBytes unchanged.
    size_t QueuedBytesOf(uint64_t source) override { return queuedOf[source]; }
    size_t QueuedBytes() override
    {
        size_t total = 0;
        for (const auto& [id, bytes] : queuedOf)
        {
            total += bytes;
        }
        return total;
    }
    bool IsHoldingAGap(Connection& connection, MemoryGuard::Clock::time_point) override
    {
        gapsAsked.push_back(connection.id);
        return gaps.count(connection.id) != 0;
    }
    bool IsHalfOpen(size_t slot) const override { return halfOpen.count(slot) != 0; }
    void TurnAway(size_t slot) override { turnedAway.push_back(slot); }
    void CloseForHolding(Connection& connection) override
    {
        // The id is noted and the accounts are cleared first, because erasing the unique_ptr
        // destroys the connection and leaves the reference dangling. Without the zeroing, the
        // bytes of a closed connection would still stand in its slot when the guard looks at the
        // total again.
        closed.push_back(connection.id);
        queuedOf.erase(connection.id);
        m_Guard.Of(SlotOf(connection)).sent.bytes.store(0);
        m_Guard.Of(SlotOf(connection)).received.bytes.store(0);
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [&](const auto& entry) { return entry.get() == &connection; }),
                          connections.end());
    }

    // Drops whole packets of 100 bytes of what is queued unreliably.
    size_t DropQueuedUnreliable(Connection& connection, size_t bytes) override
    {
        size_t& unreliable = unreliableOf[connection.id];
        // Rounds the wanted bytes up to whole packets, then caps them at what is there: 120 wanted
        // frees 200, or 100 if only 100 are unreliable. Both maps shrink by the same amount, so
        // unreliableOf stays a part of queuedOf.
        const size_t freed = std::min(unreliable, (bytes + 99) / 100 * 100);
        unreliable -= freed;
        queuedOf[connection.id] -= freed;
        return freed;
    }

    std::vector<std::unique_ptr<Connection>> connections;
    std::map<uint64_t, size_t> queuedOf;
    // The part of queuedOf that came unreliably.
    std::map<uint64_t, size_t> unreliableOf;
    std::set<uint64_t> gaps;
    std::set<size_t> halfOpen;
    std::vector<uint64_t> gapsAsked;
    std::vector<size_t> turnedAway;
    std::vector<uint64_t> closed;

private:
    MemoryGuard& m_Guard;
};

class MemoryGuardTest : public ::testing::Test
{
protected:
    MemoryGuardTest()
    {
        // These limits are set after guard has been constructed from options, so they count only
        // if the guard reads this same object later and keeps no early copy of the values.
        options.maxBytesPerConnection = 1000;
        options.maxBytesInAll = 2500;
        options.maxPiecesPerConnection = 16;
        // Slots 0 to 5, so the small connection ids of the tests can serve as slot numbers
        // directly.
        guard.Open(6);
    }

    // Overwrites both accounts instead of adding to them, so a test can reuse one slot from case
    // to case.
    void Charge(size_t slot, int64_t sent, int64_t received)
    {
        guard.Of(slot).sent.bytes.store(sent);
        guard.Of(slot).received.bytes.store(received);
    }

    TransportOptions options;
    // The guard is built from log and options, and peer from the guard: members are constructed in
    // the order they are declared, so this order must stay.
    PeerLogLimiter log{GenerousLog()};
    MemoryGuard guard{log, options, kDelay};
    FakeConnections peer{guard};
};

TEST_F(MemoryGuardTest, EachSlotHasItsAccountsAndWhatBelongsToNoSlotTheLast)
{
    EXPECT_EQ(guard.Slots(), 6u);
    struct Case
    {
        int64_t sent;
        int64_t received;
        int64_t held;
    };
    // An account may go below zero for a moment (freed on another thread
    // before the charge is seen): it counts as nothing.
    const Case cases[] = {{0, 0, 0}, {100, 20, 120}, {-50, 30, 30}, {40, -10, 40}, {-1, -1, 0}};
    // Each account is cut off at zero on its own before the two are added: -50 and 30 give 30, not
    // 0, and 40 and -10 give 40, not 30.
    for (const Case& test : cases)
    {
        Charge(2, test.sent, test.received);
        EXPECT_EQ(guard.Of(2).Held(), test.held) << test.sent << " " << test.received;
    }
    EXPECT_EQ(&guard.Of(6), &guard.OfNoSlot());
    EXPECT_EQ(&guard.Of(1000), &guard.OfNoSlot());
    EXPECT_NE(&guard.Of(5), &guard.OfNoSlot());
}

TEST_F(MemoryGuardTest, ItRunsAfterAPassThatTookEveryEventOrAfterTheLongestDelay)
{
    // Sets the moment the delay is counted from. A due answer at 1 ms must not move it, or the
    // last case, at 100 ms, would be only 99 ms on and not due.
    guard.Run(peer, kStart);
    struct Case
    {
        bool passEndedAtBound;
        std::chrono::milliseconds after;
        bool due;
    };
    const Case cases[] = {{false, 1ms, true}, {true, 1ms, false}, {true, 99ms, false}, {true, 100ms, true}};
    for (const Case& test : cases)
    {
        EXPECT_EQ(guard.IsDue(test.passEndedAtBound, kStart + test.after), test.due)
            << test.passEndedAtBound << " " << test.after.count();
    }
}

TEST_F(MemoryGuardTest, AConnectionOverItsShareOrHoldingAGapIsClosed)
{
    KalvoTest::LogCapture capture;
    peer.Add(1, 300); // 600 in the library + 300 queued: within
    peer.Add(2, 400); // 700 + 400: over its share
    peer.Add(3);      // within, but holds a gap
    peer.Add(4);
    Charge(1, 500, 100);
    Charge(2, 200, 500);
    peer.gaps = {3};
    guard.Run(peer, kStart);

    // Connection 2 has 700 bytes in the library, so it is the 400 queued ones that take it over
    // 1000. Connection 3 holds no bytes and goes for its gap alone.
    EXPECT_EQ(peer.closed, (std::vector<uint64_t>{2, 3}));
    // The gaps are judged for the connections within their share only.
    EXPECT_EQ(peer.gapsAsked, (std::vector<uint64_t>{1, 3, 4}));
    EXPECT_EQ(capture.Count("Closed the connection from 10.0.0.2|4000: it holds more than its share of 1000 bytes "
                            "or 16 pieces"),
              1u);
    EXPECT_EQ(capture.Count("Closed the connection from 10.0.0.3|4000"), 1u);
    // What is left: connections 1 and 4.
    EXPECT_EQ(guard.LastTotal(), 600);
}

// What the library holds grows after unreliable packets were queued within
// the share: the connection loses the oldest of them, and is closed only when
// what is left (reliable data) is still over its share.
TEST_F(MemoryGuardTest, AConnectionOverItsShareLosesItsQueuedUnreliablePacketsBeforeItIsClosed)
{
    struct Case
    {
        const char* name;
        int64_t held;
        size_t queued;
        size_t unreliable;
        bool closed;
        size_t queuedAfter;
    };
    // In the first case 170 + 950 = 1120 is 120 over the share; two packets of 100 go and 750 stay
    // queued. In the third, 300 + 900 = 1200 is 200 over, but dropping the only 100 unreliable
    // bytes leaves 1100, so the connection is closed.
    const Case cases[] = {
        {"unreliable packets make up the excess", 170, 950, 950, false, 750},
        {"some unreliable, enough to make up the excess", 300, 900, 300, false, 700},
        {"too few unreliable ones", 300, 900, 100, true, 0},
        {"all reliable", 170, 950, 0, true, 0},
        {"within its share", 100, 900, 900, false, 900},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        peer.connections.clear();
        peer.closed.clear();
        peer.Add(1, test.queued);
        peer.unreliableOf[1] = test.unreliable;
        Charge(1, 0, test.held);
        guard.Run(peer, kStart);
        EXPECT_EQ(peer.closed, test.closed ? std::vector<uint64_t>{1} : std::vector<uint64_t>{});
        // Closing erased the queue entry, and operator[] would only create it again as zero.
        if (!test.closed)
        {
            EXPECT_EQ(peer.queuedOf[1], test.queuedAfter);
        }
    }
}

TEST_F(MemoryGuardTest, AnAttemptWhoseSlotHoldsMoreThanAShareIsTurnedAway)
{
    // Slot 4 sits exactly at the share of 1000 and is left alone; slot 3 is one byte over. The
    // peer has no connections here, so nobody can be closed for the total.
    peer.halfOpen = {3, 4, 5};
    Charge(3, 0, 1001);
    Charge(4, 0, 1000);
    Charge(0, 0, 5000); // not half-open: no attempt to turn away
    guard.Run(peer, kStart);
    EXPECT_EQ(peer.turnedAway, std::vector<size_t>{3});
}

TEST_F(MemoryGuardTest, WhileAllTogetherHoldTooMuchTheHeaviestGoFirst)
{
    struct Case
    {
        const char* name;
        int64_t noSlot;
        std::vector<uint64_t> closed;
    };
    // Connections 1 to 4 hold 900, 800, 700 and 100 (library and queue):
    // 2500 in all is the bound.
    const Case cases[] = {
        {"within the bound", 0, {}},
        {"one over", 1, {1}},
        {"what belongs to no slot counts too", 1000, {1, 2}},
    };
    // With 1 byte more the total is 2501, and closing connection 1 (900) is enough. With 1000 more
    // it is 3500: closing connection 1 leaves 2600, still over, and closing connection 2 (800)
    // leaves 1800.
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        KalvoTest::LogCapture capture;
        MemoryGuard all(log, options, kDelay);
        FakeConnections connections(all);
        all.Open(6);
        // Indexed by connection id, so entry 0 is a filler. Ids 1 and 3 get 400 queued bytes on
        // top, which makes 900 and 700.
        const int64_t held[] = {0, 500, 800, 300, 100};
        for (uint64_t id = 1; id <= 4; ++id)
        {
            connections.Add(id, id == 1 || id == 3 ? 400 : 0);
            all.Of(id).received.bytes.store(held[id]);
        }
        all.OfNoSlot().received.bytes.store(test.noSlot);
        all.Run(connections, kStart);
        EXPECT_EQ(connections.closed, test.closed);
        EXPECT_EQ(capture.Count("it holds the most while all together hold more than 2500 bytes"),
                  test.closed.size());
    }
}

TEST_F(MemoryGuardTest, TheHeaviestIsTheConnectionHoldingTheMost)
{
    EXPECT_EQ(guard.Heaviest(peer), nullptr);
    peer.Add(1, 10);
    peer.Add(2, 0);
    peer.Add(3, 50);
    EXPECT_EQ(guard.Heaviest(peer)->id, 3u);
    // 30 + 40 = 70 bytes in the library now outweigh the 50 queued for connection 3.
    Charge(2, 30, 40);
    EXPECT_EQ(guard.UsageOf(peer, *peer.connections[1]), 70);
    EXPECT_EQ(guard.Heaviest(peer)->id, 2u);

    KalvoTest::LogCapture capture;
    // All together hold 130 bytes, far below the bound, yet the connection is closed: this call
    // does not check the total, so its caller decides when it is needed.
    guard.CloseHeaviest(peer, *guard.Heaviest(peer));
    EXPECT_EQ(peer.closed, std::vector<uint64_t>{2});
    EXPECT_EQ(capture.Count("Closed the connection from 10.0.0.2|4000: it holds the most while all together hold "
                            "more than 2500 bytes"),
              1u);
}
} // namespace
