#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Math/Easing.h"
#include "HubraLite/Definitions/Math/SimpleMovingAverage.h"
#include "HubraLite/Definitions/Math/WeightedValue.h"

namespace
{
using HubraLite::Definitions::Math::Easing;
using HubraLite::Definitions::Math::SimpleMovingAverage;
using HubraLite::Definitions::Math::WeightedValue;

TEST(SimpleMovingAverage, AveragesTheLastWindowOfValues)
{
    SimpleMovingAverage average(3);
    EXPECT_EQ(average.GetValue(), 0.0f);
    EXPECT_FALSE(average.GetIsSaturated());

    average.AddValue(1.0f);
    average.AddValue(2.0f);
    EXPECT_FLOAT_EQ(average.GetValue(), 1.5f);
    EXPECT_FALSE(average.GetIsSaturated());

    average.AddValue(3.0f);
    EXPECT_FLOAT_EQ(average.GetValue(), 2.0f);
    EXPECT_TRUE(average.GetIsSaturated());

    average.AddValue(4.0f); // holds 2, 3, 4
    EXPECT_FLOAT_EQ(average.GetValue(), 3.0f);
    EXPECT_TRUE(average.GetIsSaturated());

    for (int i = 0; i < 1000; ++i)
    {
        average.AddValue(static_cast<float>(i % 7));
    }
    // 999 % 7 = 5, 998 % 7 = 4, 997 % 7 = 3.
    EXPECT_FLOAT_EQ(average.GetValue(), 4.0f);
    EXPECT_TRUE(average.GetIsSaturated());
}

TEST(SimpleMovingAverage, WindowOfOneFollowsTheLastValue)
{
    SimpleMovingAverage average(1);
    const float values[] = {5.0f, -2.0f, 0.25f};
    for (const float value : values)
    {
        average.AddValue(value);
        EXPECT_EQ(average.GetValue(), value);
        EXPECT_TRUE(average.GetIsSaturated());
    }
}

TEST(SimpleMovingAverage, WindowOfZeroHoldsNothing)
{
    // Nothing is held, so the mean is 0 / 0; the window is always full.
    SimpleMovingAverage average(0);
    EXPECT_TRUE(average.GetIsSaturated());
    average.AddValue(3.0f);
    EXPECT_TRUE(std::isnan(average.GetValue()));
    EXPECT_TRUE(average.GetIsSaturated());
}

// The mean as the plain definition has it: the held values summed in float,
// oldest to newest, divided by their count.
float PlainMean(const std::deque<float>& values)
{
    float sum = 0.0f;
    for (const float value : values)
    {
        sum += value;
    }
    return sum / static_cast<float>(values.size());
}

TEST(SimpleMovingAverage, StaysWithTheResummedMeanOverALongRun)
{
    // Windows of the device service's statistics, values of mixed size and
    // sign (tick durations in seconds, phase errors and delays in
    // milliseconds, an occasional outlier), far more of them than a window
    // holds: a sum kept by adding and taking away would drift off.
    struct Case
    {
        uint64_t window;
        float scale;
    };
    const Case cases[] = {{120, 0.0005f}, {30, 4.0f}, {120, 100.0f}, {7, 1.0e4f}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.window);
        std::mt19937 random(static_cast<uint32_t>(test.window));
        std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
        SimpleMovingAverage average(test.window);
        std::deque<float> held;
        for (int i = 0; i < 12000; ++i)
        {
            float value = spread(random) * test.scale;
            if (i % 997 == 0)
            {
                value *= 1000.0f;
            }
            average.AddValue(value);
            held.push_back(value);
            if (held.size() > test.window)
            {
                held.pop_front();
            }
            ASSERT_EQ(average.GetIsSaturated(), held.size() == test.window) << i;
            // The plain sum rounds its running total once per value, each
            // time by at most half a float epsilon of the magnitudes summed:
            // the two means may differ by that, and no more.
            float magnitudes = 0.0f;
            for (const float value : held)
            {
                magnitudes += std::fabs(value);
            }
            const float bound = std::numeric_limits<float>::epsilon() * magnitudes;
            ASSERT_LE(std::fabs(average.GetValue() - PlainMean(held)), bound) << i;
        }
        // After the outliers have left, the mean is as close as the plain one
        // is to the exact mean: nothing of them stays behind in the sum.
        for (uint64_t i = 0; i < test.window; ++i)
        {
            const float value = 0.25f * test.scale;
            average.AddValue(value);
            held.push_back(value);
            held.pop_front();
        }
        EXPECT_FLOAT_EQ(average.GetValue(), PlainMean(held));
    }
}

TEST(SimpleMovingAverage, ValuesThatAreNotNumbersCountOnlyWhileTheyAreHeld)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float odd;
        float second;
        bool meanIsNaN;
    };
    const Case cases[] = {{"not a number", notANumber, 1.0f, true},
                          {"infinity", infinity, 1.0f, false},
                          {"both infinities", infinity, -infinity, true}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        SimpleMovingAverage average(3);
        average.AddValue(2.0f);
        average.AddValue(test.odd);
        average.AddValue(test.second);
        if (test.meanIsNaN)
        {
            EXPECT_TRUE(std::isnan(average.GetValue()));
        }
        else
        {
            EXPECT_EQ(average.GetValue(), infinity);
        }
        // Three more values push the odd ones out: the mean is plain again.
        average.AddValue(4.0f);
        average.AddValue(5.0f);
        average.AddValue(6.0f);
        EXPECT_FLOAT_EQ(average.GetValue(), 5.0f);
    }
}

TEST(WeightedValue, WeightedMean)
{
    WeightedValue empty;
    EXPECT_EQ(empty.CalculateValue(), 0.0f);
    EXPECT_EQ(empty.CalculateScaledValue(), 0.0f);
    EXPECT_EQ(empty.GetScale(), 1.0f);

    WeightedValue value(2.0f);
    EXPECT_EQ(value.GetScale(), 2.0f);
    value.AddValue(2.0f, 1.0f);
    value.AddValue(4.0f, 3.0f);
    EXPECT_FLOAT_EQ(value.CalculateValue(), 3.5f);
    EXPECT_FLOAT_EQ(value.CalculateScaledValue(), 7.0f);

    // Weights that sum to exactly 0 calculate 0.
    WeightedValue cancelling;
    cancelling.AddValue(5.0f, 1.0f);
    cancelling.AddValue(5.0f, -1.0f);
    EXPECT_EQ(cancelling.CalculateValue(), 0.0f);
}

TEST(Easing, Curves)
{
    struct Case
    {
        float x;
        float sine;
        float quad;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f}, {0.25f, 0.14644662f, 0.125f}, {0.5f, 0.5f, 0.5f}, {0.75f, 0.85355339f, 0.875f},
        {1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(Easing::InOutSine(c.x), c.sine, 1e-6f) << c.x;
        EXPECT_FLOAT_EQ(Easing::InOutQuad(c.x), c.quad) << c.x;
    }
    // Just below and at the switch of InOutQuad.
    EXPECT_FLOAT_EQ(Easing::InOutQuad(0.4999f), 2.0f * 0.4999f * 0.4999f);
    EXPECT_EQ(Easing::InOutQuad(0.5f), 0.5f);
}
} // namespace
