/*
 * Keeps what one device last reported, works out from it whether newer firmware is on offer, and
 * runs the commands routed to the device. A changed version or timestamp queues a FirmwareCheck;
 * UpdateFirmwareInfo takes the packages found and recomputes the update status from them. While an
 * update uploads, that status belongs to the update, and FinishFirmwareUpdate clears it once the
 * device is back. Commands wait in the device's own queue until Update runs their steps.
 */
#include "HubraLite/Devices/Device.h"

#include <utility>

#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Devices/Command/FirmwareCommands.h"
#include "HubraLite/Devices/Firmware/DeviceFirmwareSteps.h"
#include "HubraLite/Devices/Firmware/FirmwareFileInfo.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "HubraLite/Service.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace
{
// Both ends are included. The test compares the enum's numeric values, so the order in which the
// statuses are declared matters to every caller.
bool IsUpdateStatusBetween(Definitions::DeviceUpdateStatus status,
                           Definitions::DeviceUpdateStatus first,
                           Definitions::DeviceUpdateStatus last)
{
    return static_cast<int32_t>(status) >= static_cast<int32_t>(first) &&
           static_cast<int32_t>(status) <= static_cast<int32_t>(last);
}
} // namespace

Device::Device(ICommandQueueRunner* commandRunner,
               LibraryBridge::ILibraryBridge* bridge,
               uint32_t id,
               uint64_t serialNumber,
               Definitions::DeviceFamilyType family,
               Definitions::DeviceClassType deviceClass,
               bool hasHaptics)
    : m_Bridge(bridge)
    , m_ID(id)
    , m_SerialNumber(serialNumber)
    , m_Family(family)
    , m_Class(deviceClass)
    , m_HasHaptics(hasHaptics)
    , m_Commands(std::make_unique<CommandQueue>("Device " + Definitions::Utils::IDToHexString(id)))
{
    // A command for the device is run by the service's thread: it wakes it.
    m_Commands->SetWakeTarget(commandRunner);
    // Registers the steps for the two firmware commands shared by all devices. ApplyDeviceInfo and
    // FinishFirmwareUpdate queue FirmwareCheck themselves and rely on this registration.
    AddStep<FirmwareCheck>();
    AddStep<FirmwareUpdate>();
}

// The queue goes first (declared last): a firmware routine still on it joins
// its upload worker before the packages and the rest of the device go.
Device::~Device() = default;

// Commands go first, so a subclass's PostUpdate sees the state this tick's steps have left.
void Device::Update(float deltaSeconds)
{
    ProcessCommands(deltaSeconds);
    PostUpdate(deltaSeconds);
}

// Versions and the timestamp come as pointers that may be null; a null one keeps the value stored
// earlier. The charging state is taken over each time and does not lead to a firmware check.
bool Device::ApplyDeviceInfo(const LibraryData::DeviceInfo* info)
{
    if (info == nullptr)
    {
        KalvoSDK::Log::Error("ApplyDeviceInfo", "Device info for {} is null!", Definitions::Utils::IDToHexString(m_ID));
        return false;
    }
    if (const Definitions::Version* boardRevision = info->GetBoardRevision())
    {
        m_BoardRevision = *boardRevision;
    }
    m_ChargingState = info->GetChargingState();

    // Collects the three comparisons, so a report that changes bootloader, firmware and timestamp
    // together still queues one check. The same report sent again finds equal values and queues
    // none.
    bool firmwareChanged = false;
    if (const Definitions::Version* bootloader = info->GetBootloaderVersion())
    {
        if (*bootloader != m_BootloaderVersion)
        {
            m_BootloaderVersion = *bootloader;
            firmwareChanged = true;
        }
    }
    const Definitions::Version* firmware = info->GetFirmwareVersion();
    if (firmware != nullptr && *firmware != m_FirmwareVersion)
    {
        m_FirmwareVersion = *firmware;
        firmwareChanged = true;
    }
    if (const Definitions::Timestamp* timestamp = info->GetFirmwareTimestamp())
    {
        if (*timestamp != m_FirmwareTimestamp)
        {
            m_FirmwareTimestamp = *timestamp;
            firmwareChanged = true;
        }
    }

    if (firmwareChanged)
    {
        EnqueueCommand(std::make_shared<Command::FirmwareCheck>(m_ID));
    }
    return true;
}

bool Device::FinishFirmwareUpdate()
{
    // Also makes a second call harmless: the first one moves the status to None, so the next
    // returns false and queues no further check.
    if (m_UpdateStatus != Definitions::DeviceUpdateStatus::WaitingForReconnect)
    {
        return false;
    }
    m_UpdateStatus = Definitions::DeviceUpdateStatus::None;
    m_BootloaderFileInfo.reset();
    m_FirmwareFileInfo.reset();
    EnqueueCommand(std::make_shared<Command::FirmwareCheck>(m_ID));
    return true;
}

bool Device::IsUpdatingFirmware() const
{
    // The worker count covers the time when the status has already moved on, for example to
    // Failed, but an upload worker is still to be joined.
    return m_UploadWorkers != 0 ||
           IsUpdateStatusBetween(m_UpdateStatus, Definitions::DeviceUpdateStatus::UpdateStarted,
                                 Definitions::DeviceUpdateStatus::WaitingForReconnect);
}

bool Device::IsTimedOut() const
{
    return m_UpdateStatus == Definitions::DeviceUpdateStatus::Failed;
}

void Device::PostUpdate(float /*deltaSeconds*/)
{
}

double Device::GetSecondsUntilNextDuty() const
{
    // A delay of zero asks for the next tick at once, since a step that waits still has to be
    // advanced.
    return m_Commands->HasCommands() ? 0.0 : Service::s_NoTimedDuty;
}

// Without packages the status is None, with at least one it starts from UpToDate. With firmware
// 1.2 on the device and a 1.3 package it becomes FirmwareUpdateAvailable; if the bootloader
// package is newer as well, FirmwareAndBootloaderUpdateAvailable.
void Device::UpdateFirmwareUpdateStatus()
{
    using Definitions::DeviceUpdateStatus;
    if (m_BootloaderFileInfo == nullptr && m_FirmwareFileInfo == nullptr)
    {
        m_UpdateStatus = DeviceUpdateStatus::None;
        return;
    }
    m_UpdateStatus = DeviceUpdateStatus::UpToDate;
    // An equal version with an older build time also counts as outdated. A reported version that
    // is not valid offers no update.
    const bool firmwareUpdate =
        m_FirmwareFileInfo != nullptr && m_FirmwareVersion.GetIsValid() &&
        (m_FirmwareVersion < m_FirmwareFileInfo->GetVersion() ||
         m_FirmwareTimestamp.GetTime() < m_FirmwareFileInfo->GetTimestamp().GetTime());
    if (!firmwareUpdate)
    {
        return;
    }
    // Reached only when the firmware itself is outdated: a newer bootloader alone leaves the
    // status at UpToDate.
    const bool bootloaderUpdate = m_BootloaderFileInfo != nullptr && m_BootloaderVersion.GetIsValid() &&
                                  m_BootloaderVersion < m_BootloaderFileInfo->GetVersion();
    m_UpdateStatus = bootloaderUpdate ? DeviceUpdateStatus::FirmwareAndBootloaderUpdateAvailable
                                      : DeviceUpdateStatus::FirmwareUpdateAvailable;
}

void Device::UpdateFirmwareInfo(FirmwareFileInfo* bootloader, FirmwareFileInfo* firmware)
{
    using Definitions::DeviceUpdateStatus;
    static constexpr const char* tag = "UpdateFirmwareInfo";
    // Deletes the packages held so far, so pointers obtained earlier from GetBootloaderFileInfo or
    // GetFirmwareFileInfo must not be used after this call.
    m_BootloaderFileInfo.reset(bootloader);
    m_FirmwareFileInfo.reset(firmware);
    // A check that runs while an update uploads (the device reports again
    // from its bootloader, for instance) must not end the update's status:
    // the device would no longer count as updating and could be deleted from
    // under the running upload.
    if (IsUpdateStatusBetween(m_UpdateStatus, DeviceUpdateStatus::UpdateStarted, DeviceUpdateStatus::FirmwareUpload))
    {
        KalvoSDK::Log::Info(tag, "Device {}: Firmware packages refreshed during the update",
                            Definitions::Utils::IDToHexString(m_ID));
        OnFirmwareInfoUpdated();
        return;
    }
    UpdateFirmwareUpdateStatus();
    const std::string id = Definitions::Utils::IDToHexString(m_ID);
    switch (m_UpdateStatus)
    {
    case DeviceUpdateStatus::None:
        KalvoSDK::Log::Info(tag, "Device {}: Firmware status unknown", id);
        break;
    case DeviceUpdateStatus::UpToDate:
        KalvoSDK::Log::Info(tag, "Device {}: Firmware and bootloader are up to date", id);
        break;
    case DeviceUpdateStatus::FirmwareUpdateAvailable:
    case DeviceUpdateStatus::FirmwareAndBootloaderUpdateAvailable:
        // The base status calculation sets these two values only when a firmware package is
        // present, which is why it is dereferenced unchecked. An override of
        // UpdateFirmwareUpdateStatus has to keep to that.
        KalvoSDK::Log::Info(tag, "Device {}: Firmware update available, new: {}, current: {}", id,
                            m_FirmwareFileInfo->GetVersion().GetString(), m_FirmwareVersion.GetString());
        if (m_UpdateStatus == DeviceUpdateStatus::FirmwareAndBootloaderUpdateAvailable)
        {
            KalvoSDK::Log::Info(tag, "Device {}: Bootloader update available, new: {}, current: {}", id,
                                m_BootloaderFileInfo->GetVersion().GetString(), m_BootloaderVersion.GetString());
        }
        break;
    default:
        break;
    }
    OnFirmwareInfoUpdated();
}

void Device::OnFirmwareInfoUpdated()
{
}

void Device::EnqueueCommand(std::shared_ptr<ICommand> command)
{
    m_Commands->Enqueue(std::move(command));
}

void Device::ProcessCommands(float /*deltaSeconds*/)
{
    // The callback handles commands the factories could not run; it only logs, with the device's
    // ID in decimal rather than hex.
    m_StepFactories.Process(*m_Commands, this, [this](ICommand& command) {
        KalvoSDK::Log::Warn("Device Service", "Device {} could not process command '{}'!", m_ID,
                            command.GetTypeName());
    });
}

void Device::AddStepFactory(uint32_t typeID, StepFactory factory)
{
    m_StepFactories.Add(typeID, std::move(factory));
}
} // namespace Devices
} // namespace HubraLite
