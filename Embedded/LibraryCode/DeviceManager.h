// The dongle host library proper, above protocol/ and base/: the C API
// (Kalvo*Api.h, KalvoApi.cpp, KalvoCommands.cpp, KalvoRegistration.cpp) and
// the callback registry behind it (CCallbacks), the dongle manager with
// hot-plug (this file), the dongles of both revisions (DeviceRevD,
// DeviceRevE*, with what they share in Device and UsbTransferDevice) and the
// USB backend seam with libusb as its default (UsbBackend, LibusbBackend).
#pragma once

#include <libusb-1.0/libusb.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "Embedded/LibraryCode/IDeviceManager.h"
#include "linux/Lock.h"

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
// queue, `m_handlingEvents` and the dongle being brought up, and wakes the hot-plug thread; `m_mapLock`
// guards the three maps (never held while a sink event or a dongle operation
// runs).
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
    // startUsb without its result.
    void start() override;
    // Starts the USB side: the libusb context, the threads "libusb_hotplug"
    // and "libusb_events" and the hot-plug registrations. True also when libusb
    // or its hot-plug cannot start (after the line saying so: no USB activity
    // then, and a later call does nothing). False when a thread could not be
    // started or memory ran out: `failure` says why (empty when no memory was
    // left for that), nothing is left running, and a later call tries again.
    // A second call after a start does nothing. The thread that drives the
    // lifecycle.
    bool startUsb(std::string& failure);
    // Whether the USB side runs (false before start, and when libusb, its
    // hot-plug or a thread could not be started). The thread that drives the
    // lifecycle.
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
    // Registers the hot-plug callback for a vendor id; false (after one line)
    // when libusb refuses.
    bool registerHotplug(int vendorId, libusb_hotplug_callback_handle& handle, bool& registered);
    // Ends what a start that did not finish began: the registrations, both
    // threads (which have not handled an event yet) and the context.
    void undoStart();
    // The hot-plug thread brings up `device` (its dongle object once made);
    // endArriving ends that and answers whether it was unplugged meanwhile.
    void setArriving(libusb_device* device, const std::shared_ptr<Device>& dongle);
    bool endArriving();
    void hotplugThreadCode();
    void eventsThreadCode();
    // Brings up an arrived device (the hot-plug thread): its dongle object,
    // the first stage (the dongle reports its end), then the second, managed
    // (addController) from its start on. Null when no dongle object was made;
    // otherwise the object, managed or already erased again.
    std::shared_ptr<Device> handleArrival(const HotplugQueueEntry& entry);
    // The steps of handleArrival, in their order.
    // Whether libusb still lists the device (false for none).
    bool stillListed(libusb_device* device);
    // The device opened; null (after one line) when libusb refuses.
    libusb_device_handle* openArrived(libusb_device* device);
    // What the dongle calls when its first stage ends: stores the result in
    // `firstStage` and wakes the hot-plug thread.
    std::function<void(bool)> firstStageReport(const std::shared_ptr<bool>& firstStage);
    // The dongle object of the device's revision on the opened handle; null
    // (after one line) for a device of no known revision.
    std::shared_ptr<Device> makeDongle(
        libusb_device* device, libusb_device_handle* handle, const std::function<void(bool)>& completed);
    // How the wait for the first stage ended.
    enum class FirstStageEnd
    {
        Succeeded,
        Unplugged, // the dongle was unplugged meanwhile
        ShutDown,  // the library shuts down
        Failed,
    };
    // Waits (at most the first-stage time) until the first stage ends, the
    // dongle is unplugged or the library shuts down; every end but success
    // ends the arrival (endArriving).
    FirstStageEnd awaitFirstStage(const bool& firstStage);
    // The dongle whose first stage did not succeed: one line saying how it
    // ended, and it is erased.
    void dropAfterFirstStage(const std::shared_ptr<Device>& dongle, FirstStageEnd end);
    // The second stage: the dongle is managed and initialised, and erased
    // again (after one line) when that fails; it ends the arrival.
    void runSecondStage(const std::shared_ptr<Device>& dongle);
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
    KalvoSDK::Mutex m_queueLock;
    KalvoSDK::ConditionVariable m_queueCondition;
    std::deque<HotplugQueueEntry> m_hotplugQueue;
    // Set once start has registered for hot-plug: until then the hot-plug
    // thread handles no event, so that a start that fails can end it without
    // it having called out of the library.
    bool m_handlingEvents = false;
    // The dongle the hot-plug thread is bringing up (between its arrival and
    // the end of its second stage), and whether it was unplugged meanwhile:
    // a removal then ends its waits at once and is no failure of the dongle.
    // Set and read under m_queueLock (the removal arrives on "libusb_events").
    libusb_device* m_arrivingDevice = nullptr;
    std::shared_ptr<Device> m_arrivingDongle;
    bool m_arrivingUnplugged = false;
    std::thread m_eventsThread;
    std::atomic<bool> m_eventsRunning{true};
    bool m_started = false;

    KalvoSDK::Mutex m_mapLock;
    std::map<uint32_t, std::shared_ptr<IDevice>> m_serialMap;
    std::map<libusb_device*, std::shared_ptr<Device>> m_usbMap;
    std::map<uint32_t, uint32_t> m_associationMap;

    // The hot-plug thread's own references (hot-plug thread only, then the
    // destructor's once that thread has ended; the count is mirrored for
    // tests).
    std::deque<std::shared_ptr<Device>> m_constructed;
    std::atomic<size_t> m_constructedCount{0};
};
