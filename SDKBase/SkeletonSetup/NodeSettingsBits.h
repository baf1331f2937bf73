#pragma once

#include <cstdint>

namespace KalvoSDK
{
// The bits of the public NodeSettings.usedSettings that say which parts of a
// node setup's settings apply.
namespace NodeSettingsBits
{
inline constexpr uint32_t s_IK = 1;
inline constexpr uint32_t s_Foot = 2;
inline constexpr uint32_t s_RotationOffset = 4;
inline constexpr uint32_t s_Leaf = 8;
} // namespace NodeSettingsBits
} // namespace KalvoSDK
