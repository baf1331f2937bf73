#include "HubraLite/Transport/SourceBudget.h"

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Transport/PeerLogLimiter.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Transport::PeerLogLimiter;
using HubraLite::Transport::SourceBudget;
using namespace std::chrono_literals;

SourceBudget::Limits Limits(uint32_t perSource, uint32_t inAll, size_t maxEntries = 256)
{
    SourceBudget::Limits limits;
    limits.perSource = perSource;
    limits.inAll = inAll;
    limits.interval = 1000ms;
    limits.maxEntries = maxEntries;
    return limits;
}

TEST(SourceBudget, EachSourceAndKindGetsItsShareAndHearsWhatWasHeldBack)
{
    SourceBudget budget(Limits(2, 100));
    const auto start = SourceBudget::Clock::now();
    uint64_t heldBack = 7;
    EXPECT_TRUE(budget.Allow(1, 0, heldBack, start));
    EXPECT_EQ(heldBack, 0u);
    EXPECT_TRUE(budget.Allow(1, 0, heldBack, start));
    for (int extra = 0; extra < 5; ++extra)
    {
        EXPECT_FALSE(budget.Allow(1, 0, heldBack, start + 10ms));
    }
    // Another kind of the same source, and another source, have their own.
    EXPECT_TRUE(budget.Allow(1, 1, heldBack, start + 10ms));
    EXPECT_TRUE(budget.Allow(2, 0, heldBack, start + 10ms));
    // The next interval lets it through again, with the count held back.
    EXPECT_TRUE(budget.Allow(1, 0, heldBack, start + 1000ms));
    EXPECT_EQ(heldBack, 5u);
    EXPECT_TRUE(budget.Allow(1, 0, heldBack, start + 1001ms));
    EXPECT_EQ(heldBack, 0u);
}

TEST(SourceBudget, AllSourcesTogetherStayWithinTheTotal)
{
    SourceBudget budget(Limits(1, 3));
    const auto start = SourceBudget::Clock::now();
    uint64_t heldBack = 0;
    int passed = 0;
    for (uint64_t source = 0; source < 50; ++source)
    {
        passed += budget.Allow(source, 0, heldBack, start) ? 1 : 0;
    }
    EXPECT_EQ(passed, 3);
    EXPECT_TRUE(budget.Allow(40, 0, heldBack, start + 1000ms));
    EXPECT_EQ(heldBack, 1u);
}

// An event the total held back begins no interval of its source: the next
// two let through come a whole interval apart, not as soon as that held-back
// event's interval would have ended.
TEST(SourceBudget, AnEventHeldBackByTheTotalBeginsNoIntervalOfItsSource)
{
    SourceBudget budget(Limits(1, 2));
    const auto start = SourceBudget::Clock::now();
    uint64_t heldBack = 0;
    EXPECT_TRUE(budget.Allow(1, 0, heldBack, start));
    EXPECT_TRUE(budget.Allow(2, 0, heldBack, start));
    EXPECT_FALSE(budget.Allow(3, 0, heldBack, start + 100ms)) << "the total is spent";
    EXPECT_TRUE(budget.Allow(3, 0, heldBack, start + 1050ms));
    EXPECT_EQ(heldBack, 1u);
    EXPECT_FALSE(budget.Allow(3, 0, heldBack, start + 1150ms)) << "a second line of source 3 within 100 ms";
    EXPECT_TRUE(budget.Allow(3, 0, heldBack, start + 2050ms));
    EXPECT_EQ(heldBack, 1u);
}

TEST(SourceBudget, TheTableOfSourcesStaysBounded)
{
    SourceBudget budget(Limits(1, 1000000, 16));
    const auto start = SourceBudget::Clock::now();
    uint64_t heldBack = 0;
    for (uint64_t source = 0; source < 10000; ++source)
    {
        budget.Allow(source, 0, heldBack, start);
        budget.Allow(source, 0, heldBack, start); // held back: it has something to report
    }
    EXPECT_LE(budget.EntryCount(), 17u);
    // Newcomers beyond the table share one entry: the first gets through.
    EXPECT_TRUE(budget.Allow(SourceBudget::s_OverflowSource, 0, heldBack, start + 1000ms));
    EXPECT_GT(heldBack, 0u);
}

TEST(PeerLogLimiter, AFloodOfOneKindWritesOneLineASecondAndThenTheCount)
{
    KalvoTest::LogCapture log;
    PeerLogLimiter limiter;
    for (int line = 0; line < 1000; ++line)
    {
        limiter.Warn(0x7F000001, 3, "Test", "Bad packet {} from {}", line, "127.0.0.1");
    }
    EXPECT_EQ(log.Count("Bad packet"), 1u);
    EXPECT_TRUE(log.Contains("Bad packet 0 from 127.0.0.1"));
    EXPECT_EQ(PeerLogLimiter::WithHeldBack("Bad packet", 999), "Bad packet (999 similar lines suppressed)");
    EXPECT_EQ(PeerLogLimiter::WithHeldBack("Bad packet", 0), "Bad packet");
}
} // namespace
