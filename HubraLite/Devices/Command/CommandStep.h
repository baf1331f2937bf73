#pragma once

#include <memory>
#include <utility>

#include "HubraLite/Broroutine.h"
#include "HubraLite/ICommand.h"

namespace HubraLite
{
namespace Devices
{
namespace Command
{
// The command as CommandT when its type id is CommandT's own; null otherwise.
template <typename CommandT>
std::shared_ptr<CommandT> AsCommand(const std::shared_ptr<ICommand>& command)
{
    if (command == nullptr || command->GetTypeID() != CommandT::StaticTypeID())
    {
        return nullptr;
    }
    return std::static_pointer_cast<CommandT>(command);
}

// The base of a command's steps: the broroutine that carries out one command of
// type CommandT for its owner (the device service or a device). A derived step
// sets its first step in its constructor with _SetNextStep.
//
// Threads: built and advanced on the owner's thread only (as every
// broroutine); no lock. The command is shared with its caller, who reads it
// only after it has a result.
template <typename CommandT, typename OwnerT>
class CommandStep : public YieldInstruction
{
public:
    using CommandType = CommandT;
    using OwnerType = OwnerT;

protected:
    CommandStep(std::shared_ptr<CommandT> command, OwnerT* owner) : m_Command(std::move(command)), m_Owner(owner) {}

    // Finishes the command and ends the broroutine.
    StepResult FinishCommand(CommandResult result)
    {
        m_Command->Finish(result);
        return StepResult::Done;
    }

    const std::shared_ptr<CommandT> m_Command;
    OwnerT* const m_Owner;
};

// The factory of a step class: a new Step for a command of Step's command type
// and an owner, else null.
template <typename Step>
YieldInstruction* CreateStep(const std::shared_ptr<ICommand>& command, typename Step::OwnerType* owner)
{
    auto typed = AsCommand<typename Step::CommandType>(command);
    if (typed == nullptr || owner == nullptr)
    {
        return nullptr;
    }
    return new Step(std::move(typed), owner);
}
} // namespace Command
} // namespace Devices
} // namespace HubraLite
