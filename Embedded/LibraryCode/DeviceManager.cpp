/*
 * Turns libusb hot-plug events into managed dongle objects and tears them down again. The libusb
 * callback only references the device and queues an entry under m_queueLock; the hot-plug thread
 * takes the entries in order, brings each arrived dongle up through two stages and erases it on
 * removal. Managed dongles sit in maps under m_mapLock, while m_constructed keeps a reference to
 * each object, so that a removed one is destroyed on the hot-plug thread once no one else holds
 * it. Starting creates the context, then the threads, then the registrations; the destructor ends
 * the events thread last, since dying dongles still need it for their transfers.
 */
#include "Embedded/LibraryCode/DeviceManager.h"

#include <algorithm>
#include <vector>

#include "Embedded/LibraryCode/DeviceRevD.h"
#include "Embedded/LibraryCode/DeviceRevE.h"
#include "Embedded/base/ICallbacks.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/LibraryCode/LibrarySink.h"
#include "Embedded/LibraryCode/LibraryThread.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "Embedded/LibraryCode/UsbSession.h"
#include "linux/Lock.h"

namespace
{
constexpr int s_HotplugEvents = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
} // namespace

// m_usb is a reference into the session, so m_session has to stay declared before it: members are
// initialised in declaration order.
DeviceManager::DeviceManager(std::shared_ptr<IUsbBackend> usb, uint16_t makerVendorId)
    : m_session(std::make_shared<UsbSession>(std::move(usb)))
    , m_usb(*m_session->backend)
    , m_makerVendorId(makerVendorId)
{
}

// The sink is stored in LibrarySink, not in this object. Null is allowed: announcements load the
// pointer afresh and are skipped when it is null.
void DeviceManager::setCallbacks(ICallbacks* sink)
{
    LibrarySink::callbacks.store(sink);
}

// Null when no managed dongle has this serial. The returned pointer counts as a use: while a
// caller keeps it, reapRemoved leaves the object alone and the destructor waits. It takes
// m_mapLock itself, so callers here use it outside their own locked blocks.
std::shared_ptr<IDevice> DeviceManager::getDevice(uint32_t serial)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
    const auto found = m_serialMap.find(serial);
    return found == m_serialMap.end() ? nullptr : found->second;
}

size_t DeviceManager::managedCount()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
    return m_usbMap.size();
}

// Reads the atomic mirror, because m_constructed itself belongs to the hot-plug thread and has no
// lock.
size_t DeviceManager::constructedCount()
{
    return m_constructedCount.load();
}

void DeviceManager::start()
{
    std::string failure;
    startUsb(failure);
}

bool DeviceManager::startUsb(std::string& failure)
{
    if (m_started)
        return true;
    // Set before libusb is tried, so a failed init or a refused registration is not retried by a
    // later call. Only the paths that return false set it back.
    m_started = true;
    const int initResult = m_usb.init(&m_context);
    if (initResult != 0)
    {
        // A null context is what marks the USB side as not running: usbStarted answers false and
        // the destructor skips its libusb calls.
        m_context = nullptr;
        kalvoSystemError("Error initialising libusb.\n", "Error initialising libusb: %s: %s\n",
            libusb_error_name(initResult), libusb_strerror(static_cast<libusb_error>(initResult)));
        return true;
    }
    // Until the registrations are done the hot-plug thread handles no event:
    // whatever fails up to there ends both threads here, before either has
    // called out of the library.
    const auto startFailed = [&](const char* thread, const std::string& reason) noexcept {
        // The threads and the context are ended before the message is built, so nothing is left
        // running even if there is no memory for the text.
        undoStart();
        m_started = false;
        try
        {
            // Building the string can throw, and an exception leaving this noexcept lambda would
            // terminate the process, hence the catch that settles for an empty reason.
            failure = std::string("the thread ") + thread + " could not be started: " + reason;
        }
        catch (const std::exception&)
        {
            failure.clear();
        }
        return false;
    };
    try
    {
        std::string reason;
        LibrarySink::debug_printf(KALVO_LOG_DEBUG, "Starting hotplug callback thread\n");
        if (!LibraryThread::start(m_hotplugThread, "libusb_hotplug", [this] { hotplugThreadCode(); }, reason))
            return startFailed("libusb_hotplug", reason);
        LibrarySink::debug_printf(KALVO_LOG_DEBUG, "Starting events thread\n");
        if (!LibraryThread::start(m_eventsThread, "libusb_events", [this] { eventsThreadCode(); }, reason))
            return startFailed("libusb_events", reason);
        LibrarySink::debug_printf(KALVO_LOG_DEBUG, "Registering hotplug callback\n");
        // The second registration is tried only if the first succeeded. If the first succeeds and
        // the second is refused, m_makerRegistered is true and m_nordicRegistered false, which
        // tells undoStart to deregister just the first.
        if (!registerHotplug(m_makerVendorId, m_makerRegistration, m_makerRegistered) ||
            !registerHotplug(KALVO_NORDIC_VENDOR_ID, m_nordicRegistration, m_nordicRegistered))
        {
            // No dongle could ever be announced: as a libusb that cannot
            // start, nothing runs.
            undoStart();
            // m_started stays true here, unlike after a thread failure, so later calls return at
            // once with usbStarted false.
            return true;
        }
    }
    catch (const std::exception& error)
    {
        // No memory (a backend's registration, a log line).
        undoStart();
        m_started = false;
        try
        {
            failure = error.what();
        }
        catch (const std::exception&)
        {
            failure.clear();
        }
        return false;
    }
    // Opens the gate the hot-plug thread waits at. From here on it handles the queue, beginning
    // with the devices that were enumerated during the registrations.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_queueLock);
    m_handlingEvents = true;
    m_queueCondition.notify_all();
    return true;
}

// With LIBUSB_HOTPLUG_ENUMERATE, libusb reports the devices already plugged in as arrivals before
// the registration returns, so they take the same path as later ones. The callback locks
// m_queueLock, which therefore must not be held around this call.
bool DeviceManager::registerHotplug(int vendorId, libusb_hotplug_callback_handle& handle, bool& registered)
{
    const int rc = m_usb.hotplugRegisterCallback(m_context, s_HotplugEvents, LIBUSB_HOTPLUG_ENUMERATE, vendorId,
        LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &DeviceManager::libusb_hotplug_callback, this, &handle);
    registered = rc == LIBUSB_SUCCESS;
    if (!registered)
        LibrarySink::debug_printf(KALVO_LOG_ERROR, "Registering hotplug callback failed: %s\n", libusb_error_name(rc));
    return registered;
}

// Works for a start that stopped at any step after the context was made: the registered flags and
// joinable() tell which parts exist. The hot-plug thread cannot have passed its wait for
// m_handlingEvents, so every enumerated device is still in m_hotplugQueue.
void DeviceManager::undoStart()
{
    if (m_makerRegistered)
        m_usb.hotplugDeregisterCallback(m_context, m_makerRegistration);
    if (m_nordicRegistered)
        m_usb.hotplugDeregisterCallback(m_context, m_nordicRegistration);
    m_makerRegistered = false;
    m_nordicRegistered = false;
    {
        // The flags change under the lock so that the hot-plug thread cannot test its condition
        // just before the change and then sleep through the notification.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_queueLock);
        m_hotplugRunning.store(false);
        m_eventsRunning.store(false);
        m_queueCondition.notify_all();
    }
    if (m_hotplugThread.joinable())
        m_hotplugThread.join();
    // Comes after m_eventsRunning is false: the events thread returns from libusb early, rereads
    // the flag and leaves its loop.
    m_usb.interruptEventHandler(m_context);
    if (m_eventsThread.joinable())
        m_eventsThread.join();
    // The devices the registrations enumerated were never handled.
    for (const HotplugQueueEntry& entry : m_hotplugQueue)
        if (entry.device)
            m_usb.unrefDevice(entry.device);
    m_hotplugQueue.clear();
    // The queued devices have given up their references and both threads have ended before the
    // context is closed.
    m_usb.exit(m_context);
    m_context = nullptr;
    // Back to their initial values, or the threads of a later start would end at once.
    m_hotplugRunning.store(true);
    m_eventsRunning.store(true);
}

// Does as little as possible, since it runs inside libusb's event handling or inside the
// registration: opening and initialising the device are left to the hot-plug thread. The one
// exception is the removal of the dongle being brought up, which has to be signalled at once
// because the hot-plug thread is busy waiting on that very dongle.
int LIBUSB_CALL DeviceManager::libusb_hotplug_callback(
    libusb_context* context, libusb_device* device, libusb_hotplug_event event, void* manager)
{
    auto* self = static_cast<DeviceManager*>(manager);
    // The device stays referenced until the hot-plug thread has handled it.
    if (device)
        self->m_usb.refDevice(device);
    std::shared_ptr<Device> unpluggedWhileArriving;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(self->m_queueLock);
        // The removal of an arriving device is queued as well. Once its bring-up has ended,
        // handleRemoval erases the dongle if it is still managed and otherwise finds nothing to
        // do.
        self->m_hotplugQueue.push_back(HotplugQueueEntry{context, device, static_cast<int>(event)});
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT && device && device == self->m_arrivingDevice)
        {
            self->m_arrivingUnplugged = true;
            // Still null if the unplug comes before the dongle object is made. The flag alone then
            // ends the wait in awaitFirstStage.
            unpluggedWhileArriving = self->m_arrivingDongle;
        }
        self->m_queueCondition.notify_all();
    }
    // The hot-plug thread still holds the dongle it brings up, so this copy is
    // never its last.
    if (unpluggedWhileArriving)
        unpluggedWhileArriving->abortWaits();
    // Zero keeps the callback registered; libusb drops a registration whose callback returns 1.
    return 0;
}

// Called twice per arrival: first with the device alone, then with its dongle. The second call
// passes the same device and so keeps an unplug noted in between; a different device starts with
// the flag cleared.
void DeviceManager::setArriving(libusb_device* device, const std::shared_ptr<Device>& dongle)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_queueLock);
    if (m_arrivingDevice != device)
        m_arrivingUnplugged = false;
    m_arrivingDevice = device;
    m_arrivingDongle = dongle;
}

// Reads and clears in one locked step, so an unplug is either reported here or left to its queue
// entry. Letting m_arrivingDongle go matters too: that extra reference would keep the use count
// above 1 and hold the dongle back from reapRemoved.
bool DeviceManager::endArriving()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_queueLock);
    const bool unplugged = m_arrivingUnplugged;
    m_arrivingDevice = nullptr;
    m_arrivingDongle.reset();
    m_arrivingUnplugged = false;
    return unplugged;
}

// The timeout bounds how long the loop goes without rereading m_eventsRunning when nothing
// interrupts it.
void DeviceManager::eventsThreadCode()
{
    LibrarySink::setThreadName("libusb_events");
    const auto timeout = libraryTiming().eventsTimeout;
    while (m_eventsRunning.load())
    {
        timeval tv{};
        // Splits milliseconds into seconds and microseconds: 1500 gives tv_sec 1 and tv_usec 500 *
        // 1000 = 500000.
        tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
        tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
        m_usb.handleEventsTimeoutCompleted(m_context, &tv, nullptr);
    }
}

// Waits out the start delay, then for the end of the registrations, then handles the queue in
// batches. Each batch is worked through without m_queueLock, so the callback can go on queuing
// while a dongle is brought up.
void DeviceManager::hotplugThreadCode()
{
    LibrarySink::setThreadName("libusb_hotplug");
    const LibraryTiming timing = libraryTiming();
    {
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_queueLock);
        // The condition leaves out m_handlingEvents on purpose of the delay: only a shutdown cuts
        // it short, while a finished start still waits it out.
        m_queueCondition.wait_for(lock, timing.hotplugStartDelay, [this] { return !m_hotplugRunning.load(); });
        m_queueCondition.wait(lock, [this] { return !m_hotplugRunning.load() || m_handlingEvents; });
    }
    std::deque<HotplugQueueEntry> taken;
    bool reapPending = false;
    while (m_hotplugRunning.load())
    {
        {
            KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_queueLock);
            const auto ready = [this] { return !m_hotplugRunning.load() || !m_hotplugQueue.empty(); };
            // Idle, the thread sleeps until an event or the end; while a removed
            // dongle is still held by a command it looks again now and then.
            if (reapPending)
                m_queueCondition.wait_for(lock, timing.hotplugPollInterval, ready);
            else
                m_queueCondition.wait(lock, ready);
            if (!m_hotplugRunning.load())
                break;
            // `taken` is empty here, so the swap takes the whole backlog and leaves an empty queue
            // behind.
            taken.swap(m_hotplugQueue);
        }
        while (!taken.empty() && m_hotplugRunning.load())
        {
            const HotplugQueueEntry entry = taken.front();
            taken.pop_front();
            if (entry.event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
            {
                // The result may be null when no dongle was made; reapRemoved takes such entries
                // out again after the batch.
                m_constructed.push_back(handleArrival(entry));
                m_constructedCount.store(m_constructed.size());
            }
            else if (entry.event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT)
                handleRemoval(entry);
            else
                LibrarySink::debug_printf(KALVO_LOG_ERROR, "Unhandled event %d\n", entry.event);
            // Gives back the reference the callback took. It comes after the handling, which still
            // compares and looks up the device pointer.
            if (entry.device)
                m_usb.unrefDevice(entry.device);
        }
        // Has to run before the check below, which dereferences every entry and relies on the null
        // ones being gone.
        reapRemoved();
        // True if some kept dongle is not the one m_usbMap holds for its device, so it is removed
        // but still in use. Its last user does not notify m_queueCondition when letting go, so the
        // thread has to poll.
        reapPending = !m_constructed.empty() && [this] {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
            for (const auto& dongle : m_constructed)
            {
                const auto managed = m_usbMap.find(dongle->getUsbDevice());
                if (managed == m_usbMap.end() || managed->second != dongle)
                    return true;
            }
            return false;
        }();
    }
    // Entries are left here only when the shutdown interrupted a batch; those still in
    // m_hotplugQueue are released by the destructor.
    for (const HotplugQueueEntry& entry : taken)
        if (entry.device)
            m_usb.unrefDevice(entry.device);
    // The dongles still listed are left to the destructor: one that a command
    // holds must not be let go here, or the command's handle would be its last
    // and the dongle would end on the command's thread, perhaps its own
    // receive thread.
}

// In the plain case a managed dongle counts 3: this list and the two maps. After eraseController
// it counts 1 and goes, unless a command or a link still holds it; then it stays for a later pass.
void DeviceManager::reapRemoved()
{
    // A dongle only this list still holds is no longer managed and no command
    // uses it: it is destroyed here, on the hot-plug thread (its receive thread
    // joined, its interfaces released, its handle closed).
    for (auto it = m_constructed.begin(); it != m_constructed.end();)
    {
        if (!*it || it->use_count() == 1)
            it = m_constructed.erase(it);
        else
            ++it;
    }
    m_constructedCount.store(m_constructed.size());
}

// Once a dongle object exists it is returned even if its bring-up failed, so that m_constructed
// holds it and its destruction is left to reapRemoved. Every path after the first setArriving also
// ends the arrival, here or in the step it calls.
std::shared_ptr<Device> DeviceManager::handleArrival(const HotplugQueueEntry& entry)
{
    // The entry may have waited in the queue while the device was unplugged again, so the list is
    // asked before the device is opened.
    if (!stillListed(entry.device))
    {
        LibrarySink::debug_printf(KALVO_LOG_ERROR, "DeviceManager: Unable to open device: device not found\n");
        return nullptr;
    }
    setArriving(entry.device, nullptr);
    libusb_device_handle* const handle = openArrived(entry.device);
    if (handle == nullptr)
    {
        endArriving();
        return nullptr;
    }
    // Shared because the dongle keeps the callback that writes it: a report that comes after the
    // wait has timed out must still find a live bool.
    const auto firstStage = std::make_shared<bool>(false);
    const std::shared_ptr<Device> dongle = makeDongle(entry.device, handle, firstStageReport(firstStage));
    if (!dongle)
    {
        // No dongle took the handle over, so it is closed here.
        m_usb.close(handle);
        endArriving();
        return nullptr;
    }
    setArriving(entry.device, dongle);
    const FirstStageEnd end = awaitFirstStage(*firstStage);
    if (end == FirstStageEnd::Succeeded)
        runSecondStage(dongle);
    else
        dropAfterFirstStage(dongle, end);
    return dongle;
}

// Compares pointers, which is sound because the queue entry's reference keeps the device object
// alive. A negative count, libusb's error result, skips the loop and gives false.
bool DeviceManager::stillListed(libusb_device* device)
{
    if (!device)
        return false;
    bool found = false;
    libusb_device** list = nullptr;
    const ssize_t count = m_usb.getDeviceList(m_context, &list);
    for (ssize_t i = 0; i < count; ++i)
        if (list[i] == device)
            found = true;
    // The 1 also drops the references libusb took for the list; the queue entry's own reference
    // remains.
    if (count >= 0 && list)
        m_usb.freeDeviceList(list, 1);
    return found;
}

libusb_device_handle* DeviceManager::openArrived(libusb_device* device)
{
    libusb_device_handle* handle = nullptr;
    const int rc = m_usb.open(device, &handle);
    if (rc == 0)
        return handle;
    LibrarySink::debug_printf(KALVO_LOG_ERROR, "DeviceManager: Unable to open device: %s: %s\n",
        libusb_error_name(rc), libusb_strerror(static_cast<libusb_error>(rc)));
    return nullptr;
}

// Writes under m_queueLock, the lock under which awaitFirstStage reads the value, so a success
// reported between its test and its sleep still wakes it.
std::function<void(bool)> DeviceManager::firstStageReport(const std::shared_ptr<bool>& firstStage)
{
    return [this, firstStage](bool result) {
        LibrarySink::debug_printf(KALVO_LOG_DEBUG, "DM callback, result %d\n", result ? 1 : 0);
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_queueLock);
        *firstStage = result;
        m_queueCondition.notify_all();
    };
}

// DeviceRevE is asked first, then DeviceRevD, and the first match wins. The handle stays the
// caller's to close when the result is null. The sink handed over is the one set at this moment.
std::shared_ptr<Device> DeviceManager::makeDongle(
    libusb_device* device, libusb_device_handle* handle, const std::function<void(bool)>& completed)
{
    if (DeviceRevE::isSupportedDevice(m_usb, device, m_makerVendorId))
    {
        auto dongle = std::make_shared<DeviceRevE>(m_session, handle, LibrarySink::callbacks.load(), completed);
        LibrarySink::debug_printf(KALVO_LOG_DEBUG, "DeviceManager: DeviceRevE found\n");
        return dongle;
    }
    if (DeviceRevD::isSupportedDevice(m_usb, device))
    {
        auto dongle = std::make_shared<DeviceRevD>(m_session, handle, LibrarySink::callbacks.load(), completed);
        LibrarySink::debug_printf(KALVO_LOG_DEBUG, "DeviceManager: DeviceRevD found\n");
        return dongle;
    }
    LibrarySink::debug_printf(KALVO_LOG_ERROR, "DeviceManager: Unknown Device Type found\n");
    return nullptr;
}

// Success is tested first and wins over an unplug that came at the same time; runSecondStage then
// finds the unplug. Otherwise an unplug wins over a shutdown, and a wait that just ran out counts
// as Failed. After success the arrival stays open for the second stage.
DeviceManager::FirstStageEnd DeviceManager::awaitFirstStage(const bool& firstStage)
{
    bool succeeded;
    bool aborted;
    {
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_queueLock);
        m_queueCondition.wait_for(lock, libraryTiming().firstStageWait,
            [&] { return firstStage || !m_hotplugRunning.load() || m_arrivingUnplugged; });
        succeeded = firstStage;
        aborted = !succeeded && !m_hotplugRunning.load();
    }
    if (succeeded)
        return FirstStageEnd::Succeeded;
    if (endArriving())
        return FirstStageEnd::Unplugged;
    return aborted ? FirstStageEnd::ShutDown : FirstStageEnd::Failed;
}

// Succeeded shares the last branch only to complete the switch; handleArrival sends that case to
// runSecondStage.
void DeviceManager::dropAfterFirstStage(const std::shared_ptr<Device>& dongle, FirstStageEnd end)
{
    switch (end)
    {
    case FirstStageEnd::Unplugged:
        // Unplugged right after it arrived: a normal disconnect.
        LibrarySink::debug_printf(
            KALVO_LOG_DEBUG, "DeviceManager: First stage initialisation ended, the dongle was unplugged\n");
        break;
    case FirstStageEnd::ShutDown:
        // The library shuts down: no fault of the dongle's.
        LibrarySink::debug_printf(
            KALVO_LOG_DEBUG, "DeviceManager: Waiting for the first stage aborted, the library shuts down\n");
        break;
    case FirstStageEnd::Failed:
    case FirstStageEnd::Succeeded:
        LibrarySink::debug_printf(KALVO_LOG_ERROR, "DeviceManager: First stage initialisation failed\n");
        LibrarySink::debug_printf(KALVO_LOG_ERROR, "DeviceManager: Second stage initialisation failed\n");
        break;
    }
    eraseController(dongle);
}

void DeviceManager::runSecondStage(const std::shared_ptr<Device>& dongle)
{
    LibrarySink::debug_printf(
        KALVO_LOG_DEBUG, "DeviceManager: First stage initialisation succeeded, Device is managed now\n");
    // Comes before init, so the dongle can be found by serial, and an input dongle has been
    // announced, while its second stage runs.
    addController(dongle);
    const bool initialised = dongle->init();
    // Called whatever init returned, since the arrival ends here either way and the answer decides
    // how a failure is logged.
    const bool unplugged = endArriving();
    // If the dongle was unplugged during an init that still succeeded, nothing is needed here: the
    // queued removal finds it in m_usbMap and erases it.
    if (initialised)
    {
        LibrarySink::debug_printf(KALVO_LOG_DEBUG, "DeviceManager: Second stage initialisation succeeded\n");
        return;
    }
    if (unplugged)
    {
        // A normal disconnect: the unplug ended the dongle's waits.
        LibrarySink::debug_printf(
            KALVO_LOG_DEBUG, "DeviceManager: Second stage initialisation ended, the dongle was unplugged\n");
    }
    else if (dongle->waitsAborted() || !m_hotplugRunning.load())
    {
        // The library shuts down: an aborted wait is no fault of the dongle's.
        LibrarySink::debug_printf(
            KALVO_LOG_DEBUG, "DeviceManager: Second stage initialisation aborted, the library shuts down\n");
    }
    else
    {
        LibrarySink::debug_printf(KALVO_LOG_ERROR, "DeviceManager: Second stage initialisation failed\n");
    }
    eraseController(dongle);
}

// A device without a managed dongle is ignored, as when its bring-up failed and erased it already.
// The pointer is copied out first because eraseController takes m_mapLock itself and calls the
// sink.
void DeviceManager::handleRemoval(const HotplugQueueEntry& entry)
{
    std::shared_ptr<Device> dongle;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
        const auto found = m_usbMap.find(entry.device);
        if (found != m_usbMap.end())
            dongle = found->second;
    }
    if (dongle)
        eraseController(dongle);
}

// Enters the dongle in both maps, then announces and links it by generation and role. Output and
// input dongles may arrive in either order. If output 0x20 with master 0x10 comes first,
// m_associationMap[0x10] = 0x20 is noted, and the arrival of 0x10 takes the note and makes the
// link. If 0x10 is there already, the output links itself directly.
void DeviceManager::addController(const std::shared_ptr<Device>& dongle)
{
    const uint32_t serial = dongle->getSerial();
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
        // A second dongle with the same serial replaces the first here, while the first keeps its
        // m_usbMap entry.
        m_serialMap[serial] = dongle;
        m_usbMap[dongle->getUsbDevice()] = dongle;
    }
    ICallbacks* sink = LibrarySink::callbacks.load();
    const uint8_t generation = dongle->getDeviceGeneration();
    if (generation == 'D')
    {
        if (sink)
            sink->onDongleConnect(dongle.get(), serial);
        return;
    }
    if (generation != 'E')
        return;
    // The cast rests on the generation check above: DeviceRevE is the class behind generation 'E'.
    auto* reve = static_cast<DeviceRevE*>(dongle.get());

    if (reve->hasInputRole())
    {
        if (sink)
            sink->onDongleConnect(dongle.get(), serial);
        uint32_t pending = 0;
        std::shared_ptr<IDevice> output;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
            const auto association = m_associationMap.find(serial);
            if (association != m_associationMap.end())
            {
                pending = association->second;
                m_associationMap.erase(association);
            }
            if (pending)
            {
                // The output may have left since its serial was noted, so it is looked up again; 0
                // in `pending` means nothing was noted. The link itself is made after the lock is
                // released.
                const auto found = m_serialMap.find(pending);
                if (found != m_serialMap.end())
                    output = found->second;
            }
        }
        if (pending)
        {
            LibrarySink::debug_printf(KALVO_LOG_ERROR, "Delayed Association found!\n");
            if (!output)
                LibrarySink::debug_printf(KALVO_LOG_DEBUG, "Delayed Associated device not found!\n");
            else if (output->getDeviceGeneration() == 'E')
            {
                LibrarySink::debug_printf(KALVO_LOG_ERROR, "Delayed association with output device!\n");
                reve->setLinkedOutputDevice(output);
            }
            else
                LibrarySink::debug_printf(KALVO_LOG_FATAL, "Delayed OutputDevice not Reve!?!?\n");
        }
    }

    // Not an else: a dongle with both roles goes through both blocks.
    if (reve->hasOutputRole())
    {
        const uint32_t master = reve->getMasterSerial();
        LibrarySink::debug_printf(
            KALVO_LOG_INFO, "Connected OutputDevice %08X is associated with InputDevice %08X\n", serial, master);
        const std::shared_ptr<IDevice> input = getDevice(master);
        if (!input)
        {
            LibrarySink::debug_printf(KALVO_LOG_ERROR, "Assosciated InputDevice not found! It might appear later!\n");
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
            m_associationMap[master] = serial;
        }
        else if (input->getDeviceGeneration() == 'E')
        {
            LibrarySink::debug_printf(KALVO_LOG_INFO, "Informing associated InputDevice about our ID!\n");
            static_cast<DeviceRevE*>(input.get())->setLinkedOutputDevice(dongle);
        }
        else
            LibrarySink::debug_printf(KALVO_LOG_ERROR, "Assosciated InputDevice is not RevE!?!?\n");
    }
}

// Unlinks the dongle from its master, tells the sink, and only then takes it out of the maps, so
// getDevice still finds it during onDongleDisconnect. The caller's reference keeps the object
// alive beyond the map entries.
void DeviceManager::eraseController(const std::shared_ptr<Device>& dongle)
{
    const uint32_t serial = dongle->getSerial();
    if (dongle->getDeviceGeneration() == 'E')
    {
        const uint32_t master = static_cast<DeviceRevE*>(dongle.get())->getMasterSerial();
        // A master serial of 0 means there is none to unlink from.
        if (master)
        {
            LibrarySink::debug_printf(KALVO_LOG_INFO, "Slave %08X is associated with master %08X\n", serial, master);
            const std::shared_ptr<IDevice> input = getDevice(master);
            if (!input)
                LibrarySink::debug_printf(KALVO_LOG_INFO, "Master device is not present\n");
            else
            {
                LibrarySink::debug_printf(KALVO_LOG_INFO, "Master device found\n");
                if (input->getDeviceGeneration() == 'E')
                {
                    LibrarySink::debug_printf(KALVO_LOG_INFO, "Setting slave to null\n");
                    static_cast<DeviceRevE*>(input.get())->setLinkedOutputDevice(nullptr);
                    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
                    m_associationMap.erase(master);
                }
                else
                    LibrarySink::debug_printf(KALVO_LOG_FATAL, "Master device is of the wrong generation\n");
            }
        }
    }
    if (ICallbacks* sink = LibrarySink::callbacks.load())
        sink->onDongleDisconnect(dongle.get(), serial);
    // Only this dongle's own entries go: another dongle may hold the same
    // serial (or the same key) by now.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
    const auto bySerial = m_serialMap.find(serial);
    if (bySerial != m_serialMap.end() && bySerial->second == dongle)
        m_serialMap.erase(bySerial);
    const auto byUsb = m_usbMap.find(dongle->getUsbDevice());
    if (byUsb != m_usbMap.end() && byUsb->second == dongle)
        m_usbMap.erase(byUsb);
}

// The order is what makes this work: no new events, hot-plug thread ended, dongles destroyed,
// events thread ended, context closed. It can block for as long as a command keeps a dongle.
DeviceManager::~DeviceManager()
{
    debug_printf_console(KALVO_LOG_DEBUG, "DeviceManager::~DeviceManager()\n");
    if (m_context)
    {
        if (m_makerRegistered)
            m_usb.hotplugDeregisterCallback(m_context, m_makerRegistration);
        if (m_nordicRegistered)
            m_usb.hotplugDeregisterCallback(m_context, m_nordicRegistration);
    }

    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_queueLock);
        m_hotplugRunning.store(false);
        m_queueCondition.notify_all();
    }
    {
        // A second stage or a request under way ends its waits at once.
        std::vector<std::shared_ptr<Device>> dongles;
        {
            // Copied out so that abortWaits runs without m_mapLock. A dongle still in its first
            // stage is not in this map; its wait ends through m_hotplugRunning instead.
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
            for (const auto& managed : m_usbMap)
                dongles.push_back(managed.second);
        }
        for (const auto& dongle : dongles)
            dongle->abortWaits();
    }
    if (m_hotplugThread.joinable())
        m_hotplugThread.join();

    // Every dongle still held: the maps' and the hot-plug thread's. This
    // thread keeps them until no command uses them any more and then lets them
    // go itself, so that none ends on a thread of its own (a command issued
    // from a callback runs on the dongle's receive thread, which cannot join
    // itself).
    std::vector<std::shared_ptr<Device>> held;
    {
        std::map<uint32_t, std::shared_ptr<IDevice>> serialMap;
        std::map<libusb_device*, std::shared_ptr<Device>> usbMap;
        {
            // Once the maps are swapped out, getDevice finds nothing, so no new command can get a
            // dongle from here. The local maps end with this block; if they lived on, their
            // references would keep the wait below from finishing.
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_mapLock);
            serialMap.swap(m_serialMap);
            usbMap.swap(m_usbMap);
        }
        // Each dongle goes in once. A duplicate entry would hold its use count at 2 or more, and
        // the wait below would never end.
        const auto keep = [&held](const std::shared_ptr<Device>& dongle) {
            if (dongle && std::find(held.begin(), held.end(), dongle) == held.end())
                held.push_back(dongle);
        };
        for (const auto& entry : usbMap)
            keep(entry.second);
        for (const auto& entry : serialMap)
            keep(std::dynamic_pointer_cast<Device>(entry.second));
        for (const auto& dongle : m_constructed)
            keep(dongle);
        // Safe to touch without a lock because the hot-plug thread has been joined.
        m_constructed.clear();
        m_constructedCount.store(0);
    }
    for (const auto& dongle : held)
    {
        // A removed dongle may still be in a request; links between dongles
        // would keep each other's counts up.
        dongle->abortWaits();
        if (dongle->getDeviceGeneration() == 'E')
            static_cast<DeviceRevE*>(dongle.get())->setLinkedOutputDevice(nullptr);
    }
    // Commands that still hold a dongle finish first.
    for (;;)
    {
        // A count of 1 means only `held` is left. All the dongles have to reach it in the same
        // pass before any is destroyed; there is no time limit.
        bool used = false;
        for (const auto& dongle : held)
            used = used || dongle.use_count() > 1;
        if (!used)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Destroyed here: each joins its receive thread and gives its transfers
    // back while the events thread still runs.
    held.clear();

    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_queueLock);
        m_eventsRunning.store(false);
    }
    // Wakes the events thread out of libusb, so the join need not wait for the timeout to run out.
    if (m_context)
        m_usb.interruptEventHandler(m_context);
    if (m_eventsThread.joinable())
        m_eventsThread.join();
    // Runs between the end of the events thread and the closing of the context.
    m_session->releaseKept();
    // Both threads that used the queue have ended, so no lock is needed. The devices are given
    // back while their context still exists.
    for (const HotplugQueueEntry& entry : m_hotplugQueue)
        if (entry.device)
            m_usb.unrefDevice(entry.device);
    m_hotplugQueue.clear();
    m_associationMap.clear();
    if (m_context)
        m_usb.exit(m_context);
}
