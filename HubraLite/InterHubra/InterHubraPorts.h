#pragma once

#include <cstdint>
#include <memory>

#include "HubraLite/Definitions/Calibration/CalibrationStepData.h"
#include "HubraLite/ICommand.h"

namespace HubraLite
{
namespace Definitions
{
class Glove;
} // namespace Definitions

namespace InterHubra
{
// The local device service as the net device's remote requests use it: the
// device commands (pairing, haptics, firmware) are queued on it.
//
// Threads: called on a net device's network thread; the command runs on the
// device service's thread.
class IRemoteDeviceRequests
{
public:
    virtual ~IRemoteDeviceRequests() = default;

    // Queues the command; the command finishes Failed when it is refused.
    virtual void EnqueueDeviceCommand(std::shared_ptr<ICommand> command) = 0;

protected:
    IRemoteDeviceRequests() = default;
    IRemoteDeviceRequests(const IRemoteDeviceRequests&) = default;
    IRemoteDeviceRequests& operator=(const IRemoteDeviceRequests&) = default;
};

// The local calibration service as the host-to-host service uses it: the
// calibration command of each remote request, queued on it, with the results
// the answers carry; and the gloves of frames received from net devices.
//
// Threads: the requests are made on a net device's network thread, the
// commands run on the calibration service's thread; the results are read
// once the command has finished. Gloves are handed in on a connector's
// network thread.
class IRemoteCalibrationRequests
{
public:
    enum class Request
    {
        Start,
        Stop,
        Finish,
        GetNumberOfSteps,
        GetStepData,
        StartStep,
    };

    virtual ~IRemoteCalibrationRequests() = default;

    // The calibration command of the request for the glove (and step, where
    // the request names one), queued on the calibration service. Never null:
    // a command that cannot be made or queued is returned finished Failed.
    virtual std::shared_ptr<ICommand> EnqueueCalibrationCommand(Request request, uint32_t gloveID,
                                                                uint32_t stepIndex) = 0;
    // The results of a finished GetNumberOfSteps or GetStepData command made
    // above; false when the command is not of that kind.
    virtual bool GetNumberOfSteps(const ICommand& command, uint32_t& steps) const = 0;
    virtual bool GetStepData(const ICommand& command, Definitions::Calibration::CalibrationStepData& step) const = 0;

    virtual void CloneAndAddGloveData(const Definitions::Glove* glove) = 0;

protected:
    IRemoteCalibrationRequests() = default;
    IRemoteCalibrationRequests(const IRemoteCalibrationRequests&) = default;
    IRemoteCalibrationRequests& operator=(const IRemoteCalibrationRequests&) = default;
};
} // namespace InterHubra
} // namespace HubraLite
