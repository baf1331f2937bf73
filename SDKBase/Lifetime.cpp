/*
 * Takes a part of the library through Stopped, Starting, Running and Stopping, and lets threads
 * hold it while they use it. Start and Stop run the caller's steps outside m_StateMutex; the state
 * they set first turns other starts, stops and new holds away meanwhile. Holds are counted only
 * while Running, so Stop can refuse new ones, wait for the count to reach zero and then run its
 * last step. Chains of holds and callbacks kept per thread, with the recorded owner and transition
 * threads, tell whether the calling thread is already inside the part.
 */
#include "SDKBase/Lifetime.h"

#include <exception>

#include "SDKBase/Log.h"
#include "linux/ForkedChild.h"
#include "linux/Lock.h"

namespace KalvoSDK
{
namespace
{
// The holds the calling thread has taken and the lifetime callbacks it runs,
// innermost first, each chained through the objects themselves.
// Reached by every hold: initial-exec, as every thread-local of the library.
struct InsideLifetimes
{
    const Lifetime::Hold* innermostHold = nullptr;
    const Lifetime::CallbackScope* innermostCallback = nullptr;
};
thread_local InsideLifetimes t_Inside;

// The refusals of the rules the lifetimes ask (linux/CallPlace.h) go to the
// library's log, at error level under the refused function's name.
void WriteRefusalToTheLog(std::string_view function, std::string_view text)
{
    if (Log::ShouldLog(Log::Level::Error))
    {
        Log::Write(Log::Level::Error, function, text);
    }
}
// The comma expression installs the writer during static initialisation; the bool exists only to
// give that call a place to run.
[[maybe_unused]] const bool s_RefusalsLogged = (PlatformSpecific::SetRefusalLineWriter(&WriteRefusalToTheLog), true);
} // namespace

Lifetime::Lifetime(const char* name, const char* notRunningText)
    : m_Name(name)
    , m_NotRunningText(notRunningText)
{
}

Lifetime::~Lifetime()
{
    // Start's count is still open unless the part came back to Stopped, as after StopAtProcessEnd,
    // which leaves it Stopping; this closes it.
    if (m_State != State::Stopped)
    {
        PlatformSpecific::CountLibraryPartStopped();
    }
}

Lifetime::Owner::Owner(Lifetime& lifetime)
    : m_Lifetime(lifetime)
    , m_Lock(lifetime.m_LifecycleMutex)
{
    // Stored only once the lifecycle mutex is held. The field is atomic because
    // IsInsideStartOrStop reads it without that mutex.
    m_Lifetime.m_OwnerThread.store(std::this_thread::get_id());
}

bool Lifetime::IsOwnedBy(const Owner& owner) const
{
    return &owner.m_Lifetime == this && owner.m_Lock.owns_lock() &&
           m_OwnerThread.load() == std::this_thread::get_id();
}

Lifetime::Owner::~Owner()
{
    // The destructor body runs before m_Lock is released, so this cannot erase the id of the next
    // owner.
    m_Lifetime.m_OwnerThread.store(std::thread::id());
}

// Counts nothing itself: CountHold has already added the hold that the destructor takes off. A
// null lifetime makes an empty hold, which is neither chained nor counted.
Lifetime::Hold::Hold(const Lifetime* lifetime)
    : m_Lifetime(lifetime)
    , m_Outer(t_Inside.innermostHold)
{
    if (m_Lifetime != nullptr)
    {
        t_Inside.innermostHold = this;
    }
}

Lifetime::Hold::~Hold()
{
    if (m_Lifetime == nullptr)
    {
        return;
    }
    // Restoring the outer hold is right only if holds end on the thread that took them, in reverse
    // order.
    t_Inside.innermostHold = m_Outer;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Lifetime->m_StateMutex);
    if (--m_Lifetime->m_Holds == 0)
    {
        m_Lifetime->m_HoldsEnded.notify_all();
    }
}

Lifetime::CallbackScope::CallbackScope(const Lifetime& lifetime)
    : m_Lifetime(&lifetime)
    , m_Outer(t_Inside.innermostCallback)
{
    t_Inside.innermostCallback = this;
}

Lifetime::CallbackScope::~CallbackScope()
{
    t_Inside.innermostCallback = m_Outer;
}

// Keeps exceptions from leaving a transition half done: they are logged and become false, and
// threw tells them from a step that returned false.
bool Lifetime::RunStep(std::string_view tag, const char* what, const std::function<bool()>& step, bool& threw) const
{
    threw = false;
    try
    {
        return step();
    }
    catch (const std::exception& exception)
    {
        threw = true;
        Log::Error(tag, "{} could not {}: {}", m_Name, what, exception.what());
    }
    catch (...)
    {
        threw = true;
        Log::Error(tag, "{} could not {}: unknown failure", m_Name, what);
    }
    return false;
}

Lifetime::Outcome Lifetime::Start(std::string_view tag, const std::function<bool()>& start,
                                  const std::function<void()>& undo)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StateMutex);
        if (m_State == State::Running)
        {
            return Outcome::AlreadyRunning;
        }
        if (m_State != State::Stopped)
        {
            return Outcome::Busy;
        }
        m_State = State::Starting;
        m_TransitionThread = std::this_thread::get_id();
        // In use until it is stopped again: a fork() meanwhile leaves a child
        // that uses nothing of the library (linux/ForkedChild.h).
        PlatformSpecific::CountLibraryPartStarted();
    }
    bool threw = false;
    const bool started = RunStep(tag, "start", start, threw);
    if (!started)
    {
        // Holds are refused while Starting, so nothing uses what is undone.
        bool undoThrew = false;
        // A failure to undo is logged but does not change the outcome, which depends on the start
        // step alone.
        RunStep(tag, "undo its start", [&] { undo(); return true; }, undoThrew);
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StateMutex);
    m_TransitionThread = std::thread::id();
    m_State = started ? State::Running : State::Stopped;
    m_Running.store(started);
    if (started)
    {
        return Outcome::Done;
    }
    PlatformSpecific::CountLibraryPartStopped();
    return threw ? Outcome::Threw : Outcome::Failed;
}

Lifetime::Outcome Lifetime::Stop(std::string_view tag, const std::function<void()>& beforeWait,
                                 const std::function<bool()>& stop)
{
    {
        // New holds are refused from here on.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StateMutex);
        if (m_State == State::Stopping)
        {
            return Outcome::Busy;
        }
        if (m_State != State::Running)
        {
            return Outcome::NotRunning;
        }
        m_State = State::Stopping;
        m_Running.store(false);
        m_TransitionThread = std::this_thread::get_id();
    }
    // What the holds taken may be waiting for ends first; then they end
    // without waiting for anything this thread does.
    bool threw = false;
    // A throw here does not end the stop: the wait and the stop step still follow.
    bool stopped = RunStep(tag, "stop", [&] { beforeWait(); return true; }, threw);
    {
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_StateMutex);
        // The calling thread must have no hold on this lifetime, since the wait would then never
        // end.
        m_HoldsEnded.wait(lock, [this] { return m_Holds == 0; });
    }
    bool stopThrew = false;
    // RunStep stands first so that && cannot skip it. If beforeWait threw and stop returns true,
    // stopped stays false and the outcome is Threw, yet the state still becomes Stopped.
    stopped = RunStep(tag, "stop", stop, stopThrew) && stopped;
    threw = threw || stopThrew;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StateMutex);
    m_TransitionThread = std::thread::id();
    m_State = State::Stopped;
    PlatformSpecific::CountLibraryPartStopped();
    if (stopped)
    {
        return Outcome::Done;
    }
    return threw ? Outcome::Threw : Outcome::Failed;
}

void Lifetime::StopAtProcessEnd(const std::function<void()>& stopThreads)
{
    // The thread that ends the process may be the one a stop is joining; then
    // that stop owns the part and nothing more is done here.
    KalvoSDK::UniqueLock<KalvoSDK::MutexHeldAcrossCallbacks> lifecycle(m_LifecycleMutex, std::try_to_lock);
    if (!lifecycle.owns_lock())
    {
        return;
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StateMutex);
        if (m_State != State::Running)
        {
            return;
        }
        // Stays Stopping for good, so later holds are refused and a later Start or Stop returns
        // Busy. Holds already taken are not waited for.
        m_State = State::Stopping;
        m_Running.store(false);
    }
    stopThreads();
}

// Checks the state and counts under one lock, so a hold is either seen by Stop's wait or refused.
bool Lifetime::CountHold() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StateMutex);
    if (m_State != State::Running)
    {
        return false;
    }
    ++m_Holds;
    return true;
}

void Lifetime::LogNotRunning(std::string_view tag) const
{
    Log::Error(tag, std::string_view(m_NotRunningText));
}

Lifetime::Hold Lifetime::Acquire(const char* tag) const
{
    if (CountHold())
    {
        return Hold(this);
    }
    // A null tag asks without logging; the caller still gets an empty hold.
    if (tag != nullptr)
    {
        LogNotRunning(tag);
    }
    return Hold(nullptr);
}

Lifetime::Hold Lifetime::AcquireForRequest(std::string_view tag,
                                           PlatformSpecific::ServiceThread awaited,
                                           bool& refused) const
{
    // Asked before counting, so a refused thread never adds a hold. The caller tells the two empty
    // holds apart by refused: true for a refused wait, false for a part that is not running.
    refused = PlatformSpecific::IsWaitRefusedHere(tag, awaited, IsInsideStartOrStop());
    if (refused)
    {
        return Hold(nullptr);
    }
    if (CountHold())
    {
        return Hold(this);
    }
    LogNotRunning(tag);
    return Hold(nullptr);
}

bool Lifetime::IsCallingThreadInside() const
{
    return IsInsideStartStopOrHold() || IsInsideCallback();
}

bool Lifetime::IsInsideStartStopOrHold() const
{
    return IsInsideHold() || IsInsideStartOrStop();
}

bool Lifetime::IsInsideStartOrStop() const
{
    const std::thread::id self = std::this_thread::get_id();
    if (m_OwnerThread.load() == self)
    {
        return true;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StateMutex);
    // Outside a transition the field holds the default id, which equals no running thread's id.
    return m_TransitionThread == self;
}

bool Lifetime::IsInsideHold() const
{
    // The chain mixes lifetimes, so it is walked to its end: with a hold on A and then one on B,
    // the search for A passes B first.
    for (const Hold* hold = t_Inside.innermostHold; hold != nullptr; hold = hold->m_Outer)
    {
        if (hold->m_Lifetime == this)
        {
            return true;
        }
    }
    return false;
}

bool Lifetime::IsInsideCallback() const
{
    for (const CallbackScope* scope = t_Inside.innermostCallback; scope != nullptr; scope = scope->m_Outer)
    {
        if (scope->m_Lifetime == this)
        {
            return true;
        }
    }
    return false;
}

Lifetime::State Lifetime::GetState() const
{
    // The answer may be out of date once the lock is released; code that needs the part to stay
    // Running takes a hold instead.
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StateMutex);
    return m_State;
}
} // namespace KalvoSDK
