#pragma once

#include <vector>

#include "HubraLite/Calibration/Gloves/GloveFamilyCalibrator.h"
#include "HubraLite/Calibration/Gloves/OnGloveCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// Tarvi2 and TarviX gloves: three steps of 5 seconds, each capturing the low
// and high values of chosen flex sensors.
struct Tarvi2Family
{
    static const BaseCalibrator::StepTable s_Steps;
    static std::vector<SensorMaskPair> Settings();
};

// The on-glove calibrator of Tarvi2 and TarviX gloves; constructed from a
// profile store, the glove's entry and a device command sender.
using Tarvi2GloveCalibrator = GloveFamilyCalibrator<OnGloveCalibrator, Tarvi2Family>;
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
