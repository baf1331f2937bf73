/*
 * Checks the float creep model of a single joint, CreepModelJoint, by feeding it timed samples and
 * comparing output, stress, offset and memory with independent expectations. Those come from a
 * second model in double precision, from closed formulas, from rules recomputed out of the raw
 * input, or from a twin joint fed slightly differently. A joint carries its memory, stress
 * history, term ring, last output and offset from sample to sample, so tests build a new one per
 * sequence and feed times in rising order. Many sequences run past 1000 samples, because the
 * memory and the ring only start to drop old entries there.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Devices/DataFiltering/CreepModel.h"

namespace CreepModelTests
{
using HubraLite::Devices::DataFiltering::Tarvi::CreepModel::CreepCharacteristics;
using HubraLite::Devices::DataFiltering::Tarvi::CreepModel::CreepModelJoint;

namespace
{
constexpr double s_Pi = 3.14159265358979323846;

// Time is in milliseconds. The value is already rounded to float, so both models start from the
// same input and differ only in their arithmetic.
struct TimedValue
{
    int64_t time;
    float value;
};

// The model written out a second time, in double precision and with the
// active-memory update in its algebraically equivalent relaxation form
// term * f + (1 - f) * m4 * change, as the yardstick for the float model.
class ReferenceModel
{
public:
    // The float parameters are widened, not replaced by exact fractions, so a mismatch points to
    // the calculation and not to the constants. The ring has 1000 slots, as many as the memory has
    // records.
    explicit ReferenceModel(const CreepCharacteristics& p)
        : m1(p.m_M1), m2(p.m_M2), m3(p.m_M3), m4(p.m_M4), m5(p.m_M5), m6(p.m_M6), m_Terms(1000, 0.0),
          m_Changes(1000, 0.0)
    {
    }

    // Takes one sample through the whole model: record it, fade the oldest record, relax the older
    // change terms, add the new one, sum the stress, then either hold the previous output or pass
    // the value plus the remaining offset. Times must not run backwards, since the spans go into
    // exponentials.
    double Step(double time, double value)
    {
        m_Memory.push_back({time, value});
        if (m_Memory.size() > 1000)
        {
            m_Memory.pop_front();
        }
        // One record gives no change to work with, so the clamped value passes and no stress is
        // stored. Keeping it in m_Last matters: a hold on the second sample would otherwise repeat
        // the initial 0.
        if (m_Memory.size() < 2)
        {
            m_Last = Unit(value);
            return m_Last;
        }
        const double previous = m_Last;

        const double span = m_Memory.back().time - m_Memory.front().time;
        const double k = -(m1 * m2) / ((m1 + m2) * m3);
        // With the default parameters the factor is 0.6 at span 0 and climbs towards 1. Multiplied
        // by m1 + m2 = 5/3 below, a resting value of 0.5 therefore starts at a stress of 0.5 and
        // creeps towards 0.833.
        const double faded = (1.0 / m1 - m2 / (m1 * (m1 + m2)) * std::exp(k * span)) * m_Memory.front().value;

        // Measured from the second-oldest record, not from the previous sample. On the second
        // sample that record is the newest itself, so dt is 0, f is 1 and the change is 0.
        const double dt = m_Memory.back().time - m_Memory[1].time;
        const double f = std::exp(dt * m6);
        double active = 0.0;
        for (size_t slot = 0; slot < m_Terms.size(); ++slot)
        {
            // The slot at m_Ring is about to be overwritten, so its old term must not enter the
            // sum. Every other term moves from its present value towards m4 times its change as f
            // falls from 1 to 0.
            if (slot != m_Ring)
            {
                m_Terms[slot] = m_Terms[slot] * f + (1.0 - f) * m4 * m_Changes[slot];
                active += m_Terms[slot];
            }
        }
        m_Changes[m_Ring] = m_Memory.back().value - m_Memory[1].value;
        // With the defaults a new term starts at 0.6 of its change; times 5/3 in the stress, a
        // fresh change counts one to one.
        m_Terms[m_Ring] = (m4 - m5) * m_Changes[m_Ring];
        active += m_Terms[m_Ring];
        m_Ring = (m_Ring + 1) % m_Terms.size();

        m_Stress.push_back((m1 + m2) * (active + faded));
        // Ten values stay, so the difference between back and front below spans nine samples.
        if (m_Stress.size() > 10)
        {
            m_Stress.pop_front();
        }

        // Index 9 counts from the oldest record, so this is the tenth-oldest value, or the oldest
        // while there are fewer than ten.
        const double reference = m_Memory[m_Memory.size() > 9 ? 9 : 0].value;
        const double current = m_Memory.back().value;
        const double rise = current - reference;
        double result;
        // A hold needs all four: the stress has not dropped by 0.01 or more, the value has not
        // risen against the reference, the stress lies above the previous output, and the value is
        // above 0.1. The offset then takes up the difference: previous 0.8 and current 0.795 give
        // 0.005.
        if (m_Stress.back() - m_Stress.front() > -0.01 && rise < 0.001 && m_Stress.back() > previous &&
            current > 0.1)
        {
            m_Offset = previous - current;
            result = previous;
        }
        else
        {
            // Half of a fall is taken off the offset, while a rise leaves it alone: offset 0.005
            // and rise -0.006 give 0.002. The outer maximum comes last, so a negative current
            // value gives 0 and not a negative offset.
            m_Offset = std::max(0.0, std::min(current, m_Offset + (rise <= 0.0 ? rise * 0.5 : 0.0)));
            result = current + m_Offset;
        }
        m_Last = Unit(result);
        return m_Last;
    }

    double GetStress() const { return m_Stress.back(); }

private:
    struct Entry
    {
        double time;
        double value;
    };

    static double Unit(double value) { return std::min(1.0, std::max(0.0, value)); }

    const double m1, m2, m3, m4, m5, m6;
    std::deque<Entry> m_Memory;
    std::deque<double> m_Stress;
    std::vector<double> m_Terms;
    std::vector<double> m_Changes;
    size_t m_Ring = 0;
    double m_Last = 0.0;
    double m_Offset = 0.0;
};

// Sample n lies at n * stepMs, so a sequence starts at time 0 and its span is simply the last
// index times the step.
std::vector<TimedValue> Sequence(size_t count, int64_t stepMs, const std::function<double(size_t)>& value)
{
    std::vector<TimedValue> samples;
    for (size_t n = 0; n < count; ++n)
    {
        samples.push_back({static_cast<int64_t>(n) * stepMs, static_cast<float>(value(n))});
    }
    return samples;
}

// Feeds samples at 10 ms steps starting at the given time; returns the time
// after the last one.
int64_t Feed(CreepModelJoint& joint, int64_t time, size_t count, float value)
{
    // The time advances together with the count, so the returned value can be used directly for
    // the next sample.
    for (size_t n = 0; n < count; ++n, time += 10)
    {
        joint.Compensate(time, value);
    }
    return time;
}
} // namespace

TEST(CreepModelTest, ParametersMatchTheModelTable)
{
    const CreepModelJoint joint;
    const CreepCharacteristics& p = joint.GetModelParams();
    struct Case
    {
        const char* name;
        float actual;
        float expected;
    };
    // The comparison is exact, so neighbouring floats count as different: nextafter towards 0
    // names the float one step below the rounded constant.
    const Case cases[] = {
        {"m1", p.m_M1, 1.0f},
        {"m2, just below 2/3", p.m_M2, std::nextafter(static_cast<float>(2.0 / 3.0), 0.0f)},
        {"m3, just below 1600", p.m_M3, std::nextafter(1600.0f, 0.0f)},
        {"m4", p.m_M4, 1.0f},
        {"m5, just below 0.4", p.m_M5, std::nextafter(0.4f, 0.0f)},
        {"m6", p.m_M6, -0.00025f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    // 2/3 rounds up as a float, so its lower neighbour is a different float.
    EXPECT_LT(p.m_M2, 2.0 / 3.0);
    EXPECT_LT(p.m_M3, 1600.0f);
    EXPECT_LT(p.m_M5, 0.4);

    // The derived parameters follow from the others.
    const double m2 = p.m_M2;
    const double m3 = p.m_M3;
    // With m1 = 1, 0.6667 / 1.6667 gives 0.4 and -0.6667 / (1600 * 1.6667) gives -0.00025. The
    // tolerances absorb the rounding of the stored floats.
    EXPECT_NEAR(p.m_M5, m2 / (1.0 + m2), 1e-7);
    EXPECT_NEAR(p.m_M6, -m2 / (m3 * (1.0 + m2)), 1e-10);
}

TEST(CreepModelTest, InitModelParamsReplacesAllSixParameters)
{
    CreepModelJoint joint;
    CreepCharacteristics characteristics;
    // The six values differ from the defaults and from each other, so a parameter left out or
    // swapped cannot go unnoticed.
    characteristics.m_M1 = 2.0f;
    characteristics.m_M2 = 0.5f;
    characteristics.m_M3 = 800.0f;
    characteristics.m_M4 = 1.5f;
    characteristics.m_M5 = 0.25f;
    characteristics.m_M6 = -0.001f;
    joint.InitModelParams(characteristics);

    const CreepCharacteristics& p = joint.GetModelParams();
    EXPECT_EQ(p.m_M1, 2.0f);
    EXPECT_EQ(p.m_M2, 0.5f);
    EXPECT_EQ(p.m_M3, 800.0f);
    EXPECT_EQ(p.m_M4, 1.5f);
    EXPECT_EQ(p.m_M5, 0.25f);
    EXPECT_EQ(p.m_M6, -0.001f);
}

TEST(CreepModelTest, FirstSamplePassesThroughWithinTheUnitRange)
{
    struct Case
    {
        float raw;
        float expected;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.25f, 0.25f}, {0.73f, 0.73f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {-0.2f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.raw);
        CreepModelJoint joint;
        // The arbitrary start time shows that a first sample needs no time base of its own; only
        // the value decides the output.
        EXPECT_EQ(joint.Compensate(1234, c.raw), c.expected);
        EXPECT_EQ(joint.GetMemory().Size(), 1u);
        EXPECT_TRUE(joint.GetStressHistory().Empty());
        EXPECT_EQ(joint.GetCreepOffset(), 0.0f);
    }
}

TEST(CreepModelTest, SecondSampleOfARestingFingerKeepsItsValue)
{
    // The first sample is what the glove reported, so the model holds that
    // value, not the zero it started with.
    CreepModelJoint joint;
    EXPECT_EQ(joint.Compensate(0, 0.5f), 0.5f);
    // The stress is about 0.5008 here, just above 0.5, so the hold applies and repeats the first
    // output. Had the model remembered 0 instead, this would return 0.
    EXPECT_EQ(joint.Compensate(10, 0.5f), 0.5f);
    EXPECT_EQ(joint.GetMemory().Size(), 2u);
    EXPECT_EQ(joint.GetStressHistory().Size(), 1u);
}

TEST(CreepModelTest, OutputsFollowTheReferenceModel)
{
    struct Case
    {
        const char* name;
        std::vector<TimedValue> samples;
    };
    // Steps run from 5 to 15 ms, so an assumed fixed spacing would show in the exponentials.
    std::vector<TimedValue> irregular;
    for (size_t n = 0, time = 0; n < 1400; ++n)
    {
        time += 5 + (n * 7) % 11;
        irregular.push_back({static_cast<int64_t>(time), static_cast<float>(0.45 + 0.35 * std::sin(n * 0.013))});
    }
    // The shapes reach different branches: slow falls release the offset, plateaus bring holds and
    // sudden jumps, and values of -0.4 and 1.4 test the clamps. Each is longer than 1000 samples,
    // so the memory also rolls over.
    const Case cases[] = {
        {"rest, slow release, rest", Sequence(1500, 10,
                                              [](size_t n) {
                                                  if (n < 300)
                                                      return 0.7;
                                                  if (n < 700)
                                                      return 0.7 - 0.5 * (n - 300) / 400.0;
                                                  return 0.2;
                                              })},
        {"triangle", Sequence(1500, 10,
                              [](size_t n) {
                                  const double phase = (n % 500) / 250.0;
                                  return phase < 1.0 ? 0.15 + 0.7 * phase : 0.15 + 0.7 * (2.0 - phase);
                              })},
        {"sine", Sequence(1500, 10, [](size_t n) { return 0.5 + 0.3 * std::sin(2.0 * s_Pi * n / 200.0); })},
        {"plateaus", Sequence(1500, 10, [](size_t n) { return 0.2 + 0.15 * ((n / 120) % 4); })},
        {"beyond the unit range", Sequence(1200, 10, [](size_t n) { return -0.4 + 1.8 * ((n / 150) % 2); })},
        {"irregular spacing", irregular},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CreepModelJoint joint;
        ReferenceModel reference{CreepCharacteristics{}};
        size_t outputMismatches = 0;
        size_t stressMismatches = 0;
        for (size_t n = 0; n < c.samples.size(); ++n)
        {
            const TimedValue& sample = c.samples[n];
            const float output = joint.Compensate(sample.time, sample.value);
            const double expected = reference.Step(static_cast<double>(sample.time), sample.value);
            // The counter goes up only for a value outside the tolerance, and only the first four
            // are printed; the totals checked after the loop still cover the rest.
            if (std::fabs(output - expected) > 1e-4 && ++outputMismatches < 5)
            {
                ADD_FAILURE() << "sample " << n << ": " << output << " instead of " << expected;
            }
            // The first sample stores no stress, and reading the back of an empty history would be
            // undefined.
            if (n == 0)
            {
                continue;
            }
            // The stress sums a thousand float terms and can reach hundreds,
            // so it carries the rounding of that sum.
            const double stress = reference.GetStress();
            if (std::fabs(joint.GetStressHistory().Back() - stress) > 5e-4 + 2e-5 * std::fabs(stress) &&
                ++stressMismatches < 5)
            {
                ADD_FAILURE() << "sample " << n << ": stress " << joint.GetStressHistory().Back() << " instead of "
                              << stress;
            }
        }
        EXPECT_EQ(outputMismatches, 0u);
        EXPECT_EQ(stressMismatches, 0u);
    }
}

TEST(CreepModelTest, StressOfARestingValueFollowsTheFadedMemory)
{
    // Without change the active terms stay zero and the stress is
    // (m1 + m2) * (1 / m1 - m2 / (m1 * (m1 + m2)) * exp(k * span)) * value.
    const CreepCharacteristics p;
    const double m1 = p.m_M1;
    const double m2 = p.m_M2;
    const double k = -(m1 * m2) / ((m1 + m2) * p.m_M3);
    struct Case
    {
        float value;
        int64_t stepMs;
    };
    // 400 samples stay below the 1000 records of the memory, so the first one remains the front
    // and the span is n times the step. For 0.5 at 10 ms the last span is 3990 ms and the stress
    // about 0.710.
    const Case cases[] = {{0.5f, 10}, {0.9f, 10}, {0.3f, 37}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        CreepModelJoint joint;
        for (int64_t n = 0; n < 400; ++n)
        {
            joint.Compensate(n * c.stepMs, c.value);
            if (n == 0)
            {
                continue;
            }
            const double span = static_cast<double>(n * c.stepMs);
            const double expected = (m1 + m2) * (1.0 / m1 - m2 / (m1 * (m1 + m2)) * std::exp(k * span)) * c.value;
            ASSERT_NEAR(joint.GetStressHistory().Back(), expected, 1e-5) << "sample " << n;
        }
    }
}

TEST(CreepModelTest, HoldRepeatsThePreviousOutputAndAFallOutsideAHoldReleasesHalfOfIt)
{
    // Checks each step of a varied sequence against the two rules of the
    // creep step, recomputing the rise from the raw values fed in.
    CreepModelJoint joint;
    std::deque<float> raws;
    size_t holds = 0;
    size_t releases = 0;
    int64_t time = 0;
    for (size_t n = 0; n < 1600; ++n, time += 10)
    {
        // The small sawtooth on the sine makes neighbouring values jump by up to 0.016. The raw
        // value stays between 0.25 and 0.87, so neither the unit clamp on the input nor the 0.1
        // limit for a hold comes into play.
        const float raw = static_cast<float>(0.55 + 0.3 * std::sin(n * 0.02) + 0.004 * ((n * 13) % 5));
        raws.push_back(raw);
        if (raws.size() > 1000)
        {
            raws.pop_front();
        }
        // Output and offset are read before the call, because Compensate replaces both and the
        // rules compare against the old ones.
        const float previousOutput = joint.GetLastOutput();
        const float previousOffset = joint.GetCreepOffset();
        const float output = joint.Compensate(time, raw);
        if (n == 0)
        {
            continue;
        }
        const float rise = raw - raws[raws.size() > 9 ? 9 : 0];
        // A hold is recognised from outside by its results: the same output, an offset equal to
        // the gap to the raw value, and no rise. Any other step has to match the release formula
        // exactly.
        if (output == previousOutput && joint.GetCreepOffset() == previousOutput - raw && rise < 0.001f)
        {
            ++holds;
            continue;
        }
        const float expectedOffset =
            std::max(0.0f, std::min(raw, previousOffset + (rise <= 0.0f ? rise * 0.5f : 0.0f)));
        ASSERT_EQ(joint.GetCreepOffset(), expectedOffset) << "sample " << n;
        ASSERT_EQ(output, std::min(1.0f, std::max(0.0f, raw + expectedOffset))) << "sample " << n;
        ASSERT_GE(joint.GetCreepOffset(), 0.0f);
        ASSERT_LE(joint.GetCreepOffset(), std::max(raw, 0.0f));
        // Counts only steps where the offset really shrank; a fall with no offset left proves
        // nothing about the release.
        if (rise < 0.0f && previousOffset > 0.0f && expectedOffset < previousOffset)
        {
            ++releases;
        }
    }
    // Both rules took part.
    EXPECT_GT(holds, 20u);
    EXPECT_GT(releases, 5u);
}

TEST(CreepModelTest, HoldStartsWhenARestingValueSagsSlightly)
{
    CreepModelJoint joint;
    // At rest the stress grows by about 0.011 over nine samples at this point. The sag takes off
    // 0.005, leaving +0.006, well above the -0.01 that would end the hold.
    int64_t time = Feed(joint, 0, 30, 0.8f);
    EXPECT_EQ(joint.GetLastOutput(), 0.8f);
    // A sag below the threshold of the stress drop: the output stays put and
    // the sag is taken up by the offset.
    EXPECT_EQ(joint.Compensate(time, 0.795f), 0.8f);
    EXPECT_FLOAT_EQ(joint.GetCreepOffset(), 0.8f - 0.795f);
}

TEST(CreepModelTest, OutputStaysWithinTheUnitRange)
{
    // Jumps between values far outside and inside the range also leave large terms and offsets
    // behind, so the clamp is tested against carried state and not only against the raw value.
    const float raws[] = {-5.0f, -0.3f, 0.0f, 0.05f, 0.5f, 1.0f, 1.2f, 40.0f};
    CreepModelJoint joint;
    int64_t time = 0;
    for (size_t round = 0; round < 40; ++round)
    {
        for (float raw : raws)
        {
            const float output = joint.Compensate(time, raw);
            time += 10;
            ASSERT_GE(output, 0.0f) << raw;
            ASSERT_LE(output, 1.0f) << raw;
        }
    }
}

TEST(CreepModelTest, AllZeroInputReportsZero)
{
    CreepModelJoint joint;
    for (int64_t n = 0; n < 1200; ++n)
    {
        // At 0 the value is below the 0.1 limit, so nothing is held, and the offset is capped by
        // the value itself.
        ASSERT_EQ(joint.Compensate(n * 10, 0.0f), 0.0f) << n;
    }
    EXPECT_EQ(joint.GetCreepOffset(), 0.0f);
}

TEST(CreepModelTest, MemoryKeepsTheLatestThousandRecords)
{
    CreepModelJoint joint;
    // The first record has a value of its own, so its departure from a full memory can be seen.
    // With the 999 that follow, the memory is exactly full and the next time is 10'000.
    joint.Compensate(0, 0.3f);
    int64_t time = Feed(joint, 10, 999, 0.5f);
    ASSERT_EQ(joint.GetMemory().Size(), 1000u);
    EXPECT_EQ(joint.GetMemory().Front().m_Time, 0);
    EXPECT_EQ(joint.GetMemory().Front().m_Value, 0.3f);

    for (size_t extra = 1; extra <= 5; ++extra)
    {
        joint.Compensate(time, 0.5f);
        time += 10;
        EXPECT_EQ(joint.GetMemory().Size(), 1000u);
        // Each further sample drops one record from the front, and the records lie 10 ms apart.
        EXPECT_EQ(joint.GetMemory().Front().m_Time, static_cast<int64_t>(extra) * 10);
        EXPECT_EQ(joint.GetMemory().Back().m_Time, time - 10);
    }
    EXPECT_EQ(joint.GetMemory().Front().m_Value, 0.5f);
    // 1005 samples were fed, but the first has no change to store and does not advance the ring:
    // 1004 steps leave it at slot 4.
    EXPECT_EQ(joint.GetRingIndex(), 1004 % 1000);
}

TEST(CreepModelTest, RecoversFromALongGap)
{
    struct Case
    {
        const char* name;
        int64_t gapMs;
    };
    // Six minutes makes the decay factor subnormal, longer gaps make it zero.
    const Case cases[] = {{"six minutes", 6 * 60 * 1000}, {"one hour", 3'600'000}, {"one day", 86'400'000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CreepModelJoint joint;
        int64_t time = 0;
        for (size_t n = 0; n < 100; ++n, time += 10)
        {
            joint.Compensate(time, 0.9f - 0.003f * n);
        }
        time += c.gapMs;
        for (size_t n = 0; n < 30; ++n, time += 10)
        {
            const float output = joint.Compensate(time, 0.6f);
            ASSERT_TRUE(output >= 0.0f && output <= 1.0f) << n;
            ASSERT_TRUE(std::isfinite(joint.GetStressHistory().Back())) << n;
        }
        // The model still works right after the gap: a slight sag is held.
        const float before = joint.GetLastOutput();
        // The held value is compared exactly, since a hold hands back the stored output without
        // calculating it again.
        EXPECT_EQ(joint.Compensate(time, 0.597f), before);
        time += 10;
        EXPECT_EQ(joint.GetCreepOffset(), before - 0.597f);

        // And it stays sound while the history rolls past the gap.
        for (size_t n = 0; n < 2100; ++n, time += 10)
        {
            const float output = joint.Compensate(time, static_cast<float>(0.5 + 0.3 * std::sin(n * 0.01)));
            ASSERT_TRUE(output >= 0.0f && output <= 1.0f) << n;
            ASSERT_TRUE(std::isfinite(joint.GetStressHistory().Back())) << n;
            ASSERT_TRUE(std::isfinite(joint.GetStressHistory().Front())) << n;
        }
    }
}

TEST(CreepModelTest, OnceTheHistoryHasRolledPastAGapTheModelMatchesOneStartedAfterIt)
{
    // Nothing from before a gap of hours lingers: once memory and term ring
    // have rolled past it, the model answers like a twin that started after
    // the gap and saw only the later samples.
    std::vector<TimedValue> after;
    // The early samples end at 1990 ms, so the gap is almost 2.8 hours.
    int64_t time = 10'000'000;
    for (size_t n = 0; n < 2200; ++n, time += 10)
    {
        after.push_back({time, static_cast<float>(0.5 + 0.3 * std::sin(n * 0.01))});
    }
    auto gapped = std::make_unique<CreepModelJoint>();
    for (int64_t n = 0; n < 200; ++n)
    {
        gapped->Compensate(n * 10, 0.2f + 0.002f * n);
    }
    auto fresh = std::make_unique<CreepModelJoint>();
    for (size_t n = 0; n < after.size(); ++n)
    {
        const float gappedOutput = gapped->Compensate(after[n].time, after[n].value);
        const float freshOutput = fresh->Compensate(after[n].time, after[n].value);
        // Terms are changes against the second-oldest record, so records from before the gap shape
        // new terms until they leave the memory after about 1000 samples. Those terms need about
        // another 1000 to be overwritten in the ring.
        if (n >= 2000)
        {
            // The same terms, summed in another order of slots.
            const float stress = fresh->GetStressHistory().Back();
            ASSERT_NEAR(gappedOutput, freshOutput, 1e-6) << n;
            ASSERT_NEAR(gapped->GetStressHistory().Back(), stress, 5e-4f + 1e-5f * std::fabs(stress)) << n;
        }
    }
}

TEST(CreepModelTest, NonFiniteSampleLeavesTheStateUntouched)
{
    const float broken[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float bad : broken)
    {
        SCOPED_TRACE(bad);
        auto clean = std::make_unique<CreepModelJoint>();
        auto hit = std::make_unique<CreepModelJoint>();
        int64_t time = 0;
        for (size_t n = 0; n < 1300; ++n, time += 10)
        {
            const float raw = static_cast<float>(0.5 + 0.3 * std::sin(n * 0.015));
            // The broken sample comes at the same time as the good one that follows. Sample 400
            // lies well before the rollover, so a bad value left in memory or ring would still
            // surface during the 900 samples after it.
            if (n == 400)
            {
                const float before = hit->GetLastOutput();
                const size_t memory = hit->GetMemory().Size();
                const size_t stress = hit->GetStressHistory().Size();
                const float offset = hit->GetCreepOffset();
                EXPECT_EQ(hit->Compensate(time, bad), before);
                EXPECT_EQ(hit->GetMemory().Size(), memory);
                EXPECT_EQ(hit->GetStressHistory().Size(), stress);
                EXPECT_EQ(hit->GetCreepOffset(), offset);
            }
            const float expected = clean->Compensate(time, raw);
            // Both joints see the same good samples, so even the smallest trace of the broken one
            // breaks the equality.
            ASSERT_EQ(hit->Compensate(time, raw), expected) << n;
            ASSERT_EQ(hit->GetStressHistory().Back(), clean->GetStressHistory().Back()) << n;
        }
    }
}

TEST(CreepModelTest, NonFiniteFirstSamplesReportTheLastKnownValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CreepModelJoint joint;
    // Before any good sample the last output is its initial 0. The memory stays empty, so the 0.4
    // that follows still counts as the first sample and passes unchanged.
    EXPECT_EQ(joint.Compensate(0, nan), 0.0f);
    EXPECT_TRUE(joint.GetMemory().Empty());
    EXPECT_EQ(joint.Compensate(10, 0.4f), 0.4f);
    EXPECT_EQ(joint.Compensate(20, nan), 0.4f);
    EXPECT_EQ(joint.GetMemory().Size(), 1u);
    const float output = joint.Compensate(30, 0.45f);
    EXPECT_TRUE(std::isfinite(output));
    EXPECT_EQ(joint.GetMemory().Size(), 2u);
}
} // namespace CreepModelTests
