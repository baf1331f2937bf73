#pragma once

#include "HubraLite/ICommand.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The operation texts of the refusal lines.
constexpr const char* s_CouldNotStart = "Could not start calibration";
constexpr const char* s_CouldNotStop = "Could not stop calibration";
constexpr const char* s_CouldNotStartStep = "Could not start calibration step";
constexpr const char* s_CouldNotFinish = "Could not finish calibration";

// A glove calibrator's refusal of a command: one error line (the calibration
// is not started, or another command of the glove is at work) and the command
// ends Aborted.
void RefuseCalibrationCommand(ICommand& command, const char* operation, bool calibrationInProgress);
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
