// The firmware of the devices: where the packages lie and how long an update
// waits (FirmwareOptions), a package found on disk (FirmwareFileInfo), the
// search for the newest package of a family and the upload through the
// external tool (this file), and the steps the device commands FirmwareCheck
// and FirmwareUpdate run on the device service thread (DeviceFirmwareSteps).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Devices/Firmware/FirmwareFileInfo.h"

namespace KalvoSDK
{
namespace PlatformSpecific
{
class ChildProcessStop;
}
} // namespace KalvoSDK

namespace HubraLite
{
namespace Devices
{
// How an upload of a package ended.
enum class FirmwareUploadResult : uint8_t
{
    UploadFailed = 1,
    UploadSucceeded = 2,
    // The tool refused because the device's bootloader is already as new.
    UploadAlreadyCurrent = 3,
};

// Finds firmware and bootloader packages for a device family and class, reads
// their versions from their names, and uploads a package with the external
// tool. Static members only.
//
// Threads: the availability flag is written when a device service is built
// and read afterwards (atomic); the tables are constant. Lookups run on a
// device service thread, uploads on the update's worker threads; none keeps
// state between calls.
class FirmwareUpdater
{
public:
    FirmwareUpdater() = delete;

    static const char* const s_FirmwareTarviOneDirectory;
    static const char* const s_FirmwareTarviOnePattern;
    static const char* const s_FirmwareTarviTwoDirectory;
    static const char* const s_FirmwareTarviTwoPattern;
    static const char* const s_FirmwareTarviThreeDongleDirectory;
    static const char* const s_FirmwareTarviThreeGloveDirectory;
    static const char* const s_FirmwareTarviThreePattern;
    static const char* const s_FirmwareVeldraProDirectory;
    static const char* const s_FirmwareVeldraProPattern;
    static const char* const s_FirmwareVeldraGloveDirectory;
    static const char* const s_FirmwareVeldraPattern;
    static const char* const s_BootloaderTarviOneDirectory;
    static const char* const s_BootloaderTarviOnePattern;
    static const char* const s_BootloaderTarviTwoDirectory;
    static const char* const s_BootloaderTarviTwoPattern;
    static const char* const s_BootloaderTarviThreeDirectory;
    static const char* const s_BootloaderTarviThreePattern;
    static const char* const s_BootloaderVeldraDirectory;
    static const char* const s_BootloaderVeldraPattern;

    // Whether the firmware base directory exists now; one warning when not.
    // Called by the device service's constructor.
    static void UpdateFirmwareUpdateAvailability();
    static bool IsFirmwareUpdatingAvailable();

    // The firmware base directory (the options' one, else "Firmware" beside
    // the library).
    static std::string GetBaseDirectory();

    // The sub-directory and name pattern of a family and class; out is
    // emptied first and filled when the answer is true.
    static bool TryGetFirmwareDirectory(Definitions::DeviceFamilyType family, Definitions::DeviceClassType deviceClass,
                                        std::string& out);
    static bool TryGetFirmwarePattern(Definitions::DeviceFamilyType family, Definitions::DeviceClassType deviceClass,
                                      std::string& out);
    static bool TryGetBootloaderDirectory(Definitions::DeviceFamilyType family, std::string& out);
    static bool TryGetBootloaderPattern(Definitions::DeviceFamilyType family, std::string& out);

    // The newest package of a directory by the three ways of reading names;
    // null when none qualifies. The caller owns the result.
    static FirmwareFileInfo* FindLatestFirmwareFileInDirectory(std::string directory, std::string pattern);
    static FirmwareFileInfo* FindLatestFirmwareFileInDirectoryTarviThree(std::string directory, std::string pattern);
    static FirmwareFileInfo* FindLatestBootloaderFileInDirectory(std::string directory, std::string pattern);

    // The newest firmware or bootloader package of a device; null when
    // updating is not available or nothing was found (with a warning for a
    // missing directory or pattern). The caller owns the result.
    static FirmwareFileInfo* GetFirmwareFileInfo(Definitions::DeviceFamilyType family,
                                                 Definitions::DeviceClassType deviceClass);
    static FirmwareFileInfo* GetBootloaderFileInfo(Definitions::DeviceFamilyType family);

    // Uploads the package to the device with the serial number through the
    // external tool and waits for the tool to end, at most the time limit (a
    // limit that is not above 0 waits without one): past it, or at a stop,
    // the tool's process group is killed (UploadFailed). One log line tells
    // how the tool ended.
    static FirmwareUploadResult UploadFileToHardware(
        unsigned long serialNumber, std::string path,
        const KalvoSDK::PlatformSpecific::ChildProcessStop* stop = nullptr,
        double timeLimitSeconds = Definitions::Settings::DeviceSettings::s_DefaultFirmwareUploadTimeLimitSeconds);

private:
    static std::atomic<bool> s_IsFirmwareUpdatingAvailable;
};
} // namespace Devices
} // namespace HubraLite
