#pragma once

namespace HubraLite
{
namespace Calibration
{
class CalibrationService;
}
} // namespace HubraLite

namespace KalvoSDK
{
namespace Api
{
// The calibration component's standalone service, null while it is not
// initialised. Internal (not exported): tests look at its calibrators and
// store between Calibration_Initialize and Calibration_ShutDown.
HubraLite::Calibration::CalibrationService* GetStandaloneCalibrationService();
} // namespace Api
} // namespace KalvoSDK
