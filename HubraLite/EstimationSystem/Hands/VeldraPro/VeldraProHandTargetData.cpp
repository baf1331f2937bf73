/*
 * Animates a hand skeleton from the sensor samples of one glove, using a calibration profile this
 * object owns. The profile is checked and its numbers cached once; Setup then builds the skeleton
 * and a hand model over it. A frame is calibrated into m_Calibrated, solved once to measure the
 * bends, corrected for the casing at wrist and sensors, and solved again to pose the bones. The
 * stages must keep that order, as the later ones read node poses and sensors that the earlier ones
 * changed. Sensors, cached digits and hand model share one numbering: thumb 0, then index 1 to
 * pinky 4.
 */
#include "HubraLite/EstimationSystem/Hands/VeldraPro/VeldraProHandTargetData.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Math/Easing.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/VeldraPro/Processing/CasingCompensation.h"
#include "HubraLite/EstimationSystem/Hands/VeldraPro/Processing/VectorHelpers.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/EstimationSystem/Models/HandExtents.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Skeletons/SkeletonSettings.h"
#include "HubraLite/Skeletons/SkeletonTarget.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace
{
using Definitions::ChainSettingsFinger;
using Definitions::ChainSettingsHand;
using Definitions::ChainType;
using Definitions::LumarGloveRaw;
using Definitions::Node;
using Definitions::Skeleton;
using Definitions::Transform;
using Definitions::Math::Easing;
using Processing::AngleAxisDegrees;
using Processing::SafeNormalize;

constexpr glm::quat s_Identity{1.0f, 0.0f, 0.0f, 0.0f};
constexpr glm::vec3 s_X{1.0f, 0.0f, 0.0f};
constexpr glm::vec3 s_Y{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 s_Z{0.0f, 0.0f, 1.0f};
constexpr size_t s_ProportionCount = 3;
constexpr unsigned int s_PosedBones = 3;
// Rotations shorter than this (squared length) are no rotation.
constexpr float s_MinRotationLengthSquared = 1.0e-12f;
// The bend of the ring and pinky metacarpals with a full CMC flex.
constexpr float s_CmcFlexAngle = 50.0f;

bool IsRotation(glm::quat q)
{
    // Unit length is not asked for, since the values are normalized before use: (2, 0, 0, 0)
    // passes, all zeros or a NaN does not. The limit equals the one in SafeNormalize, so a
    // rotation accepted here is not replaced by the identity there.
    const float lengthSquared = glm::dot(q, q);
    return std::isfinite(lengthSquared) && lengthSquared > s_MinRotationLengthSquared;
}

bool IsFinite(glm::vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float Proportion(const std::vector<float>& proportions, size_t index)
{
    // A missing proportion places the next joint on top of the previous one instead of reading
    // past the end.
    return index < proportions.size() ? proportions[index] : 0.0f;
}

// A joint node at its world pose, named, under the parent (which keeps the
// world pose), added to the skeleton.
Node* MakeNode(Skeleton* skeleton, unsigned int& nextNodeID, const std::string& name, glm::vec3 position,
               glm::quat rotation, Node* parent)
{
    // The counter is shared by all the generators of one skeleton, which keeps the IDs unique and
    // in order of creation.
    Node* node = new Node(nextNodeID++, name, Definitions::NodeType::Joint, {});
    node->SetWorldPosition(position);
    node->SetWorldRotation(rotation);
    if (parent != nullptr)
    {
        node->SetParent(parent);
    }
    skeleton->AddNode(node);
    return node;
}

// The skeleton's first hand chain and its wrist, or false.
bool FindHand(Skeleton* skeleton, Definitions::Chain*& chain, Node*& wrist)
{
    const std::vector<Definitions::Chain*> hands = skeleton->GetAllChainsOfType(ChainType::Hand);
    // The wrist is taken to be the first node of the hand chain, which is how GenerateHand builds
    // it.
    if (hands.empty() || hands.front()->GetNodes().empty())
    {
        return false;
    }
    chain = hands.front();
    wrist = chain->GetNodes().front();
    return true;
}

void AppendFingerChain(Definitions::Chain* hand, unsigned int chainID)
{
    // The hand chain is created with an empty finger list, and each digit enters its ID here. A
    // chain with settings of another kind is left as it is.
    auto* settings = dynamic_cast<ChainSettingsHand*>(hand->GetChainSettings());
    if (settings != nullptr)
    {
        settings->AddFingerChainID(chainID);
    }
}

Node* BoneNode(const Models::FingerBones* bones, unsigned int index)
{
    // Null stands for a missing digit, a digit with too few bones and a bone without a node alike,
    // so callers need only one test.
    return bones != nullptr && index < bones->GetBonesSize() ? bones->GetBonePtrAt(index)->GetNode() : nullptr;
}

Node* MetacarpalNode(const Models::FingerBones* bones)
{
    return bones != nullptr && bones->GetMetacarpalBonePtr() != nullptr ? bones->GetMetacarpalBonePtr()->GetNode()
                                                                         : nullptr;
}
} // namespace

VeldraProHandTargetData::VeldraProHandTargetData(unsigned int gloveID, TimePoint time,
                                                 const Settings::EstimationSystemSettings* settings,
                                                 const Users::User* user, const Definitions::Glove* glove,
                                                 Profile* profile)
    : HandTargetData(gloveID, time, settings, user, glove), m_Profile(profile)
{
    // The cache must come first: Setup builds nothing unless CacheProfile has found the profile
    // usable.
    CacheProfile();
    Setup();
}

VeldraProHandTargetData::~VeldraProHandTargetData()
{
    // The profile handed to the constructor belongs to this object, so it must not be deleted
    // elsewhere or given to a second target.
    delete m_Profile;
    m_Profile = nullptr;
}

const char* VeldraProHandTargetData::FindUnusableProfileReason(const Profile* profile)
{
    // Returns the text of the first failed check, or null for a usable profile. The checks further
    // down use the thumb and the fingers without testing the pointers, so they have to stay behind
    // the null and IsValid checks.
    if (profile == nullptr)
    {
        return "there is no profile";
    }
    if (!Profile::IsValid(profile))
    {
        return "the profile is not valid";
    }
    // The solver needs three bones per digit; DigitLengths would silently count a missing
    // proportion as 0.
    if (profile->GetThumbPtr()->GetProportions().size() < s_ProportionCount)
    {
        return "the thumb has fewer than 3 proportions";
    }
    for (const FingerProfile* finger : profile->GetFingerPtrs())
    {
        if (finger->GetProportions().size() < s_ProportionCount)
        {
            return "a finger has fewer than 3 proportions";
        }
    }
    if (!IsFinite(profile->GetWristPosition()))
    {
        return "the wrist position is not finite";
    }
    bool rotations = IsRotation(profile->GetWristRotationOffset()) &&
                     IsRotation(profile->GetThumbPtr()->GetSensorRotationOffset());
    for (const FingerProfile* finger : profile->GetFingerPtrs())
    {
        rotations = rotations && IsRotation(finger->GetSensorRotationOffset());
    }
    if (!rotations)
    {
        return "a rotation offset is not a rotation";
    }
    return nullptr;
}

const char* VeldraProHandTargetData::FindUnreadableReason(const Definitions::GloveRaw* raw)
{
    // Null means the sample can be used. Otherwise the text comes from FindMagneticSample when it
    // finds no sample, or from the value checks below. Update hands this function to
    // BeginReadableFrame, and AnimateHand runs it again for itself.
    const char* reason = nullptr;
    const LumarGloveRaw* sample = FindMagneticSample(raw, reason);
    if (sample == nullptr)
    {
        return reason;
    }
    if (!IsRotation(sample->GetImu()))
    {
        return "the raw sample has an IMU value that is not finite or not a rotation";
    }
    // One bad sensor rejects the whole sample, so a frame is not posed from some fresh and some
    // broken digits.
    for (const Transform& sensor : sample->GetSensorData())
    {
        if (!IsFinite(sensor.GetPosition()) || !IsRotation(sensor.GetRotation()))
        {
            return "the raw sample has a sensor value that is not finite or not a rotation";
        }
    }
    return nullptr;
}

void VeldraProHandTargetData::CacheProfile()
{
    // The other methods go by this flag instead of repeating the checks. When it is false the
    // cached values below are not filled and must not be used.
    m_ProfileUsable = FindUnusableProfileReason(m_Profile) == nullptr;
    if (!m_ProfileUsable)
    {
        return;
    }
    const ThumbProfile* thumb = m_Profile->GetThumbPtr();
    m_Digits[0].lengths = DigitLengths::FromThumb(*thumb);
    m_Digits[0].sensorRotationOffset = SafeNormalize(thumb->GetSensorRotationOffset());
    m_Digits[0].sensorYOffset = thumb->GetSensorYOffset();
    const auto fingers = m_Profile->GetFingerPtrs();
    for (size_t i = 0; i < fingers.size(); ++i)
    {
        // Finger i goes to slot i + 1 because slot 0 holds the thumb, matching the order of the
        // sensors.
        m_Digits[i + 1].lengths = DigitLengths::FromFinger(*fingers[i]);
        m_Digits[i + 1].sensorRotationOffset = SafeNormalize(fingers[i]->GetSensorRotationOffset());
        m_Digits[i + 1].sensorYOffset = fingers[i]->GetSensorYOffset();
    }
    m_WristPosition = m_Profile->GetWristPosition();
    // Stored at unit length, because glm::inverse of this value is later used as a pure rotation.
    m_WristRotationOffset = SafeNormalize(m_Profile->GetWristRotationOffset());
    // The knuckles of the first and the last finger span the palm's width;
    // CalculateCmcFlexPercentage measures the pinky and thumb sensors against it.
    m_IndexKnuckleX = fingers[0]->GetMcpPosition().x;
    m_PinkyKnuckleX = fingers[3]->GetMcpPosition().x;
}

float VeldraProHandTargetData::CasingStrength() const
{
    if (m_Settings == nullptr)
    {
        // Without settings the correction runs at full strength. A setting that is not finite
        // counts as 0 and switches it off, while other values, also those outside 0 to 1, pass
        // unchanged.
        return 1.0f;
    }
    const float strength = m_Settings->m_CasingCompensation;
    return std::isfinite(strength) ? strength : 0.0f;
}

bool VeldraProHandTargetData::PinchCompensationEnabled() const
{
    // Missing settings mean off here, unlike the casing strength, which then defaults to full.
    return m_Settings != nullptr && m_Settings->m_PinchCompensation;
}

std::chrono::system_clock::time_point VeldraProHandTargetData::GetProfileInitTime() const
{
    // Without a profile the earliest possible time is returned, so that any real profile compares
    // as newer or equal.
    return m_Profile != nullptr ? m_Profile->GetInitTimestamp() : std::chrono::system_clock::time_point::min();
}

bool VeldraProHandTargetData::Setup()
{
    ResetSkeletonProxyData();
    // The old hand model is dropped before the usability check, so after a failed setup m_Hand is
    // null and AnimateHand does nothing.
    delete m_Hand;
    m_Hand = nullptr;
    if (!m_ProfileUsable)
    {
        return false;
    }
    Skeleton* skeleton = GenerateSkeleton();
    m_SkeletonProxyData->SetSkeleton(skeleton);
    const Models::HandExtents extents(m_FamilyType);
    // The model is built over the same skeleton the proxy data received, so posing the model's
    // nodes poses the skeleton that is handed out.
    m_Hand = new Models::Hand(skeleton, extents);
    return InitializeSkeletonProxyDataFromHandModel();
}

Skeleton* VeldraProHandTargetData::GenerateSkeleton()
{
    auto* skeleton = new Skeleton();
    skeleton->SetType(Definitions::SkeletonType::Hand);
    skeleton->SetName(s_SkeletonName);
    skeleton->SetSettings(Definitions::SkeletonSettings(false, false, nullptr, Definitions::SkeletonTargetType::None));
    if (m_Profile == nullptr)
    {
        return skeleton;
    }
    unsigned int nextNodeID = 0;
    // The hand chain has to exist first, because the digit generators look it up and hang their
    // nodes under its wrist. Chain IDs are 0 for the hand, 1 for the thumb and 2 to 5 for the
    // fingers. With all digits built, node IDs run from 0 for the wrist over 1 to 4 for the thumb
    // to 5 to 9 for the index and up to 24 for the pinky's tip.
    GenerateHand(nextNodeID, 0, skeleton);
    GenerateThumb(nextNodeID, 1, skeleton);
    for (size_t finger = 0; finger < Profile::s_FingerCount; ++finger)
    {
        GenerateFinger(nextNodeID, static_cast<unsigned int>(finger + 2), finger, skeleton);
    }
    return skeleton;
}

void VeldraProHandTargetData::GenerateHand(unsigned int& nextNodeID, unsigned int chainID, Skeleton* skeleton)
{
    if (skeleton == nullptr || m_Profile == nullptr)
    {
        return;
    }
    Node* wrist = MakeNode(skeleton, nextNodeID, "Wrist", m_Profile->GetWristPosition(), s_Identity, nullptr);
    // The digit list starts out empty; AppendFingerChain fills it as the digits are made.
    skeleton->AddChain(chainID, ChainType::Hand, 0, m_Side, {wrist},
                       new ChainSettingsHand(Definitions::HandMotion::None, {}));
    skeleton->SetRootNode(wrist);
}

void VeldraProHandTargetData::GenerateThumb(unsigned int& nextNodeID, unsigned int chainID, Skeleton* skeleton)
{
    Definitions::Chain* hand = nullptr;
    Node* wrist = nullptr;
    if (skeleton == nullptr || m_Profile == nullptr || m_Profile->GetThumbPtr() == nullptr ||
        !FindHand(skeleton, hand, wrist))
    {
        return;
    }
    const ThumbProfile* thumb = m_Profile->GetThumbPtr();
    const float length = thumb->GetFingerLength();
    const std::vector<float> proportions = thumb->GetProportions();
    const glm::vec3 cmcPosition = thumb->GetCmcPosition();
    // The thumb is laid out straight along +Z. A length of 10 with proportions 0.5, 0.3 and 0.2
    // puts the joints 5, 8 and 10 ahead of the CMC joint. Animation later changes rotations only,
    // so these distances remain and match the bone lengths the solver takes from the same profile
    // values.
    const glm::vec3 mcpPosition = cmcPosition + s_Z * length * Proportion(proportions, 0);
    const glm::vec3 ipPosition = mcpPosition + s_Z * length * Proportion(proportions, 1);
    const glm::vec3 tipPosition = ipPosition + s_Z * length * Proportion(proportions, 2);

    Node* cmc = MakeNode(skeleton, nextNodeID, "Thumb_CMC", cmcPosition, s_Identity, wrist);
    Node* mcp = MakeNode(skeleton, nextNodeID, "Thumb_MCP", mcpPosition, s_Identity, cmc);
    Node* ip = MakeNode(skeleton, nextNodeID, "Thumb_IP", ipPosition, s_Identity, mcp);
    Node* tip = MakeNode(skeleton, nextNodeID, "Thumb_TIP", tipPosition, s_Identity, ip);
    AppendFingerChain(hand, chainID);
    skeleton->AddChain(chainID, ChainType::FingerThumb, 0, m_Side, {cmc, mcp, ip, tip},
                       new ChainSettingsFinger(false, 0, static_cast<int32_t>(hand->GetID()), 0.0f));
}

void VeldraProHandTargetData::GenerateFinger(unsigned int& nextNodeID, unsigned int chainID, size_t fingerIndex,
                                             Skeleton* skeleton)
{
    // Both tables are indexed by the profile's finger order and must stay in step with it.
    static const char* const s_Prefixes[] = {"Index", "Middle", "Ring", "Pinky"};
    static const ChainType s_Types[] = {ChainType::FingerIndex, ChainType::FingerMiddle, ChainType::FingerRing,
                                        ChainType::FingerPinky};
    Definitions::Chain* hand = nullptr;
    Node* wrist = nullptr;
    if (fingerIndex >= Profile::s_FingerCount || skeleton == nullptr || m_Profile == nullptr ||
        m_Profile->GetFingerPtrs()[fingerIndex] == nullptr || !FindHand(skeleton, hand, wrist))
    {
        return;
    }
    const FingerProfile* finger = m_Profile->GetFingerPtrs()[fingerIndex];
    const std::string prefix = s_Prefixes[fingerIndex];
    const float length = finger->GetFingerLength();
    const std::vector<float> proportions = finger->GetProportions();
    const glm::vec3 cmcPosition = finger->GetCmcPosition();
    const glm::vec3 mcpPosition = finger->GetMcpPosition();
    const glm::vec3 direction = SafeNormalize(mcpPosition - cmcPosition, glm::vec3(0.0f));
    // The metacarpal points from its base to the knuckle, while the finger beyond the knuckle is
    // laid out straight along +Z with no rotation.
    const glm::quat cmcRotation = glm::normalize(glm::LookRotation(direction, s_Y));
    const glm::vec3 pipPosition = mcpPosition + s_Z * length * Proportion(proportions, 0);
    const glm::vec3 dipPosition = pipPosition + s_Z * length * Proportion(proportions, 1);
    const glm::vec3 tipPosition = dipPosition + s_Z * length * Proportion(proportions, 2);

    Node* cmc = MakeNode(skeleton, nextNodeID, prefix + "_CMC", cmcPosition, cmcRotation, wrist);
    Node* mcp = MakeNode(skeleton, nextNodeID, prefix + "_MCP", mcpPosition, s_Identity, cmc);
    Node* pip = MakeNode(skeleton, nextNodeID, prefix + "_PIP", pipPosition, s_Identity, mcp);
    Node* dip = MakeNode(skeleton, nextNodeID, prefix + "_DIP", dipPosition, s_Identity, pip);
    Node* tip = MakeNode(skeleton, nextNodeID, prefix + "_TIP", tipPosition, s_Identity, dip);
    AppendFingerChain(hand, chainID);
    // The finger chain starts at the knuckle. The metacarpal node is not part of it and is passed
    // by ID in the settings instead, whereas the thumb's chain contains its CMC joint and passes 0
    // there.
    skeleton->AddChain(chainID, s_Types[fingerIndex], 0, m_Side, {mcp, pip, dip, tip},
                       new ChainSettingsFinger(false, static_cast<int32_t>(cmc->GetID()),
                                               static_cast<int32_t>(hand->GetID()), 0.0f));
}

bool VeldraProHandTargetData::Update(const TimePoint& now, const Definitions::Glove* glove,
                                     const Definitions::Tracker* tracker, const Definitions::TrackerOffset* offset)
{
    // A refused frame leaves here, before this method clears the proxy data or moves the hand.
    if (!BeginReadableFrame(now, glove, &FindUnreadableReason))
    {
        return false;
    }
    m_SkeletonProxyData->ClearAllApproximationData();
    // FinishFrame runs after this call even when AnimateHand returned early without posing
    // anything.
    AnimateHand(glove);
    FinishFrame(now, tracker, offset, PinchCompensationEnabled());
    // This line's target answers false for an animated frame too: the
    // estimation system does not look at the result, and the frame time
    // (GetLastFrameTime) says whether the frame was taken.
    return false;
}

void VeldraProHandTargetData::AnimateHand(const Definitions::Glove* glove)
{
    // Checked again although Update has already tested the sample, because the code below casts
    // the raw data and indexes sensors and digits without further tests.
    if (m_Hand == nullptr || !m_ProfileUsable || glove == nullptr || m_Hand->GetWristNode() == nullptr ||
        m_Hand->GetFingersSize() != s_SensorCount || FindUnreadableReason(glove->GetRaw()) != nullptr)
    {
        return;
    }
    for (const Models::FingerBones* bones : m_Hand->GetFingers())
    {
        if (bones->GetBonesSize() < s_PosedBones)
        {
            return;
        }
    }
    // The static cast relies on FindUnreadableReason having recognised the sample above.
    const auto& raw = static_cast<const LumarGloveRaw&>(*glove->GetRaw());
    CalibrateGloveDataInto(*m_Profile, raw, m_Calibrated);
    // Set anew for the frame, because ApplyCasingCompensation multiplies its wrist turn onto this
    // value; without the reset the turns would add up from frame to frame.
    m_Hand->SetImuWristRotation(m_Calibrated.GetImu());
    // The previous frame left the wrist at the origin and the digits bent. The solvers need the
    // knuckles where the profile puts them, and the MCP angle is measured against the unbent
    // joint.
    ResetToBindpose();

    // The first pass, without the maximum-angle rule, only measures how far
    // the joints bend for the casing compensation.
    const std::vector<Transform>& sensors = m_Calibrated.GetSensorData();
    std::array<FingerIKData, 4> fingerResults;
    FingerResults fingers{};
    for (unsigned int n = 1; n < s_SensorCount; ++n)
    {
        const Node* mcp = BoneNode(m_Hand->GetFinger(n), 0);
        fingerResults[n - 1] = FingerIKData::Solve(sensors[n], mcp->GetWorldPosition(), mcp->GetWorldRotation(),
                                                   m_Digits[n].lengths, false);
        fingers[n - 1] = &fingerResults[n - 1];
    }
    const ThumbIKData thumb =
        ThumbIKData::Solve(sensors[0], BoneNode(m_Hand->GetFinger(0), 0)->GetWorldPosition(), m_Digits[0].lengths,
                           false);

    const float strength = CasingStrength();
    // The wrist moves first and takes the knuckles with it, then the finger sensors are corrected
    // in m_Calibrated, then the palm is cupped. The second solve has to come after all three, as
    // it starts from the moved knuckles and aims at the corrected sensors.
    ApplyCasingCompensation(fingers, &thumb, strength);
    ApplySensorCasingCompensation(&m_Calibrated, &raw, fingers, strength);
    // Uses the pinky sensor after its correction; the thumb sensor gets none.
    AnimateCmcJoints(CalculateCmcFlexPercentage(sensors[4], sensors[0]));

    const auto fingerProfiles = m_Profile->GetFingerPtrs();
    for (unsigned int n = 1; n < s_SensorCount; ++n)
    {
        // Solves again, now with the maximum-angle rule, and writes the result to the nodes. The
        // bends of the first pass are not reused for the pose.
        AnimateFinger(sensors[n], m_Hand->GetFinger(n), fingerProfiles[n - 1]);
    }
    AnimateThumb(sensors[0], m_Hand->GetFinger(0), m_Profile->GetThumbPtr());

    Node* wrist = m_Hand->GetWristNode();
    // Moves the posed hand to the origin as a whole. The casing's shift and turn of the wrist are
    // not lost, since ApplyCasingCompensation has already stored them in the hand model.
    wrist->SetWorldPosition(glm::vec3(0.0f));
    wrist->SetWorldRotation(s_Identity);
}

void VeldraProHandTargetData::ResetToBindpose()
{
    if (m_Hand == nullptr || m_Hand->GetWristNode() == nullptr)
    {
        return;
    }
    // Only the wrist gets its position back; the other nodes are given their rest rotation
    // relative to their parent, which is all the animation changes on them.
    m_Hand->GetWristNode()->SetWorldPosition(m_WristPosition);
    m_Hand->GetWristNode()->SetWorldRotation(s_Identity);
    for (const Models::FingerBones* bones : m_Hand->GetFingers())
    {
        const Models::FingerBone* metacarpal = bones->GetMetacarpalBonePtr();
        if (metacarpal != nullptr && metacarpal->GetNode() != nullptr)
        {
            metacarpal->GetNode()->SetLocalRotation(metacarpal->GetRestRotation());
        }
        for (const Models::FingerBone* bone : bones->GetBonePtrs())
        {
            if (bone->GetNode() != nullptr)
            {
                bone->GetNode()->SetLocalRotation(bone->GetRestRotation());
            }
        }
    }
}

float VeldraProHandTargetData::CalculateCmcFlexPercentage(const Transform& pinkySensor,
                                                          const Transform& thumbSensor) const
{
    // The palm cups when the pinky reaches across towards the index knuckle or the thumb towards
    // the pinky knuckle; the stronger of the two decides. With the pinky knuckle at x = 4 and the
    // index knuckle at -4, a pinky sensor at 0 is halfway. The ends may lie in either order, so
    // left and right hands need no separate case.
    const float pinky = Easing::InOutSine(
        glm::InverseLerpClamped(m_PinkyKnuckleX, m_IndexKnuckleX, pinkySensor.GetPosition().x));
    const float thumb = Easing::InOutSine(
        glm::InverseLerpClamped(m_IndexKnuckleX, m_PinkyKnuckleX, thumbSensor.GetPosition().x));
    return std::max(pinky, thumb);
}

void VeldraProHandTargetData::AnimateCmcJoints(float percentage)
{
    if (m_Hand == nullptr || m_Hand->GetFingersSize() != s_SensorCount)
    {
        return;
    }
    float angle = s_CmcFlexAngle * percentage;
    // The two hands mirror each other, so the same cupping turns the opposite way on the right
    // hand.
    if (m_Side == Definitions::Side::Right)
    {
        angle = -angle;
    }
    Node* ring = MetacarpalNode(m_Hand->GetFinger(3));
    Node* pinky = MetacarpalNode(m_Hand->GetFinger(4));
    const Node* middleKnuckle = BoneNode(m_Hand->GetFinger(2), 0);
    const Node* ringKnuckle = BoneNode(m_Hand->GetFinger(3), 0);
    // All nodes are looked up before the first turn, so the palm is either cupped as a whole or
    // left alone.
    if (ring == nullptr || pinky == nullptr || middleKnuckle == nullptr || ringKnuckle == nullptr ||
        !std::isfinite(angle))
    {
        return;
    }
    // The turn axes start at the metacarpal bases, and both bases are read before anything moves.
    const glm::vec3 ringPosition = ring->GetWorldPosition();
    const glm::vec3 pinkyPosition = pinky->GetWorldPosition();
    const glm::vec3 middlePosition = middleKnuckle->GetWorldPosition();
    // Each turn is half the angle, about the axis towards the knuckle; a
    // knuckle on the joint itself gives no axis and no turn.
    const auto turn = [angle](Node* node, glm::vec3 from, glm::vec3 to) {
        const glm::vec3 axis = SafeNormalize(to - from, glm::vec3(0.0f));
        if (axis != glm::vec3(0.0f))
        {
            // Multiplying from the left turns the node about an axis given in world space, on top
            // of its present rotation.
            node->SetWorldRotation(AngleAxisDegrees(angle * 0.5f, axis) * node->GetWorldRotation());
        }
    };
    turn(ring, ringPosition, middlePosition);
    turn(pinky, pinkyPosition, middlePosition);
    // The pinky is turned a second time, about the axis to the ring knuckle, read only now that
    // the ring metacarpal has turned. At full flex the ring thus gets one turn of 25 degrees and
    // the pinky two, which bends the outer edge of the palm furthest.
    turn(pinky, pinkyPosition, ringKnuckle->GetWorldPosition());
}

void VeldraProHandTargetData::AnimateFinger(const Transform& sensor, Models::FingerBones* bones,
                                            const FingerProfile* profile)
{
    const Node* mcp = BoneNode(bones, 0);
    if (mcp == nullptr || profile == nullptr || bones->GetBonesSize() < s_PosedBones)
    {
        return;
    }
    // The profile's own fingers have their lengths at hand.
    DigitLengths lengths;
    std::array<const FingerProfile*, Profile::s_FingerCount> fingers{};
    if (m_Profile != nullptr)
    {
        fingers = m_Profile->GetFingerPtrs();
    }
    // A profile is recognised by its address. Since profile is not null here, the empty slots of a
    // missing m_Profile cannot match.
    const auto own = std::find(fingers.begin(), fingers.end(), profile);
    if (own != fingers.end() && m_ProfileUsable)
    {
        // The position among the fingers plus one, because slot 0 holds the thumb's lengths.
        lengths = m_Digits[static_cast<size_t>(own - fingers.begin()) + 1].lengths;
    }
    else
    {
        lengths = DigitLengths::FromFinger(*profile);
    }
    const FingerIKData result =
        FingerIKData::Solve(sensor, mcp->GetWorldPosition(), mcp->GetWorldRotation(), lengths, true);
    // The bones are set from the knuckle outwards: turning a parent after its child would carry
    // the child away from its solved world rotation.
    bones->GetBonePtrAt(0)->GetNode()->SetWorldRotation(result.GetMcpRotation());
    if (Node* node = BoneNode(bones, 1))
    {
        node->SetWorldRotation(result.GetPipRotation());
    }
    if (Node* node = BoneNode(bones, 2))
    {
        node->SetWorldRotation(result.GetDipRotation());
    }
}

void VeldraProHandTargetData::AnimateThumb(const Transform& sensor, Models::FingerBones* bones,
                                           const ThumbProfile* profile)
{
    const Node* cmc = BoneNode(bones, 0);
    if (cmc == nullptr || profile == nullptr || bones->GetBonesSize() < s_PosedBones)
    {
        return;
    }
    // As with the fingers, the cached lengths serve only for this object's own profile; another
    // profile has its lengths computed here.
    const DigitLengths lengths = m_Profile != nullptr && profile == m_Profile->GetThumbPtr() && m_ProfileUsable
                                     ? m_Digits[0].lengths
                                     : DigitLengths::FromThumb(*profile);
    const ThumbIKData result = ThumbIKData::Solve(sensor, cmc->GetWorldPosition(), lengths, true);
    // Set from the CMC joint outwards, so that each world rotation is written after its parent has
    // its final one.
    bones->GetBonePtrAt(0)->GetNode()->SetWorldRotation(result.GetCmcRotation());
    if (Node* node = BoneNode(bones, 1))
    {
        node->SetWorldRotation(result.GetMcpRotation());
    }
    if (Node* node = BoneNode(bones, 2))
    {
        node->SetWorldRotation(result.GetIpRotation());
    }
}

LumarGloveRaw* VeldraProHandTargetData::CalibrateGloveData(const Profile* profile, const LumarGloveRaw* raw)
{
    if (raw == nullptr)
    {
        return nullptr;
    }
    // The caller owns the returned copy. With a missing or unusable profile it holds the raw
    // values unchanged, so a non-null result alone does not say that the data was calibrated.
    auto* out = raw->Clone();
    if (profile != nullptr && FindUnusableProfileReason(profile) == nullptr)
    {
        CalibrateGloveDataInto(*profile, *raw, *out);
    }
    return out;
}

void VeldraProHandTargetData::CalibrateGloveDataInto(const Profile& profile, const LumarGloveRaw& raw,
                                                     LumarGloveRaw& out)
{
    // Copying first carries over whatever is not calibrated below.
    out = raw;
    const glm::quat wristOffset = SafeNormalize(profile.GetWristRotationOffset());
    // The IMU gets the wrist offset on its right and the sensors get its inverse on their left, so
    // the product of the two stays the same: calibration changes the wrist's frame, not where the
    // sensors lie in space. Both steps must use the same unit offset.
    out.SetImu(SafeNormalize(raw.GetImu()) * wristOffset);
    const glm::quat inverseWristOffset = glm::inverse(wristOffset);
    const std::vector<Transform>& sensors = raw.GetSensorData();
    const auto fingers = profile.GetFingerPtrs();
    // Five digits: a further sensor is left as it came.
    const size_t count = std::min(sensors.size(), s_SensorCount);
    for (size_t n = 0; n < count; ++n)
    {
        glm::quat rotationOffset;
        float yOffset;
        if (n == 0)
        {
            rotationOffset = profile.GetThumbPtr()->GetSensorRotationOffset();
            yOffset = profile.GetThumbPtr()->GetSensorYOffset();
        }
        else
        {
            rotationOffset = fingers[n - 1]->GetSensorRotationOffset();
            yOffset = fingers[n - 1]->GetSensorYOffset();
        }
        const Transform calibrated =
            CalibateSensorData(sensors[n], inverseWristOffset, SafeNormalize(rotationOffset), yOffset);
        out.UpdateSensorData(static_cast<uint32_t>(n), calibrated.GetPosition(), calibrated.GetRotation());
    }
}

Transform VeldraProHandTargetData::CalibateSensorData(const Transform& sensor, glm::quat inverseWristOffset,
                                                      glm::quat sensorRotationOffset, float sensorYOffset)
{
    // Rotation and position are both taken into the calibrated wrist frame; the sensor's own
    // offset then turns it onto the finger.
    const glm::quat measured = inverseWristOffset * SafeNormalize(sensor.GetRotation());
    const glm::quat corrected = glm::normalize(measured * sensorRotationOffset);
    const glm::vec3 down = measured * -s_Y;
    const glm::vec3 forward = corrected * s_Z;
    // The offset is applied at a right angle to the corrected forward axis, so it does not shift
    // the sensor along the finger. The direction comes from the sensor's down before its own
    // offset; if that runs along forward, the corrected down is used.
    const glm::vec3 towardsBone = SafeNormalize(glm::ProjectOnPlane(down, forward), corrected * -s_Y);
    return Transform(inverseWristOffset * sensor.GetPosition() + towardsBone * sensorYOffset, corrected,
                     glm::vec3(1.0f));
}

void VeldraProHandTargetData::ApplyCasingCompensation(const FingerResults& fingers, const ThumbIKData* thumb,
                                                      float strength)
{
    if (m_Hand == nullptr || m_Hand->GetWristNode() == nullptr)
    {
        return;
    }
    Node* wrist = m_Hand->GetWristNode();
    // Starts from the bind pose so that the wrist pose after the three corrections holds the
    // casing's share alone. They build on each other: each one moves the wrist as the one before
    // left it.
    wrist->SetWorldPosition(m_WristPosition);
    wrist->SetWorldRotation(s_Identity);
    ApplyOverExtensionCasingCompensation(fingers, wrist, strength);
    ApplyFistCasingCompensation(fingers, wrist, strength);
    ApplyThumbCasingCompensation(thumb, wrist, strength);

    const glm::quat wristRotation = wrist->GetWorldRotation();
    // The wrist's turn goes into the stored IMU rotation, because AnimateHand sets the node itself
    // back to the identity at the end of the frame.
    m_Hand->SetImuWristRotation(m_Hand->GetImuWristRotation() * wristRotation);
    // The wrist offset takes the pose from the calibrated frame back into the one the glove
    // measured in, undoing the inverse used on the sensors.
    const glm::vec3 position = m_WristRotationOffset * wrist->GetWorldPosition() + s_LocalWristShift;
    const glm::quat rotation = m_WristRotationOffset * wristRotation;
    Transform* local = m_Hand->GetLocalWristTransformPtr();
    if (local == nullptr)
    {
        m_Hand->SetLocalWristTransform(new Transform(position, rotation, glm::vec3(1.0f)));
        return;
    }
    // The transform the hand model owns is updated in place.
    local->SetPosition(position);
    local->SetRotation(rotation);
    local->SetScale(glm::vec3(1.0f));
}

void VeldraProHandTargetData::ApplyOverExtensionCasingCompensation(const FingerResults& fingers, Node* wrist,
                                                                   float strength)
{
    float sum = 0.0f;
    for (const FingerIKData* finger : fingers)
    {
        if (finger != nullptr)
        {
            // A finger bent back by 90 degrees or more counts fully and one bent forward counts 0.
            // Two fingers at -45 degrees and two at 0 add up to 1, which makes 0.25 before easing.
            // A missing finger also counts 0 and lowers the mean.
            sum += glm::InverseLerpClamped(0.0f, -90.0f, finger->GetMcpAngle());
        }
    }
    const float amount = Easing::InOutSine(0.25f * sum);
    // The inverse wrist offset expresses the correction's pivot and motion in the calibrated frame
    // the wrist node is in.
    CasingCompensation::s_OverExtensionCompensation->ApplyCompensationToNode(
        wrist, glm::inverse(m_WristRotationOffset), strength, amount);
}

void VeldraProHandTargetData::ApplyFistCasingCompensation(const FingerResults& fingers, Node* wrist, float strength)
{
    float sum = 0.0f;
    for (const FingerIKData* finger : fingers)
    {
        if (finger != nullptr)
        {
            // The counterpart of the over-extension: only forward bends count here, so a single
            // finger never feeds both corrections. Four fingers at 45 degrees give 0.5 before
            // easing.
            sum += glm::InverseLerpClamped(0.0f, 90.0f, finger->GetMcpAngle());
        }
    }
    const float amount = Easing::InOutSine(0.25f * sum);
    CasingCompensation::s_FistCompensation->ApplyCompensationToNode(wrist, glm::inverse(m_WristRotationOffset),
                                                                    strength, amount);
}

void VeldraProHandTargetData::ApplyThumbCasingCompensation(const ThumbIKData* thumb, Node* wrist, float strength)
{
    if (thumb == nullptr)
    {
        return;
    }
    // The reference axis points along +X for a left hand and -X otherwise, so that both hands
    // measure the same angle.
    const float side = m_Side == Definitions::Side::Left ? 1.0f : -1.0f;
    const float angle = glm::Angle(s_X * side, thumb->GetCmcRotation() * s_Z);
    // The correction starts once the metacarpal is more than 50 degrees from that axis and is full
    // at 90; 70 degrees is halfway. The bone's direction is measured directly because ThumbIKData
    // reports no angles.
    const float amount = Easing::InOutSine(glm::InverseLerpClamped(50.0f, 90.0f, angle));
    // The thumb's correction is applied with no frame rotation, unlike the two for the fingers,
    // which use the inverse wrist offset.
    CasingCompensation::s_ThumbCompensation->ApplyCompensationToNode(wrist, s_Identity, strength, amount);
}

void VeldraProHandTargetData::ApplySensorCasingCompensation(LumarGloveRaw* calibrated, const LumarGloveRaw* raw,
                                                            const FingerResults& fingers, float strength)
{
    if (calibrated == nullptr || raw == nullptr || m_Profile == nullptr || !m_ProfileUsable)
    {
        return;
    }
    const glm::quat inverseWristOffset = glm::inverse(m_WristRotationOffset);
    const size_t count =
        std::min({calibrated->GetSensorData().size(), raw->GetSensorData().size(), s_SensorCount});
    const CasingCompensation& correction = *CasingCompensation::s_SensorFistCompensation;
    // Starts at 1 because the thumb's sensor is not corrected here; finger results are counted
    // from the index, hence n - 1.
    for (size_t n = 1; n < count; ++n)
    {
        const FingerIKData* finger = fingers[n - 1];
        if (finger == nullptr)
        {
            continue;
        }
        // Both joints must bend for a correction. A PIP angle of 72.5 and a DIP angle of 30
        // degrees are each halfway, and together give a quarter; at a PIP angle of 45 or less
        // nothing happens, however far the DIP bends.
        const float amount = Easing::InOutSine(glm::InverseLerpClamped(45.0f, 100.0f, finger->GetPipAngle())) *
                             Easing::InOutSine(glm::InverseLerpClamped(0.0f, 60.0f, finger->GetDipAngle()));
        if (amount * strength == 0.0f)
        {
            // No correction: the sensor keeps its calibration.
            continue;
        }
        // Starts from the raw pose, not the calibrated one: the casing correction works in the
        // sensor's own measured frame, and the calibration is then run again on the moved pose.
        // This replaces the sensor's first calibration instead of adding to it.
        const Transform& sensor = raw->GetSensorData()[n];
        glm::vec3 position = sensor.GetPosition();
        glm::quat rotation = SafeNormalize(sensor.GetRotation());
        // The pivot is given relative to the sensor, so it is turned by the sensor's rotation and
        // added to its position.
        correction.Apply(position + rotation * correction.GetPivot(), rotation, strength, amount, position, rotation);
        const Transform moved = CalibateSensorData(Transform(position, rotation, glm::vec3(1.0f)), inverseWristOffset,
                                                   m_Digits[n].sensorRotationOffset, m_Digits[n].sensorYOffset);
        calibrated->UpdateSensorData(static_cast<uint32_t>(n), moved.GetPosition(), moved.GetRotation());
    }
}
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
