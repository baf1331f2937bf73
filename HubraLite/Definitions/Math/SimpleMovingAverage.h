#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
// The mean of the last `window size` values added.
//
// Adding a value costs the same whatever the window: the held values sit in
// a ring, and their sum is kept up to date in double precision (the finite
// values; infinities and not-a-numbers are counted apart, so that they
// leave the mean again when they leave the window). Once per window the sum
// is worked out afresh from the held values, so rounding cannot pile up over
// a long run. The mean matches the float sum of the held values, oldest to
// newest, divided by their count, to within that sum's own rounding.
//
// Plain value: no shared state, no lock; used by one thread at a time.
class SimpleMovingAverage
{
public:
    explicit SimpleMovingAverage(uint64_t windowSize);

    // Appends the value, drops the oldest values beyond the window and
    // updates the mean. A window of 0 holds nothing, so its mean is 0 / 0
    // (NaN): pick a window of at least 1.
    void AddValue(float value);
    // The mean as of the last AddValue; 0 before the first.
    float GetValue() const noexcept { return m_Value; }
    // True when the window is full.
    bool GetIsSaturated() const noexcept { return m_Values.size() == m_WindowSize; }

private:
    // Counts the value into the sum (sign +1) or out of it (-1).
    void Count(float value, int sign) noexcept;
    void Resum() noexcept;
    float ComputeMean() const noexcept;

    uint64_t m_WindowSize;
    // The held values; once the window is full, a ring whose oldest value is
    // at m_Oldest.
    std::vector<float> m_Values;
    size_t m_Oldest = 0;
    double m_FiniteSum = 0.0;
    uint64_t m_NotANumbers = 0;
    uint64_t m_PositiveInfinities = 0;
    uint64_t m_NegativeInfinities = 0;
    float m_Value = 0.0f;
};
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
