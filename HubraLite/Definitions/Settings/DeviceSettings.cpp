/*
 * Holds the device options and guards what may be stored in them. The two validating setters check
 * first, and on a refused value they log, return false and leave both the held value and the
 * modified mark alone. An accepted value is stored and then marks the record modified.
 */
#include "HubraLite/Definitions/Settings/DeviceSettings.h"

#include "Embedded/LibraryCode/KalvoApi.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
// The vendor id has no initializer in the class, so it must be set here.
DeviceSettings::DeviceSettings()
    : BaseSettings(SettingsType::Devices), m_MakerVendorID(GetDefaultMakerVendorID())
{
}

DeviceSettings::~DeviceSettings() = default;

void DeviceSettings::SetAutoPair(bool autoPair)
{
    m_AutoPair = autoPair;
    SetModified();
}

uint16_t DeviceSettings::GetDefaultMakerVendorID()
{
    // One value for the whole product: the library's own default.
    return KALVO_DEFAULT_MAKER_VENDOR_ID;
}

bool DeviceSettings::SetMakerVendorID(uint16_t vendorID)
{
    if (vendorID == 0)
    {
        KalvoSDK::Log::Error("SetMakerVendorID", "0 is no USB vendor id; the maker's vendor id stays 0x{:04X}.",
                             m_MakerVendorID);
        return false;
    }
    m_MakerVendorID = vendorID;
    SetModified();
    return true;
}

// Accepts 0.5 and exactly 3600.0; refuses 0.0, 3600.5 and infinity. Every comparison with NaN is
// false, so only the negated range test catches it.
bool DeviceSettings::SetFirmwareUploadTimeLimitSeconds(double seconds)
{
    // Written so that NaN fails too.
    if (!(seconds > 0.0 && seconds <= s_MaxFirmwareUploadTimeLimitSeconds))
    {
        KalvoSDK::Log::Warn("SetFirmwareUploadTimeLimitSeconds",
                            "The firmware upload time limit (firmwareUploadTimeLimitSeconds) must be a number of "
                            "seconds above 0 and at most {}; it stays {} s.",
                            s_MaxFirmwareUploadTimeLimitSeconds, m_FirmwareUploadTimeLimitSeconds);
        return false;
    }
    m_FirmwareUploadTimeLimitSeconds = seconds;
    SetModified();
    return true;
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
