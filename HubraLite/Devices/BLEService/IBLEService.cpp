/*
 * Provides the common part of a BLE service: the process-wide instance pointer, the listener list
 * and the queue that commands pass through. Callers build a command object and hand it to
 * InvokeCommandAsync, or to InvokeCommand when they need to wait for the result. The command
 * constructors fix priority and parallel use and bring addresses and UUIDs to lower case. The
 * listener list has its own mutex, separate from the queue.
 */
#include "HubraLite/Devices/BLEService/IBLEService.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace BLEService
{
namespace
{
std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

// The type ids, drawn in this order; the fourth, fifth and ninth are kept for
// command kinds (MTU request, service discovery, descriptor write) that
// nothing builds.
const uint32_t BLEServiceCommandInitialize::s_UniqueID = ICommand::GenerateNewTypeID();
const uint32_t BLEServiceCommandGetPairedDevices::s_UniqueID = ICommand::GenerateNewTypeID();
const uint32_t BLEServiceCommandConnectToDevice::s_UniqueID = ICommand::GenerateNewTypeID();
namespace
{
// Nothing reads these constants, but their initializers still draw a number. Statics in one source
// file are initialized from top to bottom, so removing or moving one of them would change the draw
// that later commands get.
[[maybe_unused]] const uint32_t s_RequestMTUTypeID = ICommand::GenerateNewTypeID();
[[maybe_unused]] const uint32_t s_DiscoverServicesTypeID = ICommand::GenerateNewTypeID();
} // namespace
const uint32_t BLEServiceCommandSubscribeToChar::s_UniqueID = ICommand::GenerateNewTypeID();
const uint32_t BLEServiceCommandReadChar::s_UniqueID = ICommand::GenerateNewTypeID();
const uint32_t BLEServiceCommandWriteChar::s_UniqueID = ICommand::GenerateNewTypeID();
namespace
{
[[maybe_unused]] const uint32_t s_WriteDescTypeID = ICommand::GenerateNewTypeID();
} // namespace

// The constant initializer sets this before any dynamic initialization runs, so other static
// constructors already find a null pointer here.
std::atomic<IBLEService*> IBLEService::s_BLEService{nullptr};

void IBLEService::ReleaseBLEService()
{
    // The exchange gives the pointer to just one of several concurrent callers; the others get
    // null, and deleting null does nothing. The static pointer is already cleared while the
    // destructor runs.
    IBLEService* service = s_BLEService.exchange(nullptr);
    delete service;
}

IBLEService::IBLEService() : m_CommandQueue(std::make_unique<CommandQueue>("BLEService"))
{
}

IBLEService::~IBLEService()
{
    // Commands are aborted while the queue and the listener list still exist. The members of a
    // derived service are already destroyed at this point.
    m_CommandQueue->AbortAllCommands();
}

// Refuses null and duplicates, so a single DeregisterListener call removes a listener completely.
// Listeners are not owned and have to deregister before they are destroyed, as BLEBridge does in
// its destructor.
bool IBLEService::RegisterListener(IBLEServiceListener* listener)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ListenersMutex);
    if (listener == nullptr || std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end())
    {
        return false;
    }
    m_Listeners.push_back(listener);
    return true;
}

bool IBLEService::DeregisterListener(IBLEServiceListener* listener)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ListenersMutex);
    const auto found = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (found == m_Listeners.end())
    {
        return false;
    }
    m_Listeners.erase(found);
    return true;
}

// Returns a copy so that the caller can notify listeners without holding the mutex, and a listener
// may then register or deregister from within its callback. A copy taken earlier can still contain
// a listener that was removed since.
std::vector<IBLEServiceListener*> IBLEService::GetListeners() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_ListenersMutex);
    return m_Listeners;
}

void IBLEService::InvokeCommandAsync(std::shared_ptr<ICommand> command)
{
    m_CommandQueue->Enqueue(std::move(command));
}

// Blocks until the command is finished, looking every 2 ms and without a time limit. It must not
// be called on the thread that has to finish the command, because the wait would then never end.
CommandResult IBLEService::InvokeCommand(std::shared_ptr<ICommand> command)
{
    if (command == nullptr)
    {
        return CommandResult::Failed;
    }
    // Passed as a copy, unlike in InvokeCommandAsync, because the loop below still needs its own
    // reference.
    m_CommandQueue->Enqueue(command);
    while (!command->IsFinished())
    {
        std::this_thread::sleep_for(std::chrono::nanoseconds(2000000));
    }
    return command->GetResult();
}

void IBLEService::ClearCommandQueue()
{
    // Listeners stay registered; only the commands are affected.
    m_CommandQueue->AbortAllCommands();
}

BLEServiceCommandInitialize::BLEServiceCommandInitialize(FinishCallback callback) : ICommand(std::move(callback))
{
    // These two belong to the ICommand base, so they are assigned in the body; a member
    // initializer list cannot set members of a base class.
    m_Priority = 2;
    m_ParallelAllowed = false;
}

BLEServiceCommandGetPairedDevices::BLEServiceCommandGetPairedDevices(FinishCallback callback)
    : ICommand(std::move(callback))
{
    m_Priority = 1;
    m_ParallelAllowed = false;
}

BLEServiceCommandConnectToDevice::BLEServiceCommandConnectToDevice(const std::string& deviceAddress,
                                                                   FinishCallback callback)
    : ICommand(std::move(callback)), address(Lower(deviceAddress))
{
    m_Priority = 1;
    m_ParallelAllowed = false;
}

// The index tells characteristics with the same UUID apart: BLEBridge uses one Report UUID with
// index 0 for flex and 1 for IMU.
BLECharacteristic::BLECharacteristic(const std::string& deviceAddress,
                                     const std::string& service,
                                     const std::string& characteristic,
                                     unsigned int characteristicIndex)
    : address(Lower(deviceAddress))
    , serviceUUID(Lower(service))
    , characteristicUUID(Lower(characteristic))
    , index(characteristicIndex)
{
}

BLEServiceCommandSubscribeToChar::BLEServiceCommandSubscribeToChar(const std::string& deviceAddress,
                                                                   const std::string& service,
                                                                   const std::string& characteristic,
                                                                   unsigned int characteristicIndex,
                                                                   FinishCallback callback)
    : ICommand(std::move(callback)), BLECharacteristic(deviceAddress, service, characteristic, characteristicIndex)
{
    m_Priority = 2;
    m_ParallelAllowed = false;
}

// A null callback, as BLEBridge passes, becomes an empty std::function.
BLEServiceCommandReadChar::BLEServiceCommandReadChar(std::string deviceAddress,
                                                     std::string service,
                                                     std::string characteristic,
                                                     unsigned int characteristicIndex,
                                                     std::function<void(ICommand*)> callback)
    : ICommand(std::move(callback)), BLECharacteristic(deviceAddress, service, characteristic, characteristicIndex)
{
    m_Priority = 0;
    m_ParallelAllowed = false;
}

BLEServiceCommandWriteChar::BLEServiceCommandWriteChar(const std::string& deviceAddress,
                                                       const std::string& service,
                                                       const std::string& characteristic,
                                                       unsigned int characteristicIndex,
                                                       ByteStream data,
                                                       FinishCallback callback)
    : ICommand(std::move(callback))
    , BLECharacteristic(deviceAddress, service, characteristic, characteristicIndex)
    , value(std::move(data))
{
    m_Priority = 0;
    m_ParallelAllowed = false;
}
} // namespace BLEService
} // namespace Devices
} // namespace HubraLite
