/*
 * Computes a cosine and a two-part parabola easing curve without clamping the input.
 */
#include "HubraLite/Definitions/Math/Easing.h"

#include <cmath>

namespace HubraLite
{
namespace Definitions
{
namespace Math
{
namespace
{
constexpr float s_Pi = 3.1415927f;
} // namespace

float Easing::InOutSine(float x)
{
    return -(std::cos(s_Pi * x) - 1.0f) / 2.0f;
}

float Easing::InOutQuad(float x)
{
    if (x < 0.5f)
    {
        return 2.0f * x * x;
    }
    // For x = 0.75 this is 0.5 and the result 0.875.
    const float fromEnd = -2.0f * x + 2.0f;
    return 1.0f - fromEnd * fromEnd / 2.0f;
}
} // namespace Math
} // namespace Definitions
} // namespace HubraLite
