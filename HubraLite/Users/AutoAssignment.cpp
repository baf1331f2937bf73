/*
 * Matches the user list to the gloves of a landscape in one pass: the ids users hold are collected
 * first, gloves no longer listed are taken away, and those listed but held by nobody are handed
 * out. Removal comes before handing out, so a place freed by a departed glove can be filled in the
 * same pass. A glove whose id equals its dongle's follows the wired rule, other gloves with a
 * dongle the wireless rule, and both fall back to a new user when no existing one fits. Glove id 0
 * stands for an empty side.
 */
#include "HubraLite/Users/AutoAssignment.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/Utils.h"

namespace HubraLite
{
namespace Users
{
namespace
{
bool IsHand(Definitions::Side side)
{
    return side == Definitions::Side::Left || side == Definitions::Side::Right;
}

uint32_t GloveOnSide(const User& user, Definitions::Side side)
{
    return side == Definitions::Side::Left ? user.GetLeftGloveID() : user.GetRightGloveID();
}
} // namespace

void AutoAssignment::Update(const Definitions::Landscape& landscape)
{
    // Without a device piece nothing is known about which gloves left, so the assignments stay as
    // they are.
    const Definitions::DeviceLandscape* devices = landscape.GetGloveDevices();
    if (devices == nullptr)
    {
        return;
    }

    // The ids are copied out first because UnassignGlove can remove users, which would disturb a
    // loop over the list.
    std::vector<uint32_t> assigned;
    for (const User* user : m_Users.GetAllConst())
    {
        for (const uint32_t gloveID : {user->GetLeftGloveID(), user->GetRightGloveID()})
        {
            // Id 0 must stay out: UnassignGlove(0) would match a user's empty side.
            if (gloveID != 0)
            {
                assigned.push_back(gloveID);
            }
        }
    }

    // Glove id to entry, ascending; the entries stay the landscape's.
    std::map<uint32_t, const Definitions::GloveLandscapeData*> remaining;
    for (const auto& entry : devices->GetGloves())
    {
        // A null entry counts as not listed, so its glove is taken from its user.
        if (entry.second != nullptr)
        {
            remaining.emplace(entry.first, entry.second.get());
        }
    }

    for (const uint32_t gloveID : assigned)
    {
        // A glove still listed stays with its user.
        if (remaining.erase(gloveID) == 0)
        {
            UnassignGlove(gloveID);
        }
    }

    for (const auto& entry : remaining)
    {
        AssignGlove(*entry.second);
    }
}

void AutoAssignment::UnassignGlove(uint32_t gloveID)
{
    for (User* user : m_Users.GetAll())
    {
        if (user->GetLeftGloveID() == gloveID)
        {
            user->SetLeftGloveID(0);
        }
        else if (user->GetRightGloveID() == gloveID)
        {
            user->SetRightGloveID(0);
        }
        else
        {
            continue;
        }
        if (user->GetLeftGloveID() == 0 && user->GetRightGloveID() == 0)
        {
            m_Users.Remove(user->GetUserID());
        }
        // Stops here, so the loop does not go on over a list that Remove has changed.
        return;
    }
}

bool AutoAssignment::AssignGlove(const Definitions::GloveLandscapeData& glove)
{
    if (glove.GetDongleID() == 0)
    {
        return false;
    }
    return glove.GetID() == glove.GetDongleID() ? AssignWiredGlove(glove) : AssignWirelessGlove(glove);
}

bool AutoAssignment::AssignWiredGlove(const Definitions::GloveLandscapeData& glove)
{
    // A glove of no hand would make a user without gloves on every pass.
    if (!IsHand(glove.GetSide()))
    {
        return false;
    }
    for (User* user : m_Users.GetAll())
    {
        // AssignToNewUser gets dongle 0 for a wired glove. Left glove 5 makes such a user; right
        // glove 9 then finds the right side free and joins it.
        if (user->GetDongleID() == 0 && GloveOnSide(*user, glove.GetSide()) == 0)
        {
            return user->SetGloveID(glove.GetSide(), glove.GetID());
        }
    }
    return AssignToNewUser(glove, s_WiredUserPrefix, 0);
}

bool AutoAssignment::AssignWirelessGlove(const Definitions::GloveLandscapeData& glove)
{
    // A glove of no hand would make a user that never holds a glove.
    if (!IsHand(glove.GetSide()))
    {
        return false;
    }
    for (User* user : m_Users.GetAll())
    {
        if (user->GetDongleID() == glove.GetDongleID())
        {
            return user->SetGloveID(glove.GetSide(), glove.GetID());
        }
    }
    return AssignToNewUser(glove, s_WirelessUserPrefix, glove.GetDongleID());
}

bool AutoAssignment::AssignToNewUser(const Definitions::GloveLandscapeData& glove,
                                     const std::string& prefix,
                                     uint32_t dongleID)
{
    if (m_Users.IsFull())
    {
        return false;
    }
    auto user = std::make_unique<User>();
    // The id is set first because the name is built from it.
    user->SetUserID(m_Users.GenerateUserID());
    user->SetUserName(prefix + Definitions::Utils::IDToHexString(user->GetUserID()));
    user->SetDongleID(dongleID);
    user->SetGloveID(glove.GetSide(), glove.GetID());
    return m_Users.Append(std::move(user)) != nullptr;
}
} // namespace Users
} // namespace HubraLite
