#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "HubraLite/Devices/Command/CommandStep.h"
#include "HubraLite/Devices/Command/FirmwareCommands.h"
#include "HubraLite/Devices/Device.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/Firmware/FirmwareFileInfo.h"
#include "linux/ChildProcess.h"

namespace HubraLite
{
namespace Devices
{
// A device's firmware check: looks up the newest firmware and bootloader
// packages for the device, stores them and recomputes its update status. One
// tick.
//
// Threads: the device service thread only; no lock.
class Device::FirmwareCheck final : public Command::CommandStep<Command::FirmwareCheck, Device>
{
public:
    FirmwareCheck(std::shared_ptr<Command::FirmwareCheck> command, Device* device);
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, Device* device);

private:
    StepResult Function();
};

// A device's firmware update: sends the device (and the second USB device
// that belongs to it) to bootloader mode, uploads the bootloader package when
// one is newer (or forced), then the firmware package, each on a worker
// thread, and waits for the device to come back.
//
// Threads: the steps run on the device service thread. A worker thread runs
// one upload; while it runs it reads the routine's slave id, serial number,
// upload time limit and package copies and writes the stage flags and the
// bootloader-mode flags; the service thread reads those only after it has
// seen the worker's running flag cleared (atomic, release/acquire) and has
// joined it. The destructor joins a worker that still runs; the device counts
// its running workers as updating, so the service never deletes it (and so
// never joins here on its thread) while one runs. Destroying the routine
// stops a running upload tool first (m_UploadStop, safe from any thread), so
// that a shut-down does not wait for the tool.
class Device::FirmwareUpdate final : public Command::CommandStep<Command::FirmwareUpdate, Device>
{
public:
    FirmwareUpdate(std::shared_ptr<Command::FirmwareUpdate> command, Device* device);
    ~FirmwareUpdate() override;
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, Device* device);

private:
    StepResult Function();
    StepResult InitializeBootloaderUpdate();
    StepResult StartUpdateBootloader();
    StepResult WaitUpdateBootloader();
    StepResult InitializeFirmwareUpdate();
    StepResult StartUpdateFirmware();
    StepResult WaitUpdateFirmware();
    StepResult WaitForReconnection();
    StepResult FinishUpdating();

    // The worker bodies.
    void UpdateBootloader();
    void UpdateFirmware();

    // Sets the response, logs the error with the step's tag (none for null:
    // the cause was logged already), marks the device failed and finishes
    // the command Failed.
    StepResult Fail(const char* tag, const char* response, const char* error);
    // Refusals before the update started: the status stays.
    StepResult Refuse(const char* response, const char* error);
    StepResult Next(StepResult (FirmwareUpdate::*step)());
    StepResult NextAfter(double seconds, StepResult (FirmwareUpdate::*step)());
    void JoinWorker(std::thread& worker);

    uint32_t m_SlaveID = 0;
    uint64_t m_SerialNumber = 0;
    // The device's upload time limit when the update started.
    double m_UploadTimeLimitSeconds = 0.0;
    bool m_DeviceInBootloader = false;
    bool m_SlaveInBootloader = false;
    std::optional<FirmwareFileInfo> m_BootloaderPackage;
    std::optional<FirmwareFileInfo> m_FirmwarePackage;
    std::chrono::steady_clock::time_point m_ReconnectStart;

    std::atomic<bool> m_BootloaderRunning{false};
    std::thread m_BootloaderThread;
    bool m_BootloaderSuccess = false;
    bool m_BootloaderReplaced = false;

    std::atomic<bool> m_FirmwareRunning{false};
    std::thread m_FirmwareThread;
    bool m_FirmwareSuccess = false;

    // Stopped when the routine goes away: ends a running upload tool.
    KalvoSDK::PlatformSpecific::ChildProcessStop m_UploadStop;
};

// The service's step of a firmware update: hands the update to the dongle or
// glove with the command's id and finishes with its result and response.
//
// Threads: the device service thread only; no lock.
class DeviceService::FirmwareUpdate final : public Command::CommandStep<Command::FirmwareUpdate, DeviceService>
{
public:
    FirmwareUpdate(std::shared_ptr<Command::FirmwareUpdate> command, DeviceService* service);
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, DeviceService* service);

private:
    StepResult Function();
    StepResult WaitForCommand();

    std::shared_ptr<Command::FirmwareUpdate> m_ForwardedCommand;
};
} // namespace Devices
} // namespace HubraLite
