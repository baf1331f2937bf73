#pragma once

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
// Easing curves from [0, 1] onto [0, 1], slow at both ends.
//
// Stateless: static functions only.
class Easing
{
public:
    Easing() = delete;

    // -(cos(pi x) - 1) / 2.
    static float InOutSine(float x);
    // 2 x^2 below 0.5, else 1 - (2 - 2x)^2 / 2.
    static float InOutQuad(float x);
};
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
