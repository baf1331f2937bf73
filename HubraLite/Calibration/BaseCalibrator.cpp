/*
 * Runs the commands of one device's calibration and keeps the list of steps performed so far.
 * EnqueueCommand puts a command in the calibrator's queue; Update then has the handler table work
 * through that queue once per tick, choosing a handler by the command's type ID. The two handlers
 * defined here read the step table through the virtual GetCalibrationSteps, so they work for
 * whichever concrete calibrator supplies it. The performed steps are kept as indices into that
 * same table, which is how completeness is judged.
 */
#include "HubraLite/Calibration/BaseCalibrator.h"

#include <algorithm>
#include <utility>

#include "HubraLite/Calibration/Command/CalibrationCommands.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Calibration
{
namespace CalibrationCommands = Command;

// Answers the number of steps of the calibrator's table, at any time.
class BaseCalibrator::CalibrationGetNumberOfSteps final : public YieldInstruction
{
public:
    // The type ID check is what makes the unchecked static cast below valid. Null tells the caller
    // that this handler does not take the command.
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, BaseCalibrator* calibrator)
    {
        if (command == nullptr || !command->IsTypeID(CalibrationCommands::CalibrationGetNumberOfSteps::StaticTypeID()))
        {
            return nullptr;
        }
        return new CalibrationGetNumberOfSteps(
            std::static_pointer_cast<CalibrationCommands::CalibrationGetNumberOfSteps>(command), calibrator);
    }

private:
    CalibrationGetNumberOfSteps(std::shared_ptr<CalibrationCommands::CalibrationGetNumberOfSteps> command,
                                BaseCalibrator* calibrator)
        : m_Calibrator(calibrator), m_Command(std::move(command))
    {
        // Nothing is answered in the constructor; Function runs when the handler is advanced. The
        // lambda holds this, so the object must stay in place until then.
        _SetNextStep(nullptr, [this] { return Function(); });
    }

    StepResult Function()
    {
        m_Command->SetNumberOfSteps(static_cast<uint32_t>(m_Calibrator->GetCalibrationSteps().size()));
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    BaseCalibrator* const m_Calibrator;
    const std::shared_ptr<CalibrationCommands::CalibrationGetNumberOfSteps> m_Command;
};

// Answers the record of one step of the calibrator's table, at any time; an
// index past the table fails without a log line.
class BaseCalibrator::CalibrationGetStepData final : public YieldInstruction
{
public:
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, BaseCalibrator* calibrator)
    {
        if (command == nullptr || !command->IsTypeID(CalibrationCommands::CalibrationGetStepData::StaticTypeID()))
        {
            return nullptr;
        }
        return new CalibrationGetStepData(std::static_pointer_cast<CalibrationCommands::CalibrationGetStepData>(command),
                                          calibrator);
    }

private:
    CalibrationGetStepData(std::shared_ptr<CalibrationCommands::CalibrationGetStepData> command,
                           BaseCalibrator* calibrator)
        : m_Calibrator(calibrator), m_Command(std::move(command))
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

    StepResult Function()
    {
        const StepTable& steps = m_Calibrator->GetCalibrationSteps();
        const uint32_t index = m_Command->GetStepIndex();
        // The index is unsigned, so one upper bound is enough: with 8 steps, 7 is the last that
        // succeeds and 8 fails, and an empty table fails at index 0.
        if (index < steps.size())
        {
            // The data goes in before Finish, so whoever sees the command finished finds the
            // answer in it.
            m_Command->SetStepData(steps[index]);
            m_Command->Finish(CommandResult::Succeeded);
        }
        else
        {
            m_Command->Finish(CommandResult::Failed);
        }
        return StepResult::Done;
    }

    BaseCalibrator* const m_Calibrator;
    const std::shared_ptr<CalibrationCommands::CalibrationGetStepData> m_Command;
};

BaseCalibrator::BaseCalibrator(ICalibrationProfileStore* profileStore, uint32_t deviceID)
    : m_CalibrationService(profileStore), m_ID(deviceID), m_CommandQueue("Calibration")
{
    m_CommandHandlers.Add(CalibrationCommands::CalibrationGetNumberOfSteps::StaticTypeID(),
                          &CalibrationGetNumberOfSteps::Create);
    m_CommandHandlers.Add(CalibrationCommands::CalibrationGetStepData::StaticTypeID(), &CalibrationGetStepData::Create);
}

// The queue, destroyed with the calibrator, aborts every command it still
// holds and deletes their handlers.
BaseCalibrator::~BaseCalibrator() = default;

bool BaseCalibrator::EnqueueCommand(std::shared_ptr<ICommand> command)
{
    return m_CommandQueue.Enqueue(std::move(command));
}

void BaseCalibrator::Update(float seconds)
{
    ProcessCommands(seconds);
}

void BaseCalibrator::ProcessCommands(float /*seconds*/)
{
    // The lambda is the fallback for a command that could not be processed; it only logs, naming
    // the calibrator by its ID.
    m_CommandHandlers.Process(m_CommandQueue, this, [this](ICommand& command) {
        KalvoSDK::Log::Warn("Calibration Service", "Calibration {} could not process command '{}'!", m_ID,
                            command.GetTypeName());
    });
}

void BaseCalibrator::AddPerformedCalibrationStep(uint16_t index)
{
    // Keeps the list free of duplicates, so repeating a step adds nothing. The qualified call
    // bypasses overrides: the test must be against this very list, not against what a derived
    // class answers.
    if (!BaseCalibrator::HasPerformedCalibrationStep(index))
    {
        m_PerformedCalibrationSteps.push_back(index);
    }
}

void BaseCalibrator::RemovePerformedCalibrationStep(uint16_t index)
{
    // Erasing the first match is enough, since AddPerformedCalibrationStep lets an index in once.
    // An index that is not there changes nothing.
    const auto found = std::find(m_PerformedCalibrationSteps.begin(), m_PerformedCalibrationSteps.end(), index);
    if (found != m_PerformedCalibrationSteps.end())
    {
        m_PerformedCalibrationSteps.erase(found);
    }
}

void BaseCalibrator::ResetPerformedCalibrationSteps()
{
    m_PerformedCalibrationSteps.clear();
}

bool BaseCalibrator::HasPerformedCalibrationStep(uint16_t index) const
{
    return std::find(m_PerformedCalibrationSteps.begin(), m_PerformedCalibrationSteps.end(), index) !=
           m_PerformedCalibrationSteps.end();
}

// Looks up each index of the table instead of comparing counts, through the virtual
// HasPerformedCalibrationStep, so an override there counts here too. With three steps and 2 and 0
// performed, index 1 is missing and the answer is false.
bool BaseCalibrator::HasPerformedAllCalibrationSteps() const
{
    const size_t count = GetCalibrationSteps().size();
    for (size_t index = 0; index < count; ++index)
    {
        if (!HasPerformedCalibrationStep(static_cast<uint16_t>(index)))
        {
            return false;
        }
    }
    return true;
}
} // namespace Calibration
} // namespace HubraLite
