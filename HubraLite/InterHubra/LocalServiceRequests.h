#pragma once

#include <cstdint>
#include <memory>

#include "HubraLite/InterHubra/InterHubraPorts.h"

namespace HubraLite
{
namespace Devices
{
class DeviceService;
}
namespace Calibration
{
class CalibrationService;
}

namespace InterHubra
{
// The device service behind the remote requests of a net device. Made by the
// wiring, which keeps it (and the device service) alive while the
// host-to-host service may use it.
//
// Threads: no state of its own; the device service's queue has its lock.
class DeviceServiceRequests final : public IRemoteDeviceRequests
{
public:
    explicit DeviceServiceRequests(Devices::DeviceService& service) : m_Service(service) {}

    void EnqueueDeviceCommand(std::shared_ptr<ICommand> command) override;

private:
    Devices::DeviceService& m_Service;
};

// The calibration service behind the remote calibration requests and the
// received gloves. Made and kept by the wiring, as above.
//
// Every request becomes the calibration command of its kind, queued on the
// calibration service without waiting; the net device answers once it has
// finished.
//
// Threads: no state of its own; the calibration service locks its inputs.
class CalibrationServiceRequests final : public IRemoteCalibrationRequests
{
public:
    explicit CalibrationServiceRequests(Calibration::CalibrationService& service) : m_Service(service) {}

    std::shared_ptr<ICommand> EnqueueCalibrationCommand(Request request, uint32_t gloveID,
                                                        uint32_t stepIndex) override;
    bool GetNumberOfSteps(const ICommand& command, uint32_t& steps) const override;
    bool GetStepData(const ICommand& command, Definitions::Calibration::CalibrationStepData& step) const override;
    void CloneAndAddGloveData(const Definitions::Glove* glove) override;

private:
    Calibration::CalibrationService& m_Service;
};

// The name of a calibration request in log lines.
const char* RemoteCalibrationRequestName(IRemoteCalibrationRequests::Request request);
} // namespace InterHubra
} // namespace HubraLite
