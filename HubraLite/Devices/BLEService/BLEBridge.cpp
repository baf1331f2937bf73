/*
 * Connects paired Bluetooth LE gloves and turns their HID reports into records for the device
 * service. Init queues an initialize command; its success registers the listener and asks for the
 * paired addresses, which are then connected one by one. A connection creates a raw device and
 * requests its Report Map, and the arrival of that map triggers the device info read and the flex
 * and IMU subscriptions. Later values pass through InterpretReport to HandOver. Callbacks share
 * m_Devices, keyed by address and guarded by m_DevicesMutex.
 */
#include "HubraLite/Devices/BLEService/BLEBridge.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "HubraLite/Devices/LibraryData/DeviceDisconnect.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
namespace
{
using HID::RawDevice;
using ReportID = RawDevice::ReportIDType;
using namespace BLEService;

// Stands for "no such characteristic"; it lies far outside the real indexes 0 to 8.
constexpr unsigned int s_NoIndex = 0xFFFFFFFFu;
} // namespace

// The first three indexes are one below the numeric id, while 4 and 8 are equal to it: index 2 is
// id 3, index 4 is id 4. Index 3 has no report. A change here needs the matching change in
// ReportIDToIndex.
ReportID ReportIndexToID(unsigned int index)
{
    switch (index)
    {
    case 0: return ReportID::Flex;
    case 1: return ReportID::IMU;
    case 2: return ReportID::Vibration;
    case 4: return ReportID::DeviceInfo;
    case 8: return ReportID::Battery;
    default: return ReportID::None;
    }
}

unsigned int ReportIDToIndex(ReportID id)
{
    switch (static_cast<uint8_t>(id))
    {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    case 8: return 8;
    default: return s_NoIndex;
    }
}

// Deregisters first, so that the service no longer lists this bridge while it is being torn down.
// The shared service goes through ReleaseBLEService, which also clears the static pointer to it; a
// different instance is deleted directly. The devices lock is taken only after the service is
// gone.
BLEBridge::~BLEBridge()
{
    if (m_BLEService != nullptr)
    {
        m_BLEService->DeregisterListener(this);
        if (IBLEService::GetBLEService() == m_BLEService)
        {
            IBLEService::ReleaseBLEService();
        }
        else
        {
            delete m_BLEService;
        }
        m_BLEService = nullptr;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    m_Devices.clear();
}

// Returns false only when there is no device service. Without a BLE service the bridge still
// counts as initialized and simply stays idle. Otherwise true means that the initialize command
// was queued, and its outcome is known only in the callback.
bool BLEBridge::Init()
{
    static constexpr const char* tag = "Init";
    if (GetDeviceService() == nullptr)
    {
        KalvoSDK::Log::Error(tag, "No Device Service");
        return false;
    }
    KalvoSDK::Log::Info(tag, "BLEEEEEEE: getting service");
    m_BLEService = IBLEService::GetBLEService();
    if (m_BLEService == nullptr)
    {
        return true;
    }
    KalvoSDK::Log::Info(tag, "BLEEEEEEE: initialize service");
    m_BLEService->InvokeCommandAsync(std::make_shared<BLEServiceCommandInitialize>([this](ICommand* command) {
        if (command->GetResult() == CommandResult::Succeeded)
        {
            OnBLEInitialized();
        }
        else
        {
            KalvoSDK::Log::Error("operator()", "BLEEEEEEE: We are unable to init the BLE service.");
        }
    }));
    return true;
}

void BLEBridge::OnBLEInitialized()
{
    // Registration comes before the connect commands are queued, so that the connection changes
    // they cause reach this bridge.
    m_BLEService->RegisterListener(this);
    KalvoSDK::Log::Info("OnBLEInitialized", "BLEEEEEEE: getting paired devices");
    m_BLEService->InvokeCommandAsync(std::make_shared<BLEServiceCommandGetPairedDevices>([this](ICommand* command) {
        if (command->GetResult() == CommandResult::Succeeded)
        {
            // The cast is valid because the callback receives the command it was built with, which
            // is the one created here.
            OnDevicesFound(static_cast<BLEServiceCommandGetPairedDevices*>(command)->result);
        }
        else
        {
            KalvoSDK::Log::Error("operator()", "BLEEEEEEE: We're unable to get the BLE devices.");
        }
    }));
}

void BLEBridge::OnDevicesFound(const std::vector<std::string>& addresses)
{
    for (const std::string& address : addresses)
    {
        KalvoSDK::Log::Info("OnDevicesFound", "BLEEEEEEE: connect to device");
        // No finish callback is given: a successful connection shows up through
        // OnDeviceConnectionChanged.
        m_BLEService->InvokeCommandAsync(std::make_shared<BLEServiceCommandConnectToDevice>(address));
    }
}

void BLEBridge::Send(std::shared_ptr<ICommand> command)
{
    if (m_BLEService != nullptr)
    {
        m_BLEService->InvokeCommandAsync(std::move(command));
    }
}

void BLEBridge::OnDeviceConnectionChanged(const std::string& address, const BLEServiceConnectionState& state)
{
    KalvoSDK::Log::Info("OnDeviceConnectionChanged", "BLEEEEEEE: a device state changed");
    // Any state other than Connected is handled as a disconnect; OnDeviceDisconnected ignores
    // addresses that are not in the map.
    if (state == BLEServiceConnectionState::Connected)
    {
        OnDeviceConnected(address);
    }
    else
    {
        OnDeviceDisconnected(address);
    }
}

// Tries the colon form first, then the "bthle\dev_" form, and keeps the better match. With
// "bthle\dev_aabbccddeeff" the first scan reads only the leading b as a hex digit and stops with
// read = 1; the second scan reads six values and replaces them. "aa:bb:zz" gives read = 2, so the
// bytes are aa, bb and four zeros, and the result is false.
bool BLEBridge::ParseAddress(const std::string& address, std::array<uint8_t, 6>& bytes)
{
    bytes.fill(0);
    unsigned int parts[6] = {};
    int read = std::sscanf(address.c_str(), "%x:%x:%x:%x:%x:%x", &parts[0], &parts[1], &parts[2], &parts[3],
                           &parts[4], &parts[5]);
    if (read != 6)
    {
        unsigned int other[6] = {};
        // The width of 2 splits the digits into bytes, since this form has no separators between
        // them.
        const int second = std::sscanf(address.c_str(), "bthle\\dev_%02x%02x%02x%02x%02x%02x", &other[0],
                                       &other[1], &other[2], &other[3], &other[4], &other[5]);
        if (second == 6 || second > read)
        {
            std::copy(other, other + 6, parts);
            read = second;
        }
    }
    // sscanf returns a negative count for empty input, in which case the loop copies nothing.
    for (int i = 0; i < 6 && i < read; ++i)
    {
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(parts[i]);
    }
    return read == 6;
}

uint32_t BLEBridge::AddressToID(const std::array<uint8_t, 6>& bytes)
{
    // aa:bb:cc:dd:ee:ff becomes 0xCCDDEEFF; the first two bytes play no part. The casts come
    // before the shifts because a byte is promoted to int, where a shift by 24 could reach the
    // sign bit.
    return (static_cast<uint32_t>(bytes[2]) << 24) | (static_cast<uint32_t>(bytes[3]) << 16) |
           (static_cast<uint32_t>(bytes[4]) << 8) | bytes[5];
}

void BLEBridge::OnDeviceConnected(const std::string& address)
{
    static constexpr const char* tag = "OnDeviceConnected";
    KalvoSDK::Log::Info(tag, "BLEEEEEEE: We connected to the BLE device just fine. ");
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
        // A repeated connect report for a known glove ends here, which keeps its raw device and
        // the report map already loaded into it.
        if (m_Devices.count(address) != 0)
        {
            return;
        }
    }
    std::array<uint8_t, 6> bytes{};
    if (!ParseAddress(address, bytes))
    {
        KalvoSDK::Log::Info(tag, "BLEEEEEEE: Invalid MAC Address!");
    }
    const uint32_t id = AddressToID(bytes);
    KalvoSDK::Log::Info(tag, "BLEEEEEEE: {} Remapped 0x{:X}", address, id);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
        // The lock was released since the first test, so another callback may have added the
        // address meanwhile. emplace then leaves the existing entry alone, and only the callback
        // that inserted the device goes on to request the report map.
        if (!m_Devices.emplace(address, std::make_unique<RawDevice>(this, id, id)).second)
        {
            return;
        }
    }
    KalvoSDK::Log::Info(tag, "BLEEEEEEE: Trying to read report map");
    // The value comes back through OnCharacteristicRead, so no finish callback is needed.
    Send(std::make_shared<BLEServiceCommandReadChar>(address, s_HIDServiceUUID, s_ReportMapUUID, 0, nullptr));
}

void BLEBridge::OnDeviceDisconnected(const std::string& address)
{
    KalvoSDK::Log::Info("OnDeviceDisconnected",
                        "BLEEEEEEE: We connected to less than two devices. going to searching mode.");
    uint32_t id = 0;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
        const auto found = m_Devices.find(address);
        if (found == m_Devices.end())
        {
            return;
        }
        // The id must be read before the erase, which destroys the raw device. Because the entry
        // is gone afterwards, a second disconnect report for the same address produces no further
        // record.
        id = found->second->GetDeviceID();
        m_Devices.erase(found);
    }
    HandOver(std::make_unique<LibraryData::DeviceDisconnect>(id));
}

// Holds the lock through both the interpretation and HandOver, so the raw device cannot be erased
// by a disconnect while it is in use. The unique_ptr takes ownership of the record that
// InterpretDataStream returns.
void BLEBridge::InterpretReport(const std::string& address, unsigned int index, ByteStream& value, const char* tag)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
    const auto found = m_Devices.find(address);
    if (found == m_Devices.end())
    {
        KalvoSDK::Log::Error(tag, "BLEEEEEEE: Unknown device?!");
        return;
    }
    std::unique_ptr<LibraryData::BaseLibraryData> record(
        found->second->InterpretDataStream(ReportIndexToID(index), value));
    HandOver(std::move(record));
}

void BLEBridge::OnCharacteristicRead(const std::string& address,
                                     const std::string& serviceUUID,
                                     const std::string& characteristicUUID,
                                     unsigned int index,
                                     ByteStream value)
{
    static constexpr const char* tag = "OnCharacteristicRead";
    bool known = false;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
        known = m_Devices.count(address) != 0;
    }
    if (!known)
    {
        KalvoSDK::Log::Error(tag, "BLEEEEEEE: Unknown device?!");
        return;
    }
    // UUIDs are compared as exact text, and the constants are in lower case.
    if (serviceUUID != s_HIDServiceUUID)
    {
        return;
    }
    if (characteristicUUID == s_ReportMapUUID)
    {
        KalvoSDK::Log::Info(tag, "BLEEEEEEE: parsing mapping.");
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
            // The lookup is repeated because the glove may have disconnected after the known test
            // released the lock.
            const auto found = m_Devices.find(address);
            if (found == m_Devices.end())
            {
                return;
            }
            if (!found->second->SetReportMapData(value))
            {
                KalvoSDK::Log::Error(tag, "BLEEEEEEE: mapping is corrupt.");
            }
        }
        // The device info value returns to this same function as a Report read with index 4. Flex
        // and IMU, indexes 0 and 1, are subscribed to instead and arrive in
        // OnCharacteristicChanged.
        Send(std::make_shared<BLEServiceCommandReadChar>(address, s_HIDServiceUUID, s_ReportUUID,
                                                         ReportIDToIndex(ReportID::DeviceInfo), nullptr));
        Send(std::make_shared<BLEServiceCommandSubscribeToChar>(address, s_HIDServiceUUID, s_ReportUUID,
                                                                ReportIDToIndex(ReportID::Flex)));
        Send(std::make_shared<BLEServiceCommandSubscribeToChar>(address, s_HIDServiceUUID, s_ReportUUID,
                                                                ReportIDToIndex(ReportID::IMU)));
    }
    else if (characteristicUUID == s_ReportUUID)
    {
        InterpretReport(address, index, value, tag);
    }
}

void BLEBridge::OnCharacteristicChanged(const std::string& address,
                                        const std::string& serviceUUID,
                                        const std::string& characteristicUUID,
                                        unsigned int index,
                                        ByteStream value)
{
    static constexpr const char* tag = "OnCharacteristicChanged";
    // Other characteristics are not interpreted; the lookup here only serves to log an unknown
    // address.
    if (serviceUUID != s_HIDServiceUUID || characteristicUUID != s_ReportUUID)
    {
        bool known = false;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
            known = m_Devices.count(address) != 0;
        }
        if (!known)
        {
            KalvoSDK::Log::Error(tag, "BLEEEEEEE: Unknown device?!");
        }
        return;
    }
    InterpretReport(address, index, value, tag);
}

// Returns true once the write is queued, which does not yet mean that the glove received it. The
// map is keyed by address, so the id is found by a linear search.
bool BLEBridge::SetLRAs(unsigned int id,
                        unsigned char motor0,
                        unsigned char motor1,
                        unsigned char motor2,
                        unsigned char motor3,
                        unsigned char motor4)
{
    // Without a service nothing can be written, and the busy flag must not be
    // taken: it is cleared only by a write's finish.
    if (m_BLEService == nullptr)
    {
        return false;
    }
    std::string address;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
        for (const auto& entry : m_Devices)
        {
            if (entry.second->GetDeviceID() == id)
            {
                // Taking the busy flag under the lock lets only one of several concurrent callers
                // start a write for this glove.
                if (!entry.second->TryBeginVibration())
                {
                    return false;
                }
                // The address is copied because the entry may be erased as soon as the lock is
                // released.
                address = entry.first;
                break;
            }
        }
    }
    if (address.empty())
    {
        return false;
    }
    const unsigned char levels[5] = {motor0, motor1, motor2, motor3, motor4};
    ByteStream value(sizeof(levels));
    value.WriteBytes(levels, sizeof(levels));
    m_BLEService->InvokeCommandAsync(std::make_shared<BLEServiceCommandWriteChar>(
        address, s_HIDServiceUUID, s_ReportUUID, ReportIDToIndex(ReportID::Vibration), std::move(value),
        [this, address](ICommand* /*command*/) {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_DevicesMutex);
            const auto found = m_Devices.find(address);
            if (found != m_Devices.end())
            {
                found->second->EndVibration();
            }
        }));
    return true;
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
