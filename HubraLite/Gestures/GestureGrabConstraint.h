#pragma once

#include "HubraLite/Gestures/Gesture.h"

namespace HubraLite
{
namespace Gestures
{
// How far the thumb is curled, from the stretches of its second, third and
// fourth joint angles (degrees): (a + 40) / 65 + ((b + 5) / 50) * 0.5 +
// ((c + 35) / 115) * 0.25.
float GetGrabnessThumb(float a, float b, float c);
// How far a finger is curled, from its MCP, PIP and DIP stretches (degrees):
// a / 90 + (b / 110) * 0.5 + (c / 70) * 0.25.
float GetGrabnessFinger(float a, float b, float c);

// Rates how many of the five digits are curled: with A digits curled 0.5 or
// more and B of them 0.7 or more, (A / 5) * (B / 3), at most 1. Missing values
// read as 0 degrees. A left glove (side 1) is read on the left-hand types,
// every other side on the right-hand types.
//
// Threads: immutable, no lock (see GestureConstraint).
class GestureGrabConstraint : public GestureConstraint
{
public:
    explicit GestureGrabConstraint(float weight) noexcept : GestureConstraint(weight) {}
    ~GestureGrabConstraint() override = default;

    float Evaluate(const EvaluatableData& data) const override;
};
} // namespace Gestures
} // namespace HubraLite
