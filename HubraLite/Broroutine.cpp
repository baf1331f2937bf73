/*
 * Runs chains of steps one tick at a time. MoveNext advances the nested instruction first, and
 * once that has ended it runs the current step, looping for as long as steps return Continue. Each
 * wait class installs its own Function as the step in its constructor and polls by returning
 * Repeat until its condition holds.
 */
#include "HubraLite/Broroutine.h"

#include "HubraLite/ICommand.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
YieldInstruction::~YieldInstruction() = default;

bool YieldInstruction::MoveNext()
{
    if (m_NestedInstruction)
    {
        if (m_NestedInstruction->MoveNext())
        {
            return true;
        }
        // The follow-up step runs in this same call, so the end of a nested wait costs no extra
        // tick.
        m_NestedInstruction.reset();
    }

    if (!m_CurrentStep)
    {
        return false;
    }

    StepResult result;
    do
    {
        if (!m_CurrentStep)
        {
            // A step asked to continue without leaving a step to continue with.
            KalvoSDK::Log::Error("MoveNext", "A broroutine step returned Continue but no next step is set; the broroutine ends.");
            return false;
        }
        // The running step may replace itself; it runs from a local copy so
        // that replacing it never destroys the function that is executing.
        Step running = std::move(m_CurrentStep);
        m_CurrentStep = nullptr;
        m_StepReplaced = false;
        result = running();
        if (!m_StepReplaced)
        {
            // A step that set no successor is put back, which is what lets Repeat run it again on
            // the next tick.
            m_CurrentStep = std::move(running);
        }
    } while (result == StepResult::Continue);

    if (result == StepResult::Yield || result == StepResult::Repeat)
    {
        return true;
    }
    // Done also discards a successor that the step has just set.
    m_CurrentStep = nullptr;
    return false;
}

void YieldInstruction::_SetNextStep(YieldInstruction* instruction, Step step)
{
    m_NestedInstruction.reset(instruction);
    m_CurrentStep = std::move(step);
    m_StepReplaced = true;
}

WaitForCalls::WaitForCalls(int calls)
    : m_RemainingCalls(calls)
{
    // The captured this stays valid because the step is stored in the object itself, which cannot
    // be copied.
    _SetNextStep(nullptr, [this] { return Function(); });
}

YieldInstruction::StepResult WaitForCalls::Function()
{
    if (m_RemainingCalls <= 0)
    {
        return StepResult::Done;
    }
    // With 2 calls, MoveNext returns true twice and false the third time; zero or a negative count
    // ends at once.
    --m_RemainingCalls;
    return StepResult::Repeat;
}

// Time counts from construction, not from the first tick.
WaitForSeconds::WaitForSeconds(double seconds)
    : m_Duration(seconds)
    , m_StartTime(KalvoSDK::PlatformSpecific::Clock::SteadyNow())
{
    _SetNextStep(nullptr, [this] { return Function(); });
}

YieldInstruction::StepResult WaitForSeconds::Function()
{
    const std::chrono::duration<double> elapsed = KalvoSDK::PlatformSpecific::Clock::SteadyNow() - m_StartTime;
    return m_Duration > elapsed.count() ? StepResult::Repeat : StepResult::Done;
}

WaitForCommand::WaitForCommand(std::shared_ptr<ICommand> command)
    : m_Command(std::move(command))
{
    _SetNextStep(nullptr, [this] { return Function(); });
}

YieldInstruction::StepResult WaitForCommand::Function()
{
    // A null command counts as finished, so the wait cannot hang on it.
    if (!m_Command || m_Command->IsFinished())
    {
        return StepResult::Done;
    }
    return StepResult::Repeat;
}

WaitForCommandList::WaitForCommandList(std::vector<std::shared_ptr<ICommand>> commands)
    : m_Commands(std::move(commands))
{
    _SetNextStep(nullptr, [this] { return Function(); });
}

YieldInstruction::StepResult WaitForCommandList::Function()
{
    // The list is checked afresh on each tick up to the first unfinished command; null entries are
    // skipped and an empty list ends at once.
    for (const auto& command : m_Commands)
    {
        if (command && !command->IsFinished())
        {
            return StepResult::Repeat;
        }
    }
    return StepResult::Done;
}
} // namespace HubraLite
