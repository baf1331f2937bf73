#pragma once

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <memory>
#include <sys/types.h>

// The libusb calls the library makes, behind one interface so that the whole
// library also runs on an in-memory backend. Every operation has the meaning,
// arguments and results of the libusb function of the same name; the types
// are libusb's own. libusb_error_name and libusb_strerror are called directly.
// Threads: any; an implementation is as thread-safe as libusb itself.
class IUsbBackend
{
public:
    virtual ~IUsbBackend() = default;

    virtual int init(libusb_context** context) = 0;
    virtual void exit(libusb_context* context) = 0;

    virtual int hotplugRegisterCallback(libusb_context* context, int events, int flags, int vendorId, int productId,
        int deviceClass, libusb_hotplug_callback_fn callback, void* userData,
        libusb_hotplug_callback_handle* handle) = 0;
    virtual void hotplugDeregisterCallback(libusb_context* context, libusb_hotplug_callback_handle handle) = 0;
    virtual int handleEventsTimeoutCompleted(libusb_context* context, struct timeval* timeout, int* completed) = 0;
    virtual void interruptEventHandler(libusb_context* context) = 0;

    virtual ssize_t getDeviceList(libusb_context* context, libusb_device*** list) = 0;
    virtual void freeDeviceList(libusb_device** list, int unrefDevices) = 0;
    virtual libusb_device* refDevice(libusb_device* device) = 0;
    virtual void unrefDevice(libusb_device* device) = 0;
    virtual int open(libusb_device* device, libusb_device_handle** handle) = 0;
    virtual void close(libusb_device_handle* handle) = 0;
    virtual libusb_device* getDevice(libusb_device_handle* handle) = 0;

    virtual int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) = 0;
    virtual int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) = 0;
    virtual void freeConfigDescriptor(libusb_config_descriptor* config) = 0;
    virtual int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
        int length) = 0;

    virtual int kernelDriverActive(libusb_device_handle* handle, int interfaceNumber) = 0;
    virtual int detachKernelDriver(libusb_device_handle* handle, int interfaceNumber) = 0;
    virtual int attachKernelDriver(libusb_device_handle* handle, int interfaceNumber) = 0;
    virtual int claimInterface(libusb_device_handle* handle, int interfaceNumber) = 0;
    virtual int releaseInterface(libusb_device_handle* handle, int interfaceNumber) = 0;

    virtual libusb_transfer* allocTransfer(int isoPackets) = 0;
    virtual void freeTransfer(libusb_transfer* transfer) = 0;
    virtual int submitTransfer(libusb_transfer* transfer) = 0;
    virtual int cancelTransfer(libusb_transfer* transfer) = 0;
};

// The production backend: the system's libusb.
std::shared_ptr<IUsbBackend> makeLibusbBackend();
