/*
 * Maps a record kind to its log name; the views point at string literals, so they stay valid for
 * the whole run.
 */
#include "HubraLite/Devices/LibraryData/LibraryDataType.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryData
{
std::string_view LibraryDataTypeName(LibraryDataType type) noexcept
{
    switch (type)
    {
    case LibraryDataType::Invalid:
        return "Invalid";
    case LibraryDataType::DeviceConnect:
        return "Device Connect";
    case LibraryDataType::DeviceDisconnect:
        return "Device Disconnect";
    case LibraryDataType::FlexData:
        return "Flex Data";
    case LibraryDataType::IMUData:
        return "IMU Data";
    case LibraryDataType::BatteryData:
        return "Battery Data";
    // LumarData (7), for example, has no case and ends here, so the formatter prints 7.
    default:
        return {};
    }
}
} // namespace LibraryData
} // namespace Devices
} // namespace HubraLite
