#pragma once

#include "HubraLite/Calibration/Gloves/OnGloveCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The on-glove calibrator of Tarvi2 and TarviX gloves: three steps of 5 seconds, each capturing
// the low and high values of chosen flex sensors.
//
// Threads: as OnGloveCalibrator.
class Tarvi2GloveCalibrator final : public OnGloveCalibrator
{
public:
    Tarvi2GloveCalibrator(ICalibrationProfileStore* profileStore,
                          const Definitions::GloveLandscapeData& gloveEntry,
                          std::unique_ptr<IDeviceCommandSender> deviceCommands);

    const StepTable& GetCalibrationSteps() const override { return s_CalibrationSteps; }

    static const StepTable s_CalibrationSteps;
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
