/*
 * Moves data between a dongle and the library over libusb. IN transfers are kept going by their
 * own completions, OUT transfers are copied, submitted and freed one at a time, and a separate
 * thread consumes what was received. One callback serves both directions and branches on the
 * endpoint's direction bit. m_running is the shared gate: it changes only under the queue and
 * transfer locks, so a submission that checks it under the transfer lock cannot slip past a stop.
 * At shutdown stopReceiving has to precede waitForOutTransfers, and closeHandle needs to know
 * whether retireInSlot left a transfer in flight.
 */
#include "Embedded/LibraryCode/UsbTransferDevice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/LibraryCode/LibrarySink.h"
#include "Embedded/LibraryCode/LibraryThread.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "Embedded/LibraryCode/UsbSession.h"
#include "linux/Lock.h"

UsbTransferDevice::InSlot::~InSlot()
{
    // Null when the allocation in newInSlot failed. The slot's own session reference keeps the
    // backend alive for this call, even after the dongle is gone.
    if (transfer)
        session->backend->freeTransfer(transfer);
}

// The backend is taken from m_session because the parameter is empty after the move; this relies
// on m_session being declared before m_usb. The traits are held by reference and must outlive the
// object.
UsbTransferDevice::UsbTransferDevice(std::shared_ptr<UsbSession> session, const UsbTransferTraits& traits)
    : m_session(std::move(session)), m_usb(*m_session->backend), m_traits(traits)
{
}

const char* UsbTransferDevice::errorName(int code)
{
    return libusb_error_name(code);
}

const char* UsbTransferDevice::errorText(int code)
{
    return libusb_strerror(static_cast<libusb_error>(code));
}

void UsbTransferDevice::reportLibraryCode(uint32_t code)
{
    if (m_callbacks)
        m_callbacks->onLibraryDebugInfo(code);
}

// ---------------------------------------------------------------------------
// Start-up ("libusb_hotplug").

int UsbTransferDevice::readTwice(const char* retryText, const char* bailText, const std::function<int()>& read)
{
    int rc = read();
    if (rc != 0)
    {
        // The text is itself the format, so it must take exactly two strings: the error name, then
        // its description.
        debug_printf(KALVO_LOG_ERROR, retryText, errorName(rc), errorText(rc));
        rc = read();
        if (rc != 0)
            debug_printf(KALVO_LOG_ERROR, bailText, errorName(rc), errorText(rc));
    }
    return rc;
}

UsbTransferDevice::ConfigGuard UsbTransferDevice::guardConfig(libusb_config_descriptor* config)
{
    // A null descriptor is never passed to the deleter. The deleter captures this object, so the
    // guard must not outlive it.
    return ConfigGuard(config, [this](libusb_config_descriptor* c) { m_usb.freeConfigDescriptor(c); });
}

int UsbTransferDevice::readDeviceDescriptor(libusb_device_descriptor& descriptor)
{
    return readTwice("Cannot Obtain Device Descriptor:%s %s\n Trying again...\n ",
        "Cannot Obtain Device Descriptor:%s %s\n Bailing out...\n ",
        [&] { return m_usb.getDeviceDescriptor(m_usbDevice, &descriptor); });
}

bool UsbTransferDevice::readSerialNumber(
    uint8_t index, size_t maxLength, std::chrono::milliseconds retryDelay, uint32_t& serial)
{
    std::vector<unsigned char> text(maxLength + 1); // one more for the end
    // With maxLength 8 the vector has 9 bytes but the read is told of 8, so index 8 stays free for
    // the terminator.
    const int capacity = static_cast<int>(maxLength);
    int rc = m_usb.getStringDescriptorAscii(m_handle, index, text.data(), capacity);
    // Only a negative result is an error. A count of 0 is accepted and parses to serial 0.
    if (rc < 0)
    {
        debug_printf(KALVO_LOG_ERROR, m_traits.serialRetry, errorName(rc), errorText(rc));
        std::this_thread::sleep_for(retryDelay);
        rc = m_usb.getStringDescriptorAscii(m_handle, index, text.data(), capacity);
        if (rc < 0)
        {
            debug_printf(KALVO_LOG_ERROR, m_traits.serialBail, errorName(rc), errorText(rc));
            // The caller's serial is left untouched here.
            return false;
        }
    }
    serial = parseHexText(text.data(), text.size(), rc);
    return true;
}

uint32_t UsbTransferDevice::parseHexText(unsigned char* text, size_t size, int rc)
{
    // With size 9, a count of 8 ends the text at index 8, and a count of 9 or more is held to
    // index 8 as well. The count must not be negative and the size must not be 0.
    text[rc < static_cast<int>(size) ? static_cast<size_t>(rc) : size - 1] = 0;
    unsigned int value = 0;
    // Parsing stops at the first character that is not a hex digit: "1A2B" gives 6699, "12G4"
    // gives 0x12.
    if (std::sscanf(reinterpret_cast<const char*>(text), "%X", &value) != 1)
        value = 0;
    return value;
}

bool UsbTransferDevice::detachKernelDriver(int interface, bool& detached)
{
    // Only 1 means that a driver is attached; 0 and error codes both skip the detach and count as
    // success.
    if (m_usb.kernelDriverActive(m_handle, interface) != 1)
        return true;
    // The detached flag is only ever set, never cleared, so the caller must initialise it. A
    // platform without driver detaching counts as success and leaves the flag alone.
    const int rc = m_usb.detachKernelDriver(m_handle, interface);
    if (rc == 0)
        detached = true;
    else if (rc != LIBUSB_ERROR_NOT_SUPPORTED)
    {
        kalvoSystemError("Error detaching kernel driver.\n", "Error detaching kernel driver from interface %d: %s: %s\n",
            interface, libusb_error_name(rc), libusb_strerror(static_cast<libusb_error>(rc)));
        return false;
    }
    return true;
}

std::shared_ptr<UsbTransferDevice::InSlot> UsbTransferDevice::newInSlot(size_t bufferSize, int index)
{
    auto slot = std::make_shared<InSlot>(bufferSize);
    slot->owner = this;
    slot->index = index;
    slot->session = m_session;
    // Zero isochronous packets, as for any other transfer type. Whoever fills the transfer must
    // pass the InSlot as user data, because the callback casts it back to that type.
    slot->transfer = m_usb.allocTransfer(0);
    return slot;
}

int UsbTransferDevice::submitInSlot(InSlot& slot)
{
    // Held across the submission, so a completion that arrives at once waits in the callback until
    // the finished flag is settled.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> slotLock(slot.lock);
    KalvoSDK::LockGuard<KalvoSDK::Mutex> transferLock(m_transferLock);
    slot.finished = false;
    const int rc = m_usb.submitTransfer(slot.transfer);
    // A refused submission gets no completion; without this, retireInSlot would wait its full time
    // for one.
    if (rc != 0)
        slot.finished = true;
    return rc;
}

bool UsbTransferDevice::startReceiving(std::function<void()> loop)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> queueLock(m_queueLock);
        KalvoSDK::LockGuard<KalvoSDK::Mutex> transferLock(m_transferLock);
        // Must be set before the thread starts, because runReceiveLoop returns as soon as it finds
        // the flag false.
        m_running.store(true);
    }
    // The system may refuse the thread, or have no memory for its state: the
    // dongle is not opened then, as for a USB failure, and the library's
    // thread that plugs it goes on.
    std::string reason;
    if (LibraryThread::start(m_receiveThread, "libusb_receive", std::move(loop), reason))
        return true;
    LibrarySink::debug_printf(KALVO_LOG_ERROR, "Error starting the receive thread: %s\n", reason.c_str());
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> queueLock(m_queueLock);
        KalvoSDK::LockGuard<KalvoSDK::Mutex> transferLock(m_transferLock);
        // Closes the gate again, so that submitOut answers Stopped and resubmitIn ends its slot.
        m_running.store(false);
    }
    return false;
}

void UsbTransferDevice::nameThread(const char* format)
{
    // Linux limits a thread name to 16 bytes with its terminator; snprintf cuts longer text to 15
    // characters.
    char name[16];
    std::snprintf(name, sizeof name, format, static_cast<unsigned>(m_serial));
    LibrarySink::setThreadName(name);
}

// ---------------------------------------------------------------------------
// Transfer completions ("libusb_events").

void LIBUSB_CALL UsbTransferDevice::libusb_transfer_cb(libusb_transfer* transfer)
{
    // The direction also decides what the user data points to: an InSlot for IN, the device itself
    // for OUT.
    if (transfer->endpoint & LIBUSB_ENDPOINT_IN)
    {
        InSlot* slot = static_cast<InSlot*>(transfer->user_data);
        uint32_t code = 0;
        ICallbacks* callbacks = nullptr;
        {
            // retireInSlot clears the owner under this same lock, so an owner seen here cannot
            // finish retiring the slot until the completion has been handled.
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(slot->lock);
            if (!slot->owner)
            {
                // The dongle is gone; it left this transfer to the session.
                slot->finished = true;
                slot->finishedCondition.notify_all();
                return;
            }
            code = slot->owner->handleInCompletion(*slot, transfer);
            // Copied while the owner is known to exist; it may be destroyed once the lock is
            // released.
            callbacks = slot->owner->m_callbacks;
        }
        // Reported once the slot's lock is let go, to the registry, which
        // outlives this thread (the dongle may not).
        if (code != 0 && callbacks != nullptr)
            callbacks->onLibraryDebugInfo(code);
        return;
    }
    // The raw pointer is still valid because the transfer is counted in m_outInFlight, which
    // waitForOutTransfers waits to see at zero.
    static_cast<UsbTransferDevice*>(transfer->user_data)->handleOutCompletion(transfer);
}

// The caller must hold the slot's lock, or a waiter in retireInSlot could miss the change.
void UsbTransferDevice::finishInSlot(InSlot& slot)
{
    slot.finished = true;
    slot.finishedCondition.notify_all();
}

void UsbTransferDevice::resubmitIn(InSlot& slot, libusb_transfer* transfer, int reason)
{
    // Checking and submitting under one lock leaves a stop two places: before the check, which
    // ends the slot, or after the submission, when the transfer can still be cancelled.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> transferLock(m_transferLock);
    if (!m_running.load())
        return finishInSlot(slot);
    const int rc = m_usb.submitTransfer(transfer);
    if (rc != 0)
    {
        // No further completion will come, so the slot ends here. On success it stays unfinished.
        finishInSlot(slot);
        debug_printf(KALVO_LOG_ERROR, m_traits.resubmitFailed[reason], errorName(rc), errorText(rc));
    }
}

uint32_t UsbTransferDevice::handleInCompletion(InSlot& slot, libusb_transfer* transfer)
{
    // A cancelled transfer, or one that ends while the dongle stops.
    const auto confirmEnd = [&] {
        if (m_traits.identifiedNotice)
            debug_printf(KALVO_LOG_DEBUG, m_traits.identifiedNotice, slot.index);
        finishInSlot(slot);
    };

    // Tested before the running flag and the status, so such a transfer ends without a log line
    // and is not resubmitted.
    if (m_traits.endOnNegativeLength && transfer->actual_length < 0)
    {
        finishInSlot(slot);
        return 0;
    }
    // Read without the transfer lock, so a stop may follow right after; resubmitIn checks again
    // under that lock.
    if (!m_running.load())
    {
        debug_printf(KALVO_LOG_ERROR, "Processing queue not running!\n");
        if (transfer->status == LIBUSB_TRANSFER_CANCELLED)
        {
            debug_printf(KALVO_LOG_DEBUG, "Cancelled transfer while processing queue not running\n");
            debug_printf(KALVO_LOG_DEBUG, "This means we are shutting down. \n");
            if (m_traits.stoppedCancelNotice)
                debug_printf(KALVO_LOG_DEBUG, "%s", m_traits.stoppedCancelNotice);
        }
        // Whatever its status, the transfer is no longer in flight.
        confirmEnd();
        return 0;
    }

    switch (transfer->status)
    {
    case LIBUSB_TRANSFER_COMPLETED:
        // The slot is still marked unfinished here. The revision has to end with resubmitIn or
        // finishInSlot, otherwise retireInSlot waits in vain.
        inDataReceived(slot, transfer);
        break;
    case LIBUSB_TRANSFER_TIMED_OUT:
        // A time-out or an overflow does not end reception: the transfer goes out again, and any
        // bytes it brought are not queued.
        resubmitIn(slot, transfer, 1);
        break;
    case LIBUSB_TRANSFER_OVERFLOW:
        resubmitIn(slot, transfer, 2);
        break;
    case LIBUSB_TRANSFER_CANCELLED:
        debug_printf(KALVO_LOG_ERROR, "Transfer cancelled while receiving on EP %02X\n", transfer->endpoint);
        confirmEnd();
        break;
    case LIBUSB_TRANSFER_STALL:
        debug_printf(KALVO_LOG_ERROR, "LIBUSB_TRANSFER_STALL\n");
        debug_printf(KALVO_LOG_ERROR, "Transfer stalled while receiving on EP %02X\n", transfer->endpoint);
        finishInSlot(slot);
        // The one path that can return a nonzero code. It is returned rather than reported because
        // the slot's lock is still held.
        return m_traits.inStallCode;
    case LIBUSB_TRANSFER_NO_DEVICE:
        debug_printf(KALVO_LOG_ERROR, "LIBUSB_TRANSFER_NO_DEVICE\n");
        debug_printf(KALVO_LOG_ERROR, "No device while receiving on EP %02X\n", transfer->endpoint);
        finishInSlot(slot);
        break;
    case LIBUSB_TRANSFER_ERROR:
    default:
        debug_printf(KALVO_LOG_ERROR, "Transfer error while receiving on EP %02X\n", transfer->endpoint);
        finishInSlot(slot);
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Receive queue (the receive thread).

size_t UsbTransferDevice::takeDropsToReportLocked()
{
    const auto now = std::chrono::steady_clock::now();
    // The first drop is reported at once, as no time is stored yet. After a line at 10.0 s, 3
    // drops seen at 10.4 s return 0 and stay counted; with 2 more by 11.0 s the next call returns
    // 5.
    if (m_lastDropReport != std::chrono::steady_clock::time_point{} &&
        now - m_lastDropReport < std::chrono::seconds(1))
        return 0;
    m_lastDropReport = now;
    const size_t dropped = m_droppedUnreported;
    m_droppedUnreported = 0;
    return dropped;
}

void UsbTransferDevice::reportDrops(size_t dropped)
{
    // Both callers release the queue lock first, so slow logging does not hold up enqueueReceived
    // on the events thread.
    LibrarySink::debug_printf(KALVO_LOG_ERROR,
        "Dongle %08X: receive queue full (%zu transfers), dropped the %zu oldest\n",
        static_cast<unsigned>(m_serial), s_ReceiveQueueCapacity, dropped);
}

void UsbTransferDevice::handleOutCompletion(libusb_transfer* transfer)
{
    // The status affects only logging and the stall code; every case goes on to the release at the
    // end.
    switch (transfer->status)
    {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_TIMED_OUT:
    case LIBUSB_TRANSFER_OVERFLOW:
        break;
    case LIBUSB_TRANSFER_CANCELLED:
        debug_printf(KALVO_LOG_ERROR, "Transfer cancelled while transmitting on EP %02X\n", transfer->endpoint);
        break;
    case LIBUSB_TRANSFER_STALL:
        debug_printf(KALVO_LOG_ERROR, "LIBUSB_TRANSFER_STALL\n");
        debug_printf(KALVO_LOG_ERROR, "Transfer stalled while transmitting on EP %02X\n", transfer->endpoint);
        if (m_traits.outStallCode && m_running.load())
            reportLibraryCode(m_traits.outStallCode);
        break;
    case LIBUSB_TRANSFER_NO_DEVICE:
        debug_printf(KALVO_LOG_ERROR, "LIBUSB_TRANSFER_NO_DEVICE\n");
        debug_printf(KALVO_LOG_ERROR, "No device while transmitting on EP %02X\n", transfer->endpoint);
        break;
    case LIBUSB_TRANSFER_ERROR:
        debug_printf(KALVO_LOG_ERROR, "Transfer error while transmitting on EP %02X\n", transfer->endpoint);
        break;
    default:
        if (m_traits.logUnknownOutStatus)
            debug_printf(KALVO_LOG_ERROR, "Transfer error while transmitting on EP %02X\n", transfer->endpoint);
        break;
    }
    // The buffer comes from malloc in submitOut and its pointer is stored in the transfer, so it
    // is freed first.
    std::free(transfer->buffer);
    m_usb.freeTransfer(transfer);
    outTransferFinished();
}

void UsbTransferDevice::outTransferFinished()
{
    // The last touch of this object by the completion: destruction may go on
    // as soon as the count reaches zero.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_outLock);
    --m_outInFlight;
    // Notified under the lock, so a waiter cannot return and destroy the condition while this call
    // still uses it.
    m_outCondition.notify_all();
}

// ---------------------------------------------------------------------------
// Transmission (any thread).

UsbTransferDevice::OutResult UsbTransferDevice::submitOut(uint8_t endpoint, const uint8_t* bytes, size_t length,
    unsigned int timeoutMs, const std::function<void()>& beforeSubmit)
{
    // malloc(0) may return null, which would pass for lack of memory, so an empty message asks for
    // one byte.
    auto* buffer = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!buffer)
        return {OutResult::NoMemory, 0};
    // The transfer outlives this call, so it needs its own copy; the caller may reuse its bytes on
    // return.
    std::memcpy(buffer, bytes, length);
    libusb_transfer* transfer = m_usb.allocTransfer(0);
    if (!transfer)
    {
        std::free(buffer);
        return {OutResult::NoMemory, 0};
    }
    // A bulk transfer whatever the endpoint's type: the system submits it as
    // the endpoint needs.
    libusb_fill_bulk_transfer(transfer, m_handle, endpoint, buffer, static_cast<int>(length),
        &UsbTransferDevice::libusb_transfer_cb, this, timeoutMs);
    int rc;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> transferLock(m_transferLock);
        if (!m_running.load())
        {
            std::free(buffer);
            m_usb.freeTransfer(transfer);
            return {OutResult::Stopped, 0};
        }
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> outLock(m_outLock);
            // Counted before submitting, because the completion may run before submitTransfer
            // returns and would otherwise take the count from 0 to -1.
            ++m_outInFlight;
        }
        // Runs even if the submission then fails. It must not take the queue lock, which comes
        // before the transfer lock in the lock order.
        if (beforeSubmit)
            beforeSubmit();
        rc = m_usb.submitTransfer(transfer);
    }
    if (rc != 0)
    {
        debug_printf(m_traits.outFailedPrefix, m_traits.outFailed, errorName(rc), errorText(rc));
        // A failed submission has no completion, so the buffer, the transfer and the count are all
        // given back here.
        std::free(buffer);
        m_usb.freeTransfer(transfer);
        outTransferFinished();
        return {OutResult::Failed, rc};
    }
    return {OutResult::Submitted, 0};
}

// ---------------------------------------------------------------------------
// Shutdown (the revision's destructor).

bool UsbTransferDevice::stopReceiving()
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> queueLock(m_queueLock);
        KalvoSDK::LockGuard<KalvoSDK::Mutex> transferLock(m_transferLock);
        // Changed under the queue lock so that the receive loop cannot miss the wake-up between
        // testing its condition and going to sleep. Elements still queued are not handled.
        m_running.store(false);
        m_queueCondition.notify_all();
    }
    // False when no thread was started or it was already joined. The receive thread itself must
    // not call this, as it would join itself.
    if (!m_receiveThread.joinable())
        return false;
    m_receiveThread.join();
    // Drops since the last line are not left unsaid.
    size_t dropped;
    {
        // An IN completion may still be queueing data after the join, so the count still needs the
        // lock.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> queueLock(m_queueLock);
        dropped = m_droppedUnreported;
        m_droppedUnreported = 0;
    }
    if (dropped)
        reportDrops(dropped);
    return true;
}

void UsbTransferDevice::waitForOutTransfers()
{
    // No transfer can be submitted any more; the completions run on the events
    // thread, which takes none of the locks held by the caller.
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_outLock);
    // There is no time limit, so the events thread must still be running to deliver the
    // completions.
    m_outCondition.wait(lock, [this] { return m_outInFlight == 0; });
}

bool UsbTransferDevice::retireInSlot(std::shared_ptr<InSlot> slot)
{
    // A cancel that failed usually finds the transfer already ended; it may
    // also meet its completion under way, which is waited for too.
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(slot->lock);
    if (!slot->finished)
    {
        if (m_traits.cancelWaiting)
            debug_printf(KALVO_LOG_DEBUG, m_traits.cancelWaiting, m_serial);
        // The wait releases the slot's lock, which the completion needs in order to set the flag.
        slot->finishedCondition.wait_for(lock, libraryTiming().cancelWait, [&] { return slot->finished; });
        debug_printf(KALVO_LOG_DEBUG, slot->finished ? m_traits.cancelConfirmed : m_traits.cancelUnconfirmed, m_serial);
    }
    const bool finished = slot->finished;
    // From here a late completion takes the callback's ownerless branch and touches only the slot.
    slot->owner = nullptr;
    // The lock lives inside the slot, so it is released before this reference is given away.
    lock.unlock();
    if (finished)
        return false;
    // libusb may still complete it: it is freed once the events thread has
    // stopped.
    m_session->keepUntilEventsStop(std::move(slot));
    return true;
}

void UsbTransferDevice::closeHandle(bool leftInFlight)
{
    if (!m_handle)
        return;
    // libusb must not close a handle that a transfer still uses, so closing waits until the events
    // thread has stopped.
    if (leftInFlight)
    {
        // The deleter runs after this object may be gone, so it captures the session, not this
        // object, to reach the backend.
        std::shared_ptr<UsbSession> session = m_session;
        libusb_device_handle* handle = m_handle;
        m_session->keepUntilEventsStop(std::shared_ptr<void>(
            handle, [session](void* h) { session->backend->close(static_cast<libusb_device_handle*>(h)); }));
    }
    else
        m_usb.close(m_handle);
    // Makes a second call do nothing.
    m_handle = nullptr;
}
