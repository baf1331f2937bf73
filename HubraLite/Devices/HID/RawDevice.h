// The model of one HID glove or dongle (RawDevice) and the gloves a dongle
// advertises (DeviceAdvertisement); the report bodies are read in
// RawDeviceConversions.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "HubraLite/ByteStream.h"
#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Version.h"
#include "HubraLite/Devices/HID/HIDReportMap.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
class ILibraryBridge;
}
namespace LibraryData
{
class BaseLibraryData;
}

namespace HID
{
// One glove heard or paired by a dongle, with the 12 bytes of its entry as the
// dongle sent them (the dongle needs them back when pairing).
//
// Plain value; copies are deep. No lock.
struct DeviceAdvertisement
{
    static constexpr size_t s_EntrySize = 12;

    DeviceAdvertisement(uint32_t gloveID, uint16_t productID, std::vector<uint8_t> rawEntry);

    uint32_t gloveID = 0;
    Definitions::DeviceFamilyType family = Definitions::DeviceFamilyType::Unknown;
    Definitions::Side side = Definitions::Side::Invalid;
    bool haptics = false;
    std::vector<uint8_t> rawEntry;
};

// The model of one HID glove or dongle, shared by the USB HID and the BLE
// bridge: its identity, its parsed report descriptor with the reports it
// knows, the gloves a dongle has paired and hears, and the meaning of the
// bytes of each report.
//
// Threads: the descriptor and the report slots are bound before any report is
// interpreted (before the input thread starts over USB, under the bridge's
// lock over BLE) and only read afterwards. Identity fields are atomics: the
// input thread writes them while the bridge's threads read them. The paired
// slots and the advertised list are guarded by m_AdvertisedMutex. The
// vibration busy flag is an atomic test-and-set.
class RawDevice
{
public:
    enum class ReportIDType : uint8_t
    {
        None = 0,
        Flex = 1,
        DongleVersionInfo = 1,
        IMU = 2,
        Vibration = 3,
        PairedDevices = 3,
        DeviceInfo = 4,
        DeviceList = 4,
        VersionInfo = 7,
        Battery = 8,
    };

    // Bounds for values that come from devices.
    static constexpr uint32_t s_MaxValueCount = 127;
    static constexpr uint32_t s_MaxValueBytes = 2;
    static constexpr uint32_t s_MaxFlexLeadingBytes = 8;
    static constexpr uint32_t s_MaxIMULeadingBytes = 4;
    static constexpr size_t s_TextFieldBytes = 64;
    static constexpr size_t s_DeviceListEntries = 8;
    // Gloves that report this product id are not announced and yield no
    // sensor records.
    static constexpr uint16_t s_SilentProductID = 222;

    RawDevice(LibraryBridge::ILibraryBridge* bridge, unsigned int id, unsigned long serial);
    ~RawDevice();

    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;

    static Definitions::DeviceFamilyType ToFamilyType(uint16_t productID);
    static Definitions::Side ToSide(uint16_t productID);
    static bool IsHaptics(uint16_t productID);

    // Replaces the map and binds the reports of its first collection; false
    // when the descriptor does not parse or has no collection (the device
    // then has no reports).
    bool SetReportMapData(ByteStream& stream);
    void ResetReportMap();

    const HIDReport* GetFlexReport() const { return m_FlexReport; }
    const HIDReport* GetIMUReport() const { return m_IMUReport; }
    const HIDReport* GetDeviceInfoReport() const { return m_DeviceInfoReport; }
    const HIDReport* GetVersionInfoReport() const { return m_VersionInfoReport; }
    const HIDReport* GetBatteryReport() const { return m_BatteryReport; }
    const HIDReport* GetPairedDevicesReport() const { return m_PairedDevicesReport; }
    const HIDReport* GetDeviceListReport() const { return m_DeviceListReport; }

    std::vector<DeviceAdvertisement> GetAdvertisedGloves() const;
    std::optional<DeviceAdvertisement> GetPairedLeft() const;
    std::optional<DeviceAdvertisement> GetPairedRight() const;
    // Drops the paired slots holding the glove; false when neither did.
    bool DropPairedGlove(uint32_t gloveID);

    // The report body (after the report id) as one new record, or null. The
    // caller owns the record.
    LibraryData::BaseLibraryData* InterpretDataStream(ReportIDType id, ByteStream& stream);

    bool ConvertBLEStreamToDeviceInfo(ByteStream& stream);
    bool ConvertBLEStreamToVersionInfo(ByteStream& stream,
                                       Definitions::Version& text0,
                                       Definitions::Version& text1,
                                       Definitions::Version& text2,
                                       Definitions::Version& text3,
                                       unsigned char& boardRevision);
    bool ConvertBLEStreamToDongleVersionInfo(ByteStream& stream,
                                             Definitions::Version& text0,
                                             Definitions::Version& text1,
                                             unsigned char& boardRevision);
    bool ConvertBLEStreamToFlexData(ByteStream& stream, std::vector<float>& values);
    bool ConvertBLEStreamToIMUData(ByteStream& stream, std::vector<glm::quat>& orientations);
    bool ConvertBLEStreamToBatteryData(ByteStream& stream, unsigned short& value);
    bool ConvertBLEStreamToPairedDevices(ByteStream& stream);
    bool ConvertBLEStreamToDeviceList(ByteStream& stream);

    uint32_t GetDeviceID() const { return m_DeviceID.load(); }
    void SetDeviceID(uint32_t id) { m_DeviceID.store(id); }
    uint64_t GetSerialNumber() const { return m_SerialNumber.load(); }
    void SetSerialNumber(uint64_t serial) { m_SerialNumber.store(serial); }
    Definitions::DeviceFamilyType GetFamily() const { return m_Family.load(); }
    Definitions::Side GetSide() const { return m_Side.load(); }
    bool HasHaptics() const { return m_Haptics.load(); }
    // Family, side and haptics from the product id table.
    void SetProductIdentity(uint16_t productID);
    bool IsDongle() const { return m_Dongle; }
    uint16_t GetUSBProductID() const { return m_USBProductID.load(); }
    void SetUSBProductID(uint16_t productID) { m_USBProductID.store(productID); }
    uint16_t GetReportedProductID() const { return m_ReportedProductID.load(); }
    void SetReportedProductID(uint16_t productID) { m_ReportedProductID.store(productID); }
    LibraryBridge::ILibraryBridge* GetBridge() const { return m_Bridge; }

    // True when the flag was clear and is set now.
    bool TryBeginVibration() { return !m_VibrationBusy.test_and_set(); }
    void EndVibration() { m_VibrationBusy.clear(); }

private:
    LibraryData::BaseLibraryData* InterpretGloveDataStream(ReportIDType id, ByteStream& stream);
    LibraryData::BaseLibraryData* InterpretDongleDataStream(ReportIDType id, ByteStream& stream);
    bool ReadEntry(ByteStream& stream,
                   const HIDReportIO* productItem,
                   const HIDReportIO* idItem,
                   const HIDReportIO* opaqueItem,
                   uint16_t& productID,
                   uint32_t& gloveID,
                   std::vector<uint8_t>& raw);
    LibraryData::BaseLibraryData* MakeDeviceInfo(const Definitions::Version& firmware, unsigned char board) const;

    std::atomic<uint32_t> m_DeviceID;
    std::atomic<uint64_t> m_SerialNumber;
    std::atomic<Definitions::DeviceFamilyType> m_Family{Definitions::DeviceFamilyType::Unknown};
    std::atomic<Definitions::Side> m_Side{Definitions::Side::Invalid};
    std::atomic<bool> m_Haptics{false};
    std::atomic_flag m_VibrationBusy = ATOMIC_FLAG_INIT;
    bool m_Dongle = false;
    std::optional<DeviceAdvertisement> m_PairedLeft;
    std::optional<DeviceAdvertisement> m_PairedRight;
    std::atomic<uint16_t> m_USBProductID{0};
    std::atomic<uint16_t> m_ReportedProductID{0};
    LibraryBridge::ILibraryBridge* m_Bridge;
    std::unique_ptr<HIDReportMap> m_ReportMap;

    const HIDReport* m_FlexReport = nullptr;
    const HIDReport* m_IMUReport = nullptr;
    const HIDReport* m_DeviceInfoReport = nullptr;
    const HIDReport* m_VersionInfoReport = nullptr;
    const HIDReport* m_BatteryReport = nullptr;
    const HIDReport* m_PairedDevicesReport = nullptr;
    const HIDReport* m_DeviceListReport = nullptr;

    mutable KalvoSDK::Mutex m_AdvertisedMutex;
    std::vector<DeviceAdvertisement> m_AdvertisedGloves;
};

} // namespace HID
} // namespace Devices
} // namespace HubraLite
