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

bool IsCurrentThreadALibraryThread()
{
    return t_IsLibraryThread;
}

namespace
{
std::atomic<ThreadStartRefusal> g_ThreadStartRefusal{ThreadStartRefusal::None};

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

bool StartThread(std::thread& thread, std::function<void()> body, std::string& reason)
{
    // Making the thread's state allocates (std::bad_alloc), the system may
    // refuse the thread (std::system_error): either fails this start only.
    try
    {
        switch (g_ThreadStartRefusal.load())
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
        thread = std::thread(std::move(body));
        return true;
    }
    catch (const std::exception& error)
    {
        SetReason(reason, error.what());
        return false;
    }
    catch (...)
    {
        SetReason(reason, "unknown failure");
        return false;
    }
}

void SetThreadStartRefused(bool refused)
{
    g_ThreadStartRefusal.store(refused ? ThreadStartRefusal::SystemError : ThreadStartRefusal::None);
}

void SetThreadStartRefusal(ThreadStartRefusal refusal)
{
    g_ThreadStartRefusal.store(refusal);
}
} // namespace PlatformSpecific
} // namespace KalvoSDK
