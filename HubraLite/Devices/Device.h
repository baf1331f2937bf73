#pragma once

#include <cstdint>
#include <memory>

#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Settings/DeviceSettings.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/Devices/Command/CommandStep.h"
#include "HubraLite/Definitions/DeviceTypeNames.h"

namespace HubraLite
{
namespace Devices
{
class FirmwareFileInfo;

namespace LibraryBridge
{
class ILibraryBridge;
}
namespace LibraryData
{
class DeviceInfo;
}

// The common base of every device object the device service holds (dongles,
// gloves, advertised gloves): the device's identity, the versions and firmware
// state it reports, and its own command queue with the step factories that run
// the device commands routed to it.
//
// Threads: owned by the device service and used on its thread only, except
// EnqueueCommand, which any thread may call (the command queue has its own
// lock). No lock of its own. The firmware update's upload workers touch only
// their routine's own fields (see Device::FirmwareUpdate).
class Device
{
public:
    // The steps of the firmware commands on the device's queue.
    class FirmwareCheck;
    class FirmwareUpdate;

    // Builds the broroutine of a command on this device's queue; null when the
    // command is not the one the factory is for.
    using StepFactory = CommandHandlers<Device>::Factory;

    // The command runner is the service whose thread runs the device's
    // commands: each command put on the device's queue wakes it (null wakes
    // nobody).
    Device(ICommandQueueRunner* commandRunner,
           LibraryBridge::ILibraryBridge* bridge,
           uint32_t id,
           uint64_t serialNumber,
           Definitions::DeviceFamilyType family,
           Definitions::DeviceClassType deviceClass,
           bool hasHaptics);
    // Every command still on the device's queue ends Aborted.
    virtual ~Device();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // One device tick: ProcessCommands, then PostUpdate.
    virtual void Update(float deltaSeconds);
    // Takes the versions and charging state the device reported; a change of
    // bootloader version, firmware version or firmware timestamp queues one
    // firmware check. Always true.
    virtual bool ApplyDeviceInfo(const LibraryData::DeviceInfo* info);
    // Ends a firmware update when the device reconnects: while waiting for the
    // reconnect, the status returns to None, the packages are dropped and a
    // firmware check is queued (true); otherwise nothing changes (false).
    virtual bool FinishFirmwareUpdate();
    // True while the update status is UpdateStarted to WaitingForReconnect, or
    // while an upload worker of the device has not been joined yet.
    virtual bool IsUpdatingFirmware() const;
    // True when the update status is Failed; the service then removes the
    // device.
    virtual bool IsTimedOut() const;
    // The subclasses' per-tick hook, after the command step.
    virtual void PostUpdate(float deltaSeconds);
    // Seconds until the device's next timed duty (Service::GetSecondsUntilNextDuty):
    // 0 while commands run on its queue (their steps advance every tick),
    // otherwise none. Subclasses add their own timers.
    virtual double GetSecondsUntilNextDuty() const;
    // Recomputes the update status from the versions and the packages found.
    virtual void UpdateFirmwareUpdateStatus();
    // Takes ownership of the newest packages found (either may be null). The
    // status is recomputed, unless an update is uploading (UpdateStarted to
    // FirmwareUpload): then only the packages are replaced, since the running
    // update owns the status. Logs the status and calls OnFirmwareInfoUpdated.
    void UpdateFirmwareInfo(FirmwareFileInfo* bootloader, FirmwareFileInfo* firmware);
    const FirmwareFileInfo* GetBootloaderFileInfo() const { return m_BootloaderFileInfo.get(); }
    const FirmwareFileInfo* GetFirmwareFileInfo() const { return m_FirmwareFileInfo.get(); }
    // Service thread: the firmware routines move the status.
    void SetUpdateStatus(Definitions::DeviceUpdateStatus status) { m_UpdateStatus = status; }
    // How long one run of the firmware upload tool may take for this device;
    // the service gives it the one of its device settings. An update takes
    // the value in force when it starts.
    void SetFirmwareUploadTimeLimitSeconds(double seconds) { m_FirmwareUploadTimeLimitSeconds = seconds; }
    double GetFirmwareUploadTimeLimitSeconds() const { return m_FirmwareUploadTimeLimitSeconds; }
    // Called once the firmware found for the device has changed.
    virtual void OnFirmwareInfoUpdated();

    uint32_t GetID() const { return m_ID; }
    uint64_t GetSerialNumber() const { return m_SerialNumber; }
    Definitions::DeviceFamilyType GetFamily() const { return m_Family; }
    Definitions::DeviceClassType GetClass() const { return m_Class; }
    bool HasHaptics() const { return m_HasHaptics; }
    const Definitions::Version& GetBoardRevision() const { return m_BoardRevision; }
    uint8_t GetChargingState() const { return m_ChargingState; }
    const Definitions::Version& GetBootloaderVersion() const { return m_BootloaderVersion; }
    const Definitions::Version& GetFirmwareVersion() const { return m_FirmwareVersion; }
    Definitions::Timestamp GetFirmwareTimestamp() const { return m_FirmwareTimestamp; }
    Definitions::DeviceUpdateStatus GetUpdateStatus() const { return m_UpdateStatus; }
    LibraryBridge::ILibraryBridge* GetBridge() const { return m_Bridge; }

    // Any thread: puts the command on the device's own queue.
    void EnqueueCommand(std::shared_ptr<ICommand> command);
    // One tick of every command on the device's queue. A command type without
    // a step factory finishes Failed with one warning.
    void ProcessCommands(float deltaSeconds);
    const CommandQueue& GetCommandQueue() const { return *m_Commands; }

protected:
    // Registers (or replaces) the step factory of a command type.
    void AddStepFactory(uint32_t typeID, StepFactory factory);
    // Registers Step (a Command::CommandStep) for its command type; the
    // device must be a Step::OwnerType.
    template <typename Step>
    void AddStep()
    {
        AddStepFactory(Step::CommandType::StaticTypeID(),
                       [](const std::shared_ptr<ICommand>& command, Device* device) -> YieldInstruction* {
                           return Command::CreateStep<Step>(command, static_cast<typename Step::OwnerType*>(device));
                       });
    }

    LibraryBridge::ILibraryBridge* const m_Bridge;
    const uint32_t m_ID;
    const uint64_t m_SerialNumber;
    const Definitions::DeviceFamilyType m_Family;
    const Definitions::DeviceClassType m_Class;
    // Not const: a glove may learn later whether it can vibrate.
    bool m_HasHaptics;
    Definitions::Version m_BoardRevision;
    uint8_t m_ChargingState = 0;
    Definitions::Version m_BootloaderVersion;
    Definitions::Version m_FirmwareVersion;
    Definitions::Timestamp m_FirmwareTimestamp;
    Definitions::DeviceUpdateStatus m_UpdateStatus = Definitions::DeviceUpdateStatus::None;

private:
    std::unique_ptr<FirmwareFileInfo> m_BootloaderFileInfo;
    std::unique_ptr<FirmwareFileInfo> m_FirmwareFileInfo;
    // Service thread: upload workers started and not joined yet.
    uint32_t m_UploadWorkers = 0;
    double m_FirmwareUploadTimeLimitSeconds =
        Definitions::Settings::DeviceSettings::s_DefaultFirmwareUploadTimeLimitSeconds;
    std::unique_ptr<CommandQueue> m_Commands;
    CommandHandlers<Device> m_StepFactories;
};
} // namespace Devices
} // namespace HubraLite
