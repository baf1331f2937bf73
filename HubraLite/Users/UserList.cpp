/*
 * Keeps the users as an ordered vector of owning pointers and finds them by linear scan, which
 * stays short because both ways in stop at s_MaxNumberOfUsers. IndexOf is the one search by id:
 * Find and Remove call it, and GenerateUserID, Append and the bulk load reach it through Find.
 * Append and ReplaceWithCopiesOf turn away null users, id 0 and repeated ids, so the other methods
 * can dereference each entry unchecked and treat the first match as the only one.
 */
#include "HubraLite/Users/UserList.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "HubraLite/Definitions/Utils.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Users
{
std::vector<User*> UserList::GetAll() const
{
    std::vector<User*> users;
    users.reserve(m_Users.size());
    for (const auto& user : m_Users)
    {
        users.push_back(user.get());
    }
    return users;
}

std::vector<const User*> UserList::GetAllConst() const
{
    std::vector<const User*> users;
    users.reserve(m_Users.size());
    for (const auto& user : m_Users)
    {
        users.push_back(user.get());
    }
    return users;
}

User* UserList::Find(uint32_t userID) const
{
    const unsigned int index = IndexOf(userID);
    return index != s_NoIndex ? m_Users[index].get() : nullptr;
}

unsigned int UserList::IndexOf(uint32_t userID) const
{
    for (size_t index = 0; index < m_Users.size(); ++index)
    {
        if (m_Users[index]->GetUserID() == userID)
        {
            return static_cast<unsigned int>(index);
        }
    }
    return s_NoIndex;
}

bool UserList::HasUserNamed(const std::string& name) const
{
    return std::any_of(m_Users.begin(), m_Users.end(),
                       [&](const std::unique_ptr<User>& user) { return user->GetUserName() == name; });
}

uint32_t UserList::GenerateUserID() const
{
    // The id is only compared with the users now in the list, not reserved. It stays unique only
    // if the caller appends the user before another one is added.
    uint32_t id = Definitions::Utils::GenerateRandomID();
    while (Find(id) != nullptr)
    {
        id = Definitions::Utils::GenerateRandomID();
    }
    return id;
}

User* UserList::Append(std::unique_ptr<User> user)
{
    // The null test has to come first, because the later tests read the user. The list owns the
    // user from the call on, so a refusal deletes it when the function returns.
    if (user == nullptr || IsFull() || user->GetUserID() == 0 || Find(user->GetUserID()) != nullptr)
    {
        return nullptr;
    }
    m_Users.push_back(std::move(user));
    return m_Users.back().get();
}

bool UserList::Remove(uint32_t userID)
{
    const unsigned int index = IndexOf(userID);
    if (index == s_NoIndex)
    {
        return false;
    }
    // Erasing deletes the user, so pointers to it dangle from here. The users behind it move up
    // one index, but only their owning pointers move, so pointers to them stay valid.
    m_Users.erase(m_Users.begin() + index);
    return true;
}

bool UserList::Swap(size_t first, size_t second)
{
    if (first >= m_Users.size() || second >= m_Users.size())
    {
        return false;
    }
    // Only the owning pointers trade places, so a User* taken earlier still points at the same
    // user. Equal positions leave the list as it was.
    std::swap(m_Users[first], m_Users[second]);
    return true;
}

void UserList::Clear()
{
    m_Users.clear();
}

void UserList::ReplaceWithCopiesOf(const Settings::UserSettings& stored)
{
    ReplaceWithCopiesOf(stored.m_Users, stored.m_UsersBeyondLimit, stored.m_FirstUserBeyondLimit,
                        stored.m_DuplicateUsers, stored.m_FirstDuplicateUser);
}

void UserList::ReplaceWithCopiesOf(const std::vector<User*>& stored, size_t beyondLimit, uint32_t firstBeyondLimit,
                                   size_t duplicates, uint32_t firstDuplicate)
{
    // The old users are deleted before the stored ones are read, so the stored pointers must not
    // point at users of this list.
    Clear();
    // A file may hold thousands: they are said in one line. The section
    // leaves out those after the first it keeps, so the list meets none of
    // them once those are there. Each user beyond the limit is counted once;
    // a later one of its id repeats an id.
    std::unordered_set<uint32_t> idsBeyondLimit;
    // The order of the tests decides how a user is counted. The id is compared before IsFull, so
    // with a full list a repeat of a kept id counts as a duplicate, not as a user beyond the
    // limit.
    for (const User* user : stored)
    {
        if (user == nullptr)
        {
            continue;
        }
        // The settings file is outside the engine's control: a user without an
        // id, a second user with the same id or more users than the engine
        // keeps would break every lookup by id and the limit.
        if (user->GetUserID() == 0)
        {
            KalvoSDK::Log::Warn("ReplaceWithCopiesOf", "Stored user \"{}\" is ignored: its id is 0.",
                                user->GetUserName());
        }
        else if (Find(user->GetUserID()) != nullptr || idsBeyondLimit.count(user->GetUserID()) != 0)
        {
            // The counter starts at what the caller passed in, so the first id is recorded only if
            // none was left out before. Passed 3 and first id 5, one more repeat makes 4 and the
            // warning still names 5; passed 0, the repeat's own id is named.
            if (duplicates++ == 0)
            {
                firstDuplicate = user->GetUserID();
            }
        }
        else if (IsFull())
        {
            if (beyondLimit++ == 0)
            {
                firstBeyondLimit = user->GetUserID();
            }
            idsBeyondLimit.insert(user->GetUserID());
        }
        else
        {
            // Copies directly instead of calling Append, since the branches above have already
            // made its checks.
            m_Users.push_back(std::make_unique<User>(*user));
        }
    }
    if (duplicates == 1)
    {
        KalvoSDK::Log::Warn("ReplaceWithCopiesOf", "Stored user {} is ignored: another stored user has the same id.",
                            Definitions::Utils::IDToHexString(firstDuplicate));
    }
    else if (duplicates > 1)
    {
        KalvoSDK::Log::Warn("ReplaceWithCopiesOf",
                            "{} stored users, from user {} on, are ignored: each has the id of an earlier stored user.",
                            duplicates, Definitions::Utils::IDToHexString(firstDuplicate));
    }
    if (beyondLimit == 1)
    {
        KalvoSDK::Log::Warn("ReplaceWithCopiesOf", "Stored user {} is ignored: at most {} users are kept.",
                            Definitions::Utils::IDToHexString(firstBeyondLimit), s_MaxNumberOfUsers);
    }
    else if (beyondLimit > 1)
    {
        KalvoSDK::Log::Warn("ReplaceWithCopiesOf",
                            "{} stored users, from user {} on, are ignored: at most {} users are kept.", beyondLimit,
                            Definitions::Utils::IDToHexString(firstBeyondLimit), s_MaxNumberOfUsers);
    }
}
} // namespace Users
} // namespace HubraLite
