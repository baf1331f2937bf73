#pragma once

#include <libusb-1.0/libusb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Embedded/LibraryCode/Device.h"
#include "linux/Lock.h"

class IUsbBackend;
class UsbSession;

// What a dongle revision tells the shared transfer handling: its log texts and
// the library codes it reports. A text left null is not logged.
struct UsbTransferTraits
{
    // Start-up: the serial number read failed once, then twice.
    const char* serialRetry;
    const char* serialBail;
    // IN completions: a negative received length ends the transfer at once.
    bool endOnNegativeLength;
    // Logged when a cancelled transfer completes while the receive path is stopped.
    const char* stoppedCancelNotice;
    // Logged (with the slot index) whenever a cancelled or stopped transfer ends.
    const char* identifiedNotice;
    // Resubmission failures after a completion, a time-out and an overflow.
    const char* resubmitFailed[3];
    // Library code of a stalled IN transfer, 0 for none.
    uint32_t inStallCode;
    // OUT completions: library code of a stall while running (0 for none), and
    // whether a status outside the known ones is logged as an error.
    uint32_t outStallCode;
    bool logUnknownOutStatus;
    // OUT submissions: the log prefix and text of a failed submission.
    const char* outFailedPrefix;
    const char* outFailed;
    // Shutdown (each given the serial): the cancel is waited for, it was
    // confirmed, it was not confirmed in time.
    const char* cancelWaiting;
    const char* cancelConfirmed;
    const char* cancelUnconfirmed;
};

// The USB transfer handling both dongle revisions share: the IN transfers that
// run for the dongle's life with their completion and resubmission, the OUT
// transfers of requests, the receive thread's start, loop and stop, and the
// release of the handle at shutdown. A revision fills its transfers, queues
// what arrives (`inDataReceived`) and keeps its own parsing and requests.
// Threads and locks: set up on "libusb_hotplug"; completions run on
// "libusb_events"; submissions come from any thread. `m_queueLock` guards the
// revision's receive queue (at most s_ReceiveQueueCapacity elements) and the
// count of its drops; `m_transferLock` orders the running check and
// submissions against shutdown; `m_outLock` guards the in-flight OUT count;
// each IN slot's `lock` guards its `owner` and `finished` (no callback runs
// under it). Lock order: an IN slot's lock, then the receive queue, then the
// transfer lock. The revision's destructor stops everything here while it is
// still itself, so that no completion reaches a half-destroyed object.
class UsbTransferDevice : public Device
{
public:
    // The most transfers the receive queue holds: about a quarter of a second
    // of a busy dongle's data (at most 2 MiB with the current revision's
    // 8 KiB transfers).
    static constexpr size_t s_ReceiveQueueCapacity = 256;

    UsbTransferDevice(const UsbTransferDevice&) = delete;
    UsbTransferDevice& operator=(const UsbTransferDevice&) = delete;

    static void LIBUSB_CALL libusb_transfer_cb(libusb_transfer* transfer);

protected:
    // One IN transfer with its buffer. Its completion finds the dongle through
    // `owner`, which the dongle clears (under `lock`) before it lets go of the
    // slot; a transfer whose end was not confirmed goes to the session.
    // `finished` (under `lock`): the transfer is neither in flight nor in its
    // completion; set by the completion that does not resubmit it.
    struct InSlot
    {
        explicit InSlot(size_t bufferSize) : buffer(bufferSize) {}
        KalvoSDK::Mutex lock;
        KalvoSDK::ConditionVariable finishedCondition;
        UsbTransferDevice* owner = nullptr;
        int index = 0;
        bool finished = true;
        libusb_transfer* transfer = nullptr;
        std::shared_ptr<UsbSession> session;
        std::vector<uint8_t> buffer;
        ~InSlot();
    };

    // How an OUT submission went; `rc` is the libusb code of a failed one.
    struct OutResult
    {
        enum Status
        {
            Submitted,
            NoMemory,
            Stopped,
            Failed
        };
        Status status;
        int rc;
    };

    UsbTransferDevice(std::shared_ptr<UsbSession> session, const UsbTransferTraits& traits);

    static const char* errorName(int code);
    static const char* errorText(int code);
    void reportLibraryCode(uint32_t code);

    // Start-up ("libusb_hotplug").
    // Runs `read` a second time when the first run fails (non-zero), after
    // logging `retryText`; logs `bailText` when that fails too. Each text is
    // given the libusb name and description of the failure. The last code.
    int readTwice(const char* retryText, const char* bailText, const std::function<int()>& read);
    // A configuration descriptor freed through the backend when it goes.
    using ConfigGuard = std::unique_ptr<libusb_config_descriptor, std::function<void(libusb_config_descriptor*)>>;
    ConfigGuard guardConfig(libusb_config_descriptor* config);
    // The device descriptor, read a second time when the first read fails;
    // the libusb code of the last read.
    int readDeviceDescriptor(libusb_device_descriptor& descriptor);
    // The hexadecimal serial number of string descriptor `index` (at most
    // `maxLength` bytes, read again after `retryDelay` when the first read
    // fails); false when both reads failed.
    bool readSerialNumber(uint8_t index, size_t maxLength, std::chrono::milliseconds retryDelay, uint32_t& serial);
    // The value of the hexadecimal text a string descriptor read returned
    // (`rc` bytes of `text`, whose last byte becomes the end), 0 when none.
    static uint32_t parseHexText(unsigned char* text, size_t size, int rc);
    // Detaches an active kernel driver; false (after the log line) when that failed.
    bool detachKernelDriver(int interface, bool& detached);
    // A new IN slot owned by this dongle; its transfer is null when none could
    // be allocated.
    std::shared_ptr<InSlot> newInSlot(size_t bufferSize, int index = 0);
    // Submits the slot's filled transfer; the libusb code.
    int submitInSlot(InSlot& slot);
    // Marks the slot running and starts the receive thread with `loop`. False
    // (after one ERROR line, not running) when the thread could not be
    // started; nothing thrown escapes.
    bool startReceiving(std::function<void()> loop);
    // Names the calling thread by `format` (one conversion, the serial).
    void nameThread(const char* format);

    // IN completions ("libusb_events", slot lock held): the revision queues
    // the received data and resubmits the transfer with `resubmitIn`.
    virtual void inDataReceived(InSlot& slot, libusb_transfer* transfer) = 0;
    // Submits the transfer again, or finishes the slot when the dongle is
    // stopping or the submission fails. `reason` picks the failure text:
    // 0 completed, 1 timed out, 2 overflow.
    void resubmitIn(InSlot& slot, libusb_transfer* transfer, int reason);
    static void finishInSlot(InSlot& slot);

    // Copies `length` bytes into a new bulk OUT transfer on `endpoint` and
    // submits it unless the dongle is stopping; `beforeSubmit` (may be empty)
    // runs under the transfer lock just before the submission.
    OutResult submitOut(uint8_t endpoint, const uint8_t* bytes, size_t length, unsigned int timeoutMs,
        const std::function<void()>& beforeSubmit);

    // Appends what arrived to the receive queue (on "libusb_events"). A full
    // queue first drops its oldest element: memory and latency stay bounded
    // when the application's callbacks are slower than the dongle.
    template <typename Element>
    void enqueueReceived(std::deque<Element>& queue, Element&& element)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_queueLock);
        if (queue.size() >= s_ReceiveQueueCapacity)
        {
            queue.pop_front();
            ++m_droppedUnreported;
        }
        queue.push_back(std::move(element));
        m_queueCondition.notify_one();
    }

    // The receive thread's loop: takes the queued elements one at a time and
    // hands each to `handle` outside the queue lock, until the receive path
    // stops. Drops are logged from here, at most once a second.
    template <typename Element, typename Handle>
    void runReceiveLoop(std::deque<Element>& queue, Handle&& handle)
    {
        for (;;)
        {
            Element element;
            size_t dropped = 0;
            {
                KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_queueLock);
                m_queueCondition.wait(lock, [&] { return !queue.empty() || !m_running.load(); });
                if (!m_running.load())
                    return;
                element = std::move(queue.front());
                queue.pop_front();
                if (m_droppedUnreported)
                    dropped = takeDropsToReportLocked();
            }
            if (dropped)
                reportDrops(dropped);
            handle(element);
        }
    }

    // Shutdown (the revision's destructor).
    // Stops the receive path and joins its thread; whether there was one.
    bool stopReceiving();
    // Waits for the completions of the OUT transfers in flight.
    void waitForOutTransfers();
    // After the slot's transfer was cancelled: waits a while for its
    // completion, then lets go of the slot; true when it was left in flight
    // (the session keeps it).
    bool retireInSlot(std::shared_ptr<InSlot> slot);
    // Closes the handle, or leaves that to the session when a transfer was
    // left in flight.
    void closeHandle(bool leftInFlight);

    std::shared_ptr<UsbSession> m_session;
    IUsbBackend& m_usb;

    std::atomic<bool> m_running{false};
    KalvoSDK::Mutex m_queueLock;
    KalvoSDK::ConditionVariable m_queueCondition;
    std::thread m_receiveThread;
    KalvoSDK::Mutex m_transferLock;

private:
    // The drops not yet logged when a second has passed since the last line
    // (which they then go into), else 0; under the queue lock.
    size_t takeDropsToReportLocked();
    // One log line stating the count.
    void reportDrops(size_t dropped);

    // Under the slot's lock; the library code to report once it is let go (0:
    // none).
    uint32_t handleInCompletion(InSlot& slot, libusb_transfer* transfer);
    void handleOutCompletion(libusb_transfer* transfer);
    void outTransferFinished();

    const UsbTransferTraits& m_traits;
    KalvoSDK::Mutex m_outLock;
    KalvoSDK::ConditionVariable m_outCondition;
    int m_outInFlight = 0;
    // Under the queue lock: drops since the last log line, and its time.
    size_t m_droppedUnreported = 0;
    std::chrono::steady_clock::time_point m_lastDropReport{};
};
