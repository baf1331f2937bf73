#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/User.h"
#include "HubraLite/Settings/HubraLiteSettings.h"

namespace HubraLite
{
namespace Users
{
// The engine's users in the application's order, at most s_MaxNumberOfUsers
// of them, each with its own non-zero id. The list owns its users; the
// pointers it hands out stay valid until the user is removed or the list is
// cleared.
//
// Threads: no lock of its own. It lives inside the user system, whose lock
// (UserSystem::GetLock) every caller holds.
class UserList
{
public:
    static constexpr size_t s_MaxNumberOfUsers = Settings::UserSettings::s_MaxKeptUsers;
    // The index of an id no user has.
    static constexpr unsigned int s_NoIndex = 0xFFFFFFFFu;

    UserList() = default;
    UserList(const UserList&) = delete;
    UserList& operator=(const UserList&) = delete;

    size_t GetCount() const noexcept { return m_Users.size(); }
    bool IsFull() const noexcept { return m_Users.size() >= s_MaxNumberOfUsers; }

    // The users in order; the list keeps ownership.
    std::vector<User*> GetAll() const;
    std::vector<const User*> GetAllConst() const;
    // The user with the id; null when none.
    User* Find(uint32_t userID) const;
    // The position of the user with the id; s_NoIndex when none.
    unsigned int IndexOf(uint32_t userID) const;
    // Whether a user has exactly this name (byte-wise).
    bool HasUserNamed(const std::string& name) const;

    // A random id (Utils::GenerateRandomID) that no user has.
    uint32_t GenerateUserID() const;

    // Appends the user and returns it; null (the user deleted) when the list
    // is full, the user is null, its id is 0 or another user has its id.
    User* Append(std::unique_ptr<User> user);
    // Deletes the user with the id; false when none. The others keep their
    // order.
    bool Remove(uint32_t userID);
    // Swaps the users at the two positions; false when one is out of range.
    bool Swap(size_t first, size_t second);
    // Deletes every user.
    void Clear();

    // Deletes every user, then takes copies of the stored users in order.
    // Stored users the list cannot hold are dropped: those of id 0 with one
    // warning each; those of an id taken by an earlier stored user in one
    // warning with their count, and those beyond the limit in another (each
    // user once: a later one of its id repeats an id), each counted with
    // those the section left out already (UserSettings::m_DuplicateUsers,
    // m_UsersBeyondLimit).
    void ReplaceWithCopiesOf(const Settings::UserSettings& stored);
    void ReplaceWithCopiesOf(const std::vector<User*>& stored, size_t beyondLimit = 0, uint32_t firstBeyondLimit = 0,
                             size_t duplicates = 0, uint32_t firstDuplicate = 0);

private:
    std::vector<std::unique_ptr<User>> m_Users;
};
} // namespace Users
} // namespace HubraLite
