#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Landscape/GenericLandscape.h"

namespace HubraLite
{
namespace Definitions
{
// One user of the user landscape.
//
// Threads: plain value, no lock.
class UserLandscapeData
{
public:
    UserLandscapeData() = default;
    UserLandscapeData(uint32_t id, std::string name, uint32_t dongleID, uint32_t leftGloveID, uint32_t rightGloveID);
    UserLandscapeData(const UserLandscapeData&) = default;
    UserLandscapeData& operator=(const UserLandscapeData&) = default;

    uint32_t GetID() const { return m_ID; }
    std::string GetName() const { return m_Name; }
    uint32_t GetDongleID() const { return m_DongleID; }
    uint32_t GetLeftGloveID() const { return m_LeftGloveID; }
    uint32_t GetRightGloveID() const { return m_RightGloveID; }

private:
    uint32_t m_ID = 0;
    std::string m_Name;
    uint32_t m_DongleID = 0;
    uint32_t m_LeftGloveID = 0;
    uint32_t m_RightGloveID = 0;
};

// The user piece (kind 2): the users in the order they were added, and whether
// gloves are assigned to users automatically. It owns its entries and keeps
// every entry it is given, also several with one user id.
//
// Threads: no lock. Built by the user system's thread; handed on only as a
// clone or inside a published landscape, which nobody changes.
class UserLandscape : public GenericLandscape
{
public:
    using UserList = std::vector<std::unique_ptr<UserLandscapeData>>;

    UserLandscape(std::string id, bool autoUserAssignment);
    // Id, last-seen time, deep copies of the entries in order and the flag.
    UserLandscape(const UserLandscape& other);
    UserLandscape(UserLandscape&&) noexcept = default;
    UserLandscape& operator=(const UserLandscape& other);
    UserLandscape& operator=(UserLandscape&&) noexcept = default;
    ~UserLandscape() override = default;

    GenericLandscapeType GetType() const override { return GenericLandscapeType::User; }
    UserLandscape* Clone() const override;

    // Takes ownership and appends. A null entry is ignored with an error line.
    void AddUserLandscapeData(UserLandscapeData* user);

    const UserList& GetUserLandscapeData() const { return m_Users; }
    bool GetAutoUserAssignment() const { return m_AutoUserAssignment; }

private:
    UserList m_Users;
    bool m_AutoUserAssignment;
};
} // namespace Definitions
} // namespace HubraLite
