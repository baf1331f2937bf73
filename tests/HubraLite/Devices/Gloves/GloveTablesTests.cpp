/*
 * Checks the building blocks of a glove against tables of inputs and expected results, from
 * battery curves and mounting angles to datarate windows, output pacing, the sample queue and the
 * glove factory. Most tests loop over an array of cases and name the current row through a trace
 * or a message, so one failing row can be told from the others. The pacing and queue tests build
 * their time points from a fixed start and pass them in, which makes every moment and age
 * computable by hand. Pacing, datarate and queue objects keep state between calls, so within a
 * test the order of the calls is part of what is checked.
 */
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/Gloves/GloveDatarate.h"
#include "HubraLite/Devices/Gloves/GloveOutputPacing.h"
#include "HubraLite/Devices/Gloves/GloveSampleQueue.h"
#include "HubraLite/Devices/Gloves/Tarvi2/Tarvi2Glove.h"
#include "HubraLite/Devices/Gloves/Tarvi3/Tarvi3Glove.h"
#include "HubraLite/Devices/Gloves/Tarvi/TarviSampleAssembly.h"

namespace
{
using namespace HubraLite::Devices::Gloves;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Side;
using std::chrono::system_clock;

// Pi / 180 as a float: 5 degrees become about 0.0873 radians.
constexpr float s_Deg2Rad = 0.017453292f;

// Builds the turn that a mounting angle is expected to add.
glm::quat TurnAboutY(float degrees)
{
    // A quaternion holds the cosine and sine of half the angle: 5 degrees give w = cos(0.0436) =
    // 0.99905 and y = sin(0.0436) = 0.04362.
    const float half = degrees * s_Deg2Rad * 0.5f;
    return glm::quat(std::cos(half), 0.0f, std::sin(half), 0.0f);
}

// Compares component by component, so signs count: q and -q describe the same rotation but fail
// here.
void ExpectQuatNear(const glm::quat& expected, const glm::quat& actual)
{
    EXPECT_NEAR(expected.w, actual.w, 1e-6f);
    EXPECT_NEAR(expected.x, actual.x, 1e-6f);
    EXPECT_NEAR(expected.y, actual.y, 1e-6f);
    EXPECT_NEAR(expected.z, actual.z, 1e-6f);
}

// The rows pin both ends of the curve and a step between neighbouring readings: 3700 gives 49
// while 3701 gives 50, 0 gives 0, and the largest 16-bit reading, 65535, stays at 100.
TEST(GloveTablesTest, SecondGenerationBatteryFollowsTheVoltageCurve)
{
    struct Case
    {
        uint16_t raw;
        uint32_t percentage;
    };
    const Case cases[] = {{3701, 50}, {3800, 69}, {4200, 94}, {0, 0}, {65535, 100}, {3700, 49}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.percentage, TarviSampleAssembly::TarviTwoBatteryPercentage(c.raw)) << "raw " << c.raw;
    }
}

// Apart from their lengths all IMUs start as the identity, so what comes out is the mounting turn
// alone and can be compared with TurnAboutY of the table angle.
TEST(GloveTablesTest, SecondGenerationIMUsTurnByTheirSidesMountingAngle)
{
    for (const Side side : {Side::Left, Side::Right, Side::Invalid})
    {
        // Any side other than Left is expected to use the right-hand table, Invalid included.
        const auto& offsets = side == Side::Left ? s_TarviTwoIMUOffsetLeft : s_TarviTwoIMUOffsetRight;
        // IMU 0 keeps even an unnormalised orientation; the others are
        // normalised before they turn.
        TarviSampleAssembly::IMUArray imus{{glm::quat(2.0f, 0.0f, 0.0f, 0.0f), glm::quat(3.0f, 0.0f, 0.0f, 0.0f),
                                            glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                                            glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)}};
        TarviSampleAssembly::ApplyTarviTwoIMUOffsets(imus, side);
        ExpectQuatNear(glm::quat(2.0f, 0.0f, 0.0f, 0.0f), imus[0]);
        for (size_t index = 1; index < imus.size(); ++index)
        {
            SCOPED_TRACE(index);
            // IMU 1 starts with length 3; turned without being normalised it would come out three
            // times too long and miss the tolerance of 1e-6.
            ExpectQuatNear(TurnAboutY(offsets[index]), imus[index]);
        }
    }
    // The loop takes its expected angles from the same tables and would follow a changed entry
    // without failing, so a few entries are pinned as plain numbers: index 2 has opposite signs on
    // the two sides, index 1 does not turn on the left.
    EXPECT_EQ(-5.0f, s_TarviTwoIMUOffsetLeft[2]);
    EXPECT_EQ(5.0f, s_TarviTwoIMUOffsetRight[2]);
    EXPECT_EQ(0.0f, s_TarviTwoIMUOffsetLeft[1]);
}

// The all-zero quaternion at index 3 plays the IMU without a reading. It takes the hand's
// orientation but still turns by its own table angle, and the turn is multiplied on the right, so
// it happens in the hand's own axes.
TEST(GloveTablesTest, AMissingIMUTakesTheHandIMUsOrientation)
{
    const glm::quat hand = glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, -0.2f));
    TarviSampleAssembly::IMUArray imus{{hand, hand, hand, glm::quat(0.0f, 0.0f, 0.0f, 0.0f), hand, hand}};
    TarviSampleAssembly::ApplyTarviTwoIMUOffsets(imus, Side::Left);
    ExpectQuatNear(hand * TurnAboutY(s_TarviTwoIMUOffsetLeft[3]), imus[3]);
}

// The strength is rateOut / target in percent, rounded and capped at 100: 45 of 90 gives 50, and
// 120 of 90 gives 100 rather than 133. Halves go up: 1 of 8 is 12.5 and gives 13, where rounding
// to even would give 12. A wired glove reports 100 whatever its rate, as 5 of 90 shows.
TEST(GloveTablesTest, SignalStrengthIsTheOutputRatesShareOfTheTarget)
{
    struct Case
    {
        float rateOut;
        float target;
        bool wired;
        int32_t strength;
    };
    const Case cases[] = {
        {90.0f, 90.0f, false, 100}, {45.0f, 90.0f, false, 50}, {0.0f, 90.0f, false, 0},
        {120.0f, 90.0f, false, 100}, {1.0f, 8.0f, false, 13}, {3.0f, 8.0f, false, 38},
        {5.0f, 90.0f, true, 100},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.strength, GloveDatarate::ComputeSignalStrength(c.rateOut, c.target, c.wired))
            << c.rateOut << " of " << c.target;
    }
}

TEST(GloveTablesTest, DatarateWindowReportsRatesAndDiscardedShare)
{
    GloveDatarate datarate;
    GloveDatarate::Report report;
    // A window in which nothing was counted yields no report.
    EXPECT_FALSE(datarate.EndWindow(10.0f, report));
    for (int i = 0; i < 50; ++i)
    {
        datarate.CountReceived();
    }
    for (int i = 0; i < 20; ++i)
    {
        datarate.CountSent();
    }
    // 50 received and 20 sent in 10 s are 5 Hz in and 2 Hz out; 30 of the 50 never went out, which
    // is 60 percent.
    ASSERT_TRUE(datarate.EndWindow(10.0f, report));
    EXPECT_FLOAT_EQ(5.0f, report.rateInHz);
    EXPECT_FLOAT_EQ(2.0f, report.rateOutHz);
    EXPECT_FLOAT_EQ(60.0f, report.discardedPercentage);
    // Closing a window clears both counts, so the next window starts from zero.
    EXPECT_EQ(0u, datarate.GetReceivedCount());
    EXPECT_EQ(0u, datarate.GetSentCount());
}

TEST(GloveTablesTest, PacingProducesOutputMomentsOnTheRatesGrid)
{
    struct Case
    {
        float rate;
        float tick;
        int ticks;
        int outputs;
        float spacingMs;
    };
    // The first three rows each run for 2 s: 90 Hz gives 180 outputs, and 120.48193 Hz gives
    // 240.96, so 241, spaced 1000 / 120.48193 = 8.3 ms. The 4 ms ticks do not fall on the 11.111
    // ms grid, yet count and spacing must match those of the 0.5 ms ticks. A rate of 0 means no
    // pacing: all 400 ticks output.
    const Case cases[] = {
        {90.0f, 0.0005f, 4000, 180, 11.111f},
        {120.48193f, 0.0005f, 4000, 241, 8.3f},
        {90.0f, 0.004f, 500, 180, 11.111f},
        {0.0f, 0.0005f, 400, 400, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        GloveOutputPacing pacing;
        system_clock::time_point now(std::chrono::seconds(1'700'000'000));
        std::vector<system_clock::time_point> moments;
        for (int i = 0; i < c.ticks; ++i)
        {
            now += std::chrono::duration_cast<system_clock::duration>(std::chrono::duration<float>(c.tick));
            GloveOutputPacing::OutputMoment moment;
            if (pacing.Advance(c.tick, c.rate, now, moment))
            {
                moments.push_back(moment.time);
                // An output moment is never later than now plus half a tick.
                EXPECT_LE(moment.time, now + std::chrono::microseconds(static_cast<int>(c.tick * 1e6f)));
                // Without a rate there is no grid to place the moment on, so it is the time of the
                // tick itself.
                if (c.rate <= 0.0f)
                {
                    EXPECT_EQ(now, moment.time);
                }
            }
        }
        // One output of slack, because the grid's phase decides whether a moment still falls
        // inside the run.
        EXPECT_NEAR(c.outputs, static_cast<int>(moments.size()), 1);
        // Starts at the gap between outputs 1 and 2; the gap after the very first output is not
        // held to the spacing.
        for (size_t i = 2; i < moments.size(); ++i)
        {
            const float spacing = GloveOutputPacing::MillisecondsBetween(moments[i - 1], moments[i]);
            ASSERT_NEAR(c.spacingMs, spacing, 0.01f) << "output " << i;
        }
    }
}

// Five outputs 10 ms apart average 10 ms. The 200 ms gap that follows still outputs but must stay
// out of the average: a plain mean of the four short gaps and the long one would be (40 + 200) / 5
// = 48 ms.
TEST(GloveTablesTest, FrameIntervalsOfAPauseDoNotCount)
{
    GloveOutputPacing pacing;
    system_clock::time_point now(std::chrono::seconds(1'700'000'000));
    GloveOutputPacing::OutputMoment moment;
    for (int i = 0; i < 5; ++i)
    {
        now += std::chrono::milliseconds(10);
        ASSERT_TRUE(pacing.Advance(0.01f, 0.0f, now, moment));
    }
    EXPECT_FLOAT_EQ(10.0f, pacing.GetAverageFrameIntervalMs());
    now += std::chrono::milliseconds(200);
    ASSERT_TRUE(pacing.Advance(0.2f, 0.0f, now, moment));
    EXPECT_FLOAT_EQ(10.0f, pacing.GetAverageFrameIntervalMs());
}

TEST(GloveTablesTest, PhaseErrorCorrectsTheCountdownByTwoPercentCappedAbove)
{
    struct Case
    {
        float ageMinusHalfPeriodMs;
        // The countdown moves by 2 percent of the phase error, with a ceiling on positive
        // corrections only. An age 0.5 ms below half a period gives +0.01 ms; 2 ms below would
        // give +0.04 ms but is held at +0.02 ms; 3 ms above gives the full -0.06 ms.
        double correctionSeconds;
    };
    // Phase error = half period - age (nearest grid value k = 0).
    const Case cases[] = {{0.0f, 0.0}, {-2.0f, 0.02 / 1000.0}, {-0.5f, 0.5 * 0.02 / 1000.0},
                          {3.0f, -3.0 * 0.02 / 1000.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ageMinusHalfPeriodMs);
        GloveOutputPacing pacing;
        system_clock::time_point now(std::chrono::seconds(1'700'000'000));
        GloveOutputPacing::OutputMoment moment;
        // The first Advance outputs at once although 0.5 ms is far less than a period, which
        // supplies the moment that the ages refer to.
        ASSERT_TRUE(pacing.Advance(0.0005f, 90.0f, now, moment));
        const float age = moment.halfPeriodMs + c.ageMinusHalfPeriodMs;
        // Adds one age fewer than the window holds; the call after the loop fills it and triggers
        // the correction.
        for (uint64_t i = 1; i < GloveOutputPacing::s_PhaseErrorWindow; ++i)
        {
            const double before = pacing.GetOutputCountdown();
            pacing.AddShownSampleAge(moment, age);
            // Compared exactly, since an unfilled window must not touch the countdown at all.
            ASSERT_EQ(before, pacing.GetOutputCountdown()) << "no correction before the window is full";
        }
        const double before = pacing.GetOutputCountdown();
        pacing.AddShownSampleAge(moment, age);
        // At 90 Hz half a period is 5.556 ms, so the ages run from 3.556 to 8.556 ms. All are
        // below the period of 11.111 ms and come through the modulo unchanged.
        EXPECT_NEAR(c.correctionSeconds, pacing.GetOutputCountdown() - before, 1e-9);
        // The data delay is the age modulo the period.
        EXPECT_NEAR(std::fmod(age, moment.periodMs), pacing.GetAverageDataDelayMs(), 1e-4f);
    }
}

TEST(GloveTablesTest, QueueShowsTheOldestSampleYoungerThanTheLimit)
{
    struct Case
    {
        float limitMs;
        size_t selectedIndex;
        size_t remaining;
    };
    // Ten samples received 2 ms apart; at the moment their ages are 20, 18,
    // ..., 2 ms.
    const Case cases[] = {{16.67f, 2, 7}, {0.0f, 9, 0}, {100.0f, 0, 9}, {2.5f, 9, 0}};
    // With a limit of 16.67 ms the samples aged 20 and 18 ms are too old; index 2, aged 16 ms, is
    // shown, the two older ones are dropped and seven stay queued. A limit of 0 is met by none,
    // and the newest sample is shown instead of nothing.
    const system_clock::time_point start(std::chrono::seconds(1'700'000'000));
    const system_clock::time_point moment = start + std::chrono::milliseconds(20);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limitMs);
        GloveSampleQueue queue;
        HubraLite::Definitions::TarviGloveSensorData sample;
        for (uint32_t i = 0; i < 10; ++i)
        {
            // The flex value carries the sample's index, which later tells which sample was
            // selected.
            sample.SetFlexValue(0, static_cast<float>(i));
            sample.SetDataReceivedTime(start + std::chrono::milliseconds(2 * i));
            queue.Push(sample);
        }
        // No age in this test can be negative, so -1 would reveal an age that was never written.
        float age = -1.0f;
        const auto selected = queue.TakeForOutput(moment, c.limitMs, &age);
        ASSERT_NE(nullptr, selected);
        const auto& tarvi = static_cast<const HubraLite::Definitions::TarviGloveSensorData&>(*selected);
        EXPECT_EQ(static_cast<float>(c.selectedIndex), tarvi.GetFlexValues()[0]);
        EXPECT_FLOAT_EQ(20.0f - 2.0f * static_cast<float>(c.selectedIndex), age);
        EXPECT_EQ(c.remaining, queue.GetSize());
    }
    // An empty queue returns null from both ways of taking a sample; the age argument may be left
    // out.
    GloveSampleQueue empty;
    EXPECT_EQ(nullptr, empty.TakeForOutput(moment, 10.0f));
    EXPECT_EQ(nullptr, empty.TakeNewest());
}

// Samples taken out, dropped or handed back are reused by the next pushes:
// each sample taken carries exactly the values and received time pushed,
// whether it was copied into a reused sample (of its own class) or cloned
// (spares of another class only).
TEST(GloveTablesTest, QueueReusesTakenSamplesWithTheValuesPushed)
{
    using HubraLite::Definitions::GloveSensorData;
    using HubraLite::Definitions::TarviGloveSensorData;
    using HubraLite::Definitions::VeldraGloveSensorData;
    const system_clock::time_point start(std::chrono::seconds(1'700'000'000));
    GloveSampleQueue queue;
    // Rounds 3, 7 and 11 push Veldra samples, the others Tarvi samples, so spares of one class are
    // on hand whenever the class changes.
    for (uint32_t round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        // Every fourth round a Veldra sample meets the spare Tarvi samples.
        const bool veldra = round % 4 == 3;
        // The same object is refilled and pushed three times per round, so the queue has to hold
        // values of its own rather than refer to the caller's sample.
        TarviGloveSensorData tarvi;
        VeldraGloveSensorData magnetic;
        for (uint32_t i = 0; i < 3; ++i)
        {
            const auto received = start + std::chrono::milliseconds(10 * round + i);
            if (veldra)
            {
                magnetic.SetImu(glm::quat(1.0f, 0.0f, static_cast<float>(i), 0.0f));
                magnetic.SetSensorMatrix(4, glm::mat3(static_cast<float>(round + i)));
                magnetic.SetDataReceivedTime(received);
                queue.Push(magnetic);
            }
            else
            {
                // Round and index are both in the value (round 4, third sample: 42), so contents
                // left over from an earlier use of a spare would be noticed.
                tarvi.SetFlexValue(9, static_cast<float>(round * 10 + i));
                tarvi.SetImu(5, glm::quat(0.0f, static_cast<float>(i), 0.0f, 1.0f));
                tarvi.SetDataReceivedTime(received);
                queue.Push(tarvi);
            }
        }
        // The newest sample; the two older ones are dropped into the spares.
        const auto moment = start + std::chrono::milliseconds(10 * round + 3);
        // Even rounds take the newest directly. Odd rounds go through the age limit: at the moment
        // the samples are 3, 2 and 1 ms old, and only the last is within 1.5 ms. Either way the
        // queue ends up empty.
        GloveSampleQueue::SamplePtr taken = round % 2 == 0 ? queue.TakeNewest() : queue.TakeForOutput(moment, 1.5f);
        ASSERT_NE(nullptr, taken);
        EXPECT_EQ(0u, queue.GetSize());
        EXPECT_EQ(start + std::chrono::milliseconds(10 * round + 2), taken->GetDataReceivedTime());
        if (veldra)
        {
            ASSERT_EQ(VeldraGloveSensorData::s_Type, taken->GetType());
            const auto& sample = static_cast<const VeldraGloveSensorData&>(*taken);
            EXPECT_EQ(glm::quat(1.0f, 0.0f, 2.0f, 0.0f), sample.GetImu());
            EXPECT_EQ(glm::mat3(static_cast<float>(round + 2)), sample.GetSensorMatrices()[4]);
            // Only matrix 4 was set, so matrix 0 must still be the identity of a new sample.
            EXPECT_EQ(glm::mat3(1.0f), sample.GetSensorMatrices()[0]);
        }
        else
        {
            ASSERT_EQ(TarviGloveSensorData::s_Type, taken->GetType());
            const auto& sample = static_cast<const TarviGloveSensorData&>(*taken);
            EXPECT_EQ(static_cast<float>(round * 10 + 2), sample.GetFlexValues()[9]);
            EXPECT_EQ(0.0f, sample.GetFlexValues()[0]);
            EXPECT_EQ(glm::quat(0.0f, 2.0f, 0.0f, 1.0f), sample.GetImuValues()[5]);
            EXPECT_EQ(10u, sample.GetFlexValues().size());
            EXPECT_EQ(6u, sample.GetImuValues().size());
        }
        // Hands ownership back, which gives the next round a spare to fill.
        queue.Recycle(std::move(taken));
    }
    // Null is accepted and leaves the queue as it was.
    queue.Recycle(nullptr);
    EXPECT_EQ(0u, queue.GetSize());

    // The sample handed back is the one the next push of its class fills; a
    // push of another class leaves it for a later one.
    GloveSampleQueue fresh;
    TarviGloveSensorData tarvi;
    fresh.Push(tarvi);
    GloveSampleQueue::SamplePtr first = fresh.TakeNewest();
    // Only the address is kept, for comparison; the sample itself goes back to the queue.
    const GloveSensorData* const reused = first.get();
    fresh.Recycle(std::move(first));
    VeldraGloveSensorData magnetic;
    fresh.Push(magnetic);
    GloveSampleQueue::SamplePtr cloned = fresh.TakeNewest();
    // The Tarvi sample still lives among the spares, so the Veldra sample must have storage of its
    // own.
    EXPECT_NE(reused, cloned.get());
    EXPECT_EQ(VeldraGloveSensorData::s_Type, cloned->GetType());
    tarvi.SetFlexValue(3, 7.5f);
    tarvi.SetDataReceivedTime(start);
    fresh.Push(tarvi);
    GloveSampleQueue::SamplePtr again = fresh.TakeNewest();
    // The equal address shows that the spare was reused; the checks after it show that its old
    // contents were replaced.
    EXPECT_EQ(reused, again.get());
    EXPECT_EQ(7.5f, static_cast<const TarviGloveSensorData&>(*again).GetFlexValues()[3]);
    EXPECT_EQ(start, again->GetDataReceivedTime());
}

// A glove reads the precise time of a tick only when the tick is an output
// moment (or passes due ones), and the moments are those of the time read up
// front on every tick.
TEST(GloveTablesTest, PacingReadsTheTimeOnlyForOutputMoments)
{
    // Static because the time source is passed as a plain function pointer: the unary plus
    // converts the lambda, which works only while it captures nothing.
    static system_clock::time_point s_Now;
    static int s_Reads = 0;
    const auto read = []() {
        ++s_Reads;
        return s_Now;
    };
    GloveOutputPacing lazy;
    GloveOutputPacing eager;
    s_Now = system_clock::time_point(std::chrono::seconds(1'700'000'000));
    // Statics outlive the test body, so a repeated run in the same process has to start from zero
    // again.
    s_Reads = 0;
    int outputs = 0;
    const system_clock::time_point* noSample = nullptr;
    for (int i = 0; i < 2000; ++i)
    {
        // Every seventh tick is 3 ms long instead of 0.5 ms, which makes the ticks meet the grid
        // at varying offsets.
        const float tick = i % 7 == 0 ? 0.003f : 0.0005f;
        s_Now += std::chrono::duration_cast<system_clock::duration>(std::chrono::duration<float>(tick));
        // A sample mostly waits; without one the due moments pass empty.
        const system_clock::time_point sample = s_Now - std::chrono::milliseconds(1);
        const system_clock::time_point* first = i % 5 == 0 ? noSample : &sample;
        GloveOutputPacing::OutputMoment lazyMoment;
        GloveOutputPacing::OutputMoment eagerMoment;
        const int readsBefore = s_Reads;
        GloveOutputPacing::TickTime time(+read);
        const bool lazyDue = lazy.AdvanceToSample(tick, 90.0f, time, lazyMoment, first);
        const bool eagerDue = eager.AdvanceToSample(tick, 90.0f, s_Now, eagerMoment, first);
        ASSERT_EQ(eagerDue, lazyDue) << "tick " << i;
        // Exact equality: a time read late must not shift the phase by even a rounding step.
        ASSERT_EQ(eager.GetOutputCountdown(), lazy.GetOutputCountdown()) << "tick " << i;
        ASSERT_LE(s_Reads - readsBefore, 1);
        if (lazyDue)
        {
            ++outputs;
            EXPECT_EQ(eagerMoment.time, lazyMoment.time);
            EXPECT_EQ(1, s_Reads - readsBefore);
        }
    }
    // The ticks add up to 1.715 s, about 154 moments at 90 Hz, of which some pass without a
    // sample; 50 is a loose lower bound.
    EXPECT_GT(outputs, 50);
    // Most ticks are no output moment and read no time.
    EXPECT_LT(s_Reads, 2000 / 2);
    EXPECT_EQ(eager.GetAverageFrameIntervalMs(), lazy.GetAverageFrameIntervalMs());
}

TEST(GloveTablesTest, CreateBuildsTheGloveOfTheFamilysLine)
{
    struct Case
    {
        DeviceFamilyType family;
        bool created;
        // Selects the expected line: a paced glove is a Tarvi3Glove with a 90 Hz target, an
        // unpaced one a Tarvi2Glove with target 0. Families without a glove class yield null.
        bool paced;
    };
    const Case cases[] = {{DeviceFamilyType::Unknown, false, false},
                          {DeviceFamilyType::Tarvi1, false, false},
                          {static_cast<DeviceFamilyType>(10), false, false},
                          {DeviceFamilyType::Tarvi2, true, false},
                          {DeviceFamilyType::TarviX, true, false},
                          {DeviceFamilyType::Tarvi3, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.family));
        std::unique_ptr<BaseGlove> glove(
            BaseGlove::Create(nullptr, nullptr, {0x2A, 7, 0x2B, c.family, Side::Right, true}));
        ASSERT_EQ(c.created, glove != nullptr);
        if (glove == nullptr)
        {
            continue;
        }
        EXPECT_EQ(c.family, glove->GetFamily());
        EXPECT_EQ(HubraLite::Definitions::DeviceClassType::Glove, glove->GetClass());
        EXPECT_EQ(c.paced ? 90.0f : 0.0f, glove->GetTargetFramerateHz());
        EXPECT_EQ(c.paced, dynamic_cast<Tarvi3Glove*>(glove.get()) != nullptr);
        EXPECT_EQ(!c.paced, dynamic_cast<Tarvi2Glove*>(glove.get()) != nullptr);
        EXPECT_EQ(Side::Right, glove->GetSide());
        EXPECT_EQ(0x2Bu, glove->GetDongleID());
        EXPECT_TRUE((HubraLite::Definitions::GloveIdentity{0x2A, 7, 0x2B, c.family, Side::Right, true}) ==
                    glove->GetIdentity());
        EXPECT_FALSE(glove->GetIsWired());
        // A glove counts as wired when its dongle ID equals its own ID: 0x2B differs from 0x2A,
        // and setting 0x2A makes them equal. The identity has to follow the change.
        glove->SetDongleID(0x2A);
        EXPECT_TRUE(glove->GetIsWired());
        EXPECT_EQ(0x2Au, glove->GetIdentity().dongleId);
        // The line's battery start value: Tarvi3 0, the others "no reading".
        EXPECT_EQ(c.paced ? 0u : BaseGlove::s_NoBatteryReading, glove->GetBatteryPercentage());
        EXPECT_EQ(BaseGlove::s_NoTransmissionStrength, glove->GetTransmissionStrength());
    }
}
} // namespace
