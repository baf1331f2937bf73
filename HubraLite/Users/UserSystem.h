#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/LatestLandscape.h"
#include "HubraLite/Users/User.h"

namespace HubraLite
{
namespace Settings
{
class UserSettings;
}

namespace Users
{
// The users of the engine and their commands. It has no thread of its own:
// the coordinator runs its commands in its tick (ProcessCommands) and the
// callbacks thread hands it each new landscape.
//
// The user section of the engine settings is kept for the system's lifetime
// and written back (UpdateUserSettings) after a command changed a user.
//
// Threads: the users and the settings section belong to the coordinator's
// thread (the system is built and destroyed while no service thread runs).
// The latest landscape, which the callbacks thread replaces, locks itself
// (m_Landscape). The command queue takes commands from any thread.
class UserSystem
{
public:
    // Keeps the section. The stored users are taken over (as copies) only
    // while automatic assignment is off; with it on, users follow the gloves.
    explicit UserSystem(Settings::UserSettings* settings);
    ~UserSystem();

    UserSystem(const UserSystem&) = delete;
    UserSystem& operator=(const UserSystem&) = delete;

    // Keeps the landscape as the latest.
    void AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape);
    std::shared_ptr<Definitions::Landscape> GetLatestLandscape() const;

    // Queues the command for the coordinator's thread and waits until it has
    // finished; the caller reads the command's result. While the coordinator
    // does not run, the command finishes Failed at once.
    void EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command);

    // Coordinator's thread: one command tick.
    void ProcessCommands();

    // The queue the coordinator opens and closes with its thread.
    CommandQueue& GetCommandQueue() { return m_Commands; }

    // Replaces the users stored in the section by copies of the current users,
    // in order.
    void UpdateUserSettings();

    bool GetAutoAssignment() const;
    // The users in order; the system keeps ownership.
    std::vector<const User*> GetUsers() const;

private:
    Settings::UserSettings* const m_Settings;
    std::vector<std::unique_ptr<User>> m_Users;

    CommandQueue m_Commands{"UserSystem"};
    CommandHandlers<UserSystem> m_CommandHandlers;

    Definitions::LatestLandscape m_Landscape;
};
} // namespace Users
} // namespace HubraLite
