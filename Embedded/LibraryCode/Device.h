#pragma once

#include <libusb-1.0/libusb.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "Embedded/LibraryCode/IDevice.h"

class ICallbacks;

// What both dongle revisions share: the sink, the USB device and handle, the
// serial and the firmware version, and the dongle's log entry (whose lines
// are discarded). Threads: the fields are written during construction on the
// "libusb_hotplug" thread and read anywhere afterwards; the firmware version
// is written by the receive thread and is atomic.
class Device : public IDevice
{
public:
    ~Device() override;

    uint8_t getDeviceGeneration() override { return m_generation; }
    uint32_t getSerial() override { return m_serial; }
    uint16_t getFirmwareVersion() override { return m_firmwareVersion.load(std::memory_order_relaxed); }

    // The USB device this dongle was opened from (the manager's key).
    libusb_device* getUsbDevice() const { return m_usbDevice; }
    // The manager is shutting down: end every wait of the second stage and
    // of requests at once.
    virtual void abortWaits() {}
    // True once abortWaits ran: a wait that ended then is no fault of the
    // dongle's.
    virtual bool waitsAborted() const { return false; }

    // The dongle's log entry: accepts the line and discards it.
    int debug_printf(const char* prefix, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Formats "<class> <file> :<line> <serial>: <text>" and hands it to
    // debug_printf with the DEBUG prefix; the level is not used.
    void debug_log(int level, const char* file, int line, const char* text);

protected:
    Device() = default;

    ICallbacks* m_callbacks = nullptr;
    uint8_t m_generation = 0;
    libusb_device* m_usbDevice = nullptr;
    libusb_device_handle* m_handle = nullptr;
    uint32_t m_serial = 0;
    int64_t m_buildTime = 0;
    std::string m_buildText;
    std::atomic<uint16_t> m_firmwareVersion{0};
    uint8_t m_inEndpoint = 0;
    uint8_t m_outEndpoint = 0;
    uint8_t m_inType = 0;
    uint8_t m_outType = 0;
};
