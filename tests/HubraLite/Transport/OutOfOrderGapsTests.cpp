#include "HubraLite/Transport/OutOfOrderGaps.h"

#include <chrono>
#include <cstddef>

#include <gtest/gtest.h>

#include "tests/HubraLite/Transport/PartTestSupport.h"

namespace
{
using TransportPartTest::kStart;
using HubraLite::Transport::OutOfOrderGaps;
using namespace std::chrono_literals;

constexpr size_t kMost = 4;

TEST(OutOfOrderGapsTest, AGapCountsOnlyWhileItStaysOverTheBoundForTheLongestGap)
{
    struct Step
    {
        std::chrono::milliseconds at;
        size_t held;
        bool holding;
    };
    const Step steps[] = {
        {0ms, 4, false},    // at the bound: no gap
        {10ms, 5, false},   // over it from now
        {1009ms, 5, false}, // not for long enough yet
        {1010ms, 5, true},  // for the longest gap
        {1020ms, 3, false}, // filled: starts over
        {1030ms, 6, false},
        {2029ms, 6, false},
        {2030ms, 6, true},
    };
    OutOfOrderGaps gaps(1000ms);
    gaps.Reset(3);
    for (const Step& step : steps)
    {
        EXPECT_EQ(gaps.IsHoldingAGap(1, step.held, kMost, kStart + step.at), step.holding) << step.at.count();
    }
    // Each slot has its own.
    EXPECT_FALSE(gaps.IsHoldingAGap(2, 6, kMost, kStart + 2030ms));
}

TEST(OutOfOrderGapsTest, ANewConnectionInTheSlotStartsWithoutAGap)
{
    OutOfOrderGaps gaps(1000ms);
    gaps.Reset(2);
    EXPECT_FALSE(gaps.IsHoldingAGap(0, 9, kMost, kStart));
    EXPECT_TRUE(gaps.IsHoldingAGap(0, 9, kMost, kStart + 1s));
    gaps.Forget(0);
    EXPECT_FALSE(gaps.IsHoldingAGap(0, 9, kMost, kStart + 1500ms));
    EXPECT_TRUE(gaps.IsHoldingAGap(0, 9, kMost, kStart + 2500ms));
    // A host started again starts without gaps.
    gaps.Reset(2);
    EXPECT_FALSE(gaps.IsHoldingAGap(0, 9, kMost, kStart + 3s));
}
} // namespace
