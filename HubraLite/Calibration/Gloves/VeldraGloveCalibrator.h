#pragma once

#include "HubraLite/Calibration/Gloves/CaptureGloveCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The capture calibrator of the Veldra family: three steps (flat hand, fist, finger motion); Finish
// succeeds once a profile is computed, whatever the saves answer.
//
// Threads: as CaptureGloveCalibrator.
class VeldraGloveCalibrator final : public CaptureGloveCalibrator
{
public:
    VeldraGloveCalibrator(ICalibrationProfileStore* profileStore, const Definitions::GloveLandscapeData& gloveEntry);

    const StepTable& GetCalibrationSteps() const override { return s_CalibrationSteps; }

    static const StepTable s_CalibrationSteps;
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
