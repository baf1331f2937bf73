#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// The kind of a settings record and of its file.
enum class SettingsType : int32_t
{
    Invalid = 0,
    // Glove profiles per glove and per user (CalibrationSettings).
    Calibrations = 1,
    // Device options (DeviceSettings).
    Devices = 2,
};

// The kind's text in file names: "Calibrations", "Devices", and "Invalid" for
// any other value.
const char* SettingsTypeToString(SettingsType type);
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
