#include "HubraLite/Calibration/Gloves/Tarvi2GloveCalibrator.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
using Definitions::Calibration::CalibrationStepData;

const BaseCalibrator::StepTable Tarvi2Family::s_Steps{
    CalibrationStepData(0, "Make a Fist", "Curl your fingers fully and keep your thumb to the side", 5.0f),
    CalibrationStepData(1, "Stretch fingers and bend thumb", "Stretch your fingers and fully bend your thumb", 5.0f),
    CalibrationStepData(2, "Make a pistol", "Make a fist, fully extend your thumb and index finger fully.", 5.0f),
};

namespace
{
constexpr bool o = false;
constexpr bool X = true;
// Sensors 0 and 1 are the thumb's, 2 to 9 the four fingers'.
constexpr SensorMask s_None{o, o, o, o, o, o, o, o, o, o};
constexpr SensorMask s_Thumb{X, X, o, o, o, o, o, o, o, o};
constexpr SensorMask s_Fingers{o, o, X, X, X, X, X, X, X, X};
} // namespace

// Per step: the sensors whose low values, then those whose high values are
// captured.
std::vector<SensorMaskPair> Tarvi2Family::Settings()
{
    return {
        {s_None, s_Fingers},
        {s_Fingers, s_Thumb},
        {s_Thumb, s_None},
    };
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
