#pragma once

#include <cstdint>
#include <string>

#include "HubraLite/ICommand.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
// Who runs a device command: the device service itself, the glove with the
// command's glove id or the dongle with its dongle id. Any other value is no
// valid target.
enum class CommandTarget : uint32_t
{
    None = 0,
    DeviceService = 1,
    Glove = 2,
    Dongle = 3,
};

// The base of every device command: the glove and dongle it addresses (0 for
// none), its target, and a readable outcome that the steps or the routing set
// for the caller. Priority 1 and parallel execution, like every device command.
//
// Threads: built by the caller; the ids and the target do not change after
// construction. The message response is written by the device service thread
// before the command finishes and read by the caller after it has seen the
// result (the result's release and acquire order the two); no lock.
class BaseDeviceCommand : public CommandType<BaseDeviceCommand, ICommand>
{
public:
    explicit BaseDeviceCommand(CommandTarget target = CommandTarget::None, uint32_t gloveId = 0, uint32_t dongleId = 0)
        : m_DongleID(dongleId), m_GloveID(gloveId), m_CommandTarget(target)
    {
    }

    std::string GetTypeName() const override { return "BaseDeviceCommand"; }

    bool HasDongleID() const { return m_DongleID != 0; }
    bool HasGloveID() const { return m_GloveID != 0; }
    uint32_t GetDongleID() const { return m_DongleID; }
    uint32_t GetGloveID() const { return m_GloveID; }
    CommandTarget GetCommandTarget() const { return m_CommandTarget; }

    void SetMessageResponse(std::string response) { m_MessageResponse = std::move(response); }
    std::string GetMessageResponse() const { return m_MessageResponse; }

private:
    const uint32_t m_DongleID;
    const uint32_t m_GloveID;
    std::string m_MessageResponse;
    const CommandTarget m_CommandTarget;
};

// The base of the concrete device commands: gives Derived its own type id
// while IsTypeID also answers to BaseDeviceCommand's.
template <typename Derived>
using DeviceCommandType = CommandType<Derived, BaseDeviceCommand>;
} // namespace Command
} // namespace Devices
} // namespace HubraLite
