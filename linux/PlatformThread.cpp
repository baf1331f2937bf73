#include "linux/PlatformThread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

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

thread_local bool t_IsLibraryThread = false;
thread_local bool t_IsMarkedLibraryThread = false;

// Its destructor runs when the thread ends: at exit() on the thread (before
// any static object is destroyed) or at its normal end. Only the main thread
// and a library thread still inside its scope are ending the process then.
struct ProcessEndWatch
{
    bool watching = false;

    ~ProcessEndWatch()
    {
        if (!watching)
        {
            return;
        }
        const ProcessEndHook hook = g_ProcessEndHook.load();
        if (hook != nullptr && !g_ProcessEndHookRan.exchange(true))
        {
            hook();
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

void SetProcessEndHook(ProcessEndHook hook)
{
    (void)s_MainThreadWatched;
    WatchIfMainThread();
    g_ProcessEndHook.store(hook);
}

LibraryThreadScope::LibraryThreadScope()
{
    t_IsLibraryThread = true;
    t_Watch.watching = true;
}

LibraryThreadScope::~LibraryThreadScope()
{
    t_Watch.watching = false;
    t_IsLibraryThread = false;
}

LibraryThreadMark::LibraryThreadMark() : m_WasMarked(t_IsMarkedLibraryThread)
{
    t_IsMarkedLibraryThread = true;
}

LibraryThreadMark::~LibraryThreadMark()
{
    t_IsMarkedLibraryThread = m_WasMarked;
}

bool IsCurrentThreadALibraryThread()
{
    return t_IsLibraryThread || t_IsMarkedLibraryThread;
}

namespace
{
std::atomic<ThreadStartRefusal> g_ThreadStartRefusal{ThreadStartRefusal::None};
// Starts still allowed before the refusal begins; negative: no countdown.
std::atomic<int64_t> g_StartsBeforeRefusal{-1};
std::atomic<uint64_t> g_ThreadStarts{0};

// The refusal the next start meets, counting it down when a countdown runs.
ThreadStartRefusal TakeRefusal()
{
    g_ThreadStarts.fetch_add(1);
    int64_t left = g_StartsBeforeRefusal.load();
    while (left > 0 && !g_StartsBeforeRefusal.compare_exchange_weak(left, left - 1))
    {
    }
    if (left > 0)
    {
        return ThreadStartRefusal::None;
    }
    return g_ThreadStartRefusal.load();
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

bool Start(std::thread& thread, const char* name, std::function<void()>& body, std::string& reason) noexcept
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
        const ThreadStartRefusal refusal = TakeRefusal();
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
        thread = std::thread([threadName = std::move(threadName), body = std::move(body)] {
            SetCurrentThreadName(threadName);
            const LibraryThreadMark libraryThread;
            body();
        });
        return true;
    }
    catch (...)
    {
        StoreFailure(reason);
        return false;
    }
}
} // namespace ThreadStart

void SetThreadStartRefused(bool refused)
{
    SetThreadStartRefusal(refused ? ThreadStartRefusal::SystemError : ThreadStartRefusal::None);
}

void SetThreadStartRefusal(ThreadStartRefusal refusal)
{
    g_StartsBeforeRefusal.store(-1);
    g_ThreadStartRefusal.store(refusal);
}

void RefuseThreadStartsAfter(uint32_t allowed, ThreadStartRefusal refusal)
{
    g_ThreadStartRefusal.store(refusal);
    g_StartsBeforeRefusal.store(static_cast<int64_t>(allowed));
}

uint64_t CountThreadStarts()
{
    return g_ThreadStarts.load();
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
