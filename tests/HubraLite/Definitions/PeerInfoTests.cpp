/*
 * Checks that a peer record is stamped with the steady clock's time when it is constructed, and
 * that copies carry this stamp along. The fixture puts a scripted clock in place of the steady
 * one; it reads a shared nanosecond counter, so a test moves time by storing to the counter and
 * can compare exact time points.
 */
#include "HubraLite/Definitions/PeerInfo.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "linux/Clock.h"

namespace
{
using HubraLite::Definitions::PeerInfo;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;
namespace Clock = KalvoSDK::PlatformSpecific::Clock;

// ScriptedSteadyNow loads this on each call, so a store takes effect at once. SetUp puts it back
// to 1'000, so the 5'000 one test stores does not reach the next.
std::atomic<int64_t> s_SteadyNanoseconds{0};

std::chrono::steady_clock::time_point ScriptedSteadyNow()
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(s_SteadyNanoseconds.load()));
}

std::chrono::steady_clock::time_point SteadyAt(int64_t nanoseconds)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds));
}

class PeerInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_SteadyNanoseconds = 1'000;
        Clock::SetClocks(&ScriptedSteadyNow, nullptr);
    }

    // Runs even after a failed assertion in the test body, so the scripted clock does not outlast
    // its test.
    void TearDown() override { Clock::RestoreRealClocks(); }
};

TEST_F(PeerInfoTest, DefaultRecordIsEmptyAndStampedWithTheSteadyClock)
{
    const PeerInfo peer;
    EXPECT_EQ(peer.GetName(), "");
    EXPECT_EQ(peer.GetAddress(), "");
    EXPECT_EQ(peer.GetPort(), 0);
    EXPECT_FALSE(peer.GetVersion().GetIsValid());
    EXPECT_FALSE(peer.GetLastSeen().IsValid());
    EXPECT_EQ(peer.GetInitializedTime(), SteadyAt(1'000));
}

TEST_F(PeerInfoTest, GivenFieldsAreKept)
{
    const PeerInfo peer("studio-pc", "192.168.1.20", 26985, Version(3, 1, 1, "l", "s", "t"), Timestamp(uint64_t{0x7E858B6D78FA}));
    EXPECT_EQ(peer.GetName(), "studio-pc");
    EXPECT_EQ(peer.GetAddress(), "192.168.1.20");
    EXPECT_EQ(peer.GetPort(), 26985);
    EXPECT_EQ(peer.GetVersion().GetString(), "v3.1.1");
    EXPECT_EQ(peer.GetVersion().GetTag(), "t");
    EXPECT_EQ(peer.GetLastSeen().GetTime(), 0x7E858B6D78FAu);
    EXPECT_EQ(peer.GetInitializedTime(), SteadyAt(1'000));
}

TEST_F(PeerInfoTest, CopiesKeepTheInitializedTimeNewRecordsTakeTheCurrentOne)
{
    const PeerInfo original("a", "10.0.0.1", 1, Version(1, 0, 0), Timestamp(true));
    s_SteadyNanoseconds = 5'000;

    const PeerInfo copy(original);
    PeerInfo assigned;
    EXPECT_EQ(assigned.GetInitializedTime(), SteadyAt(5'000));
    // Assignment overwrites the stamp too: assigned was constructed at 5'000 and reads 1'000 from
    // here on.
    assigned = original;
    const PeerInfo fresh("a", "10.0.0.1", 1, Version(1, 0, 0), Timestamp(true));

    EXPECT_EQ(copy.GetInitializedTime(), SteadyAt(1'000));
    EXPECT_EQ(assigned.GetInitializedTime(), SteadyAt(1'000));
    EXPECT_EQ(copy.GetName(), "a");
    EXPECT_EQ(assigned.GetAddress(), "10.0.0.1");
    EXPECT_EQ(fresh.GetInitializedTime(), SteadyAt(5'000));
}
} // namespace
