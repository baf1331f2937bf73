#include "HubraLite/Service.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
using KalvoSDK::Log::Level;
using KalvoSDK::PlatformSpecific::Clock::DeadlineNow;
using KalvoSDK::PlatformSpecific::Clock::SteadyNow;

namespace
{
// The service whose thread this is, while its Run lasts (the thread's whole
// body); null on every other thread.
thread_local const Service* t_RunningService = nullptr;

// Copies the text into the buffer, cut to fit; no allocation.
void CopyText(char* buffer, size_t size, const char* text) noexcept
{
    std::strncpy(buffer, text != nullptr ? text : "", size - 1);
    buffer[size - 1] = '\0';
}

// How a step of the service went.
enum class Caught
{
    Nothing,
    OutOfMemory,
    Failure,
};

// The one catching step of a service: runs `step` and says whether it threw,
// and what (what() of a std::exception, "unknown exception" for anything
// else) into `failure` when one is given, cut to fit, without allocating.
// Nothing a step of the service throws leaves the service; a thread's
// cancellation is no failure and goes on up.
template <typename Step>
Caught RunCaught(Step&& step, char* failure = nullptr, size_t failureSize = 0)
{
    const auto tell = [&](const char* what) {
        if (failure != nullptr)
        {
            CopyText(failure, failureSize, what);
        }
    };
    try
    {
        step();
        return Caught::Nothing;
    }
    catch (const std::bad_alloc& exception)
    {
        tell(exception.what());
        return Caught::OutOfMemory;
    }
    catch (const std::exception& exception)
    {
        // jsoncpp's Json::Exception among them.
        tell(exception.what());
    }
    catch (abi::__forced_unwind&)
    {
        throw;
    }
    catch (...)
    {
        tell("unknown exception");
    }
    return Caught::Failure;
}

// RunCaught with what it threw told into a buffer of the service.
template <size_t Size, typename Step>
Caught RunCaught(char (&failure)[Size], Step&& step)
{
    return RunCaught(std::forward<Step>(step), failure, Size);
}

// Writes one line; false when it could not be made (no memory for it, or
// anything else thrown on its way), and then it is dropped. The text is made
// here, so that a line that finds no memory is known as not written.
template <typename... Args>
bool WriteLine(Level level, std::string_view tag, fmt::format_string<Args...> format, Args&&... args)
{
    if (!KalvoSDK::Log::ShouldLog(level))
    {
        return true;
    }
    return RunCaught([&] {
               const std::string text = fmt::format(format, std::forward<Args>(args)...);
               KalvoSDK::Log::Write(level, tag, text);
           }) == Caught::Nothing;
}
} // namespace

Service::Service(std::string name, uint32_t updateIntervalMicroseconds)
    : m_Name(std::move(name))
    , m_ThreadKind(KalvoSDK::PlatformSpecific::ServiceThreadNamed(m_Name))
    , m_UpdateInterval(updateIntervalMicroseconds)
{
}

Service::~Service()
{
    std::unique_ptr<std::thread> thread;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LifecycleMutex);
        // Said once per stop: a service its Stop has stopped already is not
        // stopped again.
        if (m_Running.load())
        {
            WriteLine(Level::Info, "Stop", "Stopping Service: {}", m_Name);
        }
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> wakeLock(m_WakeMutex);
            m_Running.store(false);
        }
        thread = std::move(m_Thread);
    }
    m_WakeCondition.notify_all();
    JoinTaken(std::move(thread), "Stop");
}

bool Service::Start()
{
    return FinishStart(BeginStart());
}

Service::PendingStart Service::BeginStart()
{
    PendingStart begun;
    if (t_RunningService == this)
    {
        // A service does not start itself anew from its own thread.
        begun.m_Step = m_Running.load() ? PendingStart::Step::Running : PendingStart::Step::Stopped;
        return begun;
    }
    for (;;)
    {
        std::unique_ptr<std::thread> ended;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LifecycleMutex);
            if (m_Running.load())
            {
                return begun;
            }
            ended = std::move(m_Thread);
            if (ended == nullptr)
            {
                LaunchUnderLock(begun);
                break;
            }
        }
        // A thread stopped without a join is joined first, outside the lock;
        // then the state is looked at anew.
        JoinTaken(std::move(ended), "Start");
    }
    if (!begun.MayStillStart())
    {
        // Its queues refuse work again (aborting what came in meanwhile).
        SetQueuesOpen(false);
    }
    return begun;
}

void Service::LaunchUnderLock(PendingStart& begun)
{
    m_Running.store(true);
    // A wake left from an earlier run has nothing to hand over: the first
    // tick follows one interval after the start, as always.
    m_WakePending.store(false);
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> startLock(m_StartMutex);
        m_StartState = StartState::Starting;
    }
    if (RunCaught(begun.m_Failure, [this] { OnStarting(); }) != Caught::Nothing)
    {
        begun.m_Step = PendingStart::Step::StartingThrew;
    }
    else
    {
        SetQueuesOpen(true);
        begun.m_Step = StartServiceThread(begun.m_Failure) ? PendingStart::Step::Awaiting
                                                           : PendingStart::Step::ThreadRefused;
    }
    if (!begun.MayStillStart())
    {
        // As if never started; a later Start may try anew.
        m_Running.store(false);
    }
}

bool Service::StartServiceThread(char (&failure)[s_FailureTextSize])
{
    std::string reason;
    std::unique_ptr<std::thread> thread(new (std::nothrow) std::thread());
    if (thread == nullptr)
    {
        CopyText(failure, s_FailureTextSize, "no memory");
        return false;
    }
    const auto body = [this] {
        const KalvoSDK::PlatformSpecific::ServiceThreadMark mark(m_ThreadKind);
        Run();
    };
    if (!KalvoSDK::PlatformSpecific::StartThread(*thread, m_Name.c_str(),
                                                  KalvoSDK::PlatformSpecific::ThreadRole::EndsTheProcessOnExit, body,
                                                  reason))
    {
        CopyText(failure, s_FailureTextSize, reason.c_str());
        return false;
    }
    m_Thread = std::move(thread);
    return true;
}

bool Service::FinishStart(const PendingStart& begun)
{
    switch (begun.m_Step)
    {
    case PendingStart::Step::Running: return true;
    case PendingStart::Step::Stopped: return false;
    case PendingStart::Step::ThreadRefused:
        WriteLine(Level::Error, "Start", "Service {} could not start its thread: {}", m_Name,
                  static_cast<const char*>(begun.m_Failure));
        return false;
    case PendingStart::Step::StartingThrew:
        WriteLine(Level::Error, "Start", "Service {} could not start: {}", m_Name,
                  static_cast<const char*>(begun.m_Failure));
        return false;
    case PendingStart::Step::Awaiting: break;
    }
    char failure[s_FailureTextSize] = {};
    if (!AwaitStart(failure))
    {
        // The thread ends by itself after its OnStart, handing the lines it
        // kept to OnLog on its way out: it is not waited for here, but joined
        // by the next Start, a stop or the destructor (and, as it never ran,
        // that join writes no line of a stop). Its queues refuse work from
        // now on.
        SetQueuesOpen(false);
        WriteLine(Level::Error, "Start", "Service {} could not start: {}", m_Name, static_cast<const char*>(failure));
        return false;
    }
    WriteLine(Level::Info, "Start", "Started Service: {}", m_Name);
    return true;
}

bool Service::AwaitStart(char (&failure)[s_FailureTextSize])
{
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_StartMutex);
    m_StartCondition.wait(lock, [this] { return m_StartState != StartState::Starting; });
    if (m_StartState == StartState::Started)
    {
        return true;
    }
    std::memcpy(failure, m_StartFailure, s_FailureTextSize);
    return false;
}

void Service::Stop(bool join)
{
    // Asked from its own thread (its tick, or the end of the process there)
    // the stop takes no lock and joins nothing: a stop on another thread may
    // be joining this very thread.
    const bool ownThread = t_RunningService == this;
    std::unique_ptr<std::thread> thread;
    {
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_LifecycleMutex, std::defer_lock);
        if (!ownThread)
        {
            lock.lock();
        }
        // Said once per stop: a second stop of a stopped service says nothing.
        if (m_Running.load())
        {
            WriteLine(Level::Info, "Stop", "Stopping Service: {}", m_Name);
        }
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> wakeLock(m_WakeMutex);
            m_Running.store(false);
        }
        if (join && !ownThread)
        {
            // Joined after the lock is let go; a second stop meanwhile finds
            // no thread and returns.
            thread = std::move(m_Thread);
        }
    }
    m_WakeCondition.notify_all();
    if (!join)
    {
        return;
    }
    if (ownThread)
    {
        // The loop ends after this tick and the next Start or the destructor
        // joins the thread.
        WriteLine(Level::Warn, "Stop", "Service {} was stopped from its own thread; it is joined later.", m_Name);
        return;
    }
    JoinTaken(std::move(thread), "Stop");
}

bool Service::IsCurrentThreadAServiceThread()
{
    return t_RunningService != nullptr;
}

void Service::StopBeforeDestruction()
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LifecycleMutex);
        if (!m_Thread)
        {
            return;
        }
    }
    Stop(true);
}

void Service::JoinTaken(std::unique_ptr<std::thread> thread, const char* tag)
{
    if (thread == nullptr)
    {
        return;
    }
    if (thread->joinable())
    {
        thread->join();
    }
    thread.reset();
    bool neverRan = false;
    {
        // A thread whose OnStart threw ended before its first tick.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StartMutex);
        neverRan = m_StartState == StartState::Failed;
    }
    if (!neverRan)
    {
        WriteLine(Level::Info, tag, "Stopped Service: {}", m_Name);
    }
}

int64_t Service::ComputeSleepNanoseconds(uint32_t intervalMicroseconds, int64_t lastUpdateNanoseconds)
{
    const int64_t sleep = static_cast<int64_t>(intervalMicroseconds) * 1000 - lastUpdateNanoseconds;
    return sleep > 0 ? sleep : 1000;
}

void Service::AttachCommandQueue(CommandQueue& queue)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueuesMutex);
    m_CommandQueues.push_back(&queue);
    queue.SetWakeTarget(this);
    if (m_Running.load())
    {
        queue.Open();
    }
    else
    {
        queue.Close();
    }
}

void Service::DetachCommandQueue(CommandQueue& queue)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueuesMutex);
    m_CommandQueues.erase(std::remove(m_CommandQueues.begin(), m_CommandQueues.end(), &queue), m_CommandQueues.end());
    queue.SetWakeTarget(nullptr);
    queue.Close();
}

void Service::SetQueuesOpen(bool open)
{
    for (size_t index = 0;; ++index)
    {
        CommandQueue* queue = nullptr;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_QueuesMutex);
            if (index >= m_CommandQueues.size())
            {
                return;
            }
            queue = m_CommandQueues[index];
        }
        if (open)
        {
            queue->Open();
            continue;
        }
        // An abort's callback that finds no memory leaves what the close
        // reached aborted and the queue refusing work; the next queue closes.
        RunCaught([queue] { queue->Close(); });
    }
}

void Service::Wake()
{
    // Pending already: the thread has not started the tick that takes this
    // work yet, and whoever set the flag notified it if it slept.
    if (m_WakePending.exchange(true))
    {
        return;
    }
    // Sequentially consistent with the thread's "sleeping, then check the
    // flag": either the thread sees the flag before it sleeps, or this sees it
    // sleeping. Then taking the mutex once orders this after the thread's
    // check, so the notification cannot fall between its check and its wait;
    // it is given after the mutex is let go, so that the woken thread does
    // not find it still held (and block on it, and wake it again to let go).
    if (m_Sleeping.load())
    {
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> wakeLock(m_WakeMutex);
        }
        m_WakeCondition.notify_one();
    }
}

void Service::Tick(double deltaSeconds)
{
    char failure[s_FailureTextSize] = {};
    const Caught caught = RunCaught(failure, [this, deltaSeconds] { Update(deltaSeconds); });
    if (caught != Caught::Nothing)
    {
        NoteTickFailure(caught == Caught::OutOfMemory ? nullptr : failure);
        return;
    }
    if (m_TickFailuresUnreported != 0)
    {
        // A tick that went through: the line held back may find memory now.
        WriteTickFailureLine(false);
    }
}

void Service::NoteTickFailure(const char* what)
{
    // The tick's work is dropped; what it left behind stays as each service's
    // own state keeps it (every step either happened or did not).
    ++m_TickFailuresUnreported;
    m_LastTickFailureWasMemory = what == nullptr;
    if (what != nullptr)
    {
        CopyText(m_LastTickFailure, s_FailureTextSize, what);
    }
    WriteTickFailureLine(false);
}

void Service::WriteTickFailureLine(bool evenWithinASecond)
{
    const auto now = DeadlineNow();
    if (!evenWithinASecond && m_TickFailureLineWritten && now - m_LastTickFailureLine < std::chrono::seconds(1))
    {
        return;
    }
    const uint64_t heldBack = m_TickFailuresUnreported - 1;
    bool written = false;
    if (m_LastTickFailureWasMemory)
    {
        written = heldBack == 0
                      ? WriteLine(Level::Error, "Run", "Service {}: a tick ran out of memory; its work was dropped", m_Name)
                      : WriteLine(Level::Error, "Run",
                                  "Service {}: a tick ran out of memory; its work was dropped ({} similar lines "
                                  "suppressed)",
                                  m_Name, heldBack);
    }
    else
    {
        const char* what = m_LastTickFailure;
        written = heldBack == 0
                      ? WriteLine(Level::Error, "Run", "Service {}: a tick failed ({}); its work was dropped", m_Name, what)
                      : WriteLine(Level::Error, "Run",
                                  "Service {}: a tick failed ({}); its work was dropped ({} similar lines suppressed)",
                                  m_Name, what, heldBack);
    }
    if (!written)
    {
        // Not even the line found memory: it is written once memory is there
        // again, counting the ticks held back meanwhile.
        return;
    }
    m_TickFailureLineWritten = true;
    m_LastTickFailureLine = now;
    m_TickFailuresUnreported = 0;
}

double Service::SecondsUntilNextDuty() const
{
    // Ticks every interval (0) until it can tell again.
    double seconds = 0.0;
    if (RunCaught([this, &seconds] { seconds = GetSecondsUntilNextDuty(); }) != Caught::Nothing)
    {
        return 0.0;
    }
    return seconds;
}

bool Service::RunOnStart()
{
    char failure[s_FailureTextSize] = {};
    const bool started = RunCaught(failure, [this] { OnStart(); }) == Caught::Nothing;
    if (!started)
    {
        // Ended before its first tick; the Start that waits joins it.
        m_Running.store(false);
    }
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_StartMutex);
        m_StartState = started ? StartState::Started : StartState::Failed;
        if (!started)
        {
            std::memcpy(m_StartFailure, failure, s_FailureTextSize);
        }
    }
    m_StartCondition.notify_all();
    return started;
}

void Service::RunOnStarted()
{
    char failure[s_FailureTextSize] = {};
    if (RunCaught(failure, [this] { OnStarted(); }) == Caught::Nothing)
    {
        return;
    }
    WriteLine(Level::Error, "Run", "Service {}: what its start hands on failed ({}); the service goes on", m_Name,
              static_cast<const char*>(failure));
}

void Service::RunOnStop()
{
    char failure[s_FailureTextSize] = {};
    if (RunCaught(failure, [this] { OnStop(); }) == Caught::Nothing)
    {
        return;
    }
    WriteLine(Level::Error, "Stop", "Service {}: its stop failed ({}); its queues close all the same", m_Name,
              static_cast<const char*>(failure));
}

void Service::Run()
{
    t_RunningService = this;
    const auto firstTick = SteadyNow();
    bool started = false;
    {
        // The Start that waits for OnStart waits for no OnLog of the
        // application: the lines written until it has the outcome reach
        // OnLog once it has it.
        const KalvoSDK::AwaitedStretch awaited;
        WriteLine(Level::Info, "Run", "Running Service: {}", m_Name);
        started = RunOnStart();
    }
    if (started)
    {
        RunOnStarted();
        RunTicks(firstTick);
        RunOnStop();
    }
    // Nobody runs the queues any more: refuse new commands and release every
    // caller that still waits.
    SetQueuesOpen(false);
    if (m_TickFailuresUnreported != 0)
    {
        // The last chance for the line of the ticks that threw.
        WriteTickFailureLine(true);
    }
    WriteLine(Level::Info, "Run", "Finished Running Service: {}", m_Name);
    t_RunningService = nullptr;
}

void Service::RunTicks(std::chrono::steady_clock::time_point previousTick)
{
    // Deadlines run on the real steady clock (tests may script SteadyNow,
    // which only feeds the tick deltas).
    const auto interval = std::chrono::microseconds(m_UpdateInterval);
    std::chrono::steady_clock::time_point lastTickStart = DeadlineNow();
    double untilDuty = 0.0;
    while (m_Running.load())
    {
        {
            KalvoSDK::UniqueLock<KalvoSDK::Mutex> wakeLock(m_WakeMutex);
            m_Sleeping.store(true);
            // A stop or a wake ends the sleep at once; spurious wake-ups do not.
            const auto woken = [this] { return !m_Running.load() || m_WakePending.load(); };
            if (untilDuty >= s_NoTimedDuty)
            {
                m_WakeCondition.wait(wakeLock, woken);
            }
            else
            {
                const auto earliest = lastTickStart + interval;
                auto due = DeadlineNow();
                if (untilDuty > 0.0)
                {
                    due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(untilDuty));
                }
                m_WakeCondition.wait_until(wakeLock, std::max(earliest, due), woken);
            }
            m_Sleeping.store(false);
        }
        if (!m_Running.load())
        {
            break;
        }
        // Cleared before the tick: work handed in during the tick wakes the
        // next one.
        m_WakePending.store(false);

        lastTickStart = DeadlineNow();
        const auto tick = SteadyNow();
        Tick(std::chrono::duration<double>(tick - previousTick).count());
        previousTick = tick;
        untilDuty = SecondsUntilNextDuty();
    }
}
} // namespace HubraLite
