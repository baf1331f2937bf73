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
// A glove frame or device landscape of the device service, converted into its
// public record only when asked for: the exports ask only when the
// application has a callback for it. The source lives until the sink it was
// handed to returns.
template <typename Record>
class DevicesRecordSource
{
public:
    // Fills the whole record; false when the source cannot be converted.
    virtual bool ConvertTo(Record& record) const = 0;

protected:
    DevicesRecordSource() = default;
    ~DevicesRecordSource() = default;
    DevicesRecordSource(const DevicesRecordSource&) = delete;
    DevicesRecordSource& operator=(const DevicesRecordSource&) = delete;
};

// Called on the device service's thread for every glove with new data (each
// tick) and for every device landscape (every 0.2 seconds).
using DevicesGloveDataSink = void (*)(const DevicesRecordSource<Glove>& glove);
using DevicesDeviceLandscapeSink = void (*)(const DevicesRecordSource<DeviceLandscape>& landscape);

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
// glove frames and device landscapes to the two sinks (on the service's
// thread), to be converted into public records there if wanted. Null (with no
// log line) when the component runs already or is still being shut down.
std::unique_ptr<DevicesEngine> CreateDevicesEngine(DevicesGloveDataSink onGloveData,
                                                   DevicesDeviceLandscapeSink onDeviceLandscape);
} // namespace Components
} // namespace KalvoSDK
