#pragma once

#include "HubraLite/Calibration/Gloves/CaptureGloveCalibrator.h"
#include "HubraLite/Calibration/Gloves/GloveFamilyCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The Veldra family: three steps (flat hand, fist, finger motion).
struct VeldraFamily
{
    static const BaseCalibrator::StepTable s_Steps;
    static CaptureCalibratorTraits Settings();
};

// The capture calibrator of the Veldra family; constructed from a profile
// store and the glove's entry.
using VeldraGloveCalibrator = GloveFamilyCalibrator<CaptureGloveCalibrator, VeldraFamily>;
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
