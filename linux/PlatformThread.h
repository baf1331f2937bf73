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
// ends (exit(), or a return from main) on the main thread or on one of the
// library's own threads, that thread runs the hook once, before any object
// with static storage is destroyed (it runs from a thread-local object's
// destructor, which the C++ runtime calls first). The hook stops and joins
// the library's other threads, so that none of them runs into an object
// being destroyed. Ended on any other thread, the process runs no hook.
//
// Threads: the hook is set from any thread (an atomic); it runs at most once.
using ProcessEndHook = void (*)();
void SetProcessEndHook(ProcessEndHook hook);

// Put at the top of the function a thread of the library runs: for as long
// as it lives, the thread counts as one of the library's own, and exit()
// called on it (from a callback) runs the process-end hook; the thread's
// normal end does not.
class LibraryThreadScope
{
public:
    LibraryThreadScope();
    ~LibraryThreadScope();
    LibraryThreadScope(const LibraryThreadScope&) = delete;
    LibraryThreadScope& operator=(const LibraryThreadScope&) = delete;
};

// Put at the top of the function a thread of the dongle library runs: for as
// long as it lives the thread counts as one of the library's own (the engine's
// lifecycle calls are refused on it), but exit() called on it runs no
// process-end hook, since the hook stops the dongle library, which would have
// to join the calling thread.
class LibraryThreadMark
{
public:
    LibraryThreadMark();
    ~LibraryThreadMark();
    LibraryThreadMark(const LibraryThreadMark&) = delete;
    LibraryThreadMark& operator=(const LibraryThreadMark&) = delete;

private:
    const bool m_WasMarked;
};

// True on a thread of the library's own (inside a LibraryThreadScope or a
// LibraryThreadMark).
bool IsCurrentThreadALibraryThread();

// The one road by which the library starts a thread. Starts a thread that
// takes `name` (the system keeps at most 15 characters), counts as one of the
// library's own (a LibraryThreadMark) for as long as it runs, and runs the
// body; `thread` (which must not hold a running thread) holds it then. When
// the thread cannot be started (the system refuses it, there is no memory for
// the body or the thread's state, or anything else is thrown; nothing escapes),
// `thread` is left as it was, `reason` receives the failure's text (empty when
// even that finds no memory) and the result is false: the caller fails its own
// step with one log line and the process goes on. Any thread.
template <typename Body>
bool StartThread(std::thread& thread, const char* name, Body&& body, std::string& reason) noexcept;

// For tests: while set, StartThread refuses every thread as a system out of
// threads would. Any thread (an atomic).
void SetThreadStartRefused(bool refused);
// For tests: the same, with the failure a start meets (None: no refusal).
enum class ThreadStartRefusal
{
    None,
    SystemError, // as a system out of threads: std::system_error
    OutOfMemory, // no memory for the thread's state: std::bad_alloc
    Other,       // something not derived from std::exception
};
void SetThreadStartRefusal(ThreadStartRefusal refusal);
// For tests: the next `allowed` starts succeed, every later one fails with
// `refusal` (by default as a system out of threads; OutOfMemory throws
// std::bad_alloc where the thread's state is allocated) until
// SetThreadStartRefused(false) or another refusal is set. Counts the starts of
// every thread. Any thread.
void RefuseThreadStartsAfter(uint32_t allowed, ThreadStartRefusal refusal = ThreadStartRefusal::SystemError);
// For tests: the starts StartThread has begun since the process began (those
// refused included). Any thread.
uint64_t CountThreadStarts();

namespace ThreadStart
{
// The parts of StartThread that need no template.
bool Start(std::thread& thread, const char* name, std::function<void()>& body, std::string& reason) noexcept;
void StoreFailure(std::string& reason) noexcept;
} // namespace ThreadStart

template <typename Body>
bool StartThread(std::thread& thread, const char* name, Body&& body, std::string& reason) noexcept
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
    return ThreadStart::Start(thread, name, function, reason);
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
