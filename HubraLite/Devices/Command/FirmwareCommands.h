#pragma once

#include <cstdint>
#include <string>

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/Devices/Command/BaseDeviceCommand.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
// A firmware command about one device (glove or dongle): both ids are the
// device's.
//
// Threads: as BaseDeviceCommand.
template <typename Derived>
class DeviceFirmwareCommand : public DeviceCommandType<Derived>
{
public:
    explicit DeviceFirmwareCommand(uint32_t deviceId)
        : DeviceCommandType<Derived>(CommandTarget::DeviceService, deviceId, deviceId)
    {
    }
};

// Refreshes a device's firmware update status; a device queues it for itself.
// Its steps record what they found in the command.
//
// Threads: as BaseDeviceCommand; the found values are written by the device
// service thread before the command finishes.
class FirmwareCheck final : public DeviceFirmwareCommand<FirmwareCheck>
{
public:
    using DeviceFirmwareCommand::DeviceFirmwareCommand;
    std::string GetTypeName() const override { return "FirmwareCheck"; }

    void SetUpdateStatus(Definitions::DeviceUpdateStatus status) { m_UpdateStatus = status; }
    Definitions::DeviceUpdateStatus GetUpdateStatus() const { return m_UpdateStatus; }
    void SetFirmwareVersion(const Definitions::Version& version) { m_FirmwareVersion = version; }
    Definitions::Version GetFirmwareVersion() const { return m_FirmwareVersion; }
    void SetFirmwareTimestamp(Definitions::Timestamp timestamp) { m_FirmwareTimestamp = timestamp; }
    Definitions::Timestamp GetFirmwareTimestamp() const { return m_FirmwareTimestamp; }

private:
    Definitions::DeviceUpdateStatus m_UpdateStatus = Definitions::DeviceUpdateStatus::None;
    Definitions::Version m_FirmwareVersion;
    Definitions::Timestamp m_FirmwareTimestamp;
};

// Updates a device's firmware; with force also when it is up to date.
class FirmwareUpdate final : public DeviceFirmwareCommand<FirmwareUpdate>
{
public:
    FirmwareUpdate(uint32_t deviceId, bool forceUpdate) : DeviceFirmwareCommand(deviceId), m_ForceUpdate(forceUpdate) {}

    std::string GetTypeName() const override { return "FirmwareUpdate"; }
    bool GetForceUpdate() const { return m_ForceUpdate; }

private:
    const bool m_ForceUpdate;
};
} // namespace Command
} // namespace Devices
} // namespace HubraLite
