/*
 * Passes device commands on to the device service's queue, or finishes them as failed at once when
 * there is no service.
 */
#include "HubraLite/Calibration/Gloves/DeviceServiceCommandSender.h"

#include <utility>

#include "HubraLite/Devices/DeviceService.h"

namespace HubraLite
{
namespace Calibration
{
namespace Gloves
{
void DeviceServiceCommandSender::EnqueueDeviceCommand(std::shared_ptr<ICommand> command)
{
    if (command == nullptr)
    {
        return;
    }
    if (m_DeviceService == nullptr)
    {
        // Finished here so that a handler waiting on the command still gets a result.
        command->Finish(CommandResult::Failed);
        return;
    }
    m_DeviceService->EnqueueCommand(std::move(command));
}
} // namespace Gloves
} // namespace Calibration
} // namespace HubraLite
