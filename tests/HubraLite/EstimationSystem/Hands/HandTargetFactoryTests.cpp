/*
 * Looks up the factory entry for a range of device family numbers and checks that each gives the
 * expected kind of hand target, or none. Where an entry is found, its create function is called
 * with a glove of the same family, and the concrete type of the result is tested by casts. The
 * VeldraPro families stop after the lookup.
 */
#include "HubraLite/EstimationSystem/Hands/HandTargetFactory.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi/TarviHandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Tarvi3HandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Settings/HubraLiteSettings.h"

namespace HandTargetFactoryTests
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::Side;
using HubraLite::EstimationSystem::Hands::FindHandTargetLine;
using HubraLite::EstimationSystem::Hands::HandTargetData;
using HubraLite::EstimationSystem::Hands::HandTargetLine;
using HubraLite::EstimationSystem::Hands::Tarvi3HandTargetData;
using HubraLite::EstimationSystem::Hands::TarviHandTargetData;

namespace
{
enum class Expected
{
    None,
    Tarvi,
    Tarvi3,
    Veldra,
    // Built only with a profile: see the VeldraPro target's tests.
    VeldraPro,
};
} // namespace

TEST(HandTargetFactoryTest, EveryFamilyFindsTheTargetOfItsLineOrNone)
{
    // The numbers are cast to the family enum, and -1 and 10 lie just outside the run of families
    // with a target.
    const std::pair<int, Expected> cases[] = {
        {-1, Expected::None},    {0, Expected::None},   {1, Expected::Tarvi}, {2, Expected::Tarvi},
        {3, Expected::Tarvi},    {4, Expected::Tarvi3}, {5, Expected::Veldra},  {6, Expected::VeldraPro},
        {7, Expected::VeldraPro}, {8, Expected::VeldraPro}, {9, Expected::VeldraPro}, {10, Expected::None},
    };
    const HubraLite::Settings::EstimationSystemSettings settings;
    for (const auto& [value, expected] : cases)
    {
        SCOPED_TRACE(value);
        const auto family = static_cast<DeviceFamilyType>(value);
        const HandTargetLine* line = FindHandTargetLine(family);
        // Comparing two booleans checks both directions: an entry that is missing and one that
        // should not exist both fail.
        ASSERT_EQ(line == nullptr, expected == Expected::None);
        if (line == nullptr)
        {
            continue;
        }
        // Families 6 to 9 share one expected target, yet each must find an entry that carries its
        // own family.
        EXPECT_EQ(line->family, family);
        if (expected == Expected::VeldraPro)
        {
            continue;
        }
        const Glove glove(GloveInfo(0x51, Side::Left, family), nullptr);
        // The magnetic-sensor lines need their profile.
        std::unique_ptr<HubraLite::Definitions::Calibration::GloveProfile> profile;
        // The other lines built here are handed a null profile.
        if (expected == Expected::Veldra)
        {
            // Default returns a raw pointer, which the unique_ptr owns until it is moved into
            // create.
            profile.reset(HubraLite::Definitions::Calibration::Veldra::Profile::Default(Side::Left));
        }
        std::unique_ptr<HandTargetData> target =
            line->create(7, std::chrono::steady_clock::now(), &settings, nullptr, &glove, std::move(profile));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->GetID(), 7u);
        // Each cast must succeed for its own line and fail for the others, so family 4 has to pass
        // as Tarvi3 and not as Tarvi.
        EXPECT_EQ(dynamic_cast<TarviHandTargetData*>(target.get()) != nullptr, expected == Expected::Tarvi);
        EXPECT_EQ(dynamic_cast<Tarvi3HandTargetData*>(target.get()) != nullptr, expected == Expected::Tarvi3);
        EXPECT_EQ(dynamic_cast<HubraLite::EstimationSystem::Hands::VeldraHandTargetData*>(target.get()) != nullptr,
                  expected == Expected::Veldra);
    }
}
} // namespace HandTargetFactoryTests
