/*
 * Turns device family and class values into their log names by indexing constant tables, so the
 * order of each table must follow the numbering of its enum.
 */
#include "HubraLite/Definitions/DeviceTypeNames.h"

#include <array>

namespace HubraLite
{
namespace Definitions
{
namespace
{
constexpr std::array<std::string_view, 10> s_FamilyNames = {
    "Unknown", "Tarvi1", "Tarvi2", "TarviX", "Tarvi3", "Veldra",
    "VeldraPro", "VeldraProPrecision", "VeldraProHaptics", "VeldraProPrecisionHaptics",
};
constexpr std::array<std::string_view, 4> s_ClassNames = {"Unknown", "Dongle", "Glove", "Glongle"};

template <size_t N>
std::string_view NameAt(const std::array<std::string_view, N>& names, int32_t value) noexcept
{
    // The unsigned cast folds both bounds into one test: -1 becomes 4294967295, fails it and
    // yields the empty name.
    const auto index = static_cast<uint32_t>(value);
    return index < names.size() ? names[index] : std::string_view();
}
} // namespace

std::string_view DeviceFamilyTypeName(DeviceFamilyType family) noexcept
{
    return NameAt(s_FamilyNames, static_cast<int32_t>(family));
}

std::string_view DeviceClassTypeName(DeviceClassType deviceClass) noexcept
{
    return NameAt(s_ClassNames, static_cast<int32_t>(deviceClass));
}
} // namespace Definitions
} // namespace HubraLite
