// The connection's user and tracker-offset operations: each becomes a user
// command that the user system runs on the coordinator's thread while the
// calling thread waits.
#include <memory>
#include <utility>

#include "HubraLite/HubraLiteConnection.h"
#include "HubraLite/SDKConversion/SDKConversion.h"
#include "HubraLite/Users/Command/UserCommands.h"
#include "HubraLite/Users/UserSystem.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace
{
namespace UserCommand = Users::Command;

// The public hand offset types, primary and secondary, as the engine's.
bool TrackerOffsetTypeFromWrapper(::TrackerOffsetType wrapper, Definitions::TrackerOffsetType& engine)
{
    // A secondary type shares the engine type of its hand: TrackerOffsetType_RightHandSecondary
    // and TrackerOffsetType_RightHand both come out as RightHand, so the engine can't tell which
    // of them the caller gave.
    switch (wrapper)
    {
    case TrackerOffsetType_LeftHand:
    case TrackerOffsetType_LeftHandSecondary:
        engine = Definitions::TrackerOffsetType::LeftHand;
        return true;
    case TrackerOffsetType_RightHand:
    case TrackerOffsetType_RightHandSecondary:
        engine = Definitions::TrackerOffsetType::RightHand;
        return true;
    default:
        // Written even on refusal, so the caller never goes on with an earlier type.
        engine = Definitions::TrackerOffsetType::None;
        return false;
    }
}

bool IsNameMissing(const char* tag, const char* name)
{
    // Only null counts as missing; an empty name returns false and goes on to the command.
    if (name != nullptr)
    {
        return false;
    }
    KalvoSDK::Log::Error(tag, "No user name was given.");
    return true;
}
} // namespace

// The user system's commands run on the coordinator's thread.
constexpr KalvoSDK::PlatformSpecific::ServiceThread s_UserCommandThread =
    KalvoSDK::PlatformSpecific::ServiceThread::Coordinator;

// Runs inside an m_EngineLifecycle request, either through RunUserCommand or from
// SetTrackerOffset's own. It blocks until the command is through, and every result but Succeeded,
// so Failed and Aborted alike, becomes SdkResult_Error.
SdkResult HubraLiteConnection::WaitForUserCommand(const std::shared_ptr<ICommand>& command)
{
    // Looked up once the request runs, not when the public method is entered; with no user system
    // the command is dropped without being run.
    if (!GetUserSystem())
    {
        return SdkResult_NoSession;
    }
    return GetUserSystem()->EnqueueAndWaitForCommand(command) == CommandResult::Succeeded ? SdkResult_Success
                                                                                         : SdkResult_Error;
}

SdkResult HubraLiteConnection::RunUserCommand(const char* tag, const std::shared_ptr<ICommand>& command)
{
    // The lambda holds the command by reference, so it is valid only while this call is on the
    // stack, and Request must not keep it beyond its return.
    return m_EngineLifecycle.Request(tag, s_UserCommandThread, [&]() { return WaitForUserCommand(command); });
}

SdkResult HubraLiteConnection::AddUser(char* name, uint32_t& userId)
{
    // Cleared first, so a missing name or a failed command leaves 0 and not the caller's old
    // value.
    userId = 0;
    if (IsNameMissing("AddUser", name))
    {
        return SdkResult_NullPointer;
    }
    // Held here past the run, since the new id is read back from the command object itself.
    auto command = std::make_shared<UserCommand::AddUser>(name);
    const SdkResult result = RunUserCommand("AddUser", command);
    if (result == SdkResult_Success)
    {
        userId = command->GetUserID();
    }
    return result;
}

SdkResult HubraLiteConnection::RemoveUser(uint32_t userId)
{
    return RunUserCommand("RemoveUser", std::make_shared<UserCommand::RemoveUser>(userId));
}

SdkResult HubraLiteConnection::SetUserName(uint32_t userId, char* name)
{
    if (IsNameMissing("SetUserName", name))
    {
        return SdkResult_NullPointer;
    }
    return RunUserCommand("SetUserName", std::make_shared<UserCommand::SetUserName>(userId, name));
}

SdkResult HubraLiteConnection::SetAutoUserAssignment(bool enabled)
{
    // Typed as the base, because the two modes are separate command classes while one call below
    // runs either.
    std::shared_ptr<ICommand> command;
    if (enabled)
    {
        command = std::make_shared<UserCommand::EnableAutoAssignment>();
    }
    else
    {
        command = std::make_shared<UserCommand::DisableAutoAssignment>();
    }
    const SdkResult result = RunUserCommand("SetAutoUserAssignment", command);
    // A refusal only means the mode was already the one asked for.
    return result == SdkResult_Error ? SdkResult_Success : result;
}

SdkResult HubraLiteConnection::AssignDongleToUser(uint32_t userId, uint32_t dongleId)
{
    return RunUserCommand("AssignDongleToUser", std::make_shared<UserCommand::AssignDongleToUser>(userId, dongleId));
}

SdkResult HubraLiteConnection::AssignGloveToUser(uint32_t userId, uint32_t gloveId, Side side)
{
    // An unknown side stays invalid and is refused by the command.
    Definitions::Side engineSide = Definitions::Side::Invalid;
    SDKConversion::SideFromWrapper(side, engineSide);
    return RunUserCommand("AssignGloveToUser",
                          std::make_shared<UserCommand::AssignGloveToUser>(userId, gloveId, engineSide));
}

SdkResult HubraLiteConnection::MoveUserUp(uint32_t userId)
{
    // MoveUserUp and MoveUserDown share one command class and differ only in the direction they
    // pass.
    return RunUserCommand("MoveUserUp",
                          std::make_shared<UserCommand::MoveUser>(userId, UserCommand::MoveUserDirection::Up));
}

SdkResult HubraLiteConnection::MoveUserDown(uint32_t userId)
{
    return RunUserCommand("MoveUserDown",
                          std::make_shared<UserCommand::MoveUser>(userId, UserCommand::MoveUserDirection::Down));
}

SdkResult HubraLiteConnection::SetTrackerOffset(uint32_t userId, const ::TrackerOffset* offset)
{
    // The checks and the conversion need the session, so they run inside the request. The command
    // then goes straight to WaitForUserCommand, as RunUserCommand would open a second request
    // within this one.
    return m_EngineLifecycle.Request("SetTrackerOffset", s_UserCommandThread, [&]() -> SdkResult {
        // Tested before the offset, so a null offset without a session gives SdkResult_NoSession,
        // whereas AddUser and SetUserName check their name before they make a request.
        if (!Session())
        {
            return SdkResult_NoSession;
        }
        // Must come before entryType, translation and rotation are read through the pointer.
        if (offset == nullptr)
        {
            KalvoSDK::Log::Error("SetTrackerOffset", "No tracker offset was given.");
            return SdkResult_NullPointer;
        }
        Definitions::TrackerOffsetType type = Definitions::TrackerOffsetType::None;
        if (!TrackerOffsetTypeFromWrapper(offset->entryType, type))
        {
            KalvoSDK::Log::Error("SetTrackerOffset",
                                 "Tracker offset of type {} is not supported, only hands are supported",
                                 static_cast<int>(offset->entryType));
            return SdkResult_InvalidArgument;
        }

        // The offset is stored in the user's settings file: only numbers.
        if (!SDKConversion::IsFinite(offset->translation) || !SDKConversion::IsFinite(offset->rotation))
        {
            KalvoSDK::Log::Error("SetTrackerOffset", "The tracker offset for user {} is not made of finite numbers.",
                                 userId);
            return SdkResult_InvalidArgument;
        }

        glm::vec3 translation(0.0f);
        // glm takes w first, so this is the identity rotation.
        glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
        SDKConversion::Vector3FromWrapper(offset->translation, translation);
        SDKConversion::QuaternionFromWrapper(offset->rotation, rotation);
        // Without a converter the values are passed on as given. Position and rotation go through
        // the same converter, or the offset would mix two coordinate systems.
        if (const ::Math::CoordinateSystem::Converter* toEngine = Session()->GetCoordinateConverterToHubra())
        {
            translation = toEngine->ConvertPosition(translation);
            rotation = toEngine->ConvertRotation(rotation);
        }

        // The command owns the offset until the user takes it, so a refused
        // offset is deleted with the command.
        auto engineOffset = std::make_unique<Definitions::TrackerOffset>(type, translation, rotation);
        return WaitForUserCommand(std::make_shared<UserCommand::SetTrackerOffset>(userId, std::move(engineOffset)));
    });
}
} // namespace HubraLite
