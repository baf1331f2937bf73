#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HubraSdkInterHubra.h"
#include "SDKBase/Components/ComponentEngine.h"

namespace KalvoSDK
{
namespace Components
{
// One frame of a net device, live or recorded, read as public records; its
// gloves are converted only when asked for.
class InterHubraFrame
{
public:
    virtual ~InterHubraFrame() = default;
    // Frame id, time, glove count and the device landscape (at its defaults
    // unless the frame carries one).
    virtual void FillInfo(InterHubraStreamInfo& info) const = 0;
    virtual uint32_t GetGloveCount() const = 0;
    // index below GetGloveCount().
    virtual void CopyGlove(uint32_t index, Glove& glove) const = 0;
};

// Called on a network thread for every frame of a connected net device; the
// frame lives until it returns.
using InterHubraFrameSink = void (*)(uint32_t netId, const InterHubraFrame& frame);

// How a change of mode or connection is carried out: the caller waits until
// the service has made it, or the service makes it after the caller has
// returned. A stream callback cannot wait: the service may have to stop the
// very network thread that runs it.
enum class Completion
{
    Wait,
    AfterReturn,
};

// The host-to-host component's engine as the InterHubra_ exports see it: the
// host-to-host service on its own, its requests as host-to-host commands the
// caller waits for (true when the command succeeded).
class InterHubraEngine : public ComponentEngine
{
public:
    // Mode and discovery.
    virtual void SetIsNetDevice(bool isNetDevice, Completion completion) = 0;
    // True while the service is a net device listening on its port; false in
    // client mode and while a net device waits for its port.
    virtual bool GetIsNetDevice() const = 0;
    virtual void SetAutoFindNetDevices(bool autoFind) = 0;
    virtual bool GetAutoFindNetDevices() const = 0;
    virtual void SetAutoConnectNetDevices(bool autoConnect) = 0;
    virtual bool GetAutoConnectNetDevices() const = 0;
    virtual std::vector<InterHubraPeerInfo> GetAvailableNetDevices() const = 0;
    // InvalidArgument (one log line, nothing connected) when the address is
    // no dotted IPv4 address of one host or the port is 0; else Success once
    // the service has taken the connect (its outcome shows in the lists).
    virtual int ConnectToNetDevice(const InterHubraPeerInfo& netDevice, Completion completion) = 0;
    virtual void DisconnectFromNetDevice(const InterHubraPeerInfo& netDevice, Completion completion) = 0;
    virtual void GetNetDeviceLandscape(NetDevicesLandscape& landscape) const = 0;

    // Requests to a net device; a dongle id of 0 takes the first that fits.
    virtual bool PairGlove(uint32_t netId, uint32_t gloveId, uint32_t dongleId) = 0;
    virtual bool UnpairGlove(uint32_t netId, uint32_t gloveId) = 0;
    // Five strengths, thumb to pinky; queued without waiting.
    virtual void SendHaptics(uint32_t netId, uint32_t gloveId, const float* powers) = 0;
    virtual bool UpdateFirmware(uint32_t netId, uint32_t deviceId, bool force, std::string& response) = 0;
    virtual bool Calibrate(CalibrationStep step, uint32_t netId, uint32_t gloveId) = 0;
    virtual bool StartStep(uint32_t netId, uint32_t gloveId, uint32_t stepIndex) = 0;
    virtual bool GetNumberOfSteps(uint32_t netId, uint32_t gloveId, uint32_t& count) = 0;
    virtual bool GetStepData(uint32_t netId, uint32_t gloveId, uint32_t stepIndex, GloveCalibrationStepData& data) = 0;

    // Recording. Start: InvalidArgument (one log line) when the time is no
    // plausible calendar time, else Success with success set.
    virtual int StartRecording(const KalvoTimestamp& startTime, bool& success) = 0;
    virtual bool StopRecording() = 0;
    // The next recorded frame of the net device, null when none came.
    virtual std::unique_ptr<InterHubraFrame> GetNextRecordedFrame(uint32_t netId, bool& isLast) = 0;
};

// Makes the host-to-host component's engine, its service not started, from
// the peer settings and the keys of its settings file, and hands the frames
// of connected net devices to the sink. Null (with no log line) when the
// component runs already or is still being shut down.
std::unique_ptr<InterHubraEngine> CreateInterHubraEngine(InterHubraFrameSink onFrame);
} // namespace Components
} // namespace KalvoSDK
