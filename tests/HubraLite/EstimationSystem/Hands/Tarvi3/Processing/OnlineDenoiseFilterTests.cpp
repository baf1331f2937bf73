#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/OnlineDenoiseFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using HubraLite::EstimationSystem::Hands::Processing::OnlineDenoiseFilter;

std::vector<double> Range(int count, double extra = std::numeric_limits<double>::quiet_NaN())
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
    {
        values.push_back(i);
    }
    if (!std::isnan(extra))
    {
        values.push_back(extra);
    }
    return values;
}

struct FilterCase
{
    std::string name;
    unsigned int window;
    std::vector<double> samples;
    // The outputs of the last samples, in order.
    std::vector<double> lastOutputs;
};

class OnlineDenoiseFilterTest : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(OnlineDenoiseFilterTest, GivesTheMedianOfTheSamplesSoFar)
{
    const FilterCase& c = GetParam();
    OnlineDenoiseFilter filter(c.window);
    std::vector<double> outputs;
    for (double sample : c.samples)
    {
        outputs.push_back(filter.ProcessSample(sample));
    }
    ASSERT_GE(outputs.size(), c.lastOutputs.size());
    const size_t offset = outputs.size() - c.lastOutputs.size();
    for (size_t i = 0; i < c.lastOutputs.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(outputs[offset + i], c.lastOutputs[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OnlineDenoiseFilterTest,
    ::testing::Values(
        // Two samples give the upper one, three the mean of the middle one and
        // the one above it.
        FilterCase{"RisingStart", 20, {1, 2, 3}, {1, 2, 2.5}},
        // A full even window gives the upper middle value, not the mean.
        FilterCase{"FullWindow", 20, Range(20), {10}},
        // The 21st sample replaces the oldest: window 1..19, 100.
        FilterCase{"RingDropsOldest", 20, Range(20, 100.0), {11}},
        FilterCase{"SmallRing", 3, {5, 1, 9, 2}, {5, 5, 7, 5.5}},
        FilterCase{"WindowOfOne", 1, {4, 7, -2}, {4, 7, -2}},
        // No buffer at all: every sample passes through.
        FilterCase{"WindowOfZero", 0, {4, -3, 0.5}, {4, -3, 0.5}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST(OnlineDenoiseFilterResetTest, ResetStartsAFreshWindow)
{
    OnlineDenoiseFilter filter(20);
    for (int i = 0; i < 25; ++i)
    {
        filter.ProcessSample(1.0);
    }
    filter.Reset();
    EXPECT_DOUBLE_EQ(filter.ProcessSample(8.0), 8.0);
    // The old ones stay out of the window: {8, 3} gives the upper value.
    EXPECT_DOUBLE_EQ(filter.ProcessSample(3.0), 8.0);
    EXPECT_DOUBLE_EQ(filter.ProcessSample(4.0), 6.0);
}

TEST(OnlineDenoiseFilterResetTest, ASampleThatIsNotANumberIsNotStored)
{
    OnlineDenoiseFilter filter(20);
    EXPECT_DOUBLE_EQ(filter.ProcessSample(1.0), 1.0);
    EXPECT_TRUE(std::isnan(filter.ProcessSample(std::numeric_limits<double>::quiet_NaN())));
    // Had it been stored, the window would be {1, NaN, 3}.
    EXPECT_DOUBLE_EQ(filter.ProcessSample(3.0), 3.0);
    EXPECT_DOUBLE_EQ(filter.ProcessSample(2.0), 2.5);
}
} // namespace

namespace
{
// The window's median as the filter defines it, from a sorted copy of the
// samples counted so far (newest first).
double ReferenceMedian(std::vector<double> window)
{
    std::sort(window.begin(), window.end());
    const size_t middle = window.size() / 2;
    return (window[middle + window.size() % 2] + window[middle]) * 0.5;
}
} // namespace

TEST(OnlineDenoiseFilterLongRunTest, MatchesTheSortedMedianOverALongNoisyStream)
{
    // Odd and even windows, repeated values (flex readings repeat often) and a
    // restart halfway.
    for (const unsigned int window : {20u, 7u})
    {
        OnlineDenoiseFilter filter(window);
        std::vector<double> counted;
        uint32_t state = 777u;
        for (int i = 0; i < 400; ++i)
        {
            if (i == 200)
            {
                filter.Reset();
                counted.clear();
            }
            state = state * 1664525u + 1013904223u;
            const double sample = static_cast<double>((state >> 16) % 13) * 0.05 - 0.2;
            counted.insert(counted.begin(), sample);
            if (counted.size() > window)
            {
                counted.pop_back();
            }
            const double expected = counted.size() == 1 ? sample : ReferenceMedian(counted);
            ASSERT_EQ(filter.ProcessSample(sample), expected) << "window " << window << ", sample " << i;
        }
    }
}
