/*
 * Looks up firmware files and installs them on a device, as commands cut into short steps that
 * each name the next. An update runs an optional bootloader stage, a firmware stage, and a wait
 * for the device to return. In both stages a worker thread uploads while a polling step watches an
 * atomic flag, whose release and acquire order publishes the worker's results. Two flags track
 * whether the device and its slave are in bootloader mode, so the second stage sends only those
 * that are not. The service's step forwards the command to the right device and copies the outcome
 * back.
 */
#include "HubraLite/Devices/Firmware/DeviceFirmwareSteps.h"

#include <utility>

#include "HubraLite/Devices/Command/WorkerThread.h"
#include "HubraLite/Devices/Dongles/Dongle.h"
#include "HubraLite/Devices/Firmware/FirmwareOptions.h"
#include "HubraLite/Devices/Firmware/FirmwareUpdater.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Devices
{
using Definitions::DeviceClassType;
using Definitions::DeviceFamilyType;
using Definitions::DeviceUpdateStatus;

// Firmware check ------------------------------------------------------------

Device::FirmwareCheck::FirmwareCheck(std::shared_ptr<Command::FirmwareCheck> command, Device* device)
    : CommandStep(std::move(command), device)
{
    _SetNextStep(nullptr, [this] { return Function(); });
}

YieldInstruction* Device::FirmwareCheck::Create(const std::shared_ptr<ICommand>& command, Device* device)
{
    return Command::CreateStep<FirmwareCheck>(command, device);
}

YieldInstruction::StepResult Device::FirmwareCheck::Function()
{
    // Clears the status first, so the two failure returns below leave None on the command.
    m_Command->SetUpdateStatus(DeviceUpdateStatus::None);
    if (!FirmwareUpdater::IsFirmwareUpdatingAvailable())
    {
        m_Command->SetMessageResponse("firmware updating is not available");
        return FinishCommand(CommandResult::Failed);
    }
    std::unique_ptr<FirmwareFileInfo> firmware(
        FirmwareUpdater::GetFirmwareFileInfo(m_Owner->GetFamily(), m_Owner->GetClass()));
    std::unique_ptr<FirmwareFileInfo> bootloader(FirmwareUpdater::GetBootloaderFileInfo(m_Owner->GetFamily()));
    // One of the two files is enough to go on; the check fails only if both are absent.
    if (firmware == nullptr && bootloader == nullptr)
    {
        KalvoSDK::Log::Warn("Function", "No available firmware files found for {} {}", m_Owner->GetFamily(),
                            m_Owner->GetClass());
        m_Command->SetMessageResponse("no firmware files found.");
        return FinishCommand(CommandResult::Failed);
    }
    // Keeps a plain pointer because the unique_ptr is empty after release() below. Reading it
    // later relies on the owner keeping the object it was given.
    const FirmwareFileInfo* found = firmware.get();
    // Both pointers are given up here, so this step no longer frees them. It has to come before
    // GetUpdateStatus, so that the status is read with the new file info in place.
    m_Owner->UpdateFirmwareInfo(bootloader.release(), firmware.release());
    m_Command->SetUpdateStatus(m_Owner->GetUpdateStatus());
    // With only a bootloader file found, the command still succeeds but carries no firmware
    // version or timestamp.
    if (found != nullptr)
    {
        m_Command->SetFirmwareVersion(found->GetVersion());
        m_Command->SetFirmwareTimestamp(found->GetTimestamp());
    }
    m_Command->SetMessageResponse("Updated available firmware successfully.");
    return FinishCommand(CommandResult::Succeeded);
}

// Firmware update -----------------------------------------------------------

Device::FirmwareUpdate::FirmwareUpdate(std::shared_ptr<Command::FirmwareUpdate> command, Device* device)
    : CommandStep(std::move(command), device)
{
    _SetNextStep(nullptr, [this] { return Function(); });
}

Device::FirmwareUpdate::~FirmwareUpdate()
{
    // Only when the device or the service goes away with a worker still
    // running (on the owning thread then, never on the running service's):
    // its upload tool is killed, so the join returns at once.
    m_UploadStop.Stop();
    // Destroying a std::thread that is still joinable ends the process, so both workers are joined
    // here. They also use this object's members, which must outlive them.
    if (m_BootloaderThread.joinable())
    {
        m_BootloaderThread.join();
    }
    if (m_FirmwareThread.joinable())
    {
        m_FirmwareThread.join();
    }
}

YieldInstruction* Device::FirmwareUpdate::Create(const std::shared_ptr<ICommand>& command, Device* device)
{
    return Command::CreateStep<FirmwareUpdate>(command, device);
}

// Moves to another step without a wait. The member pointer is captured by value, so it stays valid
// after this call returns.
YieldInstruction::StepResult Device::FirmwareUpdate::Next(StepResult (FirmwareUpdate::*step)())
{
    _SetNextStep(nullptr, [this, step] { return (this->*step)(); });
    return StepResult::Continue;
}

// Like Next, but the step runs only after the given number of seconds, which is why it returns
// Yield and not Continue.
YieldInstruction::StepResult Device::FirmwareUpdate::NextAfter(double seconds, StepResult (FirmwareUpdate::*step)())
{
    _SetNextStep(new WaitForSeconds(seconds), [this, step] { return (this->*step)(); });
    return StepResult::Yield;
}

// Ends the command before any work has begun. Unlike Fail it leaves the device's update status
// alone, so an available update is still shown as available.
YieldInstruction::StepResult Device::FirmwareUpdate::Refuse(const char* response, const char* error)
{
    m_Command->SetMessageResponse(response);
    KalvoSDK::Log::Error("Function", "{}", error);
    return FinishCommand(CommandResult::Failed);
}

// Ends an update that has already started and marks the device as Failed. A null error writes no
// log line; the callers whose worker thread did not start use that.
YieldInstruction::StepResult Device::FirmwareUpdate::Fail(const char* tag, const char* response, const char* error)
{
    m_Command->SetMessageResponse(response);
    if (error != nullptr)
    {
        KalvoSDK::Log::Error(tag, "{}", error);
    }
    m_Owner->SetUpdateStatus(DeviceUpdateStatus::Failed);
    return FinishCommand(CommandResult::Failed);
}

// Pairs the count raised when the worker was started with one decrement. After the join the thread
// is no longer joinable, so a second call changes nothing.
void Device::FirmwareUpdate::JoinWorker(std::thread& worker)
{
    if (worker.joinable())
    {
        worker.join();
        --m_Owner->m_UploadWorkers;
    }
}

YieldInstruction::StepResult Device::FirmwareUpdate::Function()
{
    // Zero stands for no slave in all the later steps.
    m_SlaveID = 0;
    m_DeviceInBootloader = false;
    m_SlaveInBootloader = false;
    m_BootloaderPackage.reset();
    m_FirmwarePackage.reset();
    // The serial number and time limit are copied now, so that the upload workers need not read
    // the device from their own thread.
    m_SerialNumber = m_Owner->GetSerialNumber();
    m_UploadTimeLimitSeconds = m_Owner->GetFirmwareUploadTimeLimitSeconds();

    // Only gloves meet these conditions; other device classes go straight on to the file checks.
    if (m_Owner->GetClass() == DeviceClassType::Glove)
    {
        if (m_Owner->GetFamily() == DeviceFamilyType::Tarvi3)
        {
            return Refuse("tarvi3 gloves can not be updated.", "FirmwareUpdate: T3 gloves cannot be updated");
        }
        const auto* glove = dynamic_cast<const Gloves::BaseGlove*>(m_Owner);
        // A glove that is not a BaseGlove gives null from the cast and is refused like one without
        // a wire.
        if (glove == nullptr || !glove->GetIsWired())
        {
            return Refuse("gloves can only be updated while connected by wire.",
                          "FirmwareUpdate: glove is not connected by wire");
        }
    }

    // The file info is copied into the step, so a firmware check that replaces the owner's info
    // during the update does not change the files in use.
    if (const FirmwareFileInfo* bootloader = m_Owner->GetBootloaderFileInfo())
    {
        m_BootloaderPackage = *bootloader;
    }
    if (const FirmwareFileInfo* firmware = m_Owner->GetFirmwareFileInfo())
    {
        m_FirmwarePackage = *firmware;
    }
    // A firmware file is required, while a missing bootloader file only skips the bootloader
    // stage.
    if (!m_FirmwarePackage)
    {
        return Refuse("no available firmware found for this device.",
                      "FirmwareUpdate: No available firmware file found for this device");
    }
    const DeviceUpdateStatus status = m_Owner->GetUpdateStatus();
    // A status other than these two stops the update unless it is forced, so a forced update can
    // install the same firmware again.
    if (status != DeviceUpdateStatus::FirmwareUpdateAvailable &&
        status != DeviceUpdateStatus::FirmwareAndBootloaderUpdateAvailable && !m_Command->GetForceUpdate())
    {
        return Refuse("firmware is already up to date.",
                      "FirmwareUpdate: Current firmware is up to date and force update was not enabled");
    }
    if (LibraryBridge::ILibraryBridge* bridge = m_Owner->GetBridge())
    {
        uint32_t slave = 0;
        // If the bridge knows no slave, or there is no bridge, the ID stays 0 and only the device
        // itself is updated.
        if (bridge->GetSlaveUsbDeviceID(m_Owner->GetID(), slave))
        {
            m_SlaveID = slave;
        }
    }
    KalvoSDK::Log::Info("Function", "FirmwareUpdate: Starting firmware update process for device");
    // From here on a failure has to go through Fail, so that the device does not keep showing an
    // update in progress.
    m_Owner->SetUpdateStatus(DeviceUpdateStatus::UpdateStarted);
    return Next(&FirmwareUpdate::InitializeBootloaderUpdate);
}

YieldInstruction::StepResult Device::FirmwareUpdate::InitializeBootloaderUpdate()
{
    static constexpr const char* tag = "InitializeBootloaderUpdate";
    if (!m_BootloaderPackage)
    {
        KalvoSDK::Log::Info(tag, "FirmwareUpdate: No available bootloader file found for this device");
        return Next(&FirmwareUpdate::InitializeFirmwareUpdate);
    }
    // Equal versions count as up to date: with the same version installed and packaged, the stage
    // is skipped unless the update is forced.
    const bool needed =
        m_Owner->GetBootloaderVersion() < m_BootloaderPackage->GetVersion() || m_Command->GetForceUpdate();
    if (!needed)
    {
        KalvoSDK::Log::Info(tag, "FirmwareUpdate: No bootloader update required");
        return Next(&FirmwareUpdate::InitializeFirmwareUpdate);
    }
    KalvoSDK::Log::Info(tag, "FirmwareUpdate: Sending device to bootloader mode");
    LibraryBridge::ILibraryBridge* bridge = m_Owner->GetBridge();
    // Starts as true so that a device without a slave is not held up by the test below.
    bool slaveReady = true;
    if (m_SlaveID != 0)
    {
        m_SlaveInBootloader = bridge != nullptr && bridge->SendToBootloaderMode(m_SlaveID);
        slaveReady = m_SlaveInBootloader;
    }
    // The device is asked even if its slave has just failed, but the stage goes on only if both
    // were sent.
    m_DeviceInBootloader = bridge != nullptr && bridge->SendToBootloaderMode(m_Owner->GetID());
    if (m_DeviceInBootloader && slaveReady)
    {
        // The wait gives the hardware time to enter bootloader mode before the first upload.
        return NextAfter(GetFirmwareOptions().bootloaderModeWaitSeconds, &FirmwareUpdate::StartUpdateBootloader);
    }
    return Fail(tag, "failed to sent device to bootloader mode.",
                "FirmwareUpdate: Failed to sent device to bootloader mode");
}

YieldInstruction::StepResult Device::FirmwareUpdate::StartUpdateBootloader()
{
    KalvoSDK::Log::Info("StartUpdateBootloader", "FirmwareUpdate: Starting bootloader update");
    m_Owner->SetUpdateStatus(DeviceUpdateStatus::BootloaderUpload);
    // The flag is raised before the thread starts. Raised afterwards, it could overwrite the false
    // of a worker that had already ended, and the polling step would repeat for ever.
    m_BootloaderRunning.store(true, std::memory_order_release);
    ++m_Owner->m_UploadWorkers;
    if (!Command::StartWorkerThread(m_BootloaderThread, "Bootloader", [this] { UpdateBootloader(); },
                                    "StartUpdateBootloader",
                                    "FirmwareUpdate: The bootloader upload thread"))
    {
        // No worker exists to undo these, so the count and the flag are set back here.
        --m_Owner->m_UploadWorkers;
        m_BootloaderRunning.store(false, std::memory_order_release);
        return Fail("StartUpdateBootloader", "bootloader upload failed.", nullptr);
    }
    return Next(&FirmwareUpdate::WaitUpdateBootloader);
}

// Runs on the worker thread. It stores its results in members and lowers the running flag last on
// each way out, so the polling step never reads a half-written result.
void Device::FirmwareUpdate::UpdateBootloader()
{
    static constexpr const char* tag = "UpdateBootloader";
    // Starting from false means that the early return for a failed slave upload already reports
    // failure.
    m_BootloaderSuccess = false;
    m_BootloaderReplaced = false;
    const std::string path = m_BootloaderPackage->GetFullPath();
    // The slave goes first, and if its upload fails the device itself is not touched.
    if (m_SlaveID != 0)
    {
        const FirmwareUploadResult slave = FirmwareUpdater::UploadFileToHardware(m_SlaveID, path, &m_UploadStop,
                                                                                   m_UploadTimeLimitSeconds);
        if (slave == FirmwareUploadResult::UploadFailed)
        {
            m_BootloaderRunning.store(false, std::memory_order_release);
            return;
        }
        if (slave == FirmwareUploadResult::UploadAlreadyCurrent)
        {
            KalvoSDK::Log::Info(tag, "FirmwareUpdate: Slave bootloader was already up to date");
        }
        else
        {
            // A successful upload is taken to end bootloader mode, so the firmware stage must send
            // the slave there again. A file that was already current leaves it in that mode.
            m_SlaveInBootloader = false;
            m_BootloaderReplaced = true;
        }
    }
    // The device is addressed by its serial number here and the slave by its USB ID, whereas
    // SendToBootloaderMode takes the device's ID. The stop object lets the destructor end the
    // upload.
    const FirmwareUploadResult result =
        FirmwareUpdater::UploadFileToHardware(static_cast<unsigned long>(m_SerialNumber), path, &m_UploadStop,
                                              m_UploadTimeLimitSeconds);
    if (result == FirmwareUploadResult::UploadAlreadyCurrent)
    {
        KalvoSDK::Log::Info(tag, "FirmwareUpdate: Bootloader was already up to date");
    }
    else if (result == FirmwareUploadResult::UploadSucceeded)
    {
        KalvoSDK::Log::Info(tag, "FirmwareUpdate: Bootloader updated successfully");
        m_DeviceInBootloader = false;
        m_BootloaderReplaced = true;
    }
    // An upload that found the file already current counts as success.
    m_BootloaderSuccess = result != FirmwareUploadResult::UploadFailed;
    m_BootloaderRunning.store(false, std::memory_order_release);
}

YieldInstruction::StepResult Device::FirmwareUpdate::WaitUpdateBootloader()
{
    // The acquire load pairs with the worker's release store, so once it reads false the worker's
    // other writes can be seen.
    if (m_BootloaderRunning.load(std::memory_order_acquire))
    {
        return StepResult::Repeat;
    }
    // The worker has lowered its flag as its last act, so this join hardly blocks.
    JoinWorker(m_BootloaderThread);
    if (!m_BootloaderSuccess)
    {
        return Fail("WaitUpdateBootloader", "bootloader upload failed.", "FirmwareUpdate: Bootloader update failed");
    }
    const FirmwareOptions options = GetFirmwareOptions();
    // The replaced wait is used if either the slave or the device got a new bootloader. If both
    // were already current, the ordinary mode wait applies.
    return NextAfter(m_BootloaderReplaced ? options.bootloaderReplacedWaitSeconds : options.bootloaderModeWaitSeconds,
                     &FirmwareUpdate::InitializeFirmwareUpdate);
}

YieldInstruction::StepResult Device::FirmwareUpdate::InitializeFirmwareUpdate()
{
    static constexpr const char* tag = "InitializeFirmwareUpdate";
    LibraryBridge::ILibraryBridge* bridge = m_Owner->GetBridge();
    bool slaveReady = true;
    // Example: the slave's bootloader was replaced and the device's was current. Only the slave is
    // sent again, the device's flag is still true, and the step waits before the upload.
    if (m_SlaveID != 0 && !m_SlaveInBootloader)
    {
        KalvoSDK::Log::Info(tag, "FirmwareUpdate: Sending slave device to bootloader mode");
        m_SlaveInBootloader = bridge != nullptr && bridge->SendToBootloaderMode(m_SlaveID);
        slaveReady = m_SlaveInBootloader;
    }
    else if (m_DeviceInBootloader)
    {
        return Next(&FirmwareUpdate::StartUpdateFirmware);
    }
    // Covers a skipped bootloader stage as well as a device that left the mode after its own
    // bootloader was replaced.
    if (!m_DeviceInBootloader)
    {
        KalvoSDK::Log::Info(tag, "FirmwareUpdate: Sending device to bootloader mode");
        m_DeviceInBootloader = bridge != nullptr && bridge->SendToBootloaderMode(m_Owner->GetID());
    }
    if (m_DeviceInBootloader && slaveReady)
    {
        return NextAfter(GetFirmwareOptions().bootloaderModeWaitSeconds, &FirmwareUpdate::StartUpdateFirmware);
    }
    return Fail(tag, "failed to sent device to bootloader mode.",
                "Dongle::FirmwareUpdate: Failed to sent device to bootloader mode");
}

YieldInstruction::StepResult Device::FirmwareUpdate::StartUpdateFirmware()
{
    KalvoSDK::Log::Info("StartUpdateFirmware", "FirmwareUpdate: Starting firmware update");
    m_Owner->SetUpdateStatus(DeviceUpdateStatus::FirmwareUpload);
    // Same order as in StartUpdateBootloader: flag and count first, then the thread, and both set
    // back if it does not start.
    m_FirmwareRunning.store(true, std::memory_order_release);
    ++m_Owner->m_UploadWorkers;
    if (!Command::StartWorkerThread(m_FirmwareThread, "Firmware", [this] { UpdateFirmware(); }, "StartUpdateFirmware",
                                    "FirmwareUpdate: The firmware upload thread"))
    {
        --m_Owner->m_UploadWorkers;
        m_FirmwareRunning.store(false, std::memory_order_release);
        return Fail("StartUpdateFirmware", "firmware upload failed.", nullptr);
    }
    return Next(&FirmwareUpdate::WaitUpdateFirmware);
}

// Follows the pattern of UpdateBootloader on its own worker thread: slave first, stop at its
// failure, and the running flag lowered last.
void Device::FirmwareUpdate::UpdateFirmware()
{
    m_FirmwareSuccess = false;
    const std::string path = m_FirmwarePackage->GetFullPath();
    if (m_SlaveID != 0)
    {
        const FirmwareUploadResult slave = FirmwareUpdater::UploadFileToHardware(m_SlaveID, path, &m_UploadStop,
                                                                                   m_UploadTimeLimitSeconds);
        if (slave == FirmwareUploadResult::UploadFailed)
        {
            m_FirmwareRunning.store(false, std::memory_order_release);
            return;
        }
        if (slave == FirmwareUploadResult::UploadSucceeded)
        {
            m_SlaveInBootloader = false;
        }
    }
    const FirmwareUploadResult result =
        FirmwareUpdater::UploadFileToHardware(static_cast<unsigned long>(m_SerialNumber), path, &m_UploadStop,
                                              m_UploadTimeLimitSeconds);
    // The device counts as out of bootloader mode only after a real upload; already current
    // firmware still makes the stage succeed.
    if (result == FirmwareUploadResult::UploadSucceeded)
    {
        m_DeviceInBootloader = false;
        KalvoSDK::Log::Info("UpdateFirmware", "FirmwareUpdate: Firmware updated successfully");
    }
    m_FirmwareSuccess = result != FirmwareUploadResult::UploadFailed;
    m_FirmwareRunning.store(false, std::memory_order_release);
}

YieldInstruction::StepResult Device::FirmwareUpdate::WaitUpdateFirmware()
{
    if (m_FirmwareRunning.load(std::memory_order_acquire))
    {
        return StepResult::Repeat;
    }
    JoinWorker(m_FirmwareThread);
    if (!m_FirmwareSuccess)
    {
        return Fail("WaitUpdateFirmware", "firmware upload failed.", "FirmwareUpdate: Firmware update failed");
    }
    // The status is set before the clock is read and the next step polls it: the update ends when
    // something outside this step changes it.
    m_Owner->SetUpdateStatus(DeviceUpdateStatus::WaitingForReconnect);
    m_ReconnectStart = KalvoSDK::PlatformSpecific::Clock::SteadyNow();
    KalvoSDK::Log::Info("WaitUpdateFirmware", "FirmwareUpdate: Finalizing firmware update");
    return Next(&FirmwareUpdate::WaitForReconnection);
}

YieldInstruction::StepResult Device::FirmwareUpdate::WaitForReconnection()
{
    // The steady clock is used so that a change of the system time can neither cut short nor
    // stretch the timeout. The count is in nanoseconds: 1,500,000,000 becomes 1.5 seconds.
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        KalvoSDK::PlatformSpecific::Clock::SteadyNow() - m_ReconnectStart);
    const float seconds = static_cast<float>(static_cast<double>(elapsed.count()) / 1.0e9);
    // The limit is tested before the status, so a device that comes back after the limit has
    // passed is still reported as timed out.
    if (seconds > static_cast<float>(GetFirmwareOptions().reconnectTimeoutSeconds))
    {
        return Fail("WaitForReconnection", "device timed out.", "FirmwareUpdate: Device timed out");
    }
    // Any status other than WaitingForReconnect is taken as the device having returned.
    if (m_Owner->GetUpdateStatus() == DeviceUpdateStatus::WaitingForReconnect)
    {
        return StepResult::Repeat;
    }
    return Next(&FirmwareUpdate::FinishUpdating);
}

YieldInstruction::StepResult Device::FirmwareUpdate::FinishUpdating()
{
    KalvoSDK::Log::Info("FinishUpdating", "FirmwareUpdate: Finished firmware updating process");
    m_Command->SetMessageResponse("Firmware updated successfully.");
    return FinishCommand(CommandResult::Succeeded);
}

// The service's step --------------------------------------------------------

DeviceService::FirmwareUpdate::FirmwareUpdate(std::shared_ptr<Command::FirmwareUpdate> command,
                                              DeviceService* service)
    : CommandStep(std::move(command), service)
{
    _SetNextStep(nullptr, [this] { return Function(); });
}

YieldInstruction* DeviceService::FirmwareUpdate::Create(const std::shared_ptr<ICommand>& command,
                                                        DeviceService* service)
{
    return Command::CreateStep<FirmwareUpdate>(command, service);
}

YieldInstruction::StepResult DeviceService::FirmwareUpdate::Function()
{
    Device* device = nullptr;
    const uint32_t dongleId = m_Command->GetDongleID();
    // The dongle ID is tried first and the glove ID only if no dongle matches, so a command that
    // matches both updates the dongle. A negative index means not found.
    const int dongle = m_Owner->FindDongle(dongleId);
    if (dongle >= 0)
    {
        device = m_Owner->GetDongles()[dongle].get();
    }
    else
    {
        const int glove = m_Owner->FindGlove(m_Command->GetGloveID());
        if (glove >= 0)
        {
            device = m_Owner->GetGloves()[glove].get();
        }
    }
    if (device == nullptr)
    {
        m_Command->SetMessageResponse("could not find device to update the firmware.");
        KalvoSDK::Log::Error("Function", "FirmwareUpdate: Failed to find device to update the firmware");
        return FinishCommand(CommandResult::Failed);
    }
    // The device gets a command of its own, made with its ID and the same force setting. The step
    // shares ownership, so it can read the result even after the device has let go of the command.
    m_ForwardedCommand = std::make_shared<Command::FirmwareUpdate>(device->GetID(), m_Command->GetForceUpdate());
    device->EnqueueCommand(m_ForwardedCommand);
    _SetNextStep(nullptr, [this] { return WaitForCommand(); });
    return StepResult::Repeat;
}

YieldInstruction::StepResult DeviceService::FirmwareUpdate::WaitForCommand()
{
    // The service's command stays open until the device's ends, then takes over its message and
    // result, whether it succeeded or failed.
    if (!m_ForwardedCommand->IsFinished())
    {
        return StepResult::Repeat;
    }
    m_Command->SetMessageResponse(m_ForwardedCommand->GetMessageResponse());
    return FinishCommand(m_ForwardedCommand->GetResult());
}
} // namespace Devices
} // namespace HubraLite
