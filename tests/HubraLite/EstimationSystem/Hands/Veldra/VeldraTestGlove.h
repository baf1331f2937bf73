#pragma once

#include <array>
#include <chrono>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Transform.h"

// Scripted frames of a Veldra glove: sensor transforms are given where they
// are to land in the profile's hand frame, and turned back into what the
// glove would report through the profile's wrist and sensor offsets.
namespace KalvoTest
{
namespace Veldra
{
using HubraLite::Definitions::Calibration::Veldra::Profile;

// One sensor's raw transform that the hand target converts into the given
// position and rotation of the hand frame (sensor rotation offset: the
// identity, as in the default profile).
inline HubraLite::Definitions::Transform RawSensor(const Profile& profile, glm::vec3 position, glm::quat rotation,
                                                   glm::vec3 coilToTip)
{
    const glm::quat wrist = profile.GetWristRotationOffset();
    return HubraLite::Definitions::Transform(wrist * (position - rotation * coilToTip), wrist * rotation,
                                             glm::vec3(1.0f));
}

// The finger's tip at the fraction of the way from the stretched tip (the
// first curve point, 0) to the fist, curled down and back (1).
inline glm::vec3 FingerTip(const Profile& profile, size_t finger, float bend)
{
    const auto* fingerProfile = profile.GetFingerPtrs()[finger];
    const glm::vec3 knuckle = fingerProfile->GetMcpPosition();
    const glm::vec3 stretched = fingerProfile->GetFingerCurvePtr()->GetPoints().front() - knuckle;
    const glm::vec3 fist = glm::vec3(0.0f, -fingerProfile->GetRange().x, 0.0f);
    const glm::vec3 direction = glm::normalize(stretched * (1.0f - bend) + fist * bend);
    const float length = glm::length(stretched) * (1.0f - bend) + fingerProfile->GetRange().x * bend;
    return knuckle + direction * length;
}

// A sample with every finger at the bend; the fingertip sensors point along
// the finger, turned down by the bend; the thumb lies at its rest position.
inline HubraLite::Definitions::LumarGloveRaw* Sample(const Profile& profile, float bend)
{
    const HubraLite::Definitions::Transform none = HubraLite::Definitions::Transform::Default();
    std::array<HubraLite::Definitions::Transform, 5> sensors{none, none, none, none, none};
    const auto* thumb = profile.GetThumbPtr();
    sensors[0] = RawSensor(profile, thumb->GetDefaultPosition(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                           thumb->GetCoilToTipOffset());
    const glm::quat pointing = glm::angleAxis(glm::radians(200.0f * bend), glm::vec3(1.0f, 0.0f, 0.0f));
    for (size_t k = 0; k < Profile::s_FingerCount; ++k)
    {
        sensors[k + 1] = RawSensor(profile, FingerTip(profile, k, bend), pointing,
                                   profile.GetFingerPtrs()[k]->GetCoilToTipOffset());
    }
    return new HubraLite::Definitions::LumarGloveRaw(sensors, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

inline HubraLite::Definitions::Glove MakeGlove(HubraLite::Definitions::Side side,
                                               HubraLite::Definitions::GloveRaw* raw,
                                               std::chrono::steady_clock::time_point frameTime,
                                               uint32_t id = 0x5151u)
{
    HubraLite::Definitions::Glove glove(
        HubraLite::Definitions::GloveInfo(id, side, HubraLite::Definitions::DeviceFamilyType::Veldra), raw);
    glove.SetFrameTime(frameTime);
    return glove;
}
} // namespace Veldra
} // namespace KalvoTest
