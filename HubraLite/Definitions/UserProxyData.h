#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Users
{
class User;
} // namespace Users

namespace Definitions
{
class SkeletonProxyData;

// One user's hand poses for one coordinator tick: the user (not owned), the
// user's id and glove ids as they were when the record was built, and the
// proxy data of the left and the right glove (not owned, null until set).
//
// The ids are kept as values so that the skeleton code can match users and
// gloves without depending on the user library; the user pointer is handed
// through untouched for those who know the user record.
//
// No lock: built by the coordinator on its own thread for one tick and read
// by retargeting within that tick.
class UserProxyData
{
public:
    UserProxyData(const Users::User* user, uint32_t userID, uint32_t leftGloveID, uint32_t rightGloveID) noexcept
        : m_User(user), m_UserID(userID), m_LeftGloveID(leftGloveID), m_RightGloveID(rightGloveID)
    {
    }

    const Users::User* GetInfo() const noexcept { return m_User; }
    uint32_t GetUserID() const noexcept { return m_UserID; }
    // 0 when the user has no glove on that hand.
    uint32_t GetLeftGloveID() const noexcept { return m_LeftGloveID; }
    uint32_t GetRightGloveID() const noexcept { return m_RightGloveID; }

    void SetLeftHandProxyDataPtr(SkeletonProxyData* proxy) noexcept { m_LeftHandProxy = proxy; }
    SkeletonProxyData* GetLeftHandProxyDataPtr() const noexcept { return m_LeftHandProxy; }
    void SetRightHandProxyDataPtr(SkeletonProxyData* proxy) noexcept { m_RightHandProxy = proxy; }
    SkeletonProxyData* GetRightHandProxyDataPtr() const noexcept { return m_RightHandProxy; }

private:
    const Users::User* m_User;
    uint32_t m_UserID;
    uint32_t m_LeftGloveID;
    uint32_t m_RightGloveID;
    SkeletonProxyData* m_LeftHandProxy = nullptr;
    SkeletonProxyData* m_RightHandProxy = nullptr;
};
} // namespace Definitions
} // namespace HubraLite
