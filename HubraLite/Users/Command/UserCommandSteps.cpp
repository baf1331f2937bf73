/*
 * Carries out the commands that change the user list or its assignment mode, each as a step that
 * finishes its command in a single run. A handler table maps a command's type id to Create, which
 * checks the command and wraps it in a step; when the step runs, Function calls the Apply overload
 * for that command type. Apply makes its checks, then its change, and returns an Outcome, from
 * which Function logs a refusal or stores the users before it sets the command's result. A further
 * command needs an Apply overload, a Register call and an explicit instantiation here.
 */
#include "HubraLite/Users/Command/UserCommandSteps.h"

#include <string>
#include <utility>

#include "HubraLite/Definitions/Utils.h"
#include "HubraLite/Users/UserSystem.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Users
{
namespace Command
{
namespace
{
constexpr const char* s_AutoAssignmentEnabled = "AutoAssignment is enabled";
constexpr const char* s_MaxUsersReached = "max number of users has already been reached";
constexpr const char* s_UserNotFound = "User could not be found";
constexpr const char* s_UsernameInUse = "Username already in use";
constexpr const char* s_LandscapeNotReady = "Landscape not yet ready";
constexpr const char* s_GloveNotFound = "Glove could not be found";
constexpr const char* s_GloveWrongSide = "Glove is of wrong side";
constexpr const char* s_GloveSideInvalid = "Glove side is invalid";
constexpr const char* s_UserAtTop = "User is already at the top of the list";
constexpr const char* s_UserAtBottom = "User is already at the bottom of the list";
constexpr const char* s_AutoAssignmentAlreadyEnabled = "AutoAssignment is already enabled";
constexpr const char* s_AutoAssignmentAlreadyDisabled = "AutoAssignment is already disabled";
constexpr const char* s_TrackerOffsetMissing = "Tracker offset is missing";

// What applying a command did: refused with a message, or succeeded, with or
// without writing the application's users back into the settings.
struct Outcome
{
    // Null means success. The text is not copied, so it must have static lifetime, as the literals
    // above do.
    const char* refusal = nullptr;
    bool storeUsers = false;

    static Outcome Refused(const char* message) { return Outcome{message, false}; }
    static Outcome Succeeded(bool storeUsers) { return Outcome{nullptr, storeUsers}; }
};

// The checks every command that manages the application's users starts with:
// refused while automatic assignment is on, and the user must exist. Null,
// with the refusal set, when a check fails.
User* FindManagedUser(UserSystem& system, const BaseUserSystemCommand& command, const char*& refusal)
{
    // Checked before the lookup, so while automatic assignment is on even an unknown id is refused
    // with that message. On success the refusal is left untouched.
    if (system.GetUserAutoAssignment())
    {
        refusal = s_AutoAssignmentEnabled;
        return nullptr;
    }
    User* user = system.GetUserPtr(command.GetUserID());
    if (user == nullptr)
    {
        refusal = s_UserNotFound;
    }
    return user;
}

Outcome Apply(UserSystem& system, AddUser& command)
{
    if (system.GetUserAutoAssignment())
    {
        return Outcome::Refused(s_AutoAssignmentEnabled);
    }
    UserList& users = system.GetUserList();
    if (users.IsFull())
    {
        return Outcome::Refused(s_MaxUsersReached);
    }
    auto user = std::make_unique<User>();
    // The id comes before the name, since a command without a name gets "User " plus the id as hex
    // text.
    user->SetUserID(users.GenerateUserID());
    user->SetUserName(command.GetUserName().empty()
                          ? "User " + Definitions::Utils::IDToHexString(user->GetUserID())
                          : command.GetUserName());
    // Read before the move below, after which the pointer is empty. The command then carries the
    // new id back to its sender.
    const uint32_t userID = user->GetUserID();
    users.Append(std::move(user));
    command.SetUserID(userID);
    return Outcome::Succeeded(true);
}

Outcome Apply(UserSystem& system, RemoveUser& command)
{
    const char* refusal = nullptr;
    // The lookup serves only its checks; the removal goes by id.
    if (FindManagedUser(system, command, refusal) == nullptr)
    {
        return Outcome::Refused(refusal);
    }
    system.GetUserList().Remove(command.GetUserID());
    return Outcome::Succeeded(true);
}

Outcome Apply(UserSystem& system, SetUserName& command)
{
    const char* refusal = nullptr;
    User* user = FindManagedUser(system, command, refusal);
    if (user == nullptr)
    {
        return Outcome::Refused(refusal);
    }
    // The user's own current name counts as taken too.
    if (system.GetUserList().HasUserNamed(command.GetUserName()))
    {
        return Outcome::Refused(s_UsernameInUse);
    }
    user->SetUserName(command.GetUserName());
    return Outcome::Succeeded(true);
}

Outcome Apply(UserSystem& system, AssignGloveToUser& command)
{
    const char* refusal = nullptr;
    User* user = FindManagedUser(system, command, refusal);
    if (user == nullptr)
    {
        return Outcome::Refused(refusal);
    }
    const std::shared_ptr<Definitions::Landscape>& landscape = system.GetLandscape();
    if (landscape == nullptr)
    {
        return Outcome::Refused(s_LandscapeNotReady);
    }
    // Glove id 0 clears the side and needs no glove entry.
    if (command.GetGloveID() != 0)
    {
        const Definitions::DeviceLandscape* devices = landscape->GetGloveDevices();
        // A landscape without a device piece is reported as a glove not found, not as a landscape
        // not ready.
        const Definitions::GloveLandscapeData* glove =
            devices != nullptr ? devices->GetGloveLandscapeDataPtr(command.GetGloveID()) : nullptr;
        if (glove == nullptr)
        {
            return Outcome::Refused(s_GloveNotFound);
        }
        if (glove->GetSide() != command.GetSide())
        {
            return Outcome::Refused(s_GloveWrongSide);
        }
    }
    // Needed even after the comparison above: id 0 skips it, and a glove without a hand side
    // passes it when the command names that same side.
    if (!user->SetGloveID(command.GetSide(), command.GetGloveID()))
    {
        return Outcome::Refused(s_GloveSideInvalid);
    }
    return Outcome::Succeeded(true);
}

Outcome Apply(UserSystem& system, AssignDongleToUser& command)
{
    const char* refusal = nullptr;
    User* user = FindManagedUser(system, command, refusal);
    if (user == nullptr)
    {
        return Outcome::Refused(refusal);
    }
    // Unlike a glove id, the dongle id is not looked up in the landscape, so this works before
    // there is one.
    user->SetDongleID(command.GetDongleID());
    return Outcome::Succeeded(true);
}

Outcome Apply(UserSystem& system, MoveUser& command)
{
    const char* refusal = nullptr;
    if (FindManagedUser(system, command, refusal) == nullptr)
    {
        return Outcome::Refused(refusal);
    }
    UserList& users = system.GetUserList();
    const size_t index = users.IndexOf(command.GetUserID());
    if (command.GetDirection() == MoveUserDirection::Up)
    {
        // The index is unsigned, so index - 1 at 0 would wrap to a huge value.
        if (index == 0)
        {
            return Outcome::Refused(s_UserAtTop);
        }
        users.Swap(index - 1, index);
    }
    else
    {
        // Adding on the left avoids the wrap that count - 1 would have for a count of 0. With
        // three users, index 2 gives 3 >= 3 and is refused, while index 1 is swapped with 2.
        if (index + 1 >= users.GetCount())
        {
            return Outcome::Refused(s_UserAtBottom);
        }
        users.Swap(index, index + 1);
    }
    return Outcome::Succeeded(true);
}

Outcome Apply(UserSystem& system, SetTrackerOffset& command)
{
    // Works in both modes; offsets of automatic users are not stored.
    User* user = system.GetUserPtr(command.GetUserID());
    if (user == nullptr)
    {
        return Outcome::Refused(s_UserNotFound);
    }
    if (command.GetTrackerOffsetPtr() == nullptr)
    {
        return Outcome::Refused(s_TrackerOffsetMissing);
    }
    // Taken only after the checks, so a command refused for its user keeps its offset. The release
    // gives up ownership, leaving the raw pointer to the user's setter.
    user->SetTrackerOffset(command.TakeTrackerOffset().release());
    return Outcome::Succeeded(!system.GetUserAutoAssignment());
}

Outcome Apply(UserSystem& system, EnableAutoAssignment&)
{
    if (system.GetUserAutoAssignment())
    {
        return Outcome::Refused(s_AutoAssignmentAlreadyEnabled);
    }
    system.SetUserAutoAssignment(true);
    // Switching the mode edits no user here, so Function is told not to store them.
    return Outcome::Succeeded(false);
}

Outcome Apply(UserSystem& system, DisableAutoAssignment&)
{
    if (!system.GetUserAutoAssignment())
    {
        return Outcome::Refused(s_AutoAssignmentAlreadyDisabled);
    }
    system.SetUserAutoAssignment(false);
    return Outcome::Succeeded(false);
}

template <typename CommandT>
void Register(CommandHandlers<UserSystem>& handlers)
{
    // Create has the same signature for every command type, which lets them all share one table
    // keyed by type id.
    handlers.Add(CommandT::StaticTypeID(), &UserCommandStep<CommandT>::Create);
}
} // namespace

template <typename CommandT>
UserCommandStep<CommandT>::UserCommandStep(std::shared_ptr<CommandT> command, UserSystem* system)
    : m_Command(std::move(command)), m_System(system)
{
    // Only sets the work up: nothing is applied until the step runs. The lambda holds this, so the
    // step must stay alive until then.
    _SetNextStep(nullptr, [this] { return Function(); });
}

template <typename CommandT>
YieldInstruction* UserCommandStep<CommandT>::Create(const std::shared_ptr<ICommand>& command, UserSystem* system)
{
    // The type id check is what makes the static cast below valid, since that cast tests nothing
    // at run time. The caller gets either null or a newly allocated step.
    if (command == nullptr || system == nullptr || command->GetTypeID() != CommandT::StaticTypeID())
    {
        return nullptr;
    }
    return new UserCommandStep<CommandT>(std::static_pointer_cast<CommandT>(command), system);
}

template <typename CommandT>
YieldInstruction::StepResult UserCommandStep<CommandT>::Function()
{
    const Outcome outcome = Apply(*m_System, *m_Command);
    if (outcome.refusal != nullptr)
    {
        // Logged before the result is set, so a caller that wakes up on the
        // result finds the line already written.
        KalvoSDK::Log::Error("Function", outcome.refusal);
        m_Command->Finish(CommandResult::Failed);
        return StepResult::Done;
    }
    // Stored before the result is set, so a caller waiting for success finds the update call
    // already done.
    if (outcome.storeUsers)
    {
        m_System->UpdateUserSettings();
    }
    m_Command->Finish(CommandResult::Succeeded);
    return StepResult::Done;
}

void RegisterUserCommandSteps(CommandHandlers<UserSystem>& handlers)
{
    Register<AddUser>(handlers);
    Register<RemoveUser>(handlers);
    Register<SetUserName>(handlers);
    Register<AssignGloveToUser>(handlers);
    Register<AssignDongleToUser>(handlers);
    Register<MoveUser>(handlers);
    Register<SetTrackerOffset>(handlers);
    Register<EnableAutoAssignment>(handlers);
    Register<DisableAutoAssignment>(handlers);
}

// The template's members are defined in this file, so these instantiations let other files link
// against them.
template class UserCommandStep<AddUser>;
template class UserCommandStep<RemoveUser>;
template class UserCommandStep<SetUserName>;
template class UserCommandStep<AssignGloveToUser>;
template class UserCommandStep<AssignDongleToUser>;
template class UserCommandStep<MoveUser>;
template class UserCommandStep<SetTrackerOffset>;
template class UserCommandStep<EnableAutoAssignment>;
template class UserCommandStep<DisableAutoAssignment>;
} // namespace Command
} // namespace Users
} // namespace HubraLite
