#pragma once

#include <cstddef>
#include <limits>
#include <memory>

#include "HubraLite/Broroutine.h"
#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Calibration/Gloves/BaseGloveCalibrator.h"
#include "HubraLite/CommandQueue.h"
#include "HubraLite/ICommand.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// What every glove calibrator's command handler shares: its command, its
// calibrator, and the keeping of the calibrator's two flags (a calibration is
// in progress; a command of the glove is at work).
//
// Threads: the calibration service's thread, as the calibrator it runs for;
// the flags belong to that thread, no lock.
class GloveCommandHandler : public YieldInstruction
{
public:
    // The handler's first step is its Function.
    GloveCommandHandler(std::shared_ptr<ICommand> command, BaseGloveCalibrator* calibrator);

protected:

    // Takes the glove for this command: false (the command refused with one
    // error line) unless a calibration is in progress and no other command of
    // the glove is at work.
    bool Claim(const char* operation);
    // The calibration is over: no command at work, none in progress, no step
    // performed.
    void EndCalibration();
    void FinishCommand(bool succeeded);
    void SetCommandRunning(bool running);
    void SetCalibrationInProgress();

    BaseGloveCalibrator& GloveCalibrator() const { return *m_GloveCalibrator; }

    const std::shared_ptr<ICommand> m_Command;

private:
    virtual StepResult Function() = 0;

    BaseGloveCalibrator* const m_GloveCalibrator;
};

// Starts a calibration; a calibration in progress is stopped first through the
// calibrator's own queue. The start is refused (the glove busy) while another
// command of the glove is at work, and when after the stop the calibration is
// still in progress or another command has taken the glove; that command's
// state is left alone. GlovePart does the glove's own part (none here) with
// the glove claimed and ends with PartEnded.
//
// Threads: as GloveCommandHandler.
class GloveCalibrationStart : public GloveCommandHandler
{
public:
    using CommandType = Command::CalibrationStart;
    using GloveCommandHandler::GloveCommandHandler;

protected:
    virtual StepResult GlovePart();
    // Ends the start; the calibration is in progress when it succeeded.
    StepResult PartEnded(bool succeeded);

private:
    StepResult Function() override;
    // After the stop of the calibration in progress.
    StepResult Restart();

    std::shared_ptr<Command::CalibrationStop> m_StopCommand;
};

// Ends the calibration in progress. GlovePart does the glove's own part
// (none here) with the glove claimed, and ends with PartEnded; the
// calibration counts as stopped whatever that part's result.
//
// Threads: as GloveCommandHandler.
class GloveCalibrationStop : public GloveCommandHandler
{
public:
    using CommandType = Command::CalibrationStop;
    using GloveCommandHandler::GloveCommandHandler;

protected:
    virtual StepResult GlovePart();
    StepResult PartEnded(bool succeeded);

private:
    StepResult Function() override;
};

// Runs one step of the table, below the step limit. RunStep does the step's
// work with the glove claimed and the step no longer performed, and ends with
// StepEnded.
//
// Threads: as GloveCommandHandler.
class GloveCalibrationStartStep : public GloveCommandHandler
{
public:
    using CommandType = Command::CalibrationStartStep;

protected:
    GloveCalibrationStartStep(std::shared_ptr<Command::CalibrationStartStep> command,
                              BaseGloveCalibrator* calibrator,
                              size_t stepLimit = std::numeric_limits<size_t>::max());

    virtual StepResult RunStep() = 0;
    // The step counts as performed only when it succeeded.
    StepResult StepEnded(bool performed);

    const size_t m_Index;

private:
    StepResult Function() override;

    const size_t m_StepLimit;
};

// Ends the calibration once every step was performed. Complete does the
// glove's own part with the glove claimed, and ends the calibration.
//
// Threads: as GloveCommandHandler.
class GloveCalibrationFinish : public GloveCommandHandler
{
public:
    using CommandType = Command::CalibrationFinish;
    using GloveCommandHandler::GloveCommandHandler;

protected:
    virtual StepResult Complete() = 0;

private:
    StepResult Function() override;
};

// The factory of one handler: commands of the handler's type only, for a
// calibrator of type Owner.
template <typename Handler, typename Owner>
YieldInstruction* CreateGloveHandler(const std::shared_ptr<ICommand>& command, BaseCalibrator* calibrator)
{
    using CommandType = typename Handler::CommandType;
    if (command == nullptr || !command->IsTypeID(CommandType::StaticTypeID()))
    {
        return nullptr;
    }
    return new Handler(std::static_pointer_cast<CommandType>(command), static_cast<Owner*>(calibrator));
}

// Registers a glove calibrator's handlers of the four calibration commands.
template <typename Owner, typename Start, typename Stop, typename StartStep, typename Finish>
void AddGloveCalibrationHandlers(CommandHandlers<BaseCalibrator>& handlers)
{
    handlers.Add(Command::CalibrationStart::StaticTypeID(), &CreateGloveHandler<Start, Owner>);
    handlers.Add(Command::CalibrationStop::StaticTypeID(), &CreateGloveHandler<Stop, Owner>);
    handlers.Add(Command::CalibrationFinish::StaticTypeID(), &CreateGloveHandler<Finish, Owner>);
    handlers.Add(Command::CalibrationStartStep::StaticTypeID(), &CreateGloveHandler<StartStep, Owner>);
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
