#pragma once

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
// A weighted mean built up value by value, with a scale for the result.
//
// Plain value: no shared state, no lock; used by one thread at a time.
class WeightedValue
{
public:
    WeightedValue() = default;
    explicit WeightedValue(float scale) noexcept : m_Scale(scale) {}

    void AddValue(float value, float weight) noexcept;
    // Weighted sum / total weight; 0 while the total weight is exactly 0.
    float CalculateValue() const noexcept;
    float CalculateScaledValue() const noexcept;
    float GetScale() const noexcept { return m_Scale; }

private:
    float m_WeightedSum = 0.0f;
    float m_TotalWeight = 0.0f;
    float m_Scale = 1.0f;
};
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
