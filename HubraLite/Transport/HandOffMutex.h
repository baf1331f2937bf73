#pragma once

#include <atomic>
#include <chrono>

#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
// A mutex whose busiest user can step aside for the threads waiting on it. A
// plain mutex released and taken again at once by the same thread is, more
// often than not, taken again by it: a thread that holds it in a loop (the
// transport thread draining a flood) keeps others (a sender with an answer)
// out for as long as the loop runs. The busy thread calls LetWaitersIn
// between two turns; it returns once every thread that was waiting has taken
// the mutex, or when the given time is up.
//
// Threads: any; the waiting count is atomic. Usable with KalvoSDK::LockGuard.
class HandOffMutex
{
public:
    void lock(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        m_Waiting.fetch_add(1, std::memory_order_relaxed);
        m_Mutex.lock(file, line);
        m_Waiting.fetch_sub(1, std::memory_order_relaxed);
    }

    void unlock() { m_Mutex.unlock(); }

    bool try_lock(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        return m_Mutex.try_lock(file, line);
    }

    // Called without holding the mutex.
    void LetWaitersIn(std::chrono::microseconds most);

    // Threads blocked in lock() right now.
    int Waiting() const { return m_Waiting.load(std::memory_order_relaxed); }

private:
    KalvoSDK::Mutex m_Mutex;
    std::atomic<int> m_Waiting{0};
};
} // namespace Transport
} // namespace HubraLite
