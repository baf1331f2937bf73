#pragma once

#include <cstdint>
#include <string>

#include "HubraLite/Devices/Command/BaseDeviceCommand.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
// A pairing command of the device service: a glove, and the dongle to use
// (0: the service chooses or looks it up).
//
// Threads: as BaseDeviceCommand.
template <typename Derived>
class PairingCommand : public DeviceCommandType<Derived>
{
public:
    explicit PairingCommand(uint32_t gloveId, uint32_t dongleId = 0)
        : DeviceCommandType<Derived>(CommandTarget::DeviceService, gloveId, dongleId)
    {
    }
};

// Pairs an advertised glove to a dongle.
class Pair final : public PairingCommand<Pair>
{
public:
    using PairingCommand::PairingCommand;
    std::string GetTypeName() const override { return "Pair"; }
};

// Unpairs a connected glove from its dongle.
class Unpair final : public PairingCommand<Unpair>
{
public:
    using PairingCommand::PairingCommand;
    std::string GetTypeName() const override { return "Unpair"; }
};
} // namespace Command
} // namespace Devices
} // namespace HubraLite
