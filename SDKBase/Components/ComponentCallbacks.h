// The application's callbacks of a component export (Devices_, Calibration_),
// called outside every lock of the library, each call marked as a call of the
// application's code.
#pragma once

#include <cstdint>
#include <utility>

#include "linux/ApplicationCallback.h"
#include "linux/Lock.h"

namespace KalvoSDK
{
namespace Components
{
// A call reads its callback under the lock and runs it once the lock is let
// go; a replacement returns only once the calls started before it have
// ended, so that a callback replaced or removed is not running when its
// replacement returns. A replacement made inside a call, on the calling
// thread, does not wait for that call.
//
// Threads: calls come from one thread at a time (the component's service
// thread), replacements from any thread. The callbacks the object serves and
// the counts of calls started and ended are guarded by m_Mutex; the calls a
// thread is inside are its own (thread-local).
class ComponentCallbacks
{
public:
    ComponentCallbacks() = default;
    ComponentCallbacks(const ComponentCallbacks&) = delete;
    ComponentCallbacks& operator=(const ComponentCallbacks&) = delete;

    // Runs run(callback) with the callback `registered` holds, unless none is
    // registered. What run is handed calls that callback marked
    // (PlatformSpecific::CallApplication): run cannot reach it unmarked.
    template <typename Callback, typename Run>
    void Call(const Callback& registered, Run&& run)
    {
        Callback callback = nullptr;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
            callback = registered;
            if (callback == nullptr)
            {
                return;
            }
            ++m_Started;
        }
        const Running running(*this);
        run(Marked<Callback>{callback});
    }

    // Puts callback into `registered` (null removes it).
    template <typename Callback>
    void Replace(Callback& registered, Callback callback)
    {
        uint64_t own = 0;
        for (const Running* call = t_Calls; call != nullptr; call = call->m_Outer)
        {
            own += &call->m_Callbacks == this ? 1 : 0;
        }
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_Mutex);
        registered = callback;
        const uint64_t others = m_Started - own;
        m_CallEnded.wait(lock, [this, others] { return m_Ended >= others; });
    }

private:
    // The application's callback as run gets it: each call of it is marked.
    template <typename Callback>
    struct Marked
    {
        template <typename... Args>
        void operator()(Args&&... args) const
        {
            PlatformSpecific::CallApplication(m_Callback, std::forward<Args>(args)...);
        }
        const Callback m_Callback;
    };

    // One call on the calling thread, counted as ended when it ends.
    class Running
    {
    public:
        explicit Running(ComponentCallbacks& callbacks) : m_Callbacks(callbacks), m_Outer(t_Calls) { t_Calls = this; }
        ~Running()
        {
            t_Calls = m_Outer;
            {
                KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Callbacks.m_Mutex);
                ++m_Callbacks.m_Ended;
            }
            m_Callbacks.m_CallEnded.notify_all();
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        ComponentCallbacks& m_Callbacks;
        const Running* const m_Outer;
    };

    // The calls the calling thread is inside, innermost first.
    static inline thread_local const Running* t_Calls = nullptr;

    KalvoSDK::Mutex m_Mutex;
    KalvoSDK::ConditionVariable m_CallEnded;
    uint64_t m_Started = 0;
    uint64_t m_Ended = 0;
};
} // namespace Components
} // namespace KalvoSDK
