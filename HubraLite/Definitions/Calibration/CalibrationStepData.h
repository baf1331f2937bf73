#pragma once

// The step record lives with the other calibration records.
#include "HubraLite/Definitions/Calibration/CalibrationData.h"
