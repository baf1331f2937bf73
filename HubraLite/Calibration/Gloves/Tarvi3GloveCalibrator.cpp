/*
 * Supplies the instructions and durations for a glove family whose calibration steps are plain
 * timed waits.
 */
#include "HubraLite/Calibration/Gloves/Tarvi3GloveCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
using Definitions::Calibration::CalibrationStepData;

// The order matters: RunStep finds a step's duration by its index, so each entry's first argument
// matches its place in the table.
const BaseCalibrator::StepTable Tarvi3Family::s_Steps{
    CalibrationStepData(0, "Slide your fingers from bottom to top",
                        "Extend as far as possible towards your wrist. Then form a full fist and uncurl your fingers "
                        "until your hand is fully extended again.",
                        3.0f),
    CalibrationStepData(1, "Bend your thumb towards your pinky knuckle.",
                        "Then move your thumb outwards whilst bending your thumb fully and then extending it fully.",
                        3.0f),
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
