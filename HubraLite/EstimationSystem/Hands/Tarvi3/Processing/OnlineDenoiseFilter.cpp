#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/OnlineDenoiseFilter.h"

#include <algorithm>
#include <cmath>

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
OnlineDenoiseFilter::OnlineDenoiseFilter(unsigned int window) : m_Buffer(window, 0.0), m_Scratch(window, 0.0)
{
}

double OnlineDenoiseFilter::ProcessSample(double x)
{
    const size_t length = m_Buffer.size();
    // Sorting cannot order a value that is not a number, so such a sample is
    // handed back without entering the window.
    if (length == 0 || std::isnan(x))
    {
        return x;
    }
    m_Index = m_Index == 0 ? static_cast<uint32_t>(length - 1) : m_Index - 1;
    m_Buffer[m_Index] = x;
    m_Full = m_Full || m_Index == 0;

    // The samples written since the start: the whole ring once it went round,
    // else everything from the write position to the end.
    const size_t first = m_Full ? 0 : m_Index;
    const size_t count = length - first;
    if (count == 1)
    {
        return x;
    }
    std::copy(m_Buffer.begin() + static_cast<std::ptrdiff_t>(first), m_Buffer.end(), m_Scratch.begin());
    const auto begin = m_Scratch.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(count);
    // Only the middle of the order is needed: the value at the middle, and
    // for an odd count the next larger one (the least of those above it).
    const size_t middle = count / 2;
    const auto pivot = begin + static_cast<std::ptrdiff_t>(middle);
    std::nth_element(begin, pivot, end);
    const double next = count % 2 != 0 ? *std::min_element(pivot + 1, end) : *pivot;
    return (next + *pivot) * 0.5;
}

void OnlineDenoiseFilter::Reset() noexcept
{
    m_Index = 0;
    m_Full = false;
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
