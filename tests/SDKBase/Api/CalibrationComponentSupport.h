#pragma once

// A glove and a user for the calibration component's exported functions, and
// a profile of that glove to store for the user.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/FileLoader/GloveProfileLoader.h"
#include "HubraLite/SDKConversion/WrapperValues.h"
#include "HubraSdkCalibration.h"
#include "tests/HubraLite/Definitions/Calibration/SyntheticHand.h"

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
// A frame of a right magnetic-sensor glove as the host program hands it in,
// its wrist IMU level unless given.
inline ::Glove PublicFrame(uint32_t gloveId,
                           DeviceFamilyType family,
                           const SyntheticHand::FrameSensors& sensors,
                           std::chrono::system_clock::time_point generated,
                           const KalvoQuaternion& wristImu = KalvoQuaternion{1.0f, 0.0f, 0.0f, 0.0f})
{
    ::Glove glove{};
    glove.id = gloveId;
    glove.side = Side_Right;
    glove.familyType = family;
    glove.rawType = GloveRawType_Lumar;
    for (size_t i = 0; i < sensors.size(); ++i)
    {
        const glm::vec3 position = sensors[i].GetPosition();
        const glm::quat rotation = sensors[i].GetRotation();
        glove.lumarSensors[i].position = KalvoVec3{position.x, position.y, position.z};
        glove.lumarSensors[i].rotation = KalvoQuaternion{rotation.w, rotation.x, rotation.y, rotation.z};
        glove.lumarSensors[i].scale = KalvoVec3{1.0f, 1.0f, 1.0f};
    }
    glove.lumarImu = wristImu;
    glove.generatedTime = HubraLite::SDKConversion::WrapperValues::PackTime(generated);
    return glove;
}

} // namespace CalibrationComponentSupport
