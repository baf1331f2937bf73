/*
 * Turns a settings kind into fixed text; Invalid and unlisted numbers share the default branch, so
 * the result is never null.
 */
#include "HubraLite/Definitions/Settings/SettingsType.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
const char* SettingsTypeToString(SettingsType type)
{
    switch (type)
    {
    case SettingsType::Calibrations:
        return "Calibrations";
    case SettingsType::Devices:
        return "Devices";
    default:
        return "Invalid";
    }
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
