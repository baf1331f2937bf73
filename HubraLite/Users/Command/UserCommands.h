#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Tracker.h"
#include "HubraLite/ICommand.h"

namespace HubraLite
{
namespace Users
{
namespace Command
{
// The base of the nine user commands: the user the command is about (0 until
// set). Priority 1 and parallel execution, like every command; the user
// system's queue runs them one tick each, in queue order.
//
// Threads: built on the caller's thread; the fields (here and in the nine
// commands below) are fixed before the command is queued and only read after,
// except the user id of AddUser (an atomic), which the coordinator thread
// writes before the command finishes and the caller reads after it has seen
// the result, and the offset of SetTrackerOffset, which the coordinator thread
// takes while the caller waits. No lock.
class BaseUserSystemCommand : public CommandType<BaseUserSystemCommand, ICommand>
{
public:
    explicit BaseUserSystemCommand(uint32_t userID = 0) : m_UserID(userID) {}

    std::string GetTypeName() const override { return "BaseUserSystemCommand"; }

    uint32_t GetUserID() const { return m_UserID.load(std::memory_order_acquire); }
    void SetUserID(uint32_t userID) { m_UserID.store(userID, std::memory_order_release); }

private:
    std::atomic<uint32_t> m_UserID;
};

// The base of the concrete user commands: gives Derived its own type id while
// IsTypeID also answers to BaseUserSystemCommand's.
template <typename Derived>
using UserCommandType = CommandType<Derived, BaseUserSystemCommand>;

// Adds a user with the name (an empty name becomes "User " and the id's
// text); on success the command carries the new user's id.
class AddUser final : public UserCommandType<AddUser>
{
public:
    explicit AddUser(std::string name) : m_UserName(std::move(name)) {}
    std::string GetTypeName() const override { return "AddUser"; }
    const std::string& GetUserName() const { return m_UserName; }

private:
    const std::string m_UserName;
};

class RemoveUser final : public UserCommandType<RemoveUser>
{
public:
    explicit RemoveUser(uint32_t userID) : UserCommandType<RemoveUser>(userID) {}
    std::string GetTypeName() const override { return "RemoveUser"; }
};

class SetUserName final : public UserCommandType<SetUserName>
{
public:
    SetUserName(uint32_t userID, std::string name)
        : UserCommandType<SetUserName>(userID), m_UserName(std::move(name))
    {
    }
    std::string GetTypeName() const override { return "SetUserName"; }
    const std::string& GetUserName() const { return m_UserName; }

private:
    const std::string m_UserName;
};

// Gives the user the glove on the side; glove id 0 clears that side.
class AssignGloveToUser final : public UserCommandType<AssignGloveToUser>
{
public:
    AssignGloveToUser(uint32_t userID, uint32_t gloveID, Definitions::Side side)
        : UserCommandType<AssignGloveToUser>(userID), m_GloveID(gloveID), m_Side(side)
    {
    }
    std::string GetTypeName() const override { return "AssignGloveToUser"; }
    uint32_t GetGloveID() const { return m_GloveID; }
    Definitions::Side GetSide() const { return m_Side; }

private:
    const uint32_t m_GloveID;
    const Definitions::Side m_Side;
};

// Binds the user to the dongle; dongle id 0 clears it.
class AssignDongleToUser final : public UserCommandType<AssignDongleToUser>
{
public:
    AssignDongleToUser(uint32_t userID, uint32_t dongleID)
        : UserCommandType<AssignDongleToUser>(userID), m_DongleID(dongleID)
    {
    }
    std::string GetTypeName() const override { return "AssignDongleToUser"; }
    uint32_t GetDongleID() const { return m_DongleID; }

private:
    const uint32_t m_DongleID;
};

enum class MoveUserDirection : uint32_t
{
    Up = 0,
    Down = 1,
};

// Moves the user one place up or down the list.
class MoveUser final : public UserCommandType<MoveUser>
{
public:
    MoveUser(uint32_t userID, MoveUserDirection direction)
        : UserCommandType<MoveUser>(userID), m_Direction(direction)
    {
    }
    std::string GetTypeName() const override { return "MoveUser"; }
    MoveUserDirection GetDirection() const { return m_Direction; }

private:
    const MoveUserDirection m_Direction;
};

// Replaces the user's tracker offset of the offset's type. The command owns
// the offset until the user takes it; an offset the user did not take is
// deleted with the command.
class SetTrackerOffset final : public UserCommandType<SetTrackerOffset>
{
public:
    SetTrackerOffset(uint32_t userID, std::unique_ptr<Definitions::TrackerOffset> offset)
        : UserCommandType<SetTrackerOffset>(userID), m_TrackerOffset(std::move(offset))
    {
    }
    std::string GetTypeName() const override { return "SetTrackerOffset"; }
    // Null once the user has taken it (or when none was given).
    const Definitions::TrackerOffset* GetTrackerOffsetPtr() const { return m_TrackerOffset.get(); }
    // Coordinator thread: hands the offset over.
    std::unique_ptr<Definitions::TrackerOffset> TakeTrackerOffset() { return std::move(m_TrackerOffset); }

private:
    std::unique_ptr<Definitions::TrackerOffset> m_TrackerOffset;
};

class EnableAutoAssignment final : public UserCommandType<EnableAutoAssignment>
{
public:
    std::string GetTypeName() const override { return "EnableAutoAssignment"; }
};

class DisableAutoAssignment final : public UserCommandType<DisableAutoAssignment>
{
public:
    std::string GetTypeName() const override { return "DisableAutoAssignment"; }
};
} // namespace Command
} // namespace Users
} // namespace HubraLite
