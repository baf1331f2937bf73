#pragma once

#include "HubraLite/Calibration/Gloves/CaptureGloveCalibrator.h"
#include "HubraLite/Calibration/Gloves/GloveFamilyCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The four VeldraPro lines: four steps (flat hand, fist, finger motion, thumb
// motion).
struct VeldraProFamily
{
    static const BaseCalibrator::StepTable s_Steps;
    static CaptureCalibratorTraits Settings();
};

// The capture calibrator of the four VeldraPro lines; constructed from a
// profile store and the glove's entry.
using VeldraProGloveCalibrator = GloveFamilyCalibrator<CaptureGloveCalibrator, VeldraProFamily>;
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
