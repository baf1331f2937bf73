#pragma once

// A glove and a user for the calibration component's exported functions, and
// a profile of that glove to store for the user.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "HubraSdkCalibration.h"

namespace CalibrationComponentSupport
{
constexpr uint32_t s_ProGlove = 0xA1;
constexpr uint32_t s_User = 0x51;

inline DeviceLandscape OneProGlove(DevicePairedState paired)
{
    DeviceLandscape landscape;
    DeviceLandscape_Init(&landscape);
    landscape.gloveCount = 1;
    GloveLandscapeData& glove = landscape.gloves[0];
    glove.id = s_ProGlove;
    glove.classType = DeviceClassType_Glove;
    glove.familyType = DeviceFamilyType_VeldraPro;
    glove.side = Side_Right;
    glove.pairedState = paired;
    return landscape;
}

// The user wearing the glove on the right.
inline UserLandscape OneUser()
{
    UserLandscape users;
    UserLandscape_Init(&users);
    users.userCount = 1;
    users.users[0].id = s_User;
    users.users[0].rightGloveID = s_ProGlove;
    return users;
}

// The default profile of a glove of that family, as the file holds it.
inline std::vector<unsigned char> ProfileBytes(HubraLite::Definitions::Side side)
{
    const std::unique_ptr<HubraLite::Definitions::Calibration::GloveProfile> profile(
        HubraLite::Definitions::Calibration::VeldraPro::Profile::Default(side));
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(HubraLite::FileLoader::GloveProfileLoader::ToFile(profile.get(), bytes));
    return bytes;
}
} // namespace CalibrationComponentSupport
