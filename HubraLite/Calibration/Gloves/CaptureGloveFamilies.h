#pragma once

#include "HubraLite/Calibration/Gloves/CaptureGloveCalibrator.h"
#include "HubraLite/Calibration/Gloves/GloveFamilyCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The glove families the capture calibrator serves. Each gives its step
// table and its settings (step count, default profile, profile computation).
//
// Threads: constant tables; the calibrators run as CaptureGloveCalibrator.

// The Veldra family: three steps (flat hand, fist, finger motion).
struct VeldraFamily
{
    static const BaseCalibrator::StepTable s_Steps;
    static CaptureCalibratorTraits Settings();
};

// The four VeldraPro lines: four steps (flat hand, fist, finger motion, thumb
// motion).
struct VeldraProFamily
{
    static const BaseCalibrator::StepTable s_Steps;
    static CaptureCalibratorTraits Settings();
};

// The capture calibrators of the families; constructed from a profile store
// and the glove's entry.
using VeldraGloveCalibrator = GloveFamilyCalibrator<CaptureGloveCalibrator, VeldraFamily>;
using VeldraProGloveCalibrator = GloveFamilyCalibrator<CaptureGloveCalibrator, VeldraProFamily>;
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
