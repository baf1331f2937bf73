#include "HubraLite/Definitions/Math/SimpleMovingAverage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
namespace
{
// Storage taken up front; a larger window grows as its values arrive.
constexpr uint64_t s_ReservedValues = 1024;
} // namespace

SimpleMovingAverage::SimpleMovingAverage(uint64_t windowSize) : m_WindowSize(windowSize)
{
    m_Values.reserve(static_cast<size_t>(std::min(windowSize, s_ReservedValues)));
}

void SimpleMovingAverage::Count(float value, int sign) noexcept
{
    if (std::isnan(value))
    {
        m_NotANumbers += static_cast<uint64_t>(static_cast<int64_t>(sign));
    }
    else if (std::isinf(value))
    {
        uint64_t& infinities = value > 0.0f ? m_PositiveInfinities : m_NegativeInfinities;
        infinities += static_cast<uint64_t>(static_cast<int64_t>(sign));
    }
    else
    {
        m_FiniteSum += sign > 0 ? static_cast<double>(value) : -static_cast<double>(value);
    }
}

void SimpleMovingAverage::Resum() noexcept
{
    m_FiniteSum = 0.0;
    for (const float held : m_Values)
    {
        if (std::isfinite(held))
        {
            m_FiniteSum += static_cast<double>(held);
        }
    }
}

float SimpleMovingAverage::ComputeMean() const noexcept
{
    if (m_Values.empty())
    {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (m_NotANumbers > 0 || (m_PositiveInfinities > 0 && m_NegativeInfinities > 0))
    {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (m_PositiveInfinities > 0)
    {
        return std::numeric_limits<float>::infinity();
    }
    if (m_NegativeInfinities > 0)
    {
        return -std::numeric_limits<float>::infinity();
    }
    // The float sum of the held values overflows where this does.
    const float sum = static_cast<float>(m_FiniteSum);
    return sum / static_cast<float>(m_Values.size());
}

void SimpleMovingAverage::AddValue(float value)
{
    if (m_WindowSize == 0)
    {
        m_Value = ComputeMean();
        return;
    }
    if (m_Values.size() < m_WindowSize)
    {
        m_Values.push_back(value);
        Count(value, 1);
    }
    else
    {
        Count(m_Values[m_Oldest], -1);
        m_Values[m_Oldest] = value;
        Count(value, 1);
        if (++m_Oldest == m_Values.size())
        {
            // A whole window has passed: the sum starts again from the held
            // values, so no rounding carries over from earlier windows.
            m_Oldest = 0;
            Resum();
        }
    }
    m_Value = ComputeMean();
}
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
