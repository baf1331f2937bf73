#include "HubraLite/EstimationSystem/Hands/HandTargetFactory.h"

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi/TarviHandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Tarvi3HandTargetData.h"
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

// The flex lines' targets need no profile.
template <typename Target>
std::unique_ptr<HandTargetData> Construct(uint32_t id,
                                          TargetData::TimePoint now,
                                          const Settings::EstimationSystemSettings* settings,
                                          const Users::User* user,
                                          const Definitions::Glove* glove,
                                          std::unique_ptr<Definitions::Calibration::GloveProfile> /*profile*/)
{
    return std::make_unique<Target>(id, now, settings, user, glove);
}

// The VeldraPro lines need their kind of profile, usable as a hand: without
// one no target is made (the estimation system reports the glove once).
std::unique_ptr<HandTargetData> ConstructVeldraPro(uint32_t id,
                                                   TargetData::TimePoint now,
                                                   const Settings::EstimationSystemSettings* settings,
                                                   const Users::User* user,
                                                   const Definitions::Glove* glove,
                                                   std::unique_ptr<Definitions::Calibration::GloveProfile> profile)
{
    auto* pro = dynamic_cast<Definitions::Calibration::VeldraPro::Profile*>(profile.get());
    if (VeldraProHandTargetData::FindUnusableProfileReason(pro) != nullptr)
    {
        return nullptr;
    }
    profile.release();
    return std::make_unique<VeldraProHandTargetData>(id, now, settings, user, glove, pro);
}

// One row per family with hand estimation.
const HandTargetLine s_HandTargetLines[] = {
    {DeviceFamilyType::Tarvi1, &Construct<TarviHandTargetData>},
    {DeviceFamilyType::Tarvi2, &Construct<TarviHandTargetData>},
    {DeviceFamilyType::TarviX, &Construct<TarviHandTargetData>},
    {DeviceFamilyType::Tarvi3, &Construct<Tarvi3HandTargetData>},
    {DeviceFamilyType::VeldraPro, &ConstructVeldraPro},
    {DeviceFamilyType::VeldraProPrecision, &ConstructVeldraPro},
    {DeviceFamilyType::VeldraProHaptics, &ConstructVeldraPro},
    {DeviceFamilyType::VeldraProPrecisionHaptics, &ConstructVeldraPro},
};
} // namespace

const HandTargetLine* FindHandTargetLine(Definitions::DeviceFamilyType family)
{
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
