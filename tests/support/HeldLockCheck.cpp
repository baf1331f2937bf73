// The check, over every test, that the library calls no callback of the
// application (OnLog included) while it holds a lock of its own.
//
// Every program linked with the test support is linked with the lock calls
// wrapped (tests/CMakeLists.txt: --wrap=pthread_mutex_lock, ...): every call
// that takes a mutex or a read-write lock, the tries and the timed and
// clocked takes among them (std::timed_mutex, std::shared_timed_mutex), so
// each lock that code of the program takes, the library's std::mutex and
// std::shared_mutex among them, passes through the functions below, which keep
// the locks each thread holds (a try or a timed take that fails takes none).
// Locks the system's own libraries take inside themselves are not seen, and
// need not be: they call no callback of ours. The library asks at each
// callback (its CallbackMark, linux/CallPlace.h, HeldLockCheck), and every
// call of the application's code is marked (linux/ApplicationCallback.h); a
// callback called with more locks held than the library excused fails the
// test that runs, names the counts and prints the stack.
//
// Threads: every thread keeps its own table (thread-local); the count of
// findings is an atomic.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "linux/CallPlace.h"

extern "C" {
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
int __real_pthread_mutex_trylock(pthread_mutex_t* mutex);
int __real_pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline);
int __real_pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline);
int __real_pthread_mutex_unlock(pthread_mutex_t* mutex);
int __real_pthread_rwlock_rdlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_tryrdlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const struct timespec* deadline);
int __real_pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_trywrlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const struct timespec* deadline);
int __real_pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline);
int __real_pthread_rwlock_unlock(pthread_rwlock_t* lock);
// Present under the sanitizers; null otherwise.
void __sanitizer_print_stack_trace() __attribute__((weak));
void __sanitizer_symbolize_pc(void* pc, const char* format, char* buffer, size_t size) __attribute__((weak));
}

namespace
{
// The locks one thread holds, innermost last. A thread holds few at once; one
// it holds beyond the table still counts.
struct HeldLocks
{
    static constexpr uint32_t s_Capacity = 32;
    const void* locks[s_Capacity];
    // Where each was taken: the return addresses of the lock call and of the
    // frames above it.
    static constexpr uint32_t s_Frames = 4;
    void* takenAt[s_Capacity][s_Frames];
    uint32_t count = 0;
    uint32_t beyond = 0;
};
thread_local HeldLocks t_Held;

// The return addresses of the caller and the frames above it, along the frame
// pointers every part of the program is built with (stopping where the chain
// looks broken).
__attribute__((noinline)) void NoteCallers(void* (&callers)[HeldLocks::s_Frames]) noexcept
{
    void* const* frame = static_cast<void* const*>(__builtin_frame_address(0));
    // This function's frame, then the wrapper's: the first caller of note is
    // the wrapper's.
    frame = static_cast<void* const*>(frame[0]);
    for (uint32_t index = 0; index < HeldLocks::s_Frames; ++index)
    {
        if (frame == nullptr)
        {
            callers[index] = nullptr;
            continue;
        }
        callers[index] = frame[1];
        void* const* const next = static_cast<void* const*>(frame[0]);
        const bool sound = next > frame && reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(frame) < (1u << 20) &&
                           (reinterpret_cast<uintptr_t>(next) & 7u) == 0;
        frame = sound ? next : nullptr;
    }
}

__attribute__((always_inline)) inline void Taken(const void* lock) noexcept
{
    HeldLocks& held = t_Held;
    if (held.count < HeldLocks::s_Capacity)
    {
        NoteCallers(held.takenAt[held.count]);
        held.locks[held.count++] = lock;
    }
    else
    {
        ++held.beyond;
    }
}

// A lock call's result, noting the lock as taken when the call took it. Inlined
// into each wrapper, like Taken, so that the frames Taken notes start at the
// wrapper's caller.
__attribute__((always_inline)) inline int TakenWhenLocked(int result, const void* lock) noexcept
{
    if (result == 0)
    {
        Taken(lock);
    }
    return result;
}

// A lock let go that this thread did not take through the wrappers (taken on
// another thread, or before the program's code ran) is no lock of its table.
void Released(const void* lock) noexcept
{
    HeldLocks& held = t_Held;
    for (uint32_t index = held.count; index > 0; --index)
    {
        if (held.locks[index - 1] == lock)
        {
            for (uint32_t later = index; later < held.count; ++later)
            {
                held.locks[later - 1] = held.locks[later];
                std::memcpy(held.takenAt[later - 1], held.takenAt[later], sizeof(held.takenAt[later]));
            }
            --held.count;
            return;
        }
    }
    if (held.beyond > 0)
    {
        --held.beyond;
    }
}

uint32_t HeldNow() noexcept
{
    return t_Held.count + t_Held.beyond;
}

std::atomic<uint32_t> s_Findings{0};
// Stacks printed at most for the first few findings of the process
// (KALVO_HELD_LOCK_STACKS gives another number, for a search of them all).
uint32_t StacksPrinted() noexcept
{
    static const uint32_t s_Printed = [] {
        const char* const value = std::getenv("KALVO_HELD_LOCK_STACKS");
        return value != nullptr ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : 20u;
    }();
    return s_Printed;
}

void CalledUnderLock(uint32_t held, uint32_t excused) noexcept
{
    const uint32_t finding = s_Findings.fetch_add(1) + 1;
    std::fprintf(stderr,
                 "HeldLockCheck: a callback of the application is called while the library holds %u lock(s) "
                 "(%u of them on purpose)\n",
                 held, excused);
    if (finding <= StacksPrinted() && __sanitizer_print_stack_trace != nullptr)
    {
        const HeldLocks& locks = t_Held;
        for (uint32_t index = 0; index < locks.count && __sanitizer_symbolize_pc != nullptr; ++index)
        {
            // One text per frame inlined at each place, innermost first, an
            // empty one last.
            std::fprintf(stderr, "  lock %u taken at:", index + 1);
            for (void* caller : locks.takenAt[index])
            {
                if (caller == nullptr)
                {
                    break;
                }
                char where[4096] = {};
                __sanitizer_symbolize_pc(caller, "%F %L", where, sizeof(where) - 1);
                for (const char* frame = where; *frame != '\0' && frame < where + sizeof(where); frame += std::strlen(frame) + 1)
                {
                    if (std::strstr(frame, "/usr/include/") == nullptr)
                    {
                        std::fprintf(stderr, " %s |", frame);
                    }
                }
            }
            std::fputc('\n', stderr);
        }
        __sanitizer_print_stack_trace();
    }
    // Records a failure on the test that runs (gtest takes failures from any
    // thread); between tests it fails the program's run.
    ADD_FAILURE() << "A callback of the application was called while the library held " << held
                  << " lock(s) of its own (" << excused << " on purpose); the stack is on stderr.";
}

const KalvoSDK::PlatformSpecific::HeldLockCheck s_Check{&HeldNow, &CalledUnderLock};

// Installed before main, for the whole program.
struct InstallCheck
{
    InstallCheck() { KalvoSDK::PlatformSpecific::SetHeldLockCheck(&s_Check); }
};
const InstallCheck s_Install;
} // namespace

extern "C" {
int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    return TakenWhenLocked(__real_pthread_mutex_lock(mutex), mutex);
}

int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    return TakenWhenLocked(__real_pthread_mutex_trylock(mutex), mutex);
}

int __wrap_pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline)
{
    return TakenWhenLocked(__real_pthread_mutex_timedlock(mutex, deadline), mutex);
}

int __wrap_pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline)
{
    return TakenWhenLocked(__real_pthread_mutex_clocklock(mutex, clock, deadline), mutex);
}

int __wrap_pthread_mutex_unlock(pthread_mutex_t* mutex)
{
    Released(mutex);
    return __real_pthread_mutex_unlock(mutex);
}

int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    return TakenWhenLocked(__real_pthread_rwlock_rdlock(lock), lock);
}

int __wrap_pthread_rwlock_tryrdlock(pthread_rwlock_t* lock)
{
    return TakenWhenLocked(__real_pthread_rwlock_tryrdlock(lock), lock);
}

int __wrap_pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const struct timespec* deadline)
{
    return TakenWhenLocked(__real_pthread_rwlock_timedrdlock(lock, deadline), lock);
}

int __wrap_pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline)
{
    return TakenWhenLocked(__real_pthread_rwlock_clockrdlock(lock, clock, deadline), lock);
}

int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    return TakenWhenLocked(__real_pthread_rwlock_wrlock(lock), lock);
}

int __wrap_pthread_rwlock_trywrlock(pthread_rwlock_t* lock)
{
    return TakenWhenLocked(__real_pthread_rwlock_trywrlock(lock), lock);
}

int __wrap_pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const struct timespec* deadline)
{
    return TakenWhenLocked(__real_pthread_rwlock_timedwrlock(lock, deadline), lock);
}

int __wrap_pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline)
{
    return TakenWhenLocked(__real_pthread_rwlock_clockwrlock(lock, clock, deadline), lock);
}

int __wrap_pthread_rwlock_unlock(pthread_rwlock_t* lock)
{
    Released(lock);
    return __real_pthread_rwlock_unlock(lock);
}
}
