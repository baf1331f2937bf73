#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "HubraLite/Devices/BLEService/IBLEService.h"
#include "HubraLite/Devices/HID/RawDevice.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
// Report characteristics of the HID service are told apart by their index:
// 0 flex, 1 IMU, 2 vibration, 4 device info, 8 battery; others give 0.
HID::RawDevice::ReportIDType ReportIndexToID(unsigned int index);
// The inverse; every other id gives all bits set.
unsigned int ReportIDToIndex(HID::RawDevice::ReportIDType id);

// The bridge for gloves offering HID over GATT through the process's BLE
// service: connects to the paired gloves, reads each one's Report Map into a
// raw device, reads its device info and subscribes to flex and IMU, and turns
// every report value into a record for the device service.
//
// Threads: listener and finish callbacks run on the BLE service's threads;
// Init and SetLRAs on the caller's. The devices map and every raw device in it
// are used only under m_DevicesMutex; commands are sent and lines written
// after it is released.
// The service pointer is set by Init on the owning thread; callbacks that
// come without one send no command.
class BLEBridge final : public ILibraryBridge, public BLEService::IBLEServiceListener
{
public:
    static constexpr const char* s_HIDServiceUUID = "00001812-263f-4072-ae4c-25afae46a899";
    static constexpr const char* s_ReportUUID = "00002a4d-0000-1000-8000-00805f9b34fb";
    static constexpr const char* s_ReportMapUUID = "00002a4b-0000-1000-8000-00805f9b34fb";

    BLEBridge() = default;
    ~BLEBridge() override;

    std::string GetName() const override { return "BLEBridge"; }
    bool Init() override;

    // Five vibration level bytes for the glove; false for an unknown glove or
    // while its previous write is in progress.
    using ILibraryBridge::SetLRAs;
    bool SetLRAs(unsigned int id, unsigned char motor0, unsigned char motor1, unsigned char motor2,
                 unsigned char motor3, unsigned char motor4);

    void OnDeviceConnectionChanged(const std::string& address,
                                   const BLEService::BLEServiceConnectionState& state) override;
    void OnCharacteristicChanged(const std::string& address,
                                 const std::string& serviceUUID,
                                 const std::string& characteristicUUID,
                                 unsigned int index,
                                 ByteStream value) override;
    void OnCharacteristicRead(const std::string& address,
                              const std::string& serviceUUID,
                              const std::string& characteristicUUID,
                              unsigned int index,
                              ByteStream value) override;

    // The six bytes of an address "aa:bb:cc:dd:ee:ff" or "bthle\dev_aabbccddeeff";
    // false (bytes not read stay 0) for any other form.
    static bool ParseAddress(const std::string& address, std::array<uint8_t, 6>& bytes);
    // The device id (and serial number) of an address: its last four bytes.
    static uint32_t AddressToID(const std::array<uint8_t, 6>& bytes);

private:
    void OnBLEInitialized();
    void OnDevicesFound(const std::vector<std::string>& addresses);
    void OnDeviceConnected(const std::string& address);
    void OnDeviceDisconnected(const std::string& address);
    // Queues the command on the service; nothing without one (a listener
    // registered by its host before Init found a service).
    void Send(std::shared_ptr<ICommand> command);
    // Interprets a Report value under the lock and hands on the record.
    void InterpretReport(const std::string& address, unsigned int index, ByteStream& value, const char* tag);

    std::map<std::string, std::unique_ptr<HID::RawDevice>> m_Devices;
    KalvoSDK::Mutex m_DevicesMutex;
    BLEService::IBLEService* m_BLEService = nullptr;
};
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
