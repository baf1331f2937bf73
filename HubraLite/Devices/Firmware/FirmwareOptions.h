#pragma once

#include <string>

namespace HubraLite
{
namespace Devices
{
// Where the firmware packages lie and how long the update sequence waits. The
// defaults are the shipped values; tests set others before they create a
// device service.
struct FirmwareOptions
{
    // The directory holding the package sub-directories; empty: "Firmware"
    // beside the library.
    std::string baseDirectory;
    // After a device was sent to bootloader mode, and after a bootloader stage
    // that replaced nothing.
    double bootloaderModeWaitSeconds = 3.0;
    // After a bootloader stage that replaced a bootloader.
    double bootloaderReplacedWaitSeconds = 13.0;
    // How long an updated device has to come back.
    double reconnectTimeoutSeconds = 60.0;
    // How long one run of the upload tool may take is a device setting
    // ("firmwareUploadTimeLimitSeconds"), handed to each device by its service.
};

// The options in force (read when a wait starts or a directory is looked up).
// Any thread.
FirmwareOptions GetFirmwareOptions();
// Replaces the options; for tests. Any thread.
void SetFirmwareOptions(const FirmwareOptions& options);
} // namespace Devices
} // namespace HubraLite
