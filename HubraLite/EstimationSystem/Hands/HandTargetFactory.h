#pragma once

#include <cstdint>
#include <memory>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
// The glove lines with hand estimation: one row per family, naming the
// constructor of its hand target. A new line adds its folder under Hands/ and
// a row to the table in HandTargetFactory.cpp; EstimationSystem reads it.
//
// Threads: the table is constant; any thread may read it. No lock.
struct HandTargetLine
{
    // The profile is the clone of the one the family requires (null for the
    // families that need none); the target may keep it.
    using Constructor = std::unique_ptr<HandTargetData> (*)(
        uint32_t id, TargetData::TimePoint now, const Settings::EstimationSystemSettings* settings,
        const Users::User* user, const Definitions::Glove* glove,
        std::unique_ptr<Definitions::Calibration::GloveProfile> profile);

    Definitions::DeviceFamilyType family;
    Constructor create;
};

// The row of the family, or null when this build has no hand estimation for
// it.
const HandTargetLine* FindHandTargetLine(Definitions::DeviceFamilyType family);
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
