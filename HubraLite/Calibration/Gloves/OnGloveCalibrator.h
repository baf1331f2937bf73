#pragma once

#include <array>
#include <memory>
#include <vector>

#include "HubraLite/Broroutine.h"
#include "HubraLite/Calibration/Gloves/BaseGloveCalibrator.h"
#include "HubraLite/Calibration/IDeviceCommandSender.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The ten flex sensors a step captures: 0 and 1 the thumb's, 2 to 9 the four
// fingers'.
using SensorMask = std::array<bool, 10>;

// The sensors whose low and high values one step captures.
struct SensorMaskPair
{
    SensorMask min;
    SensorMask max;
};

// The calibrator of a flex-sensor glove that keeps its calibration in the
// glove: it captures no data and makes no profile; it leads the wearer
// through timed steps and sends the glove's own calibration commands (begin,
// capture the low and high values of chosen sensors, store, end) to the
// device service, waiting for each result.
//
// A step with masks waits 0.8 of its duration, sends the min and the max mask
// (the max whatever the min's result), waits 0.2 of its duration and counts
// when both masks succeeded; a step without masks only waits its duration and
// always counts.
//
// Threads: as BaseCalibrator: the calibration service's thread. The device
// commands run on the device service's thread; the two meet only through the
// commands' results, read after a wait has seen them set. No lock.
class OnGloveCalibrator : public BaseGloveCalibrator
{
public:
    // The start and the stop: the glove's mode command, then the handler's end.
    template <typename Handler, typename ModeCommand>
    class ModeHandler;
    class CalibrationStartStep;
    class CalibrationFinish;

    // stepMasks: one pair per step of the table, or empty for steps that
    // send no masks. A null sender fails every device command at once.
    OnGloveCalibrator(ICalibrationProfileStore* profileStore,
                      const Definitions::GloveLandscapeData& gloveEntry,
                      std::unique_ptr<IDeviceCommandSender> deviceCommands,
                      std::vector<SensorMaskPair> stepMasks);
    ~OnGloveCalibrator() override;

protected:
    // Hands the device command to the device service.
    void SendDeviceCommand(const std::shared_ptr<ICommand>& command);

private:
    // Sends the device command and makes the handler await its result before
    // its next step.
    YieldInstruction::StepResult SendAndAwait(YieldInstruction& handler,
                                              const std::shared_ptr<ICommand>& command,
                                              YieldInstruction::Step next);

    std::unique_ptr<IDeviceCommandSender> m_DeviceService;
    const std::vector<SensorMaskPair> m_StepMasks;
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
