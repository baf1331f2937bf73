#pragma once

#include <array>
#include <chrono>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Transform.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/PinchDetectionInfo.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraFingerCurveFit.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraDigitPose.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"

namespace HubraLite
{
namespace Definitions
{
class GloveRaw;
class LumarGloveRaw;
class Node;
class Skeleton;

namespace Calibration
{
namespace Veldra
{
class FingerCurve;
class FingerProfile;
class Profile;
} // namespace Veldra
} // namespace Calibration
} // namespace Definitions

namespace EstimationSystem
{
namespace Models
{
class FingerBone;
} // namespace Models

namespace Hands
{
// The hand target of Veldra gloves (a magnetic sensor on every fingertip and
// an IMU at the wrist). The built-in hand skeleton of the glove's side is
// reshaped to the glove's profile once; every new frame brings the five
// sensor transforms into the profile's hand frame and poses thumb and fingers
// from them, then (with pinch compensation on) pulls thumb and fingers that
// nearly touch together on a second working copy of the hand.
//
// Angles are in degrees, positions in metres in the profile's hand frame.
// The pose maths live in Processing/ (curve fitting, finger and thumb pose,
// pinch correction); they are members of this class, except what each
// finger's curve fitting works out once at setup (FingerCurveFit).
//
// No lock: created, updated and destroyed by the estimation system on the
// coordinator's thread (see TargetData). The profile is the target's own
// clone.
class VeldraHandTargetData : public HandTargetData
{
public:
    using Profile = Definitions::Calibration::Veldra::Profile;
    using FingerProfile = Definitions::Calibration::Veldra::FingerProfile;
    using FingerCurve = Definitions::Calibration::Veldra::FingerCurve;

    // Takes ownership of the profile and runs Setup.
    VeldraHandTargetData(unsigned int id, TimePoint time, const Settings::EstimationSystemSettings* settings,
                         const Users::User* user, const Definitions::Glove* glove, Profile* profile);
    ~VeldraHandTargetData() override;

    // Why the profile cannot pose a hand (no thumb or finger, fewer than
    // three proportions for a digit, a finger without curve points, a
    // middle finger without length), or null when it can. Logs nothing.
    static const char* FindUnusableProfileReason(const Profile* profile);

    // The built-in hand of the side reshaped to the profile, the hand model
    // and its pinch working copy. False (no hand model) for another side, an
    // unreadable built-in file or a profile that cannot be used.
    bool Setup() override;
    // Animates the hand when the glove has a frame of this tick with a
    // readable magnetic-sensor sample; other frames are skipped.
    bool Update(const TimePoint& now, const Definitions::Glove* glove, const Definitions::Tracker* tracker,
                const Definitions::TrackerOffset* offset) override;

    // The profile's creation time; time_point::min() without profile.
    std::chrono::system_clock::time_point GetProfileInitTime() const;
    // The wrist in the profile's hand frame: a new transform the caller owns;
    // null without hand model.
    Definitions::Transform* CalculateLocalWristTransform() const;
    // Null before Setup.
    const Models::Hand* GetPinchHand() const noexcept { return m_PinchHand; }
    // Index-middle, middle-ring, ring-pinky after Setup.
    const std::vector<float>& GetKnuckleDistances() const noexcept { return m_KnuckleDistances; }
    const Profile* GetProfile() const noexcept { return m_Profile; }

    // Why the sample cannot be animated, or null when it can: not a
    // magnetic-sensor sample, fewer than five sensors, or values that are
    // not finite or far out of any glove's reach.
    static const char* FindUnreadableReason(const Definitions::GloveRaw* raw);

    // One frame from the glove's sample (see FindUnreadableReason).
    void AnimateLumarHand(const Definitions::Glove* glove);

    // One sensor into the hand frame: with Wi the inverse of the wrist offset
    // and R = Wi * sensor rotation, position Wi * sensor position + R * the
    // coil-to-tip offset and rotation R * the sensor offset.
    static Definitions::Transform ConvertSensorData(const Definitions::Transform& sensor,
                                                    const glm::quat& wristRotationOffset,
                                                    const glm::quat& sensorRotationOffset,
                                                    const glm::vec3& coilToTipOffset);
    // Multiplies the local position of the node and of every node below it
    // by the scale.
    static void ScaleRecursively(Definitions::Node* node, const float& scale);

    // Fingertip curve fitting.
    static void GetFingerData(const FingerProfile* finger, const glm::vec3& tip, glm::vec3& bendAxis,
                              glm::vec3& planeNormal, glm::vec3& knuckle, glm::vec3& curveTarget, float& bend);
    static void FindClosestPointOnCurve(const FingerCurve* curve, const glm::vec3& point, const glm::vec3& center,
                                        const glm::vec3& normal, glm::vec3& curvePoint, glm::vec3& curveNormal);
    // From +Y round the side of normal x Y, in (0, 360].
    static float CalculateAngleInCurve(const FingerCurve* curve, const glm::vec3& point, const glm::vec3& normal,
                                       const glm::vec3& center);
    static float CalculateAngleBasedOnKnuckle(const glm::vec3& point, const glm::vec3& knuckle,
                                              const glm::vec3& normal);

    // Finger pose.
    void AnimateFinger(Models::Hand* hand, const Profile* profile, const Definitions::Transform& tip,
                       const float& sideSign, const unsigned long& fingerIndex, float& bend);
    void AnimateMetacarpal(const float& angle, Models::FingerBones* finger, Models::FingerBones* neighbour,
                           float knuckleDistance);
    static float SigmoidsLimiting(const float& value, const float& lower, const float& upper, const float& softness);
    static void ResetToBindpose(Models::FingerBones* finger);
    static float LerpUnclamped(float a, float b, float t);
    static float EaseOutCubic(float t);
    static float EaseInSine(float t);
    static float EaseOutSine(float t);
    static float CalculateForwardAngle(const glm::vec3& from, const glm::vec3& up, const glm::vec3& direction,
                                       const bool& allowNegative);

    // Thumb pose: coil is the thumb sensor without, tip with its coil-to-tip
    // offset. Writes the bend (angle over 90, not clamped) and the spread.
    void AnimateThumb(Models::FingerBones* thumb, const Profile* profile, const Definitions::Transform& coil,
                      const Definitions::Transform& tip, const float& sideSign, float& bend, float& spread);

    // Pinch correction.
    static std::vector<PinchDetectionInfo> DetectPinches(const Definitions::Transform& thumbTip,
                                                         const std::vector<Definitions::Transform>& fingerTips);
    // The same into a list the caller keeps (cleared first).
    static void DetectPinches(const Definitions::Transform& thumbTip,
                              const std::vector<Definitions::Transform>& fingerTips,
                              std::vector<PinchDetectionInfo>& out);
    void AnimatePinches(const std::vector<PinchDetectionInfo>& pinches, const std::vector<float>& bends,
                        const float& thumbSpread);
    static void IKFinger(Models::FingerBones* digit, const glm::vec3& target, bool planar);
    static void FingerCurlCorrection(Models::FingerBones* digit, const glm::vec3& target);
    static float GetFingerBoneBendAngle(Models::FingerBone* bone);

private:
    // Setup's reshaping of the built-in skeleton to the profile.
    bool ReshapeSkeleton(Definitions::Skeleton* skeleton) const;
    void DeletePinchHand();
    // Working copies of the thumb and of each pinching finger, live and on
    // the pinch hand (entry i: model finger i, null for digits not taking
    // part). False when a digit is not a plain chain of nodes or hangs below
    // another one, so that the passes must run on the nodes.
    bool LoadPinchPoses(const std::vector<PinchDetectionInfo>& pinches, size_t fingers,
                        std::array<Processing::DigitPose*, Models::Hand::s_MaxFingers>& live,
                        std::array<Processing::DigitPose*, Models::Hand::s_MaxFingers>& solved);

    Profile* m_Profile = nullptr;
    Definitions::Skeleton* m_PinchSkeleton = nullptr;
    Models::Hand* m_PinchHand = nullptr;
    std::vector<float> m_KnuckleDistances;
    // The curve fitting of each profile finger, worked out at setup.
    std::vector<Processing::FingerCurveFit> m_CurveFits;

    // Per-frame working storage, kept to reuse its memory.
    std::vector<Definitions::Transform> m_FingerTips;
    std::vector<float> m_Bends;
    std::vector<PinchDetectionInfo> m_Pinches;
    std::vector<float> m_PinchWeights;
    std::array<Processing::DigitPose, Models::Hand::s_MaxFingers> m_LivePoses;
    std::array<Processing::DigitPose, Models::Hand::s_MaxFingers> m_SolvedPoses;
};
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
