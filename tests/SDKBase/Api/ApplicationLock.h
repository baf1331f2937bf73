#pragma once

// A lock of the application's own that it holds around a call of the library
// (a start, a connect) and that its callbacks take too, as an application
// that guards its state with one lock does: the call must return while a
// callback on a thread of the library waits for the lock, and what the
// callback brings must still arrive once the lock is let go.
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "linux/PlatformThread.h"
#include "tests/support/EndsTheWait.h"
#include "tests/support/TestSupport.h"

namespace KalvoApiTest
{
// Threads: held by the thread that makes the call, taken by callbacks on any
// thread. Recursive, so that the lines the calling thread writes into OnLog
// during its own call pass. A semaphore: what the application's lock is made
// of is none of the library's business. The owner, the thread name and the
// flag are atomics; the depth is the owner's. Made once and never destroyed,
// as the callbacks that take it may still run.
class ApplicationLock
{
public:
    ApplicationLock() { sem_init(&m_Free, 0, 1); }
    ApplicationLock(const ApplicationLock&) = delete;
    ApplicationLock& operator=(const ApplicationLock&) = delete;

    // In a callback: waits for the lock and lets it go again. Notes first
    // when the callback runs on the thread named `waiter`.
    void TakeInCallback()
    {
        const char* waiter = m_Waiter.load();
        if (waiter != nullptr && KalvoSDK::PlatformSpecific::GetCurrentThreadName() == waiter)
        {
            m_WaiterWaits.store(true);
        }
        Lock();
        Unlock();
    }

    // Makes the call on a thread of its own that holds the lock, and keeps
    // holding it after the call returned until a callback on the thread named
    // `waiter` waits for it (up to half the usual deadline); ends the process,
    // naming the call, when the call does not return. False when no such
    // callback came.
    bool CallHoldingIt(const char* what, const char* waiter, const std::function<void()>& call)
    {
        m_Waiter.store(waiter);
        m_WaiterWaits.store(false);
        bool waited = false;
        KalvoTest::ReturnsOrEnd(what, [&] {
            Lock();
            call();
            waited = KalvoTest::WaitUntil([this] { return m_WaiterWaits.load(); }, KalvoTest::s_WaitTimeout / 2);
            Unlock();
        });
        m_Waiter.store(nullptr);
        return waited;
    }

private:
    void Lock()
    {
        if (m_Owner.load() == std::this_thread::get_id())
        {
            ++m_Depth;
            return;
        }
        while (sem_wait(&m_Free) != 0)
        {
            // Interrupted by a signal: waits on.
        }
        m_Owner.store(std::this_thread::get_id());
        m_Depth = 1;
    }
    void Unlock()
    {
        if (--m_Depth == 0)
        {
            m_Owner.store(std::thread::id());
            sem_post(&m_Free);
        }
    }

    sem_t m_Free;
    std::atomic<std::thread::id> m_Owner{};
    uint32_t m_Depth = 0;
    // The name of the thread whose callback the call waits to see waiting (a
    // text that lives as long as the process), null between calls.
    std::atomic<const char*> m_Waiter{nullptr};
    std::atomic<bool> m_WaiterWaits{false};
};
} // namespace KalvoApiTest
