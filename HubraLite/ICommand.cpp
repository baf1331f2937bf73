/*
 * Carries a command from Pending to one terminal result and wakes the threads that wait for it.
 * Finish settles the result under m_WaitMutex, notifies, then runs the callback; the two wait
 * methods sleep on the same mutex and condition. After waking they also wait for the finishing
 * thread's kept log lines, with the mutex released.
 */
#include "HubraLite/ICommand.h"

#include <chrono>

#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace
{
// Constant-initialised, so it is ready when static initialisers elsewhere draw their ids.
std::atomic<uint32_t> s_TypeIDCounter{0};
}

const char* CommandResultToString(CommandResult result)
{
    switch (result)
    {
    case CommandResult::Pending:
        return "Pending";
    case CommandResult::Failed:
        return "Failed";
    case CommandResult::Succeeded:
        return "Succeeded";
    case CommandResult::Aborted:
        return "Aborted";
    }
    return "Unknown";
}

ICommand::ICommand(FinishCallback finishCallback)
    : m_FinishCallback(std::move(finishCallback))
{
}

ICommand::~ICommand() = default;

bool ICommand::IsTypeID(uint32_t) const
{
    return false;
}

bool ICommand::Finish(CommandResult result)
{
    if (result == CommandResult::Pending)
    {
        return false;
    }
    // Finished while the thread keeps its lines for after a lock: a caller
    // waiting for the result goes on once they are written.
    std::shared_ptr<KalvoSDK::Log::KeptLinesHandedOn> handedOn = KalvoSDK::Log::WhenKeptLinesHandedOn();
    {
        // Taken though m_Result is atomic: a waiter that has just seen Pending could otherwise
        // miss the notification and sleep on.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_WaitMutex);
        CommandResult expected = CommandResult::Pending;
        if (!m_Result.compare_exchange_strong(expected, result, std::memory_order_acq_rel))
        {
            return false;
        }
        m_LinesHandedOn = std::move(handedOn);
    }
    m_WaitCondition.notify_all();
    // Runs without the mutex and after the notification, so a waiter may already have returned
    // before the callback is done.
    if (m_FinishCallback)
    {
        m_FinishCallback(this);
    }
    return true;
}

void ICommand::WaitForFinish()
{
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_WaitMutex);
    m_WaitCondition.wait(lock, [this] { return IsFinished(); });
    WaitForLinesLocked(lock);
}

void ICommand::WaitForLinesLocked(KalvoSDK::UniqueLock<KalvoSDK::Mutex>& lock)
{
    // The wait happens on a copy, without the mutex, so other waiters aren't held up.
    const std::shared_ptr<KalvoSDK::Log::KeptLinesHandedOn> handedOn = m_LinesHandedOn;
    lock.unlock();
    if (handedOn != nullptr)
    {
        handedOn->Wait();
    }
}

void ICommand::WaitForFinishOrTimeout(double seconds)
{
    // Negated so that NaN returns at once too, like 0 and negative values.
    if (!(seconds > 0.0))
    {
        return;
    }
    if (seconds > 1.0e9)
    {
        // Longer than any process lives: the same as waiting without a limit.
        WaitForFinish();
        return;
    }
    const auto timeout = std::chrono::duration<double>(seconds);
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_WaitMutex);
    if (m_WaitCondition.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout),
                                 [this] { return IsFinished(); }))
    {
        WaitForLinesLocked(lock);
    }
}

uint32_t ICommand::GenerateNewTypeID()
{
    return s_TypeIDCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace HubraLite
