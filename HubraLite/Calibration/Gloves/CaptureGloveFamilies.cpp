/*
 * Supplies what sets the two magnetic glove families apart: their step tables and the traits that
 * CaptureGloveCalibrator works from. The capture count bounds the steps it accepts, the default
 * maker fills in missing profiles, and the lambda computes the final profile on Finish's compute
 * thread.
 */
#include "HubraLite/Calibration/Gloves/CaptureGloveFamilies.h"

#include "HubraLite/Calibration/Gloves/MagneticGloveSteps.h"
#include "HubraLite/Definitions/Calibration/Veldra/Calibration.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Calibration.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
namespace Veldra = Definitions::Calibration::Veldra;
namespace VeldraPro = Definitions::Calibration::VeldraPro;
using Definitions::Calibration::GloveProfile;

namespace
{
// A new default profile of the family's kind for the side.
template <typename Profile>
GloveProfile* DefaultProfileOf(Definitions::Side side)
{
    return Profile::Default(side);
}
} // namespace

// Indexes 0 to 2 match the palm, fist and finger motion captures. The table and captureCount in
// Settings must agree: with a count of 3, HasCapture(3) is false, so a fourth step could not count
// as performed.
const BaseCalibrator::StepTable VeldraFamily::s_Steps{
    MagneticGloveStep(0), MagneticGloveStep(1), MagneticGloveStep(2)};

const BaseCalibrator::StepTable VeldraProFamily::s_Steps{
    MagneticGloveStep(0), MagneticGloveStep(1), MagneticGloveStep(2), MagneticGloveStep(3)};

CaptureCalibratorTraits VeldraFamily::Settings()
{
    // With a count of 3, CopyCaptures leaves thumbMotion null (3 > 3 is false), and this
    // computation does not read it. The capture set keeps ownership of the pointers passed.
    return CaptureCalibratorTraits{3, &DefaultProfileOf<Veldra::Profile>, [](const CaptureSet& captures) -> GloveProfile* {
                                       return Veldra::ProcessCalibrationData(captures.side, captures.palm.get(),
                                                                             captures.fist.get(),
                                                                             captures.fingerMotion.get());
                                   }};
}

CaptureCalibratorTraits VeldraProFamily::Settings()
{
    // A count of 4 makes CopyCaptures clone the thumb motion too (4 > 3). A null result makes
    // Finish end the command as failed.
    return CaptureCalibratorTraits{4, &DefaultProfileOf<VeldraPro::Profile>, [](const CaptureSet& captures) -> GloveProfile* {
                                       return VeldraPro::ProcessCalibrationData(
                                           captures.side, captures.palm.get(), captures.fist.get(),
                                           captures.fingerMotion.get(), captures.thumbMotion.get());
                                   }};
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
