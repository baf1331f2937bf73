#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "HubraLite/Definitions/SkeletonTypes.h"

namespace HubraLite
{
namespace RetargetingSystem
{
// The name of a skeleton type as written in log lines ("Invalid", "Hand",
// "Body", "Both"); empty for a value without a name (the formatter then
// writes the number). Pure function.
std::string_view SkeletonTypeName(Definitions::SkeletonType type) noexcept;
} // namespace RetargetingSystem
} // namespace HubraLite

// Writes a SkeletonType as its name, or any other value as a signed decimal,
// padded and aligned like text.
template <>
struct fmt::formatter<HubraLite::Definitions::SkeletonType> : fmt::formatter<std::string_view>
{
    template <typename FormatContext>
    auto format(HubraLite::Definitions::SkeletonType type, FormatContext& context) const
    {
        const std::string_view name = HubraLite::RetargetingSystem::SkeletonTypeName(type);
        if (!name.empty())
        {
            return fmt::formatter<std::string_view>::format(name, context);
        }
        const fmt::format_int number(static_cast<int32_t>(type));
        return fmt::formatter<std::string_view>::format(std::string_view(number.data(), number.size()), context);
    }
};
