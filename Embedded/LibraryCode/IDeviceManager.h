#pragma once

#include <cstdint>
#include <memory>

class ICallbacks;
class IDevice;

// The dongle manager as the C API and the callback registry see it. One
// exists per process while the library is initialised. Operations in their
// fixed slot order.
// Threads: start and setCallbacks run on the thread that drives the library's
// lifecycle; getDevice may be called on any thread.
class IDeviceManager
{
public:
    // Starts the USB side: libusb, the hot-plug and events threads and the
    // hot-plug registrations. A second call does nothing.
    virtual void start() = 0;
    // Where every event of every dongle goes from now on.
    virtual void setCallbacks(ICallbacks* sink) = 0;
    // The dongle with this serial, or an empty reference; never changes the
    // manager's maps. The reference keeps the dongle alive while it is held.
    virtual std::shared_ptr<IDevice> getDevice(uint32_t serial) = 0;
    virtual ~IDeviceManager() = default;
};
