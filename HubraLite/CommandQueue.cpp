/*
 * Commands travel from Enqueue into m_Pending, from there through UpdateCurrentCommandBatch into
 * m_CurrentBatch, and leave through HandledCurrentCommandBatchCommand once their broroutine is
 * done. Beside that path, m_Awaited notes the commands that callers block on, so that Close can
 * release those callers too. Each change to the pending list or the batch ends with NoteIdle under
 * m_Mutex, which refreshes the two atomics the lock-free checks read. Finishing and aborting
 * commands, waking the runner and deleting broroutines happen after the lock is released.
 */
#include "HubraLite/CommandQueue.h"

#include <algorithm>

#include <fmt/format.h>

#include "SDKBase/Log.h"
#include "linux/CallPlace.h"
#include "linux/Lock.h"

namespace HubraLite
{
// CommandHandlers::Process calls this only after IsFinished returned false, so a result the
// broroutine did set is not replaced by Failed.
void FinishCommandWithoutResult(ICommand& command)
{
    KalvoSDK::Log::Error("ProcessCommands", "Command '{}' ended without a result and is marked as failed.", command.GetTypeName());
    command.Finish(CommandResult::Failed);
}

CommandQueue::CommandQueue(std::string ownerName)
    : m_OwnerName(std::move(ownerName))
{
}

// The owner's thread must be done with the queue by now: the broroutine map is cleared here
// without a lock, and no later update will come to drop the orphans.
CommandQueue::~CommandQueue()
{
    AbortAllCommands();
    // Broroutines hold their commands; they go before the queue's lists.
    m_Broroutines.clear();
}

bool CommandQueue::Enqueue(CommandPtr command)
{
    if (!command)
    {
        KalvoSDK::Log::Error("Enqueue", "A null command was handed to {}.", m_OwnerName);
        return false;
    }

    bool accepted = false;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        if (m_Open)
        {
            // Finds the first pending command of strictly lower priority, so equals keep their
            // order of arrival. With 5, 3, 1 pending, a new 3 goes in before the 1, behind the
            // older 3.
            const auto lower = std::find_if(m_Pending.begin(), m_Pending.end(), [&](const CommandPtr& pending) {
                return pending->GetPriority() < command->GetPriority();
            });
            m_Pending.insert(lower, command);
            accepted = true;
            // Must precede the wake below: an owner that still read m_Idle as true would return an
            // empty batch and leave the command lying.
            NoteIdle();
        }
    }
    if (accepted)
    {
        if (ICommandQueueRunner* target = m_WakeTarget.load())
        {
            target->OnCommandEnqueued();
        }
        return true;
    }

    KalvoSDK::Log::Error("Enqueue", "Command '{}' cannot run: {} is not running.", command->GetTypeName(), m_OwnerName);
    command->Finish(CommandResult::Failed);
    return false;
}

bool CommandQueue::EnqueueToWaitFor(const CommandPtr& command)
{
    if (!command)
    {
        // Enqueue writes the line for a null command and returns false, so the callers must test
        // the pointer before they ask it for a result.
        return Enqueue(command);
    }
    // Without a runner the thread that runs the queue is unknown, and the wait is not checked.
    if (const ICommandQueueRunner* runner = m_WakeTarget.load())
    {
        using KalvoSDK::PlatformSpecific::WaitPlace;
        const WaitPlace place = KalvoSDK::PlatformSpecific::WhereIsThisWait(runner->GetThreadKind());
        if (place != WaitPlace::Free)
        {
            // Through the limiter of the rule's refusal lines, as the
            // exports' own: a caller that asks again on every frame does not
            // flood the log.
            WriteWaitRefusal(*command, KalvoSDK::PlatformSpecific::DescribeWaitPlace(place));
            command->Finish(CommandResult::Failed);
            return false;
        }
    }
    {
        // Noted under the same lock as it is queued: a close either finds it
        // queued or refuses it.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        if (m_Open)
        {
            // Noted before it is queued, so that an accepted command is already in m_Awaited. If a
            // close comes between the two steps, it takes the note and aborts the command, and
            // Enqueue then refuses it.
            m_Awaited.push_back(command);
        }
    }
    if (!Enqueue(command))
    {
        EndWaitFor(command);
        return false;
    }
    return true;
}

void CommandQueue::WriteWaitRefusal(const ICommand& command, const char* where) const noexcept
{
    // The function is noexcept, so an exception leaving it would end the process; formatting the
    // line can throw.
    try
    {
        KalvoSDK::PlatformSpecific::WriteRefusalLine(
            "EnqueueAndWaitForCommand",
            fmt::format("Command '{}' cannot wait for {}: it was asked {}.", command.GetTypeName(), m_OwnerName, where));
    }
    catch (...)
    {
        // No memory for the line: the command fails all the same.
    }
}

void CommandQueue::EndWaitFor(const CommandPtr& command)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Removes one entry only, so two callers waiting for the same command each take back their
    // own. After a close the list has been swapped away and nothing is found.
    const auto position = std::find(m_Awaited.begin(), m_Awaited.end(), command);
    if (position != m_Awaited.end())
    {
        m_Awaited.erase(position);
    }
}

CommandResult CommandQueue::EnqueueAndWaitForCommand(const CommandPtr& command)
{
    if (!EnqueueToWaitFor(command))
    {
        return command ? command->GetResult() : CommandResult::Failed;
    }
    command->WaitForFinish();
    EndWaitFor(command);
    return command->GetResult();
}

CommandResult CommandQueue::EnqueueAndWaitForCommand(const CommandPtr& command, double timeoutSeconds)
{
    if (!EnqueueToWaitFor(command))
    {
        return command ? command->GetResult() : CommandResult::Failed;
    }
    // A time-out ends the wait, not the command: it stays queued or running, and the owner may
    // still finish it later.
    command->WaitForFinishOrTimeout(timeoutSeconds);
    EndWaitFor(command);
    return command->GetResult();
}

void CommandQueue::NoteIdle()
{
    const bool empty = m_Pending.empty() && m_CurrentBatch.empty();
    m_Empty.store(empty);
    // The two flags differ after an abort of a non-empty batch: m_Empty is true as no command is
    // left, but m_Idle stays false so that the next update gets past its early return and drops
    // the orphans.
    m_Idle.store(empty && !m_HasOrphanedBroroutines);
}

CommandQueue::CommandList CommandQueue::UpdateCurrentCommandBatch()
{
    CommandList batch;
    if (m_Idle.load())
    {
        return batch;
    }
    bool dropOrphans;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        dropOrphans = m_HasOrphanedBroroutines;
        // Cleared before NoteIdle runs below, or m_Idle could not become true again.
        m_HasOrphanedBroroutines = false;

        // Looking at the front is enough, since a command that must run alone is only ever put
        // into an empty batch and nothing joins it.
        const bool exclusiveRunning = !m_CurrentBatch.empty() && !m_CurrentBatch.front()->AllowedAsParallelCommand();
        if (!exclusiveRunning && !m_Pending.empty())
        {
            size_t taken = 0;
            for (const auto& command : m_Pending)
            {
                if (!command->AllowedAsParallelCommand())
                {
                    if (m_CurrentBatch.empty())
                    {
                        m_CurrentBatch.push_back(command);
                        ++taken;
                    }
                    // Stops at the first command that must run alone, so later parallel ones
                    // cannot overtake it. With parallel, parallel, alone, parallel pending and an
                    // empty batch, the first two are taken; the third waits until both are
                    // handled, and the fourth until the third is.
                    break;
                }
                m_CurrentBatch.push_back(command);
                ++taken;
            }
            // The taken commands are always the front of the list; they are erased together
            // because erasing inside the loop would invalidate its iterators.
            m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        batch = m_CurrentBatch;
        NoteIdle();
    }
    // The map belongs to this thread; broroutines are deleted outside the lock.
    if (dropOrphans)
    {
        DropOrphanedBroroutines(batch);
    }
    return batch;
}

CommandQueue::CommandList CommandQueue::GetCurrentCommandBatch() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_CurrentBatch;
}

bool CommandQueue::StartBroroutine(const CommandPtr& command, YieldInstruction* broroutine)
{
    if (!command || broroutine == nullptr)
    {
        // Ownership passes to the queue with the call, even when it is refused.
        delete broroutine;
        return false;
    }
    BroroutineEntry& entry = m_Broroutines[command.get()];
    entry.command = command;
    entry.broroutine.reset(broroutine);
    // Runs after the entry is stored, so GetBroroutine already finds the broroutine during its
    // first step.
    return broroutine->MoveNext();
}

YieldInstruction* CommandQueue::GetBroroutine(const ICommand* command) const
{
    const auto entry = m_Broroutines.find(command);
    return entry != m_Broroutines.end() ? entry->second.broroutine.get() : nullptr;
}

bool CommandQueue::HandledCurrentCommandBatchCommand(const CommandPtr& command)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        const auto position = std::find(m_CurrentBatch.begin(), m_CurrentBatch.end(), command);
        if (position == m_CurrentBatch.end())
        {
            // An abort may have emptied the batch meanwhile; the map entry then stays until
            // DropOrphanedBroroutines removes it.
            return false;
        }
        m_CurrentBatch.erase(position);
        NoteIdle();
    }
    m_Broroutines.erase(command.get());
    return true;
}

CommandQueue::CommandPtr CommandQueue::FindCommandInCurrentBatch(uint32_t typeID) const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    for (const auto& command : m_CurrentBatch)
    {
        if (command->IsTypeID(typeID))
        {
            return command;
        }
    }
    return nullptr;
}

bool CommandQueue::HasCommandTypeInQueue(uint32_t typeID) const
{
    return FindCommandTypeInQueue(typeID) != nullptr;
}

CommandQueue::CommandPtr CommandQueue::FindCommandTypeInQueue(uint32_t typeID) const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // The batch is searched first, so a running command is found before a pending one of the same
    // type.
    for (const CommandList* list : {&m_CurrentBatch, &m_Pending})
    {
        for (const auto& command : *list)
        {
            if (command->IsTypeID(typeID))
            {
                return command;
            }
        }
    }
    return nullptr;
}

void CommandQueue::AbortAllCommands()
{
    CommandList pending;
    CommandList batch;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        pending.swap(m_Pending);
        batch.swap(m_CurrentBatch);
        if (!batch.empty())
        {
            // This may be any thread, while the broroutine map belongs to the owner's, so only a
            // flag is left for the next update.
            m_HasOrphanedBroroutines = true;
        }
        NoteIdle();
    }
    // Finish callbacks run outside the lock so that they may enqueue again.
    for (const auto& command : pending)
    {
        command->Abort();
    }
    for (const auto& command : batch)
    {
        command->Abort();
    }
}

void CommandQueue::Open()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    m_Open = true;
}

void CommandQueue::Close()
{
    CommandList awaited;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        // Cleared before the abort below, so that a finish callback which enqueues again is
        // refused rather than left in a closed queue.
        m_Open = false;
        awaited.swap(m_Awaited);
    }
    AbortAllCommands();
    // Those the owner handed on are no longer in its lists; their callers
    // wait all the same. A command finished already keeps its result.
    for (const auto& command : awaited)
    {
        command->Abort();
    }
}

bool CommandQueue::IsOpen() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Open;
}

bool CommandQueue::HasCommands() const
{
    return !m_Empty.load();
}

size_t CommandQueue::GetPendingCount() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Counts only what still waits to be taken; commands in the batch are not included.
    return m_Pending.size();
}

void CommandQueue::DropOrphanedBroroutines(const CommandList& batch)
{
    for (auto entry = m_Broroutines.begin(); entry != m_Broroutines.end();)
    {
        // The batch is the copy the current update returns, so commands taken in that same update
        // count as live.
        if (std::find(batch.begin(), batch.end(), entry->second.command) == batch.end())
        {
            entry = m_Broroutines.erase(entry);
        }
        else
        {
            ++entry;
        }
    }
}
} // namespace HubraLite
