/*
 * Logs why a glove command was turned down and then aborts it; calibrationInProgress alone selects
 * the reason, and the caller's operation text opens the line in both cases.
 */
#include "HubraLite/Calibration/Gloves/CalibratorRefusal.h"

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
void RefuseCalibrationCommand(ICommand& command, const char* operation, bool calibrationInProgress)
{
    if (!calibrationInProgress)
    {
        KalvoSDK::Log::Error("Function", "{}, calibration is not started yet", operation);
    }
    else
    {
        KalvoSDK::Log::Error("Function", "{}, another calibration command for this device is still running",
                             operation);
    }
    command.Abort();
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
