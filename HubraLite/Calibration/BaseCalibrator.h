#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/Calibration/CalibrationData.h"

namespace HubraLite
{
namespace Calibration
{
class ICalibrationProfileStore;

// The calibrator of one device: its own command queue and handlers, the steps
// performed in the calibration in progress, and the two flags that the
// concrete calibrators' handlers keep: a calibration is in progress, and a
// command is doing its work right now (which makes the others refuse). It
// answers the number of steps and the description of one step itself.
//
// Threads: every operation runs on the calibration service's thread (the
// service creates, updates and deletes its calibrators there, and the handlers
// run there); the flags and the step list belong to that thread, no lock.
// EnqueueCommand goes through the queue's own lock. Work moved to threads of
// their own by the concrete calibrators leaves this state alone.
class BaseCalibrator
{
public:
    using StepTable = std::vector<Definitions::Calibration::CalibrationStepData>;

    // The handlers of the two questions every calibrator answers.
    class CalibrationGetNumberOfSteps;
    class CalibrationGetStepData;

    BaseCalibrator(ICalibrationProfileStore* profileStore, uint32_t deviceID);
    virtual ~BaseCalibrator();

    BaseCalibrator(const BaseCalibrator&) = delete;
    BaseCalibrator& operator=(const BaseCalibrator&) = delete;

    uint32_t GetID() const { return m_ID; }
    bool CalibrationInProgress() const { return m_CalibrationInProgress; }
    bool IsCommandRunning() const { return m_CommandRunning; }

    // Queues a command for this calibrator; false (the command finished
    // Failed) for a null command.
    bool EnqueueCommand(std::shared_ptr<ICommand> command);
    // Runs the calibrator's commands for one tick of the service.
    void Update(float seconds);
    // True while a command is queued or running: the service then keeps
    // ticking, since the running handlers advance once per tick.
    bool HasCommands() const { return m_CommandQueue.HasCommands(); }

    virtual void AddPerformedCalibrationStep(uint16_t index);
    virtual void RemovePerformedCalibrationStep(uint16_t index);
    virtual void ResetPerformedCalibrationSteps();
    virtual bool HasPerformedCalibrationStep(uint16_t index) const;
    // True when every index of the step table has been performed (true for an
    // empty table).
    virtual bool HasPerformedAllCalibrationSteps() const;
    // The calibrator's steps in order; a table of the concrete class.
    virtual const StepTable& GetCalibrationSteps() const = 0;

    // The steps performed in the calibration in progress, in the order added.
    const std::vector<uint16_t>& GetPerformedCalibrationSteps() const { return m_PerformedCalibrationSteps; }

protected:
    void ProcessCommands(float seconds);

    ICalibrationProfileStore* const m_CalibrationService;
    const uint32_t m_ID;
    bool m_CalibrationInProgress = false;
    bool m_CommandRunning = false;
    std::vector<uint16_t> m_PerformedCalibrationSteps;
    CommandQueue m_CommandQueue;
    CommandHandlers<BaseCalibrator> m_CommandHandlers;
};
} // namespace Calibration
} // namespace HubraLite
