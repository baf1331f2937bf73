/*
 * Runs the dongle library for the engine: starts and stops it, sends commands to gloves and
 * dongles, and keeps the table of known gloves current. Init claims the callback slot, starts the
 * library and then the upkeep thread, which expires silent gloves and repeats board-type requests;
 * short-lived workers ask for the information of gloves not yet known. m_GloveMutex guards the
 * glove table, while m_StopMutex guards the worker list and the waits. Stop reverses Init and
 * joins the threads before the library shuts down.
 */
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <thread>
#include <utility>

#include "Embedded/LibraryCode/KalvoApi.h"
#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "HubraLite/Devices/Embedded/EmbeddedBoardTypes.h"
#include "HubraLite/Devices/Embedded/EmbeddedCallbacks.h"
#include "HubraLite/Devices/Embedded/EmbeddedLibraryLog.h"
#include "HubraLite/Devices/LibraryData/DeviceDisconnect.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
using Definitions::Side;

// A reference to a heap object that is never deleted, so the version stays valid even while other
// static objects are being destroyed at exit.
const Definitions::Version& EmbeddedBridge::s_VeldraGen1MaxBoardVersion = *new const Definitions::Version(4, 1, 0);

namespace
{
EmbeddedBridgeTiming DefaultTiming()
{
    EmbeddedBridgeTiming timing;
    timing.expirationSeconds = EmbeddedBridge::s_ExpirationTime;
    timing.boardTypeRequestSeconds = EmbeddedBridge::s_BoardTypeRequestTime;
    timing.gloveInfoRequestCount = EmbeddedBridge::s_GloveInfoRequestCount;
    timing.gloveInfoRequestInterval = std::chrono::milliseconds(EmbeddedBridge::s_GloveInfoRequestInterval);
    return timing;
}

// True for KALVO_OK; otherwise one error line "<text>, error: <code>" under the
// operation's name (no line without a text).
bool Succeeded(int result, const char* operation, const char* failureText)
{
    if (result == KALVO_OK)
    {
        return true;
    }
    if (failureText != nullptr)
    {
        KalvoSDK::Log::Error(operation, "{}, error: {}", failureText, result);
    }
    return false;
}
} // namespace

EmbeddedBridge::EmbeddedBridge() : EmbeddedBridge(DefaultTiming()) {}

EmbeddedBridge::EmbeddedBridge(EmbeddedBridgeTiming timing) : m_Timing(timing) {}

EmbeddedBridge::~EmbeddedBridge()
{
    Stop();
}

void EmbeddedBridge::Stop()
{
    // Nothing was claimed, or an earlier Stop has finished the teardown, so a repeated call, such
    // as the destructor's after an explicit Stop, ends here.
    if (!m_Claimed)
    {
        return;
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StopMutex);
        const auto current = std::this_thread::get_id();
        // A thread cannot join itself. When Stop is called on the upkeep thread or on a worker, it
        // merely signals the end and leaves m_Claimed set, so that a later Stop from another
        // thread still does the joins and the library shutdown.
        const bool own = m_UpdateThread.get_id() == current ||
                         std::any_of(m_GloveInfoWorkers.begin(), m_GloveInfoWorkers.end(),
                                     [&](const GloveInfoWorker& worker) { return worker.thread.get_id() == current; });
        if (own)
        {
            m_Running.store(false);
            m_StopCondition.notify_all();
            m_UpkeepCondition.notify_all();
            return;
        }
    }
    m_Claimed = false;
    // No handler runs for this bridge after this, and none starts a worker.
    EmbeddedCallbackSlot::Release(this);
    // The workers are moved out under the lock and joined without it. A worker takes m_StopMutex
    // in WaitUnlessStopped, so joining while holding it could deadlock.
    std::vector<GloveInfoWorker> workers;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StopMutex);
        m_Running.store(false);
        m_StopCondition.notify_all();
        m_UpkeepCondition.notify_all();
        workers.swap(m_GloveInfoWorkers);
    }
    if (m_UpdateThread.joinable())
    {
        m_UpdateThread.join();
    }
    // The workers call into the library: they end before it shuts down.
    for (GloveInfoWorker& worker : workers)
    {
        if (worker.thread.joinable())
        {
            worker.thread.join();
        }
    }
    if (m_LibraryInitialised)
    {
        m_LibraryInitialised = false;
        {
            // Covers both library calls and ends with this block, before the engine gives up its
            // ownership of the library.
            const KalvoEngineLifecycleCall engineCall;
            KalvoStop();
            KalvoExit();
        }
        kalvoSetEngineOwnsLibrary(false);
        // The library's last lines went to the engine's log; from here on the
        // library is as a program that drives it directly finds it.
        EmbeddedLibraryLog::Unregister();
    }
}

bool EmbeddedBridge::Init()
{
    if (m_Claimed)
    {
        KalvoSDK::Log::Error("Init", "The Embedded Library Bridge is already started.");
        return false;
    }
    // A refused claim leaves m_Claimed false, so a later Stop of this bridge does not shut down
    // the library that the other bridge is running.
    if (!EmbeddedCallbackSlot::Claim(this))
    {
        KalvoSDK::Log::Error("Init", "Another Embedded Library Bridge runs the Embedded Library already.");
        return false;
    }
    // Both flags are set before the first library call. Stop on a failure path below then releases
    // the slot, ends the library, returns its ownership and unregisters the log, and Init can be
    // called again.
    m_Claimed = true;
    m_LibraryInitialised = true;
    // The library's lines go to the engine's log from its first one on: it
    // keeps no file in the application's working directory.
    EmbeddedLibraryLog::Register();
    // From here on the library's lifecycle is the engine's alone.
    kalvoSetEngineOwnsLibrary(true);
    // Wraps a single lifecycle call so that the marker object exists for exactly the duration of
    // that call.
    const auto engineCall = [](int (*call)()) {
        const KalvoEngineLifecycleCall engine;
        return call();
    };
    if (engineCall(&KalvoInit) != KALVO_OK)
    {
        KalvoSDK::Log::Error("Init", "Unsuccesfully inited the Embedded Library. Abort now!");
        Stop();
        return false;
    }
    EmbeddedCallbackSlot::RegisterCallbacks();
    // The library looks for the current dongle revision under the device
    // setting's vendor id.
    KalvoSetMakerVendorId(GetMakerVendorID());
    // KalvoStart answers KALVO_OK also when libusb cannot start or cannot
    // register for hot-plug (the library has then said why, as an error line
    // in the engine's log): no dongle would ever appear, so the bridge has not
    // started.
    if (engineCall(&KalvoStart) != KALVO_OK || !kalvoUsbStarted())
    {
        KalvoSDK::Log::Error("Init", "Unsuccesfully started the Embedded Library. Abort now!");
        Stop();
        return false;
    }
    // Has to come before the thread starts: Update tests m_Running first and would return at once
    // if it were still false.
    m_Running.store(true);
    std::string reason;
    if (!KalvoSDK::PlatformSpecific::StartThread(m_UpdateThread, s_ThreadName, KalvoSDK::PlatformSpecific::ThreadRole::EndsTheProcessOnExit,
                                                 [this] { Update(); }, reason))
    {
        KalvoSDK::Log::Error("Init", "The EmbeddedBridge thread could not be started: {}", reason);
        // Nothing is left running: the library stops and lets go of the
        // callbacks again.
        Stop();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Commands.

bool EmbeddedBridge::TryGetGloveTarget(uint32_t gloveId, uint32_t& serial, uint8_t& hand) const
{
    // The values are copied out under the lock, which is released on return, so callers reach the
    // library without holding m_GloveMutex.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
    const GloveHandle glove = FindGloveLocked(gloveId);
    if (glove == nullptr)
    {
        return false;
    }
    // Gloves are addressed through their dongle's id plus the hand; a glove with no dongle (id 0)
    // is addressed by its own id. A glove without a side gives hand 0.
    serial = glove->dongleId != 0 ? glove->dongleId : glove->gloveId;
    hand = SideToHand(glove->side);
    return true;
}

// Looks the glove up, then runs the call with its address. An unknown glove gives false with no
// log line and without running the call; a library error gives false with a line if failureText is
// set. True means the library answered KALVO_OK.
bool EmbeddedBridge::CallForGlove(uint32_t gloveId, const char* operation, const char* failureText,
                                  const std::function<int(uint32_t serial, uint8_t hand)>& call) const
{
    uint32_t serial = 0;
    uint8_t hand = 0;
    if (!TryGetGloveTarget(gloveId, serial, hand))
    {
        return false;
    }
    return Succeeded(call(serial, hand), operation, failureText);
}

bool EmbeddedBridge::SetLRAs(uint32_t gloveId, float motor0, float motor1, float motor2, float motor3, float motor4)
{
    // The null text makes a failed call silent: the caller sees false, but no error line is
    // written.
    return CallForGlove(gloveId, "SetLRAs", nullptr, [&](uint32_t serial, uint8_t hand) {
        return KalvoGloveSetLRAs(serial, hand, ConvertHaptixFloatToUint8(motor0), ConvertHaptixFloatToUint8(motor1),
                                 ConvertHaptixFloatToUint8(motor2), ConvertHaptixFloatToUint8(motor3),
                                 ConvertHaptixFloatToUint8(motor4));
    });
}

bool EmbeddedBridge::LumarSetSensorEnabled(
    uint32_t gloveId, bool sensor0, bool sensor1, bool sensor2, bool sensor3, bool sensor4)
{
    return CallForGlove(gloveId, "LumarSetSensorEnabled", "failed to set lumar sensor enabled",
                        [&](uint32_t serial, uint8_t hand) { return KalvoBrennSetSensorEnabled(serial, hand, sensor0, sensor1, sensor2, sensor3, sensor4); });
}

bool EmbeddedBridge::LumarSetRunning(uint32_t gloveId, bool running)
{
    return CallForGlove(gloveId, "LumarSetRunning", "failed to set lumar running",
                        [&](uint32_t serial, uint8_t hand) { return KalvoBrennSetRunning(serial, hand, running); });
}

bool EmbeddedBridge::LumarRequestRho(uint32_t gloveId)
{
    return CallForGlove(gloveId, "LumarRequestRho", "failed to request rho",
                        [&](uint32_t serial, uint8_t hand) { return KalvoBrennReqFingerscale(serial, hand); });
}

bool EmbeddedBridge::RequestGloveHapticCapabilities(uint32_t gloveId)
{
    return CallForGlove(gloveId, "RequestGloveHapticCapabilities", "failed to request haptic capabitities",
                        [&](uint32_t serial, uint8_t hand) { return KalvoGloveReqHapticCapabilities(serial, hand); });
}

bool EmbeddedBridge::CalibrationBegin(uint32_t gloveId)
{
    return CallForGlove(gloveId, "CalibrationBegin", "failed to begin glove calibration",
                        [&](uint32_t serial, uint8_t hand) { return KalvoGloveEasyCalibrationBegin(serial, hand); });
}

bool EmbeddedBridge::CalibrationEnd(uint32_t gloveId)
{
    return CallForGlove(gloveId, "CalibrationEnd", "failed to end glove calibration",
                        [&](uint32_t serial, uint8_t hand) { return KalvoGloveEasyCalibrationEnd(serial, hand); });
}

bool EmbeddedBridge::CalibrationStore(uint32_t gloveId)
{
    return CallForGlove(gloveId, "CalibrationStore", "failed to store glove calibration",
                        [&](uint32_t serial, uint8_t hand) { return KalvoGloveEasyCalibrationStore(serial, hand); });
}

bool EmbeddedBridge::CalibrationCaptureLow(uint32_t gloveId, std::array<bool, 10> sensors)
{
    // ToFingerMask puts flag 0 in the highest of ten bits: selecting just the first sensor sends
    // 0x200.
    return CallForGlove(gloveId, "CalibrationCaptureLow", "failed to calibrate min values on glove",
                        [&](uint32_t serial, uint8_t hand) { return KalvoGloveEasyCalibrationCaptureLow(serial, hand, ToFingerMask(sensors)); });
}

bool EmbeddedBridge::CalibrationCaptureHigh(uint32_t gloveId, std::array<bool, 10> sensors)
{
    return CallForGlove(gloveId, "CalibrationCaptureHigh", "failed to calibrate max values on glove",
                        [&](uint32_t serial, uint8_t hand) { return KalvoGloveEasyCalibrationCaptureHigh(serial, hand, ToFingerMask(sensors)); });
}

bool EmbeddedBridge::Pair(uint32_t gloveId, uint32_t dongleId)
{
    // The ids go straight to the library without a lookup in the glove table, so the glove need
    // not be known here. The library takes the dongle first, the reverse of this method's
    // parameter order.
    return KalvoDonglePairGlove(dongleId, gloveId) == KALVO_OK;
}

bool EmbeddedBridge::Unpair(uint32_t gloveId, uint32_t dongleId)
{
    return KalvoDongleDisconnectGlove(dongleId, gloveId) == KALVO_OK;
}

bool EmbeddedBridge::GetSlaveUsbDeviceID(uint32_t deviceId, uint32_t& slaveId)
{
    // Cleared first, so the caller finds 0 whenever the method returns false; the library's answer
    // 0 counts as no slave.
    slaveId = 0;
    const uint32_t slave = KalvoGetSlaveID(deviceId);
    if (slave == 0)
    {
        return false;
    }
    slaveId = slave;
    return true;
}

bool EmbeddedBridge::SendToBootloaderMode(uint32_t deviceId)
{
    return Succeeded(KalvoEnterBootloader(deviceId), "SendToBootloaderMode", "failed to send device to bootloader mode");
}

// ---------------------------------------------------------------------------
// Upkeep and glove information.

void EmbeddedBridge::Update()
{
    // A steady clock keeps the timers unaffected by changes to the system time.
    auto previous = KalvoSDK::PlatformSpecific::Clock::SteadyNow();
    while (m_Running.load())
    {
        const auto now = KalvoSDK::PlatformSpecific::Clock::SteadyNow();
        const float dt = std::chrono::duration<float>(now - previous).count();
        previous = now;
        // Runs before m_StopMutex is taken, because the pass locks m_GloveMutex and calls into the
        // library.
        const float untilNext = UpkeepPass(dt);

        KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_StopMutex);
        // Tested under m_StopMutex before sleeping, so a WakeUpkeep or Stop that came during the
        // pass is not lost: the wait returns immediately.
        const auto due = [this] { return !m_Running.load() || m_UpkeepWake; };
        // Infinity means that no glove is left in the table, so there is no timer to wait for,
        // just a wake or a stop.
        if (std::isinf(untilNext))
        {
            m_UpkeepCondition.wait(lock, due);
        }
        else
        {
            // Rounded up to whole milliseconds: 0.0004 s becomes 1 ms. Rounding down would give 0
            // and let the loop spin until the timer ran out.
            m_UpkeepCondition.wait_for(
                lock, std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<float>(untilNext)), due);
        }
        // Cleared while the lock is still held, so a wake arriving afterwards sets it again and
        // leads to another pass.
        m_UpkeepWake = false;
    }
}

// Takes dt seconds off the glove timers, drops expired gloves and returns the seconds until the
// next timer is due. With one identified glove at 2.0 s left and dt 0.5, it returns 1.5. Library
// requests are gathered under the lock and sent after it is released.
float EmbeddedBridge::UpkeepPass(float dt)
{
    std::vector<GloveHandle> boardTypeRequests;
    std::vector<uint32_t> listRequests;
    float untilNext = std::numeric_limits<float>::infinity();
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_GloveMutex);
        for (auto it = m_Gloves.begin(); it != m_Gloves.end();)
        {
            EmbeddedGloveData& glove = *it->second;
            glove.expiryTimer -= dt;
            if (!glove.identified)
            {
                glove.boardTypeTimer -= dt;
                if (glove.boardTypeTimer <= 0.0f)
                {
                    // Restarted from the full interval, not from the overrun, so a late pass
                    // causes one request and no burst of missed ones.
                    glove.boardTypeTimer = m_Timing.boardTypeRequestSeconds;
                    boardTypeRequests.push_back(it->second);
                }
            }
            if (glove.expiryTimer > 0.0f)
            {
                untilNext = std::min(untilNext, glove.expiryTimer);
                if (!glove.identified)
                {
                    untilNext = std::min(untilNext, glove.boardTypeTimer);
                }
                ++it;
                continue;
            }
            // The glove's dongle is asked for its list again only if the bridge still knows that
            // dongle.
            if (TryFindDongleLocked(glove.dongleId) != nullptr)
            {
                listRequests.push_back(glove.dongleId);
            }
            // Has to precede the erase, since glove refers into the entry being removed. The
            // disconnect record is handed over with m_GloveMutex still held.
            Deliver(std::make_unique<LibraryData::DeviceDisconnect>(glove.gloveId));
            // The glove may have been queued for a board-type request earlier in this same pass;
            // an expired glove must not be asked.
            boardTypeRequests.erase(
                std::remove(boardTypeRequests.begin(), boardTypeRequests.end(), it->second), boardTypeRequests.end());
            it = m_Gloves.erase(it);
        }
    }
    // The library is called without the lock: a board-type answer may
    // announce the glove, which takes the lock again.
    for (const uint32_t dongleId : listRequests)
    {
        KalvoDongleReqConnectedList(dongleId);
    }
    for (const GloveHandle& glove : boardTypeRequests)
    {
        RequestGloveBoardType(glove);
    }
    return untilNext;
}

// Makes the upkeep thread run a pass early, for instance when a timer it has not counted on may be
// due sooner than its current wait.
void EmbeddedBridge::WakeUpkeep()
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StopMutex);
        m_UpkeepWake = true;
    }
    m_UpkeepCondition.notify_one();
}

void EmbeddedBridge::StartGloveInfoWorker(uint32_t serial, Side side)
{
    // This preset reason is what gets logged when the worker's entry cannot be allocated, as that
    // path leaves reason untouched.
    std::string reason = "no memory";
    if (TryStartGloveInfoWorker(serial, side, reason))
    {
        return;
    }
    // Said once the lock is let go.
    KalvoSDK::Log::Error("OnConnect", "The glove information request of {:08X} could not be started: {}", serial,
                         reason);
}

// False means that a needed worker could not be started. True also covers the cases where none is
// needed: the bridge is not running, or one is already busy with this dongle and side. Holding
// m_StopMutex throughout means Stop either finds the new worker in the list or has cleared
// m_Running first.
bool EmbeddedBridge::TryStartGloveInfoWorker(uint32_t serial, Side side, std::string& reason)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StopMutex);
    if (!m_Running.load())
    {
        return true;
    }
    // Finished workers are joined here; one worker per dongle and side at a
    // time, however often the dongle reports its gloves.
    bool busy = false;
    for (auto it = m_GloveInfoWorkers.begin(); it != m_GloveInfoWorkers.end();)
    {
        if (it->done->load())
        {
            // Joining under the lock does not block for long: setting done is the last step of the
            // worker's function, after its last use of m_StopMutex.
            it->thread.join();
            it = m_GloveInfoWorkers.erase(it);
            continue;
        }
        busy = busy || (it->serial == serial && it->side == side);
        ++it;
    }
    if (busy)
    {
        return true;
    }
    // The worker's place is made before its thread starts, so that keeping a
    // started thread can fail no more.
    try
    {
        m_GloveInfoWorkers.emplace_back();
        // The flag is shared with the thread's function, which holds its own copy. It therefore
        // stays valid when the vector moves or removes the entry.
        m_GloveInfoWorkers.back().done = std::make_shared<std::atomic<bool>>(false);
    }
    catch (const std::bad_alloc&)
    {
        // Tells the two allocations apart. If emplace_back failed, the last entry is an older
        // worker with a flag and must stay; a null flag marks the half-made entry to remove.
        if (!m_GloveInfoWorkers.empty() && m_GloveInfoWorkers.back().done == nullptr)
        {
            m_GloveInfoWorkers.pop_back();
        }
        return false;
    }
    GloveInfoWorker& worker = m_GloveInfoWorkers.back();
    worker.serial = serial;
    worker.side = side;
    if (!KalvoSDK::PlatformSpecific::StartThread(
            worker.thread, "Glove info", KalvoSDK::PlatformSpecific::ThreadRole::EndsTheProcessOnExit,
            [this, serial, side, done = worker.done] {
                RequestGloveInfo(serial, side);
                done->store(true);
            },
            reason))
    {
        // The glove's information is not asked for now; the dongle's next
        // glove list (asked for again when the glove sends data the bridge
        // cannot place) starts another worker.
        m_GloveInfoWorkers.pop_back();
        return false;
    }
    return true;
}

// Counts workers still running. Finished ones stay in the list until the next start or Stop joins
// them, so the list's size could be higher.
size_t EmbeddedBridge::GetGloveInfoWorkerCount()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StopMutex);
    return static_cast<size_t>(std::count_if(m_GloveInfoWorkers.begin(), m_GloveInfoWorkers.end(),
                                             [](const GloveInfoWorker& worker) { return !worker.done->load(); }));
}

// Body of a worker thread: repeats the request until the glove appears in the table, the count is
// used up or the bridge stops. With a count of 3 and an interval of 1 s, it sends at most three
// requests over about 3 s, checking the table after each wait.
void EmbeddedBridge::RequestGloveInfo(uint32_t serial, Side side)
{
    if (FindGlove(serial, side) != nullptr)
    {
        return;
    }
    for (uint32_t request = 0; request < m_Timing.gloveInfoRequestCount && m_Running.load(); ++request)
    {
        KalvoGloveRequestInfo(serial, SideToHand(side));
        if (!WaitUnlessStopped(m_Timing.gloveInfoRequestInterval))
        {
            return;
        }
        if (FindGlove(serial, side) != nullptr)
        {
            return;
        }
    }
}

bool EmbeddedBridge::WaitUnlessStopped(std::chrono::milliseconds duration)
{
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_StopMutex);
    // A zero interval skips the wait but still reports whether the bridge is running, so
    // RequestGloveInfo keeps its stop check.
    if (duration.count() > 0)
    {
        // Stop clears m_Running under this mutex and notifies, so the wait ends early and joining
        // a worker need not last a full interval.
        m_StopCondition.wait_for(lock, duration, [this] { return !m_Running.load(); });
    }
    return m_Running.load();
}

void EmbeddedBridge::Deliver(std::unique_ptr<LibraryData::BaseLibraryData> record)
{
    HandOver(std::move(record));
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
