/*
 * Runs the engine's lifetime as a state machine whose actual starting and stopping work comes in
 * as callables. Two mutexes share the job: an Owner keeps the lifecycle mutex for a whole start or
 * stop, while the state mutex is taken only for short reads and changes, so Acquire can answer
 * while a slow start is still running. A stop first closes the state to new holds and then sleeps
 * until the last Hold destructor reports a count of zero. Thread-local chains of holds and
 * callback scopes let IsCallRefused recognise a thread that would end up waiting for itself.
 */
#include "HubraLite/HubraLiteConnectionLifetime.h"

#include <exception>

#include "SDKBase/Log.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
namespace
{
// The holds the calling thread has taken and the lifetime callbacks it runs,
// innermost first, each chained through the objects themselves.
thread_local const ConnectionLifetime::Hold* t_InnermostHold = nullptr;
thread_local const ConnectionLifetime::CallbackScope* t_InnermostCallback = nullptr;
} // namespace

ConnectionLifetime::Owner::Owner(ConnectionLifetime& lifetime)
    : m_Lifetime(lifetime)
    , m_Lock(lifetime.m_LifecycleMutex)
{
    // The id is stored only once m_Lock has the mutex, so it names the thread that really owns the
    // lifetime.
    m_Lifetime.m_OwnerThread.store(std::this_thread::get_id());
}

ConnectionLifetime::Owner::~Owner()
{
    // Runs before m_Lock is destroyed and releases the mutex; clearing the id after the release
    // could wipe out the id of the next owner.
    m_Lifetime.m_OwnerThread.store(std::thread::id());
}

ConnectionLifetime::Hold::Hold(const ConnectionLifetime* lifetime)
    : m_Lifetime(lifetime)
    , m_Outer(t_InnermostHold)
{
    // An empty hold is never linked into the chain, so it does not make the thread count as inside
    // the engine.
    if (m_Lifetime != nullptr)
    {
        t_InnermostHold = this;
    }
}

ConnectionLifetime::Hold::~Hold()
{
    if (m_Lifetime == nullptr)
    {
        return;
    }
    // Restoring the outer hold relies on holds ending in reverse order on the thread that took
    // them: with A taken before B, ending B makes A innermost again.
    t_InnermostHold = m_Outer;
    std::lock_guard<std::mutex> lock(m_Lifetime->m_StateMutex);
    // The count drops and the signal is sent under the state mutex, so Stop cannot miss the wakeup
    // between testing the count and going to sleep.
    if (--m_Lifetime->m_Holds == 0)
    {
        m_Lifetime->m_HoldsEnded.notify_all();
    }
}

ConnectionLifetime::CallbackScope::CallbackScope(const ConnectionLifetime& lifetime)
    : m_Lifetime(&lifetime)
    , m_Outer(t_InnermostCallback)
{
    t_InnermostCallback = this;
}

ConnectionLifetime::CallbackScope::~CallbackScope()
{
    t_InnermostCallback = m_Outer;
}

bool ConnectionLifetime::Start(const Owner& /*owner*/, const char* tag, const std::function<bool()>& start,
                               const std::function<void()>& undo)
{
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        if (m_State != State::Stopped)
        {
            return true;
        }
        m_State = State::Starting;
    }
    // Stays false when start() throws, so an exception takes the same undo path as a plain
    // refusal.
    bool started = false;
    try
    {
        started = start();
    }
    catch (const std::exception& exception)
    {
        KalvoSDK::Log::Error(tag, "The engine could not start: {}", exception.what());
    }
    catch (...)
    {
        KalvoSDK::Log::Error(tag, "The engine could not start: unknown failure");
    }
    if (!started)
    {
        // Holds are refused while Starting, so nothing uses what is undone.
        undo();
        SetState(State::Stopped);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_State = State::Running;
    // Set under the same lock as the state, so the lock-free copy turns true only together with
    // Running.
    m_Running.store(true);
    return true;
}

bool ConnectionLifetime::Stop(const Owner& /*owner*/, const std::function<void()>& stop)
{
    {
        // New holds are refused from here on; the ones taken end without
        // waiting for anything this thread does.
        std::unique_lock<std::mutex> lock(m_StateMutex);
        if (m_State != State::Running)
        {
            return false;
        }
        m_State = State::Stopping;
        m_Running.store(false);
        // The wait gives up the state mutex while it sleeps, which lets hold destructors get in to
        // count down. With two holds out, the first to end leaves 1 and sends no signal; the
        // second reaches 0 and wakes this thread.
        m_HoldsEnded.wait(lock, [this] { return m_Holds == 0; });
    }
    // Runs without the state mutex, so threads being stopped can still call Acquire or GetState
    // and get their answer instead of blocking.
    stop();
    SetState(State::Stopped);
    return true;
}

void ConnectionLifetime::StopAtProcessEnd(const std::function<void()>& stopThreads)
{
    // The thread that ends the process may be the one a stop is joining; then
    // that stop owns the engine and nothing more is done here.
    std::unique_lock<std::mutex> lifecycle(m_LifecycleMutex, std::try_to_lock);
    if (!lifecycle.owns_lock())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        if (m_State != State::Running)
        {
            return;
        }
        // The state is never moved on to Stopped from here, so a later Stop finds no Running state
        // and returns false.
        m_State = State::Stopping;
        m_Running.store(false);
    }
    stopThreads();
}

ConnectionLifetime::Hold ConnectionLifetime::Acquire(const char* tag) const
{
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        if (m_State == State::Running)
        {
            ++m_Holds;
            // Hold can be neither copied nor moved, so it is built directly in the caller's
            // variable; the address its constructor links into the chain therefore stays valid.
            return Hold(this);
        }
    }
    if (tag != nullptr)
    {
        KalvoSDK::Log::Error(tag, "The engine is not running; connect first.");
    }
    return Hold(nullptr);
}

bool ConnectionLifetime::IsCallRefused(const char* tag) const
{
    // Every thread the library starts: the services', the bridges' and HID
    // devices', the network peers' and the dongle library's.
    if (KalvoSDK::PlatformSpecific::IsCurrentThreadALibraryThread())
    {
        KalvoSDK::Log::Error(tag, "The engine cannot be started or stopped from one of its own threads, such as "
                                  "inside a callback.");
        return true;
    }
    // Tested before the wider check below, which also covers callbacks, so that the log line names
    // the callback as the reason.
    if (IsInsideCallback())
    {
        KalvoSDK::Log::Error(tag, "The engine cannot be connected, disconnected or shut down inside OnConnect or "
                                  "OnDisconnect.");
        return true;
    }
    if (IsCallingThreadInside())
    {
        KalvoSDK::Log::Error(tag, "The engine cannot be started or stopped from inside another call of the library, "
                                  "such as from a log callback.");
        return true;
    }
    return false;
}

bool ConnectionLifetime::IsCallingThreadInside() const
{
    return IsInsideStartStopOrHold() || IsInsideCallback();
}

bool ConnectionLifetime::IsInsideStartStopOrHold() const
{
    // Without an owner the stored id is the default one, which equals no running thread's id. Only
    // the calling thread ever stores its own id, so the comparison is reliable without the
    // lifecycle mutex.
    return m_OwnerThread.load() == std::this_thread::get_id() || IsInsideHold();
}

bool ConnectionLifetime::IsInsideHold() const
{
    // The whole chain is walked because holds of several lifetimes can be nested on one thread,
    // and the innermost may belong to another one.
    for (const Hold* hold = t_InnermostHold; hold != nullptr; hold = hold->m_Outer)
    {
        if (hold->m_Lifetime == this)
        {
            return true;
        }
    }
    return false;
}

bool ConnectionLifetime::IsInsideCallback() const
{
    for (const CallbackScope* scope = t_InnermostCallback; scope != nullptr; scope = scope->m_Outer)
    {
        if (scope->m_Lifetime == this)
        {
            return true;
        }
    }
    return false;
}

ConnectionLifetime::State ConnectionLifetime::GetState() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_State;
}

void ConnectionLifetime::SetState(State state)
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    // Leaves m_Running alone: both callers set Stopped at points where that flag is already false.
    m_State = state;
}
} // namespace HubraLite
