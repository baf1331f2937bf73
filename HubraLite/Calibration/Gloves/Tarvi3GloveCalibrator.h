#pragma once

#include "HubraLite/Calibration/Gloves/OnGloveCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The on-glove calibrator of Tarvi3 gloves: two timed steps of 3 seconds that send nothing
// to the glove.
//
// Threads: as OnGloveCalibrator.
class Tarvi3GloveCalibrator final : public OnGloveCalibrator
{
public:
    Tarvi3GloveCalibrator(ICalibrationProfileStore* profileStore,
                          const Definitions::GloveLandscapeData& gloveEntry,
                          std::unique_ptr<IDeviceCommandSender> deviceCommands);

    const StepTable& GetCalibrationSteps() const override { return s_CalibrationSteps; }

    static const StepTable s_CalibrationSteps;
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
