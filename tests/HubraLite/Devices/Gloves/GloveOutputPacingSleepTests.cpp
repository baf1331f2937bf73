// Output pacing of a glove whose device service ticks only when something is
// due: the grid keeps its phase over long sleeps, moments without a sample
// pass as empty outputs, and the next due moment is reported.
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Gloves/GloveOutputPacing.h"

namespace
{
using HubraLite::Devices::Gloves::GloveOutputPacing;
using std::chrono::system_clock;

constexpr float s_Rate = 90.0f;
constexpr double s_Period = 1.0 / s_Rate;

system_clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<system_clock::duration>(std::chrono::duration<double>(seconds));
}

// A glove ticked every half millisecond (the old fixed tick) for `seconds`.
GloveOutputPacing TickedEveryInterval(system_clock::time_point start, double seconds, int* outputs = nullptr)
{
    GloveOutputPacing pacing;
    const int ticks = static_cast<int>(std::lround(seconds / 0.0005));
    for (int i = 1; i <= ticks; ++i)
    {
        GloveOutputPacing::OutputMoment moment;
        if (pacing.Advance(0.0005f, s_Rate, start + Seconds(i * 0.0005), moment) && outputs != nullptr)
        {
            ++*outputs;
        }
    }
    return pacing;
}
} // namespace

TEST(GloveOutputPacingSleepTest, ALongSleepWithoutSamplesKeepsTheGridOfRegularTicks)
{
    const system_clock::time_point start(std::chrono::seconds(1'700'000'000));
    // Mid-period, so that neither glove sits on an output moment.
    struct Case
    {
        double firstTick;
        double sleep;
    };
    const Case cases[] = {{0.0005, 0.0500}, {0.0005, 3.7055}, {0.0005, 100.0055}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sleep);
        const GloveOutputPacing reference = TickedEveryInterval(start, c.firstTick + c.sleep);

        GloveOutputPacing pacing;
        GloveOutputPacing::OutputMoment moment;
        // The first tick outputs (an empty moment: nothing queued), then the
        // glove sleeps through every moment of the pause.
        EXPECT_FALSE(pacing.AdvanceToSample(static_cast<float>(c.firstTick), s_Rate, start + Seconds(c.firstTick),
                                            moment, nullptr));
        EXPECT_FALSE(pacing.AdvanceToSample(static_cast<float>(c.sleep), s_Rate,
                                            start + Seconds(c.firstTick + c.sleep), moment, nullptr));

        // Within the rounding of the float tick lengths, far below a period.
        EXPECT_NEAR(reference.GetOutputCountdown(), pacing.GetOutputCountdown(), 1e-4);
        EXPECT_GT(pacing.GetSecondsUntilDue(), 0.0);
        EXPECT_LE(pacing.GetSecondsUntilDue(), s_Period);
        // The empty moments of the pause count as the regular ticks' did.
        EXPECT_NEAR(reference.GetAverageFrameIntervalMs(), pacing.GetAverageFrameIntervalMs(), 0.01f);
    }
}

TEST(GloveOutputPacingSleepTest, ASampleAfterASleepIsShownAtTheFirstMomentAfterItArrived)
{
    const system_clock::time_point start(std::chrono::seconds(1'700'000'000));
    GloveOutputPacing pacing;
    GloveOutputPacing::OutputMoment moment;
    ASSERT_FALSE(pacing.AdvanceToSample(0.0005f, s_Rate, start + Seconds(0.0005), moment, nullptr));

    // Asleep until a sample arrives mid-period; the service wakes at once.
    const double arrival = 2.0 + 0.4 * s_Period;
    const system_clock::time_point received = start + Seconds(arrival);
    const double wake = arrival + 0.0001;
    EXPECT_FALSE(pacing.AdvanceToSample(static_cast<float>(wake - 0.0005), s_Rate, start + Seconds(wake), moment,
                                        &received))
        << "the moments before the sample arrived found nothing to show";
    const double until = pacing.GetSecondsUntilDue();
    EXPECT_GT(until, 0.0);
    EXPECT_LT(until, s_Period);

    // Woken at the due moment: the sample's moment, on the grid, after its
    // arrival.
    const double due = wake + until + 0.00001;
    ASSERT_TRUE(pacing.AdvanceToSample(static_cast<float>(due - wake), s_Rate, start + Seconds(due), moment,
                                       &received));
    EXPECT_GE(moment.time, received);
    EXPECT_LE(moment.time, received + Seconds(s_Period));
    const double sinceStart = std::chrono::duration<double>(moment.time - start).count();
    const double periods = sinceStart / s_Period;
    EXPECT_NEAR(periods, std::round(periods), 0.01) << "the moment lies on the grid";
}

TEST(GloveOutputPacingSleepTest, AQueuedSampleOlderThanADueMomentIsShownAtOnce)
{
    // A starved service wakes late: the moment after the sample arrived is
    // output on the first tick, as regular ticks would have done.
    const system_clock::time_point start(std::chrono::seconds(1'700'000'000));
    GloveOutputPacing pacing;
    GloveOutputPacing::OutputMoment moment;
    ASSERT_FALSE(pacing.AdvanceToSample(0.0005f, s_Rate, start + Seconds(0.0005), moment, nullptr));
    const system_clock::time_point received = start + Seconds(0.5 * s_Period);
    const double late = 3.5 * s_Period;
    ASSERT_TRUE(pacing.AdvanceToSample(static_cast<float>(late - 0.0005), s_Rate, start + Seconds(late), moment,
                                       &received));
    EXPECT_GE(moment.time, received);
    EXPECT_LT(moment.time, received + Seconds(s_Period));
    EXPECT_DOUBLE_EQ(0.0, pacing.GetSecondsUntilDue()) << "the moments still due follow at once";
}

TEST(GloveOutputPacingSleepTest, ASleepCountsAsOneIntervalInTheTickThreshold)
{
    // Regular ticks of 0.5 ms and sparse ticks of 20 ms give the same
    // threshold: an output moment is never more than a quarter millisecond
    // ahead of the tick that shows it.
    const system_clock::time_point start(std::chrono::seconds(1'700'000'000));
    GloveOutputPacing pacing;
    system_clock::time_point now = start;
    for (int i = 0; i < 400; ++i)
    {
        now += Seconds(0.02);
        GloveOutputPacing::OutputMoment moment;
        if (pacing.Advance(0.02f, s_Rate, now, moment))
        {
            EXPECT_LE(moment.time, now + std::chrono::microseconds(250)) << "tick " << i;
        }
    }
}
