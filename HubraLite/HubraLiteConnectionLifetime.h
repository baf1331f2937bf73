#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace HubraLite
{
// The lifetime of the integrated engine: when it starts and stops, what may
// use it meanwhile, and which threads may start or stop it at all.
//
//   Stopped  --Start-->  Starting  --the start succeeded-->   Running
//                        Starting  --the start failed-->      Stopped (what
//                                     had started is undone first)
//   Running  --Stop-->   Stopping  --holds ended, stopped-->  Stopped
//   Running  --StopAtProcessEnd-->  Stopping (for good: threads stopped,
//                                   nothing deleted)
//
// Start and Stop do nothing in any other state. Every use of the running
// engine takes a Hold: granted only in Running (refused at once otherwise,
// never waited for); Stop refuses new holds first, then waits for those taken
// to end, then runs the stop.
//
// Refused callers (IsCallRefused): a call that starts or stops the engine
// would wait for its own thread, so it is refused on every thread the library
// started, on the thread inside Start or Stop (a log callback runs there),
// inside a hold of this lifetime, and inside one of the lifetime's own
// callbacks (OnConnect and OnDisconnect, marked with a CallbackScope).
//
// Threads: Start and Stop run on an application thread that holds the
// lifetime (an Owner: m_LifecycleMutex, with that thread's id in
// m_OwnerThread). The state and the hold count are guarded by m_StateMutex;
// IsRunning reads an atomic copy. Holds and callback scopes are marked in
// thread-local chains, so each thread knows what it is inside of.
class ConnectionLifetime
{
public:
    enum class State
    {
        Stopped,
        Starting,
        Running,
        Stopping,
    };

    ConnectionLifetime() = default;
    ConnectionLifetime(const ConnectionLifetime&) = delete;
    ConnectionLifetime& operator=(const ConnectionLifetime&) = delete;

    // The lifetime held by the calling thread for the time of the object:
    // Start, Stop and whatever must not overlap them run under it.
    class Owner
    {
    public:
        explicit Owner(ConnectionLifetime& lifetime);
        ~Owner();
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;

    private:
        ConnectionLifetime& m_Lifetime;
        std::unique_lock<std::mutex> m_Lock;
    };

    // A hold on the running engine: true while held, and then the engine
    // stays whole until it ends. Lives on the stack of the thread that took
    // it; neither copied nor moved.
    class Hold
    {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        explicit operator bool() const { return m_Lifetime != nullptr; }

    private:
        friend class ConnectionLifetime;
        explicit Hold(const ConnectionLifetime* lifetime);

        const ConnectionLifetime* m_Lifetime;
        const Hold* m_Outer;
    };

    // Marks the calling thread as inside one of the lifetime's callbacks
    // (OnConnect, OnDisconnect) for the time of the object.
    class CallbackScope
    {
    public:
        explicit CallbackScope(const ConnectionLifetime& lifetime);
        ~CallbackScope();
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

    private:
        friend class ConnectionLifetime;
        const ConnectionLifetime* m_Lifetime;
        const CallbackScope* m_Outer;
    };

    // Stopped -> Starting -> Running when start() gives true. When it gives
    // false or throws (one error line with the tag and what was thrown),
    // undo() runs and the state goes back to Stopped; the result is false.
    // Nothing, and true, in any other state. The caller owns the lifetime.
    bool Start(const Owner& owner, const char* tag, const std::function<bool()>& start,
               const std::function<void()>& undo);

    // Running -> Stopping: refuses new holds, waits for the holds taken to
    // end, runs stop(), then -> Stopped. False, doing nothing, in any other
    // state. The caller owns the lifetime.
    bool Stop(const Owner& owner, const std::function<void()>& stop);

    // At the end of the process (exit() on one of the engine's threads):
    // Running -> Stopping for good, running stopThreads() without waiting for
    // holds (their threads may never return). Nothing while another thread
    // owns the lifetime, which then stops the engine itself.
    void StopAtProcessEnd(const std::function<void()>& stopThreads);

    // A hold, or (not Running) an empty one and, with a tag, one error line
    // with it.
    Hold Acquire(const char* tag = nullptr) const;

    // True, with one error line with the tag saying why, when the calling
    // thread must not start or stop the engine (see the class comment).
    bool IsCallRefused(const char* tag) const;

    // True on the thread inside Start or Stop, inside a hold or inside one
    // of the lifetime's callbacks.
    bool IsCallingThreadInside() const;
    // True on the thread that owns the lifetime or inside a hold.
    bool IsInsideStartStopOrHold() const;

    State GetState() const;
    // True while Running; any thread, no lock.
    bool IsRunning() const { return m_Running.load(); }

private:
    bool IsInsideHold() const;
    bool IsInsideCallback() const;
    void SetState(State state);

    std::mutex m_LifecycleMutex;
    std::atomic<std::thread::id> m_OwnerThread{};

    mutable std::mutex m_StateMutex;
    mutable std::condition_variable m_HoldsEnded;
    State m_State = State::Stopped;
    mutable uint32_t m_Holds = 0;
    std::atomic<bool> m_Running{false};
};
} // namespace HubraLite
