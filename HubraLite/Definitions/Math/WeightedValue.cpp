/*
 * Accumulates value times weight and weight as two running sums, divided only when a mean is read.
 */
#include "HubraLite/Definitions/Math/WeightedValue.h"

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
void WeightedValue::AddValue(float value, float weight) noexcept
{
    m_WeightedSum += value * weight;
    m_TotalWeight += weight;
}

float WeightedValue::CalculateValue() const noexcept
{
    // Weights of 1 and -1 also cancel to 0, where dividing would give infinity or NaN.
    if (m_TotalWeight == 0.0f)
    {
        return 0.0f;
    }
    return m_WeightedSum / m_TotalWeight;
}

float WeightedValue::CalculateScaledValue() const noexcept
{
    return m_Scale * CalculateValue();
}
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
