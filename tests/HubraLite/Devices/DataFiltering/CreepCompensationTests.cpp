/*
 * Drives CreepCompensation with a hand-moved clock and checks its elapsed time and the ten flex
 * values it rewrites in place. The fixture resets two atomic counters, installs functions that
 * read them as the steady and the system clock, and puts the real clocks back after the test. A
 * compensation object has to be built after that installation, because its time base starts at
 * construction; a test then advances the steady counter, passes a sample in and reads it back.
 * Expected values come from separate CreepModelJoint instances, from the input itself or from an
 * earlier output.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/GloveSensorData.h"
#include "HubraLite/Devices/DataFiltering/CreepCompensation.h"
#include "linux/Clock.h"

namespace CreepCompensationTests
{
using HubraLite::Definitions::TarviGloveSensorData;
using HubraLite::Devices::DataFiltering::Tarvi::CreepCompensation;
using HubraLite::Devices::DataFiltering::Tarvi::CreepModel::CreepModelJoint;

namespace
{
namespace Clock = KalvoSDK::PlatformSpecific::Clock;

// The 123 ns beyond a whole millisecond tell truncating the difference from subtracting truncated
// times: after 999'999 ns the clock reads 7'001'000'122 ns, so the latter would give 7001 - 7000 =
// 1 ms where 0 is expected.
constexpr int64_t s_SteadyStartNanoseconds = 7'000'000'123;
constexpr int64_t s_SystemStartNanoseconds = 1'715'953'530'000'000'000;

std::atomic<int64_t> s_SteadyNanoseconds{s_SteadyStartNanoseconds};
std::atomic<int64_t> s_SystemNanoseconds{s_SystemStartNanoseconds};

std::chrono::steady_clock::time_point ScriptedSteadyNow()
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(s_SteadyNanoseconds.load()));
}

std::chrono::system_clock::time_point ScriptedSystemNow()
{
    return std::chrono::system_clock::time_point(std::chrono::nanoseconds(s_SystemNanoseconds.load()));
}

class CreepCompensationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counters outlive a test, so without this reset a test would start at whatever time
        // the one before it left.
        s_SteadyNanoseconds = s_SteadyStartNanoseconds;
        s_SystemNanoseconds = s_SystemStartNanoseconds;
        Clock::SetClocks(&ScriptedSteadyNow, &ScriptedSystemNow);
    }

    void TearDown() override { Clock::RestoreRealClocks(); }

    static void AdvanceNanoseconds(int64_t nanoseconds) { s_SteadyNanoseconds += nanoseconds; }

    // The reference to an array of ten turns a shorter or longer array into a compile error, which
    // a plain pointer would accept.
    static TarviGloveSensorData SampleOf(const float (&values)[10])
    {
        TarviGloveSensorData sample;
        for (uint32_t index = 0; index < 10; ++index)
        {
            sample.SetFlexValue(index, values[index]);
        }
        return sample;
    }
};
} // namespace

TEST_F(CreepCompensationTest, ElapsedMilisecondsTruncatesTheSteadyTimeSinceConstruction)
{
    struct Case
    {
        int64_t nanoseconds;
        int64_t milliseconds;
    };
    const Case cases[] = {
        {0, 0}, {999'999, 0}, {1'000'000, 1}, {1'999'999, 1}, {2'000'000, 2}, {3'600'000'000'000, 3'600'000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nanoseconds);
        // The object takes its base from the clock at construction, so the clock is set back first
        // and advanced only afterwards.
        s_SteadyNanoseconds = s_SteadyStartNanoseconds;
        const auto compensation = std::make_unique<CreepCompensation>(0x12345678u);
        AdvanceNanoseconds(c.nanoseconds);
        EXPECT_EQ(compensation->ElapsedMiliseconds(), c.milliseconds);
    }
}

TEST_F(CreepCompensationTest, WallClockStepsDoNotMoveTheTimeBase)
{
    const auto compensation = std::make_unique<CreepCompensation>(1u);
    AdvanceNanoseconds(25'000'000);
    // One hour back, then two hours forward, which leaves the wall clock an hour ahead; the 25 ms
    // come from the steady clock alone.
    s_SystemNanoseconds -= 3'600'000'000'000;
    EXPECT_EQ(compensation->ElapsedMiliseconds(), 25);
    s_SystemNanoseconds += 7'200'000'000'000;
    EXPECT_EQ(compensation->ElapsedMiliseconds(), 25);
}

TEST_F(CreepCompensationTest, FirstSamplePassesEveryFlexValueThrough)
{
    const auto compensation = std::make_unique<CreepCompensation>(7u);
    const float values[10] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1.0f};
    TarviGloveSensorData sample = SampleOf(values);
    // The clock has not moved, so this sample arrives at 0 ms. The values lie within 0 to 1, where
    // clamping the output changes nothing.
    compensation->Compensate(&sample);
    for (size_t index = 0; index < 10; ++index)
    {
        EXPECT_EQ(sample.GetFlexValues()[index], values[index]) << index;
        EXPECT_EQ(compensation->GetJoint(index).GetMemory().Size(), 1u) << index;
    }
}

TEST_F(CreepCompensationTest, EachFlexValueRunsThroughItsOwnModelAtTheElapsedTime)
{
    const auto compensation = std::make_unique<CreepCompensation>(7u);
    auto joints = std::make_unique<CreepModelJoint[]>(10);
    int64_t elapsedMs = 0;
    for (size_t n = 0; n < 1200; ++n)
    {
        // Steps of 9.5 to 11.4 ms, so truncation matters.
        const int64_t step = 9'500'000 + static_cast<int64_t>((n * 37) % 20) * 100'000;
        AdvanceNanoseconds(step);
        // Truncates the total, not each step: the first three steps of 9.5, 11.2 and 10.9 ms add
        // up to 31.6 and give 31 ms, while truncated steps would add up to 30.
        elapsedMs = (s_SteadyNanoseconds.load() - s_SteadyStartNanoseconds) / 1'000'000;

        float values[10];
        for (size_t index = 0; index < 10; ++index)
        {
            // Each index swings at its own rate between 0.1 and 0.9, so a value sent through
            // another index's model would show up.
            values[index] = static_cast<float>(0.5 + 0.4 * std::sin(n * 0.01 * (index + 1)));
        }
        TarviGloveSensorData sample = SampleOf(values);
        compensation->Compensate(&sample);
        for (size_t index = 0; index < 10; ++index)
        {
            const float expected = joints[index].Compensate(elapsedMs, values[index]);
            ASSERT_EQ(sample.GetFlexValues()[index], expected) << "sample " << n << ", value " << index;
            ASSERT_EQ(compensation->GetJoint(index).GetMemory().Back().m_Time, elapsedMs);
        }
    }
    // The values did go through the model, not only past it.
    EXPECT_GT(compensation->GetJoint(0).GetStressHistory().Size(), 0u);
}

TEST_F(CreepCompensationTest, RecoversFromALongPauseOfTheGlove)
{
    const auto compensation = std::make_unique<CreepCompensation>(3u);
    // Feeds one value to all ten inputs, 10 ms apart, and returns the last sample as compensated.
    // The value is set again each round because Compensate overwrites the sample.
    const auto run = [&](size_t count, float value) {
        TarviGloveSensorData sample;
        for (size_t n = 0; n < count; ++n)
        {
            AdvanceNanoseconds(10'000'000);
            for (uint32_t index = 0; index < 10; ++index)
            {
                sample.SetFlexValue(index, value);
            }
            compensation->Compensate(&sample);
        }
        return sample;
    };
    for (int n = 0; n < 100; ++n)
    {
        run(1, 0.9f - 0.003f * n);
    }
    // Two hours are 7'200'000 ms; at the model's rate of -0.00025 per ms the decay factor
    // exp(-1800) is zero, and the stress has to stay finite with it.
    AdvanceNanoseconds(2LL * 3'600'000'000'000);
    const TarviGloveSensorData before = run(30, 0.6f);
    // A slight sag right after the pause is held, as it would be without one.
    const TarviGloveSensorData held = run(1, 0.597f);
    for (size_t index = 0; index < 10; ++index)
    {
        EXPECT_EQ(held.GetFlexValues()[index], before.GetFlexValues()[index]) << index;
        EXPECT_TRUE(std::isfinite(compensation->GetJoint(index).GetStressHistory().Back())) << index;
    }
}

TEST_F(CreepCompensationTest, BrokenFlexValueDoesNotDisturbTheOthers)
{
    const auto compensation = std::make_unique<CreepCompensation>(3u);
    const float values[10] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (size_t n = 0; n < 20; ++n)
    {
        AdvanceNanoseconds(10'000'000);
        TarviGloveSensorData sample = SampleOf(values);
        compensation->Compensate(&sample);
    }
    float broken[10] = {0.6f, 0.6f, 0.6f, std::numeric_limits<float>::quiet_NaN(), 0.6f,
                        0.6f, 0.6f, 0.6f, 0.6f,                                     0.6f};
    AdvanceNanoseconds(10'000'000);
    TarviGloveSensorData sample = SampleOf(broken);
    compensation->Compensate(&sample);
    for (size_t index = 0; index < 10; ++index)
    {
        // The broken value is replaced by the last output of its own joint, 0.5, and adds no
        // record, so 20 stay 20 while the others reach 21. A rise to 0.6 is too large for a hold,
        // so those values pass.
        EXPECT_EQ(sample.GetFlexValues()[index], index == 3 ? 0.5f : 0.6f) << index;
        EXPECT_EQ(compensation->GetJoint(index).GetMemory().Size(), index == 3 ? 20u : 21u) << index;
    }
}

TEST_F(CreepCompensationTest, NullSampleIsIgnored)
{
    const auto compensation = std::make_unique<CreepCompensation>(3u);
    compensation->Compensate(nullptr);
    for (size_t index = 0; index < 10; ++index)
    {
        EXPECT_TRUE(compensation->GetJoint(index).GetMemory().Empty()) << index;
    }
}
} // namespace CreepCompensationTests
