#include "HubraLite/Transport/IntakeShares.h"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

namespace
{
using HubraLite::Transport::IntakeShares;
using Verdict = IntakeShares::Verdict;
using namespace std::chrono_literals;

constexpr uint32_t kFlooder = 1;
constexpr uint32_t kSteady = 2;
constexpr size_t kDatagram = 1400;
constexpr size_t kBackedUp = 300 * 1024;
constexpr size_t kBetween = 100 * 1024; // under the bound, over where it clears
constexpr size_t kShort = 1024;

// Shares with the default bounds and a clock of the test's own.
struct Shares
{
    IntakeShares shares;
    IntakeShares::Clock::time_point now = IntakeShares::Clock::now();

    Verdict Offer(uint32_t source, size_t length = kDatagram)
    {
        uint64_t refusedBefore = 0;
        return shares.Admit(source, length, now, refusedBefore);
    }
    bool Takes(uint32_t source, size_t length = kDatagram) { return Offer(source, length) == Verdict::Taken; }
    // A flood from one source and a small datagram now and then from
    // another, for the time given, a datagram every tenth of a millisecond.
    void Flood(std::chrono::milliseconds lasting)
    {
        for (auto end = now + lasting; now < end; now += 100us)
        {
            Offer(kFlooder);
            if ((now.time_since_epoch() / 100us) % 50 == 0)
            {
                Offer(kSteady, 60);
            }
        }
    }
    // The flood for a fifth of a second, then the socket backed up.
    void BackedUpByAFlood()
    {
        Flood(200ms);
        shares.SetBacklog(kBackedUp);
    }
};

TEST(IntakeShares, ARemoteAloneIsTakenHoweverFastItSendsAndNothingIsRefusedWhileTheBacklogIsShort)
{
    Shares alone;
    alone.shares.SetBacklog(kBackedUp);
    for (int index = 0; index < 10000; ++index)
    {
        ASSERT_TRUE(alone.Takes(kFlooder)) << index;
    }

    Shares two;
    two.shares.SetBacklog(kShort);
    for (int index = 0; index < 10000; ++index)
    {
        ASSERT_TRUE(two.Takes(kFlooder)) << index;
        ASSERT_TRUE(two.Takes(kSteady, 60)) << index;
    }
    EXPECT_EQ(two.shares.Refused(), 0u);
}

TEST(IntakeShares, WhileBackedUpTheRemoteOverItsShareIsRefusedAndTheOtherIsTaken)
{
    Shares shares;
    shares.BackedUpByAFlood();
    ASSERT_TRUE(shares.shares.Congested());
    for (int index = 0; index < 100; ++index)
    {
        EXPECT_FALSE(shares.Takes(kFlooder)) << index;
        EXPECT_TRUE(shares.Takes(kSteady, 60)) << index;
        shares.now += 100us;
    }

    // Between the bounds it stays backed up; under the lower one it clears.
    shares.shares.SetBacklog(kBetween);
    EXPECT_FALSE(shares.Takes(kFlooder));
    shares.shares.SetBacklog(kShort);
    EXPECT_FALSE(shares.shares.Congested());
    EXPECT_TRUE(shares.Takes(kFlooder));
    shares.shares.SetBacklog(kBetween);
    EXPECT_FALSE(shares.shares.Congested());
}

TEST(IntakeShares, RemotesSendingAlikeShareAndOneThatWasGivenMoreWaitsForTheOtherToCatchUp)
{
    Shares shares;
    shares.shares.SetBacklog(kBackedUp);
    int taken[2] = {};
    for (int index = 0; index < 10000; ++index)
    {
        taken[0] += shares.Takes(kFlooder) ? 1 : 0;
        taken[1] += shares.Takes(kSteady) ? 1 : 0;
        shares.now += 100us;
    }
    EXPECT_GT(taken[0], 9900);
    EXPECT_GT(taken[1], 9900);

    // The steady remote is given 30 more while the backlog is short; backed
    // up again, it waits while the other is taken, then both are taken.
    shares.shares.SetBacklog(kShort);
    for (int index = 0; index < 30; ++index)
    {
        ASSERT_TRUE(shares.Takes(kSteady));
    }
    shares.shares.SetBacklog(kBackedUp);
    int waited = 0;
    for (; waited < 100 && !shares.Takes(kSteady); ++waited)
    {
        EXPECT_TRUE(shares.Takes(kFlooder)) << waited;
        shares.now += 100us;
    }
    EXPECT_GE(waited, 10);
    EXPECT_LT(waited, 100);
}

TEST(IntakeShares, ARemoteSilentForLongerThanASecondNoLongerShares)
{
    Shares shares;
    shares.BackedUpByAFlood();
    EXPECT_FALSE(shares.Takes(kFlooder));
    // The other remote goes quiet: a second later the flooder is alone again.
    int step = 0;
    for (; step < 2000; ++step)
    {
        shares.now += 1ms;
        if (shares.Takes(kFlooder))
        {
            break;
        }
    }
    EXPECT_GE(step, 950);
    EXPECT_LT(step, 1100);
}

TEST(IntakeShares, ARefusedRemoteIsReportedOnceAndThenEveryTenSecondsWithTheCount)
{
    Shares shares;
    shares.BackedUpByAFlood();
    uint64_t before = 99;
    EXPECT_EQ(shares.shares.Admit(kFlooder, kDatagram, shares.now, before), Verdict::RefusedToReport);
    EXPECT_EQ(before, 0u);
    int reported = 0;
    int refused = 0;
    for (int step = 0; step < 9990; ++step)
    {
        shares.now += 1ms;
        shares.Offer(kSteady, 10);
        const Verdict verdict = shares.shares.Admit(kFlooder, kDatagram, shares.now, before);
        reported += verdict == Verdict::RefusedToReport ? 1 : 0;
        refused += verdict == Verdict::Refused ? 1 : 0;
    }
    EXPECT_EQ(reported, 0);
    ASSERT_GT(refused, 0);
    shares.now += 20ms;
    // The next refusal, ten seconds on, is reported with the count.
    Verdict verdict = Verdict::Taken;
    for (int index = 0; index < 1000 && verdict == Verdict::Taken; ++index)
    {
        verdict = shares.shares.Admit(kFlooder, kDatagram, shares.now, before);
    }
    EXPECT_EQ(verdict, Verdict::RefusedToReport);
    EXPECT_EQ(before, static_cast<uint64_t>(refused));
}

TEST(IntakeShares, TheSourcesRememberedAreBoundedAndAZeroBoundTurnsTheSharesOff)
{
    IntakeShares::Limits limits;
    limits.maxSources = 4;
    IntakeShares bounded(limits);
    bounded.SetBacklog(kBackedUp);
    const auto now = IntakeShares::Clock::now();
    uint64_t before = 0;
    for (uint32_t source = 0; source < 1000; ++source)
    {
        bounded.Admit(source, kDatagram, now, before);
        ASSERT_LE(bounded.SourceCount(), 4u);
    }

    limits.congestedAbove = 0;
    Shares off{IntakeShares(limits)};
    off.Flood(200ms);
    off.shares.SetBacklog(SIZE_MAX);
    EXPECT_FALSE(off.shares.Congested());
    EXPECT_TRUE(off.Takes(kFlooder));
    EXPECT_EQ(off.shares.Refused(), 0u);
}
} // namespace
