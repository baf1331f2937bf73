/*
 * Answers lookups on one user's per-tick inputs through pointers it does not own. Glove ids are
 * read from the user at each call.
 */
#include "HubraLite/Definitions/UserDeviceData.h"

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/User.h"

namespace HubraLite
{
namespace Definitions
{
uint32_t UserDeviceData::GetLeftGloveID() const noexcept
{
    return m_User != nullptr ? m_User->GetLeftGloveID() : 0;
}

uint32_t UserDeviceData::GetRightGloveID() const noexcept
{
    return m_User != nullptr ? m_User->GetRightGloveID() : 0;
}

void UserDeviceData::AddGloveProfilePtr(const Calibration::GloveProfile* profile)
{
    // Filtering null here lets GetGloveProfilePtr dereference each entry without a check.
    if (profile != nullptr)
    {
        m_Profiles.push_back(profile);
    }
}

const Calibration::GloveProfile* UserDeviceData::GetGloveProfilePtr(Side side,
                                                                    Calibration::GloveProfileType type) const noexcept
{
    // Both side and type must match; with duplicates, the profile added earliest wins.
    for (const Calibration::GloveProfile* profile : m_Profiles)
    {
        if (profile->GetSide() == side && profile->GetProfileType() == type)
        {
            return profile;
        }
    }
    return nullptr;
}
} // namespace Definitions
} // namespace HubraLite
