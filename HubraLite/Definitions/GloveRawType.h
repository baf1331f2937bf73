#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Definitions
{
// The kind of raw sample a glove frame carries.
enum class GloveRawType : int32_t
{
    // Flex pairs and six IMUs.
    TarviGloveRaw = 0,
    // Ten flex values, six IMUs and their repeat counters.
    Tarvi3GloveRaw = 1,
    // Five magnetic sensor transforms and one IMU.
    LumarGloveRaw = 2,
};
} // namespace Definitions
} // namespace HubraLite
