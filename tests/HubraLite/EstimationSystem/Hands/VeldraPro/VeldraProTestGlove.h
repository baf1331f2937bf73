#pragma once

// Sensor frames of a VeldraPro glove made from a wanted hand pose: each digit
// curled by the same angle at each of its three joints, its sensor placed on
// the distal bone as the profile describes, then turned back into raw sensor
// space with the inverse of the profile's calibration.

#include <array>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Transform.h"
#include "Math/GlmVec3.h"

namespace VeldraProTest
{
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::Calibration::VeldraPro::Profile;

// Five sensors at the origin with the identity rotation.
inline std::array<Transform, LumarGloveRaw::s_DefaultSensorCount> DefaultSensors()
{
    return {Transform::Default(), Transform::Default(), Transform::Default(), Transform::Default(),
            Transform::Default()};
}

// The raw sensor whose calibration with the offsets gives the wanted pose.
inline Transform ToRaw(glm::vec3 position, glm::quat rotation, glm::quat wristOffset, glm::quat sensorOffset,
                       float yOffset)
{
    const glm::quat measured = rotation * glm::inverse(sensorOffset);
    const glm::vec3 down = measured * glm::vec3(0.0f, -1.0f, 0.0f);
    const glm::vec3 towardsBone = glm::normalize(glm::ProjectOnPlane(down, rotation * glm::vec3(0.0f, 0.0f, 1.0f)));
    return Transform(wristOffset * (position - towardsBone * yOffset), wristOffset * measured, glm::vec3(1.0f));
}

// The calibrated sensor of a digit from its first joint, length and
// proportions, curled by curlDegrees at each joint (about the hand's X axis).
inline Transform CurledSensor(glm::vec3 joint, float length, const std::vector<float>& proportions,
                              float zOffset, float curlDegrees)
{
    glm::vec3 tip = joint;
    glm::quat bone(1.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i)
    {
        bone = bone * glm::angleAxis(glm::radians(curlDegrees), glm::vec3(1.0f, 0.0f, 0.0f));
        tip += (bone * glm::vec3(0.0f, 0.0f, 1.0f)) * length * proportions[static_cast<size_t>(i)];
    }
    return Transform(tip - (bone * glm::vec3(0.0f, 0.0f, 1.0f)) * zOffset, bone, glm::vec3(1.0f));
}

// A raw sample of the profile's hand with the fingers and the thumb curled;
// the IMU is the identity.
inline std::unique_ptr<LumarGloveRaw> MakeCurledSample(const Profile& profile, float fingerCurl, float thumbCurl)
{
    std::array<Transform, LumarGloveRaw::s_DefaultSensorCount> sensors = DefaultSensors();
    const glm::quat wrist = profile.GetWristRotationOffset();
    const auto* thumb = profile.GetThumbPtr();
    const Transform thumbSensor = CurledSensor(thumb->GetCmcPosition(), thumb->GetFingerLength(),
                                               thumb->GetProportions(), thumb->GetSensorZOffset(), thumbCurl);
    sensors[0] = ToRaw(thumbSensor.GetPosition(), thumbSensor.GetRotation(), wrist, thumb->GetSensorRotationOffset(),
                       thumb->GetSensorYOffset());
    const auto fingers = profile.GetFingerPtrs();
    for (size_t i = 0; i < fingers.size(); ++i)
    {
        const auto* finger = fingers[i];
        const Transform sensor = CurledSensor(finger->GetMcpPosition(), finger->GetFingerLength(),
                                              finger->GetProportions(), finger->GetSensorZOffset(), fingerCurl);
        sensors[i + 1] = ToRaw(sensor.GetPosition(), sensor.GetRotation(), wrist, finger->GetSensorRotationOffset(),
                               finger->GetSensorYOffset());
    }
    return std::make_unique<LumarGloveRaw>(sensors, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}
} // namespace VeldraProTest
