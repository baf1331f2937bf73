/*
 * Drives a bare device directly, without service, bridge or threads, to pin down how its update
 * status is derived and when it may change. The first test feeds a device report and then the
 * packages found, and compares the resulting status. The other two set a status by hand and check
 * which of them a package check or a reconnect may replace.
 */
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Devices/Device.h"
#include "HubraLite/Devices/Firmware/FirmwareFileInfo.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"

namespace
{
using HubraLite::Definitions::DeviceClassType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::DeviceUpdateStatus;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::Version;
using HubraLite::Devices::FirmwareFileInfo;

// A dongle-class device without a service, reporting the versions given.
class StatusDevice : public HubraLite::Devices::Device
{
public:
    StatusDevice() : Device(nullptr, nullptr, 0x2B, 9, DeviceFamilyType::Tarvi2, DeviceClassType::Dongle, false) {}
};

// Returns a bare new pointer that the tests hand straight to UpdateFirmwareInfo and never delete
// or reuse, so each call needs a package of its own.
FirmwareFileInfo* Package(const Version& version, uint64_t time)
{
    return new FirmwareFileInfo("package.zip", "/firmware", version, Timestamp(time));
}

TEST(FirmwareStatus, TheStatusFollowsVersionsAndBuildTimes)
{
    // An empty deviceFirmware is reported as a null pointer, and an empty package is passed as
    // null. A bootloader package has no time field because it is always built with time 0.
    struct Case
    {
        const char* name;
        std::optional<Version> deviceFirmware;
        uint64_t deviceTime;
        Version deviceBootloader;
        std::optional<Version> firmwarePackage;
        uint64_t packageTime;
        std::optional<Version> bootloaderPackage;
        DeviceUpdateStatus expected;
    };
    // A newer bootloader alone (1.0.0 against 2.0.0) does not announce an update. With equal
    // firmware versions the build time decides: 6 against 5 is an update, 0 against 5 is not.
    // Without a reported firmware version even package 9.0.0 leaves the device up to date.
    const Case cases[] = {
        {"nothing found", Version(1, 0, 0), 5, Version(1, 0, 0), std::nullopt, 0, std::nullopt, DeviceUpdateStatus::None},
        {"only an older bootloader", Version(1, 0, 0), 5, Version(1, 0, 0), std::nullopt, 0, Version(2, 0, 0),
         DeviceUpdateStatus::UpToDate},
        {"same version, later build", Version(1, 5, 0), 5, Version(1, 0, 0), Version(1, 5, 0), 6, std::nullopt,
         DeviceUpdateStatus::FirmwareUpdateAvailable},
        {"same version, no build time", Version(2, 1, 4), 5, Version(1, 0, 0), Version(2, 1, 4), 0, std::nullopt,
         DeviceUpdateStatus::UpToDate},
        {"newer firmware and bootloader", Version(1, 4, 0), 5, Version(1, 0, 0), Version(1, 5, 0), 0, Version(2, 0, 0),
         DeviceUpdateStatus::FirmwareAndBootloaderUpdateAvailable},
        {"unknown firmware version", std::nullopt, 0, Version(1, 0, 0), Version(9, 0, 0), 9, Version(2, 0, 0),
         DeviceUpdateStatus::UpToDate},
    };
    for (const Case& c : cases)
    {
        StatusDevice device;
        const Timestamp time(c.deviceTime);
        const HubraLite::Devices::LibraryData::DeviceInfo info(
            0x2B, nullptr, 0, &c.deviceBootloader, c.deviceFirmware ? &*c.deviceFirmware : nullptr, &time);
        // The report has to be in place before the packages arrive, as the status comes from
        // comparing the two.
        ASSERT_TRUE(device.ApplyDeviceInfo(&info));
        device.UpdateFirmwareInfo(c.bootloaderPackage ? Package(*c.bootloaderPackage, 0) : nullptr,
                                  c.firmwarePackage ? Package(*c.firmwarePackage, c.packageTime) : nullptr);
        EXPECT_EQ(device.GetUpdateStatus(), c.expected) << c.name;
    }
}

TEST(FirmwareStatus, PackagesFoundDuringAnUploadLeaveItsStatus)
{
    for (const DeviceUpdateStatus status :
         {DeviceUpdateStatus::UpdateStarted, DeviceUpdateStatus::BootloaderUpload, DeviceUpdateStatus::FirmwareUpload})
    {
        StatusDevice device;
        device.SetUpdateStatus(status);
        device.UpdateFirmwareInfo(nullptr, Package(Version(1, 5, 0), 6));
        EXPECT_EQ(device.GetUpdateStatus(), status);
        EXPECT_TRUE(device.IsUpdatingFirmware());
        // The status stays, yet the package found is still stored.
        ASSERT_NE(device.GetFirmwareFileInfo(), nullptr);
    }
    // Waiting for the reconnect, a check recomputes the status.
    StatusDevice device;
    device.SetUpdateStatus(DeviceUpdateStatus::WaitingForReconnect);
    device.UpdateFirmwareInfo(nullptr, Package(Version(1, 5, 0), 6));
    // This device never reported a firmware version, so the result matches the table's unknown
    // version row.
    EXPECT_EQ(device.GetUpdateStatus(), DeviceUpdateStatus::UpToDate);
}

TEST(FirmwareStatus, AReconnectEndsOnlyTheWaitForIt)
{
    StatusDevice device;
    device.SetUpdateStatus(DeviceUpdateStatus::FirmwareUpload);
    EXPECT_FALSE(device.FinishFirmwareUpdate());
    EXPECT_EQ(device.GetUpdateStatus(), DeviceUpdateStatus::FirmwareUpload);
    // Gives the device a package, so that the null check after the finish proves it was dropped.
    device.UpdateFirmwareInfo(nullptr, Package(Version(1, 5, 0), 6));
    device.SetUpdateStatus(DeviceUpdateStatus::WaitingForReconnect);
    EXPECT_TRUE(device.FinishFirmwareUpdate());
    EXPECT_EQ(device.GetUpdateStatus(), DeviceUpdateStatus::None);
    EXPECT_EQ(device.GetFirmwareFileInfo(), nullptr);
    EXPECT_TRUE(device.GetCommandQueue().HasCommands());
}
} // namespace
