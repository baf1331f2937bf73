#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/VeldraPro/Processing/IKData.h"

namespace HubraLite
{
namespace Definitions
{
class Node;
class Skeleton;
namespace Calibration
{
namespace VeldraPro
{
class FingerProfile;
class Profile;
class ThumbProfile;
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions

namespace EstimationSystem
{
namespace Hands
{
// The hand target of the VeldraPro lines (families 6 to 9): five fingertip
// sensors measured against a magnetic source in the casing on the back of
// the hand, and a wrist IMU. It generates its own hand skeleton, "Veldra pro
// raw skeleton", from the glove's profile and, per frame, calibrates the
// sensors, solves every digit by inverse kinematics, corrects for the casing
// and poses the skeleton.
//
// Sensor n (0 thumb to 4 pinky) drives model finger n and, for n = 1 to 4,
// uses profile finger n - 1.
//
// No lock: created, updated and destroyed by the estimation system on the
// coordinator's thread (see TargetData). The profile is the target's own
// clone; no other thread sees it.
class VeldraProHandTargetData : public HandTargetData
{
public:
    using Profile = Definitions::Calibration::VeldraPro::Profile;
    using FingerProfile = Definitions::Calibration::VeldraPro::FingerProfile;
    using ThumbProfile = Definitions::Calibration::VeldraPro::ThumbProfile;
    using FingerResults = std::array<const FingerIKData*, 4>;

    static constexpr const char* s_SkeletonName = "Veldra pro raw skeleton";
    static constexpr size_t s_SensorCount = 5;
    // The wrist of the hand model relative to the wrist the glove reports.
    static constexpr glm::vec3 s_LocalWristShift{0.0f, -0.00779f, 0.02468f};

    // Takes ownership of the profile, then runs Setup. A profile that is not
    // usable (see FindUnusableProfileReason) leaves the target without hand
    // model; the factory makes no target for one.
    VeldraProHandTargetData(unsigned int gloveID, TimePoint time, const Settings::EstimationSystemSettings* settings,
                            const Users::User* user, const Definitions::Glove* glove, Profile* profile);
    ~VeldraProHandTargetData() override;

    // Why the profile cannot drive a hand (null, fewer than three
    // proportions for a digit, a wrist that is not finite, an offset that is
    // not a rotation), or null when it can.
    static const char* FindUnusableProfileReason(const Profile* profile);
    // Why the glove's raw sample cannot be animated, or null when it can.
    static const char* FindUnreadableReason(const Definitions::GloveRaw* raw);

    // The generated skeleton and its hand model; false (no hand model) for an
    // unusable profile.
    bool Setup() override;
    // Animates the hand when the glove has a frame of this tick with a
    // readable sample; other samples skip the frame (one warning when they
    // begin). False on every path, the animated frame included: the frame
    // time (GetLastFrameTime) becomes now only when the frame was animated.
    bool Update(const TimePoint& now, const Definitions::Glove* glove, const Definitions::Tracker* tracker,
                const Definitions::TrackerOffset* offset) override;

    // The profile's creation time; time_point::min() without a profile.
    std::chrono::system_clock::time_point GetProfileInitTime() const;
    const Profile* GetProfile() const noexcept { return m_Profile; }

    // A new skeleton for the caller to own.
    Definitions::Skeleton* GenerateSkeleton();
    void GenerateHand(unsigned int& nextNodeID, unsigned int chainID, Definitions::Skeleton* skeleton);
    void GenerateThumb(unsigned int& nextNodeID, unsigned int chainID, Definitions::Skeleton* skeleton);
    void GenerateFinger(unsigned int& nextNodeID, unsigned int chainID, size_t fingerIndex,
                        Definitions::Skeleton* skeleton);

    // One frame from the glove's sample; nothing without hand model or
    // readable sample.
    void AnimateHand(const Definitions::Glove* glove);
    void ResetToBindpose();
    float CalculateCmcFlexPercentage(const Definitions::Transform& pinkySensor,
                                     const Definitions::Transform& thumbSensor) const;
    void AnimateCmcJoints(float percentage);
    void AnimateFinger(const Definitions::Transform& sensor, Models::FingerBones* bones, const FingerProfile* profile);
    void AnimateThumb(const Definitions::Transform& sensor, Models::FingerBones* bones, const ThumbProfile* profile);

    // Sensor calibration. A new calibrated copy of the sample for the caller
    // to own; the sample is not changed.
    static Definitions::LumarGloveRaw* CalibrateGloveData(const Profile* profile,
                                                          const Definitions::LumarGloveRaw* raw);
    // The same into a sample kept by the caller (its storage is reused).
    static void CalibrateGloveDataInto(const Profile& profile, const Definitions::LumarGloveRaw& raw,
                                       Definitions::LumarGloveRaw& out);
    // One sensor in the hand's frame, scale (1, 1, 1).
    static Definitions::Transform CalibateSensorData(const Definitions::Transform& sensor,
                                                     glm::quat inverseWristOffset, glm::quat sensorRotationOffset,
                                                     float sensorYOffset);

    // Casing compensation, scaled by strength (the casingCompensation
    // setting; 0 turns it off).
    void ApplyCasingCompensation(const FingerResults& fingers, const ThumbIKData* thumb, float strength);
    void ApplyOverExtensionCasingCompensation(const FingerResults& fingers, Definitions::Node* wrist,
                                              float strength);
    void ApplyFistCasingCompensation(const FingerResults& fingers, Definitions::Node* wrist, float strength);
    void ApplyThumbCasingCompensation(const ThumbIKData* thumb, Definitions::Node* wrist, float strength);
    void ApplySensorCasingCompensation(Definitions::LumarGloveRaw* calibrated, const Definitions::LumarGloveRaw* raw,
                                       const FingerResults& fingers, float strength);

private:
    // The per-digit values the frame needs, read from the profile once
    // (index 0 thumb, 1 to 4 index to pinky).
    struct DigitCache
    {
        DigitLengths lengths;
        glm::quat sensorRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
        float sensorYOffset = 0.0f;
    };

    void CacheProfile();
    // The casing compensation setting; non-finite values count as 0.
    float CasingStrength() const;
    bool PinchCompensationEnabled() const;

    Profile* m_Profile = nullptr;
    bool m_ProfileUsable = false;
    std::array<DigitCache, s_SensorCount> m_Digits{};
    glm::vec3 m_WristPosition{0.0f};
    glm::quat m_WristRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
    float m_IndexKnuckleX = 0.0f;
    float m_PinkyKnuckleX = 0.0f;
    // The calibrated sample of the current frame, kept for its storage.
    Definitions::LumarGloveRaw m_Calibrated;
};
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
