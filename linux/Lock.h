#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

// The library's locks: every lock of the library is one of these, taken
// through the guards below (the layer check refuses the standard library's
// mutexes, guards and condition variables everywhere else).
//
// What they add to the standard ones is the rule that no callback of the
// application (OnLog included) is called under a lock of the library, kept by
// construction:
// - Every thread counts the locks it holds (one thread-local step when a lock
//   is taken or let go; nothing is allocated).
// - Work that would run the application's code while the thread holds a lock
//   (a log line for OnLog) is kept instead (NoteKeptWork), and handed on when
//   the thread lets its last lock go, in the order it was kept, on the same
//   thread.
// - The callback mark (linux/CallPlace.h) checks the count: a test build
//   reports a callback called while the thread holds a lock, naming where
//   each held lock was taken (test builds define KALVO_LOCK_PLACES).
//
// A lock that stays held across callbacks on purpose says so where it is
// declared (MutexHeldAcrossCallbacks, RecursiveMutexHeldAcrossCallbacks): it
// is not counted, and lines written under it go out at once.
//
// Threads: a lock is any thread's; the count, the kept work and the places
// are the calling thread's own (thread-local; the library is built with every
// thread-local in the initial-exec model).
namespace KalvoSDK
{
namespace LockDetail
{
// Where a lock was taken (test builds keep it for the report).
struct LockPlace
{
    const char* file;
    unsigned line;
};

// The locks a test build remembers per thread; a thread that holds more
// still counts them all.
constexpr uint32_t s_RememberedPlaces = 8;

// The calling thread's locks. Constant-initialised where it is declared, so
// that no access goes through a check for a thread's first use.
struct ThreadLocks
{
    // The counted locks the thread holds now.
    uint32_t held;
    // The kinds of work kept until the last one is let go (KeptWork bits).
    uint32_t kept;
#ifdef KALVO_LOCK_PLACES
    LockPlace places[s_RememberedPlaces];
#endif
};
inline thread_local ThreadLocks t_Locks{};

// Hands on the calling thread's kept work (its last lock was let go).
void HandOnKeptWork() noexcept;

inline void Taken([[maybe_unused]] const char* file, [[maybe_unused]] unsigned line) noexcept
{
#ifdef KALVO_LOCK_PLACES
    if (t_Locks.held < s_RememberedPlaces)
    {
        t_Locks.places[t_Locks.held] = LockPlace{file, line};
    }
#endif
    ++t_Locks.held;
}

inline void LetGo() noexcept
{
    if (--t_Locks.held == 0 && t_Locks.kept != 0)
    {
        HandOnKeptWork();
    }
}
} // namespace LockDetail

// The work a thread keeps until it lets its last lock go, handed on in this
// order. Each kind is registered once by the part that keeps it.
enum class KeptWork : uint32_t
{
    // The library's log lines for OnLog (SDKBase/Log).
    LogLines = 1u << 0,
    // The dongle library's lines for its own print callback.
    LibraryLines = 1u << 1,
};
using KeptWorkHandOn = void (*)() noexcept;
// Registers the function that hands on the calling thread's kept work of the
// kind. At load, before any thread keeps work of it.
void SetKeptWorkHandOn(KeptWork kind, KeptWorkHandOn handOn) noexcept;

// How many counted locks the calling thread holds.
inline uint32_t LocksHeld() noexcept
{
    return LockDetail::t_Locks.held;
}
// The calling thread keeps work of the kind, to be handed on when it lets its
// last lock go. Only while it holds one (LocksHeld() != 0).
inline void NoteKeptWork(KeptWork kind) noexcept
{
    LockDetail::t_Locks.kept |= static_cast<uint32_t>(kind);
}

// Where the calling thread took the locks it holds, outermost first: up to
// `capacity` entries written, the number written returned (0 outside test
// builds, which do not keep them).
uint32_t HeldLockPlaces(const char** files, unsigned* lines, uint32_t capacity) noexcept;

// An exclusive lock (Native: std::mutex or std::recursive_mutex). Counted:
// whether the thread's count includes it.
template <typename Native, bool Counted>
class BasicMutex
{
public:
    constexpr BasicMutex() noexcept = default;
    BasicMutex(const BasicMutex&) = delete;
    BasicMutex& operator=(const BasicMutex&) = delete;

    void lock(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        m_Native.lock();
        if constexpr (Counted)
        {
            LockDetail::Taken(file, line);
        }
    }
    bool try_lock(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
    {
        if (!m_Native.try_lock())
        {
            return false;
        }
        if constexpr (Counted)
        {
            LockDetail::Taken(file, line);
        }
        return true;
    }
    void unlock() noexcept
    {
        m_Native.unlock();
        if constexpr (Counted)
        {
            LockDetail::LetGo();
        }
    }

    static constexpr bool s_Counted = Counted;
    Native& NativeLock() noexcept { return m_Native; }

private:
    Native m_Native;
};

// The library's exclusive lock.
using Mutex = BasicMutex<std::mutex, true>;
// The recursive lock, for the locks that a thread takes again while it holds
// them.
using RecursiveMutex = BasicMutex<std::recursive_mutex, true>;
// Locks held across callbacks of the application on purpose: the thread's
// count leaves them out, and lines written under them go out at once. Every
// declaration of one says why it may be held so.
using MutexHeldAcrossCallbacks = BasicMutex<std::mutex, false>;
using RecursiveMutexHeldAcrossCallbacks = BasicMutex<std::recursive_mutex, false>;

// Counts, for its scope, as a lock the calling thread holds, where another
// thread waits for the stretch with no lock between them (a service's start,
// whose caller waits for its outcome): no callback of the application is
// called in it, and the lines written in it are handed on at its end.
class AwaitedStretch
{
public:
    explicit AwaitedStretch(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
    {
        LockDetail::Taken(file, line);
    }
    ~AwaitedStretch() { LockDetail::LetGo(); }
    AwaitedStretch(const AwaitedStretch&) = delete;
    AwaitedStretch& operator=(const AwaitedStretch&) = delete;
};

// A lock many threads may hold to read at once (lock_shared), or one to write.
class SharedMutex
{
public:
    constexpr SharedMutex() noexcept = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        m_Native.lock();
        LockDetail::Taken(file, line);
    }
    void unlock() noexcept
    {
        m_Native.unlock();
        LockDetail::LetGo();
    }
    void lock_shared(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        m_Native.lock_shared();
        LockDetail::Taken(file, line);
    }
    void unlock_shared() noexcept
    {
        m_Native.unlock_shared();
        LockDetail::LetGo();
    }

private:
    std::shared_mutex m_Native;
};

// Holds the lock for its scope.
template <typename Lock>
class LockGuard
{
public:
    explicit LockGuard(Lock& lock, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
        : m_Lock(lock)
    {
        m_Lock.lock(file, line);
    }
    ~LockGuard() { m_Lock.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& m_Lock;
};

// Holds the lock for its scope, with the standard unique lock's forms: taken
// at once, deferred (std::defer_lock) or tried (std::try_to_lock), let go and
// taken again; ConditionVariable waits with it.
template <typename Lock>
class UniqueLock
{
public:
    UniqueLock() noexcept = default;
    explicit UniqueLock(Lock& lock, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
        : m_Lock(&lock)
    {
        m_Lock->lock(file, line);
        m_Owns = true;
    }
    UniqueLock(Lock& lock, std::defer_lock_t) noexcept
        : m_Lock(&lock)
    {
    }
    UniqueLock(Lock& lock, std::try_to_lock_t, const char* file = __builtin_FILE(),
               unsigned line = __builtin_LINE()) noexcept
        : m_Lock(&lock)
        , m_Owns(lock.try_lock(file, line))
    {
    }
    ~UniqueLock()
    {
        if (m_Owns)
        {
            m_Lock->unlock();
        }
    }
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;
    UniqueLock(UniqueLock&& other) noexcept
        : m_Lock(other.m_Lock)
        , m_Owns(other.m_Owns)
    {
        other.m_Lock = nullptr;
        other.m_Owns = false;
    }
    UniqueLock& operator=(UniqueLock&& other) noexcept
    {
        if (this != &other)
        {
            if (m_Owns)
            {
                m_Lock->unlock();
            }
            m_Lock = other.m_Lock;
            m_Owns = other.m_Owns;
            other.m_Lock = nullptr;
            other.m_Owns = false;
        }
        return *this;
    }

    void lock(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        m_Lock->lock(file, line);
        m_Owns = true;
    }
    void unlock() noexcept
    {
        m_Owns = false;
        m_Lock->unlock();
    }
    bool owns_lock() const noexcept { return m_Owns; }
    explicit operator bool() const noexcept { return m_Owns; }
    Lock* mutex() const noexcept { return m_Lock; }

private:
    Lock* m_Lock = nullptr;
    bool m_Owns = false;
};

// Holds the shared lock to read for its scope.
class SharedLock
{
public:
    explicit SharedLock(SharedMutex& lock, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
        : m_Lock(lock)
    {
        m_Lock.lock_shared(file, line);
    }
    ~SharedLock() { m_Lock.unlock_shared(); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    SharedMutex& m_Lock;
};

// A condition variable over the library's exclusive lock (counted or not).
// The thread's count is unchanged while it waits (it takes the lock again
// before the wait returns). A thread whose only lock is the one it waits with
// hands on the work it kept before it waits: it lets the lock go and takes it
// again first, and the wait then counts as woken (a wait with a condition
// checks it again).
class ConditionVariable
{
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void notify_one() noexcept { m_Native.notify_one(); }
    void notify_all() noexcept { m_Native.notify_all(); }

    template <typename Lock>
    void wait(UniqueLock<Lock>& lock)
    {
        if (HandOnFirst(lock))
        {
            return;
        }
        Adopted native(lock);
        m_Native.wait(native.lock);
    }
    template <typename Lock, typename Predicate>
    void wait(UniqueLock<Lock>& lock, Predicate condition)
    {
        while (!condition())
        {
            wait(lock);
        }
    }
    template <typename Lock, typename Clock, typename Duration>
    std::cv_status wait_until(UniqueLock<Lock>& lock, const std::chrono::time_point<Clock, Duration>& deadline)
    {
        if (HandOnFirst(lock))
        {
            return std::cv_status::no_timeout;
        }
        Adopted native(lock);
        return m_Native.wait_until(native.lock, deadline);
    }
    template <typename Lock, typename Clock, typename Duration, typename Predicate>
    bool wait_until(UniqueLock<Lock>& lock, const std::chrono::time_point<Clock, Duration>& deadline,
                    Predicate condition)
    {
        while (!condition())
        {
            if (wait_until(lock, deadline) == std::cv_status::timeout)
            {
                return condition();
            }
        }
        return true;
    }
    template <typename Lock, typename Rep, typename Period>
    std::cv_status wait_for(UniqueLock<Lock>& lock, const std::chrono::duration<Rep, Period>& time)
    {
        return wait_until(lock, std::chrono::steady_clock::now() + time);
    }
    template <typename Lock, typename Rep, typename Period, typename Predicate>
    bool wait_for(UniqueLock<Lock>& lock, const std::chrono::duration<Rep, Period>& time, Predicate condition)
    {
        return wait_until(lock, std::chrono::steady_clock::now() + time, std::move(condition));
    }

private:
    // The standard unique lock over the lock's own, for as long as the wait
    // lasts; it leaves the lock held by the caller's guard.
    struct Adopted
    {
        template <typename Lock>
        explicit Adopted(UniqueLock<Lock>& held)
            : lock(held.mutex()->NativeLock(), std::adopt_lock)
        {
        }
        ~Adopted() { lock.release(); }
        std::unique_lock<std::mutex> lock;
    };

    template <typename Lock>
    static bool HandOnFirst(UniqueLock<Lock>& lock)
    {
        if constexpr (Lock::s_Counted)
        {
            if (LockDetail::t_Locks.held == 1 && LockDetail::t_Locks.kept != 0)
            {
                lock.unlock();
                lock.lock();
                return true;
            }
        }
        return false;
    }

    std::condition_variable m_Native;
};
} // namespace KalvoSDK
