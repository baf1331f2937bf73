#pragma once

#include "HubraLite/Calibration/Gloves/CaptureGloveCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The capture calibrator of the four VeldraPro lines: four steps (flat hand, fist, finger motion,
// thumb motion); Finish succeeds only when the glove or its wearer took the
// computed profile.
//
// Threads: as CaptureGloveCalibrator.
class VeldraProGloveCalibrator final : public CaptureGloveCalibrator
{
public:
    VeldraProGloveCalibrator(ICalibrationProfileStore* profileStore, const Definitions::GloveLandscapeData& gloveEntry);

    const StepTable& GetCalibrationSteps() const override { return s_CalibrationSteps; }

    static const StepTable s_CalibrationSteps;
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
