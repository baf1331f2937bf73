#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "HubraLite/Devices/HID/RawDevice.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace HID
{
struct HidHandle;
}

namespace LibraryBridge
{
class HIDAPIBridge;

// One glove or dongle opened by the HID bridge: owns the HID handle and the
// raw device, reads the descriptor and the start-up reports, announces the
// device, runs its input thread and performs the transfers behind the
// bridge's vibration, pairing, calibration and bootloader operations.
//
// Threads: construction and Initialize run on the bridge's update thread
// before the device is in the bridge's map; afterwards the input thread
// ("HID input") reads with a long time-out (a read returns as soon as a
// report arrives; stopping waits for the read in progress) and interprets
// reports, and the device service thread runs the operations under the
// bridge's devices lock. The initialized flag and the
// silence timer are atomics; the input running flag is guarded by
// m_InputMutex (its condition cuts the input thread's pauses short); the raw
// device guards its own shared parts.
class HIDAPIDevice
{
public:
    HIDAPIDevice(HIDAPIBridge* bridge, std::string path);
    ~HIDAPIDevice();

    HIDAPIDevice(const HIDAPIDevice&) = delete;
    HIDAPIDevice& operator=(const HIDAPIDevice&) = delete;

    // Announces the device and starts its input thread. False when it was
    // not announced or its input thread could not be started (one error
    // line); the caller then drops the device, whose end announces its
    // disconnect.
    bool Initialize();
    // True on the device's input thread.
    bool IsInputThread() const { return m_InputThread.get_id() == std::this_thread::get_id(); }
    bool UpdateDeviceInfo();
    bool UpdateVersionInfo();
    bool UpdatePairedGloves();
    bool UpdateDeviceList();
    void InputDataUpdate();
    // Alive: dongles always; gloves while the silence timer, advanced by dt,
    // stays below the silence limit. False without raw device or handle.
    bool Update(float deltaSeconds);
    bool IsValid() const { return m_RawDevice != nullptr && m_Handle != nullptr; }
    bool IsOpen() const { return m_Handle != nullptr; }
    // Why the path did not open: the system's error number (0: not told) and
    // the HID library's text; both empty once open.
    int GetOpenError() const { return m_OpenError; }
    const std::string& GetOpenErrorText() const { return m_OpenErrorText; }
    // Why an open device could not be identified (its report descriptor or
    // its device information could not be read): the error texts, in order;
    // empty when nothing failed.
    const std::string& GetIdentifyErrorText() const { return m_IdentifyErrorText; }
    bool IsInitialized() const { return m_Initialized.load(); }
    HID::RawDevice* GetRawDevice() const { return m_RawDevice.get(); }
    const std::string& GetPath() const { return m_Path; }

    // True when the report went out; false without a handle, before
    // Initialize, or when the transfer failed.
    bool SetCalibration(bool on);
    bool SetBootloader();
    bool SetLRAs(float motor0, float motor1, float motor2, float motor3, float motor4);
    bool Pair(unsigned int glove);
    bool Unpair(unsigned int glove);

    // Asks the input thread to end after its current read, so that several
    // devices that are about to be destroyed wait for their reads together.
    void RequestStop();

    // Forgets that the device was announced, so that destroying it sends no
    // disconnect (for a device that lost a race to another with its id).
    void Discard() { m_Initialized.store(false); }

private:
    // Reads the feature report into a zeroed buffer and interprets it; the
    // record, if any, is handed on.
    bool ReadFeatureReport(const HID::HIDReport* report, const char* tag, const char* warning);
    bool SendPairedGloves(const std::optional<HID::DeviceAdvertisement>& left,
                          const std::optional<HID::DeviceAdvertisement>& right);
    // Hands a record on; true when one was produced and a device service
    // exists (the silence timer then restarts).
    bool HandOn(LibraryData::BaseLibraryData* record);
    bool IsInputRunning();
    void StopInput();
    // Returns after the duration, or at once when the input stops.
    void WaitWhileInputRuns(std::chrono::milliseconds duration);

    std::atomic<bool> m_Initialized{false};
    HIDAPIBridge* m_Bridge;
    const std::string m_Path;
    std::unique_ptr<HID::RawDevice> m_RawDevice;
    HID::HidHandle* m_Handle = nullptr;
    int m_OpenError = 0;
    std::string m_OpenErrorText;
    std::string m_IdentifyErrorText;
    KalvoSDK::Mutex m_InputMutex;
    KalvoSDK::ConditionVariable m_InputCondition;
    bool m_InputRunning = false;
    std::thread m_InputThread;
    std::atomic<float> m_Silence{0.0f};
};
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
