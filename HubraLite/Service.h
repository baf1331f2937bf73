#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HubraLite/CommandQueue.h"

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
// Threads: Start and Stop run on a controlling thread and are serialised by
// m_LifecycleMutex (OnStarting runs inside Start); OnStart, Update and
// GetSecondsUntilNextDuty run on the service thread only. Wake runs on any
// thread. The running, wake-pending and sleeping flags are atomics;
// m_WakeMutex with m_WakeCondition ends the sleep (a producer takes the mutex
// and notifies only when the thread sleeps).
// A tick that runs out of memory (std::bad_alloc) loses its work, writes one
// line (at most one a second, counting those held back) and the service goes
// on with its next tick.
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

    // Starts the service's thread; true when it runs (also when it ran
    // already). False, with one error line naming the service and the
    // system's reason, when the thread could not be started: the service is
    // as before the call (not running, its queues refusing work).
    bool Start();
    // Clears the running flag. With join the call waits for the thread to end;
    // without, the thread ends after its current tick and is joined by the
    // next Start or by the destructor.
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
    // Called once on the service thread before the first tick.
    virtual void OnStart() {}
    // Called once on the service thread after its last tick, before its
    // queues close.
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

    void Run();
    // One tick; a tick that runs out of memory (std::bad_alloc) is dropped
    // with one line through the limiter below, and the service goes on.
    void Tick(double deltaSeconds);
    void JoinThread(const char* tag);
    void SetQueuesOpen(bool open);

    const std::string m_Name;
    const KalvoSDK::PlatformSpecific::ServiceThread m_ThreadKind;
    std::atomic<bool> m_Running{false};
    const uint32_t m_UpdateInterval;
    std::unique_ptr<std::thread> m_Thread;

    std::mutex m_LifecycleMutex;
    // Set by Wake, cleared by the service thread just before a tick.
    std::atomic<bool> m_WakePending{false};
    // True while the service thread waits (or is about to wait) on the condition.
    std::atomic<bool> m_Sleeping{false};
    std::mutex m_WakeMutex;
    std::condition_variable m_WakeCondition;

    std::mutex m_QueuesMutex;
    std::vector<CommandQueue*> m_CommandQueues;

    // The limiter of the lines of ticks that ran out of memory: at most one
    // line a second, the next one counting those held back (service thread
    // only).
    std::chrono::steady_clock::time_point m_LastTickFailureLine{};
    bool m_TickFailureLineWritten = false;
    uint64_t m_TickFailuresHeldBack = 0;
};
} // namespace HubraLite
