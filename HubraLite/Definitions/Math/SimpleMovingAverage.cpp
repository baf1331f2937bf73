#include "HubraLite/Definitions/Math/SimpleMovingAverage.h"

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
SimpleMovingAverage::SimpleMovingAverage(uint64_t windowSize) : m_WindowSize(windowSize)
{
}

void SimpleMovingAverage::AddValue(float value)
{
    m_Values.push_back(value);
    while (m_Values.size() > m_WindowSize)
    {
        m_Values.pop_front();
    }
    float sum = 0.0f;
    for (const float held : m_Values)
    {
        sum += held;
    }
    m_Value = sum / static_cast<float>(m_Values.size());
}
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
