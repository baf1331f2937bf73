#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "linux/CallPlace.h"
#include "linux/Lock.h"

namespace KalvoSDK
{
// The lifetime of a part of the library that the application starts and
// stops through its exports: the integrated engine behind the HubraSdk_
// connection, and each component (Devices_, Calibration_, InterHubra_). When
// it starts and stops, what may use it meanwhile, and which threads are inside
// it.
//
//   Stopped  --Start-->  Starting  --start() gave true-->      Running
//                        Starting  --start() false or threw--> Stopped (undo()
//                                     ran first)
//   Running  --Stop-->   Stopping  --beforeWait(), holds ended,
//                                     stop()-->                Stopped (also
//                                     when stop() fails or throws)
//   Running  --StopAtProcessEnd-->  Stopping (for good: threads stopped,
//                                   nothing deleted)
//
// Start and Stop change nothing in any other state and say why. Every use of
// the running part takes a Hold: granted only in Running (refused at once
// otherwise, never waited for); Stop refuses new holds first, then waits for
// those taken to end, then runs the stop. A step that throws is logged (one
// line with the tag) and counts as failed; the state always reaches Stopped or
// Running, never one no call leaves.
//
// Whether a call may start or stop the part at all is not decided here: the
// one rule for such calls (linux/CallPlace.h) decides, and this lifetime tells
// it whether the calling thread is inside the part already
// (IsCallingThreadInside).
//
// Threads: Start and Stop run on application threads; an Owner (the engine's
// connection) serialises them with m_LifecycleMutex and records its thread in
// m_OwnerThread. The state, the hold count and the thread inside Start or
// Stop are guarded by m_StateMutex; IsRunning reads an atomic copy. Holds and
// callback scopes are marked in the thread's own chains (one thread-local
// place), so each thread knows what it is inside of.
class Lifetime
{
public:
    enum class State
    {
        Stopped,
        Starting,
        Running,
        Stopping,
    };

    // What Start or Stop did.
    enum class Outcome
    {
        Done,           // the transition ran and succeeded
        Failed,         // the step answered false (Start: undone, Stopped; Stop: Stopped)
        Threw,          // the step threw (one line); as Failed otherwise
        AlreadyRunning, // Start in Running: nothing done
        NotRunning,     // Stop in Stopped or Starting: nothing done
        Busy,           // Start in Starting or Stopping, Stop in Stopping: nothing done
    };

    // name: the part in the lines ("The engine"); notRunningText: the line of
    // a hold asked for with a tag while the part does not run.
    Lifetime(const char* name, const char* notRunningText);
    // A part destroyed while not stopped counts as stopped from then on
    // (linux/ForkedChild.h).
    ~Lifetime();
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // The lifetime held by the calling thread for the time of the object:
    // Start, Stop and whatever must not overlap them run under it.
    class Owner
    {
    public:
        explicit Owner(Lifetime& lifetime);
        ~Owner();
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;

    private:
        friend class Lifetime;
        Lifetime& m_Lifetime;
        KalvoSDK::UniqueLock<KalvoSDK::MutexHeldAcrossCallbacks> m_Lock;
    };

    // A hold on the running part: true while held, and then the part stays
    // whole until it ends. Lives on the stack of the thread that took it;
    // neither copied nor moved.
    class [[nodiscard]] Hold
    {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        explicit operator bool() const { return m_Lifetime != nullptr; }

    private:
        friend class Lifetime;
        explicit Hold(const Lifetime* lifetime);

        const Lifetime* m_Lifetime;
        const Hold* m_Outer;
    };

    // Marks the calling thread as inside one of the part's callbacks (and,
    // for the one rule, inside a callback of the library) for the time of
    // the object.
    class CallbackScope
    {
    public:
        explicit CallbackScope(const Lifetime& lifetime);
        ~CallbackScope();
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

    private:
        friend class Lifetime;
        const Lifetime* m_Lifetime;
        const CallbackScope* m_Outer;
        const PlatformSpecific::CallbackMark m_Mark;
    };

    // Stopped -> Starting -> Running when start() gives true (Done). When it
    // gives false (Failed) or throws (Threw, one error line with the tag),
    // undo() runs (a throw there is logged too) and the state goes back to
    // Stopped. AlreadyRunning or Busy, running nothing, in any other state.
    Outcome Start(std::string_view tag, const std::function<bool()>& start, const std::function<void()>& undo);

    // Running -> Stopping: refuses new holds, runs beforeWait() (which ends
    // what the holds may be waiting for), waits for the holds taken to end,
    // runs stop(), then -> Stopped whatever stop() did: Done when it gave
    // true, Failed when false, Threw (one line) when it threw. NotRunning or
    // Busy, running nothing, in any other state.
    Outcome Stop(std::string_view tag, const std::function<void()>& beforeWait, const std::function<bool()>& stop);

    // At the end of the process (exit() on one of the part's threads):
    // Running -> Stopping for good, running stopThreads() without waiting for
    // holds (their threads may never return). Nothing while another thread
    // owns the lifetime, which then stops the part itself.
    void StopAtProcessEnd(const std::function<void()>& stopThreads);

    // A hold, or (not Running) an empty one and, with a tag, one error line
    // with it (the not-running text).
    [[nodiscard]] Hold Acquire(const char* tag = nullptr) const;

    // The one road of every request that waits for one of the part's threads
    // (of the kind awaited), the engine's and the components' alike: asks the
    // rule for waiting requests (PlatformSpecific::IsWaitRefusedHere, told
    // whether the calling thread runs this part's start or stop), then takes
    // a hold. Refused: an empty hold and `refused` set, after one refusal
    // line (naming the innermost export, else the tag). Not Running: an empty
    // hold after one error line with the tag (the not-running text).
    [[nodiscard]] Hold AcquireForRequest(std::string_view tag,
                                         PlatformSpecific::ServiceThread awaited,
                                         bool& refused) const;

    // True when the owner holds this lifetime and the calling thread is the
    // one that took it: what a step that needs the owner checks.
    bool IsOwnedBy(const Owner& owner) const;
    // True on the thread inside Start or Stop, inside a hold or inside one of
    // the part's callbacks: a call there that starts or stops the part, or
    // waits for it, would wait for itself.
    bool IsCallingThreadInside() const;
    // True on the thread that owns the lifetime or runs Start or Stop, or
    // inside a hold.
    bool IsInsideStartStopOrHold() const;
    // True on the thread that owns the lifetime or runs Start or Stop: a
    // request there that waits for the part could not be ended by its stop.
    bool IsInsideStartOrStop() const;
    // True inside one of the part's callbacks (a CallbackScope of it).
    bool IsInsideCallback() const;

    State GetState() const;
    // True while Running; any thread, no lock.
    bool IsRunning() const { return m_Running.load(); }

private:
    bool IsInsideHold() const;
    // True, one more hold counted, while Running.
    bool CountHold() const;
    void LogNotRunning(std::string_view tag) const;
    // Runs the step; false, with one line "<name> could not <what>: <why>",
    // when it throws. threw tells which.
    bool RunStep(std::string_view tag, const char* what, const std::function<bool()>& step, bool& threw) const;

    const char* const m_Name;
    const char* const m_NotRunningText;

    // Held across callbacks of the application on purpose: the start and stop
    // it serialises write lines (OnLog) and call OnConnect and OnDisconnect
    // under it. Only starts and stops take it, and those are refused inside
    // callbacks, so no callback waits for it.
    KalvoSDK::MutexHeldAcrossCallbacks m_LifecycleMutex;
    std::atomic<std::thread::id> m_OwnerThread{};

    mutable KalvoSDK::Mutex m_StateMutex;
    mutable KalvoSDK::ConditionVariable m_HoldsEnded;
    State m_State = State::Stopped;
    mutable uint32_t m_Holds = 0;
    std::thread::id m_TransitionThread{};
    std::atomic<bool> m_Running{false};
};
} // namespace KalvoSDK
