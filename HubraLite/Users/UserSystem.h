#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/CommandQueue.h"
#include "HubraLite/Definitions/Landscape/ILandscapeSubscriber.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"
#include "HubraLite/Definitions/User.h"
#include "HubraLite/Users/UserList.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Settings
{
class UserSettings;
}

namespace Users
{
// The engine's users (at most 16) and the nine user commands that change them.
// It has no thread of its own: the coordinator runs the commands in its tick
// (Update), and the callbacks thread hands it each published landscape, from
// which, with automatic assignment on, it makes the users itself.
//
// The user section of the engine settings is kept for the system's lifetime:
// its "autoAssignment" flag is the system's mode, its stored users are taken
// over while automatic assignment is off, and every command that changes the
// application's users writes them back (UpdateUserSettings).
//
// Threads: one lock, GetLock(), guards the user list, every user, the user
// section and the latest landscape. The getters, the mutators and the commands
// do not take it; their callers hold it: the coordinator thread from running
// the commands (Update) until it no longer uses the users of its tick, and
// while it builds the user landscape; application threads while they read
// users. AddLandscapeData and GetLatestLandscape take it themselves, so they
// must not be called with it held. The command queue has its own lock; never
// wait for a command while holding the user-system lock, since the coordinator
// needs it to run the command.
class UserSystem : public Definitions::ILandscapeSubscriber
{
public:
    static constexpr size_t s_MaxNumberOfUsers = UserList::s_MaxNumberOfUsers;
    static constexpr unsigned int s_NoUserIndex = UserList::s_NoIndex;
    // The id of the user landscape piece.
    static constexpr const char* s_UserLandscapeID = "Users";

    // Keeps the section (without one, the system keeps a default section of
    // its own). The stored users are taken over (as copies) only while
    // automatic assignment is off; with it on, users follow the gloves.
    explicit UserSystem(Settings::UserSettings* settings);
    ~UserSystem();

    UserSystem(const UserSystem&) = delete;
    UserSystem& operator=(const UserSystem&) = delete;

    // The user-system lock (see the class comment).
    KalvoSDK::Mutex& GetLock() { return m_Mutex; }
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> Lock() { return KalvoSDK::UniqueLock<KalvoSDK::Mutex>(m_Mutex); }

    // --- Caller holds the lock ---------------------------------------------

    // The users in order; the system keeps ownership and the pointers stay
    // valid while the caller holds the lock.
    std::vector<User*> GetAllUsers() const { return m_Users.GetAll(); }
    std::vector<const User*> GetUsers() const { return m_Users.GetAllConst(); }
    // The user with the id; null when none.
    User* GetUserPtr(uint32_t userID) const { return m_Users.Find(userID); }
    // The position of the user with the id; s_NoUserIndex when none.
    unsigned int GetUserIndex(uint32_t userID) const { return m_Users.IndexOf(userID); }
    // The section's "autoAssignment" flag.
    bool GetUserAutoAssignment() const;
    // A new user landscape "Users" with the flag and one entry per user, in
    // order; owned by the caller (who deletes it or hands it to a landscape).
    Definitions::UserLandscape* GetUserLandscape() const;
    // The latest landscape handed in; empty before the first.
    const std::shared_ptr<Definitions::Landscape>& GetLandscape() const { return m_Landscape; }

    // The list the commands and automatic assignment change.
    UserList& GetUserList() { return m_Users; }
    // A random id that no user has.
    uint32_t GenerateUserID() const { return m_Users.GenerateUserID(); }

    // Replaces the section's stored users by copies of the users, in order.
    void UpdateUserSettings();
    // Switches the mode: deletes every user, sets the section's flag and, when
    // switching off, takes copies of the stored users.
    void SetUserAutoAssignment(bool enabled);
    // One automatic assignment pass over the latest landscape.
    void UpdateAutoAssignment();

    // Coordinator thread: runs one tick of the queued commands.
    void Update() { ProcessCommandQueue(); }
    void ProcessCommandQueue();

    // --- Any thread, without the lock --------------------------------------

    // Stores the landscape as the latest and, with automatic assignment on,
    // runs one assignment pass; all under the lock. A null landscape is
    // ignored.
    void AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape) override;
    // The latest landscape, read under the lock.
    std::shared_ptr<Definitions::Landscape> GetLatestLandscape() const;

    // Queues the command for the coordinator's thread and returns at once.
    void EnqueueCommand(std::shared_ptr<ICommand> command);
    // Queues the command and waits until it has a result, which is returned.
    // While the coordinator does not run, the command finishes Failed at once.
    CommandResult EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command);
    // The same, giving up after the seconds (the result is then Pending).
    CommandResult EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, float timeoutSeconds);

    // The queue the coordinator opens and closes with its thread.
    CommandQueue& GetCommandQueue() { return m_Commands; }

private:
    void RegisterCommandHandlers();

    // Set only when no section was given.
    const std::unique_ptr<Settings::UserSettings> m_OwnSettings;
    Settings::UserSettings* const m_Settings;
    mutable KalvoSDK::Mutex m_Mutex;
    UserList m_Users;
    std::shared_ptr<Definitions::Landscape> m_Landscape;

    CommandQueue m_Commands{"UserSystem"};
    CommandHandlers<UserSystem> m_CommandHandlers;
};
} // namespace Users
} // namespace HubraLite
