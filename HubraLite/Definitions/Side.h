#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Definitions
{
// Which hand (or the middle) a glove, chain, node or profile belongs to.
enum class Side : int32_t
{
    Invalid = 0,
    Left = 1,
    Right = 2,
    Centre = 3,
};
} // namespace Definitions
} // namespace HubraLite
