/*
 * Owns the library bridges and the gloves, dongles and advertised gloves, and routes commands to
 * them. Bridges hand in records through AddIncomingLibraryData, which stores them under a lock and
 * wakes the service if needed. ProcessCommandQueue takes a batch of commands and either runs them
 * here step by step or passes them to the queue of the glove or dongle they name. Gloves are found
 * through an ID index that has to match the glove list, the other devices by searching their
 * lists. Sinks and handlers can be swapped while the service runs, each under its own mutex.
 */
#include "HubraLite/Devices/DeviceService.h"

#include <algorithm>
#include <utility>

#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Devices/Advertisements/AdvertisedGlove.h"
#include "HubraLite/Devices/Advertisements/ServicePairing.h"
#include "HubraLite/Devices/Command/DeviceCommands.h"
#include "HubraLite/Devices/Dongles/Dongle.h"
#include "HubraLite/Devices/Firmware/DeviceFirmwareSteps.h"
#include "HubraLite/Devices/Firmware/FirmwareUpdater.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "linux/Lock.h"

#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Devices
{
namespace SettingsFiles = Definitions::Settings;

namespace
{
// Linear search that gives the position of the first device with the ID, or -1. The position holds
// only until the list is next changed.
template <typename DeviceT>
int FindDevice(const DeviceService::DeviceList<DeviceT>& devices, uint32_t id)
{
    const auto found = std::find_if(devices.begin(), devices.end(), [id](const auto& device) {
        return device->GetID() == id;
    });
    return found == devices.end() ? -1 : static_cast<int>(found - devices.begin());
}
} // namespace

DeviceService::DeviceService(const SettingsFiles::SettingsLocation& location)
    : Service(s_Name, s_UpdateIntervalMicroseconds)
    // A device settings file holding another kind of settings is left as it
    // is (one line): the service runs on the default device settings.
    , m_DeviceSettings(dynamic_cast<SettingsFiles::DeviceSettings*>(
          SettingsFiles::BaseSettings::LoadOrCreateOwnKind(SettingsFiles::SettingsType::Devices, location)))
{
    // Ties the queue to the service before the bridges start below.
    AttachCommandQueue(m_Commands);
    // These three commands run in the service itself. Another command type aimed at the service
    // finds no factory in RunServiceCommand and finishes Failed.
    m_StepFactories[Command::Pair::StaticTypeID()] = &Pair::Create;
    m_StepFactories[Command::Unpair::StaticTypeID()] = &Unpair::Create;
    m_StepFactories[Command::FirmwareUpdate::StaticTypeID()] = &FirmwareUpdate::Create;
    FirmwareUpdater::UpdateFirmwareUpdateAvailability();

    // The process's built-in bridges: by default the USB HID bridge first,
    // then the dongle host library's.
    for (auto& bridge : LibraryBridge::CreateBuiltInBridges())
    {
        if (bridge != nullptr)
        {
            StartBridge(std::move(bridge));
        }
    }
}

DeviceService::~DeviceService()
{
    // Has to come first: the lists below are cleared without a lock, and leaving the stop to the
    // base destructor would be too late, since this class's members are destroyed before it runs.
    StopBeforeDestruction();
    // Gloves first: a glove's unpair worker may still be calling its bridge.
    m_Gloves.clear();
    m_GloveIndices.clear();
    m_AdvertisedGloves.clear();
    m_Dongles.clear();
    // Each bridge joins its threads; until then they are refused by the
    // stopped service.
    m_Bridges.clear();
    // Records accepted after the last tick.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_IncomingMutex);
    m_IncomingLibraryData.clear();
}

bool DeviceService::AddLibraryBridge(std::unique_ptr<LibraryBridge::ILibraryBridge> bridge)
{
    if (bridge == nullptr)
    {
        KalvoSDK::Log::Error("DeviceService", "Library Bridge to add is null!");
        return false;
    }
    return StartBridge(std::move(bridge));
}

// Returns whether Init succeeded. A bridge that failed is kept in m_Bridges all the same, so
// StopBridges and the destructor reach it too.
bool DeviceService::StartBridge(std::unique_ptr<LibraryBridge::ILibraryBridge> bridge)
{
    static constexpr const char* tag = "DeviceService";
    // The service and the vendor ID are set before Init, so that whatever Init starts already
    // finds them in place.
    bridge->SetDeviceService(this);
    if (m_DeviceSettings != nullptr)
    {
        bridge->SetMakerVendorID(m_DeviceSettings->GetMakerVendorID());
    }
    const bool started = bridge->Init();
    if (started)
    {
        KalvoSDK::Log::Info(tag, "Succesfully started the Library Bridge named: {}.", bridge->GetName());
    }
    else
    {
        KalvoSDK::Log::Error(tag, "Unsuccesfully started the Library Bridge named: {}.", bridge->GetName());
    }
    m_Bridges.push_back(std::move(bridge));
    return started;
}

void DeviceService::StopBridges()
{
    for (auto& bridge : m_Bridges)
    {
        bridge->Stop();
    }
}

void DeviceService::SetGloveDataSinks(GloveDataSinks sinks)
{
    // Null entries are dropped here, so users of the list need not test for them.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), nullptr), sinks.end());
    auto list = std::make_unique<const GloveDataSinks>(std::move(sinks));
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_SinkListMutex);
    // The new list is published before m_SinkList lets go of the old one. In the opposite order
    // the service thread could be left with a pointer to a deleted list.
    m_GloveDataSinks.Set(list.get());
    // The service thread holds the new list, if any; the old one goes.
    m_SinkList = std::move(list);
}

DeviceService::GloveDataSinks DeviceService::GetGloveDataSinks() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_SinkListMutex);
    // Returns a copy made under the lock, so a later SetGloveDataSinks does not affect the
    // caller's list.
    return m_SinkList != nullptr ? *m_SinkList : GloveDataSinks();
}

void DeviceService::RegisterOnDeviceDataStream(DeviceDataHandler handler)
{
    // An empty handler becomes a null pointer, which unregisters the current one. Shared ownership
    // lets a holder of the old handler finish with it after the swap.
    auto shared = handler ? std::make_shared<const DeviceDataHandler>(std::move(handler)) : nullptr;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_HandlersMutex);
    m_OnDeviceData = std::move(shared);
}

// Works like RegisterOnDeviceDataStream and shares its mutex; the two handlers are replaced
// independently.
void DeviceService::RegisterOnLandscapeDataStream(LandscapeDataHandler handler)
{
    auto shared = handler ? std::make_shared<const LandscapeDataHandler>(std::move(handler)) : nullptr;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_HandlersMutex);
    m_OnLandscapeData = std::move(shared);
}

void DeviceService::EnqueueCommand(std::shared_ptr<ICommand> command)
{
    m_Commands.Enqueue(std::move(command));
}

void DeviceService::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    m_Commands.EnqueueAndWaitForCommand(command);
}

bool DeviceService::AddIncomingLibraryData(LibraryData::BaseLibraryData* data)
{
    if (data == nullptr)
    {
        KalvoSDK::Log::Error("AddIncomingLibraryData", "Library data to add is null!");
        return false;
    }
    // A stopped service refuses records, so bridge threads that are still winding down cannot add
    // to the inbox.
    if (!IsRunning())
    {
        return false;
    }
    bool wake = false;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_IncomingMutex);
        m_IncomingLibraryData.emplace_back(data);
        // The record is read while the lock is still held: once it is released, the service thread
        // may take the record, and data must not be touched any more.
        wake = m_InboxWakes.OnRecord(data->GetType(), data->GetDeviceID());
    }
    if (wake)
    {
        // Called after the lock is released, so the woken thread does not run straight into a held
        // mutex.
        Wake();
    }
    return true;
}

// Sorts one batch by command target. A command is reported to the queue as handled when it has
// finished or has been passed to a device; a service command that is still running is not, so that
// its broroutine can be continued in a later pass.
void DeviceService::ProcessCommandQueue()
{
    static constexpr const char* tag = "ProcessCommandQueue";
    const CommandQueue::CommandList batch = m_Commands.UpdateCurrentCommandBatch();
    for (const auto& command : batch)
    {
        // This type check has to stay ahead of the static_cast below, which does no checking of
        // its own.
        if (!command->IsTypeID(Command::BaseDeviceCommand::StaticTypeID()))
        {
            KalvoSDK::Log::Error(tag, "Commmand type ID {} is not supported in the device service!",
                                 command->GetTypeID());
            command->Finish(CommandResult::Failed);
            m_Commands.HandledCurrentCommandBatchCommand(command);
            continue;
        }

        auto& deviceCommand = static_cast<Command::BaseDeviceCommand&>(*command);
        Device* target = nullptr;
        uint32_t targetId = 0;
        const char* notFound = nullptr;
        switch (deviceCommand.GetCommandTarget())
        {
        case Command::CommandTarget::DeviceService:
            if (!RunServiceCommand(command))
            {
                m_Commands.HandledCurrentCommandBatchCommand(command);
            }
            continue;
        case Command::CommandTarget::Glove:
        {
            targetId = deviceCommand.GetGloveID();
            const int index = FindGlove(targetId);
            target = index < 0 ? nullptr : m_Gloves[index].get();
            notFound = "glove not found.";
            break;
        }
        case Command::CommandTarget::Dongle:
        {
            targetId = deviceCommand.GetDongleID();
            const int index = FindDongle(targetId);
            target = index < 0 ? nullptr : m_Dongles[index].get();
            notFound = "dongle not found.";
            break;
        }
        default:
            KalvoSDK::Log::Error(tag, "Command '{}' does not have a valid command target!", command->GetTypeName());
            // The response text is set before Finish, so whoever waits for the command finds it
            // filled in.
            deviceCommand.SetMessageResponse("command not found.");
            command->Finish(CommandResult::Failed);
            m_Commands.HandledCurrentCommandBatchCommand(command);
            continue;
        }

        if (target != nullptr)
        {
            // From here the device's queue carries the command and its steps set the result. The
            // service only marks its own part as handled, without calling Finish.
            target->EnqueueCommand(command);
        }
        else
        {
            // Haptics come many times a second and nobody waits for them: a
            // glove that has left must not fill the log.
            if (command->IsTypeID(Command::SetHaptics::StaticTypeID()))
            {
                m_MissingGloveHapticsLines.Error(targetId, 0, tag, "Device {} for Command '{}' does not exist!",
                                                 Definitions::Utils::IDToHexString(targetId),
                                                 command->GetTypeName());
            }
            else
            {
                KalvoSDK::Log::Error(tag, "Device {} for Command '{}' does not exist!",
                                     Definitions::Utils::IDToHexString(targetId), command->GetTypeName());
            }
            deviceCommand.SetMessageResponse(notFound);
            command->Finish(CommandResult::Failed);
        }
        m_Commands.HandledCurrentCommandBatchCommand(command);
    }
}

// Advances a service command by one step and returns true while it needs more. On the first pass a
// Pair command has no broroutine, so its factory creates one and StartBroroutine runs it; later
// passes find it and call MoveNext.
bool DeviceService::RunServiceCommand(const std::shared_ptr<ICommand>& command)
{
    bool running = false;
    if (YieldInstruction* broroutine = m_Commands.GetBroroutine(command.get()))
    {
        running = broroutine->MoveNext();
    }
    else
    {
        const auto factory = m_StepFactories.find(command->GetTypeID());
        YieldInstruction* created = factory != m_StepFactories.end() ? factory->second(command, this) : nullptr;
        // Covers both a command type without a factory and a factory that declines the command.
        if (created == nullptr)
        {
            command->Finish(CommandResult::Failed);
            return false;
        }
        running = m_Commands.StartBroroutine(command, created);
    }
    if (!running && !command->IsFinished())
    {
        // Steps that end without a result must not leave their caller waiting.
        FinishCommandWithoutResult(*command);
    }
    // A step may finish its command while its broroutine still has steps left; that counts as
    // done, and the caller then reports it as handled.
    return running && !command->IsFinished();
}

int DeviceService::FindGlove(uint32_t id) const
{
    // Every record of a glove looks it up: by its id, not through the list.
    const auto found = m_GloveIndices.find(id);
    return found == m_GloveIndices.end() ? -1 : static_cast<int>(found->second);
}

// Rebuilds the index from the list, needed whenever gloves are removed or reordered. Taking out
// the glove at position 1 of three moves the last from 2 to 1, while the old index would still say
// 2.
void DeviceService::IndexGloves()
{
    m_GloveIndices.clear();
    for (size_t index = 0; index < m_Gloves.size(); ++index)
    {
        // The first glove with an id keeps it.
        m_GloveIndices.emplace(m_Gloves[index]->GetID(), index);
    }
}

int DeviceService::FindDongle(uint32_t id) const
{
    return FindDevice(m_Dongles, id);
}

int DeviceService::FindAdvertisedGlove(uint32_t id) const
{
    return FindDevice(m_AdvertisedGloves, id);
}

void DeviceService::AddGlove(std::unique_ptr<Gloves::BaseGlove> glove)
{
    if (glove != nullptr)
    {
        ApplyDeviceSettings(*glove);
        // Done before the push and the move: the list's present size is the position the glove is
        // about to get, so with two gloves held the new one is entered at 2, and its ID can still
        // be read.
        m_GloveIndices.emplace(glove->GetID(), m_Gloves.size());
        m_Gloves.push_back(std::move(glove));
    }
}

void DeviceService::AddDongle(std::unique_ptr<Dongles::Dongle> dongle)
{
    if (dongle != nullptr)
    {
        ApplyDeviceSettings(*dongle);
        m_Dongles.push_back(std::move(dongle));
    }
}

void DeviceService::ApplyDeviceSettings(Device& device) const
{
    // Without device settings the device keeps its built-in default time limit.
    if (m_DeviceSettings != nullptr)
    {
        device.SetFirmwareUploadTimeLimitSeconds(m_DeviceSettings->GetFirmwareUploadTimeLimitSeconds());
    }
}

void DeviceService::AddAdvertisedGlove(std::unique_ptr<Advertisements::AdvertisedGlove> glove)
{
    if (glove != nullptr)
    {
        m_AdvertisedGloves.push_back(std::move(glove));
    }
}

// Does nothing without settings or with automatic pairing off. Otherwise it only queues a Pair
// command for each advertised glove; the pairing itself runs when ProcessCommandQueue reaches
// those commands.
void DeviceService::AutoPair()
{
    if (m_DeviceSettings == nullptr || !m_DeviceSettings->GetAutoPair())
    {
        return;
    }
    for (const auto& advertised : m_AdvertisedGloves)
    {
        m_Commands.Enqueue(std::make_shared<Command::Pair>(advertised->GetID()));
    }
}
} // namespace Devices
} // namespace HubraLite
