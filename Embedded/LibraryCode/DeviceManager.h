// The dongle host library proper, above protocol/ and base/: the C API
// (Kalvo*Api.h, KalvoApi.cpp, KalvoCommands.cpp, KalvoRegistration.cpp) and
// the callback registry behind it (CCallbacks), the dongle manager with
// hot-plug (this file), the dongles of both revisions (DeviceRevD,
// DeviceRevE*, with what they share in Device and UsbTransferDevice) and the
// USB backend seam with libusb as its default (UsbBackend, LibusbBackend).
#pragma once

#include <libusb-1.0/libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Embedded/LibraryCode/IDeviceManager.h"

class Device;
class IUsbBackend;
class UsbSession;

// One hot-plug event: the context, the device (referenced until handled) and
// the event code (1 arrived, 2 left).
struct HotplugQueueEntry
{
    libusb_context* context;
    libusb_device* device;
    int event;
};

// The process's dongle manager: owns the libusb context, follows hot-plug,
// turns accepted USB devices into dongle objects, keeps them by serial and by
// USB device, links output dongles to their input dongles, and announces
// arrival and removal.
// Threads and locks: start and the destructor run on the thread that drives
// the library's lifecycle (the destructor waits until no command holds a
// dongle and destroys the dongles itself: a dongle never ends on one of its
// own threads); "libusb_hotplug" constructs, initialises, manages
// and reaps dongles; "libusb_events" handles libusb events (transfer
// completions, later hot-plug callbacks). `m_queueLock` guards the hot-plug
// queue and wakes the hot-plug thread; `m_mapLock` guards the three maps
// (never held while a sink event or a dongle operation runs).
class DeviceManager final : public IDeviceManager
{
public:
    // makerVendorId: as for setMakerVendorId.
    DeviceManager(std::shared_ptr<IUsbBackend> usb, uint16_t makerVendorId);
    ~DeviceManager() override;

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // The maker's USB vendor id that start registers for and the current
    // revision accepts; before start.
    void setMakerVendorId(uint16_t vendorId) { m_makerVendorId = vendorId; }
    void start() override;
    // Whether start created the libusb context (false before start and when
    // libusb could not be initialised). The thread that drives the lifecycle.
    bool usbStarted() const { return m_context != nullptr; }
    void setCallbacks(ICallbacks* sink) override;
    std::shared_ptr<IDevice> getDevice(uint32_t serial) override;

    static int LIBUSB_CALL libusb_hotplug_callback(
        libusb_context* context, libusb_device* device, libusb_hotplug_event event, void* manager);

    // For tests: how many dongles the maps hold, and how many objects the
    // hot-plug thread still keeps (managed or waiting to be reaped).
    size_t managedCount();
    size_t constructedCount();

private:
    void hotplugThreadCode();
    void eventsThreadCode();
    std::shared_ptr<Device> handleArrival(const HotplugQueueEntry& entry);
    void handleRemoval(const HotplugQueueEntry& entry);
    void addController(const std::shared_ptr<Device>& dongle);
    void eraseController(const std::shared_ptr<Device>& dongle);
    void reapRemoved();

    std::shared_ptr<UsbSession> m_session;
    IUsbBackend& m_usb;
    libusb_context* m_context = nullptr;
    uint16_t m_makerVendorId;
    std::atomic<bool> m_hotplugRunning{true};
    std::thread m_hotplugThread;
    libusb_hotplug_callback_handle m_makerRegistration = 0;
    libusb_hotplug_callback_handle m_nordicRegistration = 0;
    bool m_makerRegistered = false;
    bool m_nordicRegistered = false;
    std::mutex m_queueLock;
    std::condition_variable m_queueCondition;
    std::deque<HotplugQueueEntry> m_hotplugQueue;
    std::thread m_eventsThread;
    std::atomic<bool> m_eventsRunning{true};
    bool m_started = false;

    std::mutex m_mapLock;
    std::map<uint32_t, std::shared_ptr<IDevice>> m_serialMap;
    std::map<libusb_device*, std::shared_ptr<Device>> m_usbMap;
    std::map<uint32_t, uint32_t> m_associationMap;

    // The hot-plug thread's own references (hot-plug thread only, then the
    // destructor's once that thread has ended; the count is mirrored for
    // tests).
    std::deque<std::shared_ptr<Device>> m_constructed;
    std::atomic<size_t> m_constructedCount{0};
};
