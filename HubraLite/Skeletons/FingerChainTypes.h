#pragma once

#include "HubraLite/Definitions/SkeletonTypes.h"

namespace HubraLite
{
namespace Definitions
{
// True for the five finger chain types, thumb to pinky. Pure function.
inline bool IsFingerChainType(ChainType type) noexcept
{
    return type >= ChainType::FingerThumb && type <= ChainType::FingerPinky;
}
} // namespace Definitions
} // namespace HubraLite
