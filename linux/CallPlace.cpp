#include "linux/CallPlace.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>

#include "linux/Clock.h"
#include "linux/Lock.h"
#include "linux/PlatformThread.h"

namespace KalvoSDK
{
namespace PlatformSpecific
{
namespace
{
// The calling thread's place: what it is inside of now. Read by every export
// and every request: initial-exec, as every thread-local of the library
// (kalvo_initial_exec_tls in cmake/CompilerOptions.cmake), and
// constant-initialised (no guard on access).
struct ThreadPlace
{
    // The exported functions it is inside, and the innermost one's name
    // (null outside every export).
    uint32_t callDepth = 0;
    const char* innermostExport = nullptr;
    // The callbacks of the application it is inside.
    uint32_t callbackDepth = 0;
    // The places where nothing may wait it is inside.
    uint32_t noWaitDepth = 0;
    // The service whose thread it is.
    ServiceThread serviceThread = ServiceThread::None;
};
thread_local ThreadPlace t_Place;
} // namespace

LibraryCallMark::LibraryCallMark(const char* exportName) noexcept
    : m_OuterExport(t_Place.innermostExport)
{
    ++t_Place.callDepth;
    t_Place.innermostExport = exportName;
}

LibraryCallMark::~LibraryCallMark()
{
    --t_Place.callDepth;
    t_Place.innermostExport = m_OuterExport;
}

namespace
{
std::atomic<const HeldLockCheck*> s_HeldLockCheck{nullptr};

// A callback is called while the thread holds a counted lock: the test
// build's check hears of it, with where each lock was taken.
__attribute__((noinline, cold)) void CalledUnderLock() noexcept
{
    if (const HeldLockCheck* check = s_HeldLockCheck.load(std::memory_order_acquire))
    {
        const char* files[8] = {};
        unsigned lines[8] = {};
        const uint32_t places = HeldLockPlaces(files, lines, 8);
        check->calledUnderLock(LocksHeld(), files, lines, places);
    }
}
} // namespace

void SetHeldLockCheck(const HeldLockCheck* check) noexcept
{
    s_HeldLockCheck.store(check, std::memory_order_release);
}

CallbackMark::CallbackMark() noexcept
{
    ++t_Place.callbackDepth;
    if (LocksHeld() != 0)
    {
        CalledUnderLock();
    }
}

CallbackMark::~CallbackMark()
{
    --t_Place.callbackDepth;
}

CallPlace WhereIsThisCall(bool insideItself) noexcept
{
    if (IsCurrentThreadALibraryThread())
    {
        return CallPlace::LibraryThread;
    }
    // The asking export's own mark is one.
    if (t_Place.callDepth > 1 || insideItself)
    {
        return CallPlace::InsideCall;
    }
    if (t_Place.callbackDepth != 0)
    {
        return CallPlace::Callback;
    }
    return CallPlace::Free;
}

const char* DescribeCallPlace(CallPlace place) noexcept
{
    switch (place)
    {
    case CallPlace::Free: return "on an application thread";
    case CallPlace::LibraryThread: return "on one of the library's own threads";
    case CallPlace::Callback: return "inside a callback of the library";
    case CallPlace::InsideCall: return "inside another call of the library";
    }
    return "in an unknown place";
}

uint32_t LibraryCallDepth() noexcept
{
    return t_Place.callDepth;
}

uint32_t CallbackDepth() noexcept
{
    return t_Place.callbackDepth;
}

const char* InnermostExportName() noexcept
{
    return t_Place.innermostExport;
}

namespace
{
constexpr uint32_t Bits(ServiceThread kind)
{
    return static_cast<uint32_t>(kind);
}

// The service threads a service may wait for (its commands wait for theirs).
uint32_t AwaitedBy(ServiceThread service)
{
    switch (service)
    {
    case ServiceThread::Calibration: return Bits(ServiceThread::Devices);
    case ServiceThread::InterHubra: return Bits(ServiceThread::Devices) | Bits(ServiceThread::Calibration);
    default: return 0;
    }
}
} // namespace

ServiceThread ServiceThreadNamed(std::string_view name) noexcept
{
    static constexpr struct
    {
        std::string_view name;
        ServiceThread kind;
    } s_Services[] = {
        {"Callbacks", ServiceThread::Callbacks},     {"SkeletonService", ServiceThread::Skeletons},
        {"Coordinator", ServiceThread::Coordinator}, {"Devices", ServiceThread::Devices},
        {"Gestures", ServiceThread::Gestures},       {"Calibration", ServiceThread::Calibration},
        {"Telemetry", ServiceThread::Telemetry},     {"InterHubra", ServiceThread::InterHubra},
    };
    for (const auto& service : s_Services)
    {
        if (service.name == name)
        {
            return service.kind;
        }
    }
    return ServiceThread::None;
}

ServiceThreadMark::ServiceThreadMark(ServiceThread kind) noexcept
    : m_Outer(t_Place.serviceThread)
{
    t_Place.serviceThread = kind;
}

ServiceThreadMark::~ServiceThreadMark()
{
    t_Place.serviceThread = m_Outer;
}

NoWaitMark::NoWaitMark() noexcept
{
    ++t_Place.noWaitDepth;
}

NoWaitMark::~NoWaitMark()
{
    --t_Place.noWaitDepth;
}

WaitPlace WhereIsThisWait(ServiceThread awaited, bool insideItsStartOrStop) noexcept
{
    if (t_Place.noWaitDepth != 0)
    {
        return WaitPlace::WhereNothingWaits;
    }
    if (insideItsStartOrStop)
    {
        return WaitPlace::InsideItsStartOrStop;
    }
    if (!IsCurrentThreadALibraryThread())
    {
        return WaitPlace::Free;
    }
    const ServiceThread self = t_Place.serviceThread;
    if (self == ServiceThread::None)
    {
        // A device, network or computation thread: services wait for those.
        return WaitPlace::OnAThreadItWaitsFor;
    }
    if (self == awaited)
    {
        return WaitPlace::OnTheAwaitedThread;
    }
    if ((AwaitedBy(awaited) & Bits(self)) != 0)
    {
        return WaitPlace::OnAThreadItWaitsFor;
    }
    return WaitPlace::Free;
}

const char* DescribeWaitPlace(WaitPlace place) noexcept
{
    switch (place)
    {
    case WaitPlace::Free: return "where it may wait";
    case WaitPlace::OnTheAwaitedThread: return "on the thread it waits for";
    case WaitPlace::OnAThreadItWaitsFor: return "on a thread that the thread it waits for may wait for";
    case WaitPlace::WhereNothingWaits: return "inside a callback or lock where nothing may wait";
    case WaitPlace::InsideItsStartOrStop: return "inside the start or stop of the part it waits for";
    }
    return "in an unknown place";
}
namespace
{
std::atomic<RefusalLineWriter> s_RefusalLineWriter{nullptr};

// At most one line a second per function and five a second for all; what is
// held back is counted per function and told with its next line.
//
// Threads: any thread; m_Mutex guards everything but m_Before, which is set
// at construction (in a child of fork(), on its one thread, where the clock
// is read without the lock). The functions are the library's exported
// functions, a fixed set: the table stays small.
class RefusalLimiter
{
public:
    bool Allow(std::string_view function, uint64_t& heldBack)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        const auto now = m_Clock != nullptr ? m_Clock() : Clock::DeadlineNow();
        if (!m_TotalOpen || now - m_TotalStart >= s_Interval)
        {
            m_TotalOpen = true;
            m_TotalStart = now;
            m_TotalPassed = 0;
        }
        Entry& entry = m_Entries[std::string(function)];
        const bool intervalOver = !entry.open || now - entry.start >= s_Interval;
        if (!intervalOver || m_TotalPassed >= s_InAll)
        {
            ++entry.heldBack;
            heldBack = 0;
            return false;
        }
        entry.open = true;
        entry.start = now;
        ++m_TotalPassed;
        heldBack = entry.heldBack;
        entry.heldBack = 0;
        return true;
    }

    RefusalLimiter() = default;
    // A limiter afresh on the same clock as `before`, which it keeps
    // reachable (see RenewLimiterInForkedChild).
    explicit RefusalLimiter(const RefusalLimiter* before) : m_Clock(before->m_Clock), m_Before(before) {}

    void SetClock(RefusalLineClock clock)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Clock = clock;
        m_Entries.clear();
        m_TotalOpen = false;
        m_TotalPassed = 0;
    }

private:
    static constexpr std::chrono::milliseconds s_Interval{1000};
    static constexpr uint32_t s_InAll = 5;

    struct Entry
    {
        std::chrono::steady_clock::time_point start;
        bool open = false;
        uint64_t heldBack = 0;
    };

    KalvoSDK::Mutex m_Mutex;
    RefusalLineClock m_Clock = nullptr;
    std::unordered_map<std::string, Entry> m_Entries;
    std::chrono::steady_clock::time_point m_TotalStart{};
    bool m_TotalOpen = false;
    uint32_t m_TotalPassed = 0;
    // The limiter this one replaced in a child of fork(); never used again.
    const RefusalLimiter* const m_Before = nullptr;
};

// Made at the first use and never deleted: a callback may run until the
// process ends. A child of fork() starts with one of its own.
std::atomic<RefusalLimiter*> s_Limiter{nullptr};

RefusalLimiter& Limiter()
{
    RefusalLimiter* limiter = s_Limiter.load(std::memory_order_acquire);
    if (limiter == nullptr)
    {
        RefusalLimiter* const made = new RefusalLimiter();
        if (s_Limiter.compare_exchange_strong(limiter, made, std::memory_order_acq_rel))
        {
            limiter = made;
        }
        else
        {
            delete made;
        }
    }
    return *limiter;
}

// In the child of every fork(), on its one thread: another thread may have
// held the limiter's lock, or been changing its table, at the fork, and would
// never finish there. The child leaves that limiter as it is (never used
// again, kept reachable by the new one) and counts afresh on the same clock,
// read without the lock, so that its refusal lines (those of a child of a
// busy parent among them) are written.
void RenewLimiterInForkedChild()
{
    RefusalLimiter* const old = s_Limiter.load(std::memory_order_relaxed);
    if (old == nullptr)
    {
        return;
    }
    if (RefusalLimiter* const renewed = new (std::nothrow) RefusalLimiter(old))
    {
        s_Limiter.store(renewed, std::memory_order_release);
    }
}
[[maybe_unused]] const bool s_LimiterRenewedInChildren =
    (pthread_atfork(nullptr, nullptr, &RenewLimiterInForkedChild) == 0);

// The name a refusal line gives: the innermost export the thread is inside,
// else the function the caller named.
std::string_view RefusedFunction(std::string_view function) noexcept
{
    return t_Place.innermostExport == nullptr ? function : std::string_view(t_Place.innermostExport);
}

void WriteRefusal(std::string_view function, const char* where, const char* rule) noexcept
{
    try
    {
        std::string text = "Refused: called ";
        text += where;
        text += ". ";
        text += rule;
        WriteRefusalLine(RefusedFunction(function), text);
    }
    catch (...)
    {
        // Refused all the same; the line is lost.
    }
}
} // namespace

RefusalLineWriter SetRefusalLineWriter(RefusalLineWriter writer) noexcept
{
    return s_RefusalLineWriter.exchange(writer);
}

bool MayWriteRefusalLine(std::string_view function, uint64_t& heldBack) noexcept
{
    heldBack = 0;
    try
    {
        return Limiter().Allow(function, heldBack);
    }
    catch (...)
    {
        return false;
    }
}

void SetRefusalLineClock(RefusalLineClock clock) noexcept
{
    Limiter().SetClock(clock);
}

void WriteRefusalLine(std::string_view function, std::string_view text) noexcept
{
    const RefusalLineWriter writer = s_RefusalLineWriter.load();
    if (writer == nullptr)
    {
        return;
    }
    uint64_t heldBack = 0;
    if (!MayWriteRefusalLine(function, heldBack))
    {
        return;
    }
    if (heldBack == 0)
    {
        writer(function, text);
        return;
    }
    try
    {
        std::string line(text);
        line += " (" + std::to_string(heldBack) + " similar lines suppressed)";
        writer(function, line);
    }
    catch (...)
    {
        // The line is lost; nothing else changes.
    }
}

bool IsCallRefusedHere(std::string_view function, bool insideItself) noexcept
{
    const CallPlace place = WhereIsThisCall(insideItself);
    if (place == CallPlace::Free)
    {
        return false;
    }
    WriteRefusal(function, DescribeCallPlace(place),
                 "A call that starts or stops a part of the library runs only on an application thread outside every "
                 "callback and every other call of the library.");
    return true;
}

bool IsWaitRefusedHere(std::string_view function, ServiceThread awaited, bool insideItsStartOrStop) noexcept
{
    const WaitPlace place = WhereIsThisWait(awaited, insideItsStartOrStop);
    if (place == WaitPlace::Free)
    {
        return false;
    }
    WriteRefusal(function, DescribeWaitPlace(place),
                 "A request that waits for one of the library's threads is refused only where its wait could not "
                 "end.");
    return true;
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
