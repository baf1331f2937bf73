#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
// The kind of a glove profile. Flex-sensor gloves keep their calibration in
// the glove and have no profile.
enum class GloveProfileType : int32_t
{
    Invalid = 0,
    // Profiles of the Veldra family.
    Veldra = 1,
    // Profiles of the four VeldraPro families.
    VeldraPro = 2,
};
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
