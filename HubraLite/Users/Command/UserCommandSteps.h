#pragma once

#include <memory>

#include "HubraLite/Broroutine.h"
#include "HubraLite/CommandQueue.h"
#include "HubraLite/Users/Command/UserCommands.h"

namespace HubraLite
{
namespace Users
{
class UserSystem;

namespace Command
{
// The broroutine of one user command: a single step that applies the command
// to the user system and finishes it. Every user command shares this frame: a
// refusal writes one error line (tag "Function") and finishes the command
// Failed; a success writes the application's users back into the settings
// where the command calls for it and finishes the command Succeeded. The
// per-command rules live beside it (UserCommandSteps.cpp).
//
// Threads: built and run on the coordinator thread while it holds the
// user-system lock; no lock of its own.
template <typename CommandT>
class UserCommandStep final : public YieldInstruction
{
public:
    UserCommandStep(std::shared_ptr<CommandT> command, UserSystem* system);

    // The step for a command of type CommandT; null for any other command.
    static YieldInstruction* Create(const std::shared_ptr<ICommand>& command, UserSystem* system);

private:
    StepResult Function();

    const std::shared_ptr<CommandT> m_Command;
    UserSystem* const m_System;
};

// Registers the step of each of the nine user commands under its type id.
void RegisterUserCommandSteps(CommandHandlers<UserSystem>& handlers);
} // namespace Command
} // namespace Users
} // namespace HubraLite
