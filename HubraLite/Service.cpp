#include "HubraLite/Service.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/PlatformThread.h"

namespace HubraLite
{
using KalvoSDK::PlatformSpecific::Clock::DeadlineNow;
using KalvoSDK::PlatformSpecific::Clock::SteadyNow;

Service::Service(std::string name, uint32_t updateIntervalMicroseconds)
    : m_Name(std::move(name))
    , m_ThreadKind(KalvoSDK::PlatformSpecific::ServiceThreadNamed(m_Name))
    , m_UpdateInterval(updateIntervalMicroseconds)
{
}

Service::~Service()
{
    KalvoSDK::Log::Info("Stop", "Stopping Service: {}", m_Name);
    std::lock_guard<std::mutex> lock(m_LifecycleMutex);
    {
        std::lock_guard<std::mutex> wakeLock(m_WakeMutex);
        m_Running.store(false);
    }
    m_WakeCondition.notify_all();
    JoinThread("Stop");
}

bool Service::Start()
{
    std::lock_guard<std::mutex> lock(m_LifecycleMutex);
    if (m_Running.load())
    {
        return true;
    }
    JoinThread("Start");

    m_Running.store(true);
    // A wake left from an earlier run has nothing to hand over: the first tick
    // follows one interval after the start, as always.
    m_WakePending.store(false);
    OnStarting();
    SetQueuesOpen(true);
    std::string reason;
    std::unique_ptr<std::thread> thread(new (std::nothrow) std::thread());
    if (thread == nullptr)
    {
        reason = "no memory";
    }
    if (thread == nullptr ||
        !KalvoSDK::PlatformSpecific::StartThread(
            *thread, m_Name.c_str(), KalvoSDK::PlatformSpecific::ThreadRole::EndsTheProcessOnExit,
            [this] {
                const KalvoSDK::PlatformSpecific::ServiceThreadMark mark(m_ThreadKind);
                Run();
            },
            reason))
    {
        // As if never started: its queues refuse work again (aborting what
        // came in meanwhile) and a later Start may try anew.
        m_Running.store(false);
        SetQueuesOpen(false);
        KalvoSDK::Log::Error("Start", "Service {} could not start its thread: {}", m_Name, reason);
        return false;
    }
    m_Thread = std::move(thread);
    KalvoSDK::Log::Info("Start", "Started Service: {}", m_Name);
    return true;
}

void Service::Stop(bool join)
{
    KalvoSDK::Log::Info("Stop", "Stopping Service: {}", m_Name);
    std::lock_guard<std::mutex> lock(m_LifecycleMutex);
    {
        std::lock_guard<std::mutex> wakeLock(m_WakeMutex);
        m_Running.store(false);
    }
    m_WakeCondition.notify_all();
    if (!join)
    {
        return;
    }
    if (m_Thread && m_Thread->get_id() == std::this_thread::get_id())
    {
        // Asked from its own tick: the loop ends after this tick and the next
        // Start or the destructor joins the thread.
        KalvoSDK::Log::Warn("Stop", "Service {} was stopped from its own thread; it is joined later.", m_Name);
        return;
    }
    JoinThread("Stop");
}

namespace
{
thread_local bool t_IsServiceThread = false;
}

bool Service::IsCurrentThreadAServiceThread()
{
    return t_IsServiceThread;
}

void Service::StopBeforeDestruction()
{
    {
        std::lock_guard<std::mutex> lock(m_LifecycleMutex);
        if (!m_Thread)
        {
            return;
        }
    }
    Stop(true);
}

void Service::JoinThread(const char* tag)
{
    if (!m_Thread)
    {
        return;
    }
    if (m_Thread->joinable())
    {
        m_Thread->join();
    }
    m_Thread.reset();
    KalvoSDK::Log::Info(tag, "Stopped Service: {}", m_Name);
}

int64_t Service::ComputeSleepNanoseconds(uint32_t intervalMicroseconds, int64_t lastUpdateNanoseconds)
{
    const int64_t sleep = static_cast<int64_t>(intervalMicroseconds) * 1000 - lastUpdateNanoseconds;
    return sleep > 0 ? sleep : 1000;
}

void Service::AttachCommandQueue(CommandQueue& queue)
{
    std::lock_guard<std::mutex> lock(m_QueuesMutex);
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
    std::lock_guard<std::mutex> lock(m_QueuesMutex);
    m_CommandQueues.erase(std::remove(m_CommandQueues.begin(), m_CommandQueues.end(), &queue), m_CommandQueues.end());
    queue.SetWakeTarget(nullptr);
    queue.Close();
}

void Service::SetQueuesOpen(bool open)
{
    std::lock_guard<std::mutex> lock(m_QueuesMutex);
    for (CommandQueue* queue : m_CommandQueues)
    {
        if (open)
        {
            queue->Open();
        }
        else
        {
            queue->Close();
        }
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
            std::lock_guard<std::mutex> wakeLock(m_WakeMutex);
        }
        m_WakeCondition.notify_one();
    }
}

void Service::Tick(double deltaSeconds)
{
    try
    {
        Update(deltaSeconds);
        return;
    }
    catch (const std::bad_alloc&)
    {
    }
    // The tick's work is dropped; what it left behind stays as each service's
    // own state keeps it (every step either happened or did not).
    const auto now = DeadlineNow();
    if (m_TickFailureLineWritten && now - m_LastTickFailureLine < std::chrono::seconds(1))
    {
        ++m_TickFailuresHeldBack;
        return;
    }
    m_TickFailureLineWritten = true;
    m_LastTickFailureLine = now;
    const uint64_t heldBack = m_TickFailuresHeldBack;
    m_TickFailuresHeldBack = 0;
    try
    {
        if (heldBack == 0)
        {
            KalvoSDK::Log::Error("Run", "Service {}: a tick ran out of memory; its work was dropped", m_Name);
        }
        else
        {
            KalvoSDK::Log::Error("Run", "Service {}: a tick ran out of memory; its work was dropped ({} similar lines suppressed)",
                                 m_Name, heldBack);
        }
    }
    catch (...)
    {
        // Not even the line found memory: the service still goes on.
    }
}

void Service::Run()
{
    t_IsServiceThread = true;
    KalvoSDK::Log::Info("Run", "Running Service: {}", m_Name);

    auto previousTick = SteadyNow();
    OnStart();

    // Deadlines run on the real steady clock (tests may script SteadyNow,
    // which only feeds the tick deltas).
    const auto interval = std::chrono::microseconds(m_UpdateInterval);
    std::chrono::steady_clock::time_point lastTickStart = DeadlineNow();
    double untilDuty = 0.0;
    while (m_Running.load())
    {
        {
            std::unique_lock<std::mutex> wakeLock(m_WakeMutex);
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
        untilDuty = GetSecondsUntilNextDuty();
    }

    OnStop();
    // Nobody runs the queues any more: refuse new commands and release every
    // caller that still waits.
    SetQueuesOpen(false);
    KalvoSDK::Log::Info("Run", "Finished Running Service: {}", m_Name);
}
} // namespace HubraLite
