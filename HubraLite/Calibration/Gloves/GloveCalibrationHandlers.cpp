/*
 * Runs a glove's start, stop, step and finish commands as handlers that share the calibrator's two
 * flags. Each handler enters at Function, checks the flags and marks the glove as busy before the
 * overridable part (GlovePart, RunStep or Complete) does its work. That part may yield over
 * several waits; the busy flag stays set meanwhile, so a second command is refused rather than run
 * in between. Once the glove is taken, the handler has to end through PartEnded, StepEnded or
 * EndCalibration, or the glove stays busy.
 */
#include "HubraLite/Calibration/Gloves/GloveCalibrationHandlers.h"

#include <utility>

#include "HubraLite/Calibration/Gloves/CalibratorRefusal.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// ---------------------------------------------------------------- any handler

GloveCommandHandler::GloveCommandHandler(std::shared_ptr<ICommand> command, BaseGloveCalibrator* calibrator)
    : m_Command(std::move(command)), m_GloveCalibrator(calibrator)
{
    // The lambda puts off the virtual call until the first step runs; called directly in this
    // constructor, Function would still be the pure virtual one, as the derived part does not
    // exist yet.
    _SetNextStep(nullptr, [this] { return Function(); });
}

bool GloveCommandHandler::Claim(const char* operation)
{
    if (!m_GloveCalibrator->m_CalibrationInProgress || m_GloveCalibrator->m_CommandRunning)
    {
        // The last argument tells the two refusals apart: true when a calibration is in progress
        // but another command holds the glove, false when there is no calibration to act on.
        RefuseCalibrationCommand(*m_Command, operation, m_GloveCalibrator->m_CalibrationInProgress);
        return false;
    }
    m_GloveCalibrator->m_CommandRunning = true;
    return true;
}

// Leaves the command itself unfinished: callers finish it afterwards, so whoever sees the result
// finds the flags already cleared.
void GloveCommandHandler::EndCalibration()
{
    m_GloveCalibrator->m_CommandRunning = false;
    m_GloveCalibrator->m_CalibrationInProgress = false;
    m_GloveCalibrator->ResetPerformedCalibrationSteps();
}

void GloveCommandHandler::FinishCommand(bool succeeded)
{
    m_Command->Finish(succeeded ? CommandResult::Succeeded : CommandResult::Failed);
}

void GloveCommandHandler::SetCommandRunning(bool running)
{
    m_GloveCalibrator->m_CommandRunning = running;
}

void GloveCommandHandler::SetCalibrationInProgress()
{
    m_GloveCalibrator->m_CalibrationInProgress = true;
}

// ---------------------------------------------------------------- Start

YieldInstruction::StepResult GloveCalibrationStart::Function()
{
    BaseGloveCalibrator& calibrator = GloveCalibrator();
    // Another command of the glove at work keeps its state: the start is
    // refused rather than run beside it.
    if (calibrator.IsCommandRunning())
    {
        RefuseCalibrationCommand(*m_Command, s_CouldNotStart, true);
        return StepResult::Done;
    }
    if (calibrator.CalibrationInProgress())
    {
        // The stop goes through the queue so that the glove's own stop part runs too. The busy
        // flag must stay clear while this handler waits, because the stop's Claim would otherwise
        // refuse it.
        m_StopCommand = std::make_shared<Command::CalibrationStop>(calibrator.GetID());
        calibrator.EnqueueCommand(m_StopCommand);
        _SetNextStep(new WaitForCommand(m_StopCommand), [this] { return Restart(); });
        return StepResult::Yield;
    }
    SetCommandRunning(true);
    return GlovePart();
}

YieldInstruction::StepResult GloveCalibrationStart::Restart()
{
    // The stop may have been refused, or another command may have taken the
    // glove while it waited: then the calibration goes on as it is.
    BaseGloveCalibrator& calibrator = GloveCalibrator();
    if (calibrator.IsCommandRunning() || calibrator.CalibrationInProgress())
    {
        RefuseCalibrationCommand(*m_Command, s_CouldNotStart, true);
        return StepResult::Done;
    }
    SetCommandRunning(true);
    return GlovePart();
}

YieldInstruction::StepResult GloveCalibrationStart::GlovePart()
{
    // With no work of its own the start ends within the same step, without a wait.
    return PartEnded(true);
}

YieldInstruction::StepResult GloveCalibrationStart::PartEnded(bool succeeded)
{
    // A failed start leaves no calibration in progress, even if one was running before: that one
    // has been stopped by the time the glove's part runs.
    SetCommandRunning(false);
    if (succeeded)
    {
        SetCalibrationInProgress();
    }
    FinishCommand(succeeded);
    return StepResult::Done;
}

// ---------------------------------------------------------------- Stop

YieldInstruction::StepResult GloveCalibrationStop::Function()
{
    if (!Claim(s_CouldNotStop))
    {
        return StepResult::Done;
    }
    return GlovePart();
}

YieldInstruction::StepResult GloveCalibrationStop::GlovePart()
{
    return PartEnded(true);
}

YieldInstruction::StepResult GloveCalibrationStop::PartEnded(bool succeeded)
{
    // Done whatever the result, and Restart looks at these flags rather than at the stop's result,
    // so a failed stop does not block a new start.
    EndCalibration();
    FinishCommand(succeeded);
    return StepResult::Done;
}

// ---------------------------------------------------------------- StartStep

GloveCalibrationStartStep::GloveCalibrationStartStep(std::shared_ptr<Command::CalibrationStartStep> command,
                                                     BaseGloveCalibrator* calibrator,
                                                     size_t stepLimit)
    : GloveCommandHandler(command, calibrator), m_Index(command->GetStepIndex()), m_StepLimit(stepLimit)
{
}

YieldInstruction::StepResult GloveCalibrationStartStep::Function()
{
    BaseGloveCalibrator& calibrator = GloveCalibrator();
    // Checked before Claim, so a bad index fails the command without touching the flags or the
    // performed steps. With a table of three steps and the default limit, index 2 passes and index
    // 3 fails.
    if (m_Index >= calibrator.GetCalibrationSteps().size() || m_Index >= m_StepLimit)
    {
        FinishCommand(false);
        return StepResult::Done;
    }
    if (!Claim(s_CouldNotStartStep))
    {
        return StepResult::Done;
    }
    // Repeating a step drops its earlier success first; if the repeat fails, the step counts as
    // missing and the calibration cannot be finished until it is done again.
    calibrator.RemovePerformedCalibrationStep(static_cast<uint16_t>(m_Index));
    return RunStep();
}

YieldInstruction::StepResult GloveCalibrationStartStep::StepEnded(bool performed)
{
    SetCommandRunning(false);
    if (performed)
    {
        GloveCalibrator().AddPerformedCalibrationStep(static_cast<uint16_t>(m_Index));
    }
    FinishCommand(performed);
    return StepResult::Done;
}

// ---------------------------------------------------------------- Finish

YieldInstruction::StepResult GloveCalibrationFinish::Function()
{
    if (!Claim(s_CouldNotFinish))
    {
        return StepResult::Done;
    }
    if (!GloveCalibrator().HasPerformedAllCalibrationSteps())
    {
        KalvoSDK::Log::Error("Function", "Could not finish calibration, not all steps have been finished");
        SetCommandRunning(false);
        // Only the busy flag was cleared: the calibration stays in progress and keeps its
        // performed steps, so the missing ones can still be run and the finish sent again.
        m_Command->Abort();
        return StepResult::Done;
    }
    return Complete();
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
