#pragma once

#include <memory>

#include "HubraLite/ICommand.h"

namespace HubraLite
{
namespace Calibration
{
// Where the flex-glove calibrators send the glove's own calibration commands:
// the device service's command queue. The sender returns at once; the caller
// learns the outcome from the command's result.
//
// Threads: called on the calibration service's thread; an implementation must
// accept commands from a thread other than the one that runs them.
class IDeviceCommandSender
{
public:
    virtual ~IDeviceCommandSender() = default;

    virtual void EnqueueDeviceCommand(std::shared_ptr<ICommand> command) = 0;
};
} // namespace Calibration
} // namespace HubraLite
