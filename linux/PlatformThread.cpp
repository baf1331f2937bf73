#include "linux/PlatformThread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "linux/ForkedChild.h"
#include "linux/Lock.h"
#include "linux/NeverDestroyed.h"
#include "linux/PlatformSpecific.h"

namespace KalvoSDK
{
namespace PlatformSpecific
{
void SetCurrentThreadName(const std::string& name)
{
    // pthread_setname_np refuses names longer than 15 characters outright.
    const std::string shortName = name.substr(0, Utf8PrefixLength(name, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

std::string GetCurrentThreadName()
{
    char buffer[16] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0)
    {
        return std::string();
    }
    return std::string(buffer);
}

namespace
{
std::atomic<ProcessEndHook> g_ProcessEndHook{nullptr};
std::atomic<bool> g_ProcessEndHookRan{false};

// Whether this thread is one of the library's own: set for as long as the
// body of a thread StartThread started runs (LibraryThreadMark). Asked by the
// rule of calls that wait or start and stop: initial-exec, as
// every thread-local of the library.
thread_local bool t_IsLibraryThread = false;

// The one stop at the end of the process: which thread runs it, and how
// many of its parts run now. Never destroyed: the last thread to end the
// process still finds it.
//
// Threads: any thread ending the process; the mutex guards every member and
// is never held while a part runs.
struct ProcessEndState
{
    KalvoSDK::Mutex mutex;
    KalvoSDK::ConditionVariable partEnded;
    bool claimed = false;
    std::thread::id owner;
    int partsRunning = 0;
};

NeverDestroyed<ProcessEndState> s_ProcessEnd;

// Its destructor runs when the thread ends: at exit() on the thread (before
// any static object is destroyed) or at its normal end. Only the main thread
// and a library thread still inside its scope are ending the process then.
struct ProcessEndWatch
{
    bool watching = false;

    ~ProcessEndWatch()
    {
        // In a child of fork() made while the library ran, the threads the
        // hook would stop are the parent's: nothing to stop, nothing to join.
        if (!watching || IsForkedChild())
        {
            return;
        }
        const ProcessEndHook hook = g_ProcessEndHook.load();
        if (hook == nullptr)
        {
            return;
        }
        const ProcessEndStop stop;
        if (stop.Runs())
        {
            if (!g_ProcessEndHookRan.exchange(true))
            {
                hook();
            }
        }
        else if (!IsCurrentThreadALibraryThread())
        {
            // Another thread ends the process as well and stops the library:
            // the static objects go only once its threads are stopped.
            stop.WaitForTheFirst();
        }
    }
};

thread_local ProcessEndWatch t_Watch;

bool IsMainThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

// The main thread ends only with the process.
void WatchIfMainThread()
{
    if (IsMainThread())
    {
        t_Watch.watching = true;
    }
}

// When the library is loaded (usually on the main thread), and again
// whenever a hook is set.
const bool s_MainThreadWatched = (WatchIfMainThread(), true);
} // namespace

ProcessEndStop::ProcessEndStop()
{
    ProcessEndState& state = *s_ProcessEnd;
    const std::thread::id self = std::this_thread::get_id();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state.mutex);
    if (!state.claimed)
    {
        state.claimed = true;
        state.owner = self;
    }
    m_Runs = state.owner == self;
    if (m_Runs)
    {
        ++state.partsRunning;
    }
}

ProcessEndStop::~ProcessEndStop()
{
    if (!m_Runs)
    {
        return;
    }
    ProcessEndState& state = *s_ProcessEnd;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state.mutex);
        --state.partsRunning;
    }
    state.partEnded.notify_all();
}

void ProcessEndStop::WaitForTheFirst() const
{
    ProcessEndState& state = *s_ProcessEnd;
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(state.mutex);
    state.partEnded.wait(lock, [&state] { return state.partsRunning == 0; });
}

void SetProcessEndHook(ProcessEndHook hook)
{
    (void)s_MainThreadWatched;
    WatchIfMainThread();
    g_ProcessEndHook.store(hook);
}

namespace
{
// For as long as it lives the thread counts as one of the library's own.
class LibraryThreadMark
{
public:
    LibraryThreadMark() { t_IsLibraryThread = true; }
    ~LibraryThreadMark() { t_IsLibraryThread = false; }
    LibraryThreadMark(const LibraryThreadMark&) = delete;
    LibraryThreadMark& operator=(const LibraryThreadMark&) = delete;
};

// For as long as it lives exit() called on the thread runs the process-end
// hook (ThreadRole::EndsTheProcessOnExit); the thread's normal end, after
// it, does not. It lives within the thread's LibraryThreadMark.
class ProcessEndScope
{
public:
    ProcessEndScope() { t_Watch.watching = true; }
    ~ProcessEndScope() { t_Watch.watching = false; }
    ProcessEndScope(const ProcessEndScope&) = delete;
    ProcessEndScope& operator=(const ProcessEndScope&) = delete;
};
} // namespace

bool IsCurrentThreadALibraryThread()
{
    return t_IsLibraryThread;
}

namespace
{
std::atomic<uint64_t> g_ThreadStarts{0};

// The tests' rule; never destroyed, so that a start at the end of the process
// still finds it.
struct StartRule
{
    std::atomic<bool> set{false};
    KalvoSDK::Mutex mutex;
    std::shared_ptr<const ThreadStartRule> rule;
};

StartRule& GetStartRule()
{
    static StartRule* const s_Rule = new StartRule();
    return *s_Rule;
}

// The failure the next start meets: the tests' rule's answer, if one is set.
ThreadStartRefusal TakeRefusal(const char* name)
{
    g_ThreadStarts.fetch_add(1);
    StartRule& state = GetStartRule();
    if (!state.set.load())
    {
        return ThreadStartRefusal::None;
    }
    std::shared_ptr<const ThreadStartRule> rule;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state.mutex);
        rule = state.rule;
    }
    return rule != nullptr && *rule ? (*rule)(name) : ThreadStartRefusal::None;
}

// The reason text; a reason that cannot be stored (no memory) stays empty.
void SetReason(std::string& reason, const char* text) noexcept
{
    try
    {
        reason = text;
    }
    catch (...)
    {
        reason.clear();
    }
}
} // namespace

namespace ThreadStart
{
// Called inside a catch block: the text of what was thrown.
void StoreFailure(std::string& reason) noexcept
{
    try
    {
        throw;
    }
    catch (const std::exception& error)
    {
        SetReason(reason, error.what());
    }
    catch (...)
    {
        SetReason(reason, "unknown failure");
    }
}

bool Start(std::thread& thread, const char* name, ThreadRole role, std::function<void()>& body,
           std::string& reason) noexcept
{
    if (thread.joinable())
    {
        SetReason(reason, "a thread is still held there");
        return false;
    }
    // Making the thread's state allocates (std::bad_alloc), the system may
    // refuse the thread (std::system_error): either fails this start only.
    try
    {
        const ThreadStartRefusal refusal = TakeRefusal(name != nullptr ? name : "");
        std::string threadName(name != nullptr ? name : "");
        switch (refusal)
        {
        case ThreadStartRefusal::None:
            break;
        case ThreadStartRefusal::SystemError:
            throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
        case ThreadStartRefusal::OutOfMemory:
            throw std::bad_alloc();
        case ThreadStartRefusal::Other:
            throw 0;
        }
        // Counted from before it exists until its body has returned, so that
        // a fork() meanwhile knows the library to be in use.
        CountLibraryThreadStarting();
        try
        {
            thread = std::thread([threadName = std::move(threadName), role, body = std::move(body)] {
                struct CountedUntilTheEnd
                {
                    ~CountedUntilTheEnd() { CountLibraryThreadEnded(); }
                } counted;
                SetCurrentThreadName(threadName);
                const LibraryThreadMark libraryThread;
                if (role == ThreadRole::EndsTheProcessOnExit)
                {
                    const ProcessEndScope processEnd;
                    body();
                }
                else
                {
                    body();
                }
            });
        }
        catch (...)
        {
            // No thread: it was never made.
            CountLibraryThreadEnded();
            throw;
        }
        return true;
    }
    catch (...)
    {
        StoreFailure(reason);
        return false;
    }
}
} // namespace ThreadStart

void SetThreadStartRule(ThreadStartRule rule)
{
    std::shared_ptr<const ThreadStartRule> held;
    if (rule)
    {
        held = std::make_shared<const ThreadStartRule>(std::move(rule));
    }
    StartRule& state = GetStartRule();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(state.mutex);
    state.rule = std::move(held);
    state.set.store(state.rule != nullptr);
}

uint64_t CountThreadStarts()
{
    return g_ThreadStarts.load();
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
