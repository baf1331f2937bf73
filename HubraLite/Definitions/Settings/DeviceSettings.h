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
// the maker's USB vendor id under which the bridges look for dongles and
// gloves, and how long one run of the firmware upload tool may take.
//
// No lock: owned by the device service and used on its thread only (created
// on the thread that creates the service).
class DeviceSettings : public BaseSettings
{
public:
    // autoPair false, the maker's vendor id and the upload time limit their
    // defaults.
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

    // How long one run of the firmware upload tool may take before it (with
    // whatever it started) is killed and the upload fails.
    static constexpr double s_DefaultFirmwareUploadTimeLimitSeconds = 300.0;
    static constexpr double s_MaxFirmwareUploadTimeLimitSeconds = 3600.0;
    // Stores the limit and marks the record modified; anything but a number
    // of seconds above 0 and at most the maximum (NaN too) is refused (false,
    // one warning, the limit held stays).
    bool SetFirmwareUploadTimeLimitSeconds(double seconds);
    double GetFirmwareUploadTimeLimitSeconds() const { return m_FirmwareUploadTimeLimitSeconds; }

private:
    bool m_AutoPair = false;
    uint16_t m_MakerVendorID;
    double m_FirmwareUploadTimeLimitSeconds = s_DefaultFirmwareUploadTimeLimitSeconds;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
