/*
 * Replaces libusb with an in-memory bus for tests. Tests plug devices and queue packets, while the
 * code under test registers for hot-plug, opens handles and submits transfers through the
 * libusb-shaped methods. Completions, hot-plug events and responder calls become work items queued
 * under m_lock, and handleEventsTimeoutCompleted runs them with the lock released, so callbacks
 * may call back in. Nothing queued runs until some thread calls that method. Methods ending in
 * Locked expect the caller to hold m_lock.
 */
#include "tests/Embedded/support/FakeUsbBackend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace KalvoFake
{
namespace
{
// getDeviceDescriptor hands out this index and getStringDescriptorAscii recognises it. It must not
// be 0, which in USB means that there is no string.
constexpr uint8_t s_SerialIndex = 3;
constexpr uint8_t s_ConfigurationIndex = 4;

// A configuration descriptor with the arrays it points into.
struct ConfigHolder
{
    // The address of this member is what callers receive and also the key in s_configs, so the
    // whole holder can be found again from the bare pointer.
    libusb_config_descriptor config{};
    std::vector<libusb_interface> interfaces;
    std::vector<libusb_interface_descriptor> settings;
    std::vector<std::array<libusb_endpoint_descriptor, 2>> endpoints;
};
// Separate from m_lock because the map is shared by all backends in the process.
std::mutex s_configLock;
std::map<libusb_config_descriptor*, std::unique_ptr<ConfigHolder>> s_configs;
} // namespace

FakeUsbBackend::FakeUsbBackend() = default;

// Frees transfers that were never given back, without running their callbacks. They come from
// calloc, hence std::free.
FakeUsbBackend::~FakeUsbBackend()
{
    for (libusb_transfer* transfer : m_liveTransfers)
        std::free(transfer);
}

int FakeUsbBackend::plug(const FakeDeviceSetup& setup)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto device = std::make_unique<Device>();
    // The id is the index in m_devices. Unplugged devices keep their slot, so ids and Device
    // pointers held by open handles remain valid.
    device->id = static_cast<int>(m_devices.size());
    device->setup = setup;
    // The reference survives the move below because only the owning pointer moves, not the Device.
    Device& added = *device;
    m_devices.push_back(std::move(device));
    hotplugEventLocked(added, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return added.id;
}

// A second call for the same device does nothing. An id that was never handed out throws from
// at().
void FakeUsbBackend::unplug(int id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Device& device = *m_devices.at(id);
    if (!device.plugged)
        return;
    device.plugged = false;
    // Packets not yet handed to a transfer are lost with the device.
    device.deliveries.clear();
    for (auto& endpoint : device.pendingIn)
    {
        // These completions are queued before the departure event, so waiting readers see
        // NO_DEVICE first and the hot-plug callback runs after them.
        for (libusb_transfer* transfer : endpoint.second)
            completeLocked(transfer, LIBUSB_TRANSFER_NO_DEVICE);
        endpoint.second.clear();
    }
    hotplugEventLocked(device, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
}

void FakeUsbBackend::hotplugEventLocked(Device& device, libusb_hotplug_event event)
{
    if (!m_contextAlive)
        return;
    for (const auto& entry : m_registrations)
    {
        // The work item gets its own copy, so an event already queued still reaches the callback
        // if the registration is erased in the meantime.
        const Registration registration = entry.second;
        if (registration.vendorId != LIBUSB_HOTPLUG_MATCH_ANY && registration.vendorId != device.setup.vendorId)
            continue;
        libusb_device* usb = usbOf(&device);
        ++device.references; // held for the callback, as libusb does
        postLocked([this, registration, usb, event] {
            registration.callback(reinterpret_cast<libusb_context*>(&m_contextToken), usb, event,
                registration.userData);
            // Takes m_lock itself, which works because work items run with the lock released.
            unrefDevice(usb);
        });
    }
}

// Queues a packet that is handed over once its delay has passed and an IN transfer waits on the
// endpoint, whichever comes later. Packets for an unplugged device are dropped.
void FakeUsbBackend::deliver(int id, uint8_t inEndpoint, std::vector<uint8_t> bytes, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Device& device = *m_devices.at(id);
    if (!device.plugged)
        return;
    device.deliveries.push_back(Delivery{inEndpoint, std::move(bytes), std::chrono::steady_clock::now() + delay});
    // With no delay and a waiting transfer the packet is matched right here, as the clock read now
    // is not earlier than the one stored as due.
    matchDeliveriesLocked(device, std::chrono::steady_clock::now());
    // Needed even when nothing matched: a sleeping event loop must work out its wait again to
    // include the new due time.
    m_wake.notify_all();
}

// Returns 0 when no interface has that OUT endpoint.
uint8_t FakeUsbBackend::inEndpointFor(int id, uint8_t outEndpoint)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const FakeInterface& interface : m_devices.at(id)->setup.interfaces)
        if (interface.outAddress == outEndpoint)
            return interface.inAddress;
    return 0;
}

// Pairs queued packets with waiting IN transfers, oldest first on both sides. A packet that is not
// due is passed over, so one queued later without delay can overtake it: after a 50 ms packet, a 0
// ms packet arrives first. When only a transfer is missing, the order on the endpoint is kept.
void FakeUsbBackend::matchDeliveriesLocked(Device& device, std::chrono::steady_clock::time_point now)
{
    for (auto it = device.deliveries.begin(); it != device.deliveries.end();)
    {
        auto& pending = device.pendingIn[it->endpoint];
        if (it->due > now || pending.empty())
        {
            ++it;
            continue;
        }
        libusb_transfer* transfer = pending.front();
        // Once removed here the transfer can no longer be cancelled; cancelTransfer reports
        // NOT_FOUND although the callback has yet to run.
        pending.pop_front();
        // A packet longer than the buffer is cut: 100 bytes into a 64-byte transfer give an
        // actual_length of 64, and the rest is gone.
        const size_t size = std::min<size_t>(it->bytes.size(), static_cast<size_t>(transfer->length));
        std::memcpy(transfer->buffer, it->bytes.data(), size);
        transfer->actual_length = static_cast<int>(size);
        completeLocked(transfer, LIBUSB_TRANSFER_COMPLETED);
        it = device.deliveries.erase(it);
    }
}

std::chrono::steady_clock::time_point FakeUsbBackend::nextDueLocked()
{
    // Stays at max() when no packet is queued, so the event loop's own deadline wins.
    auto next = std::chrono::steady_clock::time_point::max();
    for (const auto& device : m_devices)
        for (const Delivery& delivery : device->deliveries)
            next = std::min(next, delivery.due);
    return next;
}

void FakeUsbBackend::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_responder = std::move(responder);
}

void FakeUsbBackend::setSubmitHook(SubmitHook hook)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_submitHook = std::move(hook);
}

// On false the caller's submission is left as it was.
bool FakeUsbBackend::lastInSubmission(int id, uint8_t inEndpoint, InSubmission& submission)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto& submissions = m_devices.at(id)->inSubmissions;
    const auto found = submissions.find(inEndpoint);
    if (found == submissions.end())
        return false;
    submission = found->second;
    return true;
}

// When set to false, cancelled transfers never get their callback and wait in m_limbo, which lets
// a test play a device that does not confirm.
void FakeUsbBackend::setCancelConfirms(bool confirms)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelConfirms = confirms;
}

void FakeUsbBackend::setOutSubmitError(int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_outSubmitError = error;
}

std::vector<SentRequest> FakeUsbBackend::sent()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sent;
}

size_t FakeUsbBackend::sentCount(uint8_t type)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The request type is the second byte, so requests shorter than two bytes are not counted.
    return static_cast<size_t>(std::count_if(m_sent.begin(), m_sent.end(),
        [type](const SentRequest& request) { return request.bytes.size() > 1 && request.bytes[1] == type; }));
}

size_t FakeUsbBackend::openHandles()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_openHandles;
}

size_t FakeUsbBackend::liveTransfers()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_liveTransfers.size();
}

size_t FakeUsbBackend::claimedInterfaces(int id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_devices.at(id)->claimed.size();
}

size_t FakeUsbBackend::hotplugRegistrations()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_registrations.size();
}

std::vector<int> FakeUsbBackend::hotplugVendorIds()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<int> vendorIds;
    for (const auto& entry : m_registrations)
        vendorIds.push_back(entry.second.vendorId);
    return vendorIds;
}

int FakeUsbBackend::deviceReferences(int id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_devices.at(id)->references;
}

// Counts transfers freed while their cancellation was still unconfirmed. Together with the next
// counter it shows whether events were handled after such a free.
size_t FakeUsbBackend::unconfirmedFreed()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_unconfirmedFreed;
}

size_t FakeUsbBackend::eventCallsAfterUnconfirmedFree()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_eventCallsAfterUnconfirmedFree;
}

bool FakeUsbBackend::contextAlive()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_contextAlive;
}

void FakeUsbBackend::postLocked(Work work)
{
    m_work.push_back(std::move(work));
    m_wake.notify_all();
}

// Only queues the callback. The transfer must stay allocated until the event loop has run it.
void FakeUsbBackend::completeLocked(libusb_transfer* transfer, libusb_transfer_status status)
{
    transfer->status = status;
    postLocked([transfer] { transfer->callback(transfer); });
}

void FakeUsbBackend::setInitError(int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_initError = error;
}

void FakeUsbBackend::setHotplugRegisterError(int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hotplugRegisterError = error;
}

int FakeUsbBackend::init(libusb_context** context)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_initError != 0)
        return m_initError;
    // The context pointer is just the address of a member, cast to the libusb type. It serves as a
    // token and is not read through.
    m_contextAlive = true;
    *context = reinterpret_cast<libusb_context*>(&m_contextToken);
    return 0;
}

void FakeUsbBackend::exit(libusb_context*)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_contextAlive = false;
    // Callbacks still queued at this point never run.
    m_work.clear();
}

// The event mask, product id and device class are ignored; only the vendor id filters. Devices are
// collected under the lock and reported after it is released, since the callback may call other
// backend methods.
int FakeUsbBackend::hotplugRegisterCallback(libusb_context* context, int, int flags, int vendorId, int, int,
    libusb_hotplug_callback_fn callback, void* userData, libusb_hotplug_callback_handle* handle)
{
    std::vector<libusb_device*> present;
    {
        // Registering and listing under one lock means a device plugged at the same moment is
        // reported once: either from the list or through its arrival event.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_hotplugRegisterError != 0)
            return m_hotplugRegisterError;
        const int id = m_nextRegistration++;
        m_registrations[id] = Registration{vendorId, callback, userData};
        // Set before any callback runs, so the callback can already use the handle.
        if (handle)
            *handle = id;
        if (flags & LIBUSB_HOTPLUG_ENUMERATE)
            for (const auto& device : m_devices)
                if (device->plugged && (vendorId == LIBUSB_HOTPLUG_MATCH_ANY || vendorId == device->setup.vendorId))
                {
                    // Keeps the device counted until its callback has returned, as for queued
                    // events.
                    ++device->references;
                    present.push_back(usbOf(device.get()));
                }
    }
    // Devices already present are reported at once, on the registering thread.
    for (libusb_device* device : present)
    {
        callback(context, device, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, userData);
        unrefDevice(device);
    }
    return 0;
}

void FakeUsbBackend::hotplugDeregisterCallback(libusb_context*, libusb_hotplug_callback_handle handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_registrations.erase(handle);
}

// Waits until there is work, an interruption or the timeout, then runs the queued work on the
// calling thread. A null timeout counts as zero, so the call does not wait.
int FakeUsbBackend::handleEventsTimeoutCompleted(libusb_context*, struct timeval* timeout, int*)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout ? timeout->tv_sec : 0) +
                          std::chrono::microseconds(timeout ? timeout->tv_usec : 0);
    std::deque<Work> work;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_unconfirmedFreed)
            ++m_eventCallsAfterUnconfirmedFree;
        for (;;)
        {
            const auto now = std::chrono::steady_clock::now();
            // Delayed packets become completions here: nothing else looks at them again when their
            // time comes.
            for (const auto& device : m_devices)
                matchDeliveriesLocked(*device, now);
            // The interrupted flag is kept until a call sees it, so an interruption sent just
            // before this call still makes it return early.
            if (!m_work.empty() || m_interrupted || now >= deadline)
                break;
            // Sleeps no longer than the next due packet. An early wake-up simply goes round the
            // loop again.
            m_wake.wait_until(lock, std::min(deadline, nextDueLocked()));
        }
        m_interrupted = false;
        // Taking the whole queue means that work posted by the items below waits for the next
        // call, so a callback that resubmits cannot keep this one running forever.
        work.swap(m_work);
    }
    for (Work& item : work)
        item();
    return 0;
}

void FakeUsbBackend::interruptEventHandler(libusb_context*)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_interrupted = true;
    m_wake.notify_all();
}

ssize_t FakeUsbBackend::getDeviceList(libusb_context*, libusb_device*** list)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Device*> plugged;
    for (const auto& device : m_devices)
        if (device->plugged)
            plugged.push_back(device.get());
    // One extra zeroed entry ends the list, which freeDeviceList relies on. With no device
    // plugged, the list holds only that entry and the result is 0.
    auto** array = static_cast<libusb_device**>(std::calloc(plugged.size() + 1, sizeof(libusb_device*)));
    for (size_t i = 0; i < plugged.size(); ++i)
    {
        ++plugged[i]->references;
        array[i] = usbOf(plugged[i]);
    }
    *list = array;
    return static_cast<ssize_t>(plugged.size());
}

// With unrefDevices at 0 the caller keeps the references that getDeviceList took and must drop
// them itself.
void FakeUsbBackend::freeDeviceList(libusb_device** list, int unrefDevices)
{
    if (unrefDevices)
        for (libusb_device** it = list; *it; ++it)
            unrefDevice(*it);
    std::free(list);
}

libusb_device* FakeUsbBackend::refDevice(libusb_device* device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++deviceOf(device)->references;
    return device;
}

void FakeUsbBackend::unrefDevice(libusb_device* device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Nothing is freed at zero, since m_devices owns the devices. The count exists for
    // deviceReferences to report.
    --deviceOf(device)->references;
}

int FakeUsbBackend::open(libusb_device* usb, libusb_device_handle** handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Device* device = deviceOf(usb);
    // Checked before openError, so an unplugged device reports NO_DEVICE whatever error the test
    // has set.
    if (!device->plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    if (device->setup.openError)
        return device->setup.openError;
    // An open handle holds one reference, which close gives back.
    ++device->references;
    ++m_openHandles;
    *handle = reinterpret_cast<libusb_device_handle*>(new Handle{device});
    return 0;
}

void FakeUsbBackend::close(libusb_device_handle* handle)
{
    // Also works after an unplug, because the Device outlives its connection.
    auto* fake = reinterpret_cast<Handle*>(handle);
    std::lock_guard<std::mutex> lock(m_lock);
    --fake->device->references;
    --m_openHandles;
    delete fake;
}

libusb_device* FakeUsbBackend::getDevice(libusb_device_handle* handle)
{
    // Adds no reference and takes no lock: the handle's device is set in open and not changed
    // afterwards.
    return usbOf(reinterpret_cast<Handle*>(handle)->device);
}

int FakeUsbBackend::getDeviceDescriptor(libusb_device* usb, libusb_device_descriptor* descriptor)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Device* device = deviceOf(usb);
    // Counts down per call: with 2 set, the first two calls fail and the third succeeds.
    if (device->setup.deviceDescriptorFailures > 0)
    {
        --device->setup.deviceDescriptorFailures;
        return LIBUSB_ERROR_IO;
    }
    std::memset(descriptor, 0, sizeof *descriptor);
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->idVendor = device->setup.vendorId;
    descriptor->idProduct = device->setup.productId;
    descriptor->iSerialNumber = s_SerialIndex;
    descriptor->bNumConfigurations = 1;
    return 0;
}

int FakeUsbBackend::getActiveConfigDescriptor(libusb_device* usb, libusb_config_descriptor** config)
{
    FakeDeviceSetup setup;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Device* device = deviceOf(usb);
        // Successes are used up before failures. With 1 success and 2 failures set, call one
        // works, calls two and three fail, and call four works again.
        if (device->setup.configDescriptorSuccesses > 0)
            --device->setup.configDescriptorSuccesses;
        else if (device->setup.configDescriptorFailures > 0)
        {
            --device->setup.configDescriptorFailures;
            return LIBUSB_ERROR_IO;
        }
        // Working on a copy lets the descriptor be built without holding m_lock.
        setup = device->setup;
    }
    auto holder = std::make_unique<ConfigHolder>();
    const size_t count = setup.interfaces.size();
    // All arrays get their final size first. Growing one later would move its elements and break
    // the pointers stored below.
    holder->interfaces.resize(count);
    holder->settings.resize(count);
    holder->endpoints.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        const FakeInterface& fake = setup.interfaces[i];
        auto& endpoints = holder->endpoints[i];
        endpoints[0] = libusb_endpoint_descriptor{};
        endpoints[0].bEndpointAddress = fake.inAddress;
        endpoints[0].bmAttributes = fake.inType;
        endpoints[0].wMaxPacketSize = 64;
        endpoints[1] = libusb_endpoint_descriptor{};
        endpoints[1].bEndpointAddress = fake.outAddress;
        endpoints[1].bmAttributes = fake.outType;
        endpoints[1].wMaxPacketSize = 64;
        libusb_interface_descriptor& setting = holder->settings[i];
        setting = libusb_interface_descriptor{};
        // Interfaces are numbered by their position in the setup, starting at 0.
        setting.bInterfaceNumber = static_cast<uint8_t>(i);
        setting.bInterfaceClass = fake.interfaceClass;
        setting.bInterfaceSubClass = fake.subclass;
        setting.bInterfaceProtocol = fake.protocol;
        // Taken from the setup, not from the two endpoints filled in above, so a test can claim a
        // different number.
        setting.bNumEndpoints = fake.endpointCount;
        setting.endpoint = endpoints.data();
        holder->interfaces[i].altsetting = &setting;
        holder->interfaces[i].num_altsetting = 1;
    }
    holder->config.bNumInterfaces = static_cast<uint8_t>(count);
    holder->config.iConfiguration = s_ConfigurationIndex;
    holder->config.interface = holder->interfaces.data();
    *config = &holder->config;
    std::lock_guard<std::mutex> lock(s_configLock);
    // std::move is only a cast here; the holder changes owner inside the assignment, after the key
    // has been computed. The pointer given to the caller stays valid because the holder itself
    // does not move.
    s_configs[&holder->config] = std::move(holder);
    return 0;
}

// Erasing the entry destroys the holder with all its arrays, so interface and endpoint pointers
// taken from it end here too. A pointer not in the map is ignored.
void FakeUsbBackend::freeConfigDescriptor(libusb_config_descriptor* config)
{
    std::lock_guard<std::mutex> lock(s_configLock);
    s_configs.erase(config);
}

int FakeUsbBackend::getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
    int length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Device* device = reinterpret_cast<Handle*>(handle)->device;
    if (!device->plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    std::string text;
    // A planned serial failure is used up before the length is looked at. An empty configuration
    // text counts as no such string, while an empty serial gives length 0.
    if (index == s_SerialIndex)
    {
        if (device->setup.serialFailures > 0)
        {
            --device->setup.serialFailures;
            return LIBUSB_ERROR_PIPE;
        }
        text = device->setup.serial;
    }
    else if (index == s_ConfigurationIndex && !device->setup.configuration.empty())
        text = device->setup.configuration;
    else
        return LIBUSB_ERROR_INVALID_PARAM;
    if (length <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    // One byte is kept for the terminator: "E4001" with a length of 5 is stored as "E400" and the
    // result is 4.
    const int size = std::min(static_cast<int>(text.size()), length - 1);
    std::memcpy(data, text.data(), static_cast<size_t>(size));
    data[size] = 0;
    return size;
}

int FakeUsbBackend::kernelDriverActive(libusb_device_handle* handle, int)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Comes straight from the setup and does not change when the driver is detached.
    return reinterpret_cast<Handle*>(handle)->device->setup.kernelDriverActive ? 1 : 0;
}

int FakeUsbBackend::detachKernelDriver(libusb_device_handle* handle, int)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return reinterpret_cast<Handle*>(handle)->device->setup.detachError;
}

int FakeUsbBackend::attachKernelDriver(libusb_device_handle*, int)
{
    return 0;
}

int FakeUsbBackend::claimInterface(libusb_device_handle* handle, int interfaceNumber)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Device* device = reinterpret_cast<Handle*>(handle)->device;
    if (device->setup.claimError)
        return device->setup.claimError;
    device->claimed.insert(interfaceNumber);
    return 0;
}

int FakeUsbBackend::releaseInterface(libusb_device_handle* handle, int interfaceNumber)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Releasing an interface that is not claimed gives NOT_FOUND.
    return reinterpret_cast<Handle*>(handle)->device->claimed.erase(interfaceNumber) ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

libusb_transfer* FakeUsbBackend::allocTransfer(int)
{
    // Zeroed like a fresh libusb transfer. The number of isochronous packets is ignored, so there
    // is no room for their descriptors.
    auto* transfer = static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
    std::lock_guard<std::mutex> lock(m_lock);
    m_liveTransfers.insert(transfer);
    return transfer;
}

void FakeUsbBackend::freeTransfer(libusb_transfer* transfer)
{
    if (!transfer)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The set of live transfers is what detects a wrong free; aborting stops the test at the
        // faulty call.
        if (!m_liveTransfers.erase(transfer))
            std::abort(); // freed twice, or never allocated here
        if (m_limbo.erase(transfer))
            ++m_unconfirmedFreed;
    }
    // Runs after the lock is released, when no set refers to the transfer any more.
    std::free(transfer);
}

// An IN transfer is parked until a packet arrives for its endpoint. An OUT transfer is recorded
// and completed at once, then passed to the responder and the hook.
int FakeUsbBackend::submitTransfer(libusb_transfer* transfer)
{
    std::unique_lock<std::mutex> lock(m_lock);
    Device* device = reinterpret_cast<Handle*>(transfer->dev_handle)->device;
    if (!device->plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    if (transfer->endpoint & LIBUSB_ENDPOINT_IN)
    {
        if (device->setup.inSubmitError)
            return device->setup.inSubmitError;
        InSubmission& submission = device->inSubmissions[transfer->endpoint];
        // The right side is built before it is assigned, so count still reads the previous value
        // and goes up by one per submission.
        submission = InSubmission{transfer->type, transfer->length, transfer->timeout, submission.count + 1};
        device->pendingIn[transfer->endpoint].push_back(transfer);
        // Picks up a packet that was delivered before any transfer was waiting.
        matchDeliveriesLocked(*device, std::chrono::steady_clock::now());
        return 0;
    }
    if (m_outSubmitError)
        return m_outSubmitError;
    // The bytes are copied, since the caller may reuse or free the buffer once the transfer
    // completes.
    SentRequest request{device->id, transfer->endpoint,
        std::vector<uint8_t>(transfer->buffer, transfer->buffer + transfer->length), transfer->type,
        std::this_thread::get_id()};
    m_sent.push_back(request);
    transfer->actual_length = transfer->length;
    completeLocked(transfer, LIBUSB_TRANSFER_COMPLETED);
    if (m_responder)
    {
        // The completion was queued first, so the sender's callback runs before the responder. The
        // copy means a later setResponder does not affect a request already queued.
        Responder responder = m_responder;
        postLocked([this, responder, request] { responder(*this, request); });
    }
    SubmitHook hook = m_submitHook;
    // The hook runs on the submitting thread before this method returns, and without the lock so
    // that it can unplug or deliver. It gets the request, not the transfer, which another thread
    // may already have completed and freed.
    lock.unlock();
    if (hook)
        hook(*this, request);
    return 0;
}

int FakeUsbBackend::cancelTransfer(libusb_transfer* transfer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Device* device = reinterpret_cast<Handle*>(transfer->dev_handle)->device;
    auto& pending = device->pendingIn[transfer->endpoint];
    const auto found = std::find(pending.begin(), pending.end(), transfer);
    // Only waiting IN transfers can be cancelled. OUT transfers and those already matched to a
    // packet are not in this list.
    if (found == pending.end())
        return LIBUSB_ERROR_NOT_FOUND;
    pending.erase(found);
    // Confirming queues the callback like any other completion. Otherwise the transfer goes to
    // m_limbo, where freeTransfer will notice if it is freed.
    if (m_cancelConfirms)
        completeLocked(transfer, LIBUSB_TRANSFER_CANCELLED);
    else
        m_limbo.insert(transfer);
    return 0;
}
} // namespace KalvoFake
