#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
// The kind of a library data record, as GetType reports it.
enum class LibraryDataType : uint32_t
{
    Invalid = 0,
    DeviceConnect = 1,
    DeviceDisconnect = 2,
    DeviceInfo = 3,
    FlexData = 4,
    IMUData = 5,
    BatteryData = 6,
    LumarData = 7,
    ConnectedGloves = 9,
    Advertisement = 10,
    RhoData = 11,
    HapticCapabilitiesData = 12,
};

// The name of a record kind as written in log lines ("Invalid", "Device
// Connect", "Device Disconnect", "Flex Data", "IMU Data", "Battery Data");
// empty for every other value (the formatter then writes the number). Pure
// function.
std::string_view LibraryDataTypeName(LibraryDataType type) noexcept;
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite

// Writes a LibraryDataType as its name, or any other value as an unsigned
// decimal, padded and aligned like text.
template <>
struct fmt::formatter<HubraLite::Devices::LibraryData::LibraryDataType> : fmt::formatter<std::string_view>
{
    template <typename FormatContext>
    auto format(HubraLite::Devices::LibraryData::LibraryDataType type, FormatContext& context) const
    {
        const std::string_view name = HubraLite::Devices::LibraryData::LibraryDataTypeName(type);
        if (!name.empty())
        {
            return fmt::formatter<std::string_view>::format(name, context);
        }
        const fmt::format_int number(static_cast<uint32_t>(type));
        return fmt::formatter<std::string_view>::format(std::string_view(number.data(), number.size()), context);
    }
};
