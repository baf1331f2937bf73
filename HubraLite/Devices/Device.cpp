#include "HubraLite/Devices/Device.h"

#include <utility>

#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Devices/Command/FirmwareCommands.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/Devices/LibraryData/DeviceInfo.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace
{
// Fails a command that this build cannot carry out, with one log line, in its
// first tick.
//
// Threads: the owner's thread only, as every broroutine.
class RefusedFirmwareStep final : public YieldInstruction
{
public:
    RefusedFirmwareStep(std::shared_ptr<ICommand> command, uint32_t deviceId)
        : m_Command(std::move(command)), m_DeviceID(deviceId)
    {
        _SetNextStep(nullptr, [this] { return Refuse(); });
    }

private:
    StepResult Refuse()
    {
        KalvoSDK::Log::Error("Firmware", "Command '{}' for device {} failed: firmware update is not available!",
                             m_Command->GetTypeName(), Definitions::Utils::IDToHexString(m_DeviceID));
        m_Command->Finish(CommandResult::Failed);
        return StepResult::Done;
    }

    const std::shared_ptr<ICommand> m_Command;
    const uint32_t m_DeviceID;
};

bool IsUpdateStatusBetween(Definitions::DeviceUpdateStatus status,
                           Definitions::DeviceUpdateStatus first,
                           Definitions::DeviceUpdateStatus last)
{
    return static_cast<int32_t>(status) >= static_cast<int32_t>(first) &&
           static_cast<int32_t>(status) <= static_cast<int32_t>(last);
}
} // namespace

Device::Device(DeviceService* service,
               LibraryBridge::ILibraryBridge* bridge,
               uint32_t id,
               uint64_t serialNumber,
               Definitions::DeviceFamilyType family,
               Definitions::DeviceClassType deviceClass,
               bool hasHaptics)
    : m_Service(service)
    , m_Bridge(bridge)
    , m_ID(id)
    , m_SerialNumber(serialNumber)
    , m_Family(family)
    , m_Class(deviceClass)
    , m_HasHaptics(hasHaptics)
    , m_Commands(std::make_unique<CommandQueue>("Device " + Definitions::Utils::IDToHexString(id)))
{
    // A command for the device is run by the service's thread: it wakes it.
    m_Commands->SetWakeTarget(service);
    AddStepFactory(Command::FirmwareCheck::StaticTypeID(), &Device::CreateFirmwareStep);
    AddStepFactory(Command::FirmwareUpdate::StaticTypeID(), &Device::CreateFirmwareStep);
}

Device::~Device() = default;

void Device::Update(float deltaSeconds)
{
    ProcessCommands(deltaSeconds);
    PostUpdate(deltaSeconds);
}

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

void Device::FinishFirmwareUpdate()
{
}

bool Device::IsUpdatingFirmware() const
{
    return IsUpdateStatusBetween(m_UpdateStatus, Definitions::DeviceUpdateStatus::UpdateStarted,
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
    return m_Commands->HasCommands() ? 0.0 : Service::s_NoTimedDuty;
}

void Device::UpdateFirmwareUpdateStatus()
{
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
    m_StepFactories.Process(*m_Commands, this, [this](ICommand& command) {
        KalvoSDK::Log::Warn("Device Service", "Device {} could not process command '{}'!", m_ID,
                            command.GetTypeName());
    });
}

YieldInstruction* Device::CreateFirmwareStep(const std::shared_ptr<ICommand>& command, Device* device)
{
    if (command == nullptr)
    {
        return nullptr;
    }
    uint32_t deviceId = 0;
    if (device != nullptr)
    {
        deviceId = device->GetID();
    }
    else if (command->IsTypeID(Command::BaseDeviceCommand::StaticTypeID()))
    {
        deviceId = static_cast<const Command::BaseDeviceCommand&>(*command).GetGloveID();
    }
    return new RefusedFirmwareStep(command, deviceId);
}

void Device::AddStepFactory(uint32_t typeID, StepFactory factory)
{
    m_StepFactories.Add(typeID, std::move(factory));
}
} // namespace Devices
} // namespace HubraLite
