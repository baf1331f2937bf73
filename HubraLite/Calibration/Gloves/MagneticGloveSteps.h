#pragma once

#include "HubraLite/Definitions/Calibration/CalibrationData.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
// The steps of the magnetic-sensor gloves, in order; the Veldra line uses the
// first three. A negative duration: the step ends when its capture is
// complete.
inline Definitions::Calibration::CalibrationStepData MagneticGloveStep(uint32_t index)
{
    using Definitions::Calibration::CalibrationStepData;
    switch (index)
    {
    case 0:
        return CalibrationStepData(0, "Place your hand on a horizontal non-metal surface",
                                   "Point your thumb outwards and close your fingers.", -2.0f);
    case 1:
        return CalibrationStepData(1, "Make a fist", "Lift up your hand and make a fist. Rest your thumb on its side.",
                                   -2.0f);
    case 2:
        return CalibrationStepData(2, "Open and close your fingers continually",
                                   "With your fingertips touch the base of the palm of your hand repeatedly", -10.0f);
    default:
        return CalibrationStepData(3, "Touch your knuckles with your thumb",
                                   "Move your thumb to the base of your little finger and extend it outwards repeatedly",
                                   -5.0f);
    }
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
