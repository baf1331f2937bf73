/*
 * Adapts libusb's C functions to IUsbBackend, so that callers holding the interface reach the real
 * USB stack. Contexts, devices, handles and transfers pass straight through, and result codes come
 * back unchanged, which leaves error handling to the caller. Ownership follows libusb's pairs:
 * what init, getDeviceList, refDevice, open, getActiveConfigDescriptor and allocTransfer hand out
 * goes back through exit, freeDeviceList, unrefDevice, close, freeConfigDescriptor and
 * freeTransfer.
 */
#include "Embedded/LibraryCode/UsbBackend.h"

namespace
{
// Forwards every call to the system's libusb. Stateless.
class LibusbBackend final : public IUsbBackend
{
public:
    int init(libusb_context** context) override { return libusb_init(context); }
    void exit(libusb_context* context) override { libusb_exit(context); }

    // With libusb's enumerate flag the callback can run before this returns, for devices already
    // attached, so userData must be ready by then.
    int hotplugRegisterCallback(libusb_context* context, int events, int flags, int vendorId, int productId,
        int deviceClass, libusb_hotplug_callback_fn callback, void* userData,
        libusb_hotplug_callback_handle* handle) override
    {
        return libusb_hotplug_register_callback(context, events, flags, vendorId, productId, deviceClass, callback,
            userData, handle);
    }
    void hotplugDeregisterCallback(libusb_context* context, libusb_hotplug_callback_handle handle) override
    {
        libusb_hotplug_deregister_callback(context, handle);
    }
    // Callbacks of finished transfers run on the thread inside this call, so a callback that
    // blocks holds up event handling.
    int handleEventsTimeoutCompleted(libusb_context* context, struct timeval* timeout, int* completed) override
    {
        return libusb_handle_events_timeout_completed(context, timeout, completed);
    }
    void interruptEventHandler(libusb_context* context) override { libusb_interrupt_event_handler(context); }

    ssize_t getDeviceList(libusb_context* context, libusb_device*** list) override
    {
        return libusb_get_device_list(context, list);
    }
    // A nonzero unrefDevices drops the reference the list held on its devices, so a device kept
    // beyond the list needs refDevice first.
    void freeDeviceList(libusb_device** list, int unrefDevices) override { libusb_free_device_list(list, unrefDevices); }
    libusb_device* refDevice(libusb_device* device) override { return libusb_ref_device(device); }
    void unrefDevice(libusb_device* device) override { libusb_unref_device(device); }
    int open(libusb_device* device, libusb_device_handle** handle) override { return libusb_open(device, handle); }
    void close(libusb_device_handle* handle) override { libusb_close(handle); }
    libusb_device* getDevice(libusb_device_handle* handle) override { return libusb_get_device(handle); }

    int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override
    {
        return libusb_get_device_descriptor(device, descriptor);
    }
    int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override
    {
        return libusb_get_active_config_descriptor(device, config);
    }
    void freeConfigDescriptor(libusb_config_descriptor* config) override { libusb_free_config_descriptor(config); }
    // A non-negative result is the number of bytes written to data; a negative one is an error
    // code.
    int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data, int length) override
    {
        return libusb_get_string_descriptor_ascii(handle, index, data, length);
    }

    // Not a plain boolean: 1 means a driver is attached, 0 none, and a negative value is an error.
    int kernelDriverActive(libusb_device_handle* handle, int interfaceNumber) override
    {
        return libusb_kernel_driver_active(handle, interfaceNumber);
    }
    int detachKernelDriver(libusb_device_handle* handle, int interfaceNumber) override
    {
        return libusb_detach_kernel_driver(handle, interfaceNumber);
    }
    int attachKernelDriver(libusb_device_handle* handle, int interfaceNumber) override
    {
        return libusb_attach_kernel_driver(handle, interfaceNumber);
    }
    int claimInterface(libusb_device_handle* handle, int interfaceNumber) override
    {
        return libusb_claim_interface(handle, interfaceNumber);
    }
    int releaseInterface(libusb_device_handle* handle, int interfaceNumber) override
    {
        return libusb_release_interface(handle, interfaceNumber);
    }

    libusb_transfer* allocTransfer(int isoPackets) override { return libusb_alloc_transfer(isoPackets); }
    void freeTransfer(libusb_transfer* transfer) override { libusb_free_transfer(transfer); }
    int submitTransfer(libusb_transfer* transfer) override { return libusb_submit_transfer(transfer); }
    // Success means only that cancellation was requested: the transfer and its buffer must stay
    // allocated until its callback has run.
    int cancelTransfer(libusb_transfer* transfer) override { return libusb_cancel_transfer(transfer); }
};
} // namespace

std::shared_ptr<IUsbBackend> makeLibusbBackend()
{
    return std::make_shared<LibusbBackend>();
}
