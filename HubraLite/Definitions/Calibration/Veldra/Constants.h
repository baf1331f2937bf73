#pragma once

#include <glm/glm.hpp>

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace Veldra
{
// Fixed mechanics of the Veldra glove.
//
// Constants only: no state, no locks.
namespace Constants
{
// From the sensor coil to the tip of the digit, the same for all five digits.
inline constexpr glm::vec3 s_LumarCoilToFingerTipOffset{0.0f, -0.01f, 0.012f};

inline glm::vec3 GetCoilToTipOffset() noexcept
{
    return s_LumarCoilToFingerTipOffset;
}
} // namespace Constants
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
