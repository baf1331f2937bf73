/*
 * Maps a glove's device family to the function that constructs its hand target. Each table row
 * pairs a family with an instance of one of two templates, which share a signature so that a
 * caller can look up a row and call its constructor without knowing the target class. One template
 * ignores the calibration profile; the other checks it first and answers null when it does not
 * fit.
 */
#include "HubraLite/EstimationSystem/Hands/HandTargetFactory.h"

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi/TarviHandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Tarvi3HandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/VeldraPro/VeldraProHandTargetData.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace
{
using Definitions::DeviceFamilyType;
namespace Calibration = Definitions::Calibration;

// The flex lines' targets need no profile.
template <typename Target>
std::unique_ptr<HandTargetData> Construct(uint32_t id,
                                          TargetData::TimePoint now,
                                          const Settings::EstimationSystemSettings* settings,
                                          const Users::User* user,
                                          const Definitions::Glove* glove,
                                          std::unique_ptr<Definitions::Calibration::GloveProfile> /*profile*/)
{
    // The profile parameter exists only to match the table's constructor type; a profile passed in
    // anyway is destroyed with the parameter, not handed to the target.
    return std::make_unique<Target>(id, now, settings, user, glove);
}

// A magnetic-sensor line needs its own kind of profile, usable as a hand:
// with any other no target is made (the estimation system reports the glove
// once).
template <typename Target, typename OwnProfile>
std::unique_ptr<HandTargetData> ConstructWithProfile(uint32_t id,
                                                     TargetData::TimePoint now,
                                                     const Settings::EstimationSystemSettings* settings,
                                                     const Users::User* user,
                                                     const Definitions::Glove* glove,
                                                     std::unique_ptr<Definitions::Calibration::GloveProfile> profile)
{
    // The cast gives null both for a missing profile and for one of another kind, so a single test
    // covers the two. It comes first in the condition, so FindUnusableProfileReason is only asked
    // about an existing profile of its own kind.
    auto* own = dynamic_cast<OwnProfile*>(profile.get());
    if (own == nullptr || Target::FindUnusableProfileReason(own) != nullptr)
    {
        return nullptr;
    }
    // Until this point a refusal leaves the profile to its unique_ptr, which frees it on return.
    // From here on the target receives it as a raw pointer, so the unique_ptr must let go or the
    // profile would be destroyed while the target still refers to it.
    profile.release();
    return std::make_unique<Target>(id, now, settings, user, glove, own);
}

// One row per family with hand estimation.
const HandTargetLine s_HandTargetLines[] = {
    {DeviceFamilyType::Tarvi1, &Construct<TarviHandTargetData>},
    {DeviceFamilyType::Tarvi2, &Construct<TarviHandTargetData>},
    {DeviceFamilyType::TarviX, &Construct<TarviHandTargetData>},
    {DeviceFamilyType::Tarvi3, &Construct<Tarvi3HandTargetData>},
    {DeviceFamilyType::Veldra, &ConstructWithProfile<VeldraHandTargetData, Calibration::Veldra::Profile>},
    {DeviceFamilyType::VeldraPro, &ConstructWithProfile<VeldraProHandTargetData, Calibration::VeldraPro::Profile>},
    {DeviceFamilyType::VeldraProPrecision,
     &ConstructWithProfile<VeldraProHandTargetData, Calibration::VeldraPro::Profile>},
    {DeviceFamilyType::VeldraProHaptics,
     &ConstructWithProfile<VeldraProHandTargetData, Calibration::VeldraPro::Profile>},
    {DeviceFamilyType::VeldraProPrecisionHaptics,
     &ConstructWithProfile<VeldraProHandTargetData, Calibration::VeldraPro::Profile>},
};
} // namespace

const HandTargetLine* FindHandTargetLine(Definitions::DeviceFamilyType family)
{
    // The rows are searched in order, so if a family were listed twice the first row would win.
    // The result points into the static table: it stays valid while the program runs and the
    // caller must not free it.
    for (const HandTargetLine& line : s_HandTargetLines)
    {
        if (line.family == family)
        {
            return &line;
        }
    }
    return nullptr;
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
