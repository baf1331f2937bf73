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
// Tarvi3 gloves: two timed steps of 3 seconds that send nothing to the glove.
struct Tarvi3Family
{
    static const BaseCalibrator::StepTable s_Steps;
    static std::vector<SensorMaskPair> Settings() { return {}; }
};

// The on-glove calibrator of Tarvi3 gloves; constructed from a profile store,
// the glove's entry and a device command sender.
using Tarvi3GloveCalibrator = GloveFamilyCalibrator<OnGloveCalibrator, Tarvi3Family>;
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
