#include "Embedded/LibraryCode/KalvoApi.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "Embedded/LibraryCode/CCallbacks.h"
#include "Embedded/LibraryCode/DeviceManager.h"
#include "Embedded/LibraryCode/IDevice.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "Embedded/LibraryCode/LibraryInternal.h"
#include "Embedded/LibraryCode/LibraryThread.h"
#include "Embedded/base/LibraryLog.h"
#include "Embedded/LibraryCode/LibrarySink.h"
#include "Embedded/LibraryCode/LibraryState.h"
#include "Embedded/LibraryCode/LibraryTiming.h"
#include "Embedded/LibraryCode/UsbBackend.h"
#include "linux/CallPlace.h"
#include "linux/ForkedChild.h"
#include "linux/Lock.h"

// The dongles return the library's result codes under their own names.
static_assert(KALVO_IDEVICE_OK == KALVO_OK && KALVO_IDEVICE_UNSPECIFIED_ERROR == KALVO_UNSPECIFIED_ERROR &&
                  KALVO_IDEVICE_NOT_IMPLEMENTED == KALVO_NOT_IMPLEMENTED &&
                  KALVO_IDEVICE_DEVICE_NOT_FOUND == KALVO_DEVICE_NOT_FOUND &&
                  KALVO_IDEVICE_WRONG_TYPE == KALVO_DEVICE_WRONG_TYPE &&
                  KALVO_IDEVICE_BAD_PARAMETER == KALVO_BAD_PARAMETER && KALVO_IDEVICE_TIMEOUT == KALVO_TIMEOUT,
              "the dongles' result codes are the library's");

namespace
{
// The library's two process-wide objects. KalvoInit, KalvoStart, KalvoStop
// and KalvoExit run on one application thread while no other export runs
// (called again from inside the library's callbacks, on its threads or within
// one of them, they are refused: see refusedInCallback);
// the implicit initialisation of commands and registrations, and the lookups
// of the commands, may come from any thread (the library's own threads
// included, when a callback issues a command), so every use of the two
// pointers happens under s_libraryLock. KalvoExit takes the objects out under
// the lock and tears them down outside it: its threads may still be in a
// callback that issues a command. While it runs (s_exiting), commands find no
// dongle and nothing is created. The registrations write the registry under
// the lock (kalvoWithCallbacks): a pointer to it never leaves the lock. The
// lines written under the lock reach the log callback and the engine's route
// only once it is let go (linux/Lock.h).
KalvoSDK::RecursiveMutex s_libraryLock;
DeviceManager* mp_dm = nullptr;
CCallbacks* mp_ccb = nullptr;
bool s_started = false;
bool s_exiting = false;
uint16_t s_makerVendorId = KALVO_DEFAULT_MAKER_VENDOR_ID;
// The USB backend of every KalvoInit (null: the system's libusb). Never
// destroyed: KalvoInit may run at any moment of the process's end.
std::shared_ptr<IUsbBackend>& s_usbBackend = *new std::shared_ptr<IUsbBackend>();

// One ERROR line of the API: to the log callback when the registry exists
// (handed on once the library's lock is let go).
void logErrorLocked(const char* caller, const char* text)
{
    if (mp_ccb)
        mp_ccb->onLibraryDebugPrintf(KALVO_LOG_ERROR, "%s: %s\n", caller, text);
    else
        debug_printf_console(KALVO_LOG_ERROR, "%s: %s\n", caller, text);
}

// The calling thread's place among the lifecycle calls: how deep it is in
// KalvoInit, KalvoStart and KalvoExit (the log callback may run inside them,
// on the caller's thread), whether it is saying that a call was refused (whose
// line may reach the log callback, which may call again), and how deep it is
// in the engine's own lifecycle calls (KalvoEngineLifecycleCall).
// Threads: each thread's own, no lock.
struct LifecycleMarks
{
    int lifecycleDepth = 0;
    bool reportingRefusal = false;
    int engineCallDepth = 0;
};
thread_local LifecycleMarks t_calls;

// For the length of a lifecycle call on this thread.
struct LifecycleCall
{
    LifecycleCall() { ++t_calls.lifecycleDepth; }
    ~LifecycleCall() { --t_calls.lifecycleDepth; }
    LifecycleCall(const LifecycleCall&) = delete;
    LifecycleCall& operator=(const LifecycleCall&) = delete;
};

// The refusal line of a call made while KalvoExit runs, written after the
// library's lock was let go; none for a refusal made while that line is
// delivered. KalvoExit has taken the registry away by then: the plain writer
// or the engine's route takes the line.
void refuseWhileExiting(const char* caller)
{
    if (t_calls.reportingRefusal)
        return;
    t_calls.reportingRefusal = true;
    debug_printf_console(KALVO_LOG_ERROR, "%s: %s\n", caller, "ignored while KalvoExit runs");
    t_calls.reportingRefusal = false;
}

// While the engine owns the library (kalvoSetEngineOwnsLibrary).
std::atomic<bool> s_engineOwnsLibrary{false};

// True (after one log line) when the engine owns the library and the call is
// not the engine's own: the library's one rule for lifecycle calls decides,
// as for the engine's.
bool refusedWhileOwnedByEngine(const char* caller)
{
    if (!s_engineOwnsLibrary.load() || t_calls.engineCallDepth != 0)
        return false;
    // This call's own mark: only another call counts.
    const KalvoSDK::PlatformSpecific::LibraryCallMark thisCall(caller);
    const KalvoSDK::PlatformSpecific::CallPlace place = KalvoSDK::PlatformSpecific::WhereIsThisCall();
    if (place == KalvoSDK::PlatformSpecific::CallPlace::Free)
        return false;
    // Through the limiter of the rule's refusal lines (linux/CallPlace.h),
    // as the engine's own: at most one a second per call, five a second for
    // all, the next one saying how many were held back.
    uint64_t heldBack = 0;
    if (!t_calls.reportingRefusal && KalvoSDK::PlatformSpecific::MayWriteRefusalLine(caller, heldBack))
    {
        char suppressed[64] = "";
        if (heldBack != 0)
            std::snprintf(suppressed, sizeof suppressed, " (%llu similar lines suppressed)",
                static_cast<unsigned long long>(heldBack));
        t_calls.reportingRefusal = true;
        LibrarySink::debug_printf(KALVO_LOG_ERROR, "%s: ignored %s while the engine owns the library%s\n", caller,
            KalvoSDK::PlatformSpecific::DescribeCallPlace(place), suppressed);
        t_calls.reportingRefusal = false;
    }
    return true;
}

// True (after one log line) when a lifecycle call comes from inside the
// library's callbacks: on a thread the library started (KalvoExit there would
// join the thread it runs on), or on the application's thread within another
// lifecycle call (KalvoExit there would free the manager KalvoStart uses).
// Without the library's lock: the registry outlives the library's threads,
// and within a lifecycle call it is the caller's own.
bool refusedInCallback(const char* caller)
{
    if (refusedWhileOwnedByEngine(caller))
        return true;
    if (t_calls.lifecycleDepth == 0 && !LibraryThread::isCurrent())
        return false;
    if (!t_calls.reportingRefusal)
    {
        t_calls.reportingRefusal = true;
        LibrarySink::debug_printf(KALVO_LOG_ERROR, "%s: ignored in a callback of the library\n", caller);
        t_calls.reportingRefusal = false;
    }
    return true;
}

int initLocked(std::shared_ptr<IUsbBackend> backend)
{
    if (mp_dm || s_exiting)
        return KALVO_OK;
    debug_printf_console(KALVO_LOG_DEBUG, "KalvoInit: creating DeviceManager and CCallbacks\n");
    if (!backend)
        backend = s_usbBackend ? s_usbBackend : makeLibusbBackend();
    std::unique_ptr<DeviceManager> manager(new DeviceManager(std::move(backend), s_makerVendorId));
    std::unique_ptr<CCallbacks> registry(new CCallbacks(manager.get()));
    mp_dm = manager.release();
    mp_ccb = registry.release();
    mp_dm->setCallbacks(mp_ccb);
    mp_ccb->onLibraryDebugPrintf(KALVO_LOG_DEBUG, "KalvoInit: finished successful\n");
    return KALVO_OK;
}

// KalvoStart under the library's lock, once KalvoExit is known not to run.
int startLocked()
{
    try
    {
        initLocked(nullptr);
        if (!s_started)
        {
            s_started = true;
            mp_dm->setMakerVendorId(s_makerVendorId);
            std::string failure;
            if (!mp_dm->startUsb(failure))
            {
                // A thread the system refused, or no memory: nothing runs, and
                // the next KalvoStart tries again.
                s_started = false;
                logErrorLocked("KalvoStart", failure.empty() ? "the library could not be started" : failure.c_str());
                return KALVO_UNSPECIFIED_ERROR;
            }
        }
        return KALVO_OK;
    }
    catch (const std::exception& error)
    {
        // No memory for the manager: nothing was started.
        logErrorLocked("KalvoStart", error.what());
        return KALVO_UNSPECIFIED_ERROR;
    }
}
} // namespace

bool kalvoRefusedInForkedChild(const char* caller)
{
    if (!KalvoSDK::PlatformSpecific::IsForkedChild())
        return false;
    KalvoSDK::PlatformSpecific::WriteForkedChildRefusal(caller);
    return true;
}

void kalvoSetEngineOwnsLibrary(bool owned)
{
    s_engineOwnsLibrary.store(owned);
}

KalvoEngineLifecycleCall::KalvoEngineLifecycleCall()
{
    ++t_calls.engineCallDepth;
}

KalvoEngineLifecycleCall::~KalvoEngineLifecycleCall()
{
    --t_calls.engineCallDepth;
}

KALVO_API const char* KalvoApiVersion(void)
{
    return "u031B-rc14-50-g6f257d87";
}

KALVO_API int KalvoApiReleaseDate(void)
{
    return 1764760655;
}

KALVO_API int KalvoInit(void)
{
    if (kalvoRefusedInForkedChild("KalvoInit"))
        return KALVO_UNSPECIFIED_ERROR;
    if (refusedInCallback("KalvoInit"))
        return KALVO_OK;
    {
        // The lines written under the lock are handed on within the call: a
        // lifecycle call from the log callback there is refused.
        const LifecycleCall inCall;
        KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
        try
        {
            if (!s_exiting)
                return initLocked(nullptr);
        }
        catch (const std::exception& error)
        {
            debug_printf_console(KALVO_LOG_ERROR, "KalvoInit: %s\n", error.what());
            return KALVO_UNSPECIFIED_ERROR;
        }
    }
    refuseWhileExiting("KalvoInit");
    return KALVO_OK;
}

int kalvoInitWithBackend(std::shared_ptr<IUsbBackend> backend)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
        if (!s_exiting)
            return initLocked(std::move(backend));
    }
    refuseWhileExiting("KalvoInit");
    return KALVO_OK;
}

void kalvoUseUsbBackend(std::shared_ptr<IUsbBackend> backend)
{
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
    s_usbBackend = std::move(backend);
}

KALVO_API int KalvoStart(void)
{
    if (kalvoRefusedInForkedChild("KalvoStart"))
        return KALVO_UNSPECIFIED_ERROR;
    if (refusedInCallback("KalvoStart"))
        return KALVO_OK;
    {
        // As in KalvoInit: its lines reach the log callback within the call.
        const LifecycleCall inCall;
        KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
        if (!s_exiting)
            return startLocked();
    }
    refuseWhileExiting("KalvoStart");
    return KALVO_OK;
}

bool kalvoUsbStarted()
{
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
    return mp_dm != nullptr && mp_dm->usbStarted();
}

KALVO_API int KalvoStop(void)
{
    return KALVO_OK;
}

KALVO_API int KalvoSetMakerVendorId(uint16_t vendorId)
{
    if (kalvoRefusedInForkedChild("KalvoSetMakerVendorId"))
        return KALVO_UNSPECIFIED_ERROR;
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
    if (vendorId == 0)
    {
        logErrorLocked("KalvoSetMakerVendorId", "0 is no USB vendor id");
        return KALVO_BAD_PARAMETER;
    }
    s_makerVendorId = vendorId;
    return KALVO_OK;
}

KALVO_API int KalvoExit(void)
{
    if (kalvoRefusedInForkedChild("KalvoExit"))
        return KALVO_UNSPECIFIED_ERROR;
    if (refusedInCallback("KalvoExit"))
        return KALVO_OK;
    DeviceManager* manager;
    CCallbacks* registry;
    {
        KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
        // Called again from another thread while the first call tears down:
        // that call finishes the work.
        if (s_exiting)
            return KALVO_OK;
        s_exiting = true;
        manager = mp_dm;
        registry = mp_ccb;
        mp_dm = nullptr;
        mp_ccb = nullptr;
        s_started = false;
    }
    // From here on a command answers KALVO_DEVICE_NOT_FOUND, as before
    // KalvoInit, and a registration is ignored; neither waits for this call.
    const LifecycleCall inCall;
    if (registry)
        registry->onLibraryDebugPrintf(KALVO_LOG_DEBUG, "KalvoExit() started...\n");
    else
        debug_printf_console(KALVO_LOG_DEBUG, "KalvoExit() started...\n");
    // The manager's threads deliver events through the registry until they
    // have ended; a handler that issues a command returns at once.
    delete manager;
    LibrarySink::callbacks.store(nullptr);
    delete registry;
    {
        KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
        s_exiting = false;
        s_makerVendorId = KALVO_DEFAULT_MAKER_VENDOR_ID;
    }
    debug_printf_console(KALVO_LOG_DEBUG, "KalvoExit() finished...\n");
    std::fflush(stdout);
    return KALVO_OK;
}

KALVO_API const char* KalvoGetHandStr(int hand)
{
    switch (hand)
    {
    case KALVO_HAND_LEFT: return "left";
    case KALVO_HAND_RIGHT: return "right";
    default: return "unknown";
    }
}

KALVO_API const char* KalvoGetErrorStr(int code)
{
    switch (code)
    {
    case KALVO_OK: return "KALVO_OK";
    case KALVO_UNSPECIFIED_ERROR: return "KALVO_UNSPECIFIED_ERROR";
    case KALVO_NOT_IMPLEMENTED: return "KALVO_NOT_IMPLEMENTED";
    case KALVO_DEVICE_NOT_FOUND: return "KALVO_DEVICE_NOT_FOUND";
    case KALVO_DEVICE_WRONG_TYPE: return "KALVO_DEVICE_WRONG_TYPE";
    case KALVO_BAD_PARAMETER: return "KALVO_BAD_PARAMETER";
    case KALVO_TIMEOUT: return "KALVO_TIMEOUT";
    case KALVO_RFFAIL: return "KALVO_RFFAIL";
    case KALVO_RF_NOCONN: return "KALVO_RF_NOCONN";
    case KALVO_BAD_SIZE: return "KALVO_BAD_SIZE";
    case KALVO_NO_MEMORY: return "KALVO_NO_MEMORY";
    case KALVO_XMC_PENDING: return "KALVO_XMC_PENDING";
    case KALVO_BAD_CRC: return "KALVO_BAD_CRC";
    default: return "UNKNOWN";
    }
}

KALVO_API void* KalvoGetDeviceManager(void)
{
    if (kalvoRefusedInForkedChild("KalvoGetDeviceManager"))
        return nullptr;
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
    return static_cast<IDeviceManager*>(mp_dm);
}

bool kalvoWithCallbacks(const std::function<void(CCallbacks&)>& use)
{
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
    try
    {
        if (!mp_ccb)
            initLocked(nullptr);
        if (!mp_ccb)
            return false;
        use(*mp_ccb);
        return true;
    }
    catch (const std::exception& error)
    {
        logErrorLocked("KalvoRegisterOn", error.what());
        return false;
    }
}

CCallbacks* kalvoEnsureCallbacks()
{
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
    if (!mp_ccb)
        initLocked(nullptr);
    return mp_ccb;
}

IDeviceManager* kalvoEnsureManager()
{
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
    if (!mp_dm)
        initLocked(nullptr);
    return mp_dm;
}

std::shared_ptr<IDevice> kalvoFindDevice(uint32_t serial)
{
    // Looked up under the lock, so that KalvoExit cannot take the manager away
    // meanwhile; the handle keeps the dongle until the command is done.
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
    IDeviceManager* manager = kalvoEnsureManager();
    return manager ? manager->getDevice(serial) : nullptr;
}

DeviceManager* kalvoDeviceManager()
{
    KalvoSDK::LockGuard<KalvoSDK::RecursiveMutex> lock(s_libraryLock);
    return mp_dm;
}

void kalvoResetLibrary()
{
    kalvoSetEngineOwnsLibrary(false);
    KalvoExit();
    setLibraryTiming(LibraryTiming{});
    kalvoUseUsbBackend(nullptr);
    kalvoSetLibraryLogRoute(nullptr);
}
