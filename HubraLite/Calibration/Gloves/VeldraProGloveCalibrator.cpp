/*
 * Supplies what the shared capture calibrator has to know about the VeldraPro family: the table of
 * its steps and the traits that steer a run. The traits pair a default profile, chosen by side,
 * with a function that turns the finished captures into a glove profile. The calibrator template
 * reaches both through the static members of VeldraProFamily.
 */
#include "HubraLite/Calibration/Gloves/VeldraProGloveCalibrator.h"

#include "HubraLite/Calibration/Gloves/MagneticGloveSteps.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Calibration.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
namespace VeldraPro = Definitions::Calibration::VeldraPro;

const BaseCalibrator::StepTable VeldraProFamily::s_Steps{
    MagneticGloveStep(0), MagneticGloveStep(1), MagneticGloveStep(2), MagneticGloveStep(3)};

namespace
{
Definitions::Calibration::GloveProfile* DefaultProfile(Definitions::Side side)
{
    return VeldraPro::Profile::Default(side);
}
} // namespace

CaptureCalibratorTraits VeldraProFamily::Settings()
{
    return CaptureCalibratorTraits{
        4, &DefaultProfile,
        [](const CaptureSet& captures) -> Definitions::Calibration::GloveProfile* {
            // The capture set keeps its four captures; the processing only borrows raw pointers
            // for the call.
            return VeldraPro::ProcessCalibrationData(captures.side, captures.palm.get(), captures.fist.get(),
                                                     captures.fingerMotion.get(), captures.thumbMotion.get());
        }};
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
