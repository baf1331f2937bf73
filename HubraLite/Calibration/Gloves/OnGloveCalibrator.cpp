#include "HubraLite/Calibration/Gloves/OnGloveCalibrator.h"

#include <utility>

#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "HubraLite/Calibration/Gloves/CalibratorRefusal.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "SDKBase/Log.h"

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
bool Succeeded(const std::shared_ptr<ICommand>& command)
{
    return command != nullptr && command->GetResult() == CommandResult::Succeeded;
}
} // namespace

// ---------------------------------------------------------------- Start

// Starts the glove's own calibration mode; a calibration in progress is
// stopped first through the calibrator's own queue, and the start goes on
// whatever the stop's result. The command ends with Begin's result.
class OnGloveCalibrator::CalibrationStart final : public YieldInstruction
{
public:
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, BaseCalibrator* calibrator)
    {
        if (command == nullptr || !command->IsTypeID(Command::CalibrationStart::StaticTypeID()))
        {
            return nullptr;
        }
        return new CalibrationStart(command, static_cast<OnGloveCalibrator*>(calibrator));
    }

private:
    CalibrationStart(std::shared_ptr<ICommand> command, OnGloveCalibrator* calibrator)
        : m_Calibrator(calibrator), m_Command(std::move(command))
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

    StepResult Function()
    {
        if (m_Calibrator->m_CalibrationInProgress)
        {
            m_StopCommand = std::make_shared<Command::CalibrationStop>(m_Calibrator->GetID());
            m_Calibrator->EnqueueCommand(m_StopCommand);
            _SetNextStep(new WaitForCommand(m_StopCommand), [this] { return Start(); });
            return StepResult::Yield;
        }
        if (m_Calibrator->m_CommandRunning)
        {
            RefuseCalibrationCommand(*m_Command, s_CouldNotStart, true);
            return StepResult::Done;
        }
        m_Calibrator->m_CommandRunning = true;
        _SetNextStep(nullptr, [this] { return Start(); });
        return StepResult::Continue;
    }

    StepResult Start()
    {
        m_BeginCommand = std::make_shared<DeviceCommands::GloveCalibrationBegin>(m_Calibrator->GetID());
        m_Calibrator->SendDeviceCommand(m_BeginCommand);
        _SetNextStep(new WaitForCommand(m_BeginCommand), [this] { return Finish(); });
        return StepResult::Yield;
    }

    StepResult Finish()
    {
        m_Calibrator->m_CommandRunning = false;
        if (Succeeded(m_BeginCommand))
        {
            m_Calibrator->m_CalibrationInProgress = true;
            m_Command->Finish(CommandResult::Succeeded);
        }
        else
        {
            m_Command->Finish(CommandResult::Failed);
        }
        return StepResult::Done;
    }

    OnGloveCalibrator* const m_Calibrator;
    const std::shared_ptr<ICommand> m_Command;
    std::shared_ptr<Command::CalibrationStop> m_StopCommand;
    std::shared_ptr<ICommand> m_BeginCommand;
};

// ---------------------------------------------------------------- Stop

// Ends the glove's calibration mode; the calibration counts as stopped
// whatever End answers.
class OnGloveCalibrator::CalibrationStop final : public YieldInstruction
{
public:
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, BaseCalibrator* calibrator)
    {
        if (command == nullptr || !command->IsTypeID(Command::CalibrationStop::StaticTypeID()))
        {
            return nullptr;
        }
        return new CalibrationStop(command, static_cast<OnGloveCalibrator*>(calibrator));
    }

private:
    CalibrationStop(std::shared_ptr<ICommand> command, OnGloveCalibrator* calibrator)
        : m_Calibrator(calibrator), m_Command(std::move(command))
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

    StepResult Function()
    {
        if (!m_Calibrator->m_CalibrationInProgress || m_Calibrator->m_CommandRunning)
        {
            RefuseCalibrationCommand(*m_Command, s_CouldNotStop, m_Calibrator->m_CalibrationInProgress);
            return StepResult::Done;
        }
        m_Calibrator->m_CommandRunning = true;
        m_EndCommand = std::make_shared<DeviceCommands::GloveCalibrationEnd>(m_Calibrator->GetID());
        m_Calibrator->SendDeviceCommand(m_EndCommand);
        _SetNextStep(new WaitForCommand(m_EndCommand), [this] { return Finish(); });
        return StepResult::Yield;
    }

    StepResult Finish()
    {
        m_Calibrator->m_CommandRunning = false;
        m_Calibrator->m_CalibrationInProgress = false;
        m_Calibrator->ResetPerformedCalibrationSteps();
        m_Command->Finish(Succeeded(m_EndCommand) ? CommandResult::Succeeded : CommandResult::Failed);
        return StepResult::Done;
    }

    OnGloveCalibrator* const m_Calibrator;
    const std::shared_ptr<ICommand> m_Command;
    std::shared_ptr<ICommand> m_EndCommand;
};

// ---------------------------------------------------------------- StartStep

// One timed step; with masks, the glove captures the low and the high values
// of the step's sensors between the two waits.
class OnGloveCalibrator::CalibrationStartStep final : public YieldInstruction
{
public:
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, BaseCalibrator* calibrator)
    {
        if (command == nullptr || !command->IsTypeID(Command::CalibrationStartStep::StaticTypeID()))
        {
            return nullptr;
        }
        return new CalibrationStartStep(std::static_pointer_cast<Command::CalibrationStartStep>(command),
                                        static_cast<OnGloveCalibrator*>(calibrator));
    }

private:
    static constexpr float s_BeforeShare = 0.8f;
    static constexpr float s_AfterShare = 0.2f;

    CalibrationStartStep(std::shared_ptr<Command::CalibrationStartStep> command, OnGloveCalibrator* calibrator)
        : m_Calibrator(calibrator), m_Command(std::move(command)), m_Index(m_Command->GetStepIndex())
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

    StepResult Function()
    {
        const StepTable& steps = m_Calibrator->GetCalibrationSteps();
        if (m_Index >= steps.size())
        {
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        if (!m_Calibrator->m_CalibrationInProgress || m_Calibrator->m_CommandRunning)
        {
            RefuseCalibrationCommand(*m_Command, s_CouldNotStartStep, m_Calibrator->m_CalibrationInProgress);
            return StepResult::Done;
        }
        m_Calibrator->m_CommandRunning = true;
        m_Duration = steps[m_Index].GetDuration();
        m_Calibrator->RemovePerformedCalibrationStep(static_cast<uint16_t>(m_Index));

        if (m_Index < m_Calibrator->m_StepMasks.size())
        {
            m_MinMask = m_Calibrator->m_StepMasks[m_Index].min;
            m_MaxMask = m_Calibrator->m_StepMasks[m_Index].max;
            _SetNextStep(nullptr, [this] { return WaitBefore(); });
        }
        else
        {
            _SetNextStep(nullptr, [this] { return Wait(); });
        }
        return StepResult::Continue;
    }

    // Steps with masks.
    StepResult WaitBefore()
    {
        _SetNextStep(new WaitForSeconds(s_BeforeShare * m_Duration), [this] { return SetMin(); });
        return StepResult::Yield;
    }

    StepResult SetMin()
    {
        m_SetMinCommand = std::make_shared<DeviceCommands::GloveCalibrationSetMin>(m_Calibrator->GetID(), m_MinMask);
        m_Calibrator->SendDeviceCommand(m_SetMinCommand);
        _SetNextStep(new WaitForCommand(m_SetMinCommand), [this] { return SetMax(); });
        return StepResult::Yield;
    }

    StepResult SetMax()
    {
        m_SetMaxCommand = std::make_shared<DeviceCommands::GloveCalibrationSetMax>(m_Calibrator->GetID(), m_MaxMask);
        m_Calibrator->SendDeviceCommand(m_SetMaxCommand);
        _SetNextStep(new WaitForCommand(m_SetMaxCommand), [this] { return WaitAfter(); });
        return StepResult::Yield;
    }

    StepResult WaitAfter()
    {
        _SetNextStep(new WaitForSeconds(s_AfterShare * m_Duration), [this] { return Finish(); });
        return StepResult::Yield;
    }

    // Steps without masks.
    StepResult Wait()
    {
        _SetNextStep(new WaitForSeconds(m_Duration), [this] { return Finish(); });
        return StepResult::Yield;
    }

    StepResult Finish()
    {
        m_Calibrator->m_CommandRunning = false;
        const bool masked = m_SetMinCommand != nullptr || m_SetMaxCommand != nullptr;
        const bool performed = !masked || (Succeeded(m_SetMinCommand) && Succeeded(m_SetMaxCommand));
        if (performed)
        {
            m_Calibrator->AddPerformedCalibrationStep(static_cast<uint16_t>(m_Index));
        }
        m_Command->Finish(performed ? CommandResult::Succeeded : CommandResult::Failed);
        return StepResult::Done;
    }

    OnGloveCalibrator* const m_Calibrator;
    const std::shared_ptr<Command::CalibrationStartStep> m_Command;
    const size_t m_Index;
    std::shared_ptr<ICommand> m_SetMinCommand;
    std::shared_ptr<ICommand> m_SetMaxCommand;
    SensorMask m_MinMask{};
    SensorMask m_MaxMask{};
    float m_Duration = 0.0f;
};

// ---------------------------------------------------------------- Finish

// Stores the calibration on the glove once every step was performed, then
// ends the glove's calibration mode (not after a failed Store).
class OnGloveCalibrator::CalibrationFinish final : public YieldInstruction
{
public:
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, BaseCalibrator* calibrator)
    {
        if (command == nullptr || !command->IsTypeID(Command::CalibrationFinish::StaticTypeID()))
        {
            return nullptr;
        }
        return new CalibrationFinish(command, static_cast<OnGloveCalibrator*>(calibrator));
    }

private:
    CalibrationFinish(std::shared_ptr<ICommand> command, OnGloveCalibrator* calibrator)
        : m_Calibrator(calibrator), m_Command(std::move(command))
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

    StepResult Function()
    {
        if (!m_Calibrator->m_CalibrationInProgress || m_Calibrator->m_CommandRunning)
        {
            RefuseCalibrationCommand(*m_Command, s_CouldNotFinish, m_Calibrator->m_CalibrationInProgress);
            return StepResult::Done;
        }
        m_Calibrator->m_CommandRunning = true;
        if (!m_Calibrator->HasPerformedAllCalibrationSteps())
        {
            KalvoSDK::Log::Error("Function", "Could not finish calibration, not all steps have been finished");
            m_Calibrator->m_CommandRunning = false;
            m_Command->Abort();
            return StepResult::Done;
        }
        m_StoreCommand = std::make_shared<DeviceCommands::GloveCalibrationStore>(m_Calibrator->GetID());
        m_Calibrator->SendDeviceCommand(m_StoreCommand);
        _SetNextStep(new WaitForCommand(m_StoreCommand), [this] { return End(); });
        return StepResult::Yield;
    }

    StepResult End()
    {
        if (!Succeeded(m_StoreCommand))
        {
            _SetNextStep(nullptr, [this] { return Finish(); });
            return StepResult::Continue;
        }
        m_EndCommand = std::make_shared<DeviceCommands::GloveCalibrationEnd>(m_Calibrator->GetID());
        m_Calibrator->SendDeviceCommand(m_EndCommand);
        _SetNextStep(new WaitForCommand(m_EndCommand), [this] { return Finish(); });
        return StepResult::Yield;
    }

    StepResult Finish()
    {
        m_Calibrator->m_CommandRunning = false;
        m_Calibrator->m_CalibrationInProgress = false;
        m_Calibrator->ResetPerformedCalibrationSteps();
        const bool stored = Succeeded(m_StoreCommand) && Succeeded(m_EndCommand);
        m_Command->Finish(stored ? CommandResult::Succeeded : CommandResult::Failed);
        return StepResult::Done;
    }

    OnGloveCalibrator* const m_Calibrator;
    const std::shared_ptr<ICommand> m_Command;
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
    m_CommandHandlers.Add(Command::CalibrationStart::StaticTypeID(), &CalibrationStart::Create);
    m_CommandHandlers.Add(Command::CalibrationStop::StaticTypeID(), &CalibrationStop::Create);
    m_CommandHandlers.Add(Command::CalibrationFinish::StaticTypeID(), &CalibrationFinish::Create);
    m_CommandHandlers.Add(Command::CalibrationStartStep::StaticTypeID(), &CalibrationStartStep::Create);
}

// Device commands already sent stay with the device service, which holds them
// and finishes them on its own.
OnGloveCalibrator::~OnGloveCalibrator() = default;

void OnGloveCalibrator::SendDeviceCommand(const std::shared_ptr<ICommand>& command)
{
    if (m_DeviceService == nullptr)
    {
        command->Finish(CommandResult::Failed);
        return;
    }
    m_DeviceService->EnqueueDeviceCommand(command);
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
