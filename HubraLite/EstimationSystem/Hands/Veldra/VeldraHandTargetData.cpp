/*
 * Turns one magnetic glove sample into a posed hand model. Setup checks the profile, reshapes the
 * built-in skeleton to it and builds the live hand, the pinch copy, the knuckle spacings and the
 * curve fits; nothing can be animated until it has succeeded. Each accepted frame then goes
 * through Update to AnimateLumarHand, which converts the sensor poses to the hand frame, poses the
 * thumb, then the fingers, and finally corrects pinches if the setting is on. Bends and fingertips
 * are shared between those steps through members that are refilled on every animated frame.
 */
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"

#include <cmath>
#include <limits>
#include <string>

#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/Processing/VeldraGeometry.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/EstimationSystem/Models/HandExtents.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace
{
using Definitions::Chain;
using Definitions::ChainType;
using Definitions::LumarGloveRaw;
using Definitions::Node;
using Definitions::Transform;
using Processing::VeldraGeometry::AxisAngle;
using Processing::VeldraGeometry::Inverse;
using Processing::VeldraGeometry::SafeNormalize;
using Processing::VeldraGeometry::Turn;

// Sensor 0 belongs to the thumb and sensors 1 to 4 to profile fingers 0 to 3. The same count is
// the least number of model fingers AnimateLumarHand accepts.
constexpr size_t s_SensorCount = 5;
constexpr size_t s_Proportions = 3;
// Sensor positions are metres from the transmitter; anything beyond this is
// no glove's reading, and would overflow the squared distances of the pose.
constexpr float s_MaxSensorCoordinate = 1000.0f;
// The thumb base's turn about X by 12 degrees: cos and sin of 6 degrees.
const glm::quat s_ThumbBaseTilt(0.9945219f, 0.104528464f, 0.0f, 0.0f);
const glm::vec3 s_WristOffset(0.0f, -0.00764f, 0.02582f);

Chain* FirstChain(const Definitions::Skeleton& skeleton, ChainType type)
{
    const std::vector<Chain*> chains = skeleton.GetAllChainsOfType(type);
    return chains.empty() ? nullptr : chains.front();
}

// The cast works only while the finger types follow FingerIndex in the enum in the same order as
// the profile's fingers: profile finger 0 gives FingerIndex itself, finger 1 the value after it.
ChainType FingerChainType(size_t profileFinger)
{
    return static_cast<ChainType>(static_cast<int32_t>(ChainType::FingerIndex) + static_cast<int32_t>(profileFinger));
}

// Chain node j (from 1) placed along its direction at length * p[j - 1].
void SetBoneLengths(const Chain* chain, float length, const std::vector<float>& proportions)
{
    if (chain == nullptr)
    {
        return;
    }
    const std::vector<Node*> nodes = chain->GetNodes();
    // The shorter of the two lists ends the loop, so surplus nodes keep their places and surplus
    // proportions are ignored. Node 0 is left alone because it is the digit's base, not the end of
    // a bone.
    for (size_t j = 1; j < nodes.size() && j - 1 < proportions.size(); ++j)
    {
        Node* node = nodes[j];
        // Only the direction of the old local position survives, so scaling the hand beforehand
        // does not change these bones. With a length of 0.1 and a proportion of 0.5 the node lands
        // 0.05 from its parent.
        node->SetLocalPosition(SafeNormalize(node->GetLocalPosition()) * length * proportions[j - 1]);
    }
}

bool IsFinite(const Transform& transform)
{
    return ::Math::IsFinite(transform.GetPosition()) && ::Math::IsFinite(transform.GetRotation());
}

bool IsWithinReach(const glm::vec3& position)
{
    // The limit applies per axis and includes the bound itself. A NaN coordinate fails its
    // comparison and so counts as out of reach.
    return std::fabs(position.x) <= s_MaxSensorCoordinate && std::fabs(position.y) <= s_MaxSensorCoordinate &&
           std::fabs(position.z) <= s_MaxSensorCoordinate;
}
} // namespace

// Setup is virtual, but during construction the call resolves to this class's version. Its result
// is not kept: after a failure the object still exists, without a hand model, and AnimateLumarHand
// returns early.
VeldraHandTargetData::VeldraHandTargetData(unsigned int id, TimePoint time,
                                           const Settings::EstimationSystemSettings* settings,
                                           const Users::User* user, const Definitions::Glove* glove, Profile* profile)
    : HandTargetData(id, time, settings, user, glove), m_Profile(profile)
{
    m_FingerTips.reserve(Profile::s_FingerCount);
    m_Bends.reserve(s_SensorCount);
    m_Pinches.reserve(Profile::s_FingerCount);
    m_PinchWeights.reserve(s_SensorCount);
    Setup();
}

VeldraHandTargetData::~VeldraHandTargetData()
{
    delete m_Profile;
    m_Profile = nullptr;
    DeletePinchHand();
}

void VeldraHandTargetData::DeletePinchHand()
{
    // The model was built on the skeleton's nodes, so it goes before them. Clearing both pointers
    // lets Setup and the destructor call this repeatedly, since deleting null does nothing.
    delete m_PinchHand;
    m_PinchHand = nullptr;
    delete m_PinchSkeleton;
    m_PinchSkeleton = nullptr;
}

// The checks run from the outside in, each relying on the ones before it to dereference its
// pointers. The reasons are string literals, so callers have nothing to free.
const char* VeldraHandTargetData::FindUnusableProfileReason(const Profile* profile)
{
    if (profile == nullptr)
    {
        return "there is no profile";
    }
    const Definitions::Calibration::Veldra::ThumbProfile* thumb = profile->GetThumbPtr();
    if (thumb == nullptr)
    {
        return "the profile has no thumb";
    }
    if (thumb->GetProportions().size() < s_Proportions)
    {
        return "the profile's thumb has fewer than 3 proportions";
    }
    for (const FingerProfile* finger : profile->GetFingerPtrs())
    {
        if (finger == nullptr)
        {
            return "the profile lacks a finger";
        }
        if (finger->GetProportions().size() < s_Proportions)
        {
            return "a finger of the profile has fewer than 3 proportions";
        }
        if (finger->GetFingerCurvePtr() == nullptr || finger->GetFingerCurvePtr()->GetPoints().empty())
        {
            return "a finger of the profile has an empty finger curve";
        }
    }
    // Entry 1 is the middle finger, already known to be non-null from the loop above. Its length
    // is what ReshapeSkeleton scales the whole hand by, hence the demand for a positive, finite
    // value; the negated comparison also rejects NaN.
    const float middleLength = profile->GetFingerPtrs()[1]->GetFingerLength();
    if (!(middleLength > 0.0f) || !std::isfinite(middleLength))
    {
        return "the profile's middle finger has no length";
    }
    return nullptr;
}

// Serves both as the frame filter handed to BeginReadableFrame and as AnimateLumarHand's own
// guard, so both apply the same rules.
const char* VeldraHandTargetData::FindUnreadableReason(const Definitions::GloveRaw* raw)
{
    const char* reason = nullptr;
    const LumarGloveRaw* sample = FindMagneticSample(raw, reason);
    if (sample == nullptr)
    {
        // FindMagneticSample has to set the reason whenever it yields no sample, because a null
        // result from here means the sample is readable.
        return reason;
    }
    if (!glm::IsValid(sample->GetImu()))
    {
        return "the raw sample has an IMU value that is not finite";
    }
    for (const Transform& sensor : sample->GetSensorData())
    {
        if (!IsFinite(sensor))
        {
            return "the raw sample has a sensor value that is not finite";
        }
        if (!IsWithinReach(sensor.GetPosition()))
        {
            return "the raw sample has a sensor position out of range";
        }
    }
    return nullptr;
}

std::chrono::system_clock::time_point VeldraHandTargetData::GetProfileInitTime() const
{
    return m_Profile != nullptr ? m_Profile->GetInitTimestamp() : std::chrono::system_clock::time_point::min();
}

// Everything derived from the profile is dropped first, so Setup can be run again and an early
// failure leaves no stale hand behind. The hand model is created only once the skeleton has been
// reshaped and prepared, because the spacings, the pinch copy and the wrist are all taken from
// that final shape.
bool VeldraHandTargetData::Setup()
{
    DeletePinchHand();
    delete m_Hand;
    m_Hand = nullptr;
    m_KnuckleDistances.clear();
    m_CurveFits.clear();
    ResetSkeletonProxyData();

    if (!HasBuiltInHand())
    {
        return false;
    }
    if (const char* unusable = FindUnusableProfileReason(m_Profile); unusable != nullptr)
    {
        KalvoSDK::Log::Error("Setup", std::string("The Veldra profile cannot be used: ") + unusable);
        return false;
    }

    Definitions::Skeleton* skeleton = LoadBuiltInHandSkeleton();
    if (skeleton == nullptr)
    {
        return false;
    }
    if (!ReshapeSkeleton(skeleton))
    {
        KalvoSDK::Log::Error("Setup", "The hand skeleton cannot be fitted to the Veldra profile");
        ResetSkeletonProxyData();
        return false;
    }
    skeleton->RemoveRotationOffsets();
    skeleton->PrepareSkeletonForRetargeting(true);

    const Models::HandExtents extents(m_FamilyType);
    m_Hand = new Models::Hand(skeleton, extents);

    // Finger 0 is the thumb, so the first pair is fingers 1 and 2. Five model fingers give three
    // distances, with entry i - 2 belonging to the pair i - 1 and i.
    for (unsigned int i = 2; i < m_Hand->GetFingersSize(); ++i)
    {
        const Models::FingerBones* previous = m_Hand->GetFinger(i - 1);
        const Models::FingerBones* finger = m_Hand->GetFinger(i);
        if (previous->GetBonesSize() == 0 || finger->GetBonesSize() == 0 ||
            previous->GetBonePtrAt(0)->GetNode() == nullptr || finger->GetBonePtrAt(0)->GetNode() == nullptr)
        {
            // A placeholder keeps the later distances at their own index.
            m_KnuckleDistances.push_back(0.0f);
            continue;
        }
        m_KnuckleDistances.push_back(glm::length(finger->GetBonePtrAt(0)->GetNode()->GetWorldPosition() -
                                                 previous->GetBonePtrAt(0)->GetNode()->GetWorldPosition()));
    }

    // The fits are stored in profile order, so fit k belongs to profile finger k.
    for (const FingerProfile* finger : m_Profile->GetFingerPtrs())
    {
        m_CurveFits.emplace_back(finger);
    }

    // Cloned after reshaping and preparation, so both hands start from the same bones. The release
    // passes the clone to this class, and DeletePinchHand frees it.
    m_PinchSkeleton = skeleton->Clone().release();
    m_PinchHand = new Models::Hand(m_PinchSkeleton, extents);
    // The wrist is worked out from m_Hand, which therefore has to exist by this point.
    m_Hand->SetLocalWristTransform(CalculateLocalWristTransform());
    return InitializeSkeletonProxyDataFromHandModel();
}

// The order matters: the digits are straightened and the thumb moved first, then the hand is
// scaled, and last the bone lengths are set, which would otherwise be scaled as well. A false
// return can leave the skeleton half changed, so the caller must not go on using it.
bool VeldraHandTargetData::ReshapeSkeleton(Definitions::Skeleton* skeleton) const
{
    // Mirrors the sideways thumb shift and the turns about Y between the hands. The thumb's tilt
    // about X needs no sign, as a left-right mirror leaves it unchanged.
    const float sideSign = m_Side == Definitions::Side::Right ? -1.0f : 1.0f;

    if (const Chain* hand = FirstChain(*skeleton, ChainType::Hand); hand != nullptr)
    {
        for (Node* node : hand->GetNodes())
        {
            node->SetWorldPosition(glm::vec3(0.0f));
            node->SetWorldRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        }
    }

    const Chain* thumb = FirstChain(*skeleton, ChainType::FingerThumb);
    if (thumb != nullptr)
    {
        const std::vector<Node*> nodes = thumb->GetNodes();
        // The last node keeps its rotation. Writing j + 1 on the left avoids the unsigned wrap
        // that size() - 1 would give for an empty chain.
        for (size_t j = 0; j + 1 < nodes.size(); ++j)
        {
            // The base keeps its own rotation and gets the tilt multiplied on the right, so it
            // tilts about its own X axis; the joints after it are straightened.
            nodes[j]->SetLocalRotation(j == 0 ? nodes[j]->GetLocalRotation() * s_ThumbBaseTilt
                                              : glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        }
        if (!nodes.empty())
        {
            Node* base = nodes.front();
            // This shift happens before the hand is scaled and is scaled with it: at a scale of
            // 1.1 the 0.02 m drop becomes 0.022 m.
            base->SetWorldPosition(base->GetWorldPosition() + glm::vec3(-0.005f * sideSign, -0.02f, 0.0f));
            Turn(base, -12.0f * sideSign, glm::vec3(0.0f, 1.0f, 0.0f));
        }
    }

    for (size_t k = 0; k < Profile::s_FingerCount; ++k)
    {
        const Chain* finger = FirstChain(*skeleton, FingerChainType(k));
        if (finger == nullptr)
        {
            continue;
        }
        const std::vector<Node*> nodes = finger->GetNodes();
        for (size_t j = 0; j + 1 < nodes.size(); ++j)
        {
            nodes[j]->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        }
        if (!nodes.empty())
        {
            // Set in world space, so it replaces the identity just given to the first node: -5
            // degrees about Y for the left hand, +5 for the right.
            nodes.front()->SetWorldRotation(AxisAngle(-5.0f * sideSign, glm::vec3(0.0f, 1.0f, 0.0f)));
        }
    }

    // The whole hand scaled to the profile's middle finger, then each
    // digit's bones set to the profile's proportions.
    const Chain* middle = FirstChain(*skeleton, ChainType::FingerMiddle);
    if (middle == nullptr)
    {
        return false;
    }
    const std::vector<Node*> middleNodes = middle->GetNodes();
    float modelLength = 0.0f;
    for (size_t j = 1; j < middleNodes.size(); ++j)
    {
        modelLength += glm::length(middleNodes[j]->GetWorldPosition() - middleNodes[j - 1]->GetWorldPosition());
    }
    // Bones of 0.04, 0.025 and 0.02 add up to 0.085, so a profile length of 0.0935 gives a scale
    // of 1.1. A middle finger without extent divides by zero, and the resulting infinity is
    // refused below.
    const float scale = m_Profile->GetFingerPtrs()[1]->GetFingerLength() / modelLength;
    if (!(scale > 0.0f) || !std::isfinite(scale))
    {
        return false;
    }
    ScaleRecursively(skeleton->GetRootNode(), scale);

    const Definitions::Calibration::Veldra::ThumbProfile* thumbProfile = m_Profile->GetThumbPtr();
    // The digits now take absolute lengths from the profile, while the palm keeps the middle
    // finger's scale. A digit without a chain is passed as null and skipped.
    SetBoneLengths(thumb, thumbProfile->GetFingerLength(), thumbProfile->GetProportions());
    for (size_t k = 0; k < Profile::s_FingerCount; ++k)
    {
        const FingerProfile* finger = m_Profile->GetFingerPtrs()[k];
        SetBoneLengths(FirstChain(*skeleton, FingerChainType(k)), finger->GetFingerLength(), finger->GetProportions());
    }
    return true;
}

void VeldraHandTargetData::ScaleRecursively(Node* node, const float& scale)
{
    if (node == nullptr)
    {
        return;
    }
    // Only offsets from the parent change; rotations stay, so the subtree grows evenly without
    // bending.
    node->SetLocalPosition(node->GetLocalPosition() * scale);
    for (size_t i = 0; i < node->GetChildCount(); ++i)
    {
        ScaleRecursively(node->GetChildAt(i), scale);
    }
}

// Keeps the model's own offset from knuckles to wrist but attaches it to the mean knuckle position
// of the profile, then adds a fixed offset.
Transform* VeldraHandTargetData::CalculateLocalWristTransform() const
{
    // At least two fingers are required because the thumb is left out of the average below, which
    // divides by the finger count minus one.
    if (m_Hand == nullptr || m_Hand->GetWristNode() == nullptr || m_Hand->GetFingersSize() < 2 ||
        m_Profile == nullptr)
    {
        return nullptr;
    }
    glm::vec3 profileKnuckles(0.0f);
    for (const FingerProfile* finger : m_Profile->GetFingerPtrs())
    {
        if (finger != nullptr)
        {
            profileKnuckles += finger->GetMcpPosition();
        }
    }
    // Setup has already refused a profile that lacks a finger, so the divisor matches the number
    // of positions summed.
    profileKnuckles /= static_cast<float>(Profile::s_FingerCount);

    glm::vec3 modelKnuckles(0.0f);
    for (unsigned int i = 1; i < m_Hand->GetFingersSize(); ++i)
    {
        const Models::FingerBones* finger = m_Hand->GetFinger(i);
        if (finger->GetBonesSize() > 0 && finger->GetBonePtrAt(0)->GetNode() != nullptr)
        {
            modelKnuckles += finger->GetBonePtrAt(0)->GetNode()->GetWorldPosition();
        }
    }
    modelKnuckles /= static_cast<float>(m_Hand->GetFingersSize() - 1);
    const glm::vec3 wrist = m_Hand->GetWristNode()->GetWorldPosition();
    // Along Z, with profile knuckles at 0.09, model knuckles at 0.10 and the wrist at 0, the
    // result is 0.09 - 0.10 + 0.02582 = 0.01582.
    return new Transform(profileKnuckles + (wrist - modelKnuckles) + s_WristOffset, glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                         glm::vec3(1.0f));
}

Transform VeldraHandTargetData::ConvertSensorData(const Transform& sensor, const glm::quat& wristRotationOffset,
                                                  const glm::quat& sensorRotationOffset,
                                                  const glm::vec3& coilToTipOffset)
{
    const glm::quat inverse = Inverse(wristRotationOffset);
    const glm::quat rotation = inverse * sensor.GetRotation();
    // The tip offset is given in the sensor's axes, so it is turned by the rotation before the
    // sensor offset is applied. With identity offsets, a sensor at (0, 0, 0.1) turned 90 degrees
    // about Y and a tip offset of (0, 0, 0.01) give (0.01, 0, 0.1).
    return Transform(inverse * sensor.GetPosition() + rotation * coilToTipOffset, rotation * sensorRotationOffset,
                     glm::vec3(1.0f));
}

bool VeldraHandTargetData::Update(const TimePoint& now, const Definitions::Glove* glove,
                                  const Definitions::Tracker* tracker, const Definitions::TrackerOffset* offset)
{
    if (!BeginReadableFrame(now, glove, &FindUnreadableReason))
    {
        return false;
    }
    m_SkeletonProxyData->ClearAllApproximationData();
    AnimateLumarHand(glove);
    // Tests the pinch setting in the same way as AnimateLumarHand, so posing and finishing agree
    // within a frame.
    FinishFrame(now, tracker, offset, m_Settings != nullptr && m_Settings->m_PinchCompensation);
    return true;
}

void VeldraHandTargetData::AnimateLumarHand(const Definitions::Glove* glove)
{
    const Definitions::GloveRaw* raw = glove != nullptr ? glove->GetRaw() : nullptr;
    // Update has filtered the sample already, but this method is public and can be called
    // directly. The finger count matters because model fingers 0 to 4 are addressed below.
    if (m_Hand == nullptr || m_Profile == nullptr || FindUnreadableReason(raw) != nullptr ||
        m_Hand->GetFingersSize() < s_SensorCount)
    {
        return;
    }
    // The cast relies on the check above, which passes only samples that FindMagneticSample
    // recognised as this type.
    const auto* sample = static_cast<const LumarGloveRaw*>(raw);
    m_Hand->SetImuWristRotation(::Math::NormalizeOrIdentity(sample->GetImu()));

    const glm::quat wristOffset = m_Profile->GetWristRotationOffset();
    const Definitions::Calibration::Veldra::ThumbProfile* thumb = m_Profile->GetThumbPtr();
    const std::array<const FingerProfile*, Profile::s_FingerCount> fingers =
        static_cast<const Profile*>(m_Profile)->GetFingerPtrs();
    const std::vector<Transform>& sensors = sample->GetSensorData();
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);

    // Sensor rotations of any length are taken as their unit rotations.
    auto sensorAt = [&](size_t i) {
        return Transform(sensors[i].GetPosition(), ::Math::NormalizeOrIdentity(sensors[i].GetRotation()),
                         glm::vec3(1.0f));
    };
    const Transform thumbSensor = sensorAt(0);
    const Transform thumbTip = ConvertSensorData(thumbSensor, wristOffset, identity, thumb->GetCoilToTipOffset());
    m_FingerTips.clear();
    for (size_t i = 1; i < s_SensorCount; ++i)
    {
        const FingerProfile* finger = fingers[i - 1];
        m_FingerTips.push_back(ConvertSensorData(sensorAt(i), wristOffset, finger->GetSensorRotationOffset(),
                                                 finger->GetCoilToTipOffset()));
    }
    m_Bends.assign(s_SensorCount, 0.0f);
    // Has the same rotation as thumbTip and differs only in position, by the turned coil-to-tip
    // offset.
    const Transform thumbCoil = ConvertSensorData(thumbSensor, wristOffset, identity, glm::vec3(0.0f));

    const float sideSign = m_Side == Definitions::Side::Right ? -1.0f : 1.0f;
    float thumbSpread = 0.0f;
    AnimateThumb(m_Hand->GetFinger(0), m_Profile, thumbCoil, thumbTip, sideSign, m_Bends[0], thumbSpread);
    for (unsigned long k = 0; k < Profile::s_FingerCount; ++k)
    {
        // Bend 0 is the thumb's, so profile finger k writes entry k + 1.
        AnimateFinger(m_Hand, m_Profile, m_FingerTips[k], sideSign, k, m_Bends[k + 1]);
    }

    // Has to follow the posing of all digits, because the correction reads their bends and the
    // thumb spread. Detection itself compares the converted sensor tips, not the model's.
    if (m_Settings != nullptr && m_Settings->m_PinchCompensation)
    {
        DetectPinches(thumbTip, m_FingerTips, m_Pinches);
        AnimatePinches(m_Pinches, m_Bends, thumbSpread);
    }

    // Tips carry no sensor of their own: each follows the bone before it.
    for (const Models::FingerBones* finger : m_Hand->GetFingers())
    {
        const size_t bones = finger->GetBonesSize();
        if (bones < 2)
        {
            continue;
        }
        Node* tip = finger->GetBonePtrAt(static_cast<unsigned int>(bones - 1))->GetNode();
        const Node* before = finger->GetBonePtrAt(static_cast<unsigned int>(bones - 2))->GetNode();
        if (tip != nullptr && before != nullptr)
        {
            // Done after the pinch step so that the tip copies the final rotation of its
            // neighbour; with four bones, bone 3 takes the rotation of bone 2.
            tip->SetWorldRotation(before->GetWorldRotation());
        }
    }
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
