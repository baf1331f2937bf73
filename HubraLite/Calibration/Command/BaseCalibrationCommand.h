#pragma once

#include <cstdint>
#include <string>

#include "HubraLite/ICommand.h"

namespace HubraLite
{
namespace Calibration
{
namespace Command
{
// Who runs a calibration command: the calibration service itself (the profile
// commands) or the calibrator of the glove whose device id the command
// carries (the calibration commands). Any other value is no valid target.
enum class CalibrationCommandTarget : uint32_t
{
    None = 0,
    Service = 1,
    Calibrator = 2,
};

// The base of every calibration and profile command: the id it is about (a
// glove's device id, or a user id for the user profile commands) and its
// target. Priority 1 and parallel execution, like every command.
//
// Threads: built on the caller's thread; the id and the target do not change
// after construction. Output fields of the derived commands are written by the
// calibration service's thread before the command finishes and read by the
// caller after it has seen the result (the result's release and acquire order
// the two); no lock.
class BaseCalibrationCommand : public CommandType<BaseCalibrationCommand, ICommand>
{
public:
    explicit BaseCalibrationCommand(uint32_t id = 0,
                                    CalibrationCommandTarget target = CalibrationCommandTarget::None)
        : m_ID(id), m_CommandTarget(target)
    {
    }

    std::string GetTypeName() const override { return "BaseCalibrationCommand"; }

    uint32_t GetID() const { return m_ID; }
    CalibrationCommandTarget GetCommandTarget() const { return m_CommandTarget; }

private:
    const uint32_t m_ID;
    const CalibrationCommandTarget m_CommandTarget;
};

// The base of the concrete calibration commands: gives Derived its own type id
// while IsTypeID also answers to BaseCalibrationCommand's.
template <typename Derived>
using CalibrationCommandType = CommandType<Derived, BaseCalibrationCommand>;
} // namespace Command
} // namespace Calibration
} // namespace HubraLite
