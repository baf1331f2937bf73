/*
 * Holds users as separately owned heap entries, so a copy has to allocate a new entry for each
 * user. Assignment and cloning both rely on that copy constructor. Adding an entry passes its
 * ownership to the list.
 */
#include "HubraLite/Definitions/Landscape/UserLandscape.h"

#include <utility>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
UserLandscapeData::UserLandscapeData(uint32_t id,
                                     std::string name,
                                     uint32_t dongleID,
                                     uint32_t leftGloveID,
                                     uint32_t rightGloveID)
    : m_ID(id), m_Name(std::move(name)), m_DongleID(dongleID), m_LeftGloveID(leftGloveID), m_RightGloveID(rightGloveID)
{
}

UserLandscape::UserLandscape(std::string id, bool autoUserAssignment)
    : GenericLandscape(std::move(id)), m_AutoUserAssignment(autoUserAssignment)
{
}

UserLandscape::UserLandscape(const UserLandscape& other)
    : GenericLandscape(other), m_AutoUserAssignment(other.m_AutoUserAssignment)
{
    m_Users.reserve(other.m_Users.size());
    for (const auto& user : other.m_Users)
    {
        if (user)
        {
            m_Users.push_back(std::make_unique<UserLandscapeData>(*user));
        }
    }
}

UserLandscape& UserLandscape::operator=(const UserLandscape& other)
{
    if (this != &other)
    {
        // The copy is finished before anything here changes, so an exception while copying leaves
        // this object as it was.
        UserLandscape copy(other);
        *this = std::move(copy);
    }
    return *this;
}

UserLandscape* UserLandscape::Clone() const
{
    return new UserLandscape(*this);
}

void UserLandscape::AddUserLandscapeData(UserLandscapeData* user)
{
    if (user == nullptr)
    {
        KalvoSDK::Log::Error("UserLandscape", "AddUserLandscapeData was given no user entry; ignored");
        return;
    }
    // Owned before the list grows, so the entry is freed if push_back throws. It must come from
    // new, and the caller must not delete it.
    std::unique_ptr<UserLandscapeData> entry(user);
    m_Users.push_back(std::move(entry));
}
} // namespace Definitions
} // namespace HubraLite
