#pragma once

#include <cstdint>

#include "HubraLite/Definitions/Settings/BaseSettings.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// The device settings (kind 2): whether new gloves are paired automatically,
// and the maker's USB vendor id under which the bridges look for dongles and
// gloves.
//
// No lock: owned by the device service and used on its thread only (created
// on the thread that creates the service).
class DeviceSettings : public BaseSettings
{
public:
    // autoPair false, the maker's vendor id its default.
    DeviceSettings();
    ~DeviceSettings() override;

    // Stores the value and marks the record modified, also when the value is
    // the one already held.
    void SetAutoPair(bool autoPair);
    bool GetAutoPair() const { return m_AutoPair; }

    // The maker's USB vendor id the dongle host library ships with.
    static uint16_t GetDefaultMakerVendorID();
    // Stores the id and marks the record modified; 0 is refused (false, one
    // log line).
    bool SetMakerVendorID(uint16_t vendorID);
    uint16_t GetMakerVendorID() const { return m_MakerVendorID; }

private:
    bool m_AutoPair = false;
    uint16_t m_MakerVendorID;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
