#include <cmath>
#include <limits>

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
