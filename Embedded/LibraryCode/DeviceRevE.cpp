#include "Embedded/LibraryCode/DeviceRevE.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Embedded/LibraryCode/ICallbacks.h"
#include "Embedded/LibraryCode/LibraryLog.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "Embedded/LibraryCode/UsbSession.h"

namespace
{
constexpr uint8_t s_Generation = 'E';
constexpr uint32_t s_RequiredProtocol = 7;
constexpr unsigned int s_SensorInTimeoutMs = 50000;
constexpr unsigned int s_HapticInTimeoutMs = 5000;
constexpr unsigned int s_GloveOutTimeoutMs = 400;
constexpr unsigned int s_DongleOutTimeoutMs = 5000;
constexpr uint8_t s_ChannelRequest = 0x24;

constexpr size_t s_SerialLength = 32;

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

// Glove request types that wait for their acknowledgement.
bool typeWaitsForAck(uint8_t type)
{
    switch (type)
    {
    case 0x12: case 0x14: case 0x15: case 0x16: case 0x17: case 0x18: case 0x1A: case 0x1C: case 0x1E: case 0x1F:
    case 0x24: case 0x41: case 0xB1: case 0xB2: case 0xB3: case 0xF0: case 0xF2:
        return true;
    default:
        return type >= 0xC0 && type <= 0xDF;
    }
}

uint16_t readU16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
uint32_t readU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
int64_t readI64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return static_cast<int64_t>(value);
}

// The role of an interface subclass, or RoleCount for none.
DeviceRevE::Role roleOfSubclass(uint8_t subclass)
{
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

int endpointIndexOfRole(DeviceRevE::Role role)
{
    switch (role)
    {
    case DeviceRevE::SensorLeft: return 1;
    case DeviceRevE::SensorRight: return 2;
    case DeviceRevE::HapticLeft: return 5;
    case DeviceRevE::HapticRight: return 6;
    default: return 0;
    }
}
} // namespace

bool DeviceRevE::isSupportedDevice(IUsbBackend& usb, libusb_device* device, uint16_t makerVendorId)
{
    libusb_device_descriptor descriptor{};
    if (!device || usb.getDeviceDescriptor(device, &descriptor) != 0)
        return false;
    if (descriptor.idVendor == makerVendorId && descriptor.idProduct < 0x39A)
        return true;
    return descriptor.idVendor == 0xDEAD && descriptor.idProduct == 0xBEEF;
}

DeviceRevE::DeviceRevE(std::shared_ptr<UsbSession> session, libusb_device_handle* handle, ICallbacks* callbacks,
    std::function<void(bool)> completed)
    : UsbTransferDevice(std::move(session), s_Traits)
{
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE::DeviceRevE\n");
    m_callbacks = callbacks;
    const double firstTimeout = std::chrono::duration<double>(libraryTiming().gloveAckTimeout).count();
    for (auto& timeout : m_ackTimeout)
        timeout.store(firstTimeout);
    m_retryCount.store(10);
    m_neverWait[0x18] = true;
    m_neverWait[0x1B] = true;
    m_handle = handle;
    m_usbDevice = m_usb.getDevice(handle);
    m_generation = s_Generation;
    construct(completed);
}

void DeviceRevE::construct(std::function<void(bool)>& completed)
{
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
    for (int i = 0; i < config->bNumInterfaces && i < 8; ++i)
    {
        const libusb_interface* interface = &config->interface[i];
        if (interface->num_altsetting < 1 || !interface->altsetting)
            continue;
        const libusb_interface_descriptor& setting = interface->altsetting[0];
        const Role role = roleOfSubclass(setting.bInterfaceSubClass);
        if (role != RoleCount)
        {
            static const char* const detected[RoleCount] = {"Detected SensorDongle using protocol %d\n",
                "Detected SensorLeft using protocol %d\n", "Detected SensorRight using protocol %d\n",
                "Detected HapticLeft using protocol %d\n", "Detected HapticRight using protocol %d\n",
                "Detected HapticDongle using protocol %d\n"};
            m_rolePresent[role] = true;
            m_roleProtocol[role] = setting.bInterfaceProtocol;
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
            if (setting.bInterfaceProtocol != s_RequiredProtocol)
            {
                debug_printf(KALVO_LOG_ERROR, "Bad protocol version detected\n");
                return fail(5);
            }
            if (role == HapticLeft || role == HapticRight || role == HapticDongle)
                hapticConfigurationIndex = config->iConfiguration;
        }

        if (!detachKernelDriver(i, m_kernelDetached[i]))
            return fail(4);
        rc = m_usb.claimInterface(m_handle, i);
        if (rc != 0)
        {
            debug_printf(KALVO_LOG_ERROR, "Error claiming interface %d: %s.\n", i, errorText(rc));
            debug_printf(KALVO_LOG_ERROR, "Is the device opened by another program?\n");
            return fail(6);
        }
        m_claimed[i] = true;
    }

    startReceiving([this] { process_recv_queue_code(); });

    if ((m_rolePresent[SensorDongle] || m_rolePresent[HapticDongle]) && !submitIn(0, s_SensorInTimeoutMs))
        return fail(4);
    if (m_rolePresent[SensorLeft] && !submitIn(1, s_SensorInTimeoutMs))
        return fail(4);
    if (m_rolePresent[SensorRight] && !submitIn(2, s_SensorInTimeoutMs))
        return fail(4);

    if (hasOutputRole())
    {
        unsigned char masterText[10] = {}; // 9 bytes read, one more for the end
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

bool DeviceRevE::configEp(const libusb_interface* interface)
{
    const libusb_interface_descriptor& setting = interface->altsetting[0];
    int index;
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

bool DeviceRevE::hasOutputRole() const
{
    return m_rolePresent[HapticLeft] || m_rolePresent[HapticRight] || m_rolePresent[HapticDongle];
}

void DeviceRevE::setLinkedOutputDevice(std::shared_ptr<IDevice> output)
{
    std::shared_ptr<IDevice> previous;
    std::lock_guard<std::mutex> lock(m_linkLock);
    previous.swap(m_linkedOutput);
    m_linkedOutput = std::move(output);
}

std::shared_ptr<IDevice> DeviceRevE::linkedOutputDevice()
{
    std::lock_guard<std::mutex> lock(m_linkLock);
    return m_linkedOutput;
}

uint32_t DeviceRevE::getSlaveID()
{
    const std::shared_ptr<IDevice> output = linkedOutputDevice();
    return output ? output->getSerial() : 0;
}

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
// Transfer completions ("libusb_events").

void DeviceRevE::inDataReceived(InSlot& slot, libusb_transfer* transfer)
{
    const size_t received = transfer->actual_length > 0 ? static_cast<size_t>(transfer->actual_length) : 0;
    std::vector<uint8_t> element(received + 1);
    element[0] = transfer->endpoint;
    if (received)
        std::memcpy(element.data() + 1, transfer->buffer, received);
    enqueueReceived(m_receiveQueue, std::move(element));
    resubmitIn(slot, transfer, 0);
}

// ---------------------------------------------------------------------------
// Receive thread.

void DeviceRevE::process_recv_queue_code()
{
    nameThread("E_%08X_p");

    runReceiveLoop(m_receiveQueue, [this](const std::vector<uint8_t>& element) {
        const uint8_t endpoint = element[0];
        const uint8_t* data = element.data() + 1;
        const size_t length = element.size() - 1;
        uint32_t protocol = 0;
        if (endpoint == m_epIn[0])
            protocol = m_rolePresent[SensorDongle] ? m_roleProtocol[SensorDongle] : m_roleProtocol[HapticDongle];
        else if (endpoint == m_epIn[1])
        {
            protocol = m_roleProtocol[SensorLeft];
            if (m_callbacks)
                m_callbacks->onDataReceived(this, HAND_LEFT, length, data);
        }
        else if (endpoint == m_epIn[2])
        {
            protocol = m_roleProtocol[SensorRight];
            if (m_callbacks)
                m_callbacks->onDataReceived(this, HAND_RIGHT, length, data);
        }
        else if (endpoint == m_epIn[5])
            protocol = m_roleProtocol[HapticLeft];
        else if (endpoint == m_epIn[6])
            protocol = m_roleProtocol[HapticRight];
        if (protocol == s_RequiredProtocol)
            packet_parse7(data, endpoint, length);
        else
            debug_printf(KALVO_LOG_ERROR, "Cannot parse protocol %d\n", static_cast<int>(protocol));
    });
}

void DeviceRevE::packet_parse7(const uint8_t* data, uint8_t endpoint, size_t length)
{
    if (length == 0)
        return;
    // The queue element is this thread's own copy of the transfer buffer: the
    // parser works on it directly.
    if (!m_parseThreadRenamed)
    {
        nameThread("E_%08X_P");
        m_parseThreadRenamed = true;
    }
    const uint8_t hand = (endpoint == m_epIn[2] || endpoint == m_epIn[6]) ? HAND_RIGHT : HAND_LEFT;
    if (endpoint == m_epIn[0])
        parseDonglePackets(*this, data, length);
    else if (endpoint == m_epIn[1] || endpoint == m_epIn[2] || endpoint == m_epIn[5] || endpoint == m_epIn[6])
        parseGlovePackets(*this, hand, endpoint, data, length);
}

// ---------------------------------------------------------------------------
// What the parser hands back (receive thread).

void DeviceRevE::dongleInfoReceived(const uint8_t* record, size_t size)
{
    uint16_t firmware;
    {
        std::lock_guard<std::mutex> lock(m_infoLock);
        if (!m_connected.load())
        {
            m_infoRecord.fill(0);
            std::memcpy(m_infoRecord.data(), record, size < s_InfoRecordSize ? size : s_InfoRecordSize);
            m_infoStored = true;
        }
        firmware = readU16(&m_infoRecord[14]);
    }
    m_firmwareVersion.store(firmware);
    {
        std::lock_guard<std::mutex> lock(m_dongleInfoLock);
        m_dongleInfoArrived = true;
        m_dongleInfoCondition.notify_all();
    }
}

void DeviceRevE::gloveInfoReceived(uint8_t, const uint8_t* record, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(m_infoLock);
        if (!m_connected.load())
        {
            m_infoRecord.fill(0);
            std::memcpy(m_infoRecord.data(), record, size < s_InfoRecordSize ? size : s_InfoRecordSize);
            m_infoStored = true;
        }
    }
    std::lock_guard<std::mutex> lock(m_tolvarLock);
    m_gloveInfoArrived = true;
    m_gloveInfoCondition.notify_all();
}

uint8_t DeviceRevE::storedBoardType()
{
    std::lock_guard<std::mutex> lock(m_infoLock);
    return m_infoStored ? m_infoRecord[4] : 0;
}

void DeviceRevE::packetLog(const char* prefix, const char* line)
{
    debug_printf(prefix, "%s", line);
}

DeviceRevE::AckState& DeviceRevE::ackState(AckSlot slot)
{
    switch (slot)
    {
    case AckSlot::Left: return m_ackLeft;
    case AckSlot::Right: return m_ackRight;
    default: return m_ackDongle;
    }
}

void DeviceRevE::acknowledgementReceived(AckSlot slot, int requestType, int32_t status)
{
    AckState& ack = ackState(slot);
    std::lock_guard<std::mutex> lock(ack.lock);
    // A glove acknowledgement for another type than the waiting request's is
    // a late answer to an earlier request: it must not end this wait.
    if (slot != AckSlot::Dongle && requestType >= 0 && ack.expectedType >= 0 && requestType != ack.expectedType)
        return;
    ack.result = status;
    ack.arrived = true;
    ack.condition.notify_all();
}

// ---------------------------------------------------------------------------
// Requests.

int DeviceRevE::submitRequest(uint8_t endpoint, const uint8_t* bytes, uint8_t length, unsigned int timeoutMs,
    const std::function<void()>& beforeSubmit)
{
    const OutResult result = submitOut(endpoint, bytes, length, timeoutMs, beforeSubmit);
    switch (result.status)
    {
    case OutResult::Submitted: return 0;
    case OutResult::NoMemory: return -1;
    case OutResult::Stopped: return -3;
    default: return result.rc;
    }
}

int DeviceRevE::transmitRequest(uint8_t hand, reve_glove_request_t* request)
{
    Role role;
    if (hand == HAND_LEFT)
        role = m_rolePresent[HapticLeft] ? HapticLeft : SensorLeft;
    else if (hand == HAND_RIGHT)
        role = m_rolePresent[HapticRight] ? HapticRight : SensorRight;
    else
        return KALVO_IDEVICE_WRONG_TYPE;
    if (!m_rolePresent[role] || m_roleProtocol[role] != s_RequiredProtocol)
    {
        debug_printf(KALVO_LOG_ERROR, "transmitRequest: Cannot determine protocol!\n");
        return KALVO_IDEVICE_WRONG_TYPE;
    }
    const uint8_t endpoint = m_epOut[endpointIndexOfRole(role)];
    const uint8_t length = request->bytes[0];
    const uint8_t type = request->bytes[1];
    AckState& ack = hand == HAND_LEFT ? m_ackLeft : m_ackRight;
    const bool waits = typeWaitsForAck(type) && !m_neverWait[type];
    const double timeoutCap = std::chrono::duration<double>(libraryTiming().gloveAckTimeout).count();
    int remaining = m_retryCount.load() - 1;

    for (;;)
    {
        std::chrono::steady_clock::time_point sent;
        const int rc = submitRequest(endpoint, request->bytes, length, s_GloveOutTimeoutMs, [&] {
            {
                std::lock_guard<std::mutex> ackLock(ack.lock);
                ack.arrived = false;
                ack.expectedType = waits ? type : -1;
            }
            sent = std::chrono::steady_clock::now();
        });
        if (rc != 0)
            return rc;
        if (!waits)
            return 0;

        const double timeout = m_ackTimeout[type].load();
        int32_t result;
        {
            std::unique_lock<std::mutex> lock(ack.lock);
            const auto wait = std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(timeout * 1e9)));
            ack.condition.wait_for(lock, wait, [&] { return ack.arrived || m_aborting.load(); });
            ack.expectedType = -1;
            if (ack.arrived)
            {
                ack.arrived = false;
                result = ack.result;
                ack.result = -1;
            }
            else if (m_aborting.load())
                return -3;
            else
                result = -6;
        }
        if (result == -6)
        {
            m_ackTimeout[type].store(std::min(4.0 * timeout, timeoutCap));
            if (remaining >= 0)
            {
                --remaining;
                continue;
            }
            return -6;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        m_ackTimeout[type].store(0.25 * elapsed + 0.75 * timeout);
        if (remaining >= 0 && (result == -7 || result == -2))
        {
            --remaining;
            continue;
        }
        return result;
    }
}

int DeviceRevE::transmitRequest(reve_dongle_request_t* request)
{
    if (!m_rolePresent[SensorDongle] && !m_rolePresent[HapticDongle])
        return KALVO_IDEVICE_WRONG_TYPE;
    const uint8_t length = request->bytes[0];
    const uint8_t type = request->bytes[1];
    const int rc = submitRequest(m_epOut[0], request->bytes, length, s_DongleOutTimeoutMs, [&] {
        std::lock_guard<std::mutex> ackLock(m_ackDongle.lock);
        m_ackDongle.arrived = false;
    });
    if (rc != 0)
        return rc;
    if (type == s_ChannelRequest && length > 2)
    {
        std::unique_lock<std::mutex> lock(m_ackDongle.lock);
        m_ackDongle.condition.wait_for(
            lock, libraryTiming().dongleAckWait, [&] { return m_ackDongle.arrived || m_aborting.load(); });
        if (!m_ackDongle.arrived)
            return m_aborting.load() ? -3 : -6;
        m_ackDongle.arrived = false;
        const int32_t result = m_ackDongle.result;
        m_ackDongle.result = -1;
        return result;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Second stage ("libusb_hotplug").

bool DeviceRevE::waitForInfo(
    std::mutex& lock, std::condition_variable& condition, bool& flag, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    condition.wait_for(guard, timeout, [&] { return flag || m_aborting.load(); });
    return flag;
}

bool DeviceRevE::sleepAbortable(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> guard(m_tolvarLock);
    return !m_gloveInfoCondition.wait_for(guard, duration, [&] { return m_aborting.load(); });
}

void DeviceRevE::raiseTolvarConnect(bool dongleForm)
{
    std::array<uint8_t, s_InfoRecordSize> record;
    {
        std::lock_guard<std::mutex> lock(m_infoLock);
        record = m_infoRecord;
    }
    // The build text: 35 bytes, ended at its first NUL at the latest.
    uint8_t text[36] = {};
    std::memcpy(text, &record[36], 35);
    if (!m_callbacks)
        return;
    m_callbacks->onTolvarDeviceConnect(dongleForm ? 0xFFFFFFFFu : readU32(&record[0]), m_serial, m_generation,
        record[4], readU16(&record[5]), readU16(&record[8]), readU16(&record[14]), readI64(&record[16]), text, nullptr,
        dongleForm ? 255 : record[7], 0, readU16(&record[24]), readU16(&record[26]), readI64(&record[28]));
}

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
            {
                std::lock_guard<std::mutex> lock(m_dongleInfoLock);
                m_dongleInfoArrived = false;
            }
            if (dongleRequestInfo() != 0)
                continue;
            if (waitForInfo(m_dongleInfoLock, m_dongleInfoCondition, m_dongleInfoArrived, timing.infoWait))
            {
                debug_printf(KALVO_LOG_ERROR, "TarviTwo %08X: Done, notifying DeviceManager \n", m_serial);
                m_connected.store(true);
                raiseTolvarConnect(true);
                return true;
            }
        }
        debug_printf(KALVO_LOG_ERROR, "TarviTwo %08X: Failed Dongle Info \n", m_serial);
        reportLibraryCode(4);
        return false;
    }

    if (!sleepAbortable(timing.gloveInfoStartDelay))
        return false;
    for (int pass = 0; pass < 10; ++pass)
    {
        if (m_rolePresent[SensorLeft])
            brennSetSensorEnabled(HAND_LEFT, false, false, false, false, false);
        if (m_rolePresent[SensorRight])
            brennSetSensorEnabled(HAND_RIGHT, false, false, false, false, false);
        {
            std::lock_guard<std::mutex> lock(m_tolvarLock);
            m_gloveInfoArrived = false;
        }
        if (m_rolePresent[SensorLeft])
            gloveRequestInfo(HAND_LEFT);
        if (m_rolePresent[SensorRight])
            gloveRequestInfo(HAND_RIGHT);
        if (waitForInfo(m_tolvarLock, m_gloveInfoCondition, m_gloveInfoArrived, timing.infoWait))
        {
            m_connected.store(true);
            raiseTolvarConnect(false);
            return true;
        }
        debug_printf(KALVO_LOG_ERROR, "Tolvar Connection Event: GetInfo Timeout\n");
        reportLibraryCode(4);
        if (pass == 9 || m_aborting.load())
            return false;
        debug_printf(KALVO_LOG_DEBUG, "Re-requesting info (%d)\n", pass + 1);
    }
    return false;
}

void DeviceRevE::abortWaits()
{
    m_aborting.store(true);
    for (AckState* ack : {&m_ackLeft, &m_ackRight, &m_ackDongle})
    {
        std::lock_guard<std::mutex> lock(ack->lock);
        ack->condition.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_dongleInfoLock);
        m_dongleInfoCondition.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_tolvarLock);
    m_gloveInfoCondition.notify_all();
}

// ---------------------------------------------------------------------------
// Shutdown ("libusb_hotplug", or the thread that ends the library).

DeviceRevE::~DeviceRevE()
{
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE\n", m_serial);
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE: Stopping Receive Thread\n", m_serial);
    if (stopReceiving())
        debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE: Stopped Receive Thread\n", m_serial);
    waitForOutTransfers();
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE::~DeviceRevE\t\tActive Transfer Locked\n");

    m_aborting.store(true);
    for (AckState* ack : {&m_ackLeft, &m_ackRight, &m_ackDongle})
    {
        std::lock_guard<std::mutex> lock(ack->lock);
        ack->result = -3;
        ack->condition.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_tolvarLock);
        m_gloveInfoCondition.notify_all();
    }

    bool leftInFlight = false;
    for (int i = 0; i < 8; ++i)
    {
        std::shared_ptr<InSlot> slot = std::move(m_inSlots[i]);
        if (!slot || !slot->transfer)
            continue;
        const int rc = m_usb.cancelTransfer(slot->transfer);
        debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE\t\tCancelled transfer %d on EP %02X (%s) %s %s \n",
            m_serial, i, slot->transfer->endpoint, getEpName(slot->transfer->endpoint), errorName(rc), errorText(rc));
        if (retireInSlot(std::move(slot)))
            leftInFlight = true;
    }

    for (int i = 0; i < 8; ++i)
    {
        if (m_claimed[i])
        {
            const int rc = m_usb.releaseInterface(m_handle, i);
            debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE\t\tReleased interface %d %s %s\n", m_serial,
                i, errorName(rc), errorText(rc));
        }
        if (m_kernelDetached[i])
        {
            const int rc = m_usb.attachKernelDriver(m_handle, i);
            debug_printf(KALVO_LOG_DEBUG, "DeviceRevE::~DeviceRevE\t\tAttaching kernel driver %d %s %s\n", i,
                errorName(rc), errorText(rc));
        }
    }
    debug_printf(KALVO_LOG_DEBUG, "DeviceRevE(%08X)::~DeviceRevE\t\tClosing Handle\n", m_serial);
    closeHandle(leftInFlight);
    m_receiveQueue.clear();
    setLinkedOutputDevice(nullptr);
}
