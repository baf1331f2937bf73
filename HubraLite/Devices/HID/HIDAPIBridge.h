// The gloves and dongles with a USB HID interface: the bridge that finds and
// drops them (this file, with its timing in HIDTiming), one opened device
// (HIDAPIDevice), the model of a device and the meaning of its reports that
// the BLE bridge shares (RawDevice, RawDeviceConversions), the report
// descriptor parser (HIDReportMap, HIDReportFields), the device texts
// (HIDText) and the HID library calls as a replaceable table (HidApi).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HubraLite/Devices/HID/HIDTiming.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
class HidApi;
}

namespace LibraryBridge
{
class HIDAPIDevice;

// The bridge for gloves and dongles with a USB HID interface under the
// maker's vendor id: finds them through the HID library, opens each settled
// path as an HIDAPIDevice, drops devices that fall silent or vanish, turns
// the gloves the dongles hear into advertisements and routes the device
// service's commands to the right device.
//
// Threads: the update thread ("HIDAPIBridge") discovers, opens and drops
// devices at each pass and sleeps in between; the path ages and open
// failures belong to it alone. The devices map is guarded by
// m_DevicesMutex; a device is initialised and destroyed outside that lock
// (destroying joins its input thread, which may take the lock itself). The
// command operations run on the device service thread under the lock (their
// lines are written once it is let go). The running flag and the stop
// condition are guarded by m_StopMutex.
class HIDAPIBridge final : public ILibraryBridge
{
public:
    static constexpr const char* s_ThreadName = "HIDAPIBridge";

    struct Options
    {
        // Null: the system's hidapi.
        HID::HidApi* api = nullptr;
        HID::HIDTiming timing;
    };

    HIDAPIBridge();
    explicit HIDAPIBridge(Options options);
    ~HIDAPIBridge() override;

    std::string GetName() const override { return "HIDAPIBridge"; }
    bool Init() override;
    // Ends the update thread and closes every device (joining its input
    // thread). Called on the update thread or an input thread (the process
    // ends there), it only asks the update thread to end.
    void Stop() override;

    uint32_t GetDongleIDForGlove(uint32_t gloveId) override;
    bool SetLRAs(uint32_t gloveId, float motor0, float motor1, float motor2, float motor3, float motor4) override;
    bool Pair(uint32_t gloveId, uint32_t dongleId) override;
    bool Unpair(uint32_t gloveId, uint32_t dongleId) override;
    bool CarriesGloveCalibration() const override { return true; }
    bool CalibrationBegin(uint32_t gloveId) override;
    bool CalibrationEnd(uint32_t gloveId) override;
    bool CalibrationStore(uint32_t gloveId) override;
    bool SendToBootloaderMode(uint32_t deviceId) override;

    bool HasDeviceWithID(uint32_t id);
    // Hands the record to the device service; false (the record deleted) for
    // null, without a device service or when the service refuses it.
    bool SendLibraryData(std::unique_ptr<LibraryData::BaseLibraryData> record);

    // Serial number text: the serial number is the whole text read as
    // hexadecimal, the id its last 8 characters; false (both 0) for null.
    static bool SerialToKalvoID(const wchar_t* text, uint32_t& id, uint64_t& serial);

    HID::HidApi& GetApi() const { return *m_Api; }
    const HID::HIDTiming& GetTiming() const { return m_Timing; }

private:
    // A settled path that could not be opened or identified.
    struct OpenFailure
    {
        int failures = 0;
        std::chrono::steady_clock::time_point retryAt;
        // The reason reported last (empty: none yet), so that one reason is
        // reported once for the path until it changes or the path is plugged
        // again.
        std::string reported;
    };

    void Update();
    void DiscoverDevices(std::chrono::steady_clock::time_point now);
    // Opens the path; a failure is tried again after a growing pause.
    void AddDevice(const std::string& path, std::chrono::steady_clock::time_point now);
    // True when the device was opened, announced and kept.
    bool TryAddDevice(const std::string& path);
    // One error line per path and reason: a path that cannot be opened, and
    // one that opens but cannot be identified (no readable report descriptor
    // or device information).
    void ReportOpenFailure(const std::string& path, const HIDAPIDevice& device);
    void ReportIdentifyFailure(const std::string& path, const HIDAPIDevice& device);
    // True (and remembered) when the reason is not the one reported last for
    // the path.
    bool IsNewFailure(const std::string& path, const std::string& reason);
    // Destroys the devices (out of the map, outside its lock), asking every
    // input thread to end before waiting for the first.
    static void DestroyDevices(std::vector<std::unique_ptr<HIDAPIDevice>>& devices);
    void UpdateDevices(float deltaSeconds);
    void SendAdvertisements();
    bool SetCalibration(uint32_t id, bool on);
    // The device with the raw device id; call under m_DevicesMutex.
    HIDAPIDevice* FindDevice(uint32_t id) const;

    HID::HidApi* m_Api;
    const HID::HIDTiming m_Timing;
    const int m_SettlePasses;

    KalvoSDK::Mutex m_StopMutex;
    KalvoSDK::ConditionVariable m_StopCondition;
    bool m_Running = false;

    // Update thread: passes each enumerated path has been present, capped at
    // the settle count, and the settled paths that failed to open.
    std::map<std::string, int> m_PathAges;
    std::map<std::string, OpenFailure> m_OpenFailures;

    mutable KalvoSDK::Mutex m_DevicesMutex;
    std::map<std::string, std::unique_ptr<HIDAPIDevice>> m_Devices;

    std::thread m_Thread;
};
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
