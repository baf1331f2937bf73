#include "HubraLite/Definitions/Settings/DeviceSettings.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
DeviceSettings::DeviceSettings() : BaseSettings(SettingsType::Devices) {}

DeviceSettings::~DeviceSettings() = default;

void DeviceSettings::SetAutoPair(bool autoPair)
{
    m_AutoPair = autoPair;
    SetModified();
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
