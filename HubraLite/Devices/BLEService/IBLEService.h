#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/ByteStream.h"
#include "HubraLite/CommandQueue.h"
#include "HubraLite/ICommand.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace BLEService
{
// 1 means connected; every other value means disconnected.
enum class BLEServiceConnectionState : int32_t
{
    Disconnected = 0,
    Connected = 1,
};

// What a BLE service reports: connection changes and characteristic values.
// Addresses and UUIDs come in lower case.
//
// Threads: called on the service's threads; each listener does its own
// locking.
class IBLEServiceListener
{
public:
    virtual ~IBLEServiceListener() = default;

    virtual void OnDeviceConnectionChanged(const std::string& address, const BLEServiceConnectionState& state) = 0;
    virtual void OnCharacteristicChanged(const std::string& address,
                                         const std::string& serviceUUID,
                                         const std::string& characteristicUUID,
                                         unsigned int index,
                                         ByteStream value) = 0;
    virtual void OnCharacteristicRead(const std::string& address,
                                      const std::string& serviceUUID,
                                      const std::string& characteristicUUID,
                                      unsigned int index,
                                      ByteStream value) = 0;

protected:
    IBLEServiceListener() = default;
    IBLEServiceListener(const IBLEServiceListener&) = default;
    IBLEServiceListener& operator=(const IBLEServiceListener&) = default;
};

// The base of a BLE service offering HID over GATT: a command queue the
// concrete service runs, and the listeners it reports to. No concrete service
// is part of this library; a host installs one in s_BLEService.
//
// Threads: commands are enqueued from any thread and run by the concrete
// service on its own thread (the queue's lock is the only lock between them).
// The listener list is guarded by m_ListenersMutex. The installed service is
// an atomic pointer.
class IBLEService
{
public:
    // The BLE service of the process; null until an implementation installs
    // one.
    static std::atomic<IBLEService*> s_BLEService;

    static IBLEService* GetBLEService() { return s_BLEService.load(); }
    // Destroys the installed service, if any, and clears the pointer.
    static void ReleaseBLEService();

    IBLEService();
    // Aborts every queued command.
    virtual ~IBLEService();

    IBLEService(const IBLEService&) = delete;
    IBLEService& operator=(const IBLEService&) = delete;

    // False when already registered.
    bool RegisterListener(IBLEServiceListener* listener);
    // False when not registered.
    bool DeregisterListener(IBLEServiceListener* listener);

    void InvokeCommandAsync(std::shared_ptr<ICommand> command);
    // Enqueues, then polls every 2 ms until the command has finished; blocks
    // without limit.
    CommandResult InvokeCommand(std::shared_ptr<ICommand> command);
    void ClearCommandQueue();

protected:
    CommandQueue& GetCommandQueue() { return *m_CommandQueue; }
    // A copy of the listeners, in registration order, to call outside the
    // lock.
    std::vector<IBLEServiceListener*> GetListeners() const;

private:
    std::vector<IBLEServiceListener*> m_Listeners;
    mutable KalvoSDK::Mutex m_ListenersMutex;
    std::unique_ptr<CommandQueue> m_CommandQueue;
};

// The commands a BLE service takes. Texts are stored in lower case; the
// results are filled by the service before it finishes the command.
//
// Threads: built by the caller, then shared with the service's thread; the
// caller reads a result only once the command has finished.
class BLEServiceCommandInitialize final : public ICommand
{
public:
    static const uint32_t s_UniqueID;
    explicit BLEServiceCommandInitialize(FinishCallback callback = nullptr);
    std::string GetTypeName() const override { return "BLEServiceCommandInitialize"; }
    uint32_t GetTypeID() const override { return s_UniqueID; }
    bool IsTypeID(uint32_t typeID) const override { return typeID == s_UniqueID; }
};

class BLEServiceCommandGetPairedDevices final : public ICommand
{
public:
    static const uint32_t s_UniqueID;
    explicit BLEServiceCommandGetPairedDevices(FinishCallback callback = nullptr);
    std::string GetTypeName() const override { return "BLEServiceCommandGetPairedDevices"; }
    uint32_t GetTypeID() const override { return s_UniqueID; }
    bool IsTypeID(uint32_t typeID) const override { return typeID == s_UniqueID; }

    std::vector<std::string> result;
};

class BLEServiceCommandConnectToDevice final : public ICommand
{
public:
    static const uint32_t s_UniqueID;
    explicit BLEServiceCommandConnectToDevice(const std::string& address, FinishCallback callback = nullptr);
    std::string GetTypeName() const override { return "BLEServiceCommandConnectToDevice"; }
    uint32_t GetTypeID() const override { return s_UniqueID; }
    bool IsTypeID(uint32_t typeID) const override { return typeID == s_UniqueID; }

    std::string address;
};

// The fields shared by the characteristic commands.
struct BLECharacteristic
{
    BLECharacteristic(const std::string& address,
                      const std::string& serviceUUID,
                      const std::string& characteristicUUID,
                      unsigned int index);

    std::string address;
    std::string serviceUUID;
    std::string characteristicUUID;
    uint32_t index = 0;
};

class BLEServiceCommandSubscribeToChar final : public ICommand, public BLECharacteristic
{
public:
    static const uint32_t s_UniqueID;
    BLEServiceCommandSubscribeToChar(const std::string& address,
                                     const std::string& serviceUUID,
                                     const std::string& characteristicUUID,
                                     unsigned int index,
                                     FinishCallback callback = nullptr);
    std::string GetTypeName() const override { return "BLEServiceCommandSubscribeToChar"; }
    uint32_t GetTypeID() const override { return s_UniqueID; }
    bool IsTypeID(uint32_t typeID) const override { return typeID == s_UniqueID; }
};

class BLEServiceCommandReadChar final : public ICommand, public BLECharacteristic
{
public:
    static const uint32_t s_UniqueID;
    BLEServiceCommandReadChar(std::string address,
                              std::string serviceUUID,
                              std::string characteristicUUID,
                              unsigned int index,
                              std::function<void(ICommand*)> callback);
    std::string GetTypeName() const override { return "BLEServiceCommandReadChar"; }
    uint32_t GetTypeID() const override { return s_UniqueID; }
    bool IsTypeID(uint32_t typeID) const override { return typeID == s_UniqueID; }

    ByteStream result;
};

class BLEServiceCommandWriteChar final : public ICommand, public BLECharacteristic
{
public:
    static const uint32_t s_UniqueID;
    BLEServiceCommandWriteChar(const std::string& address,
                               const std::string& serviceUUID,
                               const std::string& characteristicUUID,
                               unsigned int index,
                               ByteStream value,
                               FinishCallback callback = nullptr);
    std::string GetTypeName() const override { return "BLEServiceCommandWriteChar"; }
    uint32_t GetTypeID() const override { return s_UniqueID; }
    bool IsTypeID(uint32_t typeID) const override { return typeID == s_UniqueID; }

    ByteStream value;
};
} // namespace BLEService
} // namespace Devices
} // namespace HubraLite
