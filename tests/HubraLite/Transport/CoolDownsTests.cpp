#include "HubraLite/Transport/CoolDowns.h"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/HubraLite/Transport/PartTestSupport.h"

namespace
{
using TransportPartTest::kStart;
using HubraLite::Transport::CoolDowns;
using namespace std::chrono_literals;

TEST(CoolDownsTest, HoldsAnAddressUntilItsTimeOnly)
{
    CoolDowns coolDowns(4);
    EXPECT_TRUE(coolDowns.IsEmpty());
    EXPECT_TRUE(coolDowns.Start(7, kStart + 100ms, kStart));

    EXPECT_TRUE(coolDowns.Holds(7, kStart));
    EXPECT_TRUE(coolDowns.Holds(7, kStart + 99ms));
    EXPECT_FALSE(coolDowns.Holds(7, kStart + 100ms));
    EXPECT_FALSE(coolDowns.Holds(8, kStart));
    // Holds forgets nothing; HoldsOrForget forgets a cool-down that ran out.
    EXPECT_EQ(coolDowns.Size(), 1u);
    EXPECT_TRUE(coolDowns.HoldsOrForget(7, kStart + 50ms));
    EXPECT_EQ(coolDowns.Size(), 1u);
    EXPECT_FALSE(coolDowns.HoldsOrForget(7, kStart + 100ms));
    EXPECT_TRUE(coolDowns.IsEmpty());
}

TEST(CoolDownsTest, AFullTableForgetsWhatRanOutAndRefusesNewcomersBeyondThat)
{
    CoolDowns coolDowns(3);
    ASSERT_TRUE(coolDowns.Start(1, kStart + 10ms, kStart));
    ASSERT_TRUE(coolDowns.Start(2, kStart + 1s, kStart));
    ASSERT_TRUE(coolDowns.Start(3, kStart + 1s, kStart));

    // Full: address 1's cool-down ran out and makes room.
    EXPECT_TRUE(coolDowns.Start(4, kStart + 1s, kStart + 20ms));
    EXPECT_FALSE(coolDowns.Holds(1, kStart + 5ms));
    // Full of running cool-downs: a newcomer is not held off, one held off
    // already is renewed.
    EXPECT_FALSE(coolDowns.Start(5, kStart + 1s, kStart + 30ms));
    EXPECT_FALSE(coolDowns.Holds(5, kStart + 30ms));
    EXPECT_TRUE(coolDowns.Start(2, kStart + 2s, kStart + 30ms));
    EXPECT_TRUE(coolDowns.Holds(2, kStart + 1500ms));
    EXPECT_EQ(coolDowns.Size(), 3u);
}
} // namespace
