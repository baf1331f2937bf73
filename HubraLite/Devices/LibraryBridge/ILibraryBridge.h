// The seam between the device service and the device libraries: the bridge
// interface every library stands behind (this file), the table of the
// bridges this build has (BridgeFactory) and the bridge without hardware that
// simulates one glove (FakeBridge). The bridges over real libraries live in
// Embedded/, HID/ and BLEService/; all hand library data records (LibraryData/)
// to the device service.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace HubraLite
{
namespace Devices
{
class ILibraryDataSink;

namespace LibraryData
{
class BaseLibraryData;
}

namespace LibraryBridge
{
// The device libraries a bridge can stand for.
enum class BridgeType : int32_t
{
    FakeBridge = 1,
    BLEBridge = 2,
    EmbeddedBridge = 3,
    HIDAPIBridge = 4,
};

// The boundary between the device service and one device library. Upwards a
// bridge reports what happens on its side as library data records, handed to
// the device service; downwards the device objects command their hardware
// through the operations below, addressing gloves and dongles by their engine
// device ids. The operations that a bridge does not override refuse (false, or
// 0 for a dongle id).
//
// Threads: the sink (the device service) and the maker's vendor id are set
// once, before Init, by the thread that creates the bridge; afterwards they are
// only read, by the bridge's own threads.
// The command operations run on the device service thread or on short worker
// threads of device commands. The interface itself holds no lock; each
// implementation guards its own state.
class ILibraryBridge
{
public:
    // A new bridge of the type (the caller owns it), or null with one log line
    // when this build has none of that type. Starts nothing; Init does.
    // Defined with the table of bridges in BridgeFactory.cpp, the one place
    // that knows the concrete bridges.
    static ILibraryBridge* Create(BridgeType type);

    // A motor intensity (0 to 1) as the byte the devices take: the intensity
    // times 255, truncated. Intensities outside 0 to 1 count as the nearer end,
    // and NaN as 0.
    static uint8_t ConvertHaptixFloatToUint8(float intensity);

    virtual ~ILibraryBridge() = default;

    ILibraryBridge(const ILibraryBridge&) = delete;
    ILibraryBridge& operator=(const ILibraryBridge&) = delete;

    virtual std::string GetName() const = 0;
    // Starts the device library; false leaves the bridge idle.
    virtual bool Init() = 0;
    // Stops the bridge's threads and joins each but the calling thread's own
    // (at the end of the process the call may come from one of them); the
    // bridge stays idle until destruction, which stops it too. Idempotent.
    virtual void Stop() {}

    virtual uint32_t GetDongleIDForGlove(uint32_t gloveId);
    virtual bool SetLRAs(uint32_t gloveId, float motor0, float motor1, float motor2, float motor3, float motor4);
    virtual bool Pair(uint32_t gloveId, uint32_t dongleId);
    virtual bool Unpair(uint32_t gloveId, uint32_t dongleId);
    virtual bool LumarSetSensorEnabled(
        uint32_t gloveId, bool sensor0, bool sensor1, bool sensor2, bool sensor3, bool sensor4);
    virtual bool LumarSetRunning(uint32_t gloveId, bool running);
    virtual bool LumarRequestRho(uint32_t gloveId);
    virtual bool RequestGloveHapticCapabilities(uint32_t gloveId);
    // Whether the bridge carries the glove calibration requests below to its
    // gloves at all; the base (and so a bridge that does not override them)
    // carries none.
    virtual bool CarriesGloveCalibration() const { return false; }
    virtual bool CalibrationBegin(uint32_t gloveId);
    virtual bool CalibrationEnd(uint32_t gloveId);
    virtual bool CalibrationStore(uint32_t gloveId);
    virtual bool CalibrationCaptureLow(uint32_t gloveId, std::array<bool, 10> sensors);
    virtual bool CalibrationCaptureHigh(uint32_t gloveId, std::array<bool, 10> sensors);
    // True when a second USB device belongs to this one; slaveId is then its
    // id, and 0 otherwise.
    virtual bool GetSlaveUsbDeviceID(uint32_t deviceId, uint32_t& slaveId);
    virtual bool SendToBootloaderMode(uint32_t deviceId);

    // The sink that receives the records (the device service; not owned); set
    // before Init.
    void SetDeviceService(ILibraryDataSink* service) { m_DeviceService = service; }
    ILibraryDataSink* GetDeviceService() const { return m_DeviceService; }

    // The maker's USB vendor id, under which a bridge to USB devices looks for
    // them: the device service hands over its device setting before Init; the
    // setting's default until then.
    void SetMakerVendorID(uint16_t vendorID) { m_MakerVendorID = vendorID; }
    uint16_t GetMakerVendorID() const;

protected:
    ILibraryBridge() = default;

    // Marks this bridge as the record's source and hands the record to the
    // sink. True: the sink owns it now. False (no sink, or the sink refused
    // it): the record is deleted here.
    bool HandOver(std::unique_ptr<LibraryData::BaseLibraryData> record);

private:
    ILibraryDataSink* m_DeviceService = nullptr;
    // 0: not handed over.
    uint16_t m_MakerVendorID = 0;
};
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
