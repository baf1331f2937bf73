/*
 * Turns one joint angle into a rating of 1 or 0, choosing the hand's entry by the glove's side
 * before testing the bounds.
 */
#include "HubraLite/Gestures/GestureErgoConstraint.h"

#include <cstdint>

namespace HubraLite
{
namespace Gestures
{
namespace
{
constexpr int32_t s_RightHandOffset = 20;
}

float GestureErgoConstraint::Evaluate(const EvaluatableData& data) const
{
    const Definitions::ErgonomicsData* ergonomics = data.GetErgoData();
    if (ergonomics == nullptr)
    {
        return 0.0f;
    }
    auto type = m_Type;
    if (data.GetSide() == Definitions::Side::Right)
    {
        type = static_cast<Definitions::ErgonomicsDataType>(static_cast<int32_t>(type) + s_RightHandOffset);
    }
    const auto& values = ergonomics->GetData();
    const auto found = values.find(type);
    if (found == values.end())
    {
        // Falling through with 0 degrees instead would satisfy bounds such as -15 to 15.
        return 0.0f;
    }
    const float value = found->second;
    // With those bounds 14.9 rates 1 and 15 rates 0.
    return value > m_Min && value < m_Max ? 1.0f : 0.0f;
}
} // namespace Gestures
} // namespace HubraLite
