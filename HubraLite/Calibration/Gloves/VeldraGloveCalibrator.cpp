/*
 * Sets up the capture calibrator for this family with the shared magnetic-glove steps, a default
 * profile for each side and the computation of a profile from the captures.
 */
#include "HubraLite/Calibration/Gloves/VeldraGloveCalibrator.h"

#include "HubraLite/Calibration/Gloves/MagneticGloveSteps.h"
#include "HubraLite/Definitions/Calibration/Veldra/Calibration.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
namespace Veldra = Definitions::Calibration::Veldra;

// Stops at index 2, as the next one would add the thumb motion step.
const BaseCalibrator::StepTable VeldraFamily::s_Steps{
    MagneticGloveStep(0), MagneticGloveStep(1), MagneticGloveStep(2)};

namespace
{
Definitions::Calibration::GloveProfile* DefaultProfile(Definitions::Side side)
{
    return Veldra::Profile::Default(side);
}
} // namespace

CaptureCalibratorTraits VeldraFamily::Settings()
{
    // The 3 has to agree with the number of entries in s_Steps.
    return CaptureCalibratorTraits{
        3, &DefaultProfile,
        [](const CaptureSet& captures) -> Definitions::Calibration::GloveProfile* {
            // The captures keep ownership; the computation gets plain pointers.
            return Veldra::ProcessCalibrationData(captures.side, captures.palm.get(), captures.fist.get(),
                                                  captures.fingerMotion.get());
        }};
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
