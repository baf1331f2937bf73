#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "HubraLite/Broroutine.h"
#include "HubraLite/Devices/Command/CommandStep.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
// The bridge request of each glove calibration command, for the command's
// glove.
inline bool RequestGloveCalibration(LibraryBridge::ILibraryBridge& bridge, const Command::GloveCalibrationBegin& command)
{
    return bridge.CalibrationBegin(command.GetGloveID());
}

inline bool RequestGloveCalibration(LibraryBridge::ILibraryBridge& bridge, const Command::GloveCalibrationEnd& command)
{
    return bridge.CalibrationEnd(command.GetGloveID());
}

inline bool RequestGloveCalibration(LibraryBridge::ILibraryBridge& bridge, const Command::GloveCalibrationStore& command)
{
    return bridge.CalibrationStore(command.GetGloveID());
}

inline bool RequestGloveCalibration(LibraryBridge::ILibraryBridge& bridge,
                                    const Command::GloveCalibrationSetMin& command)
{
    return bridge.CalibrationCaptureLow(command.GetGloveID(), command.GetIndices());
}

inline bool RequestGloveCalibration(LibraryBridge::ILibraryBridge& bridge,
                                    const Command::GloveCalibrationSetMax& command)
{
    return bridge.CalibrationCaptureHigh(command.GetGloveID(), command.GetIndices());
}

// The step of a glove calibration command on a flex glove: sends the
// command's request through the glove's bridge, up to ten times 0.1 s apart,
// and succeeds on the first acceptance or fails after the tenth refusal. A
// glove whose bridge carries no calibration at all (the simulated glove's)
// fails the command at once, with one error line that says so.
//
// Threads: the device service thread only, as every broroutine; no lock. The
// bridge call blocks that thread for its duration.
template <typename CommandT>
class GloveCalibrationStep final : public Command::CommandStep<CommandT, BaseGlove>
{
    using Base = Command::CommandStep<CommandT, BaseGlove>;
    using StepResult = YieldInstruction::StepResult;

public:
    static constexpr int32_t s_MaxAttempts = 10;
    static constexpr double s_RetryDelaySeconds = 0.1;

    GloveCalibrationStep(std::shared_ptr<CommandT> command, BaseGlove* glove) : Base(std::move(command), glove)
    {
        this->_SetNextStep(nullptr, [this] { return Function(); });
    }

private:
    StepResult Function()
    {
        const LibraryBridge::ILibraryBridge* bridge = this->m_Owner->GetBridge();
        if (bridge == nullptr || !bridge->CarriesGloveCalibration())
        {
            const std::string reason = bridge != nullptr
                                           ? "its bridge " + bridge->GetName() + " does not carry glove calibration"
                                           : std::string("it has no bridge");
            KalvoSDK::Log::Error("GloveCalibration", "Glove {:X} cannot be calibrated: {} ({} failed)",
                                 this->m_Command->GetGloveID(), reason, this->m_Command->GetTypeName());
            return this->FinishCommand(CommandResult::Failed);
        }
        m_Attempts = 0;
        this->_SetNextStep(nullptr, [this] { return Request(); });
        return StepResult::Continue;
    }

    StepResult Request()
    {
        if (m_Attempts >= s_MaxAttempts)
        {
            return this->FinishCommand(CommandResult::Failed);
        }
        LibraryBridge::ILibraryBridge* bridge = this->m_Owner->GetBridge();
        if (bridge != nullptr && RequestGloveCalibration(*bridge, *this->m_Command))
        {
            return this->FinishCommand(CommandResult::Succeeded);
        }
        ++m_Attempts;
        this->_SetNextStep(new WaitForSeconds(s_RetryDelaySeconds), [this] { return Request(); });
        return StepResult::Yield;
    }

    int32_t m_Attempts = 0;
};
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
