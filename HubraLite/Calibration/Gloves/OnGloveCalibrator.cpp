/*
 * Leads a flex glove through its calibration by sending it commands and waiting for each result
 * before going on. The constructor registers one handler for each calibration command. The
 * handlers send through SendAndAwait, which queues the device command, sets the step to run after
 * the wait and yields. They keep the sent commands in members, because later steps read the
 * results from them. The step masks given at construction decide whether a step talks to the glove
 * or only lets time pass.
 */
#include "HubraLite/Calibration/Gloves/OnGloveCalibrator.h"

#include <utility>

#include "HubraLite/Calibration/Gloves/GloveCalibrationHandlers.h"
#include "HubraLite/Devices/Command/GloveCommands.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
namespace DeviceCommands = Devices::Command;
using StepResult = YieldInstruction::StepResult;

namespace
{
// Null counts as a failure, so a command that was never sent, such as the End after a failed
// Store, makes the combined result fail.
bool Succeeded(const std::shared_ptr<ICommand>& command)
{
    return command != nullptr && command->GetResult() == CommandResult::Succeeded;
}
} // namespace

// ---------------------------------------------------------------- Start, Stop

// Sends the glove's mode command (Begin for a start, End for a stop); the
// handler ends with its result.
template <typename Handler, typename ModeCommand>
class OnGloveCalibrator::ModeHandler final : public Handler
{
public:
    ModeHandler(std::shared_ptr<ICommand> command, OnGloveCalibrator* calibrator)
        : Handler(std::move(command), calibrator), m_Calibrator(calibrator)
    {
    }

private:
    StepResult GlovePart() override
    {
        m_ModeCommand = std::make_shared<ModeCommand>(m_Calibrator->GetID());
        // The explicit this-> is needed because PartEnded comes from a base that depends on the
        // template parameter, where plain name lookup does not search.
        return m_Calibrator->SendAndAwait(*this, m_ModeCommand,
                                          [this] { return this->PartEnded(Succeeded(m_ModeCommand)); });
    }

    // Kept beside the base's pointer, which has only the BaseGloveCalibrator type and so cannot
    // reach SendAndAwait.
    OnGloveCalibrator* const m_Calibrator;
    std::shared_ptr<ICommand> m_ModeCommand;
};

// ---------------------------------------------------------------- StartStep

// One timed step; with masks, the glove captures the low and the high values
// of the step's sensors between the two waits.
class OnGloveCalibrator::CalibrationStartStep final : public GloveCalibrationStartStep
{
public:
    CalibrationStartStep(std::shared_ptr<Command::CalibrationStartStep> command, OnGloveCalibrator* calibrator)
        : GloveCalibrationStartStep(std::move(command), calibrator), m_Calibrator(calibrator)
    {
    }

private:
    // The two shares add up to 1, so the waits together last the step's duration: a 5 second step
    // waits 4 seconds before the masks and 1 second after them. The time the two commands take
    // comes on top.
    static constexpr float s_BeforeShare = 0.8f;
    static constexpr float s_AfterShare = 0.2f;

    StepResult RunStep() override
    {
        // The index is within the table here, as Function checked it before calling RunStep.
        m_Duration = m_Calibrator->GetCalibrationSteps()[m_Index].GetDuration();
        // An empty mask list sends every step this way: index 0 is already not below size 0, so
        // even the first step only waits.
        if (m_Index >= m_Calibrator->m_StepMasks.size())
        {
            return WaitThen(m_Duration, [this] { return Finish(); });
        }
        m_Masks = m_Calibrator->m_StepMasks[m_Index];
        return WaitThen(s_BeforeShare * m_Duration, [this] { return SetMin(); });
    }

    StepResult SetMin()
    {
        // A mask with no sensor set is sent as well. The first Tarvi2 step has such a min mask,
        // and the step still counts only if that command succeeds. The max mask follows once this
        // command has its result.
        return SendMask<DeviceCommands::GloveCalibrationSetMin>(m_Masks.min, m_SetMinCommand,
                                                                [this] { return SetMax(); });
    }

    StepResult SetMax()
    {
        return SendMask<DeviceCommands::GloveCalibrationSetMax>(m_Masks.max, m_SetMaxCommand,
                                                                [this] { return WaitAfter(); });
    }

    StepResult WaitAfter()
    {
        return WaitThen(s_AfterShare * m_Duration, [this] { return Finish(); });
    }

    // The new command is stored through the reference into the handler's member, where Finish
    // later reads its result; a local variable would be lost at the yield.
    template <typename MaskCommand>
    StepResult SendMask(const SensorMask& mask, std::shared_ptr<ICommand>& sent, Step next)
    {
        sent = std::make_shared<MaskCommand>(m_Calibrator->GetID(), mask);
        return m_Calibrator->SendAndAwait(*this, sent, std::move(next));
    }

    StepResult WaitThen(float seconds, Step next)
    {
        _SetNextStep(new WaitForSeconds(seconds), std::move(next));
        return StepResult::Yield;
    }

    StepResult Finish()
    {
        // Both pointers are null only when the step sent no masks, and then it counts without any
        // result to check. Otherwise both commands must have succeeded: a good min with a failed
        // max leaves the step unperformed.
        const bool masked = m_SetMinCommand != nullptr || m_SetMaxCommand != nullptr;
        return StepEnded(!masked || (Succeeded(m_SetMinCommand) && Succeeded(m_SetMaxCommand)));
    }

    OnGloveCalibrator* const m_Calibrator;
    std::shared_ptr<ICommand> m_SetMinCommand;
    std::shared_ptr<ICommand> m_SetMaxCommand;
    SensorMaskPair m_Masks{};
    float m_Duration = 0.0f;
};

// ---------------------------------------------------------------- Finish

// Stores the calibration on the glove, then ends the glove's calibration mode
// (not after a failed Store).
class OnGloveCalibrator::CalibrationFinish final : public GloveCalibrationFinish
{
public:
    CalibrationFinish(std::shared_ptr<ICommand> command, OnGloveCalibrator* calibrator)
        : GloveCalibrationFinish(std::move(command), calibrator), m_Calibrator(calibrator)
    {
    }

private:
    StepResult Complete() override
    {
        m_StoreCommand = std::make_shared<DeviceCommands::GloveCalibrationStore>(m_Calibrator->GetID());
        return m_Calibrator->SendAndAwait(*this, m_StoreCommand, [this] { return End(); });
    }

    StepResult End()
    {
        // Going straight to Finish leaves m_EndCommand null, which makes the finish command fail
        // without sending End to the glove.
        if (!Succeeded(m_StoreCommand))
        {
            return Finish();
        }
        m_EndCommand = std::make_shared<DeviceCommands::GloveCalibrationEnd>(m_Calibrator->GetID());
        return m_Calibrator->SendAndAwait(*this, m_EndCommand, [this] { return Finish(); });
    }

    StepResult Finish()
    {
        // The calibration is over on failure too, and its performed steps are cleared; after a
        // failed Store the wearer has to start again and repeat the steps.
        EndCalibration();
        FinishCommand(Succeeded(m_StoreCommand) && Succeeded(m_EndCommand));
        return StepResult::Done;
    }

    OnGloveCalibrator* const m_Calibrator;
    std::shared_ptr<ICommand> m_StoreCommand;
    std::shared_ptr<ICommand> m_EndCommand;
};

// ---------------------------------------------------------------- calibrator

OnGloveCalibrator::OnGloveCalibrator(ICalibrationProfileStore* profileStore,
                                     const Definitions::GloveLandscapeData& gloveEntry,
                                     std::unique_ptr<IDeviceCommandSender> deviceCommands,
                                     std::vector<SensorMaskPair> stepMasks)
    : BaseGloveCalibrator(profileStore, gloveEntry)
    , m_DeviceService(std::move(deviceCommands))
    , m_StepMasks(std::move(stepMasks))
{
    using CalibrationStart = ModeHandler<GloveCalibrationStart, DeviceCommands::GloveCalibrationBegin>;
    using CalibrationStop = ModeHandler<GloveCalibrationStop, DeviceCommands::GloveCalibrationEnd>;
    // The factories cast the BaseCalibrator pointer to OnGloveCalibrator without a check. That
    // holds because these handlers are registered in this class's own constructor, so the object
    // is of this class or derived from it.
    AddGloveCalibrationHandlers<OnGloveCalibrator, CalibrationStart, CalibrationStop, CalibrationStartStep,
                                CalibrationFinish>(m_CommandHandlers);
}

// Device commands already sent stay with the device service, which holds them
// and finishes them on its own.
OnGloveCalibrator::~OnGloveCalibrator() = default;

void OnGloveCalibrator::SendDeviceCommand(const std::shared_ptr<ICommand>& command)
{
    if (m_DeviceService == nullptr)
    {
        // Finishing the command here gives the wait in SendAndAwait a result to find, so the
        // handler moves on to its failure path. The command must not be null.
        command->Finish(CommandResult::Failed);
        return;
    }
    m_DeviceService->EnqueueDeviceCommand(command);
}

YieldInstruction::StepResult OnGloveCalibrator::SendAndAwait(YieldInstruction& handler,
                                                             const std::shared_ptr<ICommand>& command,
                                                             YieldInstruction::Step next)
{
    // The command may already have its result when the wait is set up, as it does at once without
    // a sender, so the wait must accept a finished command. Callers return the Yield straight
    // away, since the handler's next step is now set.
    SendDeviceCommand(command);
    handler._SetNextStep(new WaitForCommand(command), std::move(next));
    return StepResult::Yield;
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
