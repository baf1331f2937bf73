#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Embedded/LibraryCode/UsbBackend.h"

namespace KalvoFake
{
// One interface of a fake USB device: its subclass (the dongle role), its
// protocol and its two endpoints; its class and the endpoints' transfer types
// (the older revision's dongles are HID-class, with interrupt endpoints).
struct FakeInterface
{
    uint8_t subclass = 1;
    uint8_t protocol = 7;
    uint8_t inAddress = 0x81;
    uint8_t outAddress = 0x01;
    uint8_t endpointCount = 2;
    uint8_t interfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    uint8_t inType = LIBUSB_TRANSFER_TYPE_BULK;
    uint8_t outType = LIBUSB_TRANSFER_TYPE_BULK;
};

// A fake USB device: ids, strings, interfaces and the failures it injects.
struct FakeDeviceSetup
{
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;        // the serial-number string
    std::string configuration; // the configuration string (a haptic dongle's input serial)
    std::vector<FakeInterface> interfaces;

    int openError = 0;
    int configDescriptorFailures = 0; // the first n reads fail
    int configDescriptorSuccesses = 0; // ... after this many that succeed
    int deviceDescriptorFailures = 0;
    int serialFailures = 0;
    bool kernelDriverActive = false;
    int detachError = 0;
    int claimError = 0;
    int inSubmitError = 0;
};

// One OUT transfer as the device received it, with the transfer type it was
// submitted as and the thread that submitted it.
struct SentRequest
{
    int device;
    uint8_t endpoint;
    std::vector<uint8_t> bytes;
    uint8_t transferType = LIBUSB_TRANSFER_TYPE_BULK;
    std::thread::id thread;
};

// How an IN transfer was last submitted on an endpoint, and how many
// submissions the endpoint has seen.
struct InSubmission
{
    uint8_t transferType = 0;
    int length = 0;
    unsigned int timeout = 0;
    size_t count = 0;
};

// An in-memory USB backend. Devices are plugged and unplugged by the test;
// hot-plug callbacks after registration, and every transfer completion, run
// on the thread that handles events, as with libusb. IN transfers complete
// when the test (or the responder) delivers data to their endpoint; OUT
// transfers complete at once and are recorded, then handed to the responder.
// Threads: any; `m_lock` guards everything, and no callback runs under it.
class FakeUsbBackend final : public IUsbBackend
{
public:
    // Called on the events thread for every OUT transfer, after its completion.
    using Responder = std::function<void(FakeUsbBackend&, const SentRequest&)>;
    // Called on the submitting thread for every OUT transfer that was
    // accepted, before the submission returns (no lock of the backend held).
    using SubmitHook = std::function<void(FakeUsbBackend&, const SentRequest&)>;

    FakeUsbBackend();
    ~FakeUsbBackend() override;

    // Plugs a device in (arrival is reported to registered hot-plug callbacks);
    // returns its id.
    int plug(const FakeDeviceSetup& setup);
    // Unplugs it: transfers in flight end with "no device", later ones fail,
    // removal is reported.
    void unplug(int device);
    // Data for an IN endpoint, delivered to its transfer after the delay.
    void deliver(int device, uint8_t inEndpoint, std::vector<uint8_t> bytes,
        std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // The IN endpoint of the interface whose OUT endpoint this is (0: none).
    uint8_t inEndpointFor(int device, uint8_t outEndpoint);

    void setResponder(Responder responder);
    void setSubmitHook(SubmitHook hook);
    // The last IN submission on an endpoint (false: none yet).
    bool lastInSubmission(int device, uint8_t inEndpoint, InSubmission& submission);
    // Whether a cancel of an IN transfer is confirmed by a cancelled completion.
    void setCancelConfirms(bool confirms);
    // Submissions of OUT transfers fail with this code (0: they succeed).
    void setOutSubmitError(int error);
    // init fails with this code, as libusb does where it cannot start (0: it
    // succeeds).
    void setInitError(int error);
    // Hot-plug registrations fail with this code and register nothing, as
    // with a libusb that has no hot-plug on this system (0: they succeed).
    void setHotplugRegisterError(int error);

    std::vector<SentRequest> sent();
    size_t sentCount(uint8_t type);
    size_t openHandles();
    size_t liveTransfers();
    size_t claimedInterfaces(int device);
    size_t hotplugRegistrations();
    // The vendor ids of the hot-plug registrations in force, in registration order.
    std::vector<int> hotplugVendorIds();
    int deviceReferences(int device);
    bool contextAlive();
    // Transfers whose cancel was never confirmed that have been freed, and
    // event handling calls made after the first of them was freed.
    size_t unconfirmedFreed();
    size_t eventCallsAfterUnconfirmedFree();

    // IUsbBackend.
    int init(libusb_context** context) override;
    void exit(libusb_context* context) override;
    int hotplugRegisterCallback(libusb_context* context, int events, int flags, int vendorId, int productId,
        int deviceClass, libusb_hotplug_callback_fn callback, void* userData,
        libusb_hotplug_callback_handle* handle) override;
    void hotplugDeregisterCallback(libusb_context* context, libusb_hotplug_callback_handle handle) override;
    int handleEventsTimeoutCompleted(libusb_context* context, struct timeval* timeout, int* completed) override;
    void interruptEventHandler(libusb_context* context) override;
    ssize_t getDeviceList(libusb_context* context, libusb_device*** list) override;
    void freeDeviceList(libusb_device** list, int unrefDevices) override;
    libusb_device* refDevice(libusb_device* device) override;
    void unrefDevice(libusb_device* device) override;
    int open(libusb_device* device, libusb_device_handle** handle) override;
    void close(libusb_device_handle* handle) override;
    libusb_device* getDevice(libusb_device_handle* handle) override;
    int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override;
    int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override;
    void freeConfigDescriptor(libusb_config_descriptor* config) override;
    int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data, int length) override;
    int kernelDriverActive(libusb_device_handle* handle, int interfaceNumber) override;
    int detachKernelDriver(libusb_device_handle* handle, int interfaceNumber) override;
    int attachKernelDriver(libusb_device_handle* handle, int interfaceNumber) override;
    int claimInterface(libusb_device_handle* handle, int interfaceNumber) override;
    int releaseInterface(libusb_device_handle* handle, int interfaceNumber) override;
    libusb_transfer* allocTransfer(int isoPackets) override;
    void freeTransfer(libusb_transfer* transfer) override;
    int submitTransfer(libusb_transfer* transfer) override;
    int cancelTransfer(libusb_transfer* transfer) override;

private:
    struct Device;
    struct Handle
    {
        Device* device;
    };
    struct Delivery
    {
        uint8_t endpoint;
        std::vector<uint8_t> bytes;
        std::chrono::steady_clock::time_point due;
    };
    struct Device
    {
        int id;
        FakeDeviceSetup setup;
        bool plugged = true;
        int references = 1; // the backend's own
        std::set<int> claimed;
        std::deque<Delivery> deliveries;
        std::map<uint8_t, std::deque<libusb_transfer*>> pendingIn;
        std::map<uint8_t, InSubmission> inSubmissions;
    };
    struct Registration
    {
        int vendorId;
        libusb_hotplug_callback_fn callback;
        void* userData;
    };
    using Work = std::function<void()>;

    Device* deviceOf(libusb_device* device) { return reinterpret_cast<Device*>(device); }
    libusb_device* usbOf(Device* device) { return reinterpret_cast<libusb_device*>(device); }
    void postLocked(Work work);
    void completeLocked(libusb_transfer* transfer, libusb_transfer_status status);
    void matchDeliveriesLocked(Device& device, std::chrono::steady_clock::time_point now);
    void hotplugEventLocked(Device& device, libusb_hotplug_event event);
    std::chrono::steady_clock::time_point nextDueLocked();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::map<int, Registration> m_registrations;
    int m_nextRegistration = 1;
    std::deque<Work> m_work;
    bool m_interrupted = false;
    bool m_contextAlive = false;
    bool m_cancelConfirms = true;
    int m_outSubmitError = 0;
    int m_initError = 0;
    int m_hotplugRegisterError = 0;
    Responder m_responder;
    SubmitHook m_submitHook;
    std::vector<SentRequest> m_sent;
    std::set<libusb_transfer*> m_liveTransfers;
    std::set<libusb_transfer*> m_limbo; // cancelled, never to complete
    size_t m_openHandles = 0;
    size_t m_unconfirmedFreed = 0;
    size_t m_eventCallsAfterUnconfirmedFree = 0;
    int m_contextToken = 0;
};
} // namespace KalvoFake
