#pragma once

#include "HubraLite/Definitions/Settings/BaseSettings.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// The device settings (kind 2): whether new gloves are paired automatically.
//
// No lock: owned by the device service and used on its thread only (created
// on the thread that creates the service).
class DeviceSettings : public BaseSettings
{
public:
    // autoPair false.
    DeviceSettings();
    ~DeviceSettings() override;

    // Stores the value and marks the record modified, also when the value is
    // the one already held.
    void SetAutoPair(bool autoPair);
    bool GetAutoPair() const { return m_AutoPair; }

private:
    bool m_AutoPair = false;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
