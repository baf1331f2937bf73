#pragma once

#include <vector>

#include "HubraLite/Definitions/Calibration/GloveProfileType.h"
#include "HubraLite/Definitions/Side.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
class GloveProfile;
}

namespace Settings
{
// One user's glove profiles in the order they were added, at most one per
// pair of side and profile kind. Owns its profiles and deletes them with it.
//
// No lock: part of a CalibrationSettings record and used on the thread of the
// service that owns that record.
class UserProfileCollection
{
public:
    UserProfileCollection() = default;
    ~UserProfileCollection();

    UserProfileCollection(const UserProfileCollection&) = delete;
    UserProfileCollection& operator=(const UserProfileCollection&) = delete;

    // Takes the profile: deletes and removes every held profile of the same
    // kind and side, then appends it. A null profile, or one already held, is
    // ignored.
    void AddGloveProfile(Calibration::GloveProfile* profile);

    bool HasGloveProfile(Side side, Calibration::GloveProfileType profileType) const;

    // The first held profile of that side and kind; null when there is none.
    // The collection keeps ownership.
    Calibration::GloveProfile* GetGloveProfilePtr(Side side, Calibration::GloveProfileType profileType) const;

    const std::vector<Calibration::GloveProfile*>& GetGloveProfilePtrs() const { return m_GloveProfiles; }

    // True when the profile has that kind and that side.
    bool MatchesProfile(const Calibration::GloveProfile* profile,
                        Side side,
                        Calibration::GloveProfileType profileType) const;

private:
    std::vector<Calibration::GloveProfile*> m_GloveProfiles;
};
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
