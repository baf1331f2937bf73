#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace KalvoSDK
{
namespace PlatformSpecific
{
// Where a call into the library comes from, as the calling thread knows it.
//
// The one rule for the calls that start or stop a part of the library (the
// engine, a component, the dongle library the engine owns) and for every
// request that waits for one of the library's threads: such a call runs only
// on a thread of the application that is inside no callback and inside no
// other call of the library. On a library thread it would wait for the
// thread it runs on; inside a callback or inside another call it would pull
// the ground from under the call that is still running. Refused, it answers
// at once with its family's refusal and changes nothing.
//
// Threads: every mark is the calling thread's own (one thread-local place per
// thread, the thread's place, holds every count and the innermost export's
// name); the limiter of refusal lines guards its table with a lock of its own.
enum class CallPlace
{
    // An application thread, inside no callback and no other call: the call
    // may run.
    Free,
    // A thread the library started (a service, a bridge, a device, a network
    // peer, the dongle library's threads, a computation or worker thread).
    LibraryThread,
    // Inside one of the application's callbacks (OnLog, OnConnect,
    // OnDisconnect, a component's callbacks, ...).
    Callback,
    // Inside another exported function of the library, on the application's
    // thread (a log line of that call reached OnLog).
    InsideCall,
};

// Put at the top of every exported function: for as long as it lives the
// calling thread is inside a call of the library, and that export is the
// innermost one the thread is inside. The refusal lines of both rules name
// it. exportName: the export's own __func__ (NUL-terminated, outliving the
// mark). The mark keeps that one pointer, not a view: it is made and undone
// on every call of every export.
class LibraryCallMark
{
public:
    explicit LibraryCallMark(const char* exportName) noexcept;
    ~LibraryCallMark();
    LibraryCallMark(const LibraryCallMark&) = delete;
    LibraryCallMark& operator=(const LibraryCallMark&) = delete;

private:
    const char* const m_OuterExport;
};

// Put around every call of one of the application's callbacks, right before
// the call (linux/ApplicationCallback.h puts it there): for as long as it
// lives the calling thread is inside a callback.
class CallbackMark
{
public:
    CallbackMark() noexcept;
    ~CallbackMark();
    CallbackMark(const CallbackMark&) = delete;
    CallbackMark& operator=(const CallbackMark&) = delete;
};

// Where the calling thread is, for a call that starts or stops a part of the
// library or waits for its threads. The asking function's own mark (when it
// is an exported function) counts as no other call. insideItself: the part
// asked about knows the thread to be inside it already (a start or stop of
// it, or a hold on it, runs further up the stack), which counts as inside
// another call. Free: the call may run.
CallPlace WhereIsThisCall(bool insideItself = false) noexcept;

// "on one of the library's threads", "inside a callback", ... for a line.
const char* DescribeCallPlace(CallPlace place) noexcept;

// How many exported functions the calling thread is inside now.
uint32_t LibraryCallDepth() noexcept;
// How many callbacks of the application (CallbackMarks) the calling thread is
// inside now.
uint32_t CallbackDepth() noexcept;
// The name of the innermost exported function the calling thread is inside;
// null outside every export.
const char* InnermostExportName() noexcept;

// The rule for requests that wait for one of the library's threads (a
// command the caller waits for): refused only where the wait could not end.
// That is on the thread the request waits for, on a thread that thread may
// wait for, and where no request may wait (inside the host-to-host stream
// callback, or while a lock is held that the awaited thread needs);
// everywhere else, a callback or another call of the library included, the
// request waits, and a stop of the part it waits for ends the wait.
//
// Which thread waits for which:
//   application thread   -> any service (its requests), every thread (stops)
//   "Calibration"        -> "Devices" (the flex gloves' calibration runs
//                           device commands and waits for them)
//   "InterHubra"         -> "Devices", "Calibration" (requests of net-device
//                           clients run as their commands)
//   any service          -> the library's other threads it started or calls
//                           into (dongle library, bridges and HID devices,
//                           network peers, computation and upload workers)
//   the other threads    -> no service's commands
// So a thread the library starts that is no service's thread is one that some
// service waits for: no request waits there.
//
// The service threads by what they run (one bit each); a component's service
// and the engine's service of the same name are of one kind.
enum class ServiceThread : uint32_t
{
    None = 0,
    Callbacks = 1u << 0,
    Skeletons = 1u << 1,
    Coordinator = 1u << 2,
    Devices = 1u << 3,
    Gestures = 1u << 4,
    Calibration = 1u << 5,
    Telemetry = 1u << 6,
    InterHubra = 1u << 7,
};

// The kind of a service by its name (the name of its thread); None for a name
// no service of the library has.
ServiceThread ServiceThreadNamed(std::string_view name) noexcept;

// Put at the top of a service thread's body: for as long as it lives the
// calling thread is that service's thread.
class ServiceThreadMark
{
public:
    explicit ServiceThreadMark(ServiceThread kind) noexcept;
    ~ServiceThreadMark();
    ServiceThreadMark(const ServiceThreadMark&) = delete;
    ServiceThreadMark& operator=(const ServiceThreadMark&) = delete;

private:
    const ServiceThread m_Outer;
};

// Put where no request may wait for as long as it lives: inside a callback
// that must not wait (the host-to-host stream callback, called under the lock
// its component holds across it).
class NoWaitMark
{
public:
    NoWaitMark() noexcept;
    ~NoWaitMark();
    NoWaitMark(const NoWaitMark&) = delete;
    NoWaitMark& operator=(const NoWaitMark&) = delete;
};

// For test builds: the check that no callback of the application (every
// CallbackMark, so OnLog, OnConnect, OnDisconnect, the streams, the
// components' callbacks and the dongle library's callbacks: each is called
// through linux/ApplicationCallback.h) is called while the calling thread
// holds one of the library's locks. Every lock of the library counts itself
// (linux/Lock.h); the mark asks the count, and with a lock held calls the
// check installed, with where the thread took each lock it holds (outermost
// first; a test build keeps up to eight). Locks held across callbacks on
// purpose are declared so and not counted.
struct HeldLockCheck
{
    // A callback is being called while `held` counted locks are held;
    // `places` of them were taken at files[i]:lines[i].
    void (*calledUnderLock)(uint32_t held, const char* const* files, const unsigned* lines, uint32_t places) noexcept;
};
// The check (which must outlive every thread of the library) or null for
// none. Any thread.
void SetHeldLockCheck(const HeldLockCheck* check) noexcept;

// Where a request that waits for a thread of the kind stands.
enum class WaitPlace
{
    // It may wait.
    Free,
    // On a thread of the kind it waits for.
    OnTheAwaitedThread,
    // On a thread the awaited one may wait for.
    OnAThreadItWaitsFor,
    // Inside a callback or lock where nothing may wait.
    WhereNothingWaits,
    // Inside the start or stop of the part it waits for (on the thread that
    // runs it): that part's stop could not end the wait.
    InsideItsStartOrStop,
};

// insideItsStartOrStop: the part waited for knows the calling thread to run
// its start or stop (or to own its lifetime) now.
WaitPlace WhereIsThisWait(ServiceThread awaited, bool insideItsStartOrStop = false) noexcept;

// "on the thread it waits for", ... for a line.
const char* DescribeWaitPlace(WaitPlace place) noexcept;

// The refusal lines of both rules. Each is written at error level through
// the writer installed (the library's log installs its own; without one,
// nothing is written), at most one a second per function and five a second
// for all, the next one let through saying how many were held back ("... (3
// similar lines suppressed)"): a callback that calls a refused function on
// every frame does not flood the log. Any thread; never throws. Gives the
// writer installed before.
using RefusalLineWriter = void (*)(std::string_view function, std::string_view text);
RefusalLineWriter SetRefusalLineWriter(RefusalLineWriter writer) noexcept;

// The limiter of WriteRefusalLine, for a route that writes its refusal lines
// itself (the dongle library's): true when a line of the function may be
// written now, heldBack then telling how many of its lines were held back
// since its last one (to be said with it); false (counted as held back) when
// not. Any thread; never throws (false then).
bool MayWriteRefusalLine(std::string_view function, uint64_t& heldBack) noexcept;
// The clock of that limiter; null restores the real steady clock. Tests
// script it. A new clock starts the limiter afresh (times of two clocks do not
// compare). Any thread.
using RefusalLineClock = std::chrono::steady_clock::time_point (*)();
void SetRefusalLineClock(RefusalLineClock clock) noexcept;

// The one rule for lifecycle calls (WhereIsThisCall): true when it refuses
// the call here, after one refusal line naming the innermost export the
// thread is inside (function: the name for a call that is inside none, such
// as the dongle library's own) and where it came from. The caller then
// answers its family's refusal at once and changes nothing.
bool IsCallRefusedHere(std::string_view function, bool insideItself = false) noexcept;
// The rule for waiting requests (WhereIsThisWait), the same way.
bool IsWaitRefusedHere(std::string_view function, ServiceThread awaited, bool insideItsStartOrStop = false) noexcept;
// A refusal line of the function's own words, through the same limiter.
void WriteRefusalLine(std::string_view function, std::string_view text) noexcept;
} // namespace PlatformSpecific
} // namespace KalvoSDK
