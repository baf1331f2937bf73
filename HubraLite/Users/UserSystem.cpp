/*
 * Holds the users and the latest landscape, and changes them from two sides: queued commands, run
 * by ProcessCommandQueue through the registered steps, and incoming landscapes, which start an
 * assignment pass when the mode is automatic. The settings section carries the mode flag and the
 * stored users, which are copied in when the mode is manual and copied back by UpdateUserSettings.
 */
#include "HubraLite/Users/UserSystem.h"

#include <utility>

#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Users/AutoAssignment.h"
#include "HubraLite/Users/Command/UserCommandSteps.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Users
{
// m_OwnSettings is declared before m_Settings and so is initialized first; the fallback to its
// pointer depends on that order.
UserSystem::UserSystem(Settings::UserSettings* settings)
    : m_OwnSettings(settings == nullptr ? std::make_unique<Settings::UserSettings>() : nullptr),
      m_Settings(settings != nullptr ? settings : m_OwnSettings.get())
{
    // Closed until the coordinator's thread runs the queue.
    m_Commands.Close();
    Command::RegisterUserCommandSteps(m_CommandHandlers);
    if (!m_Settings->m_AutoAssignment)
    {
        m_Users.ReplaceWithCopiesOf(*m_Settings);
    }
}

UserSystem::~UserSystem()
{
    // Nobody runs the queue any more: release whoever still waits.
    m_Commands.Close();
}

bool UserSystem::GetUserAutoAssignment() const
{
    return m_Settings->m_AutoAssignment;
}

Definitions::UserLandscape* UserSystem::GetUserLandscape() const
{
    // The unique_ptr frees the landscape if adding an entry throws; release then hands it to the
    // caller.
    auto landscape = std::make_unique<Definitions::UserLandscape>(s_UserLandscapeID, GetUserAutoAssignment());
    for (const User* user : m_Users.GetAllConst())
    {
        landscape->AddUserLandscapeData(user->GetLandscapeData());
    }
    return landscape.release();
}

void UserSystem::UpdateUserSettings()
{
    // Clearing first keeps the earlier copies from staying in front of the new ones. The section
    // gets its own copies, so later changes to a user reach it only through another call.
    m_Settings->ClearUsers();
    for (const User* user : m_Users.GetAllConst())
    {
        m_Settings->m_Users.push_back(new User(*user));
    }
}

void UserSystem::SetUserAutoAssignment(bool enabled)
{
    // Automatic users are made afresh from the next landscape; the stored
    // users come back when it is switched off.
    m_Users.Clear();
    m_Settings->m_AutoAssignment = enabled;
    if (!enabled)
    {
        // Switching on left the section's stored users untouched, so they can be read back here.
        // Passing false while already off also rebuilds the list, dropping changes not yet written
        // back.
        m_Users.ReplaceWithCopiesOf(*m_Settings);
    }
}

void UserSystem::UpdateAutoAssignment()
{
    if (m_Landscape != nullptr)
    {
        AutoAssignment(m_Users).Update(*m_Landscape);
    }
}

void UserSystem::ProcessCommandQueue()
{
    m_CommandHandlers.Process(m_Commands, this, [](ICommand& command) {
        KalvoSDK::Log::Error("UserSystem", "The user system cannot run command type {}.", command.GetTypeID());
    });
}

void UserSystem::AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape)
{
    if (!landscape)
    {
        return;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Stored in either mode, so a pass started later has the latest landscape to work on.
    m_Landscape = std::move(landscape);
    if (GetUserAutoAssignment())
    {
        // Runs under the lock taken above, as UpdateAutoAssignment does not take it itself.
        UpdateAutoAssignment();
    }
}

std::shared_ptr<Definitions::Landscape> UserSystem::GetLatestLandscape() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // The returned copy is made before the lock is released and keeps the landscape alive after a
    // newer one replaces it.
    return m_Landscape;
}

void UserSystem::EnqueueCommand(std::shared_ptr<ICommand> command)
{
    m_Commands.Enqueue(std::move(command));
}

CommandResult UserSystem::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    return m_Commands.EnqueueAndWaitForCommand(command);
}

CommandResult UserSystem::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command, float timeoutSeconds)
{
    return m_Commands.EnqueueAndWaitForCommand(command, static_cast<double>(timeoutSeconds));
}
} // namespace Users
} // namespace HubraLite
