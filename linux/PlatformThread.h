#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace KalvoSDK
{
namespace PlatformSpecific
{
// Names the calling thread (the system keeps at most 15 characters).
void SetCurrentThreadName(const std::string& name);
// The calling thread's name as the system reports it; empty on failure.
std::string GetCurrentThreadName();

// The end of the process while the library's threads run. When the process
// ends (exit(), or a return from main) on the main thread or on a thread the
// library started with ThreadRole::EndsTheProcessOnExit, that thread runs the
// hook once, before any object
// with static storage is destroyed (it runs from a thread-local object's
// destructor, which the C++ runtime calls first). The hook stops and joins
// the library's other threads, so that none of them runs into an object
// being destroyed. Ended on any other thread, the process runs no hook.
//
// Threads: the hook is set from any thread (an atomic); it runs at most once.
using ProcessEndHook = void (*)();
void SetProcessEndHook(ProcessEndHook hook);

// The library's stop at the end of the process runs once per process: the
// first thread that begins it (the process-end hook above, or the library's
// exit handler) runs it, and only that thread runs its later parts. A second
// thread ending the process at the same time (a second exit()) runs none:
// on a thread of the library's own, which the first may be joining, it goes
// on at once; on any other it may wait (WaitForTheFirst) until the part the
// first one runs is over, so that it does not destroy what that part uses.
//
// Threads: any thread. The claim and the count of parts running are guarded
// by a lock of their own, never destroyed and never held while a part runs.
class ProcessEndStop
{
public:
    // Claims the stop for the calling thread, unless another thread has.
    ProcessEndStop();
    // The part the calling thread ran (when it runs the stop) is over.
    ~ProcessEndStop();
    ProcessEndStop(const ProcessEndStop&) = delete;
    ProcessEndStop& operator=(const ProcessEndStop&) = delete;

    // Whether the calling thread runs the stop (it claimed it now or before).
    bool Runs() const { return m_Runs; }
    // Waits until no part of the stop runs on another thread; at once when
    // none does. Not for a thread the stop may join.
    void WaitForTheFirst() const;

private:
    bool m_Runs = false;
};

// What a thread the library starts is to the end of the process. Every such
// thread counts as one of the library's own while its body runs (the calls
// that start or stop a part of the library or wait for its threads are
// refused on it); the role says what exit() called on it does.
enum class ThreadRole
{
    // exit() called on the thread (from a callback) runs the process-end hook
    // there, before any static object goes; the thread's normal end does not.
    // For the threads whose owners stop them from the thread itself without
    // a join: a service, a bridge's or a device's loop, the network thread,
    // the dongle bridge's glove-information worker.
    EndsTheProcessOnExit,
    // exit() called on the thread runs no hook. For the threads the hook
    // would have to join from themselves (the dongle library's threads, which
    // the hook stops with the dongle library) and those that run only the
    // library's own work (computations, device step workers, the transport).
    Worker,
};

// True on a thread of the library's own (the body of a thread StartThread
// started).
bool IsCurrentThreadALibraryThread();

// The one road by which the library starts a thread. Starts a thread that
// takes `name` (the system keeps at most 15 characters), counts as one of the
// library's own for as long as its body runs, with the role given, and runs
// the body; `thread` (which must not hold a running thread) holds it then. When
// the thread cannot be started (the system refuses it, there is no memory for
// the body or the thread's state, or anything else is thrown; nothing escapes),
// `thread` is left as it was, `reason` receives the failure's text (empty when
// even that finds no memory) and the result is false: the caller fails its own
// step with one log line and the process goes on. Any thread.
template <typename Body>
[[nodiscard]] bool StartThread(std::thread& thread, const char* name, ThreadRole role, Body&& body,
                               std::string& reason) noexcept;

// The failures a test may have a thread start meet.
enum class ThreadStartRefusal
{
    None,        // the thread starts
    SystemError, // as a system out of threads: std::system_error
    OutOfMemory, // no memory for the thread's state: std::bad_alloc
    Other,       // something not derived from std::exception
};
// For tests: the one seam of every thread start. While a rule is set,
// StartThread asks it at each start, on the starting thread, with the new
// thread's name, and the start meets the failure it answers as a real start
// would (OutOfMemory where the thread's state is allocated). An empty rule
// refuses nothing. The rule is asked outside any lock of the start's; it may
// run on several threads at once. Any thread.
using ThreadStartRule = std::function<ThreadStartRefusal(const char* name)>;
void SetThreadStartRule(ThreadStartRule rule);
// For tests: the starts StartThread has begun since the process began (those
// refused included). Any thread.
uint64_t CountThreadStarts();

namespace ThreadStart
{
// The parts of StartThread that need no template.
bool Start(std::thread& thread, const char* name, ThreadRole role, std::function<void()>& body,
           std::string& reason) noexcept;
void StoreFailure(std::string& reason) noexcept;
} // namespace ThreadStart

template <typename Body>
[[nodiscard]] bool StartThread(std::thread& thread, const char* name, ThreadRole role, Body&& body,
                               std::string& reason) noexcept
{
    std::function<void()> function;
    try
    {
        // Holding the body may allocate.
        function = std::forward<Body>(body);
    }
    catch (...)
    {
        ThreadStart::StoreFailure(reason);
        return false;
    }
    return ThreadStart::Start(thread, name, role, function, reason);
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
