#pragma once

#include <memory>

#include "HubraLite/Calibration/IDeviceCommandSender.h"

namespace HubraLite
{
namespace Devices
{
class DeviceService;
}

namespace Calibration
{
namespace Gloves
{
// Sends the flex-glove calibrators' device commands to the engine's device
// service, whose queue takes commands from any thread.
//
// Threads: holds only the pointer (not owned), fixed at construction; the
// device service outlives the calibration service's calibrators.
class DeviceServiceCommandSender final : public IDeviceCommandSender
{
public:
    explicit DeviceServiceCommandSender(Devices::DeviceService* deviceService) : m_DeviceService(deviceService) {}

    void EnqueueDeviceCommand(std::shared_ptr<ICommand> command) override;

private:
    Devices::DeviceService* const m_DeviceService;
};
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
