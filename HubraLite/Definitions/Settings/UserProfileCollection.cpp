/*
 * Owns a list of glove profiles through raw pointers and deletes them when they are replaced or
 * when the collection ends. AddGloveProfile first drops the held profiles of the same side and
 * type, so a lookup by that pair finds the newest one. Lookups lend a pointer that stays owned
 * here and dangles once its profile is replaced.
 */
#include "HubraLite/Definitions/Settings/UserProfileCollection.h"

#include <algorithm>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
using Calibration::GloveProfile;
using Calibration::GloveProfileType;

UserProfileCollection::~UserProfileCollection()
{
    for (GloveProfile* profile : m_GloveProfiles)
    {
        delete profile;
    }
}

void UserProfileCollection::AddGloveProfile(GloveProfile* profile)
{
    // A pointer already held must be turned away: it would match itself below, be deleted, and
    // then be stored again as a dangling pointer.
    if (profile == nullptr ||
        std::find(m_GloveProfiles.begin(), m_GloveProfiles.end(), profile) != m_GloveProfiles.end())
    {
        return;
    }
    const Side side = profile->GetSide();
    const GloveProfileType profileType = profile->GetProfileType();
    std::vector<GloveProfile*> kept;
    // Reserving room for the new profile too, before anything is deleted, means that a failed
    // allocation leaves the list intact and the final push_back cannot reallocate.
    kept.reserve(m_GloveProfiles.size() + 1);
    for (GloveProfile* held : m_GloveProfiles)
    {
        if (MatchesProfile(held, side, profileType))
        {
            delete held;
        }
        else
        {
            kept.push_back(held);
        }
    }
    m_GloveProfiles.swap(kept);
    m_GloveProfiles.push_back(profile);
}

bool UserProfileCollection::HasGloveProfile(Side side, GloveProfileType profileType) const
{
    return GetGloveProfilePtr(side, profileType) != nullptr;
}

GloveProfile* UserProfileCollection::GetGloveProfilePtr(Side side, GloveProfileType profileType) const
{
    for (GloveProfile* profile : m_GloveProfiles)
    {
        if (MatchesProfile(profile, side, profileType))
        {
            return profile;
        }
    }
    return nullptr;
}

bool UserProfileCollection::MatchesProfile(const GloveProfile* profile,
                                           Side side,
                                           GloveProfileType profileType) const
{
    return profile != nullptr && profile->GetProfileType() == profileType && profile->GetSide() == side;
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
