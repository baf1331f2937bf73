/*
 * Keeps a user's identity, device assignments and a list of heap-allocated tracker offsets that
 * the user alone deletes. Construction seeds one offset per hand, copying clones each offset, and
 * assignment goes through a copy and swap, so two users do not share an offset pointer.
 * Replacement in SetTrackerOffset and lookup in GetTrackerOffsetPtr both work on the first entry
 * whose type matches.
 */
#include "HubraLite/Definitions/User.h"

namespace HubraLite
{
namespace Users
{
User::User()
{
    m_TrackerOffsets.push_back(new Definitions::TrackerOffset(Definitions::TrackerOffsetType::LeftHand));
    m_TrackerOffsets.push_back(new Definitions::TrackerOffset(Definitions::TrackerOffsetType::RightHand));
}

User::~User()
{
    DeleteTrackerOffsets();
}

User::User(const User& other)
    : m_UserID(other.m_UserID),
      m_UserName(other.m_UserName),
      m_DongleID(other.m_DongleID),
      m_LeftGloveID(other.m_LeftGloveID),
      m_RightGloveID(other.m_RightGloveID)
{
    // The list holds owning raw pointers, so copying the vector itself would make both destructors
    // delete the same offsets.
    m_TrackerOffsets.reserve(other.m_TrackerOffsets.size());
    for (const Definitions::TrackerOffset* offset : other.m_TrackerOffsets)
    {
        m_TrackerOffsets.push_back(new Definitions::TrackerOffset(*offset));
    }
}

User& User::operator=(const User& other)
{
    if (this != &other)
    {
        // The deep copy is made before any member changes; if it throws, this user keeps its old
        // values. After the swaps the temporary holds the old offsets and deletes them as it
        // leaves scope.
        User copy(other);
        std::swap(m_UserID, copy.m_UserID);
        std::swap(m_UserName, copy.m_UserName);
        std::swap(m_DongleID, copy.m_DongleID);
        std::swap(m_LeftGloveID, copy.m_LeftGloveID);
        std::swap(m_RightGloveID, copy.m_RightGloveID);
        std::swap(m_TrackerOffsets, copy.m_TrackerOffsets);
    }
    return *this;
}

void User::SetTrackerOffset(Definitions::TrackerOffset* offset)
{
    if (offset == nullptr)
    {
        return;
    }
    for (Definitions::TrackerOffset*& stored : m_TrackerOffsets)
    {
        if (stored->GetOffsetType() == offset->GetOffsetType())
        {
            // Passing back the pointer already stored must not delete it, since the list would
            // then hold a dangling pointer.
            if (stored != offset)
            {
                delete stored;
                stored = offset;
            }
            return;
        }
    }
    m_TrackerOffsets.push_back(offset);
}

bool User::SetGloveID(Definitions::Side side, uint32_t gloveID) noexcept
{
    switch (side)
    {
    case Definitions::Side::Left:
        m_LeftGloveID = gloveID;
        return true;
    case Definitions::Side::Right:
        m_RightGloveID = gloveID;
        return true;
    default:
        return false;
    }
}

const Definitions::TrackerOffset* User::GetTrackerOffsetPtr(Definitions::TrackerOffsetType type) const noexcept
{
    for (const Definitions::TrackerOffset* offset : m_TrackerOffsets)
    {
        if (offset->GetOffsetType() == type)
        {
            return offset;
        }
    }
    return nullptr;
}

Definitions::UserLandscapeData* User::GetLandscapeData() const
{
    return new Definitions::UserLandscapeData(m_UserID, m_UserName, m_DongleID, m_LeftGloveID, m_RightGloveID);
}

void User::DeleteTrackerOffsets()
{
    for (Definitions::TrackerOffset* offset : m_TrackerOffsets)
    {
        delete offset;
    }
    m_TrackerOffsets.clear();
}
} // namespace Users
} // namespace HubraLite
