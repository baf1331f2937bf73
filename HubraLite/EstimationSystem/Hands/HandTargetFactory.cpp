#include "HubraLite/EstimationSystem/Hands/HandTargetFactory.h"

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi/TarviHandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Tarvi3HandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"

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

// A Veldra glove needs a Veldra profile that can pose a hand; with any other
// the glove gets no target (the estimation system reports it once).
std::unique_ptr<HandTargetData> ConstructVeldra(uint32_t id,
                                                TargetData::TimePoint now,
                                                const Settings::EstimationSystemSettings* settings,
                                                const Users::User* user,
                                                const Definitions::Glove* glove,
                                                std::unique_ptr<Definitions::Calibration::GloveProfile> profile)
{
    using Definitions::Calibration::Veldra::Profile;
    auto* veldra = dynamic_cast<Profile*>(profile.get());
    if (veldra == nullptr || VeldraHandTargetData::FindUnusableProfileReason(veldra) != nullptr)
    {
        return nullptr;
    }
    profile.release();
    return std::make_unique<VeldraHandTargetData>(id, now, settings, user, glove, veldra);
}

// One row per family with hand estimation.
const HandTargetLine s_HandTargetLines[] = {
    {DeviceFamilyType::Tarvi1, &Construct<TarviHandTargetData>},
    {DeviceFamilyType::Tarvi2, &Construct<TarviHandTargetData>},
    {DeviceFamilyType::TarviX, &Construct<TarviHandTargetData>},
    {DeviceFamilyType::Tarvi3, &Construct<Tarvi3HandTargetData>},
    {DeviceFamilyType::Veldra, &ConstructVeldra},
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
