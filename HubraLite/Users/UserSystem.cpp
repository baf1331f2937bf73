#include "HubraLite/Users/UserSystem.h"

#include <utility>

#include "HubraLite/Settings/HubraLiteSettings.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Users
{
UserSystem::UserSystem(Settings::UserSettings* settings) : m_Settings(settings)
{
    // Closed until the coordinator's thread runs the queue.
    m_Commands.Close();
    if (m_Settings == nullptr || m_Settings->m_AutoAssignment)
    {
        return;
    }
    for (const User* user : m_Settings->m_Users)
    {
        if (user != nullptr)
        {
            m_Users.push_back(std::make_unique<User>(*user));
        }
    }
}

UserSystem::~UserSystem()
{
    // Nobody runs the queue any more: release whoever still waits.
    m_Commands.Close();
}

void UserSystem::AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape)
{
    if (!landscape)
    {
        return;
    }
    m_Landscape.Set(std::move(landscape));
}

std::shared_ptr<Definitions::Landscape> UserSystem::GetLatestLandscape() const
{
    return m_Landscape.Get();
}

void UserSystem::EnqueueAndWaitForCommand(std::shared_ptr<ICommand> command)
{
    m_Commands.EnqueueAndWaitForCommand(command);
}

void UserSystem::ProcessCommands()
{
    m_CommandHandlers.Process(m_Commands, this, [](ICommand& command) {
        KalvoSDK::Log::Error("UserSystem", "The user system cannot run command type {}.", command.GetTypeID());
    });
}

void UserSystem::UpdateUserSettings()
{
    if (m_Settings == nullptr)
    {
        return;
    }
    m_Settings->ClearUsers();
    m_Settings->m_Users.reserve(m_Users.size());
    for (const auto& user : m_Users)
    {
        m_Settings->m_Users.push_back(new User(*user));
    }
}

bool UserSystem::GetAutoAssignment() const
{
    return m_Settings != nullptr && m_Settings->m_AutoAssignment;
}

std::vector<const User*> UserSystem::GetUsers() const
{
    std::vector<const User*> users;
    users.reserve(m_Users.size());
    for (const auto& user : m_Users)
    {
        users.push_back(user.get());
    }
    return users;
}
} // namespace Users
} // namespace HubraLite
