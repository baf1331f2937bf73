#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "HubraLite/Definitions/DeviceTypes.h"

namespace HubraLite
{
namespace Definitions
{
// The names of the device enumerations as log lines write them ("Tarvi3",
// "Dongle"); empty for a value without a name (the formatters then write the
// number). Pure functions.
std::string_view DeviceFamilyTypeName(DeviceFamilyType family) noexcept;
std::string_view DeviceClassTypeName(DeviceClassType deviceClass) noexcept;

namespace Detail
{
// Writes a name, or the value as an unsigned decimal when it has none, padded
// and aligned like text.
template <typename Enum, std::string_view (*NameOf)(Enum) noexcept>
struct NamedEnumFormatter : fmt::formatter<std::string_view>
{
    template <typename FormatContext>
    auto format(Enum value, FormatContext& context) const
    {
        const std::string_view name = NameOf(value);
        if (!name.empty())
        {
            return fmt::formatter<std::string_view>::format(name, context);
        }
        const fmt::format_int number(static_cast<uint32_t>(value));
        return fmt::formatter<std::string_view>::format(std::string_view(number.data(), number.size()), context);
    }
};
} // namespace Detail
} // namespace Definitions
} // namespace HubraLite

template <>
struct fmt::formatter<HubraLite::Definitions::DeviceFamilyType>
    : HubraLite::Definitions::Detail::NamedEnumFormatter<HubraLite::Definitions::DeviceFamilyType,
                                                     &HubraLite::Definitions::DeviceFamilyTypeName>
{
};

template <>
struct fmt::formatter<HubraLite::Definitions::DeviceClassType>
    : HubraLite::Definitions::Detail::NamedEnumFormatter<HubraLite::Definitions::DeviceClassType,
                                                     &HubraLite::Definitions::DeviceClassTypeName>
{
};
