#pragma once

#include "HubraLite/Definitions/ErgonomicsDataType.h"
#include "HubraLite/Gestures/Gesture.h"

namespace HubraLite
{
namespace Gestures
{
// Rates 1 when one joint angle lies strictly between two bounds (degrees),
// else 0; a missing value rates 0. The type is a left-hand type; a right-hand
// glove (side 2) is rated on the same joint of the right hand (type + 20),
// every other side on the left-hand type. The bounds 6969 and -6969 stand for
// an open end.
//
// Threads: immutable, no lock (see GestureConstraint).
class GestureErgoConstraint : public GestureConstraint
{
public:
    GestureErgoConstraint(Definitions::ErgonomicsDataType type, float min, float max, float weight) noexcept
        : GestureConstraint(weight), m_Type(type), m_Min(min), m_Max(max)
    {
    }
    ~GestureErgoConstraint() override = default;

    Definitions::ErgonomicsDataType GetType() const noexcept { return m_Type; }
    float GetMin() const noexcept { return m_Min; }
    float GetMax() const noexcept { return m_Max; }

    float Evaluate(const EvaluatableData& data) const override;

private:
    Definitions::ErgonomicsDataType m_Type;
    float m_Min;
    float m_Max;
};
} // namespace Gestures
} // namespace HubraLite
