#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HubraLite/CommandQueue.h"
#include "linux/Lock.h"

namespace HubraLite
{
// A named engine worker with one thread of its own (named after the service)
// that calls Update when there is something to do: when work was handed to it
// (Wake) or when its next timed duty is due (GetSecondsUntilNextDuty, asked
// after every tick), whichever comes first. The update interval is the
// shortest time between the starts of two ticks for timed duties; work handed
// in is taken at once. Update gets the seconds elapsed since the previous tick.
// A service that cannot tell its next duty ticks every interval.
//
// Threads: Start (or BeginStart and FinishStart, on one thread) and Stop run
// on controlling threads; m_LifecycleMutex guards the thread handle
// (OnStarting runs inside BeginStart under it), and nothing is logged, waited
// for or joined while it is held: a stop takes the thread out under the lock
// and joins it after. OnStart, OnStarted, Update,
// GetSecondsUntilNextDuty and OnStop run on the service thread only, and so
// does the limiter of the tick lines. m_StartMutex with m_StartCondition
// hands the outcome of OnStart to the Start that waits for it; the lines the
// thread writes until then reach OnLog once it is handed over, so that the
// Start waits for no code of the application (OnStarted, after the
// hand-over, makes the start's calls into it). Wake runs on any thread. The
// running, wake-pending and sleeping flags are atomics; m_WakeMutex with
// m_WakeCondition ends the sleep (a producer takes the mutex and notifies
// only when the thread sleeps).
// Nothing the service's code throws ends the process: a tick that throws
// (std::bad_alloc, any std::exception, anything else) loses its work and
// writes one line (at most one a second, counting those held back; a line
// that could not be written is written once memory is there again); an
// OnStart that throws fails the Start that waits for it, and the thread ends;
// an OnStarted that throws is logged and the ticks follow;
// an OnStop that throws is logged, and the queues close and the thread ends
// all the same. A line the service writes that cannot be made is dropped.
// Command queues attached with AttachCommandQueue are open exactly while the
// service thread runs, and wake the service when a command is enqueued (the
// service is their ICommandQueueRunner).
//
// A derived service must be stopped (joined) before it is destroyed: the base
// destructor runs after the derived parts are gone.
class Service : public ICommandQueueRunner
{
public:
    explicit Service(std::string name, uint32_t updateIntervalMicroseconds = 1000);
    virtual ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts the service's thread and waits until its OnStart has run; true
    // when it runs (also when it ran already). False, with one error line
    // naming the service and the reason, when the thread could not be
    // started (the system's reason) or OnStart threw (what it threw; the
    // thread ends by itself, not waited for, and is joined by the next Start,
    // a stop or the destructor): the service is as before the call (not
    // running, its queues refusing work) and a later Start tries anew. Start
    // waits for no code of the application: not for OnStarted, nor for the
    // lines its thread writes (they reach OnLog once it has the outcome).
    bool Start();

    // What BeginStart did, for the FinishStart of the same start.
    class PendingStart;
    // Start in two halves, for a caller that starts several services side by
    // side (the engine's connect) and waits for their OnStarts together:
    // BeginStart does what Start does before its wait (the service thread is
    // started and runs OnStart meanwhile; a start that fails at once leaves
    // the service as before, its line not yet written); FinishStart, on the
    // same thread, waits for the outcome and writes the lines Start writes,
    // answering as Start. Start is FinishStart(BeginStart()). A begun start
    // need not be finished: a stop ends it as it ends a running service (its
    // OnStarted runs, as after any start whose OnStart went through).
    PendingStart BeginStart();
    bool FinishStart(const PendingStart& begun);
    // Clears the running flag. With join the call waits for the thread to end;
    // without, the thread ends after its current tick and is joined by the
    // next Start or by the destructor. Asked on the service's own thread it
    // never joins (the thread is joined later), and it takes no lock there.
    // Of two stops at once one joins the thread; the other returns without
    // waiting for it.
    void Stop(bool join = true);
    bool IsRunning() const { return m_Running.load(); }

    // Any thread: work was handed to the service (a command, a frame, a stream,
    // an inbox record); its thread ticks as soon as it can. Cheap when a wake
    // is already pending or the thread is busy: no lock, no notification.
    void Wake();

    const std::string& GetName() const { return m_Name; }
    // The kind of the service's thread, by its name, for the rule of waiting
    // requests.
    KalvoSDK::PlatformSpecific::ServiceThread GetThreadKind() const final { return m_ThreadKind; }

    // Any thread: closes the service's command queues (every command queued
    // or waited for through them is aborted, later ones are refused) while
    // its thread goes on; the first step of a stop that must not wait for
    // the requests in flight. The next Start opens them again.
    void CloseCommandQueues() { SetQueuesOpen(false); }
    uint32_t GetUpdateInterval() const { return m_UpdateInterval; }

    // True on the thread of any service (for calls that must never run from
    // an engine thread, such as stopping the engine).
    static bool IsCurrentThreadAServiceThread();

    // Nanoseconds the loop sleeps before a tick due "every interval": the
    // interval minus the last update's duration, at least one microsecond.
    static int64_t ComputeSleepNanoseconds(uint32_t intervalMicroseconds, int64_t lastUpdateNanoseconds);

    // GetSecondsUntilNextDuty: nothing timed, the service sleeps until woken.
    static constexpr double s_NoTimedDuty = 1.0e30;

protected:
    // Service thread, after each tick: seconds from now until the next timed
    // duty, 0 for "every interval", s_NoTimedDuty when only work handed in
    // needs a tick. The default ticks every interval.
    virtual double GetSecondsUntilNextDuty() const { return 0.0; }

    // Called by Start on the calling thread, under the lifecycle lock, before
    // the service thread is created.
    virtual void OnStarting() {}
    // Called once on the service thread before the first tick; the Start
    // that started the thread waits for it. Throwing fails that Start. It
    // calls no code of the application (a line it writes reaches OnLog only
    // once the Start has its outcome): the application may hold, around the
    // start, a lock that its callbacks take.
    virtual void OnStart() {}
    // Called once on the service thread after OnStart, once its outcome is
    // handed over (to the Start waiting for it, or to the FinishStart that
    // will take it), before the first tick; nothing waits for it.
    // The place for what a start hands to the application's callbacks. What
    // it throws is said in one line, and the service goes on.
    virtual void OnStarted() {}
    // Called once on the service thread after its last tick, before its
    // queues close (not after an OnStart that threw).
    virtual void OnStop() {}
    // One tick; the argument is the time since the previous tick in seconds.
    virtual void Update(double deltaSeconds) = 0;

    // Ties a queue of this service to its thread: closed (refusing commands)
    // while the thread does not run, opened when it starts, closed and emptied
    // (every command aborted) when it ends. The queue must outlive the service's
    // thread.
    void AttachCommandQueue(CommandQueue& queue);
    // Unties a queue attached before: it is closed (everything in it aborted)
    // and no longer opened with the thread.
    void DetachCommandQueue(CommandQueue& queue);

    // For derived destructors: a thread that still runs, or still waits to be
    // joined, is stopped and joined while the derived parts exist. Does
    // nothing (and logs nothing) after a stop with join.
    void StopBeforeDestruction();

private:
    // A command was enqueued on a queue this service runs: Wake.
    void OnCommandEnqueued() final { Wake(); }

    // The outcome of OnStart, handed from the service thread to Start.
    enum class StartState
    {
        Starting,
        Started,
        Failed,
    };
    // Room for the text of what a tick or OnStart threw (cut to fit).
    static constexpr size_t s_FailureTextSize = 160;

    // Under m_LifecycleMutex, with no thread left: OnStarting, the queues
    // opened and the thread started; a failure is noted in `begun`, and the
    // service is then as before (not running).
    void LaunchUnderLock(PendingStart& begun);
    // The service thread itself; false, with the system's reason in
    // `failure`, when it could not be started.
    bool StartServiceThread(char (&failure)[s_FailureTextSize]);

    void Run();
    // OnStart, its outcome handed to the waiting Start; false when it threw.
    bool RunOnStart();
    // OnStarted; what it throws is said in one line.
    void RunOnStarted();
    // The ticks, from the time given, until the service is stopped.
    void RunTicks(std::chrono::steady_clock::time_point previousTick);
    // OnStop; what it throws is logged.
    void RunOnStop();
    // One tick; one that throws is dropped with one line through the limiter
    // below, and the service goes on.
    void Tick(double deltaSeconds);
    // GetSecondsUntilNextDuty; 0 (every interval) when it throws.
    double SecondsUntilNextDuty() const;
    // The limiter of the tick lines: notes a tick that threw (what: null for
    // std::bad_alloc) and writes its line when one may be written.
    void NoteTickFailure(const char* what);
    // Writes the line of the ticks that threw and were not reported yet, when
    // a second has passed since the last line (or at once, as the thread
    // ends); they count as reported only once the line was written.
    void WriteTickFailureLine(bool evenWithinASecond);
    // Waits for the outcome of the OnStart of the thread this Start started;
    // false, with the text of what it threw, when it failed.
    bool AwaitStart(char (&failure)[s_FailureTextSize]);
    // Joins a thread taken out of m_Thread (outside any lock) and writes
    // "Stopped Service" with the tag, unless its OnStart threw.
    void JoinTaken(std::unique_ptr<std::thread> thread, const char* tag);
    // Opens or closes every attached queue, one at a time, each outside
    // m_QueuesMutex (closing aborts commands, whose callbacks may log); a
    // queue whose close throws does not keep the others open.
    void SetQueuesOpen(bool open);

    const std::string m_Name;
    const KalvoSDK::PlatformSpecific::ServiceThread m_ThreadKind;
    std::atomic<bool> m_Running{false};
    const uint32_t m_UpdateInterval;
    std::unique_ptr<std::thread> m_Thread;

    KalvoSDK::Mutex m_LifecycleMutex;
    KalvoSDK::Mutex m_StartMutex;
    KalvoSDK::ConditionVariable m_StartCondition;
    StartState m_StartState = StartState::Started;
    // What OnStart threw, while m_StartState is Failed.
    char m_StartFailure[s_FailureTextSize] = {};
    // Set by Wake, cleared by the service thread just before a tick.
    std::atomic<bool> m_WakePending{false};
    // True while the service thread waits (or is about to wait) on the condition.
    std::atomic<bool> m_Sleeping{false};
    KalvoSDK::Mutex m_WakeMutex;
    KalvoSDK::ConditionVariable m_WakeCondition;

    KalvoSDK::Mutex m_QueuesMutex;
    std::vector<CommandQueue*> m_CommandQueues;

    // The limiter of the lines of ticks that threw: at most one line a
    // second, the next one counting those held back (service thread only).
    // A failure counts as reported only once a line for it was written.
    std::chrono::steady_clock::time_point m_LastTickFailureLine{};
    bool m_TickFailureLineWritten = false;
    // Ticks that threw since the last line written.
    uint64_t m_TickFailuresUnreported = 0;
    // The last of them: ran out of memory, or what it threw.
    bool m_LastTickFailureWasMemory = true;
    char m_LastTickFailure[s_FailureTextSize] = {};
};

// What BeginStart did: the service's thread runs its OnStart, or it was
// running already, or the start failed at once (and why). Kept by the caller
// that began the start, until its FinishStart.
class Service::PendingStart
{
private:
    friend class Service;
    enum class Step
    {
        // Running already (or asked on its own thread while running): true.
        Running,
        // Asked on its own thread after a stop: false, with no line.
        Stopped,
        // The thread runs OnStart: FinishStart waits for its outcome.
        Awaiting,
        // Failed at once, `failure` saying why.
        ThreadRefused,
        StartingThrew,
    };
    Step m_Step = Step::Running;
    char m_Failure[s_FailureTextSize] = {};

public:
    // False when the start failed at once (FinishStart then writes why).
    bool MayStillStart() const { return m_Step != Step::ThreadRefused && m_Step != Step::StartingThrew; }
};
} // namespace HubraLite
