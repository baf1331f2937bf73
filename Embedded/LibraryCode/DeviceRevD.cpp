/*
 * Runs one dongle over libusb with fixed-size frames, from claiming its interface to giving it
 * back. The constructor picks the endpoints, starts the receive loop and submits one IN transfer;
 * its completions copy data into a queue, and the receive thread hands each queued frame to the
 * parser. The parser calls back into the `legacy...` methods, which update counters and answer
 * flags under locks and wake waiting requests. Requests build a zeroed frame, send it and, where
 * the glove must confirm, compare the counters with a mark taken beforehand. `init` runs after a
 * successful construction, and the destructor undoes whatever was acquired.
 */
#include "Embedded/LibraryCode/DeviceRevD.h"

#include <cstdio>
#include <cstring>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "Embedded/LibraryCode/UsbSession.h"
#include "linux/Lock.h"

namespace
{
constexpr uint8_t s_Generation = 'D';
constexpr uint16_t s_LegacyProductId = 0x83FD;
constexpr uint8_t s_HidClass = LIBUSB_CLASS_HID;
constexpr uint8_t s_InterfaceProtocol = 2;
constexpr unsigned int s_TransferTimeoutMs = 5000;
constexpr size_t s_SerialLength = 256;
constexpr std::chrono::milliseconds s_SerialRetryDelay{50};
// Applies to one awaited frame. A confirmed request waits for two in turn, so it can take up to
// about a second.
constexpr std::chrono::milliseconds s_AckWait{500};
constexpr std::chrono::milliseconds s_FlexChunkPause{5};

// Dongle commands (byte 0 of a dongle frame).
constexpr uint8_t s_CommandPairing = 0;
constexpr uint8_t s_CommandBootloader = 8;
constexpr uint8_t s_CommandInfo = 9;
constexpr uint8_t s_CommandChannel = 10;
constexpr uint8_t s_CommandBandScan = 13;
constexpr uint8_t s_CommandBuild = 15;

// Glove commands (byte 1 of a glove frame).
constexpr uint8_t s_GloveInfo = 1;
constexpr uint8_t s_GloveVibration = 2;
constexpr uint8_t s_GloveConfiguration = 3;
constexpr uint8_t s_GloveBuild = 16;
constexpr uint8_t s_GloveLedAnimation = 0xF8;
constexpr uint8_t s_GloveLedColour = 0xFC;

// Configuration sub-commands.
constexpr uint8_t s_ConfigCapture = 0;
constexpr uint8_t s_ConfigEnd = 1;
constexpr uint8_t s_ConfigStore = 3;
constexpr uint8_t s_ConfigFlexChunk = 4;
constexpr uint8_t s_ConfigFlexChunkRequest = 5;
constexpr uint8_t s_ConfigFlexCurrent = 8;
// These two travel as the value byte of a capture sub-command, next to the finger mask; they are
// not sub-commands themselves.
constexpr uint8_t s_CaptureLow = 2;
constexpr uint8_t s_CaptureHigh = 3;
// Calibration chunks are numbered from here: the four chunks written by
// gloveSetFlexCalibrationData are 10, 11, 12 and 13.
constexpr uint8_t s_FirstFlexChunk = 10;

constexpr uint8_t s_FirstChannel = 1;
// Doubled before it is sent, so the largest channel goes out as 78.
constexpr uint8_t s_LastChannel = 39;

// Initialised by position: the entries must keep the order of the UsbTransferTraits fields, since
// the names beside them are not checked. The placeholders in each text must also fit the arguments
// the base class prints it with.
const UsbTransferTraits s_Traits = {
    /* serialRetry */ "Cannot Obtain Serial Number:%s %s\n Trying again...\n ",
    /* serialBail */ "Cannot Obtain Serial Number:%s %s\n Bailing out...\n ",
    /* endOnNegativeLength */ true,
    /* stoppedCancelNotice */ "Notifying\n",
    /* identifiedNotice */ nullptr,
    /* resubmitFailed */
    {"Re-issue transfer error %s %s\n", "Re-issue transfer error %s %s\n", "Re-issue transfer error %s %s\n"},
    /* inStallCode */ 0,
    /* outStallCode */ 0,
    /* logUnknownOutStatus */ false,
    /* outFailedPrefix */ KALVO_LOG_ERROR,
    /* outFailed */ "Failed to send data: %s: %s\n",
    /* cancelWaiting */ nullptr,
    /* cancelConfirmed */ "DeviceRevD::~DeviceRevD\t\tWe are notified, transfer should be cancelled, continuing...\n",
    /* cancelUnconfirmed */ "DeviceRevD::~DeviceRevD\t\tWe were not notified within 1 sec, continuing...\n",
};

// Low byte first, whatever the host's byte order: 0x1234 at 4 gives frame[4] = 0x34 and frame[5] =
// 0x12. The index is not checked, so the caller must leave room for both bytes.
void putU16(LegacyFrame& frame, size_t at, uint16_t value)
{
    frame[at] = static_cast<uint8_t>(value);
    frame[at + 1] = static_cast<uint8_t>(value >> 8);
}
// Low byte first as well: 0x11223344 at 1 fills bytes 1 to 4 with 44 33 22 11.
void putU32(LegacyFrame& frame, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        frame[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool isGloveHand(uint8_t hand)
{
    return hand == HAND_LEFT || hand == HAND_RIGHT;
}

// The interface of the dongle: the first whose first alternate setting is of
// the HID class or has protocol 2; -1 when none.
int legacyInterface(const libusb_config_descriptor* config)
{
    for (int i = 0; i < config->bNumInterfaces; ++i)
    {
        const libusb_interface& interface = config->interface[i];
        // Setting 0 is read below, so an interface without settings has to be passed over first.
        if (interface.num_altsetting < 1 || !interface.altsetting)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        if (setting.bInterfaceClass == s_HidClass || setting.bInterfaceProtocol == s_InterfaceProtocol)
            return i;
    }
    return -1;
}
} // namespace

// Reads descriptors only and does not open the device, so it can be called on a device that is not
// this dongle. A descriptor that cannot be read counts as "not supported".
bool DeviceRevD::isSupportedDevice(IUsbBackend& usb, libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    if (!device || usb.getDeviceDescriptor(device, &descriptor) != 0)
        return false;
    if (descriptor.idVendor != KALVO_NORDIC_VENDOR_ID && descriptor.idProduct != s_LegacyProductId)
        return false;
    libusb_config_descriptor* config = nullptr;
    if (usb.getActiveConfigDescriptor(device, &config) != 0 || !config)
        return false;
    // Worked out before the descriptor is freed, because the search reads its interface array.
    const bool found = legacyInterface(config) >= 0;
    usb.freeConfigDescriptor(config);
    return found;
}

// Sets the members before construct() runs, because construct() starts the receive thread, which
// can already reach the callbacks and the generation. A failure is told through `completed` and
// not by an exception, so the object still exists afterwards and its destructor cleans up the part
// that was done.
DeviceRevD::DeviceRevD(std::shared_ptr<UsbSession> session, libusb_device_handle* handle, ICallbacks* callbacks,
    std::function<void(bool)> completed)
    : UsbTransferDevice(std::move(session), s_Traits)
{
    m_callbacks = callbacks;
    m_generation = s_Generation;
    m_handle = handle;
    m_usbDevice = m_usb.getDevice(handle);
    construct(completed);
}

// Runs the first stage in dependency order: descriptors, serial number, kernel driver, claim,
// endpoints, receive thread, first read. What has been acquired is noted in members at once, so
// that an early return leaves the destructor enough to undo it.
void DeviceRevD::construct(std::function<void(bool)>& completed)
{
    // Each early return below goes through here, which keeps the report to a single call of
    // `completed`. Code 7 is used when the configuration descriptor cannot be read, 4 for the
    // other failures.
    const auto fail = [&](uint32_t code) {
        reportLibraryCode(code);
        if (completed)
            completed(false);
    };

    libusb_config_descriptor* config = nullptr;
    int rc = m_usb.getActiveConfigDescriptor(m_usbDevice, &config);
    if (rc != 0)
    {
        debug_printf(KALVO_LOG_ERROR, "Cannot Obtain Config Descriptor:%s %s\n", errorName(rc), errorText(rc));
        return fail(7);
    }
    ConfigGuard configGuard = guardConfig(config);

    libusb_device_descriptor descriptor{};
    if (readDeviceDescriptor(descriptor) != 0)
        return fail(4);

    const int interfaceNumber = legacyInterface(config);
    // 255 marks "no interface". The failure itself is raised further down, after the serial number
    // has been read and logged.
    m_interface = interfaceNumber < 0 ? 255 : static_cast<uint8_t>(interfaceNumber);

    uint32_t serial = 0;
    if (!readSerialNumber(descriptor.iSerialNumber, s_SerialLength, s_SerialRetryDelay, serial))
        return fail(4);
    m_serial = serial;
    debug_printf(KALVO_LOG_DEBUG, "Adding   KalvoController: %X\n", serial);

    if (interfaceNumber < 0)
    {
        // The probe found the interface; a device that changed since has none.
        kalvoSystemError("Error claiming interface.\n",
            "Error claiming interface: the device has no HID or protocol-2 interface any more\n");
        return fail(4);
    }
    // A kernel driver bound to the interface would make the claim below fail, so it is detached
    // first. The flag tells the destructor whether to attach it again.
    if (!detachKernelDriver(m_interface, m_kernelDetached))
        return fail(4);
    rc = m_usb.claimInterface(m_handle, m_interface);
    if (rc != 0)
    {
        kalvoSystemError("Error claiming interface.\n", "Error claiming interface %d: %s: %s\n", m_interface,
            libusb_error_name(rc), libusb_strerror(static_cast<libusb_error>(rc)));
        return fail(4);
    }
    // Set only after the claim succeeded; the destructor releases the interface on the strength of
    // this flag.
    m_claimed = true;

    // The endpoints of the interface's first alternate setting.
    libusb_config_descriptor* endpointsConfig = nullptr;
    rc = m_usb.getActiveConfigDescriptor(m_usbDevice, &endpointsConfig);
    if (rc != 0)
    {
        debug_printf(KALVO_LOG_ERROR, "Cannot Obtain Config Descriptor:%s %s\n", errorName(rc), errorText(rc));
        return fail(7);
    }
    // `setting` points into this descriptor, so the guard has to hold it for as long as the
    // endpoint loop reads it.
    configGuard.reset(endpointsConfig);
    const libusb_interface_descriptor& setting = endpointsConfig->interface[m_interface].altsetting[0];
    bool inFound = false;
    // The loop does not stop at a match: with several endpoints in one direction, the last one
    // listed is used.
    for (int e = 0; e < setting.bNumEndpoints && setting.endpoint; ++e)
    {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
        // The two low attribute bits hold the transfer type: 2 is bulk, 3 is interrupt. Attributes
        // of 0x03 therefore give an interrupt endpoint.
        const uint8_t type = endpoint.bmAttributes & 3;
        // The top bit of the address gives the direction: 0x82 is an IN endpoint, 0x02 an OUT
        // endpoint. OUT endpoints are noted without a check of their type.
        if (!(endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN))
        {
            m_outEndpoint = endpoint.bEndpointAddress;
            m_outType = type;
            continue;
        }
        m_inEndpoint = endpoint.bEndpointAddress;
        m_inType = type;
        if (type == LIBUSB_TRANSFER_TYPE_BULK)
            debug_printf(KALVO_LOG_DEBUG, "Using BULK endpoint 0x%02X\n", m_inEndpoint);
        else if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT)
            debug_printf(KALVO_LOG_DEBUG, "Using INTERRUPT endpoint 0x%02X\n", m_inEndpoint);
        else
        {
            // Control and isochronous IN endpoints are refused, and one of them fails the device
            // even if a usable IN endpoint came before it.
            debug_printf(KALVO_LOG_ERROR, "Unsupported transfer type!\n");
            return fail(4);
        }
        inFound = true;
    }
    if (!inFound)
    {
        debug_printf(KALVO_LOG_ERROR, "Unsupported transfer type!\n");
        return fail(4);
    }

    // The transfer carries a bare pointer to this slot as its user data, which does not keep the
    // slot alive. The slot must therefore outlive the transfer: the local pointer sees to that
    // during setup, `m_inSlot` afterwards.
    std::shared_ptr<InSlot> slot = newInSlot(LEGACY_FRAME_SIZE);
    if (!slot->transfer)
    {
        debug_printf(KALVO_LOG_ERROR, "transfer 0x82 error: %s %s\n", errorName(LIBUSB_ERROR_NO_MEM),
            errorText(LIBUSB_ERROR_NO_MEM));
        return fail(4);
    }
    // The fill call must match the endpoint's type. Only bulk and interrupt get past the loop
    // above, so the other branch is bulk.
    if (m_inType == LIBUSB_TRANSFER_TYPE_INTERRUPT)
        libusb_fill_interrupt_transfer(slot->transfer, m_handle, m_inEndpoint, slot->buffer.data(), LEGACY_FRAME_SIZE,
            &DeviceRevD::libusb_transfer_cb, slot.get(), s_TransferTimeoutMs);
    else
        libusb_fill_bulk_transfer(slot->transfer, m_handle, m_inEndpoint, slot->buffer.data(), LEGACY_FRAME_SIZE,
            &DeviceRevD::libusb_transfer_cb, slot.get(), s_TransferTimeoutMs);

    // The receive path runs before the first read can complete, so that no
    // frame is dropped as arriving "before the queue runs".
    if (!startReceiving([this] { process_recv_queue_code(); }))
        return fail(4);

    rc = submitInSlot(*slot);
    if (rc != 0)
    {
        debug_printf(KALVO_LOG_ERROR, "transfer 0x82 error: %s %s\n", errorName(rc), errorText(rc));
        return fail(4); // the slot frees its transfer
    }
    // Kept only once the submission has succeeded, so the destructor never cancels a transfer that
    // was not started.
    m_inSlot = slot;

    // Comes last, so whoever is told of success finds the claim, the receive thread and the first
    // read in place.
    if (completed)
        completed(true);
}

// ---------------------------------------------------------------------------
// Transfer completions ("libusb_events").

void DeviceRevD::inDataReceived(InSlot& slot, libusb_transfer* transfer)
{
    LegacyFrame frame{};
    const size_t received = static_cast<size_t>(transfer->actual_length);
    // Bounded by the frame size. A short transfer leaves the rest of the frame zero: 10 received
    // bytes are followed by 22 zero bytes.
    std::memcpy(frame.data(), transfer->buffer, received < LEGACY_FRAME_SIZE ? received : LEGACY_FRAME_SIZE);
    enqueueReceived(m_receiveQueue, std::move(frame));
    // Resubmitted outside the queue lock: a sender holds the transfer lock
    // while it submits, and the receive thread must not wait on it.
    resubmitIn(slot, transfer, 0);
}

// ---------------------------------------------------------------------------
// Receive thread.

void DeviceRevD::process_recv_queue_code()
{
    nameThread("D_%08X_p");

    // Frames are handled outside the queue lock, so that a slow sink does not
    // hold up the events thread.
    runReceiveLoop(m_receiveQueue, [this](const LegacyFrame& frame) {
        // The exchange takes the request and resets it in one step, so a request posted meanwhile
        // is kept for the next frame. Several requests posted before one frame lead to a single
        // clearing. It happens before the parse, so this frame's own chunk is not wiped.
        if (m_flexStagingClear.exchange(false))
            for (auto& hand : m_frameState.flexCalibration)
                hand.fill(0);
        parseLegacyFrame(*this, m_frameState, frame.data(), frame.size());
    });
}

// ---------------------------------------------------------------------------
// What the frame parser hands back (receive thread).

bool DeviceRevD::legacyDongleInfo(uint16_t firmware, uint8_t channel)
{
    m_firmwareVersion.store(firmware);
    m_channel.store(channel);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_answerLock);
        m_dongleInfoArrived = true;
        m_answerCondition.notify_all();
    }
    return m_announced.load();
}

void DeviceRevD::legacyDongleBuild(int64_t buildTime, const char* text)
{
    // Time, text and flag change under one lock, so init() cannot pair the time of one answer with
    // the text of another.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_answerLock);
    m_buildTime = buildTime;
    m_buildText = text;
    m_buildArrived = true;
    m_answerCondition.notify_all();
}

// Counts the frame for its hand and wakes the matching waiters. The counters only grow and are
// never reset, which lets several waits run at once, each comparing with its own mark. Frames of
// another hand value are ignored.
void DeviceRevD::legacyGloveFrame(uint8_t hand, bool acknowledgement)
{
    HandState* state = handState(hand);
    if (!state)
        return;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state->lock);
    if (acknowledgement)
    {
        ++state->acknowledgements;
        // Remembered here because more ordinary frames may be counted before the waiter wakes.
        // Reading `others` only then could take in the very frame it is looking for, and the wait
        // would run into its timeout.
        state->othersAtAcknowledgement = state->others;
        state->acknowledgementCondition.notify_all();
    }
    else
    {
        ++state->others;
        state->otherCondition.notify_all();
    }
}

// Runs on the receive thread, so the pause also delays the frames queued behind this one. It sends
// without waiting for an acknowledgement: acknowledgements are counted on this same thread, so a
// wait here could not see one arrive.
void DeviceRevD::legacyRequestFlexChunk(uint8_t hand, uint16_t index)
{
    std::this_thread::sleep_for(s_FlexChunkPause);
    gloveConfiguration(hand, s_ConfigFlexChunkRequest, index);
}

void DeviceRevD::legacyGloveText(const char* text)
{
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it is.
    debug_printf(KALVO_LOG_DEBUG, "%s", text);
}

// ---------------------------------------------------------------------------
// Transmission and acknowledgement waits (any thread).

int DeviceRevD::sendDataToDongle(const LegacyFrame& frame)
{
    const OutResult result = submitOut(m_outEndpoint, frame.data(), LEGACY_FRAME_SIZE, s_TransferTimeoutMs, {});
    return result.status == OutResult::Submitted ? KALVO_IDEVICE_OK : KALVO_IDEVICE_UNSPECIFIED_ERROR;
}

DeviceRevD::HandState* DeviceRevD::handState(uint8_t hand)
{
    if (hand == HAND_LEFT)
        return &m_left;
    if (hand == HAND_RIGHT)
        return &m_right;
    return nullptr;
}

// Reads both counters under one lock, so they belong to the same moment. A bad hand gives zeros;
// the waits refuse such a hand themselves.
DeviceRevD::AckMark DeviceRevD::ackMark(uint8_t hand)
{
    HandState* state = handState(hand);
    if (!state)
        return AckMark{};
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state->lock);
    return AckMark{state->acknowledgements, state->others};
}

int DeviceRevD::wait_for_ack(uint8_t hand, const AckMark& since)
{
    HandState* state = handState(hand);
    if (!state)
        return KALVO_IDEVICE_BAD_PARAMETER;
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(state->lock);
    // The predicate is also checked before sleeping, so a frame counted between the mark and this
    // call ends the wait at once.
    const bool arrived = state->acknowledgementCondition.wait_for(
        lock, s_AckWait, [&] { return state->acknowledgements > since.acknowledgements || m_aborting.load(); });
    // The counter is looked at before the reason for waking, so an acknowledgement that did arrive
    // counts as success even during shutdown. If `arrived` is true without one, the abort flag
    // ended the wait.
    if (state->acknowledgements > since.acknowledgements)
        return KALVO_IDEVICE_OK;
    return arrived ? KALVO_IDEVICE_DEVICE_NOT_FOUND : KALVO_IDEVICE_TIMEOUT;
}

// Mirrors wait_for_ack() for ordinary frames: despite the name, a new frame that is not an
// acknowledgement is the success case, not a refusal.
int DeviceRevD::wait_for_nack(uint8_t hand, const AckMark& since)
{
    HandState* state = handState(hand);
    if (!state)
        return KALVO_IDEVICE_BAD_PARAMETER;
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(state->lock);
    const bool arrived = state->otherCondition.wait_for(
        lock, s_AckWait, [&] { return state->others > since.others || m_aborting.load(); });
    if (state->others > since.others)
        return KALVO_IDEVICE_OK;
    return arrived ? KALVO_IDEVICE_DEVICE_NOT_FOUND : KALVO_IDEVICE_TIMEOUT;
}

// Waits for an acknowledgement and then for an ordinary frame counted after it. Say the mark is 4
// acknowledgements and 10 others. One ordinary frame makes it 11, then the acknowledgement arrives
// and stores 11. The second wait needs more than 11, so the frame that came before the
// acknowledgement does not count. Each wait has its own time limit.
int DeviceRevD::wait_for_ack_nack(uint8_t hand, const AckMark& since)
{
    const int ack = wait_for_ack(hand, since);
    debug_printf(KALVO_LOG_DEBUG, "ACK STATE %d\n", ack);
    if (ack != KALVO_IDEVICE_OK)
        return ack;
    // The ordinary frame must follow the acknowledgement.
    AckMark afterAck = since;
    {
        // Not null here: wait_for_ack() has already returned an error for a hand without a state.
        HandState* state = handState(hand);
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state->lock);
        afterAck.others = state->othersAtAcknowledgement;
    }
    const int nack = wait_for_nack(hand, afterAck);
    debug_printf(KALVO_LOG_DEBUG, "NACK STATE %d\n", nack);
    return nack;
}

// Runs `send` between taking the mark and waiting. A failed send returns at once, since no answer
// can be expected. Answers are matched by hand and count, not by request. Not to be called on the
// receive thread, which has to count the frames waited for.
int DeviceRevD::sendAndWait(uint8_t hand, const std::function<int()>& send)
{
    // Counted before the send: an acknowledgement that arrives before the wait
    // begins still counts.
    const AckMark mark = ackMark(hand);
    const int rc = send();
    if (rc != KALVO_IDEVICE_OK)
        return rc;
    return wait_for_ack_nack(hand, mark);
}

// ---------------------------------------------------------------------------
// Frame builders.

LegacyFrame DeviceRevD::gloveFrame(uint8_t hand, uint8_t command)
{
    LegacyFrame frame{};
    frame[0] = hand;
    frame[1] = command;
    return frame;
}

// Layout: command in byte 0, glove id in 1 to 4, target in 5 to 8. The last two parameters come in
// reverse order: byte 10 is passed before byte 9.
int DeviceRevD::sendPairingPacket(uint32_t gloveId, uint32_t target, uint8_t byte10, uint8_t byte9)
{
    LegacyFrame frame{};
    frame[0] = s_CommandPairing;
    putU32(frame, 1, gloveId);
    putU32(frame, 5, target);
    frame[9] = byte9;
    frame[10] = byte10;
    return sendDataToDongle(frame);
}

int DeviceRevD::setChannelLegacy(uint8_t legacyChannel)
{
    LegacyFrame frame{};
    frame[0] = s_CommandChannel;
    frame[1] = legacyChannel;
    return sendDataToDongle(frame);
}

// The overloads share bytes 0 to 2 and differ from byte 3 on, so the argument types decide the
// layout. A 16-bit value sits directly at byte 3, while the form with a mask or five values has a
// single byte there first.
int DeviceRevD::gloveConfiguration(uint8_t hand, uint8_t subCommand)
{
    LegacyFrame frame = gloveFrame(hand, s_GloveConfiguration);
    frame[2] = subCommand;
    return sendDataToDongle(frame);
}

int DeviceRevD::gloveConfiguration(uint8_t hand, uint8_t subCommand, uint8_t value, uint16_t mask)
{
    LegacyFrame frame = gloveFrame(hand, s_GloveConfiguration);
    frame[2] = subCommand;
    frame[3] = value;
    putU16(frame, 4, mask);
    return sendDataToDongle(frame);
}

int DeviceRevD::gloveConfiguration(uint8_t hand, uint8_t subCommand, uint16_t value)
{
    LegacyFrame frame = gloveFrame(hand, s_GloveConfiguration);
    frame[2] = subCommand;
    putU16(frame, 3, value);
    return sendDataToDongle(frame);
}

int DeviceRevD::gloveConfiguration(uint8_t hand, uint8_t subCommand, uint8_t value, const uint32_t (&values)[5])
{
    LegacyFrame frame = gloveFrame(hand, s_GloveConfiguration);
    frame[2] = subCommand;
    frame[3] = value;
    // Five values of four bytes take up bytes 4 to 23, which fits the frame.
    for (size_t i = 0; i < 5; ++i)
        putU32(frame, 4 + 4 * i, values[i]);
    return sendDataToDongle(frame);
}

int DeviceRevD::gloveFlexSetCurrent(uint8_t hand, const uint8_t (&current)[10])
{
    LegacyFrame frame = gloveFrame(hand, s_GloveConfiguration);
    frame[2] = s_ConfigFlexCurrent;
    // `current` is a reference to an array, so sizeof gives all 10 bytes; with a plain pointer
    // parameter it would give the size of the pointer.
    std::memcpy(&frame[3], current, sizeof current);
    return sendDataToDongle(frame);
}

int DeviceRevD::gloveLedAnim(uint8_t hand, const e2t_ledanim_t& animation)
{
    LegacyFrame frame = gloveFrame(hand, s_GloveLedAnimation);
    frame[2] = animation.code;
    std::memcpy(&frame[3], animation.reserved, sizeof animation.reserved);
    return sendDataToDongle(frame);
}

int DeviceRevD::gloveLedColour(uint8_t hand, uint16_t red, uint16_t green, uint16_t blue, uint8_t mode)
{
    LegacyFrame frame = gloveFrame(hand, s_GloveLedColour);
    putU16(frame, 2, red);
    putU16(frame, 4, green);
    putU16(frame, 6, blue);
    frame[8] = mode;
    return sendDataToDongle(frame);
}

// ---------------------------------------------------------------------------
// Operations (any thread).

namespace
{
LegacyFrame dongleCommand(uint8_t command, uint8_t argument = 0)
{
    LegacyFrame frame{};
    frame[0] = command;
    frame[1] = argument;
    return frame;
}
} // namespace

// A macro because it must return from the calling method and log that method's name. The check
// matters since the hand becomes byte 0 of the frame: a hand of 8, for example, would go out with
// the dongle's bootloader command in that place.
#define KALVO_REVD_REQUIRE_HAND(hand)                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!isGloveHand(hand))                                                                                        \
        {                                                                                                              \
            debug_printf(KALVO_LOG_ERROR, "%s: bad hand %u\n", __func__, static_cast<unsigned>(hand));                \
            return KALVO_IDEVICE_BAD_PARAMETER;                                                                                \
        }                                                                                                              \
    } while (0)

int DeviceRevD::enterBootloader()
{
    return sendDataToDongle(dongleCommand(s_CommandBootloader)) == KALVO_IDEVICE_OK ? KALVO_IDEVICE_OK : KALVO_IDEVICE_UNSPECIFIED_ERROR;
}

// Returns once the request is sent; the answer comes in later through legacyDongleInfo().
int DeviceRevD::dongleRequestInfo()
{
    return sendDataToDongle(dongleCommand(s_CommandInfo));
}

int DeviceRevD::dongleReqChannel()
{
    // The channel arrives with the info answer.
    return dongleRequestInfo();
}

int DeviceRevD::dongleRequestBuild()
{
    return sendDataToDongle(dongleCommand(s_CommandBuild));
}

int DeviceRevD::dongleSetChannel(uint8_t channel)
{
    if (channel < s_FirstChannel || channel > s_LastChannel)
    {
        debug_printf(KALVO_LOG_ERROR, "dongleSetChannel: channel %u outside %u to %u\n", static_cast<unsigned>(channel),
            static_cast<unsigned>(s_FirstChannel), static_cast<unsigned>(s_LastChannel));
        return KALVO_IDEVICE_BAD_PARAMETER;
    }
    // The frame carries twice the channel number: channel 1 is sent as 2, channel 39 as 78. The
    // range check above also keeps the product within one byte.
    return setChannelLegacy(static_cast<uint8_t>(2 * channel));
}

int DeviceRevD::dongleEnableBandScan(bool on)
{
    return sendDataToDongle(dongleCommand(s_CommandBandScan, on ? 1 : 0));
}

// Pairing names this dongle's own serial as the target; disconnectGlove() sends the same packet
// with a fixed value in that place.
int DeviceRevD::pairGlove(uint32_t gloveId)
{
    return sendPairingPacket(gloveId, m_serial, 1, 0xFF);
}

int DeviceRevD::disconnectGlove(uint32_t gloveId)
{
    return sendPairingPacket(gloveId, 0xFFFFFFFEu, 1, 0xFF);
}

int DeviceRevD::gloveRequestInfo(uint8_t hand)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    return sendDataToDongle(gloveFrame(hand, s_GloveInfo));
}

int DeviceRevD::gloveRequestBuild(uint8_t hand)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    return sendDataToDongle(gloveFrame(hand, s_GloveBuild));
}

int DeviceRevD::gloveSetDorvik(uint8_t hand, uint16_t first, uint16_t second)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    LegacyFrame frame = gloveFrame(hand, s_GloveVibration);
    // The arguments change places in the frame: `second` goes into bytes 2 and 3, `first` into
    // bytes 4 and 5.
    putU16(frame, 2, second);
    putU16(frame, 4, first);
    return sendDataToDongle(frame);
}

int DeviceRevD::gloveSetLedColourRGB8(uint8_t hand, uint8_t red, uint8_t green, uint8_t blue)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    // The 8-bit values are widened but not scaled: 255 is sent as 0x00FF. Mode 2 accompanies them,
    // whereas gloveEasyCalibrationEnd() sends its 16-bit levels with mode 0.
    return gloveLedColour(hand, red, green, blue, 2);
}

// Sets all ten currents to zero, then starts the animation, each step confirmed by the glove. The
// first failure ends the sequence, and the steps already taken are not undone. With two confirmed
// steps the call can block for about two seconds.
int DeviceRevD::gloveEasyCalibrationBegin(uint8_t hand)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    const uint8_t current[10] = {};
    int rc = sendAndWait(hand, [&] { return gloveFlexSetCurrent(hand, current); });
    if (rc != KALVO_IDEVICE_OK)
        return rc;
    e2t_ledanim_t animation;
    animation.code = 14;
    return sendAndWait(hand, [&] { return gloveLedAnim(hand, animation); });
}

// Three confirmed steps in a fixed order: end the calibration, set the colour, set the animation.
// If one fails, the later ones are not sent and its error is returned. The call can block for
// about three seconds.
int DeviceRevD::gloveEasyCalibrationEnd(uint8_t hand)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    int rc = sendAndWait(hand, [&] { return gloveConfiguration(hand, s_ConfigEnd); });
    if (rc != KALVO_IDEVICE_OK)
        return rc;
    rc = sendAndWait(hand, [&] { return gloveLedColour(hand, 0x400, 0x400, 0x400, 0); });
    if (rc != KALVO_IDEVICE_OK)
        return rc;
    e2t_ledanim_t animation;
    animation.code = 0xFF;
    return sendAndWait(hand, [&] { return gloveLedAnim(hand, animation); });
}

int DeviceRevD::gloveEasyCalibrationStore(uint8_t hand)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    // Sent without waiting, unlike the begin, end and capture steps, so success says nothing about
    // the glove having stored the data.
    return gloveConfiguration(hand, s_ConfigStore);
}

int DeviceRevD::gloveEasyCalibrationCaptureLow(uint8_t hand, uint16_t fingerMask)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    return sendAndWait(hand, [&] { return gloveConfiguration(hand, s_ConfigCapture, s_CaptureLow, fingerMask); });
}

int DeviceRevD::gloveEasyCalibrationCaptureHigh(uint8_t hand, uint16_t fingerMask)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    return sendAndWait(hand, [&] { return gloveConfiguration(hand, s_ConfigCapture, s_CaptureHigh, fingerMask); });
}

int DeviceRevD::gloveReqFlexCalibrationData(uint8_t hand)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    // The receive thread asks for the later chunks as each one arrives.
    return gloveConfiguration(hand, s_ConfigFlexChunkRequest, static_cast<uint16_t>(s_FirstFlexChunk));
}

// Splits the 20 values into four chunks of five: v0 to v4 go out as chunk 10, v15 to v19 as chunk
// 13. Each chunk is confirmed before the next is sent. On a failure the glove may hold the earlier
// chunks already, and the staging is left as it was.
int DeviceRevD::gloveSetFlexCalibrationData(uint8_t hand, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3,
    uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10, uint32_t v11,
    uint32_t v12, uint32_t v13, uint32_t v14, uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18, uint32_t v19)
{
    KALVO_REVD_REQUIRE_HAND(hand);
    const uint32_t chunks[4][5] = {
        {v0, v1, v2, v3, v4}, {v5, v6, v7, v8, v9}, {v10, v11, v12, v13, v14}, {v15, v16, v17, v18, v19}};
    for (uint8_t i = 0; i < 4; ++i)
    {
        const uint8_t index = static_cast<uint8_t>(s_FirstFlexChunk + i);
        const int rc =
            sendAndWait(hand, [&] { return gloveConfiguration(hand, s_ConfigFlexChunk, index, chunks[i]); });
        if (rc != KALVO_IDEVICE_OK)
            return rc;
    }
    // The staging belongs to the receive thread: it clears it before its next
    // frame.
    m_flexStagingClear.store(true);
    return KALVO_IDEVICE_OK;
}

int DeviceRevD::gloveSetGloveImpactDetectionSettings(uint8_t, uint8_t, uint8_t, bool)
{
    return KALVO_IDEVICE_NOT_IMPLEMENTED;
}

int DeviceRevD::gloveReqGloveImpactDetectionSettings(uint8_t)
{
    return KALVO_IDEVICE_NOT_IMPLEMENTED;
}

#undef KALVO_REVD_REQUIRE_HAND

// ---------------------------------------------------------------------------
// Second stage ("libusb_hotplug").

bool DeviceRevD::waitForAnswer(bool& flag, std::chrono::milliseconds timeout)
{
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_answerLock);
    m_answerCondition.wait_for(lock, timeout, [&] { return flag || m_aborting.load(); });
    return flag;
}

// Asks for the info and then the build, and announces the device only when both have been
// answered. Blocks for up to three waits per question. It relies on the receive thread to raise
// the flags, so it must not run on that thread.
bool DeviceRevD::init()
{
    const auto infoWait = libraryTiming().infoWait;
    // Makes up to three attempts, logged as 0, 1 and 2. An abort ends the loop early and is not
    // reported as a failure.
    const auto ask = [&](const char* requesting, const char* failed, bool& flag, int (DeviceRevD::*request)()) {
        for (int attempt = 0; attempt < 3 && !m_aborting.load(); ++attempt)
        {
            debug_printf(KALVO_LOG_DEBUG, requesting, m_serial, attempt);
            {
                KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_answerLock);
                // Lowered before the request is sent, so an earlier answer does not pass for this
                // one, and a quick answer is not erased.
                flag = false;
            }
            // A failed send is waited out like a lost answer.
            (this->*request)();
            if (waitForAnswer(flag, infoWait))
                return true;
        }
        // The library shuts down: no fault of the dongle's.
        if (m_aborting.load())
            return false;
        debug_printf(KALVO_LOG_ERROR, failed, m_serial);
        reportLibraryCode(4);
        return false;
    };
    if (!ask("TarviOne %08X: Requesting Dongle Info attempt %d\n", "TarviOne %08X: Failed Dongle Info \n",
            m_dongleInfoArrived, &DeviceRevD::dongleRequestInfo))
        return false;
    if (!ask("TarviOne %08X: Requesting Dongle Build attempt %d\n", "TarviOne %08X: Failed Dongle Build \n",
            m_buildArrived, &DeviceRevD::dongleRequestBuild))
        return false;

    int64_t buildTime;
    uint8_t buildText[LEGACY_FRAME_SIZE] = {};
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_answerLock);
        buildTime = m_buildTime;
        // Copies at most 31 of the 32 bytes; the buffer starts out zeroed, so the text stays
        // terminated even when it is cut. Copying under the lock lets the callback below run
        // without holding it.
        std::memcpy(buildText, m_buildText.data(), std::min(m_buildText.size(), sizeof buildText - 1));
    }
    // Set before the callback, so an info answer handled while the callback runs already finds the
    // device announced.
    m_announced.store(true);
    if (m_callbacks)
        m_callbacks->onTolvarDeviceConnect(0xFFFFFFFFu, m_serial, m_generation, 1, 0xFFFF, 0xFFFF,
            m_firmwareVersion.load(), buildTime, buildText, nullptr, 255, 0, 0, 0, 0);
    debug_printf(KALVO_LOG_DEBUG, "TarviOne %08X: Done, notifying DeviceManager \n", m_serial);
    return true;
}

// Sets the flag first, then notifies under each lock. A waiter holds that lock from checking its
// condition until it sleeps, so it either sees the flag or gets the notification; without the lock
// it could miss both and sleep on to its timeout. The flag is never lowered again, so later waits
// return at once.
void DeviceRevD::abortWaits()
{
    m_aborting.store(true);
    for (HandState* state : {&m_left, &m_right})
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state->lock);
        state->acknowledgementCondition.notify_all();
        state->otherCondition.notify_all();
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_answerLock);
    m_answerCondition.notify_all();
}

// ---------------------------------------------------------------------------
// Shutdown ("libusb_hotplug", or the thread that ends the library).

DeviceRevD::~DeviceRevD()
{
    debug_printf(KALVO_LOG_DEBUG, "Deleting DeviceRevD: %X\n", m_serial);
    // The receive thread works on this object's members, so it is stopped before anything else is
    // taken down.
    stopReceiving();
    waitForOutTransfers();
    abortWaits();

    bool leftInFlight = false;
    // Empty when construction failed before the first read was submitted; there is then nothing to
    // cancel.
    if (std::shared_ptr<InSlot> slot = std::move(m_inSlot))
    {
        // Cancelling in libusb only asks for it; the completion follows later on the events
        // thread. Whether the transfer is still outstanding after retiring the slot is therefore
        // passed on to closeHandle().
        m_usb.cancelTransfer(slot->transfer);
        leftInFlight = retireInSlot(std::move(slot));
    }

    if (m_claimed)
    {
        const int rc = m_usb.releaseInterface(m_handle, m_interface);
        if (rc != 0)
            kalvoSystemError("Error releasing interface.\n", "Error releasing interface %d: %s: %s\n", m_interface,
                libusb_error_name(rc), libusb_strerror(static_cast<libusb_error>(rc)));
    }
    // Follows the release, since a kernel driver cannot be attached while the interface is
    // claimed. Both steps need the handle, so it is closed after them.
    if (m_kernelDetached)
        m_usb.attachKernelDriver(m_handle, m_interface);
    closeHandle(leftInFlight);
    m_receiveQueue.clear();
}
