#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HubraSdkDevices.h"
#include "SDKBase/Components/ComponentEngine.h"

namespace KalvoSDK
{
namespace Components
{
// The device component's engine as the Devices_ exports see it: the device
// service on its own, its requests as device commands the caller waits for.
// Each request returns true when its command succeeded; a request made while
// the service does not run fails at once.
class DevicesEngine : public ComponentEngine
{
public:
    // The commands of a glove's own calibration that take only the glove.
    enum class GloveCalibrationStep
    {
        Begin,
        End,
        Store,
    };

    // Pairs the glove with the first dongle that takes it.
    virtual bool PairGlove(uint32_t gloveId) = 0;
    virtual bool PairGloveToDongle(uint32_t gloveId, uint32_t dongleId) = 0;
    virtual bool UnpairGlove(uint32_t gloveId) = 0;
    // The update tool's answer goes to response.
    virtual bool UpdateFirmware(uint32_t deviceId, std::string& response) = 0;
    // Five strengths, thumb to pinky.
    virtual bool SetHaptics(uint32_t gloveId, const float* powers) = 0;
    virtual bool GloveCalibration(GloveCalibrationStep step, uint32_t gloveId) = 0;
    // Ten flags, one a sensor; max false sets the minimum.
    virtual bool GloveCalibrationSetLimit(uint32_t gloveId, const bool* sensors, bool max) = 0;
};

// Makes the device component's engine, its service not started, and hands its
// glove frames and device landscapes as public records to the two functions
// (on the service's thread). Null (with no log line) when the component runs
// already or is still being shut down.
std::unique_ptr<DevicesEngine> CreateDevicesEngine(DevicesGloveDataCallback onGloveData,
                                                   DevicesDeviceLandscapeCallback onDeviceLandscape);
} // namespace Components
} // namespace KalvoSDK
