#pragma once

#include <cstdint>
#include <deque>

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
// The mean of the last `window size` values added.
//
// Plain value: no shared state, no lock; used by one thread at a time.
class SimpleMovingAverage
{
public:
    explicit SimpleMovingAverage(uint64_t windowSize);

    // Appends the value, drops the oldest values beyond the window and
    // recomputes the mean, summed from oldest to newest. A window of 0 holds
    // nothing, so its mean is 0 / 0 (NaN): pick a window of at least 1.
    void AddValue(float value);
    // The mean as of the last AddValue; 0 before the first.
    float GetValue() const noexcept { return m_Value; }
    // True when the window is full.
    bool GetIsSaturated() const noexcept { return m_Values.size() == m_WindowSize; }

private:
    uint64_t m_WindowSize;
    std::deque<float> m_Values;
    float m_Value = 0.0f;
};
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
