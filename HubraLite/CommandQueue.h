#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "HubraLite/Broroutine.h"
#include "HubraLite/ICommand.h"
#include "linux/CallPlace.h"
#include "linux/Lock.h"

namespace HubraLite
{
// Whoever runs a command queue (a service), as the queue reaches it: each
// command enqueued wakes it, so it ticks at once rather than at its next timed
// duty.
//
// Threads: called on the thread that enqueues, any thread.
class ICommandQueueRunner
{
public:
    virtual void OnCommandEnqueued() = 0;
    // The kind of the thread that runs the queue's commands, for the rule of
    // waiting requests (PlatformSpecific::WhereIsThisWait).
    virtual KalvoSDK::PlatformSpecific::ServiceThread GetThreadKind() const = 0;

protected:
    ICommandQueueRunner() = default;
    ~ICommandQueueRunner() = default;
    ICommandQueueRunner(const ICommandQueueRunner&) = default;
    ICommandQueueRunner& operator=(const ICommandQueueRunner&) = default;
};

// The commands an owner has been asked to run: a pending list ordered by
// priority (highest first, first come first served among equals), the batch the
// owner runs now, and the broroutine of each batch command.
//
// Threads: any thread enqueues; the owner's thread takes commands into the
// batch, runs their broroutines and hands them back. m_Mutex guards the pending
// list, the batch and the open flag; the broroutine map is touched only by the
// owner's thread (and the destructor).
//
// A queue may name whoever runs it (ICommandQueueRunner): every command
// enqueued wakes it. The wake target is an atomic pointer, set while no other
// thread enqueues (wiring) and cleared before the runner goes away.
//
// The owner's per-tick calls (UpdateCurrentCommandBatch, HasCommands) take no
// lock while nothing is queued: m_Idle, written under m_Mutex whenever the
// lists change, says so. A command enqueued just after the owner read it wakes
// the owner, which takes it on its next tick, as it would have had the command
// come after the lock.
//
// A closed queue refuses new commands (they finish Failed at once with one log
// line); closing aborts everything queued and every command a caller still
// waits for through the queue (also one the owner handed on, to a calibrator
// say), so no caller waits on a queue that nobody runs. A service opens the
// queues it runs while its thread is alive.
//
// A wait asks the rule for waiting requests (PlatformSpecific::WhereIsThisWait)
// about the thread that runs the queue: where the wait could not end (on that
// thread, on one it may wait for) the command finishes Failed at once with
// one log line instead of waiting.
class CommandQueue
{
public:
    using CommandPtr = std::shared_ptr<ICommand>;
    using CommandList = std::vector<CommandPtr>;

    // The owner's name appears in the log line of a refused command.
    explicit CommandQueue(std::string ownerName = "command queue");
    ~CommandQueue();

    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Adds the command behind every pending command of its priority or higher.
    // Returns false (the command finished Failed) when the queue is closed or
    // the command is null.
    bool Enqueue(CommandPtr command);

    // Enqueue, then block until the owner has finished the command (or the
    // queue is closed, which aborts it). Failed at once where the rule for
    // waiting requests refuses the wait.
    CommandResult EnqueueAndWaitForCommand(const CommandPtr& command);
    // The same with a time-out; Pending after a time-out.
    CommandResult EnqueueAndWaitForCommand(const CommandPtr& command, double timeoutSeconds);

    // Owner's thread: moves pending commands into the batch (parallel commands
    // join a parallel batch; a command that must run alone waits for an empty
    // batch and then runs by itself) and returns a copy of the batch.
    CommandList UpdateCurrentCommandBatch();
    CommandList GetCurrentCommandBatch() const;

    // Owner's thread: records the command's broroutine (the queue owns it) and
    // runs its first step at once; returns whether it is still running.
    bool StartBroroutine(const CommandPtr& command, YieldInstruction* broroutine);
    YieldInstruction* GetBroroutine(const ICommand* command) const;

    // Owner's thread: removes the command from the batch and deletes its
    // broroutine; false when the command was not in the batch.
    bool HandledCurrentCommandBatchCommand(const CommandPtr& command);

    CommandPtr FindCommandInCurrentBatch(uint32_t typeID) const;
    bool HasCommandTypeInQueue(uint32_t typeID) const;
    CommandPtr FindCommandTypeInQueue(uint32_t typeID) const;

    // Finishes every pending and batch command as Aborted and empties both.
    void AbortAllCommands();

    void Open();
    // Refuses further commands and aborts everything queued.
    void Close();
    bool IsOpen() const;

    // The runner woken by each enqueued command; null wakes nobody.
    void SetWakeTarget(ICommandQueueRunner* runner) { m_WakeTarget.store(runner); }
    // True while a command is pending or in the batch: the owner then keeps
    // ticking (its broroutines advance one step per tick).
    bool HasCommands() const;

    size_t GetPendingCount() const;
    const std::string& GetOwnerName() const { return m_OwnerName; }

private:
    struct BroroutineEntry
    {
        // Holding the command keeps its address from being reused while the
        // entry exists, so a broroutine never runs for another command.
        CommandPtr command;
        std::unique_ptr<YieldInstruction> broroutine;
    };

    void DropOrphanedBroroutines(const CommandList& batch);
    // The first half of a wait: false (the command finished Failed) where the
    // wait is refused or the queue refuses the command; else it is queued and
    // noted as waited for.
    bool EnqueueToWaitFor(const CommandPtr& command);
    void EndWaitFor(const CommandPtr& command);
    // The line of a wait the rule for waiting requests refuses (where: the
    // place, as the rule describes it), through the rule's limiter of
    // refusal lines.
    void WriteWaitRefusal(const ICommand& command, const char* where) const noexcept;
    // Under m_Mutex: notes whether the owner has anything to take or drop.
    void NoteIdle();

    const std::string m_OwnerName;
    std::atomic<ICommandQueueRunner*> m_WakeTarget{nullptr};
    mutable KalvoSDK::Mutex m_Mutex;
    CommandList m_Pending;
    CommandList m_CurrentBatch;
    // The commands callers wait for through this queue now.
    CommandList m_Awaited;
    bool m_Open = true;
    // Set when an abort emptied the batch; the owner then drops the broroutines
    // of the aborted commands on its next update.
    bool m_HasOrphanedBroroutines = false;
    // No pending command, an empty batch and no orphaned broroutines.
    std::atomic<bool> m_Idle{true};
    // No pending command and an empty batch (HasCommands).
    std::atomic<bool> m_Empty{true};
    std::map<const ICommand*, BroroutineEntry> m_Broroutines;
};

// Shared by every owner: logs and fails a command whose broroutine ended
// without a result.
void FinishCommandWithoutResult(ICommand& command);

// The owner's command tick: a map from command type id to the factory that
// builds the command's broroutine, and the walk over the batch that every owner
// runs from its Update. Owned by the owner and used on its thread only.
template <typename Owner>
class CommandHandlers
{
public:
    using Factory = std::function<YieldInstruction*(const std::shared_ptr<ICommand>& command, Owner* owner)>;

    void Add(uint32_t typeID, Factory factory) { m_Factories[typeID] = std::move(factory); }
    bool Has(uint32_t typeID) const { return m_Factories.count(typeID) != 0; }

    // Runs one tick over the queue's batch. A command without a factory is
    // reported through `unsupported` (which logs the owner's own line) and
    // finishes Failed. A broroutine that ends without finishing its command
    // finishes it Failed, so its caller never waits for ever.
    template <typename Unsupported>
    void Process(CommandQueue& queue, Owner* owner, Unsupported&& unsupported)
    {
        const CommandQueue::CommandList batch = queue.UpdateCurrentCommandBatch();
        for (const auto& command : batch)
        {
            bool running;
            if (YieldInstruction* broroutine = queue.GetBroroutine(command.get()))
            {
                running = broroutine->MoveNext();
            }
            else
            {
                const auto factory = m_Factories.find(command->GetTypeID());
                YieldInstruction* created = factory != m_Factories.end() ? factory->second(command, owner) : nullptr;
                if (created == nullptr)
                {
                    unsupported(*command);
                    command->Finish(CommandResult::Failed);
                    queue.HandledCurrentCommandBatchCommand(command);
                    continue;
                }
                running = queue.StartBroroutine(command, created);
            }

            if (!running || command->GetResult() == CommandResult::Failed)
            {
                if (!command->IsFinished())
                {
                    FinishCommandWithoutResult(*command);
                }
                queue.HandledCurrentCommandBatchCommand(command);
            }
        }
    }

private:
    std::unordered_map<uint32_t, Factory> m_Factories;
};

} // namespace HubraLite
