#pragma once

#include <cstdint>

namespace HubraLite
{
// The number stored in a public enumeration field. Every public enumeration
// spans the whole 32-bit range, so any value an application stores is a value
// of the type and reads as the number it put there.
template <typename Enum>
constexpr int32_t EnumNumber(Enum value) noexcept
{
    static_assert(sizeof(Enum) == sizeof(int32_t), "public enumerations are 32 bits wide");
    return static_cast<int32_t>(value);
}
} // namespace HubraLite
