#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "linux/Lock.h"

namespace KalvoSDK
{
namespace Log
{
class KeptLinesHandedOn;
}
} // namespace KalvoSDK

namespace HubraLite
{
enum class CommandResult : int
{
    Pending = 0,
    Failed = 1,
    Succeeded = 2,
    Aborted = 3,
};

const char* CommandResultToString(CommandResult result);

// A unit of work that one thread hands to the owner of a command queue (a
// service, a device, a calibrator, a peer) and that the owner runs on its own
// thread as a broroutine.
//
// Threads: built by the caller, then shared between the caller, the owner's
// queue and any broroutine waiting on it. The result is an atomic written once
// (the first terminal result wins) and read by any thread; waiting callers
// block on a condition variable guarded by m_WaitMutex.
class ICommand
{
public:
    using FinishCallback = std::function<void(ICommand*)>;

    explicit ICommand(FinishCallback finishCallback = nullptr);
    virtual ~ICommand();

    ICommand(const ICommand&) = delete;
    ICommand& operator=(const ICommand&) = delete;

    // The class's short name, as "AddUser".
    virtual std::string GetTypeName() const = 0;
    virtual uint32_t GetTypeID() const = 0;
    // True for the class's own type id and the ids of its command base classes.
    virtual bool IsTypeID(uint32_t typeID) const;

    int32_t GetPriority() const { return m_Priority; }
    bool AllowedAsParallelCommand() const { return m_ParallelAllowed; }
    CommandResult GetResult() const { return m_Result.load(std::memory_order_acquire); }
    bool IsFinished() const { return GetResult() != CommandResult::Pending; }

    // Sets the terminal result and runs the finish callback. Only the first
    // terminal result counts: a later call changes nothing, runs no callback
    // and returns false. Finishing with Pending is refused.
    bool Finish(CommandResult result);
    bool Abort() { return Finish(CommandResult::Aborted); }

    // Blocks until the command has a result (and the lines the finishing
    // thread kept for after its lock are written).
    void WaitForFinish();
    // Blocks until the command has a result or the seconds have passed; the
    // result is still Pending after a time-out.
    void WaitForFinishOrTimeout(double seconds);

    // A new process-wide command type id: 1, 2, 3 ... never 0.
    static uint32_t GenerateNewTypeID();

protected:
    int32_t m_Priority = 1;
    bool m_ParallelAllowed = true;

private:
    // Unlocks, then waits for the lines of the thread that finished it.
    void WaitForLinesLocked(KalvoSDK::UniqueLock<KalvoSDK::Mutex>& lock);

    std::atomic<CommandResult> m_Result{CommandResult::Pending};
    // Set by a finish on a thread that holds a lock, under m_WaitMutex.
    std::shared_ptr<KalvoSDK::Log::KeptLinesHandedOn> m_LinesHandedOn;
    FinishCallback m_FinishCallback;
    KalvoSDK::Mutex m_WaitMutex;
    KalvoSDK::ConditionVariable m_WaitCondition;
};

// Gives a command class its static type id. Derive a concrete command as
// `class AddUser : public CommandType<AddUser, UserCommand>`; a command base
// class that should answer to its own id derives the same way from ICommand.
// `StaticTypeID()` is safe to call during static initialisation; `s_UniqueID`
// holds the same value once static initialisation has run.
template <typename Derived, typename Base = ICommand>
class CommandType : public Base
{
public:
    using Base::Base;

    static uint32_t StaticTypeID()
    {
        static const uint32_t s_TypeID = ICommand::GenerateNewTypeID();
        return s_TypeID;
    }

    static inline const uint32_t s_UniqueID = StaticTypeID();

    uint32_t GetTypeID() const override { return StaticTypeID(); }
    bool IsTypeID(uint32_t typeID) const override
    {
        return typeID == StaticTypeID() || Base::IsTypeID(typeID);
    }
};
} // namespace HubraLite
