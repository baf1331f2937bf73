#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace HubraLite
{
class ICommand;

// A broroutine: a chain of steps that its owner advances once per tick on its
// own thread. A step either ends the chain, hands over to the next step at
// once, or waits (on another instruction, or simply until the next tick). The
// same class is what a step waits on: a nested instruction is advanced by the
// same MoveNext until it ends.
//
// Threads: touched only by the owner's thread; no locks.
class YieldInstruction
{
public:
    enum class StepResult : int
    {
        Done = 1,
        Continue = 2,
        Yield = 3,
        Repeat = 4,
    };
    using Step = std::function<StepResult()>;

    YieldInstruction() = default;
    virtual ~YieldInstruction();

    YieldInstruction(const YieldInstruction&) = delete;
    YieldInstruction& operator=(const YieldInstruction&) = delete;

    // Advances by one tick; true while the broroutine runs, false once it has
    // ended.
    bool MoveNext();

    // Makes the instruction (may be null; ownership is taken) the one to await
    // and the step the one to run after it. Called by a step on its own
    // broroutine or by a factory to set the first step.
    void _SetNextStep(YieldInstruction* instruction, Step step);

private:
    std::unique_ptr<YieldInstruction> m_NestedInstruction;
    Step m_CurrentStep;
    // Set by _SetNextStep so that MoveNext knows whether the running step
    // replaced itself.
    bool m_StepReplaced = false;
};

// Waits for the given number of further ticks.
class WaitForCalls : public YieldInstruction
{
public:
    explicit WaitForCalls(int calls);

private:
    StepResult Function();
    int m_RemainingCalls;
};

// Waits until the seconds have passed on the steady clock.
class WaitForSeconds : public YieldInstruction
{
public:
    explicit WaitForSeconds(double seconds);

private:
    StepResult Function();
    double m_Duration;
    std::chrono::steady_clock::time_point m_StartTime;
};

// Waits until the command has a result; keeps the command alive meanwhile.
class WaitForCommand : public YieldInstruction
{
public:
    explicit WaitForCommand(std::shared_ptr<ICommand> command);

private:
    StepResult Function();
    std::shared_ptr<ICommand> m_Command;
};

// Waits until every command of the list has a result.
class WaitForCommandList : public YieldInstruction
{
public:
    explicit WaitForCommandList(std::vector<std::shared_ptr<ICommand>> commands);

private:
    StepResult Function();
    std::vector<std::shared_ptr<ICommand>> m_Commands;
};
} // namespace HubraLite
