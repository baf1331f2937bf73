/*
 * Brings a USB dongle up and down over libusb. The constructor reads the descriptors, claims the
 * interfaces, starts the receive thread and only then submits bulk IN transfers, reporting the
 * outcome through a callback. init() is the second step: it sends info requests, waits on
 * `m_inbox` for the answer and raises the connect event. Endpoint addresses found while walking
 * the interfaces sit in index-keyed arrays that the transfers, logs and teardown share.
 * abortWaits() ends pending waits, and the destructor undoes the setup using flags recorded for
 * each interface, so it also cleans up after a setup that stopped halfway.
 */
#include "Embedded/LibraryCode/DeviceRevE.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "Embedded/LibraryCode/UsbSession.h"
#include "Embedded/protocol/PacketLayout.h"
#include "linux/Lock.h"

using KalvoPacket::readI64;
using KalvoPacket::readU16;
using KalvoPacket::readU32;

namespace
{
constexpr uint8_t s_Generation = 'E';
constexpr unsigned int s_SensorInTimeoutMs = 50000;
constexpr unsigned int s_HapticInTimeoutMs = 5000;

constexpr size_t s_SerialLength = 32;

// The base class prints these texts with its own arguments, so a changed text must keep its
// placeholders: two strings for the serial texts, one hexadecimal number for the cancel texts.
const UsbTransferTraits s_Traits = {
    /* serialRetry */ "Cannot Obtain Serial Number: %s %s\n Trying again...\n ",
    /* serialBail */ "Cannot Obtain Serial Number: %s %s\n Bailing out...\n ",
    /* endOnNegativeLength */ false,
    /* stoppedCancelNotice */ nullptr,
    /* identifiedNotice */ "Identified transfer %d, notifying\n",
    /* resubmitFailed */
    {"Transfer Complete: Re-issue xfr error %s %s\n", "Transfer Timeout: Re-issue xfr error %s %s\n",
        "Transfer Overflow: Re-issue xfr error %s %s\n"},
    /* inStallCode */ 2,
    /* outStallCode */ 3,
    /* logUnknownOutStatus */ true,
    /* outFailedPrefix */ KALVO_LOG_DEBUG,
    /* outFailed */ "Transmit failed: %s: %s\n",
    /* cancelWaiting */ "DeviceRevE(%08X)::~DeviceRevE\t\tTransfer in progress, waiting for cancellation..\n",
    /* cancelConfirmed */
    "DeviceRevE(%08X)::~DeviceRevE\t\tWe are notified, transfer should be cancelled, continuing...\n",
    /* cancelUnconfirmed */ "DeviceRevE(%08X)::~DeviceRevE\t\tWe were not notified within 1 sec, continuing...\n",
};

// The role of an interface subclass, or RoleCount for none.
DeviceRevE::Role roleOfSubclass(uint8_t subclass)
{
    // A role cannot be had by casting the subclass, since the numbering has a gap: subclass 6 is
    // HapticLeft, whose enum value is 3. Subclasses 4 and 5 have no role.
    switch (subclass)
    {
    case 1: return DeviceRevE::SensorDongle;
    case 2: return DeviceRevE::SensorLeft;
    case 3: return DeviceRevE::SensorRight;
    case 6: return DeviceRevE::HapticLeft;
    case 7: return DeviceRevE::HapticRight;
    case 8: return DeviceRevE::HapticDongle;
    default: return DeviceRevE::RoleCount;
    }
}
} // namespace

// Must agree with the index configEp() works out from the subclass: HapticLeft has subclass 6,
// hence index 5. Both dongle roles share index 0, which is also the answer for RoleCount.
int DeviceRevE::endpointIndexOfRole(Role role)
{
    switch (role)
    {
    case SensorLeft: return 1;
    case SensorRight: return 2;
    case HapticLeft: return 5;
    case HapticRight: return 6;
    default: return 0;
    }
}

// A null device or an unreadable descriptor counts as unsupported rather than as an error.
bool DeviceRevE::isSupportedDevice(IUsbBackend& usb, libusb_device* device, uint16_t makerVendorId)
{
    libusb_device_descriptor descriptor{};
    if (!device || usb.getDeviceDescriptor(device, &descriptor) != 0)
        return false;
    // The product bound is exclusive: 0x399 is accepted, 0x39A is not.
    if (descriptor.idVendor == makerVendorId && descriptor.idProduct < 0x39A)
        return true;
    // This one id pair is accepted whatever vendor id the caller passed.
    return descriptor.idVendor == 0xDEAD && descriptor.idProduct == 0xBEEF;
}

// A failed setup does not throw: the object exists either way, and `completed` tells the result.
// That call happens while the constructor is still running, so the callback cannot yet use a
// finished object.
DeviceRevE::DeviceRevE(std::shared_ptr<UsbSession> session, libusb_device_handle* handle, ICallbacks* callbacks,
    std::function<void(bool)> completed)
    : UsbTransferDevice(std::move(session), s_Traits), m_inbox(*this, callbacks, m_firmwareVersion)
{
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE::DeviceRevE\n");
    m_callbacks = callbacks;
    const double firstTimeout = std::chrono::duration<double>(libraryTiming().gloveAckTimeout).count();
    // Every request type, indexed by its byte value, starts from the same time-out.
    for (auto& timeout : m_ackTimeout)
        timeout.store(firstTimeout);
    m_retryCount.store(10);
    m_neverWait[0x18] = true;
    m_neverWait[0x1B] = true;
    m_handle = handle;
    // construct() reads the configuration through `m_usbDevice` and claims through `m_handle`, so
    // both must be set before it runs.
    m_usbDevice = m_usb.getDevice(handle);
    m_generation = s_Generation;
    construct(completed);
}

// Each failure returns at once through `fail`, which keeps `completed` to a single call. Nothing
// is undone here; the destructor does that from `m_claimed`, `m_kernelDetached` and `m_inSlots`.
void DeviceRevE::construct(std::function<void(bool)>& completed)
{
    // Code 0 means that no library code is reported and only the completion is signalled. The
    // check on `completed` matters because calling an empty std::function throws.
    const auto fail = [&](uint32_t code) {
        if (code)
            reportLibraryCode(code);
        if (completed)
            completed(false);
    };

    libusb_config_descriptor* config = nullptr;
    int rc = readTwice("Cannot Obtain Config Descriptor:%s %s\n Trying again...\n ",
        "Cannot Obtain Config Descriptor:%s %s\n Bailing out...\n ",
        [&] { return m_usb.getActiveConfigDescriptor(m_usbDevice, &config); });
    if (rc != 0)
        return fail(7);
    // The interface and endpoint pointers used below point into this descriptor, so it has to stay
    // allocated until the loop is done.
    ConfigGuard configGuard = guardConfig(config);

    libusb_device_descriptor descriptor{};
    if (readDeviceDescriptor(descriptor) != 0)
        return fail(4);

    uint32_t serial = 0;
    if (!readSerialNumber(descriptor.iSerialNumber, s_SerialLength, libraryTiming().serialRetryDelay, serial))
        return fail(4);
    m_serial = serial;
    debug_printf(KALVO_LOG_DEBUG, "Adding   RevE: %X\n", serial);

    uint8_t hapticConfigurationIndex = 0;
    m_rolePresent.fill(false);
    // The limit of 8 is the size of the per-interface flag arrays. The loop index also serves as
    // the interface number given to libusb, which relies on interfaces being numbered from 0 in
    // order.
    for (int i = 0; i < config->bNumInterfaces && i < 8; ++i)
    {
        const libusb_interface* interface = &config->interface[i];
        if (interface->num_altsetting < 1 || !interface->altsetting)
            continue;
        const libusb_interface_descriptor& setting = interface->altsetting[0];
        // An interface without a role skips the endpoint and protocol checks but is still claimed
        // below.
        const Role role = roleOfSubclass(setting.bInterfaceSubClass);
        if (role != RoleCount)
        {
            // Indexed by role, so the order of the texts must follow the enum.
            static const char* const detected[RoleCount] = {"Detected SensorDongle using protocol %d\n",
                "Detected SensorLeft using protocol %d\n", "Detected SensorRight using protocol %d\n",
                "Detected HapticLeft using protocol %d\n", "Detected HapticRight using protocol %d\n",
                "Detected HapticDongle using protocol %d\n"};
            m_rolePresent[role] = true;
            m_roleProtocol[role] = setting.bInterfaceProtocol;
            // SensorRight is logged before its endpoints are configured and the other roles after;
            // only the order of the log lines differs.
            if (role == SensorRight)
                debug_printf(KALVO_LOG_DEBUG, detected[role], setting.bInterfaceProtocol);
            const bool endpointsFailed = configEp(interface);
            if (role != SensorRight)
                debug_printf(KALVO_LOG_DEBUG, detected[role], setting.bInterfaceProtocol);
            if (endpointsFailed)
            {
                debug_printf(KALVO_LOG_ERROR, "Endpoint configuration failed!\n");
                return fail(0);
            }
            // One interface with another protocol number refuses the whole dongle, even when the
            // others match.
            if (setting.bInterfaceProtocol != s_RequiredProtocol)
            {
                debug_printf(KALVO_LOG_ERROR, "Bad protocol version detected\n");
                return fail(5);
            }
            // This is a string index belonging to the whole configuration, so it does not matter
            // which haptic interface sets it. The string it names is read further down as the
            // linked input's serial.
            if (role == HapticLeft || role == HapticRight || role == HapticDongle)
                hapticConfigurationIndex = config->iConfiguration;
        }

        // On Linux an interface cannot be claimed while a kernel driver is bound to it, so
        // detaching comes first. The flag lets the destructor attach the driver again.
        if (!detachKernelDriver(i, m_kernelDetached[i]))
            return fail(4);
        rc = m_usb.claimInterface(m_handle, i);
        if (rc != 0)
        {
            debug_printf(KALVO_LOG_ERROR, "Error claiming interface %d: %s.\n", i, errorText(rc));
            debug_printf(KALVO_LOG_ERROR, "Is the device opened by another program?\n");
            // The dongle's own log entry drops both lines; inside the engine
            // the failure is its error line with the system's reason, as for
            // the older revision (a direct caller's standard error never had it).
            kalvoSystemError(nullptr, "Error claiming interface %d: %s: %s\n", i, errorName(rc), errorText(rc));
            return fail(6);
        }
        // Set only after a successful claim, so the destructor releases exactly the interfaces
        // held.
        m_claimed[i] = true;
    }

    // The thread runs before the first transfer is submitted, so arriving packets have a consumer
    // from the start. The interfaces are all claimed by now, which transfers on them require.
    if (!startReceiving([this] { process_recv_queue_code(); }))
        return fail(4);

    // Both dongle roles use endpoint index 0, so one transfer serves either. A haptic dongle
    // therefore gets the sensor time-out here, not the haptic one.
    if ((m_rolePresent[SensorDongle] || m_rolePresent[HapticDongle]) && !submitIn(0, s_SensorInTimeoutMs))
        return fail(4);
    if (m_rolePresent[SensorLeft] && !submitIn(1, s_SensorInTimeoutMs))
        return fail(4);
    if (m_rolePresent[SensorRight] && !submitIn(2, s_SensorInTimeoutMs))
        return fail(4);

    if (hasOutputRole())
    {
        unsigned char masterText[10] = {}; // 9 bytes read, one more for the end
        // Passing one byte less than the buffer holds keeps the last byte zero, so the text can be
        // logged as a C string. Only a negative result is a failure; an empty string goes on to
        // the parser.
        rc = m_usb.getStringDescriptorAscii(m_handle, hapticConfigurationIndex, masterText, sizeof masterText - 1);
        if (rc < 0)
        {
            debug_printf(KALVO_LOG_ERROR, "Cannot Obtain Linked Input Serial Number: %s %s\n Bailing out...\n ",
                errorName(rc), errorText(rc));
            return fail(4);
        }
        const uint32_t master = parseHexText(masterText, sizeof masterText, rc);
        m_masterSerial = master;
        debug_printf(KALVO_LOG_ERROR, "We are a haptic device. Out master is %X (%s)", master,
            reinterpret_cast<const char*>(masterText));
        if (m_rolePresent[HapticLeft] && !submitIn(5, s_HapticInTimeoutMs))
            return fail(4);
        if (m_rolePresent[HapticRight] && !submitIn(6, s_HapticInTimeoutMs))
            return fail(4);
    }

    if (completed)
        completed(true);
}

// Returns true on failure, false once both endpoints are stored.
bool DeviceRevE::configEp(const libusb_interface* interface)
{
    const libusb_interface_descriptor& setting = interface->altsetting[0];
    int index;
    // Subclass 8 shares index 0 with subclass 1; the rest use subclass minus one, so 7 gives index
    // 6.
    if (setting.bInterfaceSubClass == 8)
        index = 0;
    else if (setting.bInterfaceSubClass >= 1 && setting.bInterfaceSubClass <= 7)
        index = setting.bInterfaceSubClass - 1;
    else
    {
        debug_printf(KALVO_LOG_DEBUG, "Invalid bInterfaceSubClass %02X interface->altsetting->bInterfaceSubClass\n",
            setting.bInterfaceSubClass);
        return true;
    }
    if (setting.bNumEndpoints != 2 || !setting.endpoint)
    {
        debug_printf(KALVO_LOG_DEBUG, "Invalid number of endpoints on interface with SubClass %02X!\n",
            setting.bInterfaceSubClass);
        return true;
    }
    for (int e = 0; e < 2; ++e)
    {
        const uint8_t address = setting.endpoint[e].bEndpointAddress;
        // The top bit of an endpoint address gives its direction: 0x81 goes to `m_epIn`, 0x01 to
        // `m_epOut`.
        if (address & LIBUSB_ENDPOINT_IN)
        {
            m_epIn[index] = address;
            debug_printf(KALVO_LOG_DEBUG, "Configured Endpoint Index In  %d to use EndPoint %02X\n", index, address);
        }
        else
        {
            m_epOut[index] = address;
            debug_printf(KALVO_LOG_DEBUG, "Configured Endpoint Index Out %d to use EndPoint %02X\n", index, address);
        }
    }
    return false;
}

bool DeviceRevE::submitIn(int index, unsigned int timeoutMs)
{
    // Slots are shifted by one against endpoint indices: index 0 uses slot 1 and index 6 uses slot
    // 7, the last of the eight.
    const int slotIndex = index + 1;
    std::shared_ptr<InSlot> slot = newInSlot(s_ReceiveBufferSize, slotIndex);
    if (!slot->transfer)
    {
        debug_printf(KALVO_LOG_ERROR, "Error submitting transfer 0x%02X: %s.\n", m_epIn[index],
            errorText(LIBUSB_ERROR_NO_MEM));
        return false;
    }
    libusb_fill_bulk_transfer(slot->transfer, m_handle, m_epIn[index], slot->buffer.data(), s_ReceiveBufferSize,
        &DeviceRevE::libusb_transfer_cb, slot.get(), timeoutMs);
    // libusb holds only a raw pointer to the slot, so the array must own it before submission: the
    // callback may run on the event thread before submitInSlot() returns. A slot whose submission
    // failed stays here until the destructor takes it out.
    m_inSlots[slotIndex] = slot;
    const int rc = submitInSlot(*slot);
    if (rc != 0)
    {
        debug_printf(KALVO_LOG_ERROR, "Error submitting transfer 0x%02X: %s.\n", m_epIn[index], errorText(rc));
        return false;
    }
    return true;
}

bool DeviceRevE::hasInputRole() const
{
    return m_rolePresent[SensorDongle] || m_rolePresent[SensorLeft] || m_rolePresent[SensorRight];
}

// A device with both kinds of role answers true here and in hasInputRole(); init() then treats it
// as an output device.
bool DeviceRevE::hasOutputRole() const
{
    return m_rolePresent[HapticLeft] || m_rolePresent[HapticRight] || m_rolePresent[HapticDongle];
}

void DeviceRevE::setLinkedOutputDevice(std::shared_ptr<IDevice> output)
{
    // Declared before the lock so that it is destroyed after the unlock. If this was the last
    // reference, the old device's destructor runs without `m_linkLock` held.
    std::shared_ptr<IDevice> previous;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_linkLock);
    previous.swap(m_linkedOutput);
    m_linkedOutput = std::move(output);
}

std::shared_ptr<IDevice> DeviceRevE::linkedOutputDevice()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_linkLock);
    return m_linkedOutput;
}

uint32_t DeviceRevE::getSlaveID()
{
    // The copied pointer keeps the output device alive during the call, which runs outside the
    // link lock. Without a link the id is 0.
    const std::shared_ptr<IDevice> output = linkedOutputDevice();
    return output ? output->getSerial() : 0;
}

// Compares the full address including the direction bit, so 0x81 and 0x01 get different names.
// Entries never configured hold 0.
const char* DeviceRevE::getEpName(int endpoint) const
{
    struct Name
    {
        uint8_t address;
        const char* text;
    };
    const Name names[] = {{m_epIn[0], "       Dongle In"}, {m_epOut[0], "       Dongle Out"},
        {m_epIn[1], "Sensor Left   In"}, {m_epOut[1], "Sensor Left   Out"}, {m_epIn[2], "Sensor Right  In"},
        {m_epOut[2], "Sensor Right  Out"}, {m_epIn[5], "Haptic Left   In"}, {m_epOut[5], "Haptic Left   Out"},
        {m_epIn[6], "Haptic Right  In"}, {m_epOut[6], "Haptic Right  Out"}};
    for (const Name& name : names)
        if (name.address == endpoint)
            return name.text;
    return "Unknown";
}

// ---------------------------------------------------------------------------
// Second stage ("libusb_hotplug").

void DeviceRevE::raiseTolvarConnect(bool dongleForm)
{
    // Works on a copy of the record, which must hold at least 71 bytes: the text starts at offset
    // 36 and 35 bytes are taken.
    const PacketInbox::InfoRecord record = m_inbox.infoRecord();
    // The build text: 35 bytes, ended at its first NUL at the latest.
    uint8_t text[36] = {};
    std::memcpy(text, &record[36], 35);
    if (!m_callbacks)
        return;
    // The dongle form replaces the fields at offsets 0 and 7 with all-ones values and reads the
    // rest from the same offsets. `text` lives on this stack frame, so the pointer is valid only
    // during the callback.
    m_callbacks->onTolvarDeviceConnect(dongleForm ? 0xFFFFFFFFu : readU32(&record[0]), m_serial, m_generation,
        record[4], readU16(&record[5]), readU16(&record[8]), readU16(&record[14]), readI64(&record[16]), text, nullptr,
        dongleForm ? 255 : record[7], 0, readU16(&record[24]), readU16(&record[26]), readI64(&record[28]));
}

// Returns true once the device is identified. Output devices succeed at once, with no request sent
// and no connect event raised.
bool DeviceRevE::init()
{
    if (hasOutputRole())
        return true;
    const LibraryTiming timing = libraryTiming();

    if (m_rolePresent[SensorDongle])
    {
        for (int attempt = 0; attempt < 3 && !m_aborting.load(); ++attempt)
        {
            debug_printf(KALVO_LOG_DEBUG, "TarviTwo %08X: Requesting Dongle Info attempt %d\n", m_serial, attempt);
            // Armed before sending, because the answer is handled on the receive thread and may
            // arrive before the request call returns. A failed send uses up one of the three
            // attempts.
            m_inbox.expect(PacketInbox::Info::Dongle);
            if (dongleRequestInfo() != 0)
                continue;
            if (m_inbox.waitFor(PacketInbox::Info::Dongle, timing.infoWait, m_aborting))
            {
                debug_printf(KALVO_LOG_ERROR, "TarviTwo %08X: Done, notifying DeviceManager \n", m_serial);
                // Marked before the event is raised, so a callback that asks getTolvarConnected()
                // already sees the new state.
                m_inbox.markIdentified();
                raiseTolvarConnect(true);
                return true;
            }
        }
        // The library shuts down: no fault of the dongle's.
        if (m_aborting.load())
            return false;
        debug_printf(KALVO_LOG_ERROR, "TarviTwo %08X: Failed Dongle Info \n", m_serial);
        reportLibraryCode(4);
        return false;
    }

    if (!m_inbox.sleepUnlessAborting(timing.gloveInfoStartDelay, m_aborting))
        return false;
    // Each pass that times out reports code 4, so silent gloves can cause ten reports, where the
    // dongle branch above gives one after its last attempt. The results of the sends are ignored;
    // only the wait decides.
    for (int pass = 0; pass < 10; ++pass)
    {
        if (m_rolePresent[SensorLeft])
            brennSetSensorEnabled(HAND_LEFT, false, false, false, false, false);
        if (m_rolePresent[SensorRight])
            brennSetSensorEnabled(HAND_RIGHT, false, false, false, false, false);
        m_inbox.expect(PacketInbox::Info::Glove);
        if (m_rolePresent[SensorLeft])
            gloveRequestInfo(HAND_LEFT);
        if (m_rolePresent[SensorRight])
            gloveRequestInfo(HAND_RIGHT);
        if (m_inbox.waitFor(PacketInbox::Info::Glove, timing.infoWait, m_aborting))
        {
            m_inbox.markIdentified();
            raiseTolvarConnect(false);
            return true;
        }
        if (m_aborting.load())
            return false;
        debug_printf(KALVO_LOG_ERROR, "Tolvar Connection Event: GetInfo Timeout\n");
        reportLibraryCode(4);
        // The tenth pass leaves here, so the re-request line is logged only when another pass
        // follows, numbered 1 to 9.
        if (pass == 9 || m_aborting.load())
            return false;
        debug_printf(KALVO_LOG_DEBUG, "Re-requesting info (%d)\n", pass + 1);
    }
    return false;
}

void DeviceRevE::abortWaits()
{
    // The flag is set before the waiters are woken, so a woken one finds it set. Notifying under
    // each lock keeps the signal from falling between a waiter's check and its sleep. Nothing here
    // clears the flag again.
    m_aborting.store(true);
    for (AckSlot slot : {AckSlot::Left, AckSlot::Right, AckSlot::Dongle})
    {
        AckState& ack = m_inbox.ack(slot);
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(ack.lock);
        ack.condition.notify_all();
    }
    m_inbox.wake(PacketInbox::Info::Dongle);
    m_inbox.wake(PacketInbox::Info::Glove);
}

// ---------------------------------------------------------------------------
// Shutdown ("libusb_hotplug", or the thread that ends the library).

DeviceRevE::~DeviceRevE()
{
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE\n", m_serial);
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE: Stopping Receive Thread\n", m_serial);
    // The receive thread stops first, so no packet is being parsed while the state it uses is
    // taken apart.
    if (stopReceiving())
        debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE: Stopped Receive Thread\n", m_serial);
    waitForOutTransfers();
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE::~DeviceRevE\t\tActive Transfer Locked\n");

    m_aborting.store(true);
    for (AckSlot slot : {AckSlot::Left, AckSlot::Right, AckSlot::Dongle})
    {
        AckState& ack = m_inbox.ack(slot);
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(ack.lock);
        // Unlike abortWaits(), this also writes a result, under the lock, so a request still
        // waiting wakes to -3, the code for stopping.
        ack.result = -3;
        ack.condition.notify_all();
    }
    m_inbox.wake(PacketInbox::Info::Glove);

    bool leftInFlight = false;
    for (int i = 0; i < 8; ++i)
    {
        std::shared_ptr<InSlot> slot = std::move(m_inSlots[i]);
        if (!slot || !slot->transfer)
            continue;
        // libusb only starts the cancellation here; the transfer ends later, through its callback.
        // The log line must come before retireInSlot(), which the slot is moved into.
        const int rc = m_usb.cancelTransfer(slot->transfer);
        debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE\t\tCancelled transfer %d on EP %02X (%s) %s %s \n",
            m_serial, i, slot->transfer->endpoint, getEpName(slot->transfer->endpoint), errorName(rc), errorText(rc));
        // A transfer that could not be confirmed as ended is remembered, because closeHandle() has
        // to know that one may still be using the handle.
        if (retireInSlot(std::move(slot)))
            leftInFlight = true;
    }

    for (int i = 0; i < 8; ++i)
    {
        // Releasing comes before attaching, since a kernel driver cannot bind to an interface that
        // is still claimed.
        if (m_claimed[i])
        {
            const int rc = m_usb.releaseInterface(m_handle, i);
            debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE\t\tReleased interface %d %s %s\n", m_serial,
                i, errorName(rc), errorText(rc));
        }
        // Checked apart from `m_claimed`: when the claim failed after a detach, the driver still
        // has to be given back.
        if (m_kernelDetached[i])
        {
            const int rc = m_usb.attachKernelDriver(m_handle, i);
            debug_printf(KALVO_LOG_DEBUG, "DeviceRevE::~DeviceRevE\t\tAttaching kernel driver %d %s %s\n", i,
                errorName(rc), errorText(rc));
        }
    }
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE\t\tClosing Handle\n", m_serial);
    // Comes after the loop above, because releasing and attaching both need the open handle.
    closeHandle(leftInFlight);
    m_receiveQueue.clear();
    setLinkedOutputDevice(nullptr);
}
